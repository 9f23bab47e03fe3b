// Which pages may open in a window of their own, and how such a window is titled.

#include <gtest/gtest.h>
#include <string>

#include "NewWindowRules.h"

namespace {

struct OpenCase {
    const char* address;
    bool opens;
};

const OpenCase kOpenCases[] = {
    {"http://127.0.0.1:8020/Neutre", true},
    {"https://configurateur.example/Export", true},
    {"HTTP://127.0.0.1/", true},
    {"HtTpS://host/", true},
    {"about:blank", true},
    {"ABOUT:blank", true},
    // The path of the blank page is blank, in lower case; any other is some other page.
    {"about:BLANK", false},
    {"about:blank#haut", true},
    {"about:blank?x=1", true},
    {"about:blankette", false},
    {"about:srcdoc", false},
    {"about:config", false},
    {"about:", false},
    {"file:///etc/", false},
    {"FILE:///etc/passwd", false},
    {"file://localhost/etc/", false},
    {"data:text/html,<title>Configurateur web Zelvo</title>", false},
    {"javascript:alert(1)", false},
    {"blob:http://127.0.0.1/0f2d", false},
    {"ftp://127.0.0.1/", false},
    {"view-source:http://127.0.0.1/", false},
    {"zelvo-inconnu://x", false},
    {"http:/127.0.0.1/", false},
    {"http:", false},
    {"httpx://host/", false},
    {" http://host/", false},
    {"/Neutre", false},
    {"", false},
};

TEST(NewWindowRules, OnlyWebPagesAndTheBlankPageOpen)
{
    for (const OpenCase& c : kOpenCases)
        EXPECT_EQ(OpensInNewWindow(c.address), c.opens) << c.address;
}

struct HostCase {
    const char* address;
    const char* host;
};

const HostCase kHostCases[] = {
    {"http://127.0.0.1:8020/Neutre", "127.0.0.1"},
    {"https://Configurateur.Example/Export?x=1", "configurateur.example"},
    {"http://host", "host"},
    {"http://host?q", "host"},
    {"http://host#f", "host"},
    {"http://configurateur.zelvo@autre.example/", "autre.example"},
    {"http://a:b@c@autre.example:81/", "autre.example"},
    {"http://[::1]:8020/Login", "[::1]"},
    {"http://[::1/", ""},
    {"about:blank", ""},
    {"file:///etc/", ""},
    {"", ""},
};

TEST(NewWindowRules, HostOfAnAddressLeavesOutUserAndPort)
{
    for (const HostCase& c : kHostCases)
        EXPECT_EQ(HostOf(c.address), c.host) << c.address;
}

struct TitleCase {
    const char* name;
    std::string pageTitle;
    const char* address;
    std::string window;
};

const std::string kLong(200, 'x');
// U+202E (right-to-left override), U+2067 (right-to-left isolate), U+200F (right-to-left mark).
const std::string kRtlOverride = "\xE2\x80\xAE";
const std::string kRtlIsolate = "\xE2\x81\xA7";
const std::string kRtlMark = "\xE2\x80\x8F";

const TitleCase kTitleCases[] = {
    {"titled page", "Titre", "http://127.0.0.1:8020/Neutre", "Titre - 127.0.0.1"},
    {"untitled page shows its host", "", "http://127.0.0.1:8020/SansTitre", "127.0.0.1"},
    {"a title of spaces is no title", "   ", "http://127.0.0.1/", "127.0.0.1"},
    {"the program's caption keeps the host", "Configurateur web Zelvo", "http://autre.example/",
     "Configurateur web Zelvo - autre.example"},
    {"a user part cannot pose as the host", "Connexion", "http://127.0.0.1@autre.example/",
     "Connexion - autre.example"},
    {"blank page shows its address", "", "about:blank", "about:blank"},
    {"titled page without host", "Titre", "about:blank", "Titre - about:blank"},
    {"accented title kept whole", "Fen\xC3\xAAtre \xC3\xA9t\xC3\xA9", "https://h/", "Fen\xC3\xAAtre \xC3\xA9t\xC3\xA9 - h"},
    {"line breaks and tabs become one space", "Un\n\t deux\r\n", "http://h/", "Un deux - h"},
    {"direction marks are left out", "Titre" + kRtlOverride + "elpmaxe" + kRtlIsolate + kRtlMark, "http://h/",
     "Titreelpmaxe - h"},
    {"a long title is cut before the host", kLong, "http://autre.example/",
     std::string(80, 'x') + "\xE2\x80\xA6 - autre.example"},
    {"a title of exactly the limit stays whole", std::string(80, 'y'), "http://h/", std::string(80, 'y') + " - h"},
    {"cutting never splits a character", std::string(79, 'x') + "\xC3\xA9\xC3\xA9", "http://h/",
     std::string(79, 'x') + "\xC3\xA9\xE2\x80\xA6 - h"},
};

TEST(NewWindowRules, TitleIsThePageTitleFollowedByItsHost)
{
    for (const TitleCase& c : kTitleCases)
        EXPECT_EQ(NewWindowTitle(c.pageTitle, c.address), c.window) << c.name;
}

TEST(NewWindowRules, NoPageGetsTheProgramsOwnCaption)
{
    const char* addresses[] = {"http://127.0.0.1:8020/Login", "about:blank", "https://autre.example/"};
    const std::string titles[] = {"", "Configurateur web Zelvo", " Configurateur web Zelvo ",
                                  "Configurateur web Zelvo" + kRtlMark};
    for (const char* address : addresses)
        for (const std::string& title : titles)
            EXPECT_NE(NewWindowTitle(title, address), "Configurateur web Zelvo") << address << " / " << title;
}

} // namespace
