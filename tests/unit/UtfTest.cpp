// UTF-16 to UTF-8, whole or piece by piece as long texts are converted.

#include <gtest/gtest.h>

#include <string>

#include "Utf.h"

namespace {

struct Utf16Case {
    const char* name;
    std::u16string units;
    std::string utf8;
};

const Utf16Case kUtf16[] = {
    {"ascii_runs", u"abcdefghijklm", "abcdefghijklm"},
    {"two_and_three_bytes", u"ab\u00e9cdef\u20acg", "ab\xC3\xA9" "cdef\xE2\x82\xAC" "g"},
    {"pair", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
    {"lone_high_then_ascii", u"a\xD83D" u"bcde", "a\xEF\xBF\xBD" "bcde"},
    {"lone_low", u"a\xDE00" "b", "a\xEF\xBF\xBD" "b"},
    {"high_high_low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"lone_high_at_the_end", u"abcd\xD83D", "abcd\xEF\xBF\xBD"},
    {"nul", std::u16string(u"a\0bcde", 6), std::string("a\0bcde", 6)},
    {"ascii_then_two_bytes_in_one_four", u"abc\u00e9defg", "abc\xC3\xA9" "defg"},
    {"empty", u"", ""},
};

[[maybe_unused]] void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16ToUtf8 : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8, WholeAndInPieces)
{
    const auto& c = GetParam();
    const UnicodeString whole = Utf8FromUtf16(c.units);
    EXPECT_EQ(std::string(whole.begin(), whole.end()), c.utf8);

    // In pieces of every small size, never cutting a pair.
    for (std::size_t limit = 2; limit <= 5; ++limit) {
        std::string pieces;
        for (std::size_t at = 0; at < c.units.size();) {
            const std::u16string_view rest = std::u16string_view(c.units).substr(at);
            const std::size_t end = Utf16PieceEnd(rest, limit);
            ASSERT_GT(end, 0u);
            char8_t buffer[5 * kUtf8PerUtf16];
            const std::size_t n = Utf8FromUtf16(rest.substr(0, end), buffer);
            pieces.append(reinterpret_cast<const char*>(buffer), n);
            at += end;
        }
        EXPECT_EQ(pieces, c.utf8) << "pieces of " << limit;
    }
}

INSTANTIATE_TEST_SUITE_P(Text, Utf16ToUtf8, testing::ValuesIn(kUtf16),
                         [](const auto& info) { return std::string(info.param.name); });

const Utf16Case kValidUtf8[] = {
    // The same table's shape: the input in `utf8`, read as bytes; the result in `units`.
    {"valid_kept", u"caf\u00e9 \u20ac \U0001F600", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"latin1_byte", u"caf\uFFFD!", "caf\xE9!"},
    {"cut_sequence", u"a\uFFFD\uFFFD", "a\xE2\x82"},
    {"overlong_and_surrogate", u"\uFFFD\uFFFD/\uFFFD\uFFFD\uFFFD", "\xC0\xAF/\xED\xA0\x80"},
    {"beyond_unicode", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF4\x90\x80\x80"},
};

class ValidUtf8Of : public testing::TestWithParam<Utf16Case> {};

TEST_P(ValidUtf8Of, KeepsWhatIsValidAndReplacesTheRest)
{
    const auto& c = GetParam();
    const UnicodeString expected = Utf8FromUtf16(c.units);
    EXPECT_EQ(ValidUtf8(c.utf8), expected);
}

INSTANTIATE_TEST_SUITE_P(Text, ValidUtf8Of, testing::ValuesIn(kValidUtf8),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
