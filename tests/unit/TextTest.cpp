#include <gtest/gtest.h>

#include "SysUtils.h"

namespace {

std::string Bytes(const UnicodeString& text)
{
    return std::string(text.begin(), text.end());
}

struct ConversionCase {
    const char* name;
    std::string unicode; // UTF-8
    std::string ansi;    // Windows-1252
    bool roundTrips;
};

const ConversionCase kConversions[] = {
    {"ascii", "Exporter", "Exporter", true},
    {"accents", "param\xC3\xA9tres \xC3\xA0 jour \xC3\xAA", "param\xE9tres \xE0 jour \xEA", true},
    {"euro_and_quotes", "\xE2\x82\xAC \xC2\xAB x \xC2\xBB", "\x80 \xAB x \xBB", true},
    {"lost_characters", "\xE6\x97\xA5\xE6\x9C\xAC-ok", "?" "?-ok", false},
    {"emoji", "a\xF0\x9F\x98\x80z", "a?z", false},
    {"embedded_nul", std::string("a\0b", 3), std::string("a\0b", 3), true},
    {"empty", "", "", true},
};

[[maybe_unused]] void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, UnicodeToAnsiAndBack)
{
    const auto& c = GetParam();
    EXPECT_EQ(UnicodeToAnsi(UnicodeString(c.unicode.begin(), c.unicode.end())), c.ansi);
    if (c.roundTrips) {
        EXPECT_EQ(Bytes(AnsiToUnicode(c.ansi)), c.unicode);
    }
}

INSTANTIATE_TEST_SUITE_P(Text, Conversion, testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Conversion, InvalidInputIsReplacedNotThrown)
{
    // A lone lead byte, a stray continuation byte and a truncated sequence at the end.
    const std::string broken = "a\xC3" "b\x80" "c\xE2\x82";
    EXPECT_EQ(UnicodeToAnsi(UnicodeString(broken.begin(), broken.end())), "a?b?c?");
#ifdef _WIN32
    // The system's own table gives the bytes that Windows-1252 leaves unassigned the C1
    // control character of the same number.
    EXPECT_EQ(Bytes(AnsiToUnicode("x\x81y")), "x\xC2\x81y");
#else
    // 0x81 has no character in Windows-1252.
    EXPECT_EQ(Bytes(AnsiToUnicode("x\x81y")), "x\xEF\xBF\xBDy");
#endif
}

TEST(Conversion, LargeTextKeepsEveryByte)
{
    std::string ansi;
    for (int i = 0; i < 300000; ++i)
        ansi += "ligne \xE9t\xE9\r\n";
    const UnicodeString unicode = AnsiToUnicode(ansi);
    EXPECT_EQ(UnicodeToAnsi(unicode), ansi);
}

struct CompareCase {
    const char* name;
    const char* left;
    std::string right;
    bool equal;
};

class Compare : public testing::TestWithParam<CompareCase> {};

TEST_P(Compare, AnsiCompareStr)
{
    const auto& c = GetParam();
    EXPECT_EQ(AnsiCompareStr(c.left, c.right) == 0, c.equal) << c.left << " / " << c.right;
    EXPECT_EQ(AnsiCompareStr(c.right, c.left) == 0, c.equal);
}

[[maybe_unused]] void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

const CompareCase kCompares[] = {
    {"same_digit", "1", "1", true},
    {"zero", "1", "0", false},
    {"two", "1", "2", false},
    {"leading_zero", "1", "01", false},
    {"decimal", "1", "1.0", false},
    {"empty", "1", "", false},
    {"leading_blank", "1", " 1", false},
    {"trailing_blank", "1", "1 ", false},
    {"letter_case", "Login", "login", false},
    {"same_accents", "\xE9t\xE9", "\xE9t\xE9", true},
    {"both_empty", "", "", true},
    {"text_after_nul", "1", std::string("1\0x", 3), false},
};

INSTANTIATE_TEST_SUITE_P(Text, Compare, testing::ValuesIn(kCompares),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiPos, FirstOccurrenceCountedFromOne)
{
    EXPECT_EQ(AnsiPos("Exporter", "http://h/Exporter"), 10);
    EXPECT_EQ(AnsiPos("Exporter", "ExporterExporter"), 1);
    EXPECT_EQ(AnsiPos("Exporter", "http://h/exporter"), 0);
    EXPECT_EQ(AnsiPos("", "abc"), 0);
    EXPECT_EQ(AnsiPos("abc", ""), 0);
}

} // namespace
