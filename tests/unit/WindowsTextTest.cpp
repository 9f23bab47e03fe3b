// The Windows text library in every kind of code page: the flags that each code page
// accepts, and real conversions by the system, whatever the system's own code page is.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "AnsiText.h"
#include "Utf.h"

namespace {

std::string Bytes(const UnicodeString& text)
{
    return std::string(text.begin(), text.end());
}

UnicodeString Text(const std::string& utf8)
{
    return UnicodeString(utf8.begin(), utf8.end());
}

struct FlagsCase {
    unsigned codePage;
    DWORD toWide;
    DWORD fromWide;
    bool defaultCharacter;
    bool wholeUnicode;
};

[[maybe_unused]] void PrintTo(const FlagsCase& c, std::ostream* os) { *os << c.codePage; }

const FlagsCase kFlags[] = {
    // Single-byte and double-byte code pages: no best fit, '?' for what they lack.
    {1252, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {1250, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {1251, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {874, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {932, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {936, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {949, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {950, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    // Those that take no flag and no default character.
    {65001, 0, 0, false, true},
    {54936, 0, 0, false, true},
    {65000, 0, 0, false, true},
    {42, 0, 0, false, false},
    {50220, 0, 0, false, false},
    {50221, 0, 0, false, false},
    {50222, 0, 0, false, false},
    {50225, 0, 0, false, false},
    {50227, 0, 0, false, false},
    {50229, 0, 0, false, false},
    {57002, 0, 0, false, false},
    {57006, 0, 0, false, false},
    {57011, 0, 0, false, false},
    // Just outside those ranges.
    {50219, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {50230, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {57001, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {57012, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
    {41, MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false},
};

class CodePageFlags : public testing::TestWithParam<FlagsCase> {};

TEST_P(CodePageFlags, AsTheCodePageRequires)
{
    const auto& c = GetParam();
    const CodePageConversion conversion = ConversionFor(c.codePage);
    EXPECT_EQ(conversion.toWideFlags, c.toWide);
    EXPECT_EQ(conversion.fromWideFlags, c.fromWide);
    EXPECT_EQ(conversion.defaultCharacter, c.defaultCharacter);
    EXPECT_EQ(conversion.wholeUnicode, c.wholeUnicode);
}

INSTANTIATE_TEST_SUITE_P(WindowsText, CodePageFlags, testing::ValuesIn(kFlags),
                         [](const auto& info) { return std::to_string(info.param.codePage); });

struct CodePageCase {
    const char* name;
    unsigned codePage;
    std::string unicode; // UTF-8
    std::string bytes;
    bool roundTrips;
};
[[maybe_unused]] void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

const CodePageCase kCodePages[] = {
    {"cp1252", 1252, "\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5 \xF0\x9F\x98\x80", "\xE9 \x80 ? ?", false},
    {"cp932", 932, "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9 \xF0\x9F\x98\x80", "\x93\xFA\x96{ ? ?", false},
    {"cp932_whole", 932, "\xE6\x97\xA5\xE6\x9C\xAC\xE4\xB8\xAD\xE6\x96\x87", "\x93\xFA\x96{\x92\x86\x95\xB6", true},
    {"cp936", 936, "\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9 \xF0\x9F\x98\x80", "\xD6\xD0\xCE\xC4 \xA8\xA6 ?", false},
    {"cp949", 949, "\xED\x95\x9C\xEA\xB5\xAD \xC3\xA9", "\xC7\xD1\xB1\xB9 ?", false},
    {"cp950", 950, "\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9", "\xA4\xA4\xA4\xE5 ?", false},
    // Every character has a form in these: nothing is lost, not even beyond the Basic
    // Multilingual Plane.
    {"utf8", 65001, "\xE6\x97\xA5 \xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC", "\xE6\x97\xA5 \xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC", true},
    {"gb18030", 54936, "\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9 \xF0\x9F\x98\x80", "\xD6\xD0\xCE\xC4 \xA8\xA6 \x94\x39\xFC\x36", true},
};

class CodePages : public testing::TestWithParam<CodePageCase> {};

TEST_P(CodePages, ConvertedByTheSystem)
{
    const auto& c = GetParam();
    if (!IsValidCodePage(c.codePage))
        GTEST_SKIP() << "code page " << c.codePage << " is not available on this system";
    EXPECT_EQ(UnicodeToCodePage(Text(c.unicode), c.codePage), c.bytes);
    if (c.roundTrips) {
        EXPECT_EQ(Bytes(CodePageToUnicode(c.bytes, c.codePage)), c.unicode);
    }
}

INSTANTIATE_TEST_SUITE_P(WindowsText, CodePages, testing::ValuesIn(kCodePages),
                         [](const auto& info) { return std::string(info.param.name); });

// The export's line breaks are made byte by byte: in no ANSI code page may a character
// other than CR and LF themselves take the byte 0x0D or 0x0A.
class NoLineBreakInsideACharacter : public testing::TestWithParam<unsigned> {};

TEST_P(NoLineBreakInsideACharacter, WholeBasicMultilingualPlane)
{
    if (!IsValidCodePage(GetParam()))
        GTEST_SKIP() << "code page " << GetParam() << " is not available on this system";
    UnicodeString every;
    for (char32_t cp = 1; cp < 0x10000; ++cp)
        if (cp != U'\r' && cp != U'\n' && (cp < 0xD800 || cp > 0xDFFF))
            AppendUtf8(every, cp);
    AppendUtf8(every, 0x1F600);
    const AnsiString bytes = UnicodeToCodePage(every, GetParam());
    EXPECT_GT(bytes.size(), 60000u);
    EXPECT_EQ(bytes.find_first_of("\r\n"), AnsiString::npos);
    EXPECT_EQ(UnicodeToCodePage(Text("a\r\nb\nc\rd"), GetParam()), "a\r\nb\nc\rd");
}

INSTANTIATE_TEST_SUITE_P(WindowsText, NoLineBreakInsideACharacter,
                         testing::Values(1252u, 1250u, 874u, 932u, 936u, 949u, 950u, 54936u, 65001u),
                         [](const auto& info) { return std::to_string(info.param); });

TEST(WindowsText, FixedTextsReadAsTheSystemReadsWindows1252)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(Bytes(Utf8FromWindows1252(all)), Bytes(CodePageToUnicode(all, 1252)));
}

} // namespace
