#include <gtest/gtest.h>

#include "Fixture.h"
#include "LoginForm.h"

namespace {

const std::string kLogin = "http://" ZELVO_CONFIGURATOR_HOST ":8020/Login";

enum class Action { Fill, Capture, Nothing };

struct AddressCase {
    const char* name;
    std::string address;
    Action expected;
};
PRINT_CASE_BY_NAME(AddressCase)

const AddressCase kAddresses[] = {
    {"login_page", kLogin, Action::Fill},
    {"login_other_case", "http://" ZELVO_CONFIGURATOR_HOST ":8020/login", Action::Nothing},
    {"login_trailing_slash", kLogin + "/", Action::Nothing},
    {"login_with_query", kLogin + "?a=1", Action::Nothing},
    {"login_with_fragment", kLogin + "#x", Action::Nothing},
    {"login_with_exporter_query", kLogin + "?Exporter", Action::Capture},
    {"login_then_nul", kLogin + std::string("\0junk", 5), Action::Fill},
    {"exporter_in_path", "http://" ZELVO_CONFIGURATOR_HOST ":8020/ExporterDonnees", Action::Capture},
    {"exporter_in_query", "http://h/page?action=Exporter", Action::Capture},
    {"exporter_at_second_position", "xExporter", Action::Capture},
    // U+30A6 is 0x83 0x45 in code page 932: its second byte is the letter E.
    {"marker_inside_a_character", "http://h/\xE3\x82\xA6xporter", Action::Nothing},
    {"marker_after_a_character", "http://h/\xE3\x82\xA6" "Exporter", Action::Capture},
    {"marker_lower_case", "http://h/exporter", Action::Nothing},
    {"marker_upper_case", "http://h/EXPORTER", Action::Nothing},
    {"begins_with_marker", "Exporter/Exporter", Action::Nothing},
    {"marker_after_nul", std::string("http://h/a\0Exporter", 19), Action::Nothing},
    {"empty_address", "", Action::Nothing},
    {"other_page", "http://" ZELVO_CONFIGURATOR_HOST ":8020/Accueil", Action::Nothing},
};

class PageLoad : public testing::TestWithParam<AddressCase> {};

TEST_P(PageLoad, AddressDecides)
{
    const auto& c = GetParam();
    WindowFixture f;
    TempDir dir;
    f.window->SetTempFilePath(FileNameOf(dir / "export.txt"));
    TFrmNavigProbe::SetCredentials(*f.window, "jean", "secret");
    FakeLoginPage page(kLogin, LoginForm::PasswordElement + 1);
    page.document->OnGet("body", [] {
        auto body = std::make_shared<FakeObject>();
        body->OnGet("innerText", [] { return PageValue(UnicodeString(u8"abc")); });
        return PageValue(PageObjectPtr(body));
    });
    f.browser().document = page.document;
    f.journal().clear();

    f.browser().Complete(U(c.address));

    const bool filled = page.elements[LoginForm::IdentifierElement]->written;
    const bool captured = std::filesystem::exists(dir / "export.txt");
    EXPECT_EQ(filled, c.expected == Action::Fill);
    EXPECT_EQ(captured, c.expected == Action::Capture);
    EXPECT_EQ(f.browser().documentRequests, c.expected == Action::Nothing ? 0 : 1);
    EXPECT_EQ(f.journal(), c.expected == Action::Capture ? std::vector<std::string>{"close"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Addresses, PageLoad, testing::ValuesIn(kAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageLoadEvent, AValueWithoutStringIsAnEmptyAddress)
{
    WindowFixture f;
    f.browser().OnDocumentComplete(&f.browser(), nullptr, PageValue(std::int32_t{5}));
    f.browser().OnDocumentComplete(&f.browser(), nullptr, PageValue());
    EXPECT_EQ(f.browser().documentRequests, 0);
}

TEST(PageLoadEvent, EachFailedFillShowsTheMessageOnce)
{
    WindowFixture f;
    TFrmNavigProbe::SetCredentials(*f.window, "jean", "secret");
    FakeLoginPage page(kLogin, LoginForm::IdentifierElement); // too short
    f.browser().document = page.document;
    f.journal().clear();
    f.browser().Complete(U(kLogin));
    f.browser().Complete(U(kLogin));
    const std::string message = "message: Une erreur est survenue, veuillez vous identifier manuellement";
    EXPECT_EQ(f.journal(), (std::vector<std::string>{message, message}));
}

TEST(PageLoadEvent, ErrorsOfTheOperationsLeaveTheHandler)
{
    WindowFixture f;
    TFrmNavigProbe::SetCredentials(*f.window, "jean", "secret");
    f.browser().documentGiven = false;
    EXPECT_THROW(f.browser().Complete(U(kLogin)), Exception);
    EXPECT_THROW(f.browser().Complete(u8"http://h/Exporter"), Exception);
    EXPECT_EQ(f.peer().closeCount, 0);
}

} // namespace
