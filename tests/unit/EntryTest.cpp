#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "CodePage.h"
#include "Fixture.h"
#include "Project1.h"
#include "SysUtils.h"

namespace {

const std::string kParameters = "message: Verifiez vos param\xC3\xA9tres !\n1. Fichier temp.";

class WrongArgumentCount : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WrongArgumentCount, ShowsTheParameterMessageAndNoWindow)
{
    FakePlatform platform(GetParam());
    EXPECT_EQ(Project1Main(platform), 0);
    EXPECT_EQ(platform.journal.entries, std::vector<std::string>{kParameters});
}

INSTANTIATE_TEST_SUITE_P(Entry, WrongArgumentCount,
                         testing::Values(std::vector<std::string>{"Project1"},
                                         std::vector<std::string>{"Project1", "export.txt"},
                                         std::vector<std::string>{"Project1", "a", "b", "c"},
                                         // An empty argument is no argument: the host's empty
                                         // export path leaves one.
                                         std::vector<std::string>{"Project1", "", "settings.ini"},
                                         std::vector<std::string>{"Project1", "", ""}));

// The program run with `arguments`: its status, the two paths that its window holds once
// its loop runs, and what the run did.
struct PathsSeen {
    int status = -1;
    FileName temp, settings;
    std::vector<std::string> journal;
};

PathsSeen RunAndSeeThePaths(std::vector<std::string> arguments)
{
    FakePlatform platform(std::move(arguments));
    PathsSeen seen;
    platform.loop = [&](FakeFormPeer&) {
        seen.temp = FrmNavig->GetTempFilePath();
        seen.settings = FrmNavig->GetSettingsFilePath();
    };
    seen.status = Project1Main(platform);
    seen.journal = platform.journal.entries;
    return seen;
}

TEST(Entry, EmptyArgumentsAreSkipped)
{
    const PathsSeen seen = RunAndSeeThePaths({"Project1", "", "export.txt", "", "settings.ini", ""});
    EXPECT_EQ(seen.status, 0);
    EXPECT_EQ(seen.temp, ExpandFileName(FileNameOf("export.txt")));
    EXPECT_EQ(seen.settings, ExpandFileName(FileNameOf("settings.ini")));
    EXPECT_EQ(seen.journal, (std::vector<std::string>{"create window", "show", "loop", "loop ended"}));
}

TEST(Entry, TwoPathsAreStoredUnchangedBeforeTheLoop)
{
    // Neither file exists; one path has blanks, the other a character the code page lacks.
    if (AnsiCodePageUnderTest() != 1252)
        GTEST_SKIP() << "the paths' bytes are Windows-1252; the code page is " << AnsiCodePageUnderTest();
    const PathsSeen seen =
        RunAndSeeThePaths({"Project1", "/tmp/dossier avec blancs/export zelvo.txt", "/tmp/r\xC3\xA9glages-\xE6\x97\xA5.ini"});
    EXPECT_EQ(seen.status, 0);
#ifdef _WIN32
    // On Windows these paths start at the root of the current drive, which they are given.
    const std::wstring drive = std::filesystem::current_path().root_name().native();
    EXPECT_EQ(seen.temp.native(), drive + L"\\tmp\\dossier avec blancs\\export zelvo.txt");
    EXPECT_EQ(seen.settings.native(), drive + L"\\tmp\\r\u00E9glages-\u65E5.ini");
#else
    EXPECT_EQ(seen.temp.native(), "/tmp/dossier avec blancs/export zelvo.txt");
    EXPECT_EQ(seen.settings.native(), "/tmp/r\xC3\xA9glages-\xE6\x97\xA5.ini");
#endif
    EXPECT_EQ(seen.journal, (std::vector<std::string>{"create window", "show", "loop", "loop ended"}));
}

struct PathFolderCase {
    const char* name;
    std::u8string folder; // the name of the folder that holds both files
};
PRINT_CASE_BY_NAME(PathFolderCase)

class PathsKeptWhole : public testing::TestWithParam<PathFolderCase> {};

