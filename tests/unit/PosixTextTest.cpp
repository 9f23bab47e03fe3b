// The fast way of UnicodeToAnsi for single-byte code pages against iconv alone: the same
// bytes for every character and for every kind of broken input.

#include <gtest/gtest.h>

#include "AnsiText.h"
#include "SysUtils.h"
#include "Utf.h"

namespace {

UnicodeString Text(const std::string& bytes)
{
    return UnicodeString(bytes.begin(), bytes.end());
}

struct BrokenCase {
    const char* name;
    std::string utf8;
};

const BrokenCase kBroken[] = {
    {"overlong_slash", "a\xC0\xAF" "b\xE0\x80\xAF" "c\xF0\x80\x80\xAF"},
    {"overlong_nul", "a\xC0\x80" "b"},
    {"surrogates", "a\xED\xA0\x80" "b\xED\xBF\xBF" "c\xED\xA0\xBD\xED\xB8\x80"},
    {"beyond_unicode", "a\xF4\x90\x80\x80" "b\xF7\xBF\xBF\xBF"},
    {"five_and_six_bytes", "a\xF8\x88\x80\x80\x80" "b\xFC\x84\x80\x80\x80\x80"},
    {"never_bytes", "a\xFE" "b\xFF" "c\xC0" "d\xC1"},
    {"stray_continuations", "\x80\xBF" "a\xC3\xA9\x80" "b\xA9\xC3\xA9"},
    {"cut_before_ascii", "\xE2\x82" "a\xF0\x9F\x98" "b\xC3" "c"},
    {"cut_at_the_end", "\xC3\xA9t\xC3\xA9\xE2\x82"},
    {"cut_then_valid", "\xE2\xC3\xA9\xF0\x9F\xC3\xA0\xE2\x82\xAC"},
    {"unassigned_and_c1", "\xC2\x80\xC2\x81\xC2\x9F\xC2\xA0"},
    {"mapped_above_latin1", "\xC5\x92\xE2\x80\x9C\xE2\x80\x9D\xE2\x84\xA2\xC6\x92"},
    {"lost_and_kept", "\xE6\x97\xA5 \xF0\x9F\x98\x80 \xC3\xBF"},
    {"nul_and_controls", std::string("a\0\x01\x7F\r\n", 6)},
};

[[maybe_unused]] void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class FastConversion : public testing::TestWithParam<BrokenCase> {};

TEST_P(FastConversion, GivesIconvsBytes)
{
    const UnicodeString text = Text(GetParam().utf8);
    EXPECT_EQ(UnicodeToAnsi(text), UnicodeToAnsiThroughIconv(text));
    // Also amid ASCII and known characters, where the fast way runs at full speed.
    const UnicodeString amid = Text("\xC3\xA9t\xC3\xA9 " + GetParam().utf8 + " \xC3\xA0 la fin");
    EXPECT_EQ(UnicodeToAnsi(amid), UnicodeToAnsiThroughIconv(amid));
}

INSTANTIATE_TEST_SUITE_P(Text, FastConversion, testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FastConversion, EveryCharacterAsIconvHasIt)
{
    UnicodeString all;
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 61) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        AppendUtf8(all, cp);
        AppendUtf8(all, U'x');
    }
    const AnsiString fast = UnicodeToAnsi(all);
    const AnsiString reference = UnicodeToAnsiThroughIconv(all);
    ASSERT_EQ(fast.size(), reference.size());
    EXPECT_TRUE(fast == reference);
    // A second sight of each character takes the other way through the fast conversion.
    EXPECT_TRUE(UnicodeToAnsi(all + all) == reference + reference);
}

} // namespace

namespace {

// The bytes that glibc leaves undefined in Windows-1252 and Windows maps to C1 controls are
// those characters in the collation too, each its own, not one U+FFFD for all five.
TEST(PosixCollation, TheBytesOnlyWindowsMapsStayApart)
{
    if (std::string(ZELVO_ANSI_CODEPAGE_NAME) != "WINDOWS-1252")
        GTEST_SKIP() << "the build's code page is " << ZELVO_ANSI_CODEPAGE_NAME;
    const char* const bytes[] = {"ab\x81", "ab\x8D", "ab\x8F", "ab\x90", "ab\x9D"};
    for (const char* left : bytes)
        for (const char* right : bytes)
            EXPECT_EQ(AnsiCompareStr(left, right) == 0, left == right) << left << " / " << right;
}

} // namespace
