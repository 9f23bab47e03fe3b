#include <gtest/gtest.h>

#include "CommandLine.h"
#include "Fixture.h"

namespace {

struct SplitCase {
    const char* name;
    std::u16string line;
    std::vector<std::u16string> words; // the program's own name first
};
PRINT_CASE_BY_NAME(SplitCase)

const SplitCase kSplits[] = {
    {"two_paths", u"Project1.exe e.txt s.ini", {u"Project1.exe", u"e.txt", u"s.ini"}},
    {"quoted_paths_with_blanks", u"\"C:\\Program Files\\Zelvo\\Project1.exe\" \"C:\\Mes documents\\export.txt\" s.ini",
     {u"C:\\Program Files\\Zelvo\\Project1.exe", u"C:\\Mes documents\\export.txt", u"s.ini"}},
    // The host's empty export path: no argument at all.
    {"empty_quotes_skipped", u"Project1.exe \"\" \"C:\\Zelvo\\settings.ini\"", {u"Project1.exe", u"C:\\Zelvo\\settings.ini"}},
    {"several_empty_quotes_skipped", u"p \"\"\"\"  \"\" s.ini \"\"", {u"p", u"s.ini"}},
    {"empty_quotes_before_a_word", u"p \"\"s.ini", {u"p", u"s.ini"}},
    {"empty_quotes_after_a_word", u"p e.txt\"\" s.ini", {u"p", u"e.txt", u"s.ini"}},
    // A backslash is an ordinary character, also before a quote.
    {"backslash_before_closing_quote", u"p \"C:\\Temp\\\" settings.ini", {u"p", u"C:\\Temp\\", u"settings.ini"}},
    {"backslashes_kept", u"p \\\\serveur\\partage\\e.txt a\\\\\"b c\"", {u"p", u"\\\\serveur\\partage\\e.txt", u"a\\\\b c"}},
    // A quote only switches quoting: a doubled one inside quotes gives no quote.
    {"doubled_quote_gives_none", u"p \"a\"\"b\" c", {u"p", u"ab", u"c"}},
    {"quotes_inside_a_word", u"p a\"b c\"d e", {u"p", u"ab cd", u"e"}},
    {"quote_left_open", u"p \"a b", {u"p", u"a b"}},
    {"lone_quote_at_the_end", u"p a \"", {u"p", u"a"}},
    // Every character up to the blank separates.
    {"control_characters_separate", u"p a\tb\nc\rd\x01" u"e\x1F" u"f\x0B" u"g", {u"p", u"a", u"b", u"c", u"d", u"e", u"f", u"g"}},
    {"control_characters_inside_quotes_kept", u"p \"a\tb\x01" u"c\"", {u"p", u"a\tb\x01" u"c"}},
    {"runs_of_separators", u"  \t p   a \r\n b  ", {u"p", u"a", u"b"}},
    {"no_break_space_is_no_separator", u"p a\u00A0b", {u"p", u"a\u00A0b"}},
    {"characters_beyond_ascii", u"p r\u00E9glages-\u65E5.ini \U0001F4C1", {u"p", u"r\u00E9glages-\u65E5.ini", u"\U0001F4C1"}},
    {"lone_surrogate_kept", std::u16string(u"p a") + char16_t(0xD800) + u"b", {u"p", std::u16string(u"a") + char16_t(0xD800) + u"b"}},
    {"program_name_alone", u"Project1.exe", {u"Project1.exe"}},
    {"empty_line", u"", {}},
    {"blanks_only", u"   ", {}},
};

class CommandLineSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, AsTheFrameworkSplitsIt)
{
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineSplit, testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, EmptyArgumentsAreNotCounted)
{
    const FileName a = FileNameOf("a"), b = FileNameOf("b");
    EXPECT_EQ(CountedArguments({FileName(), a, FileName(), FileName(), b, FileName()}), (std::vector<FileName>{a, b}));
    EXPECT_TRUE(CountedArguments({FileName(), FileName()}).empty());
}

} // namespace
