#include <gtest/gtest.h>

#include "Fixture.h"

namespace {

const std::string kLogin = "http://" ZELVO_CONFIGURATOR_HOST ":8020/Login";
const std::string kUpdate = "message: Veuillez mettre \xC3\xA0 jour le module Zelvo.";

struct VersionCase {
    const char* name;
    const char* settings; // null: no settings file
    std::vector<std::string> expected;
};
PRINT_CASE_BY_NAME(VersionCase)

const VersionCase kVersions[] = {
    {"accepted", "[General]\nVersion=1\n", {"navigate " + kLogin}},
    {"no_file", nullptr, {kUpdate, "close", "navigate " + kLogin}},
    {"zero", "[General]\nVersion=0\n", {kUpdate, "close", "navigate " + kLogin}},
    {"two", "[General]\nVersion=2\n", {kUpdate, "close", "navigate " + kLogin}},
    {"leading_zero", "[General]\nVersion=01\n", {kUpdate, "close", "navigate " + kLogin}},
    {"decimal", "[General]\nVersion=1.0\n", {kUpdate, "close", "navigate " + kLogin}},
    {"empty", "[General]\nVersion=\n", {kUpdate, "close", "navigate " + kLogin}},
    {"quoted_blank", "[General]\nVersion=\" 1\"\n", {kUpdate, "close", "navigate " + kLogin}},
};

class Activation : public testing::TestWithParam<VersionCase> {};

TEST_P(Activation, GatesOnTheVersionThenOpensTheLoginPage)
{
    const auto& c = GetParam();
    WindowFixture f;
    TempDir dir;
    if (c.settings)
        WriteBytes(dir / "zelvo.ini", c.settings);
    f.window->SetSettingsFilePath(FileNameOf(dir / "zelvo.ini"));
    f.journal().clear();

    f.window->FormActivate(f.window);

    EXPECT_EQ(f.journal(), c.expected);
    ASSERT_EQ(f.browser().lastNavigateArguments.size(), 4u);
    for (const PageValue& argument : f.browser().lastNavigateArguments)
        EXPECT_EQ(argument.value, PageValue::Value(PageValue::Omitted{}));
}

INSTANTIATE_TEST_SUITE_P(Versions, Activation, testing::ValuesIn(kVersions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ActivationAgain, EveryActivationRereadsAndNavigates)
{
    WindowFixture f;
    TempDir dir;
    const auto path = dir / "zelvo.ini";
    f.window->SetSettingsFilePath(FileNameOf(path));
    WriteBytes(path, "[General]\nVersion=1\n[Utilisateur]\nIdentifiant=jean\nMDP=x\n");
    f.window->FormActivate(f.window);
    std::filesystem::remove(path);
    f.window->FormActivate(f.window); // the file is gone: the earlier values stand
    WriteBytes(path, "[General]\nVersion=3\n");
    f.window->FormActivate(f.window); // the host changed the version meanwhile

    EXPECT_EQ(f.journal(), (std::vector<std::string>{"create window", "navigate " + kLogin, "navigate " + kLogin,
                                                     kUpdate, "close", "navigate " + kLogin}));
    EXPECT_EQ(TFrmNavigProbe::UserId(*f.window), "jean");
}

} // namespace
