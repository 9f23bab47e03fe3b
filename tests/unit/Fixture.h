#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeBrowser.h"
#include "FakePlatform.h"
#include "Forms.h"
#include "Naviguateur.h"

// What the error box says of an error without a text of its own.
inline const std::string kOutOfMemory = "M\xC3\xA9moire insuffisante.";
inline const std::string kUnexpected = "Une erreur inattendue est survenue.";
// What the fakes record of the message that an export page without text gives.
inline const std::string kNoData = "message: Erreur : il n'y a aucune donn\xC3\xA9" "e \xC3\xA0 exporter.";

// The loop of a whole job on the fakes: `before` runs (it may be empty), the window is
// first activated, then an export page with the text "abc" loads.
inline void ExportAbcOnceActivated(FakePlatform& platform, std::function<void()> before = {})
{
    platform.loop = [&platform, before = std::move(before)](FakeFormPeer& peer) {
        if (before)
            before();
        platform.DeliverPosted();
        peer.browser->document = MakeTextDocument("abc");
        peer.browser->Complete(u8"http://" ZELVO_CONFIGURATOR_HOST ":8020/Exporter");
    };
}

// What the fakes record of that job when the settings hold version 1.
inline const std::vector<std::string> kWholeJobJournal{
    "create window", "show", "loop", "navigate http://" ZELVO_CONFIGURATOR_HOST ":8020/Login", "close", "loop ended"};

// Read and write access to the window's private state, for the tests only.
struct TFrmNavigProbe {
    static std::string_view ExportText(const TFrmNavig& w) { return w.ExportText.View(); }
    static const AnsiString& VersionRead(const TFrmNavig& w) { return w.VersionRead; }
    static const AnsiString& UserId(const TFrmNavig& w) { return w.UserId; }
    static const AnsiString& Password(const TFrmNavig& w) { return w.Password; }
    static void SetCredentials(TFrmNavig& w, AnsiString id, AnsiString password)
    {
        w.UserId = std::move(id);
        w.Password = std::move(password);
    }
    static void SetExportText(TFrmNavig& w, AnsiString text) { w.ExportText = std::move(text); }
};

// A configurator window built on the fakes, as the entry point builds it.
struct WindowFixture {
    FakePlatform platform;
    TApplication application{platform};
    TFrmNavig* window = nullptr;

    WindowFixture() { application.CreateForm(window); }
    FakeBrowser& browser() { return *platform.peers.at(0)->browser; }
    FakeFormPeer& peer() { return *platform.peers.at(0); }
    std::vector<std::string>& journal() { return platform.journal.entries; }
};

// A folder of its own for each test, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path = std::filesystem::temp_directory_path() / ("zelvo-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(path))
                return;
        }
        throw std::runtime_error("no temporary folder could be made");
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted.
inline std::vector<std::string> NamesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Test names show a case by its name rather than by its bytes.
#define PRINT_CASE_BY_NAME(Type) \
    [[maybe_unused]] void PrintTo(const Type& c, std::ostream* os) { *os << c.name; }

// A path of the tests as the system's own file name.
inline FileName FileNameOf(const std::filesystem::path& path)
{
    return FileName(path.native());
}

inline UnicodeString U(const std::string& utf8)
{
    return UnicodeString(utf8.begin(), utf8.end());
}
