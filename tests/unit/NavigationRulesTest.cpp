// Where a page's navigation goes: loaded in the page, handed to the desktop on the user's
// own click, or nowhere.

#include <gtest/gtest.h>

#include <string>

#include "Fixture.h"
#include "NavigationRules.h"

namespace {

constexpr NavigationTarget kPage = NavigationTarget::Page;
constexpr NavigationTarget kDesktop = NavigationTarget::Desktop;
constexpr NavigationTarget kNowhere = NavigationTarget::Nowhere;

struct NavigationCase {
    const char* address;
    NavigationTarget byUser;   // the user's own click or key asked for it
    NavigationTarget byScript; // the page's script did, unasked
};

const NavigationCase kNavigations[] = {
    {"http://127.0.0.1:8020/Login", kPage, kPage},
    {"https://configurateur.example/Export?x=1", kPage, kPage},
    {"HTTPS://EXAMPLE.TEST/", kPage, kPage},
    {"about:blank", kPage, kPage},
    {"About:Blank#haut", kPage, kPage},
    {"about:srcdoc", kPage, kPage},
    {"data:text/html,<p>x</p>", kPage, kPage},
    {"blob:http://127.0.0.1/0f2d", kPage, kPage},
    {"javascript:void(0)", kPage, kPage},
    {"file:///C:/Windows/win.ini", kPage, kPage},
    // The mail program, only on the user's click, and never to attach a file.
    {"mailto:support@example.test", kDesktop, kNowhere},
    {"MailTo:support@example.test?subject=Aide", kDesktop, kNowhere},
    {"mailto:support@example.test?attach=C:\\Users\\jean\\export.txt", kNowhere, kNowhere},
    {"mailto:support@example.test?%41ttachment=/etc/passwd", kNowhere, kNowhere},
    // Schemes that the system hands to other programs, however the user asked.
    {"ms-msdt:/id PCWDiagnostic /skip force", kNowhere, kNowhere},
    {"search-ms:query=facture&crumb=location:\\\\serveur\\partage", kNowhere, kNowhere},
    {"ms-officecmd:{\"id\":3}", kNowhere, kNowhere},
    {"ms-settings:display", kNowhere, kNowhere},
    {"ms-excel:ofe|u|http://serveur/classeur.xlsx", kNowhere, kNowhere},
    {"tel:+33100000000", kNowhere, kNowhere},
    {"news:comp.lang.c++", kNowhere, kNowhere},
    {"vbscript:msgbox(1)", kNowhere, kNowhere},
    {"mk:@MSITStore:C:\\aide.chm::/page.htm", kNowhere, kNowhere},
    {"shell:startup", kNowhere, kNowhere},
    {"ftp://127.0.0.1/", kNowhere, kNowhere},
    {"view-source:http://127.0.0.1/", kNowhere, kNowhere},
    {"zelvo-inconnu://x", kNowhere, kNowhere},
    // No scheme: nothing that an engine would load.
    {" http://127.0.0.1/", kNowhere, kNowhere},
    {"//example.test/", kNowhere, kNowhere},
    {"C:\\Windows\\notepad.exe", kNowhere, kNowhere},
    {"\\\\serveur\\partage\\outil.exe", kNowhere, kNowhere},
    {"", kNowhere, kNowhere},
};

TEST(NavigationRules, EachAddressGoesWhereItsSchemeSays)
{
    for (const NavigationCase& c : kNavigations) {
        EXPECT_EQ(WhereNavigationGoes(U(c.address), true), c.byUser) << c.address;
        EXPECT_EQ(WhereNavigationGoes(U(c.address), false), c.byScript) << c.address;
    }
}

TEST(NavigationRules, OnlyTheControlsOwnResourcePagesAreTheEngines)
{
    const std::pair<const char*, bool> cases[] = {
        {"res://ieframe.dll/http_404.htm#http://127.0.0.1:8020/ExporterDonnees", true},
        {"RES://ieframe.dll/dnserrordiagoff.htm", true},
        {"res:", true},
        {"resx://ieframe.dll/", false},
        {"http://127.0.0.1:8020/res://x", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [address, resource] : cases)
        EXPECT_EQ(IsEngineResourcePage(U(address)), resource) << address;
}

} // namespace
