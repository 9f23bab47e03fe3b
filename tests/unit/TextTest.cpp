#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// What a file written with `text` receives, checked piece by piece: none empty, none
// larger than a write's piece, and the size announced before the write is the size written.
std::string Written(const FileText& text)
{
    std::string out;
    for (const std::string_view piece : text) {
        EXPECT_FALSE(piece.empty());
        EXPECT_LE(piece.size(), kFilePieceSize);
        out += piece;
    }
    EXPECT_EQ(text.Size(), out.size());
    return out;
}

// True when every piece lies in `source`'s own bytes: nothing was copied.
bool WrittenFromWhereItLies(const FileText& text, std::string_view source)
{
    for (const std::string_view piece : text)
        if (piece.data() < source.data() || piece.data() + piece.size() > source.data() + source.size())
            return false;
    return true;
}

class LineBreaks : public testing::TestWithParam<LineBreakCase> {};

TEST_P(LineBreaks, EveryBreakBecomesCrLfThenTheEnding)
{
    const auto& c = GetParam();
    const FileText text = FileText::WithCrLfLineBreaks(c.text, "\r\n");
    EXPECT_EQ(Written(text), c.expected.value_or(c.text) + "\r\n");
    if (!c.expected) {
        EXPECT_TRUE(WrittenFromWhereItLies(FileText::WithCrLfLineBreaks(c.text, ""), c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Text, LineBreaks, testing::ValuesIn(kLineBreaks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileText, PartsAsTheyAreInPiecesOfAWrite)
{
    const std::string big(kFilePieceSize * 2 + 5, 'x');
    const FileText text{"a\nb", "", big, "\r"};
    EXPECT_EQ(Written(text), "a\nb" + big + "\r");
    std::vector<std::size_t> sizes;
    for (const std::string_view piece : text)
        sizes.push_back(piece.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, kFilePieceSize, kFilePieceSize, 5, 1}));
    EXPECT_EQ(Written(FileText(std::initializer_list<std::string_view>{})), "");
}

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

// Lines with lone LFs whose CR LF form takes `size` bytes (a multiple of 3 for "a\n").
std::string LoneBreaksWritten(std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size / 3; ++i)
        text += "a\n";
    return text + std::string(size % 3, 'b');
}

TEST(FileText, BreaksAtTheEdgesOfPieces)
{
    const std::size_t piece = kFilePieceSize;
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        // The CR would end a piece of new breaks and its LF start the next.
        {"crlf_across_made_pieces", LoneBreaksWritten(piece - 2) + "z\r\nw\n"},
        {"crlf_after_a_full_made_piece", LoneBreaksWritten(piece - 1) + "\r\nz\n"},
        // The same in a stretch written as it lies.
        {"crlf_across_pieces_in_place", std::string(piece - 1, 'x') + "\r\n" + std::string(piece, 'y') + "\n"},
        // A lone CR whose CR LF has room for its CR only, or exactly for both.
        {"lone_cr_with_room_for_one_byte", LoneBreaksWritten(piece - 1) + "\rz"},
        {"lone_cr_with_room_for_two_bytes", LoneBreaksWritten(piece - 2) + "\rz"},
        {"lone_lf_with_room_for_one_byte", LoneBreaksWritten(piece - 1) + "\nz"},
        // A lone CR at the very end, after pieces of either kind.
        {"lone_cr_at_the_end_after_made_pieces", LoneBreaksWritten(piece + 7) + "\r"},
        {"lone_cr_at_the_end_in_place", std::string(piece + 3, 'x') + "\r"},
        {"lone_cr_alone", "\r"},
    };
    for (const auto& c : cases) {
        const std::string written = Written(FileText::WithCrLfLineBreaks(c.text, "\r\n"));
        EXPECT_TRUE(written == CrLfByTheBook(c.text) + "\r\n") << c.what;
    }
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
        const FileText written = FileText::WithCrLfLineBreaks(text, "");
        EXPECT_EQ(Written(written), expected) << "round " << round;
        if (expected == text) {
            EXPECT_TRUE(WrittenFromWhereItLies(written, text)) << "round " << round;
        }
    }
    // Texts of several pieces: stretches with no new break (long enough to be written as
    // they lie, or not) between stretches full of them.
    for (int round = 0; round < 6; ++round) {
        std::string text;
        while (text.size() < 3 * kFilePieceSize) {
            const std::size_t length = random() % (round % 2 ? 200000 : 3000);
            if (random() % 2) {
                for (std::size_t i = 0; i < length; ++i)
                    text += i % 37 == 36 ? "\r\n" : "x";
            } else {
                for (std::size_t i = 0; i < length; ++i)
                    text += alphabet[random() % 6];
            }
        }
        EXPECT_TRUE(Written(FileText::WithCrLfLineBreaks(text, "\r\n")) == CrLfByTheBook(text) + "\r\n")
            << "round " << round;
    }
}

} // namespace
