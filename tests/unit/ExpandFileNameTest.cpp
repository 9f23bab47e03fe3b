// The command line's paths are made absolute once, at start: a relative path names the
// file in the folder that the program started in, whatever folder a dialog leaves current
// later.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Fixture.h"
#include "Project1.h"
#include "SysUtils.h"

namespace {

// Makes `folder` the process's current folder for the life of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

using Native = FileName::Native;

// `pattern` with "{dir}" replaced by `folder` and "{parent}" by its parent folder.
Native Expected(Native pattern, const Native& folder)
{
    const std::pair<Native, Native> keys[] = {
        {std::filesystem::path("{dir}").native(), folder},
        {std::filesystem::path("{parent}").native(), std::filesystem::path(folder).parent_path().native()}};
    for (const auto& [key, value] : keys)
        for (std::size_t at; (at = pattern.find(key)) != Native::npos;)
            pattern.replace(at, key.size(), value);
    return pattern;
}

struct ExpandCase {
    const char* name;
    Native given;
    Native expected; // {dir} is the current folder, {parent} its parent
};
PRINT_CASE_BY_NAME(ExpandCase)

class ExpandFileNameCases : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandFileNameCases, GivesTheAbsolutePathOfTheFileMeantNow)
{
    TempDir dir;
    // The folder as the system names it (on Windows the temporary folder may be given in
    // its short form).
    CurrentFolder inside(dir.path);
    const Native folder = std::filesystem::current_path().native();
#ifdef _WIN32
    ASSERT_EQ(folder.substr(0, 2), L"C:") << "the drive-relative cases read the current drive as C:";
#endif
    EXPECT_EQ(ExpandFileName(FileName(GetParam().given)).native(), Expected(GetParam().expected, folder));
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Windows, ExpandFileNameCases,
    testing::Values(
        ExpandCase{"absolute", L"C:\\dossier\\export.txt", L"C:\\dossier\\export.txt"},
        ExpandCase{"absolute_with_dot_segments", L"C:\\dossier\\.\\sous\\..\\export.txt", L"C:\\dossier\\export.txt"},
        ExpandCase{"relative", L"export.txt", L"{dir}\\export.txt"},
        ExpandCase{"relative_with_dot_segments", L"sous\\..\\.\\export.txt", L"{dir}\\export.txt"},
        ExpandCase{"relative_to_the_parent", L"..\\export.txt", L"{parent}\\export.txt"},
        ExpandCase{"forward_slashes", L"sous/export.txt", L"{dir}\\sous\\export.txt"},
        // The tests' current folder is on C:, so C:'s own current folder is that one.
        ExpandCase{"drive_relative", L"C:export.txt", L"{dir}\\export.txt"},
        ExpandCase{"root_of_the_current_drive", L"\\export.txt", L"C:\\export.txt"},
        ExpandCase{"unc", L"\\\\serveur\\partage\\sous\\..\\export.txt", L"\\\\serveur\\partage\\export.txt"},
        ExpandCase{"long_form", L"\\\\?\\C:\\dossier\\..\\export.txt", L"\\\\?\\C:\\dossier\\..\\export.txt"},
        ExpandCase{"long_form_unc", L"\\\\?\\UNC\\serveur\\partage\\export.txt", L"\\\\?\\UNC\\serveur\\partage\\export.txt"},
        ExpandCase{"lone_surrogate", L"exp\xD800ort.txt", L"{dir}\\exp\xD800ort.txt"},
        ExpandCase{"outside_the_basic_plane", L"donn\u00E9es \U0001F4C1\\export.txt", L"{dir}\\donn\u00E9es \U0001F4C1\\export.txt"},
        ExpandCase{"empty", L"", L""}),
    [](const auto& info) { return std::string(info.param.name); });

#else
INSTANTIATE_TEST_SUITE_P(
    Posix, ExpandFileNameCases,
    testing::Values(
        ExpandCase{"absolute", "/dossier/export.txt", "/dossier/export.txt"},
        // Nothing is resolved: `link/..` is for the kernel to read.
        ExpandCase{"absolute_with_dot_segments", "/dossier/./sous/../export.txt", "/dossier/./sous/../export.txt"},
        ExpandCase{"relative", "export.txt", "{dir}/export.txt"},
        ExpandCase{"relative_with_dot_segments", "./sous/../export.txt", "{dir}/./sous/../export.txt"},
        ExpandCase{"relative_to_the_parent", "../export.txt", "{dir}/../export.txt"},
        ExpandCase{"doubled_slashes_and_backslashes", "sous//a\\b.txt", "{dir}/sous//a\\b.txt"},
        ExpandCase{"not_utf8", "export-\xFF\xFE-\xC3.txt", "{dir}/export-\xFF\xFE-\xC3.txt"},
        ExpandCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExpandFileName, AtTheRootOneSlashJoinsTheName)
{
    CurrentFolder inside("/");
    EXPECT_EQ(ExpandFileName(FileName("export.txt")).native(), "/export.txt");
}

TEST(ExpandFileName, ARemovedCurrentFolderLeavesThePathAsItIs)
{
    TempDir dir;
    const auto gone = dir / "parti";
    std::filesystem::create_directory(gone);
    CurrentFolder inside(gone);
    std::filesystem::remove(gone);
    EXPECT_EQ(ExpandFileName(FileName("export.txt")).native(), "export.txt");
}
#endif

TEST(Entry, RelativePathsNameTheStartFoldersFilesAfterTheFolderChanged)
{
    TempDir start, browsed;
    WriteBytes(start / "zelvo.ini", "[General]\r\nVersion=1\r\n");
    CurrentFolder inside(start.path);
    FakePlatform platform({"Project1", "export.txt", "zelvo.ini"});
    // As a file dialog does, before the window is first activated.
    ExportAbcOnceActivated(platform, [&] { std::filesystem::current_path(browsed.path); });

    EXPECT_EQ(Project1Main(platform), 0);

    // The version was read from the start folder's settings (no update message), and the
    // export went there too.
    EXPECT_EQ(platform.journal.entries, kWholeJobJournal);
    EXPECT_EQ(ReadBytes(start / "export.txt"), "abc\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(browsed.path));
}

// An empty argument never reaches the window (the entry skips it); an empty path given
// to the expansion all the same stays empty, naming no file.
TEST(ExpandFileName, AnEmptyPathStaysEmpty)
{
    EXPECT_TRUE(ExpandFileName(FileName()).empty());
}

} // namespace
