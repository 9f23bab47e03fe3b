#include <gtest/gtest.h>

#include "CodePage.h"
#include "Fixture.h"
#include "LoginForm.h"

namespace {

const std::string kLogin = "http://" ZELVO_CONFIGURATOR_HOST ":8020/Login";

constexpr int kIdentifier = LoginForm::IdentifierElement;
constexpr int kPassword = LoginForm::PasswordElement;
// A form as the configurator's: a few elements after the password (its button).
constexpr int kStandardForm = kPassword + 3;

struct FillCase {
    const char* name;
    std::string userId, password; // Windows-1252
    int elements;                 // in the first form; -1: no form; -2: no document
    std::string topUrl;
    bool result;
    std::string identifierWritten; // UTF-8 value at the identifier's position, "-" when not written
    std::string passwordWritten;   // UTF-8 value at the password's position, "-" when not written
    bool windows1252Only = false;  // the credentials' bytes are text in that code page only
};
PRINT_CASE_BY_NAME(FillCase)

const FillCase kFills[] = {
    {"standard_form", "jean", "secret", kStandardForm, kLogin, true, "jean", "secret"},
    {"just_enough_elements", "jean", "secret", kPassword + 1, kLogin, true, "jean", "secret"},
    {"accented_credentials", "jos\xE9", "\xE9t\xE9\x80", kStandardForm, kLogin, true, "jos\xC3\xA9", "\xC3\xA9t\xC3\xA9\xE2\x82\xAC", true},
    {"special_characters", "a\"b'c\\d", "</script>;\"'", kStandardForm, kLogin, true, "a\"b'c\\d", "</script>;\"'"},
    {"too_short_for_the_identifier", "jean", "secret", kIdentifier, kLogin, false, "-", "-"},
    {"just_enough_for_the_identifier", "jean", "secret", kIdentifier + 1, kLogin, false, "jean", "-"},
    {"one_short_of_the_password", "jean", "secret", kPassword, kLogin, false, "jean", "-"},
    {"no_form", "jean", "secret", -1, kLogin, false, "-", "-"},
    {"no_document", "jean", "secret", -2, kLogin, false, "-", "-"},
    {"empty_identifier", "", "secret", kStandardForm, kLogin, true, "-", "-"},
    {"empty_password", "jean", "", kStandardForm, kLogin, true, "-", "-"},
    {"framed_login_under_other_page", "jean", "secret", kStandardForm, "http://ailleurs.example/piege", true, "-", "-"},
    {"top_page_login_with_query", "jean", "secret", kStandardForm, kLogin + "?x", true, "-", "-"},
};

class FillLoginForm : public testing::TestWithParam<FillCase> {};

TEST_P(FillLoginForm, Outcome)
{
    const auto& c = GetParam();
    if (c.windows1252Only && AnsiCodePageUnderTest() != 1252)
        GTEST_SKIP() << "its bytes are Windows-1252; the code page is " << AnsiCodePageUnderTest();
    WindowFixture f;
    TFrmNavigProbe::SetCredentials(*f.window, c.userId, c.password);
    FakeLoginPage page(c.topUrl, std::max(c.elements, 0), c.elements != -1);
    if (c.elements != -2)
        f.browser().document = page.document;

    EXPECT_EQ(f.window->FillLoginForm(), c.result);

    auto written = [&](std::size_t i) {
        return i < page.elements.size() && page.elements[i]->written ? page.elements[i]->value : std::string("-");
    };
    EXPECT_EQ(written(kIdentifier), c.identifierWritten);
    EXPECT_EQ(written(kPassword), c.passwordWritten);
    for (std::size_t i = 0; i < page.elements.size(); ++i) {
        if (i != kIdentifier && i != kPassword) {
            EXPECT_FALSE(page.elements[i]->written) << i;
        }
    }
    if (c.userId.empty() || c.password.empty()) {
        EXPECT_EQ(f.browser().documentRequests, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fill, FillLoginForm, testing::ValuesIn(kFills),
                         [](const auto& info) { return std::string(info.param.name); });

// A window with credentials and a login page at the login address whose last element is
// the password's.
struct LoginPageFixture : testing::Test {
    WindowFixture f;
    FakeLoginPage page{kLogin, kPassword + 1};
    LoginPageFixture()
    {
        TFrmNavigProbe::SetCredentials(*f.window, "jean", "secret");
        f.browser().document = page.document;
    }
};

using FillLoginFormSteps = LoginPageFixture;

TEST_F(FillLoginFormSteps, UsesTheMemberNamesInOrder)
{
    EXPECT_TRUE(f.window->FillLoginForm());
    EXPECT_EQ(page.accesses,
              (std::vector<std::string>{"get URL", "get Forms", "call item 0", "get All",
                                        "call item " + std::to_string(kIdentifier), "put Value",
                                        "call item " + std::to_string(kPassword), "put Value"}));
}

TEST_F(FillLoginFormSteps, ElementWithoutValueGivesFalse)
{
    page.elements[kIdentifier]->object = std::make_shared<FakeObject>("div"); // answers to nothing
    EXPECT_FALSE(f.window->FillLoginForm());
    EXPECT_FALSE(page.elements[kPassword]->written);
}

TEST_F(FillLoginFormSteps, FailedPasswordWriteKeepsTheIdentifier)
{
    page.elements[kPassword]->object->OnPut("value", [](const UnicodeString&) { throw std::runtime_error("refused"); });
    EXPECT_FALSE(f.window->FillLoginForm());
    EXPECT_EQ(page.elements[kIdentifier]->value, "jean");
}

TEST_F(FillLoginFormSteps, ErrorsBeforeTheGuardedStageLeaveTheFiller)
{
    f.browser().documentGiven = false;
    EXPECT_THROW(f.window->FillLoginForm(), Exception);

    page.document->OnGet("forms", []() -> PageValue { throw Exception(u8"forms"); });
    f.browser().documentGiven = true;
    EXPECT_THROW(f.window->FillLoginForm(), Exception);
}

TEST_F(FillLoginFormSteps, EveryLoadIsFilledAgain)
{
    EXPECT_TRUE(f.window->FillLoginForm());
    page.elements[kIdentifier]->value = "modifié par l'utilisateur";
    EXPECT_TRUE(f.window->FillLoginForm());
    EXPECT_EQ(page.elements[kIdentifier]->value, "jean");
}

} // namespace
