#include <gtest/gtest.h>

#include <optional>

#include "CodePage.h"
#include "Fixture.h"

namespace {

struct Fields {
    std::string version, userId, password;
    bool operator==(const Fields&) const = default;
};

// The identifier and the password are never shown, even in a failure: only their lengths.
std::string Length(const std::string& credential)
{
    return credential.empty() ? "empty" : std::to_string(credential.size()) + " bytes";
}

std::ostream& operator<<(std::ostream& os, const Fields& f)
{
    return os << "{version " << f.version << ", identifier " << Length(f.userId) << ", password " << Length(f.password)
              << "}";
}

Fields FieldsOf(const TFrmNavig& window)
{
    return Fields{TFrmNavigProbe::VersionRead(window), TFrmNavigProbe::UserId(window), TFrmNavigProbe::Password(window)};
}

// Two reads in a row: the file as it is at each read (nullopt: no file there).
struct SettingsCase {
    const char* name;
    std::optional<std::string> first;
    Fields afterFirst;
    std::optional<std::string> second;
    Fields afterSecond;
    bool windows1252Only = false; // the fields' bytes are text in that code page only
};
PRINT_CASE_BY_NAME(SettingsCase)

const std::string kFull = "[General]\r\nVersion=1\r\n[Utilisateur]\r\nIdentifiant=jean\r\nMDP=secret\r\n";

const SettingsCase kCases[] = {
    {"no_file_keeps_initial_values", std::nullopt, {"0", "", ""}, std::nullopt, {"0", "", ""}},
    {"full_file", kFull, {"1", "jean", "secret"}, kFull, {"1", "jean", "secret"}},
    {"file_deleted_after_a_read", kFull, {"1", "jean", "secret"}, std::nullopt, {"1", "jean", "secret"}},
    {"no_user_section_keeps_credentials", kFull, {"1", "jean", "secret"}, "[General]\nVersion=1\n", {"1", "jean", "secret"}},
    {"identifier_without_password", "[General]\nVersion=1\n[Utilisateur]\nIdentifiant=jean\n", {"1", "jean", ""},
     std::nullopt, {"1", "jean", ""}},
    {"version_in_another_section", "[Autre]\nVersion=1\n", {"0", "", ""}, std::nullopt, {"0", "", ""}},
    {"version_text_stored_unchanged", "[General]\nVersion=1.0\n", {"1.0", "", ""}, "[General]\nVersion=01\n", {"01", "", ""}},
    {"missing_version_becomes_zero", kFull, {"1", "jean", "secret"}, "[Utilisateur]\nIdentifiant=marie\nMDP=x\n",
     {"0", "marie", "x"}},
    {"file_changed_between_reads", kFull, {"1", "jean", "secret"},
     "[General]\nVersion=2\n[Utilisateur]\nIdentifiant=marie\nMDP=autre\n", {"2", "marie", "autre"}},
    {"empty_user_section_is_absent", kFull, {"1", "jean", "secret"}, "[General]\nVersion=1\n[Utilisateur]\n",
     {"1", "jean", "secret"}},
    {"characters_the_code_page_loses", "\xEF\xBB\xBF[General]\nVersion=1\n[Utilisateur]\nIdentifiant=\xE6\x97\xA5x\nMDP=\xC3\xA9t\xC3\xA9\n",
     {"1", "?x", "\xE9t\xE9"}, std::nullopt, {"1", "?x", "\xE9t\xE9"}, true},
};

class LoadSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(LoadSettings, FillsTheThreeFields)
{
    const auto& c = GetParam();
    if (c.windows1252Only && AnsiCodePageUnderTest() != 1252)
        GTEST_SKIP() << "its bytes are Windows-1252; the code page is " << AnsiCodePageUnderTest();
    WindowFixture f;
    TempDir dir;
    const auto path = dir / "zelvo.ini";
    auto read = [&](const std::optional<std::string>& content) {
        std::filesystem::remove(path);
        if (content)
            WriteBytes(path, *content);
        f.window->LoadSettings(FileNameOf(path));
        return FieldsOf(*f.window);
    };
    EXPECT_EQ(read(c.first), c.afterFirst);
    EXPECT_EQ(read(c.second), c.afterSecond);
}

INSTANTIATE_TEST_SUITE_P(Settings, LoadSettings, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a full file gave is kept when a later path leads to no file.
const Fields kFullFields{"1", "jean", "secret"};

TEST(LoadSettingsPaths, FoldersAndEmptyPathsAreRefused)
{
    WindowFixture f;
    TempDir dir;
    WriteBytes(dir / "vrai.ini", kFull);
    f.window->LoadSettings(FileNameOf(dir / "vrai.ini"));
    ASSERT_EQ(FieldsOf(*f.window), kFullFields);
    std::filesystem::create_directory(dir / "dossier.ini");
    f.window->LoadSettings(FileNameOf(dir / "dossier.ini"));
    EXPECT_EQ(FieldsOf(*f.window), kFullFields) << "a folder";
    f.window->LoadSettings(FileName());
    EXPECT_EQ(FieldsOf(*f.window), kFullFields) << "an empty path";
}

TEST(LoadSettingsPaths, LinksAreFollowed)
{
    WindowFixture f;
    TempDir dir;
    WriteBytes(dir / "vrai.ini", kFull);
    std::error_code error;
    std::filesystem::create_symlink(dir / "vrai.ini", dir / "lien.ini", error);
    if (error)
        GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
    std::filesystem::create_symlink(dir / "absent.ini", dir / "lien-casse.ini");

    f.window->LoadSettings(FileNameOf(dir / "lien.ini"));
    EXPECT_EQ(FieldsOf(*f.window), kFullFields);

    f.window->LoadSettings(FileNameOf(dir / "lien-casse.ini"));
    EXPECT_EQ(FieldsOf(*f.window), kFullFields) << "a link to nothing";
}

TEST(LoadSettingsPaths, HugeBinaryFileGivesDefaults)
{
    WindowFixture f;
    TempDir dir;
    std::string junk(100 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < junk.size(); i += 7)
        junk[i] = static_cast<char>((i * 131) & 0xFF);
    WriteBytes(dir / "gros.ini", junk);
    f.window->LoadSettings(FileNameOf(dir / "gros.ini"));
    EXPECT_EQ(TFrmNavigProbe::VersionRead(*f.window), "0");
    EXPECT_EQ(TFrmNavigProbe::UserId(*f.window), "");
}

} // namespace
