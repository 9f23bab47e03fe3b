// The settings reader against the system's own: the same files give the same four answers
// that LoadSettings asks for, through the core's reader (on every platform) and through
// the platform's (on Windows the system's profile functions, run here under Wine).

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "CodePage.h"
#include "Fixture.h"
#include "IniFile.h"

namespace {

// What LoadSettings asks of a reader, in its order.
struct Answers {
    std::string version; // UTF-8
    bool sectionExists;
    std::string identifiant;
    std::string mdp;
    bool operator==(const Answers&) const = default;
};

void PrintTo(const Answers& a, std::ostream* os)
{
    *os << "{" << testing::PrintToString(a.version) << ", " << (a.sectionExists ? "present" : "absent") << ", "
        << testing::PrintToString(a.identifiant) << ", " << testing::PrintToString(a.mdp) << "}";
}

Answers Ask(const TCustomIniFile& reader)
{
    auto bytes = [](const UnicodeString& text) { return std::string(text.begin(), text.end()); };
    return {bytes(reader.ReadString(u8"General", u8"Version", u8"0")), reader.SectionExists(u8"Utilisateur"),
            bytes(reader.ReadString(u8"Utilisateur", u8"Identifiant", u8"")),
            bytes(reader.ReadString(u8"Utilisateur", u8"MDP", u8""))};
}

std::string Utf16(const std::u16string& text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// A literal with its NUL characters.
template <std::size_t N>
std::string Nul(const char (&text)[N])
{
    return std::string(text, N - 1);
}

const std::string kUser = "[Utilisateur]\r\nIdentifiant=jean\r\nMDP=s3cret\r\n";
const std::string kLong(100 * 1024, 'p');
// A file just over the core's bound, whose settings come first.
const std::string kLarge = "[General]\r\nVersion=1\r\n" + kUser + "[Suite]\r\n" +
                           std::string(TCustomIniFile::kMaxFileSize, ';') + "\r\n";

struct ReaderCase {
    const char* name;
    std::string file;
    Answers expected;
    // What the system's reader answers where the core's keeps to a rule of its own.
    std::optional<Answers> system = std::nullopt;
    bool windows1252Only = false; // the file's bytes are text in that code page only
};
PRINT_CASE_BY_NAME(ReaderCase)

const ReaderCase kReaderCases[] = {
    // Well-formed files.
    {"typical", "[General]\r\nVersion=1\r\n" + kUser, {"1", true, "jean", "s3cret"}},
    {"lf_and_cr_line_ends", "[General]\nVersion=1\r[Utilisateur]\n\nIdentifiant=jean\r\rMDP=s3cret", {"1", true, "jean", "s3cret"}},
    {"names_ignore_case", "[GENERAL]\nversion=1\n[utilisateur]\nIDENTIFIANT=jean\nmdp=s3cret\n", {"1", true, "jean", "s3cret"}},
    {"blanks_around", "  [ General ]  \n \t Version \t = \t 1 \t \n[Utilisateur]\n MDP = a b \n", {"1", true, "", "a b"}},
    {"vertical_tab_and_form_feed", "[General]\nVersion=\v1\f\n", {"1", false, "", ""}},
    {"quotes", "[Utilisateur]\nIdentifiant=\"  a b  \"\nMDP=' x '\n", {"0", true, "  a b  ", " x "}},
    {"unmatched_quotes", "[Utilisateur]\nIdentifiant=\"abc'\nMDP=\"\n", {"0", true, "\"abc'", "\""}},
    {"semicolon_and_hash_in_values", "[Utilisateur]\nIdentifiant=a ;b\nMDP=#c # d\n", {"0", true, "a ;b", "#c # d"}},
    {"equals_in_value", "[Utilisateur]\nMDP=a=b\n", {"0", true, "", "a=b"}},
    {"comments", "; [General]\n[General]\n;Version=2\nVersion=1\n[Utilisateur]\n; premier\nMDP=x\n", {"1", true, "", "x"}},
    {"first_key_wins", "[Utilisateur]\nMDP=premier\nMDP=second\n", {"0", true, "", "premier"}},
    {"first_section_wins", "[Utilisateur]\nMDP=premier\n[General]\nVersion=1\n[Utilisateur]\nMDP=second\nIdentifiant=x\n", {"1", true, "", "premier"}},
    {"key_in_another_section", "[Autre]\nVersion=1\n[Utilisateur]\n", {"0", false, "", ""}},
    {"keys_before_any_section", "Version=1\nMDP=x\n[General]\n[Utilisateur]\n", {"0", false, "", ""}},
    {"empty_value", "[General]\nVersion=\n[Utilisateur]\nMDP=\n", {"", true, "", ""}},
    {"section_without_keys", "[General]\nVersion=1\n[Utilisateur]\n\n[Autre]\nMDP=x\n", {"1", false, "", ""}},
    {"section_with_comments_only", "[Utilisateur]\n;MDP=x\n", {"0", false, "", ""}},
    // Wine honours a UTF-8 byte-order mark, as the core does; Windows itself is reported to
    // ignore it: the mark is then text of the first line, which here names no section.
    {"utf8_bom", "\xEF\xBB\xBF[General]\nVersion=1\n[Utilisateur]\nMDP=s\xC3\xA9same \xE2\x82\xAC\n", {"1", true, "", "s\xC3\xA9same \xE2\x82\xAC"}},
    {"utf16le_bom", Utf16(u"[General]\r\nVersion=1\r\n[Utilisateur]\r\nMDP=s\u00e9same\u20ac\r\n", false), {"1", true, "", "s\xC3\xA9same\xE2\x82\xAC"}},
    {"utf16be_bom", Utf16(u"[General]\r\nVersion=1\r\n[Utilisateur]\r\nMDP=s\u00e9same\u20ac\r\n", true), {"1", true, "", "s\xC3\xA9same\xE2\x82\xAC"}},
    {"ansi", "[Utilisateur]\nMDP=s\xE9same \x80\n", {"0", true, "", "s\xC3\xA9same \xE2\x82\xAC"}, std::nullopt, true},
    {"long_value", "[Utilisateur]\nMDP=" + kLong + "\nIdentifiant=x\n", {"0", true, "x", kLong}},
    {"empty_file", "", {"0", false, "", ""}},
    // Only ASCII letters match without regard to case: U+0130 is no capital i.
    {"dotted_capital_i_is_no_i", "\xEF\xBB\xBF[Utilisateur]\n\xC4\xB0" "dentifiant=x\nMDP=\xE2\x84\xAA\n[General]\nVersion=1\n", {"1", true, "", "\xE2\x84\xAA"}},
    // Files that no profile function writes.
    {"header_without_bracket_is_a_key_line", "[General]\nVersion=1\n[Utilisateur\nIdentifiant=jean\n", {"1", false, "", ""}},
    {"header_without_bracket_with_equals", "[Utilisateur]\nMDP=a\n[General=x\nVersion=1\n", {"0", true, "", "a"}},
    {"section_name_up_to_the_last_bracket", "[General]]\nVersion=1\n[Utilisateur] ; note ]\nMDP=x\n", {"0", false, "", ""}},
    {"text_after_the_last_bracket", "[General]x\nVersion=1\n[Utilisateur] note\nMDP=x\n", {"1", true, "", "x"}},
    {"empty_name_first", "[Utilisateur]\n=x\nIdentifiant=jean\nMDP=p\n", {"0", false, "jean", "p"}},
    {"empty_name_after_a_key", "[Utilisateur]\nIdentifiant=jean\n=x\nMDP=p\n", {"0", true, "jean", "p"}},
    {"line_without_equals_hides_the_key", "[General]\nVersion\nVersion=1\n[Utilisateur]\nMDP\nIdentifiant=jean\nMDP=p\n", {"0", true, "jean", ""}},
    {"lines_without_equals_only", "[Utilisateur]\nIdentifiant\nMDP\n", {"0", false, "", ""}},
    {"ctrl_z_at_the_end", "[General]\r\nVersion=1\x1A\r\n[Utilisateur]\r\nMDP=p\x1A\x1A\r\n\x1A", {"1", true, "", "p"}},
    {"ctrl_z_around_names", "\x1A[General]\x1A\n\x1AVersion\x1A=\x1A" "1\n", {"1", false, "", ""}},
    {"nul_ends_a_value", Nul("[General]\nVersion=1\0junk\n[Utilisateur]\nMDP=ab\0cd\nIdentifiant=x\n"), {"1", true, "x", "ab"}},
    {"nul_does_not_end_the_line", Nul("[Utilisateur]\nMDP=ab\0Identifiant=cd\n"), {"0", true, "", "ab"}},
    {"nul_ends_a_name", Nul("[Utilisateur\0x]\nMDP\0x=p\nIdentifiant \0=q\n"), {"0", true, "", "p"}},
    {"nul_first_in_a_name", Nul("[Utilisateur]\n\0MDP=p\nIdentifiant=x\n"), {"0", false, "x", ""}},
    {"binary_junk", Nul("\x01\x02[\x03\xFE\n=\n\0\0"), {"0", false, "", ""}},
    // Kept: the core's reader reads no file over its bound, the system's reads any.
    {"over_the_bound", kLarge, {"0", false, "", ""}, Answers{"1", true, "jean", "s3cret"}},
};

class SettingsReader : public testing::TestWithParam<ReaderCase> {};

TEST_P(SettingsReader, CoreAndSystemGiveTheSameAnswers)
{
    const auto& c = GetParam();
    if (c.windows1252Only && AnsiCodePageUnderTest() != 1252)
        GTEST_SKIP() << "its bytes are Windows-1252; the code page is " << AnsiCodePageUnderTest();
    TempDir dir;
    const auto path = dir / "zelvo.ini";
    WriteBytes(path, c.file);
    EXPECT_EQ(Ask(TMemIniFile(FileNameOf(path))), c.expected) << "the core's reader";
#ifdef _WIN32
    EXPECT_EQ(Ask(TIniFile(FileNameOf(path))), c.system.value_or(c.expected)) << "the system's reader";
#else
    EXPECT_EQ(Ask(TIniFile(FileNameOf(path))), c.expected) << "the platform's reader";
#endif
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsReader, testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

#ifdef _WIN32
#include <windows.h>

namespace {

// Only a file on disk reaches the system's reader: a pipe that the test serves and writes
// nothing into, a device, a folder read as no file, at once.
TEST(SettingsReader, WhatIsNoFileOnDiskGivesTheDefaults)
{
    const std::wstring pipeName = L"\\\\.\\pipe\\zelvo-settings-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096,
                                         0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    TempDir dir;
    std::filesystem::create_directory(dir / "dossier.ini");
    const Answers none{"0", false, "", ""};
    for (const std::wstring& path : {pipeName, std::wstring(L"\\\\.\\NUL"), std::wstring(L"NUL"),
                                     (dir / "dossier.ini").wstring(), (dir / "absent.ini").wstring()}) {
        EXPECT_EQ(Ask(TIniFile(FileName(path))), none) << testing::PrintToString(path);
    }
    CloseHandle(pipe);
}

// Files made of pieces that the readers treat differently, in every order: whatever the
// system's reader answers, the core's answers too.
TEST(SettingsReader, GeneratedFilesGiveTheSameAnswers)
{
    static const char* const kPieces[] = {
        "[General]", "[Utilisateur]", "[ utilisateur ]", "[General]]", "[Utilisateur", "[]", "[Autre]",
        "Version=1", "Version = 2 ", "Version", "version=\"3\"", "Identifiant=jean", "IDENTIFIANT = 'x y' ",
        "MDP=s3cret", "MDP", "mdp=\"", "=vide", "=", ";MDP=commentaire", " ; x", "\x1A", "MDP=a\x1A",
        "Identifiant=\x1Aq", "x=y", "[Utilisateur]x", "sans egal", "\t", "\v", "Version=1=2", "MDP='a'b'",
    };
    static const char* const kEnds[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\n"};
    std::mt19937 random(20261231);
    TempDir dir;
    for (int file = 0; file < 400; ++file) {
        // A name of its own each time: what the system keeps of a file it has read plays no part.
        const auto path = dir / ("zelvo-" + std::to_string(file) + ".ini");
        std::string bytes;
        const int lines = 1 + static_cast<int>(random() % 12);
        for (int line = 0; line < lines; ++line) {
            bytes += kPieces[random() % std::size(kPieces)];
            if (random() % 16 == 0)
                bytes += '\0';
            bytes += kEnds[random() % std::size(kEnds)];
        }
        WriteBytes(path, bytes);
        ASSERT_EQ(Ask(TMemIniFile(FileNameOf(path))), Ask(TIniFile(FileNameOf(path)))) << testing::PrintToString(bytes);
    }
}

} // namespace
#endif
#ifdef _WIN32
namespace {

// Kept: a settings path longer than the profile functions take (MAX_PATH) is read by the
// core's reader, as it was before; the system's would read none, or, under Wine, the file
// that it read last.
TEST(SettingsReader, APathLongerThanTheProfileFunctionsTakeIsStillRead)
{
    TempDir dir;
    // The long folders and their file go through their long form, before the TempDir goes.
    struct LongFolders {
        std::vector<std::wstring> made;
        ~LongFolders()
        {
            for (auto path = made.rbegin(); path != made.rend(); ++path)
                DeleteFileW(path->c_str()) || RemoveDirectoryW(path->c_str());
        }
    } longFolders;
    WriteBytes(dir / "court.ini", "[General]\r\nVersion=2\r\n");
    std::wstring folder = L"\\\\?\\" + dir.path.wstring();
    for (wchar_t c = L'a'; c < L'g'; ++c) {
        folder += L"\\" + std::wstring(50, c);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        longFolders.made.push_back(folder);
    }
    const std::wstring file = folder + L"\\zelvo.ini";
    WriteBytes(file, "[General]\r\nVersion=1\r\n[Utilisateur]\r\nMDP=p\r\n");
    longFolders.made.push_back(file);
    ASSERT_EQ(Ask(TIniFile(FileNameOf(dir / "court.ini"))).version, "2");
    const Answers expected{"1", true, "", "p"};
    EXPECT_EQ(Ask(TIniFile(FileName(file))), expected);
    EXPECT_EQ(Ask(TIniFile(FileName(file.substr(4)))), expected);
}

} // namespace
#endif
