#include <gtest/gtest.h>

#include "CodePage.h"
#include "Fixture.h"
#include "IniFile.h"

namespace {

std::string Bytes(const UnicodeString& text)
{
    return std::string(text.begin(), text.end());
}

const char* const kAbsent = "<default>";

struct SyntaxCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::string expected; // UTF-8, or kAbsent
    bool windows1252Only = false; // the file's bytes are text in that code page only
};
PRINT_CASE_BY_NAME(SyntaxCase)

std::string Utf16Le(const std::u16string& text)
{
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

const std::string kLongPassword(100 * 1024, 'p');

const SyntaxCase kSyntax[] = {
    {"plain", "[General]\r\nVersion=1\r\n", "General", "Version", "1"},
    {"names_ignore_case", "[GENERAL]\r\nversion=1\r\n", "General", "Version", "1"},
    {"blanks_dropped", "  [ General ]  \r\n  Version   =   1  \r\n", "General", "Version", "1"},
    {"double_quotes_keep_blanks", "[U]\nMDP=\"  a b  \"\n", "U", "MDP", "  a b  "},
    {"single_quotes", "[U]\nMDP=' x '\n", "U", "MDP", " x "},
    {"unmatched_quotes_stay", "[U]\nMDP=\"abc'\n", "U", "MDP", "\"abc'"},
    {"lone_quote_stays", "[U]\nMDP=\"\n", "U", "MDP", "\""},
    {"comment_line", "[U]\n; MDP=commentaire\nMDP=vrai\n", "U", "MDP", "vrai"},
    {"semicolon_in_value", "[U]\nMDP=a ;b;c\n", "U", "MDP", "a ;b;c"},
    {"hash_in_value", "[U]\nMDP=#a # b\n", "U", "MDP", "#a # b"},
    {"equals_in_value", "[U]\nMDP=a=b\n", "U", "MDP", "a=b"},
    {"first_key_wins", "[U]\nMDP=premier\nMDP=second\n", "U", "MDP", "premier"},
    {"first_section_wins", "[U]\nMDP=premier\n[U]\nMDP=second\nAutre=x\n", "U", "Autre", kAbsent},
    {"key_in_other_section", "[Autre]\nVersion=1\n", "General", "Version", kAbsent},
    {"key_before_any_section", "Version=1\n[General]\n", "General", "Version", kAbsent},
    {"line_without_equals_ignored", "[U]\nn'importe quoi\nMDP=x\n", "U", "MDP", "x"},
    {"empty_value", "[U]\nMDP=\n", "U", "MDP", ""},
    {"cr_only_lines", "[U]\rMDP=x\rId=y\r", "U", "Id", "y"},
    {"ansi_by_default", "[U]\nMDP=s\xE9same\n", "U", "MDP", "s\xC3\xA9same", true},
    {"utf8_bom", "\xEF\xBB\xBF[U]\nMDP=s\xC3\xA9same\n", "U", "MDP", "s\xC3\xA9same"},
    {"utf8_bom_invalid_bytes", "\xEF\xBB\xBF[U]\nMDP=a\xFFz\n", "U", "MDP", "a\xEF\xBF\xBDz"},
    {"utf16le_bom", Utf16Le(u"[U]\r\nMDP=s\u00e9same\u20ac\r\n"), "U", "MDP", "s\xC3\xA9same\xE2\x82\xAC"},
    {"nul_ends_value", std::string("[U]\nMDP=ab\0[X]\nId=1\n", 20), "U", "MDP", "ab"},
    // The rest of the line after a NUL is no line of its own, as the system reads it.
    {"nul_line_rest_is_no_new_line", std::string("[U]\nMDP=ab\0Id=cd\n", 17), "U", "Id", kAbsent},
    {"long_password", "[U]\nMDP=" + kLongPassword + "\nId=x\n", "U", "MDP", kLongPassword},
    {"long_line_plants_nothing", "[U]\nMDP=" + kLongPassword + "Id=planted\n", "U", "Id", kAbsent},
    {"empty_file", "", "U", "MDP", kAbsent},
    {"binary_junk", std::string("\x01\x02[\x03\xFE\n=\n\x00\x00", 10), "U", "MDP", kAbsent},
};

class IniSyntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(IniSyntax, ReadString)
{
    const auto& c = GetParam();
    if (c.windows1252Only && AnsiCodePageUnderTest() != 1252)
        GTEST_SKIP() << "its bytes are Windows-1252; the code page is " << AnsiCodePageUnderTest();
    const TMemIniFile ini = TMemIniFile::FromBytes(c.file);
    const UnicodeString fallback = u8"<default>";
    EXPECT_EQ(Bytes(ini.ReadString(U(c.section), U(c.key), fallback)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Ini, IniSyntax, testing::ValuesIn(kSyntax),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniSections, PresentOnlyWithAKey)
{
    const TMemIniFile ini = TMemIniFile::FromBytes("[Vide]\n; rien\n[utilisateur]\nMDP=x\n[Autre]\nsans egal\n");
    EXPECT_FALSE(ini.SectionExists(u8"Vide"));
    EXPECT_TRUE(ini.SectionExists(u8"Utilisateur"));
    EXPECT_FALSE(ini.SectionExists(u8"Autre"));
    EXPECT_FALSE(ini.SectionExists(u8"Absente"));
}

TEST(IniFiles, WhatCannotBeReadGivesTheDefaults)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "dossier.ini");
    for (const auto& path : {dir / "absent.ini", dir / "dossier.ini", std::filesystem::path()}) {
        const TIniFile ini(FileNameOf(path));
        EXPECT_EQ(Bytes(ini.ReadString(u8"General", u8"Version", u8"0")), "0") << path;
        EXPECT_FALSE(ini.SectionExists(u8"General")) << path;
    }
}

} // namespace
