#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>

#include "CodePage.h"
#include "SysUtils.h"

namespace {

std::string Bytes(const UnicodeString& text)
{
    return std::string(text.begin(), text.end());
}

struct ConversionCase {
    const char* name;
    std::string unicode; // UTF-8
    InCodePages ansi;
    std::set<unsigned> losesCharactersIn; // code pages in which it does not come back whole
};

const ConversionCase kConversions[] = {
    {"ascii", "Exporter", {"Exporter", "Exporter", "Exporter"}, {}},
    {"accents",
     "param\xC3\xA9tres \xC3\xA0 jour \xC3\xAA",
     {"param\xE9tres \xE0 jour \xEA", "param\xC3\xA9tres \xC3\xA0 jour \xC3\xAA", "param?tres ? jour ?"},
     {932}},
    {"euro_and_quotes",
     "\xE2\x82\xAC \xC2\xAB x \xC2\xBB",
     {"\x80 \xAB x \xBB", "\xE2\x82\xAC \xC2\xAB x \xC2\xBB", "? ? x ?"},
     {932}},
    {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC-ok", {"?" "?-ok", "\xE6\x97\xA5\xE6\x9C\xAC-ok", "\x93\xFA\x96{-ok"}, {1252}},
    // The five bytes that Windows-1252 leaves unassigned: Windows gives each the C1 control
    // character of the same number, both ways, and so does Linux.
    {"unassigned_in_windows_1252",
     "a\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9Dz",
     {"a\x81\x8D\x8F\x90\x9Dz", "a\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9Dz", "a?????z"},
     {932}},
    {"emoji", "a\xF0\x9F\x98\x80z", {"a?z", "a\xF0\x9F\x98\x80z", "a?z"}, {1252, 932}},
    {"embedded_nul", std::string("a\0b", 3), {std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)}, {}},
    {"line_breaks", "a\r\nb\nc\rd", {"a\r\nb\nc\rd", "a\r\nb\nc\rd", "a\r\nb\nc\rd"}, {}},
    {"empty", "", {"", "", ""}, {}},
};

[[maybe_unused]] void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, UnicodeToAnsiAndBack)
{
    const auto& c = GetParam();
    const std::optional<std::string> ansi = ForCodePageUnderTest(c.ansi);
    if (!ansi)
        GTEST_SKIP() << "no expectations for code page " << AnsiCodePageUnderTest();
    EXPECT_EQ(UnicodeToAnsi(UnicodeString(c.unicode.begin(), c.unicode.end())), *ansi);
    if (c.losesCharactersIn.count(AnsiCodePageUnderTest()) == 0) {
        EXPECT_EQ(Bytes(AnsiToUnicode(*ansi)), c.unicode);
    }
}

INSTANTIATE_TEST_SUITE_P(Text, Conversion, testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Conversion, InvalidInputIsReplacedNotThrown)
{
    // A lone lead byte, a stray continuation byte and a truncated sequence at the end.
    const std::string broken = "a\xC3" "b\x80" "c\xE2\x82";
    const std::optional<std::string> ansi = ForCodePageUnderTest({"a?b?c?", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD", "a?b?c?"});
    if (!ansi)
        GTEST_SKIP() << "no expectations for code page " << AnsiCodePageUnderTest();
    EXPECT_EQ(UnicodeToAnsi(UnicodeString(broken.begin(), broken.end())), *ansi);
    // ANSI text that is no text of the code page: a byte that no character starts with,
    // or a lead byte without its second byte at the end.
    // The bytes that Windows-1252 leaves unassigned are the C1 control character of the
    // same number, as the system's own table has them (on Linux too).
    const InCodePages unassigned{"x\xC2\x81y", "x\xEF\xBF\xBDy", ""};
    if (AnsiCodePageUnderTest() != 932) {
        EXPECT_EQ(Bytes(AnsiToUnicode("x\x81y")), *ForCodePageUnderTest(unassigned));
    }
    // A lead byte of the double-byte code page, or a UTF-8 lead byte, cut by the end.
    const std::string lastByte = AnsiCodePageUnderTest() == 932 ? "\x93" : "\xC3";
    const UnicodeString cut = AnsiToUnicode("ok" + lastByte);
    EXPECT_EQ(Bytes(cut.substr(0, 2)), "ok");
    EXPECT_GT(cut.size(), 2u); // the cut character is replaced, not dropped
}

TEST(Conversion, LargeTextKeepsEveryByte)
{
    const std::optional<std::string> line =
        ForCodePageUnderTest({"ligne \xE9t\xE9\r\n", "ligne \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\r\n", "ligne \x93\xFA\x96{\r\n"});
    if (!line)
        GTEST_SKIP() << "no expectations for code page " << AnsiCodePageUnderTest();
    std::string ansi;
    for (int i = 0; i < 300000; ++i)
        ansi += *line;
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

TEST(AnsiPos, OnlyWhereACharacterBegins)
{
    // In code page 932, 0x83 0x45 is one character whose second byte is the letter E.
    const std::string text = "http://h/\x83\x45xporter";
    // Elsewhere 0x83 is a character of its own (or, in UTF-8, a byte that makes none).
    EXPECT_EQ(AnsiPos("Exporter", text), AnsiCodePageUnderTest() == 932 ? 0 : 11);
    // After that character the same letters are a match, and so is a later occurrence.
    EXPECT_EQ(AnsiPos("Exporter", "http://h/\x83\x45" "Exporter"), 12);
    EXPECT_EQ(AnsiPos("Exporter", "\x83\x45xporter/Exporter"), AnsiCodePageUnderTest() == 932 ? 11 : 2);
    EXPECT_EQ(AnsiPos("xporter", text), 12);
}

} // namespace

namespace {

struct LineBreakCase {
    const char* name;
    std::string text;
    std::optional<std::string> expected; // none: the text needs no change
};

[[maybe_unused]] void PrintTo(const LineBreakCase& c, std::ostream* os) { *os << c.name; }

const LineBreakCase kLineBreaks[] = {
    {"no_break", "abc", std::nullopt},
    {"empty", "", std::nullopt},
    {"crlf_stays", "a\r\nb\r\n", std::nullopt},
    {"lone_lf", "a\nb", "a\r\nb"},
    {"lone_cr", "a\rb", "a\r\nb"},
    {"lf_at_both_ends", "\na\n", "\r\na\r\n"},
    {"cr_at_the_end", "a\r", "a\r\n"},
    {"cr_before_crlf", "a\r\r\nb", "a\r\n\r\nb"},
    {"lf_then_cr", "a\n\rb", "a\r\n\r\nb"},
    {"mixed", "l1\nl2\r\nl3\rl4\n\n", "l1\r\nl2\r\nl3\r\nl4\r\n\r\n"},
    {"breaks_only", "\r\n\n\r\r", "\r\n\r\n\r\n\r\n"},
    {"nul_kept", std::string("a\0\nb", 4), std::string("a\0\r\nb", 5)},
    // Bytes beyond ASCII, as a double-byte code page has them, stay as they are.
    {"double_byte_text", "\x93\xFA\x96{\n\x82\xA0", "\x93\xFA\x96{\r\n\x82\xA0"},
};

class LineBreaks : public testing::TestWithParam<LineBreakCase> {};

TEST_P(LineBreaks, EveryBreakBecomesCrLf)
{
    const auto& c = GetParam();
    EXPECT_EQ(WithCrLfLineBreaks(c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Text, LineBreaks, testing::ValuesIn(kLineBreaks),
                         [](const auto& info) { return std::string(info.param.name); });

// One byte at a time, as plainly as it can be said.
std::string CrLfByTheBook(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(LineBreaks, LongTextsOfEveryMixAgreeWithTheByteByByteForm)
{
    std::mt19937 random(20261218);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\xE9', ' '};
    for (int round = 0; round < 200; ++round) {
        std::string text(static_cast<std::size_t>(random() % 5000), ' ');
        // Some texts only CR LF, some only LF, most of every kind.
        const int kind = round % 4;
        for (auto& c : text)
            c = alphabet[random() % (kind == 0 ? 2 : 6)];
        if (kind == 1)
            for (std::size_t i = 0; i + 1 < text.size(); i += 40)
                text.replace(i, 2, "\r\n");
        const std::string expected = CrLfByTheBook(text);
        const std::optional<std::string> result = WithCrLfLineBreaks(text);
        EXPECT_EQ(result.value_or(text), expected) << "round " << round;
        EXPECT_EQ(result.has_value(), expected != text) << "round " << round;
    }
}

} // namespace
