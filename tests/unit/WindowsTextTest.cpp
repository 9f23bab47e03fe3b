// The Windows text library in every kind of code page: real conversions by the system,
// also in the code pages that refuse flags or a default character, whatever the system's
// own code page is.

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

// Whether the system converts text in the code page at all: Wine, for one, converts the
// Symbol code page (42) but does not call it valid.
bool SystemConverts(unsigned codePage)
{
    return IsValidCodePage(codePage) || MultiByteToWideChar(codePage, 0, "a", 1, nullptr, 0) > 0;
}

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
    {"utf7", 65000, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a+AOkgrNg93gA-", true},
    // Code pages that take no flag and no default character (UTF-7 above too): the system
    // refuses the conversion with either.
    {"symbol", 42, "\xEF\x81\xA1\xEF\x81\xA2\xEF\x83\xA9", "ab\xE9", true}, // U+F061 U+F062 U+F0E9
    {"iso2022jp", 50220, "\xE6\x97\xA5\xE6\x9C\xAC", "\x1B$BF|K\\\x1B(B", true},
    {"iscii_devanagari", 57002, "\xE0\xA4\x95", "\xB3", true},
    // No best fit: a character that the code page lacks is never a look-alike (a division
    // slash is no slash, an A with macron no A, an e with acute no e).
    {"cp1252_no_best_fit", 1252, "\xE2\x88\x95\xC4\x80", "??", false},
    {"cp932_no_best_fit", 932, "\xC3\xA9\xE2\x88\x95", "??", false},
};

class CodePages : public testing::TestWithParam<CodePageCase> {};

TEST_P(CodePages, ConvertedByTheSystem)
{
    const auto& c = GetParam();
    if (!SystemConverts(c.codePage))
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

} // namespace
