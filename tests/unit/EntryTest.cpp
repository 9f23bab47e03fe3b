#include <gtest/gtest.h>

#include "Fixture.h"
#include "Project1.h"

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
                                         std::vector<std::string>{"Project1", "a", "b", "c"}));

TEST(Entry, TwoPathsAreStoredUnchangedBeforeTheLoop)
{
    // Neither file exists; one path has blanks, the other a character the code page lacks.
    FakePlatform platform({"Project1", "/tmp/dossier avec blancs/export zelvo.txt", "/tmp/r\xC3\xA9glages-\xE6\x97\xA5.ini"});
    std::string tempSeen, settingsSeen;
    platform.loop = [&](FakeFormPeer&) {
        tempSeen = FrmNavig->GetTempFilePath();
        settingsSeen = FrmNavig->GetSettingsFilePath();
    };
    EXPECT_EQ(Project1Main(platform), 0);
    EXPECT_EQ(tempSeen, "/tmp/dossier avec blancs/export zelvo.txt");
    EXPECT_EQ(settingsSeen, "/tmp/r\xE9glages-?.ini");
    EXPECT_EQ(platform.journal.entries, (std::vector<std::string>{"create window", "show", "loop", "loop ended"}));
}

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
    EXPECT_EQ(f.window->GetTempFilePath(), "");
    EXPECT_EQ(f.window->GetSettingsFilePath(), "");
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
                    CreationFailure{"other_error", [] { throw 42; }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Entry, ErrorLeavingTheLoopIsShown)
{
    FakePlatform platform({"Project1", "e.txt", "s.ini"});
    platform.loop = [](FakeFormPeer&) { throw Exception(u8"boucle"); };
    EXPECT_EQ(Project1Main(platform), 0);
    EXPECT_EQ(platform.journal.entries.back(), "error box: boucle");
}

} // namespace