TEST_P(PathsKeptWhole, TheSettingsAreReadAndTheExportWrittenInTheirFolder)
{
    TempDir dir;
    const auto folder = dir.path / std::filesystem::path(GetParam().folder);
    std::filesystem::create_directory(folder);
    WriteBytes(folder / "zelvo.ini", "[General]\nVersion=1\n");
    const std::string base = Narrow(dir.path.u8string()) + "/" + Narrow(GetParam().folder) + "/";
    FakePlatform platform({"Project1", base + "export.txt", base + "zelvo.ini"});
    ExportAbcOnceActivated(platform);

    EXPECT_EQ(Project1Main(platform), 0);

    // The version was read from the file (no update message), and the export reached the
    // same folder; nothing was made anywhere else.
    EXPECT_EQ(platform.journal.entries, kWholeJobJournal);
    EXPECT_EQ(ReadBytes(folder / "export.txt"), "abc\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Entry, PathsKeptWhole,
    testing::Values(PathFolderCase{"blanks_and_accents", u8"dossier r\u00E9glages"},
                    PathFolderCase{"outside_the_code_page", u8"\u5BFC\u51FA"},
                    PathFolderCase{"outside_the_basic_plane", u8"donn\u00E9es \U0001F4C1"}
#ifndef _WIN32
                    // A POSIX file name is bytes: one that is not UTF-8 is a name all the same.
                    , PathFolderCase{"not_utf8", u8"export-\xFF\xFE-\xC3"}
#endif
                    ),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Entry, WindowDescription)
{
    WindowFixture f;
    const TFormDescription& d = f.peer().description;
    EXPECT_EQ(Narrow(d.Caption), "Configurateur web Zelvo");
    EXPECT_EQ(d.ClientWidth, 1442);
    EXPECT_EQ(d.ClientHeight, 818);
    EXPECT_TRUE(d.ScreenCenter);
    EXPECT_FALSE(d.CanMaximize);
    EXPECT_TRUE(d.Sizeable);
    EXPECT_TRUE(f.window->GetTempFilePath().empty());
    EXPECT_TRUE(f.window->GetSettingsFilePath().empty());
    EXPECT_EQ(TFrmNavigProbe::VersionRead(*f.window), "0");
    EXPECT_EQ(TFrmNavigProbe::ExportText(*f.window), "");
}

struct CreationFailure {
    const char* name;
    std::function<void()> thrower;
    std::string shown;
};
PRINT_CASE_BY_NAME(CreationFailure)

class WindowCreationFails : public testing::TestWithParam<CreationFailure> {};

TEST_P(WindowCreationFails, ErrorIsShownAndNothingRuns)
{
    FakePlatform platform({"Project1", "e.txt", "s.ini"});
    platform.makeBrowser = [&]() -> std::unique_ptr<FakeBrowser> {
        GetParam().thrower();
        return nullptr;
    };
    EXPECT_EQ(Project1Main(platform), 0);
    EXPECT_EQ(platform.journal.entries, (std::vector<std::string>{"create window", "error box: " + GetParam().shown}));
}

INSTANTIATE_TEST_SUITE_P(
    Entry, WindowCreationFails,
    testing::Values(CreationFailure{"exception", [] { throw Exception(u8"Navigateur indisponible"); }, "Navigateur indisponible"},
                    CreationFailure{"out_of_memory", [] { throw std::bad_alloc(); }, kOutOfMemory},
                    CreationFailure{"library_error", [] { throw std::runtime_error("r\xC3\xA9seau coup\xC3\xA9"); }, "r\xC3\xA9seau coup\xC3\xA9"},
                    CreationFailure{"other_error", [] { throw 42; }, kUnexpected}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Entry, ErrorLeavingTheLoopIsShown)
{
    FakePlatform platform({"Project1", "e.txt", "s.ini"});
    platform.loop = [](FakeFormPeer&) { throw Exception(u8"boucle"); };
    EXPECT_EQ(Project1Main(platform), 0);
    EXPECT_EQ(platform.journal.entries.back(), "error box: boucle");
}

struct ErrorCase {
    const char* name;
    std::exception_ptr error;
    std::string shown;
};
PRINT_CASE_BY_NAME(ErrorCase)

// A library's error whose text is in some 8-bit code page, not UTF-8.
struct Latin1Error : std::exception {
    const char* what() const noexcept override { return "fichier \xE9" "crit"; }
};
struct EmptyError : std::exception {
    const char* what() const noexcept override { return ""; }
};

class ErrorMessages : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorMessages, EveryErrorHasAText)
{
    EXPECT_EQ(Narrow(ErrorMessage(GetParam().error)), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Entry, ErrorMessages,
    testing::Values(ErrorCase{"exception", std::make_exception_ptr(Exception(u8"\u00c9chec")), "\xC3\x89" "chec"},
                    ErrorCase{"out_of_memory", std::make_exception_ptr(std::bad_alloc()), kOutOfMemory},
                    ErrorCase{"array_too_long", std::make_exception_ptr(std::bad_array_new_length()), kOutOfMemory},
                    ErrorCase{"library_error", std::make_exception_ptr(std::out_of_range("indice hors limites")), "indice hors limites"},
                    ErrorCase{"text_not_utf8", std::make_exception_ptr(Latin1Error()), "fichier \xEF\xBF\xBD" "crit"},
                    ErrorCase{"empty_text", std::make_exception_ptr(EmptyError()), kUnexpected},
                    ErrorCase{"not_an_exception", std::make_exception_ptr(42), kUnexpected},
                    ErrorCase{"no_error", std::exception_ptr(), kUnexpected}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
