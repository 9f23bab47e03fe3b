// Which addresses a page may open in a new window, and how such a window is captioned.

#include <gtest/gtest.h>

#include <string>

#include "Popups.h"

namespace {

struct SchemeCase {
    const char8_t* url;
    bool allowed;
};

class NewWindowScheme : public testing::TestWithParam<SchemeCase> {};

TEST_P(NewWindowScheme, OnlyWebPagesAndTheEmptyPage)
{
    const SchemeCase& c = GetParam();
    EXPECT_EQ(native::MayOpenInNewWindow(c.url), c.allowed) << reinterpret_cast<const char*>(c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, NewWindowScheme,
    testing::Values(SchemeCase{u8"http://127.0.0.1:8020/Aide", true}, SchemeCase{u8"https://example.test/", true},
                    SchemeCase{u8"HTTP://127.0.0.1/", true}, SchemeCase{u8"HttpS://example.test/x?y#z", true},
                    SchemeCase{u8"about:blank", true}, SchemeCase{u8"ABOUT:BLANK", true},
                    SchemeCase{u8"about:blank#suite", false}, SchemeCase{u8"about:config", false},
                    SchemeCase{u8"file:///C:/Windows/win.ini", false}, SchemeCase{u8"file://serveur/partage", false},
                    SchemeCase{u8"javascript:alert(1)", false}, SchemeCase{u8"vbscript:msgbox(1)", false},
                    SchemeCase{u8"mailto:jean@example.test", false}, SchemeCase{u8"ms-settings:display", false},
                    SchemeCase{u8"res://ieframe.dll/navcancl.htm", false}, SchemeCase{u8"mk:@MSITStore:x.chm", false},
                    SchemeCase{u8"data:text/html,<p>x</p>", false}, SchemeCase{u8"httpx://example.test/", false},
                    SchemeCase{u8"xhttp://example.test/", false}, SchemeCase{u8" http://example.test/", false},
                    SchemeCase{u8"//example.test/", false}, SchemeCase{u8"C:\\Windows\\notepad.exe", false},
                    SchemeCase{u8"", false}));

struct CaptionCase {
    const char8_t* title;
    const char8_t* url;
    const char8_t* caption;
};

class PopupCaption : public testing::TestWithParam<CaptionCase> {};

TEST_P(PopupCaption, PageTitleThenHost)
{
    const CaptionCase& c = GetParam();
    EXPECT_EQ(native::PopupCaption(c.title, c.url), std::u8string(c.caption));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PopupCaption,
    testing::Values(
        CaptionCase{u8"Titre", u8"http://127.0.0.1:8020/Aide", u8"Titre - 127.0.0.1"},
        CaptionCase{u8"Aide en ligne", u8"https://aide.example.test/page?x=1#haut", u8"Aide en ligne - aide.example.test"},
        // A page calling itself the program's window or another site still shows its host.
        CaptionCase{u8"Configurateur web Zelvo", u8"http://autre.example.test/", u8"Configurateur web Zelvo - autre.example.test"},
        CaptionCase{u8"Banque", u8"http://banque.example.test@piege.example.test:81/", u8"Banque - piege.example.test"},
        CaptionCase{u8"IPv6", u8"http://[::1]:8020/", u8"IPv6 - [::1]"},
        CaptionCase{u8"Été", u8"http://127.0.0.1/", u8"Été - 127.0.0.1"},
        // Before the page has a title: the host alone.
        CaptionCase{u8"", u8"http://127.0.0.1:8020/Aide", u8"127.0.0.1"},
        CaptionCase{u8"", u8"about:blank", u8"about:blank"},
        CaptionCase{u8"Brouillon", u8"about:blank", u8"Brouillon - about:blank"},
        CaptionCase{u8"Sans adresse", u8"", u8"Sans adresse"}));

} // namespace
