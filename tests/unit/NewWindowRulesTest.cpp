// Which addresses a page may open in a window of its own, which go to the desktop, and how
// such a window is titled.

#include <gtest/gtest.h>

#include <string>

#include "Fixture.h"
#include "NewWindowRules.h"

namespace {

// The test texts are written as bytes, so that they may hold what is not UTF-8.
std::u8string T(const std::string& bytes)
{
    return U(bytes);
}

struct AddressCase {
    const char* address;
    bool opens;
};

const AddressCase kAddresses[] = {
    {"http://127.0.0.1:8020/Neutre", true},
    {"https://configurateur.example/Export", true},
    {"https://example.test/", true},
    {"HTTP://127.0.0.1/", true},
    {"HtTpS://host/", true},
    {"HttpS://example.test/x?y#z", true},
    {"about:blank", true},
    {"ABOUT:blank", true},
    // The blank page whatever the case of its name, as both engines show it, and with a
    // query or a fragment, which change nothing in it.
    {"about:BLANK", true},
    {"ABOUT:BLANK", true},
    {"about:blank#haut", true},
    {"about:blank#suite", true},
    {"about:blank?x=1", true},
    {"about:blankette", false},
    {"about:blank/x", false},
    {"about:srcdoc", false},
    {"about:config", false},
    {"about:", false},
    {"about:<b>Configurateur web Zelvo</b>", false},
    {"file:///etc/", false},
    {"FILE:///etc/passwd", false},
    {"file://localhost/etc/", false},
    {"file:///C:/Windows/win.ini", false},
    {"file://serveur/partage", false},
    {"data:text/html,<title>Configurateur web Zelvo</title>", false},
    {"javascript:alert(1)", false},
    {"vbscript:msgbox(1)", false},
    {"blob:http://127.0.0.1/0f2d", false},
    {"ftp://127.0.0.1/", false},
    {"view-source:http://127.0.0.1/", false},
    {"mailto:jean@example.test", false},
    {"ms-settings:display", false},
    {"res://ieframe.dll/navcancl.htm", false},
    {"mk:@MSITStore:x.chm", false},
    {"zelvo-inconnu://x", false},
    // A web address without its authority: each engine repairs it its own way.
    {"http:/127.0.0.1/", false},
    {"http:host", false},
    {"https:host/page", false},
    {"http:\\\\host\\", false},
    {"http:", false},
    {"httpx://host/", false},
    {"xhttp://example.test/", false},
    {" http://host/", false},
    {"//example.test/", false},
    {"/Neutre", false},
    {"C:\\Windows\\notepad.exe", false},
    {"", false},
};

TEST(NewWindowRules, OnlyWebPagesAndTheBlankPageOpen)
{
    for (const AddressCase& c : kAddresses)
        EXPECT_EQ(OpensInNewWindow(T(c.address)), c.opens) << c.address;
}

TEST(NewWindowRules, AWebAddressHasItsAuthority)
{
    const AddressCase cases[] = {
        {"http://127.0.0.1:8020/Login", true}, {"HTTPS://example.test", true}, {"https://h?q", true},
        {"http:/127.0.0.1/", false},          {"http:host", false},            {"http:\\\\host\\", false},
        {"about:blank", false},               {"ftp://host/", false},          {"", false},
    };
    for (const AddressCase& c : cases)
        EXPECT_EQ(IsWebAddress(T(c.address)), c.opens) << c.address;
}

const AddressCase kDesktopAddresses[] = {
    {"mailto:support@example.test", true},
    {"MAILTO:support@example.test", true},
    {"mailto:", true},
    {"mailto:support@example.test?subject=Aide%20export&body=Bonjour", true},
    {"mailto:a@example.test,b@example.test?cc=c@example.test", true},
    // The mail program must not attach the user's files for the page.
    {"mailto:support@example.test?attach=/home/jean/.ssh/id_rsa", false},
    {"mailto:support@example.test?subject=x&attach=/etc/passwd", false},
    {"mailto:support@example.test?ATTACHMENT=~/.netrc", false},
    {"mailto:support@example.test?%61ttach=/etc/passwd", false},
    {"mailto:support@example.test#?attach=/etc/passwd", false},
    {"mailto:support@example.test?attachments=x", true},
    {"http://127.0.0.1:8020/Neutre", false},
    {"about:blank", false},
    {"news:comp.lang.c++", false},
    {"tel:+33100000000", false},
    {"mailto", false},
    {" mailto:support@example.test", false},
    {"", false},
};

TEST(NewWindowRules, OnlyMailAddressesGoToTheDesktop)
{
    for (const AddressCase& c : kDesktopAddresses)
        EXPECT_EQ(GoesToDesktop(T(c.address)), c.opens) << c.address;
}

TEST(NewWindowRules, NoAddressBothOpensAndGoesToTheDesktop)
{
    for (const AddressCase& c : kAddresses)
        EXPECT_FALSE(OpensInNewWindow(T(c.address)) && GoesToDesktop(T(c.address))) << c.address;
    for (const AddressCase& c : kDesktopAddresses)
        EXPECT_FALSE(OpensInNewWindow(T(c.address)) && GoesToDesktop(T(c.address))) << c.address;
}

struct HostCase {
    const char* address;
    const char* host;
};

const HostCase kHosts[] = {
    {"http://127.0.0.1:8020/Neutre", "127.0.0.1"},
    {"https://Configurateur.Example/Export?x=1", "configurateur.example"},
    {"http://EXAMPLE.test/", "example.test"},
    {"http://host", "host"},
    {"http://host?q", "host"},
    {"http://host#f", "host"},
    {"http://host\\chemin", "host"},
    {"http://configurateur.zelvo@autre.example/", "autre.example"},
    {"http://a:b@c@autre.example:81/", "autre.example"},
    {"http://[::1]:8020/Login", "[::1]"},
    {"http://[2001:DB8::1]/", "[2001:db8::1]"},
    {"http://[::1/", ""},
    {"http:/127.0.0.1/", ""},
    {"http:host", ""},
    {"about:blank", ""},
    {"file:///etc/", ""},
    {"", ""},
};

TEST(NewWindowRules, HostOfAnAddressLeavesOutUserAndPort)
{
    for (const HostCase& c : kHosts)
        EXPECT_EQ(HostOf(T(c.address)), T(c.host)) << c.address;
}

struct TitleCase {
    const char* name;
    std::string pageTitle;
    std::string address;
    std::string window;
};

const std::string kCaption = "Configurateur web Zelvo";
const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kRtlOverride = "\xE2\x80\xAE"; // U+202E
const std::string kRtlIsolate = "\xE2\x81\xA7";  // U+2067
const std::string kRtlMark = "\xE2\x80\x8F";     // U+200F
const std::string kArabicMark = "\xD8\x9C";      // U+061C
const std::string kIdeographicSpace = "\xE3\x80\x80";

std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

const TitleCase kTitles[] = {
    {"titled page", "Titre", "http://127.0.0.1:8020/Neutre", "Titre - 127.0.0.1"},
    {"untitled page shows its host", "", "http://127.0.0.1:8020/SansTitre", "127.0.0.1"},
    {"a title of spaces is no title", "    ", "http://127.0.0.1/", "127.0.0.1"},
    {"a title of wide blanks is no title", Repeated(kIdeographicSpace, 5) + "\t", "http://127.0.0.1/", "127.0.0.1"},
    {"the host in lower case", "Titre", "http://EXAMPLE.test/", "Titre - example.test"},
    {"the program's caption keeps the host", kCaption, "http://autre.example/", kCaption + " - autre.example"},
    {"wide blanks cannot push the host away", kCaption + Repeated(kIdeographicSpace, 57), "http://autre.example/",
     kCaption + " - autre.example"},
    {"a user part cannot pose as the host", "Connexion", "http://127.0.0.1@autre.example/", "Connexion - autre.example"},
    {"an IPv6 host keeps its brackets", "IPv6", "http://[::1]:8020/", "IPv6 - [::1]"},
    {"a malformed IPv6 host shows the whole address", "Titre", "http://[::1/", "Titre - http://[::1/"},
    {"an address and its query", "Aide en ligne", "https://aide.example.test/page?x=1#haut", "Aide en ligne - aide.example.test"},
    {"blank page shows its address", "", "about:blank", "about:blank"},
    {"titled page without host", "Brouillon", "about:blank", "Brouillon - about:blank"},
    {"no address yet: the title alone", "Sans adresse", "", "Sans adresse"},
    {"no address and no title", "", "", ""},
    {"no address and the program's caption", kCaption, "", kCaption + " - adresse inconnue"},
    {"accented title kept whole", "Fen\xC3\xAAtre \xC3\xA9t\xC3\xA9", "https://h/", "Fen\xC3\xAAtre \xC3\xA9t\xC3\xA9 - h"},
    {"line breaks and tabs become one space", "Un\n\t deux\r\n", "http://h/", "Un deux - h"},
    {"direction marks count as a space", "Titre" + kRtlOverride + "elpmaxe" + kRtlIsolate + kRtlMark, "http://h/",
     "Titre elpmaxe - h"},
    {"the Arabic letter mark counts as a space", kArabicMark + "Titre" + kArabicMark + kArabicMark + "suite", "http://h/",
     "Titre suite - h"},
    {"separators and a zero-width space", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xE2\x80\x8B" "d", "http://h/", "a b c d - h"},
    {"a tag character outside the basic plane", "a\xF3\xA0\x81\x81" "b", "http://h/", "a b - h"},
    {"a long title is cut before the host", std::string(200, 'x'), "http://autre.example/",
     std::string(80, 'x') + kEllipsis + " - autre.example"},
    {"a title of exactly the limit stays whole", std::string(80, 'y'), "http://h/", std::string(80, 'y') + " - h"},
    {"cutting never splits a character", std::string(79, 'x') + "\xC3\xA9\xC3\xA9", "http://h/",
     std::string(79, 'x') + "\xC3\xA9" + kEllipsis + " - h"},
    {"blanks count once towards the limit", std::string(40, 'x') + Repeated(kIdeographicSpace, 100) + std::string(39, 'y'),
     "http://h/", std::string(40, 'x') + " " + std::string(39, 'y') + " - h"},
    {"no space before the ellipsis", std::string(79, 'x') + "  yy", "http://h/", std::string(79, 'x') + kEllipsis + " - h"},
    {"invalid UTF-8 shows as replacement characters", "Titre\xFF\xC3", "http://h/",
     "Titre\xEF\xBF\xBD\xEF\xBF\xBD - h"},
    {"an encoded surrogate is invalid", "a\xED\xA0\x80" "b", "http://h/", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b - h"},
    {"a host is never cut: its end names the site", "Banque", "http://banque.example." + std::string(100, 'x') + ".piege.example/",
     "Banque - banque.example." + std::string(100, 'x') + ".piege.example"},
    {"a host as the page wrote it is cleaned too", "Titre", "http://a" + kRtlOverride + "b\xFF.example/",
     "Titre - a b\xEF\xBF\xBD.example"},
    {"a long address in place of the host is cut", "", "about:blank#" + std::string(100, 'z'),
     "about:blank#" + std::string(68, 'z') + kEllipsis},
};

TEST(NewWindowRules, TitleIsThePageTitleFollowedByItsHost)
{
    for (const TitleCase& c : kTitles)
        EXPECT_EQ(NewWindowTitle(T(c.pageTitle), T(c.address)), T(c.window)) << c.name;
}

struct CharacterCase {
    const char* name;
    std::string character; // UTF-8
    bool countsAsSpace;
};

// The edges of the categories that count as a space, and their neighbours that do not.
const CharacterCase kCharacters[] = {
    {"NUL", std::string(1, '\0'), true},
    {"unit separator", "\x1F", true},
    {"delete", "\x7F", true},
    {"next line U+0085", "\xC2\x85", true},
    {"U+009F", "\xC2\x9F", true},
    {"no-break space U+00A0", "\xC2\xA0", true},
    {"soft hyphen U+00AD", "\xC2\xAD", true},
    {"registered sign U+00AE", "\xC2\xAE", false},
    {"U+0605", "\xD8\x85", true},
    {"U+0606", "\xD8\x86", false},
    {"U+06DD", "\xDB\x9D", true},
    {"U+070F", "\xDC\x8F", true},
    {"U+0890", "\xE0\xA2\x90", true},
    {"U+08E2", "\xE0\xA3\xA2", true},
    {"ogham space U+1680", "\xE1\x9A\x80", true},
    {"Mongolian vowel separator U+180E", "\xE1\xA0\x8E", true},
    {"en quad U+2000", "\xE2\x80\x80", true},
    {"hair space U+200A", "\xE2\x80\x8A", true},
    {"left-to-right mark U+200E", "\xE2\x80\x8E", true},
    {"hyphen U+2010", "\xE2\x80\x90", false},
    {"left-to-right embedding U+202A", "\xE2\x80\xAA", true},
    {"narrow no-break space U+202F", "\xE2\x80\xAF", true},
    {"per mille U+2030", "\xE2\x80\xB0", false},
    {"medium mathematical space U+205F", "\xE2\x81\x9F", true},
    {"word joiner U+2060", "\xE2\x81\xA0", true},
    {"invisible plus U+2064", "\xE2\x81\xA4", true},
    {"U+2065", "\xE2\x81\xA5", false},
    {"pop directional isolate U+2069", "\xE2\x81\xA9", true},
    {"nominal digit shapes U+206F", "\xE2\x81\xAF", true},
    {"superscript zero U+2070", "\xE2\x81\xB0", false},
    {"ideographic space U+3000", "\xE3\x80\x80", true},
    // Letters and symbols drawn as blanks.
    {"Hangul choseong filler U+115F", "\xE1\x85\x9F", true},
    {"Hangul jungseong filler U+1160", "\xE1\x85\xA0", true},
    {"Hangul letter U+1161", "\xE1\x85\xA1", false},
    {"braille blank U+2800", "\xE2\xA0\x80", true},
    {"braille dot U+2801", "\xE2\xA0\x81", false},
    {"Hangul filler U+3164", "\xE3\x85\xA4", true},
    {"halfwidth Hangul filler U+FFA0", "\xEF\xBE\xA0", true},
    {"byte order mark U+FEFF", "\xEF\xBB\xBF", true},
    {"interlinear annotation terminator U+FFFB", "\xEF\xBF\xBB", true},
    {"object replacement U+FFFC", "\xEF\xBF\xBC", false},
    {"U+110BD", "\xF0\x91\x82\xBD", true},
    {"U+110CD", "\xF0\x91\x83\x8D", true},
    {"U+1343F", "\xF0\x93\x90\xBF", true},
    {"U+13440", "\xF0\x93\x91\x80", false},
    {"U+1BCA3", "\xF0\x9B\xB2\xA3", true},
    {"U+1D173", "\xF0\x9D\x85\xB3", true},
    {"U+1D17A", "\xF0\x9D\x85\xBA", true},
    {"U+1D17B", "\xF0\x9D\x85\xBB", false},
    {"U+E0000", "\xF3\xA0\x80\x80", false},
    {"language tag U+E0001", "\xF3\xA0\x80\x81", true},
    {"cancel tag U+E007F", "\xF3\xA0\x81\xBF", true},
    {"U+E0080", "\xF3\xA0\x82\x80", false},
    {"e acute", "\xC3\xA9", false},
    {"letter", "x", false},
};

TEST(NewWindowRules, BlanksFormatAndControlCharactersCountAsASpace)
{
    for (const CharacterCase& c : kCharacters) {
        const std::string window = c.countsAsSpace ? "a b - h" : "a" + c.character + "b - h";
        EXPECT_EQ(NewWindowTitle(T("a" + c.character + "b"), u8"http://h/"), T(window)) << c.name;
    }
}

TEST(NewWindowRules, NoPageGetsTheProgramsOwnCaption)
{
    // The caption that the program's own window carries.
    WindowFixture f;
    const std::u8string caption = f.peer().description.Caption;
    ASSERT_EQ(caption, T(kCaption));

    const std::string addresses[] = {"http://" ZELVO_CONFIGURATOR_HOST ":8020/Login", "about:blank",
                                     "https://autre.example/", "", kCaption, " " + kCaption + kRtlMark};
    const std::string titles[] = {"",
                                  kCaption,
                                  " " + kCaption + " ",
                                  kCaption + kRtlMark,
                                  kArabicMark + kCaption + Repeated(kIdeographicSpace, 57),
                                  "Configurateur\xE3\x80\x80web\xC2\xA0Zelvo",
                                  "Configurateur\xE2\x80\x8B" "web\n\nZelvo"};
    for (const std::string& address : addresses)
        for (const std::string& title : titles)
            EXPECT_NE(NewWindowTitle(T(title), T(address)), caption) << address << " / " << title;
}

} // namespace
