// What the POSIX system library does with paths that are not plain files: the settings
// file's bounded read and the export file's replacement.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Fixture.h"
#include "IniFile.h"
#include "SysUtils.h"

namespace {

UnicodeString P(const std::filesystem::path& path)
{
    return U(path.string());
}

struct SettingsPathCase {
    const char* name;
    std::function<std::filesystem::path(const TempDir&)> make;
    bool exists;
    bool read;
};
PRINT_CASE_BY_NAME(SettingsPathCase)

class SettingsPath : public testing::TestWithParam<SettingsPathCase> {};

TEST_P(SettingsPath, OnlyARegularFileWithinTheBoundIsRead)
{
    TempDir dir;
    const auto path = GetParam().make(dir);
    std::string bytes = "left over";
    EXPECT_EQ(FileExists(P(path), true), GetParam().exists);
    EXPECT_EQ(ReadFileBounded(P(path), TIniFile::kMaxFileSize, bytes), GetParam().read);
    if (!GetParam().read) {
        EXPECT_TRUE(bytes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Posix, SettingsPath,
    testing::Values(
        SettingsPathCase{"regular_file", [](const TempDir& d) { WriteBytes(d / "a.ini", "[General]\nVersion=1\n"); return d / "a.ini"; }, true, true},
        SettingsPathCase{"exactly_the_bound", [](const TempDir& d) { WriteBytes(d / "a.ini", std::string(TIniFile::kMaxFileSize, 'x')); return d / "a.ini"; }, true, true},
        SettingsPathCase{"one_byte_over_the_bound", [](const TempDir& d) { WriteBytes(d / "a.ini", std::string(TIniFile::kMaxFileSize + 1, 'x')); return d / "a.ini"; }, true, false},
        SettingsPathCase{"link_to_a_file", [](const TempDir& d) { WriteBytes(d / "a.ini", "x"); std::filesystem::create_symlink(d / "a.ini", d / "l.ini"); return d / "l.ini"; }, true, true},
        SettingsPathCase{"fifo_without_writer", [](const TempDir& d) { mkfifo((d / "f.ini").c_str(), 0600); return d / "f.ini"; }, false, false},
        SettingsPathCase{"link_to_a_fifo", [](const TempDir& d) { mkfifo((d / "f.ini").c_str(), 0600); std::filesystem::create_symlink(d / "f.ini", d / "l.ini"); return d / "l.ini"; }, false, false},
        SettingsPathCase{"endless_device", [](const TempDir&) { return std::filesystem::path("/dev/zero"); }, false, false},
        SettingsPathCase{"folder", [](const TempDir& d) { return d.path; }, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsPath, AFifoWithAWriterIsNotWaitedFor)
{
    TempDir dir;
    const auto fifo = dir / "f.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer that keeps the pipe open and never writes: the read must not wait for it.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::string bytes;
    EXPECT_FALSE(ReadFileBounded(P(fifo), TIniFile::kMaxFileSize, bytes));
    close(writer);
    close(reader);
}

mode_t ModeOf(const std::filesystem::path& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(ExportPath, ALinkIsWrittenThroughAndStaysALink)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "cible");
    WriteBytes(dir / "cible" / "vrai.txt", "ancien");
    std::filesystem::create_symlink(dir / "cible" / "vrai.txt", dir / "lien1.txt");
    std::filesystem::create_symlink("lien1.txt", dir / "lien2.txt"); // a relative link to a link
    ASSERT_TRUE(ReplaceFileContents(P(dir / "lien2.txt"), {"abc", "\r\n"}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "lien1.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "lien2.txt"));
    EXPECT_EQ(ReadBytes(dir / "cible" / "vrai.txt"), "abc\r\n");
    // The new file was made beside the target, and nothing is left there or beside the link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "cible"), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3);
}

TEST(ExportPath, AnExistingFileKeepsItsPermissions)
{
    TempDir dir;
    WriteBytes(dir / "export.txt", "ancien");
    ASSERT_EQ(chmod((dir / "export.txt").c_str(), 0640), 0);
    ASSERT_TRUE(ReplaceFileContents(P(dir / "export.txt"), {"abc"}));
    EXPECT_EQ(ModeOf(dir / "export.txt") & 07777, 0640u);
    EXPECT_EQ(ReadBytes(dir / "export.txt"), "abc");
}

TEST(ExportPath, AFifoIsWrittenToNotReplaced)
{
    TempDir dir;
    const auto fifo = dir / "export.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody reads: the write fails at once.
    EXPECT_FALSE(ReplaceFileContents(P(fifo), {"abc"}));

    std::string received;
    std::thread reader([&] { received = ReadBytes(fifo); });
    // The reader's open waits for a writer; the write waits for the reader's open only
    // through the retries below.
    bool written = false;
    for (int attempt = 0; attempt < 200 && !written; ++attempt) {
        written = ReplaceFileContents(P(fifo), {"abc", "\r\n"});
        if (!written)
            usleep(10000);
    }
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received, "abc\r\n");
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

} // namespace
