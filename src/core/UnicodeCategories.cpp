#include "UnicodeCategories.h"

#include <algorithm>
#include <iterator>

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

constexpr Range kSpaceSeparators[] = {
    {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

constexpr Range kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The ranges are in order and apart: the first that does not end before `character` is
// the only one that may hold it.
template <std::size_t N>
bool InRanges(const Range (&ranges)[N], char32_t character)
{
    const Range* found = std::lower_bound(std::begin(ranges), std::end(ranges), character,
                                          [](const Range& range, char32_t c) { return range.last < c; });
    return found != std::end(ranges) && found->first <= character;
}

} // namespace

bool IsSpaceSeparator(char32_t character)
{
    return InRanges(kSpaceSeparators, character);
}

bool IsLineOrParagraphSeparator(char32_t character)
{
    return character == 0x2028 || character == 0x2029;
}

bool IsFormatCharacter(char32_t character)
{
    return InRanges(kFormatCharacters, character);
}

bool IsControlCharacter(char32_t character)
{
    return character <= 0x1F || (character >= 0x7F && character <= 0x9F);
}

bool IsDrawnBlank(char32_t character)
{
    return character == 0x115F || character == 0x1160 || character == 0x2800 || character == 0x3164 ||
           character == 0xFFA0;
}
