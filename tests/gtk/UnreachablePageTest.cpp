// The page for a page that could not be reached: the failed address is text and an
// attribute value, never markup or script, whatever it holds.

#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "UnreachablePage.h"

namespace {

std::size_t Count(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// The value of the retry button's address attribute, as the page's parser reads it back.
std::string RetryAddress(const std::string& page)
{
    const std::string start = "data-adresse=\"";
    const std::size_t from = page.find(start);
    if (from == std::string::npos)
        return "(none)";
    const std::size_t begin = from + start.size();
    const std::string raw = page.substr(begin, page.find('"', begin) - begin);
    std::string value;
    // Undo the escapes of markup text.
    for (std::size_t i = 0; i < raw.size();) {
        struct Entity {
            const char* name;
            char c;
        };
        static const Entity kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}};
        bool matched = false;
        for (const Entity& e : kEntities) {
            if (raw.compare(i, std::char_traits<char>::length(e.name), e.name) == 0) {
                value += e.c;
                i += std::char_traits<char>::length(e.name);
                matched = true;
                break;
            }
        }
        if (!matched)
            value += raw[i++];
    }
    return value;
}

struct PageCase {
    const char* address;
    bool offersRetry;
};

const PageCase kPageCases[] = {
    {"http://127.0.0.1:8020/Login", true},
    {"https://h/a?b=1&c=2", true},
    {"http://h/\"><script>alert(1)</script>", true},
    {"http://h/' onclick='alert(1)", true},
    {"http://h/&quot;&lt;b&gt;", true},
    {"http://h/</b></p><button>", true},
    {"file:///etc/", false},
    {"javascript:alert(1)", false},
    {"data:text/html,<script>alert(1)</script>", false},
    {"", false},
};

TEST(UnreachablePage, TheAddressIsNeverMarkup)
{
    for (const PageCase& c : kPageCases) {
        const std::string page = UnreachablePage(c.address);
        const std::string address = c.address;
        // Only the page's own script and button, whatever the address holds.
        EXPECT_EQ(Count(page, "<script"), c.offersRetry ? 1u : 0u) << address;
        EXPECT_EQ(Count(page, "<button"), c.offersRetry ? 1u : 0u) << address;
        EXPECT_EQ(Count(page, "<b>"), 1u) << address;
        EXPECT_EQ(Count(page, "</b>"), 1u) << address;
        EXPECT_EQ(RetryAddress(page), c.offersRetry ? address : "(none)") << address;
        EXPECT_NE(page.find("Page inaccessible"), std::string::npos) << address;
    }
}

TEST(UnreachablePage, OnlyTheMainWindowBlamesTheConfigurator)
{
    const std::string blame = "le configurateur ne r\xC3\xA9pond pas";
    for (const auto& [site, blames] : {std::pair{Site::Configurator, true}, std::pair{Site::Any, false}}) {
        const std::string page = UnreachablePage("http://h/page", site);
        EXPECT_EQ(page.find(blame) != std::string::npos, blames);
        EXPECT_NE(page.find("n'a pas pu \xC3\xAAtre affich\xC3\xA9" "e"), std::string::npos);
        EXPECT_EQ(RetryAddress(page), "http://h/page");
    }
}

TEST(UnreachablePage, NoAddressAtAll)
{
    const std::string page = UnreachablePage(nullptr);
    EXPECT_NE(page.find("Page inaccessible"), std::string::npos);
    EXPECT_EQ(page.find("<button"), std::string::npos);
}

} // namespace
