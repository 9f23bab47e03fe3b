// UTF-16 straight into a single-byte code page, as the web process converts a long text of
// the page: for every unit of every single-byte code page that the Linux layer converts by
// table, either exactly the bytes of the usual way (UTF-16 to UTF-8, then UnicodeToAnsi's
// conversion) with the text given back whole by the way back, or no answer, so that the
// text takes the usual way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodePageConversion.h"
#include "Utf.h"

namespace {

const char* const kCodePages[] = {"WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254",
                                  "WINDOWS-1257", "CP1250",       "CP1251",       "CP1252",       "CP1253",
                                  "CP1254",       "CP1257",       "ISO-8859-1",   "ISO-8859-15"};

std::u8string_view View(const UnicodeString& text)
{
    return text;
}

// The usual way's bytes for each unit alone, every unit but LF, which separates them.
std::vector<std::string> UsualBytes(const char* codePage)
{
    std::u16string all;
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        if (u == u'\n')
            continue;
        all += static_cast<char16_t>(u);
        all += u'\n';
    }
    const std::string bytes = code_page::FromUtf8Fast(codePage, View(Utf8FromUtf16(all)));
    std::vector<std::string> each(0x10000);
    std::size_t at = 0;
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        if (u == u'\n') {
            each[u] = "\n";
            continue;
        }
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            break;
        each[u] = bytes.substr(at, end - at);
        at = end + 1;
    }
    return each;
}

class ExactSingleBytesTest : public testing::TestWithParam<const char*> {};

TEST_P(ExactSingleBytesTest, EveryUnitGivesTheUsualBytesOrNone)
{
    const char* codePage = GetParam();
    ASSERT_TRUE(code_page::HasTable(codePage));
    const std::vector<std::string> usual = UsualBytes(codePage);
    std::vector<std::string> back(256);
    for (int b = 0; b < 256; ++b)
        back[b] = code_page::ToUtf8(codePage, std::string(1, static_cast<char>(b)));

    code_page::ExactSingleBytes exact(codePage);
    std::u16string held; // every unit that the code page holds exactly
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const std::u16string unit(1, static_cast<char16_t>(u));
        const UnicodeString utf8 = Utf8FromUtf16(unit);
        char out[1];
        const std::optional<std::size_t> n = exact.Convert(unit, out);
        // Held exactly: one byte, which the way back makes this unit again (a lone
        // surrogate, U+FFFD in UTF-8, never is).
        const bool holds = u < 0xD800 || u > 0xDFFF
                               ? usual[u].size() == 1 &&
                                     back[static_cast<unsigned char>(usual[u][0])] ==
                                         std::string(utf8.begin(), utf8.end())
                               : false;
        ASSERT_EQ(n.has_value(), holds) << codePage << " U+" << std::hex << static_cast<unsigned>(u);
        if (n) {
            ASSERT_EQ(*n, 1u);
            ASSERT_EQ(std::string(out, 1), usual[u]) << codePage << " U+" << std::hex << static_cast<unsigned>(u);
            held += static_cast<char16_t>(u);
        }
        // The same amid ASCII, where runs are taken whole: at each place of such a run.
        std::u16string amid(40, u'a');
        amid[u % 32] = static_cast<char16_t>(u);
        std::string amidOut(amid.size(), '\0');
        const std::optional<std::size_t> amidN = exact.Convert(amid, amidOut.data());
        ASSERT_EQ(amidN.has_value(), holds) << codePage << " U+" << std::hex << static_cast<unsigned>(u);
        if (amidN) {
            amidOut.resize(*amidN);
            ASSERT_EQ(amidOut, std::string(u % 32, 'a') + usual[u] + std::string(39 - u % 32, 'a')) << codePage;
        }
    }
    ASSERT_GE(held.size(), 0x80u);

    // Long runs of them in every order of the fast and the slow way: the usual bytes whole.
    std::u16string text;
    for (int round = 0; round < 40; ++round)
        for (std::size_t i = 0; i < held.size(); ++i)
            text += held[(i * 7 + round) % held.size()];
    text += std::u16string(1000, u'a') + held.back() + u't' + held.back() + std::u16string(33, u'b');
    std::string out(text.size(), '\0');
    const std::optional<std::size_t> n = exact.Convert(text, out.data());
    ASSERT_TRUE(n.has_value()) << codePage;
    out.resize(*n);
    const UnicodeString utf8 = Utf8FromUtf16(text);
    EXPECT_TRUE(out == code_page::FromUtf8Fast(codePage, View(utf8))) << codePage;
    EXPECT_TRUE(code_page::ToUtf8(codePage, out) == std::string(utf8.begin(), utf8.end())) << codePage;
}

TEST_P(ExactSingleBytesTest, OneUnitNotHeldAnywhereGivesNone)
{
    const char* codePage = GetParam();
    code_page::ExactSingleBytes exact(codePage);
    // A character beyond the first plane, a lone surrogate of either kind, a character that
    // no single-byte code page has: at every place of the blocks that are taken whole.
    for (const std::u16string& odd : {std::u16string(u"\U0001F600"), std::u16string(1, u'\xD800'),
                                     std::u16string(1, u'\xDC00'), std::u16string(u"\u65E5")}) {
        for (std::size_t at = 0; at < 40; ++at) {
            std::u16string text(40, u'a');
            text.replace(at, 1, odd);
            std::string out(text.size(), '\0');
            EXPECT_FALSE(exact.Convert(text, out.data())) << codePage << " at " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, ExactSingleBytesTest, testing::ValuesIn(kCodePages),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 c = c == '-' ? '_' : c;
                             return name;
                         });

// What Windows-1252 holds and does not, as the web process then sends it.
TEST(ExactSingleBytes, Windows1252)
{
    code_page::ExactSingleBytes exact("WINDOWS-1252");
    struct Case {
        std::u16string text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {u"Cl\u00E9 \u00E0 molette \u00AB sp\u00E9ciale \u00BB\r\n", "Cl\xE9 \xE0 molette \xAB sp\xE9" "ciale \xBB\r\n"},
        {u"\u20AC \u0152 \u2122 \u0178", "\x80 \x8C \x99 \x9F"},
        // The bytes that only Windows maps: their C1 controls, both ways.
        {u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        // Windows-1252 has no U+0080 (its 0x80 is the euro sign) and no U+0100; "?", which
        // stands for what is lost, is itself.
        {u"\u0080", std::nullopt},
        {u"\u0100", std::nullopt},
        {u"?", "?"},
    };
    for (const Case& c : cases) {
        std::string out(c.text.size(), '\0');
        const std::optional<std::size_t> n = exact.Convert(c.text, out.data());
        ASSERT_EQ(n.has_value(), c.bytes.has_value());
        if (n) {
            out.resize(*n);
            EXPECT_EQ(out, *c.bytes);
        }
    }
}

} // namespace
