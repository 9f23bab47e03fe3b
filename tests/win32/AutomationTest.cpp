// The page automation through real COM: the configurator window's filler and capture on a
// scripted page behind IDispatch, reached through the layer's late binding.

#include <gtest/gtest.h>

#include "Fixture.h"
#include "LoginForm.h"
#include "ScriptedDocument.h"

namespace {

constexpr int kIdentifier = LoginForm::IdentifierElement;
constexpr int kPassword = LoginForm::PasswordElement;

struct ComPage {
    std::shared_ptr<ScriptedPage> page = std::make_shared<ScriptedPage>();
    WindowFixture f;

    ComPage()
    {
        page->url = LoginUrlW;
        page->elementCount = kPassword + 2;
        TFrmNavigProbe::SetCredentials(*f.window, "jean.dupont", "mot de passe \xE9t\xE9");
    }
    // The browser's document, as the control would give it.
    void Attach() { f.browser().document = MakeScriptedDocument(page); }
};

TEST(ComLoginForm, WritesTheTwoPositionsThroughRealInvoke)
{
    ComPage c;
    c.Attach();
    EXPECT_TRUE(c.f.window->FillLoginForm());
    EXPECT_EQ(c.page->written,
              (std::map<int, std::u8string>{{kIdentifier, u8"jean.dupont"}, {kPassword, u8"mot de passe été"}}));
    const std::string identifier = std::to_string(kIdentifier), password = std::to_string(kPassword);
    EXPECT_EQ(c.page->accesses, (std::vector<std::string>{"get URL", "get Forms", "call item 0", "get All",
                                                          "call item " + identifier, "put Value " + identifier,
                                                          "call item " + password, "put Value " + password}));
    EXPECT_EQ(c.page->unnamedPuts, 0);
    for (unsigned long locale : c.page->locales)
        EXPECT_EQ(locale, 0x0800u);
}

struct FillCase {
    const char* name;
    std::function<void(ScriptedPage&)> shape;
    bool result;
    std::map<int, std::u8string> written;
};
PRINT_CASE_BY_NAME(FillCase)

class ComLoginFormFails : public testing::TestWithParam<FillCase> {};

TEST_P(ComLoginFormFails, GivesTheResultAndKeepsWhatWasWritten)
{
    ComPage c;
    GetParam().shape(*c.page);
    c.Attach();
    EXPECT_EQ(c.f.window->FillLoginForm(), GetParam().result);
    EXPECT_EQ(c.page->written, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, ComLoginFormFails,
    testing::Values(
        FillCase{"short_of_the_password", [](ScriptedPage& p) { p.elementCount = kPassword - 3; }, false,
                 {{kIdentifier, u8"jean.dupont"}}},
        FillCase{"short_of_the_identifier", [](ScriptedPage& p) { p.elementCount = kIdentifier - 3; }, false, {}},
        FillCase{"no_form", [](ScriptedPage& p) { p.hasForm = false; }, false, {}},
        FillCase{"identifier_without_value", [](ScriptedPage& p) { p.elementWithoutValue = kIdentifier; }, false, {}},
        FillCase{"password_refused", [](ScriptedPage& p) { p.failingElement = kPassword; }, false,
                 {{kIdentifier, u8"jean.dupont"}}},
        // A page that frames the login address is not the login page.
        FillCase{"other_top_page", [](ScriptedPage& p) { p.url = u8"http://127.0.0.1:8020/Cadre"; }, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComAdapter, AFailedInvokeCarriesItsStatusAndTheObjectsDescription)
{
    auto page = std::make_shared<ScriptedPage>();
    page->failingElement = kIdentifier;
    page->elementCount = kPassword + 2;
    const PageValue document(MakeScriptedDocument(page));
    const PageValue form = OleFunction(OlePropertyGet(document, u8"Forms"), u8"item", 0);
    const PageValue element = OleFunction(OlePropertyGet(form, u8"All"), u8"item", kIdentifier);
    try {
        OlePropertySet(element, u8"Value", u8"x");
        FAIL() << "the refused write did not raise";
    } catch (const Exception& error) {
        const std::string message(error.Message().begin(), error.Message().end());
        EXPECT_NE(message.find("Value"), std::string::npos) << message;
        EXPECT_NE(message.find("0x800A01B6"), std::string::npos) << message;
        EXPECT_NE(message.find(std::string(kRefusedDescription.begin(), kRefusedDescription.end())),
                  std::string::npos)
            << message;
    }
    // A name the object does not have, and an absent object.
    EXPECT_THROW(OlePropertyGet(document, u8"Formulaires"), Exception);
    EXPECT_THROW(OlePropertyGet(OleFunction(OlePropertyGet(document, u8"Forms"), u8"item", 5), u8"All"), Exception);
}

struct ExportCase {
    const char* name;
    std::u8string body;
    std::string fileBytes;
};
PRINT_CASE_BY_NAME(ExportCase)

class ComCapture : public testing::TestWithParam<ExportCase> {};

TEST_P(ComCapture, WritesTheBodyTextInTheAnsiCodePage)
{
    ComPage c;
    c.page->url = u8"http://127.0.0.1:8020/Exporter";
    c.page->bodyText = GetParam().body;
    c.Attach();
    TempDir dir;
    c.f.window->SetTempFilePath(FileNameOf(dir / "export.txt"));
    c.f.journal().clear();
    c.f.window->CaptureExport();
    EXPECT_EQ(ReadBytes(dir / "export.txt"), GetParam().fileBytes);
    EXPECT_EQ(c.f.journal(), std::vector<std::string>{"close"});
}

INSTANTIATE_TEST_SUITE_P(
    Win32, ComCapture,
    testing::Values(ExportCase{"three_letters", u8"abc", "abc\r\n"},
                    ExportCase{"accents_euro_and_line_breaks", u8"caf\u00e9\r\n\u20ac 12", "caf\xE9\r\n\x80 12\r\n"},
                    ExportCase{"characters_the_code_page_loses", u8"\u65e5 \U0001F600 \u2215", "? ? ?\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComCapture, NoBodyGivesTheNoDataMessage)
{
    ComPage c;
    c.page->hasBody = false;
    c.Attach();
    TempDir dir;
    c.f.window->SetTempFilePath(FileNameOf(dir / "export.txt"));
    c.f.journal().clear();
    c.f.window->CaptureExport();
    EXPECT_FALSE(std::filesystem::exists(dir / "export.txt"));
    EXPECT_EQ(c.f.journal(), (std::vector<std::string>{kNoData, "close"}));
}

} // namespace
