// What the POSIX system library does with paths that are not plain files, and with files
// and folders that the user may or may not write: the settings file's bounded read and the
// export file's replacement. The cases of another user run in a child process that gives
// up root's rights.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sys/syscall.h>
#include <algorithm>
#include <future>
#include <map>
#include <vector>
#include <thread>
#include <unistd.h>

#include "Files.h"
#include "Fixture.h"
#include "IniFile.h"
#include "SysUtils.h"

namespace {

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
    EXPECT_EQ(FileExists(FileNameOf(path), true), GetParam().exists);
    EXPECT_EQ(ReadFileBounded(FileNameOf(path), TIniFile::kMaxFileSize, bytes), GetParam().read);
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
    EXPECT_FALSE(ReadFileBounded(FileNameOf(fifo), TIniFile::kMaxFileSize, bytes));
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
    ASSERT_TRUE(ReplaceFileContents(FileNameOf(dir / "lien2.txt"), {"abc", "\r\n"}));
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
    ASSERT_TRUE(ReplaceFileContents(FileNameOf(dir / "export.txt"), {"abc"}));
    EXPECT_EQ(ModeOf(dir / "export.txt") & 07777, 0640u);
    EXPECT_EQ(ReadBytes(dir / "export.txt"), "abc");
}

// A folder with the set-group-ID bit gives its new files its own group: the file replaced
// keeps the group it had.
TEST(ExportPath, AFileInASetGroupIdFolderKeepsItsGroup)
{
    gid_t other = 65534;
    if (geteuid() != 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
        groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
        const auto found = std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != getegid(); });
        if (found == groups.end())
            GTEST_SKIP() << "needs a second group";
        other = *found;
    }
    TempDir dir;
    const auto folder = dir / "partage";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
    const auto target = folder / "export.txt";
    WriteBytes(target, "ancien");
    ASSERT_EQ(chown(target.c_str(), static_cast<uid_t>(-1), getegid()), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);

    ASSERT_TRUE(ReplaceFileContents(FileNameOf(target), {"abc"}));

    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_gid, getegid());
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(target), "abc");
}

TEST(ExportPath, AFifoIsWrittenToNotReplaced)
{
    TempDir dir;
    const auto fifo = dir / "export.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody reads: the write fails at once.
    EXPECT_FALSE(ReplaceFileContents(FileNameOf(fifo), {"abc"}));

    // A reader that holds the pipe open, opened without waiting for a writer, so that
    // nothing here can wait for ever: once the writer has gone, what it wrote is read and
    // then the end of the text.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(ReplaceFileContents(FileNameOf(fifo), {"abc", "\r\n"}));
    std::string received;
    char buffer[64];
    for (ssize_t done; (done = read(reader, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(done));
    close(reader);
    EXPECT_EQ(received, "abc\r\n");
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

struct stat StatOf(const std::filesystem::path& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

uid_t NobodyUid()
{
    const passwd* entry = getpwnam("nobody");
    return entry ? entry->pw_uid : 65534;
}

enum class As { Root, Nobody };

// Runs `body` in a child process, as `as`, in a mount namespace of its own when
// `ownMounts` is set; the child's answer is its exit status. 2 means the child could not
// be set up.
int InChild(As as, bool ownMounts, const std::function<bool()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (ownMounts && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
            _exit(2);
        if (as == As::Nobody) {
            const uid_t nobody = NobodyUid();
            if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0)
                _exit(2);
        }
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

#define REQUIRE_ROOT()                                                        \
    if (geteuid() != 0) {                                                     \
        GTEST_SKIP() << "needs root, to set up files of another user";        \
    }

struct AccessCase {
    const char* name;
    mode_t folderMode;
    bool fileExists;
    uid_t fileOwner; // 0 for root, 1 for nobody
    mode_t fileMode;
    bool written; // what a plain write by nobody gives
};
PRINT_CASE_BY_NAME(AccessCase)

// A user other than the file's or the folder's owner writes the export: where a plain
// write could, the text is written in place (the file stays the same file, with its owner);
// where it could not, nothing changes.
class ExportAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(ExportAccess, AsAPlainWriteWould)
{
    REQUIRE_ROOT();
    const auto& c = GetParam();
    TempDir dir;
    const auto folder = dir / "dossier";
    std::filesystem::create_directory(folder);
    const auto target = folder / "export.txt";
    const uid_t owner = c.fileOwner ? NobodyUid() : 0;
    if (c.fileExists) {
        WriteBytes(target, "ancien");
        ASSERT_EQ(chown(target.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(target.c_str(), c.fileMode), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    const struct stat before = StatOf(target);

    const int result = InChild(As::Nobody, false, [&] { return ReplaceFileContents(FileNameOf(target), {"abc", "\r\n"}); });

    ASSERT_NE(result, 2);
    EXPECT_EQ(result == 0, c.written);
    const struct stat after = StatOf(target);
    if (c.fileExists) {
        EXPECT_EQ(ReadBytes(target), c.written ? "abc\r\n" : "ancien");
        EXPECT_EQ(after.st_ino, before.st_ino); // the same file, never one put in its place
        EXPECT_EQ(after.st_uid, owner);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"export.txt"});
    } else {
        EXPECT_EQ(std::filesystem::exists(target), c.written);
        EXPECT_TRUE(NamesIn(folder).size() == (c.written ? 1u : 0u));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Posix, ExportAccess,
    testing::Values(
        AccessCase{"folder_not_writable_file_writable", 0755, true, 0, 0666, true},
        AccessCase{"sticky_folder_file_of_another_owner", 01777, true, 0, 0666, true},
        AccessCase{"open_folder_file_of_another_owner", 0777, true, 0, 0666, true},
        AccessCase{"file_of_another_owner_not_writable", 0777, true, 0, 0644, false},
        AccessCase{"own_file_without_write_permission", 0777, true, 1, 0444, false},
        AccessCase{"no_file_in_a_folder_not_writable", 0755, false, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportPath, AFileMountedInPlaceIsWrittenInPlace)
{
    REQUIRE_ROOT();
    TempDir dir;
    WriteBytes(dir / "source.txt", "ancien");
    WriteBytes(dir / "export.txt", "autre");
    // Inside its own mount namespace the child mounts one file over the other: a rename
    // onto the mount point fails with EBUSY, a plain write reaches the mounted file.
    const int result = InChild(As::Root, true, [&] {
        if (mount((dir / "source.txt").c_str(), (dir / "export.txt").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        return ReplaceFileContents(FileNameOf(dir / "export.txt"), {"abc", "\r\n"}) &&
               ReadBytes(dir / "export.txt") == "abc\r\n";
    });
    if (result == 2)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(dir / "source.txt"), "abc\r\n");
    EXPECT_EQ(ReadBytes(dir / "export.txt"), "autre"); // outside the namespace nothing was mounted
    EXPECT_EQ(NamesIn(dir.path), (std::vector<std::string>{"export.txt", "source.txt"}));
}

struct LongNameCase {
    const char* name;
    bool fileExists;
};
PRINT_CASE_BY_NAME(LongNameCase)

class ExportLongName : public testing::TestWithParam<LongNameCase> {};

TEST_P(ExportLongName, ANameWithNoRoomForTheNewFileIsWrittenInPlace)
{
    TempDir dir;
    // The longest name a folder entry can have: the new file's longer name cannot be made.
    const auto target = dir / (std::string(NAME_MAX - 4, 'e') + ".txt");
    if (GetParam().fileExists)
        WriteBytes(target, std::string(100, 'x'));
    const ino_t before = StatOf(target).st_ino;
    ASSERT_TRUE(ReplaceFileContents(FileNameOf(target), {"abc", "\r\n"}));
    EXPECT_EQ(ReadBytes(target), "abc\r\n");
    if (GetParam().fileExists) {
        EXPECT_EQ(StatOf(target).st_ino, before);
    }
    EXPECT_EQ(NamesIn(dir.path).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Posix, ExportLongName,
                         testing::Values(LongNameCase{"existing_file", true}, LongNameCase{"new_file", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExportPath, AHardLinkedFileIsWrittenUnderEveryName)
{
    TempDir dir;
    WriteBytes(dir / "export.txt", "ancien");
    std::filesystem::create_hard_link(dir / "export.txt", dir / "copie.txt");
    ASSERT_TRUE(ReplaceFileContents(FileNameOf(dir / "export.txt"), {"abc", "\r\n"}));
    EXPECT_EQ(ReadBytes(dir / "export.txt"), "abc\r\n");
    EXPECT_EQ(ReadBytes(dir / "copie.txt"), "abc\r\n");
    EXPECT_EQ(NamesIn(dir.path), (std::vector<std::string>{"copie.txt", "export.txt"}));
}

struct LeaseCase {
    const char* name;
    enum Holder { GivesUpWhenAsked, GivesUpWhenTheEventsTellIt, KeepsIt } holder;
    bool events; // whether the program's events run in the waits (the window's main loop)
    bool written;
};
PRINT_CASE_BY_NAME(LeaseCase)

// Another process (a file server) holds a read lease on the export file: the write waits,
// as a plain write does, until the holder has given the lease up, and then goes through.
// Meanwhile the program's events run (the window answers); in one case they are what tells
// the holder to give it up. A holder that keeps it past the bound makes the write fail, the
// old text whole.
class ExportLease : public testing::TestWithParam<LeaseCase> {};

TEST_P(ExportLease, TheWriteWaitsForTheHolderWithinTheBound)
{
    const auto& c = GetParam();
    TempDir dir;
    const auto target = dir / "export.txt";
    WriteBytes(target, "ancien");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Told by SIGIO that a writer has broken the lease; gives it up then, or when it is
        // told to (5: it was never told).
        sigset_t broken;
        sigemptyset(&broken);
        sigaddset(&broken, SIGIO);
        sigprocmask(SIG_BLOCK, &broken, nullptr);
        close(release[1]);
        const int fd = open(target.c_str(), O_RDONLY);
        if (fd < 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
            _exit(2);
        if (write(ready[1], "l", 1) != 1)
            _exit(3);
        const timespec wait{20, 0};
        if (sigtimedwait(&broken, nullptr, &wait) < 0)
            _exit(4);
        if (c.holder == LeaseCase::GivesUpWhenAsked) {
            fcntl(fd, F_SETLEASE, F_UNLCK);
            _exit(0);
        }
        pollfd told{release[0], POLLIN, 0};
        char word = 0;
        const bool wasTold = poll(&told, 1, 5000) == 1 && read(release[0], &word, 1) == 1;
        fcntl(fd, F_SETLEASE, F_UNLCK);
        _exit(wasTold ? 0 : 5);
    }
    close(ready[1]);
    close(release[0]);
    char leased = 0;
    const bool holds = read(ready[0], &leased, 1) == 1;
    close(ready[0]);
    if (!holds) {
        close(release[1]);
        waitpid(holder, nullptr, 0);
        GTEST_SKIP() << "no lease can be taken on this file system";
    }

    int waits = 0;
    if (c.events)
        SetStreamWait([&](int, std::chrono::milliseconds limit) {
            if (++waits == 1 && c.holder == LeaseCase::GivesUpWhenTheEventsTellIt) {
                [[maybe_unused]] const ssize_t told = write(release[1], "r", 1);
            }
            std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(10)));
        });
    const bool written = ReplaceFileContents(FileNameOf(target), {"abc"}, std::chrono::milliseconds(c.written ? 4000 : 300));
    SetStreamWait({});
    close(release[1]);

    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(waits > 0, c.events);
    EXPECT_EQ(WEXITSTATUS(status), c.holder == LeaseCase::KeepsIt ? 5 : 0) << "the lease was not broken";
    EXPECT_EQ(ReadBytes(target), c.written ? "abc" : "ancien");
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>{"export.txt"});
}

INSTANTIATE_TEST_SUITE_P(Posix, ExportLease,
                         testing::Values(LeaseCase{"given_up_when_asked", LeaseCase::GivesUpWhenAsked, false, true},
                                         LeaseCase{"given_up_while_the_events_run", LeaseCase::GivesUpWhenTheEventsTellIt, true, true},
                                         LeaseCase{"kept_past_the_bound", LeaseCase::KeepsIt, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write in place that fails midway (here the file size limit of the process stops it)
// puts the old text back: the host finds the export it had, never a partial or an empty one.
TEST(ExportPath, AWriteInPlaceThatFailsLeavesTheOldText)
{
    TempDir dir;
    const std::string old = "ancien texte de l'export\r\n";
    WriteBytes(dir / "export.txt", old);
    std::filesystem::create_hard_link(dir / "export.txt", dir / "copie.txt"); // written in place
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit small{64, 64};
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            _exit(2);
        _exit(ReplaceFileContents(FileNameOf(dir / "export.txt"), {std::string(4096, 'x'), "\r\n"}) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
    EXPECT_EQ(ReadBytes(dir / "export.txt"), old);
    EXPECT_EQ(ReadBytes(dir / "copie.txt"), old);
    EXPECT_EQ(NamesIn(dir.path), (std::vector<std::string>{"copie.txt", "export.txt"}));
}

struct LoopCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; // name, what it points to
    std::string written;                                    // the path given
};
PRINT_CASE_BY_NAME(LoopCase)

class ExportLinkLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(ExportLinkLoop, FailsAndLeavesTheLinks)
{
    TempDir dir;
    for (const auto& [name, to] : GetParam().links)
        std::filesystem::create_symlink(to, dir / name);
    EXPECT_FALSE(ReplaceFileContents(FileNameOf(dir / GetParam().written), {"abc", "\r\n"}));
    std::vector<std::string> names;
    for (const auto& [name, to] : GetParam().links) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir / name)) << name;
        EXPECT_EQ(std::filesystem::read_symlink(dir / name), to);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(NamesIn(dir.path), names);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, ExportLinkLoop,
    testing::Values(LoopCase{"to_itself", {{"export.txt", "export.txt"}}, "export.txt"},
                    LoopCase{"two_links", {{"export.txt", "b.txt"}, {"b.txt", "export.txt"}}, "export.txt"},
                    LoopCase{"into_a_loop", {{"export.txt", "b.txt"}, {"b.txt", "c.txt"}, {"c.txt", "b.txt"}}, "export.txt"},
                    LoopCase{"folder_in_a_loop", {{"d", "d"}}, "d/export.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
    const char* name;
    bool fileExists;
    mode_t fileMode;
    mode_t umask;
    mode_t expected;
};
PRINT_CASE_BY_NAME(ModeCase)

class ExportNewFileMode : public testing::TestWithParam<ModeCase> {};

TEST_P(ExportNewFileMode, TheNewFileHasItsFinalModeBeforeAnyText)
{
    const auto& c = GetParam();
    TempDir dir;
    const auto target = dir / "export.txt";
    if (c.fileExists) {
        WriteBytes(target, "ancien");
        ASSERT_EQ(chmod(target.c_str(), c.fileMode), 0);
    }
    // The child may write only a few bytes to any file: the write of the text stops it
    // midway, and the new file stays as it was while the text went in.
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit none{0, 0};
        const rlimit small{16, 16};
        setrlimit(RLIMIT_CORE, &none);
        signal(SIGXFSZ, SIG_DFL);
        umask(c.umask);
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            _exit(2);
        ReplaceFileContents(FileNameOf(target), {std::string(4096, 'x')});
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

    std::vector<std::string> left;
    for (const auto& name : NamesIn(dir.path))
        if (name != "export.txt")
            left.push_back(name);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(StatOf(dir / left[0]).st_mode & 07777, c.expected);
    EXPECT_EQ(ReadBytes(dir / left[0]).size(), 16u);
    if (c.fileExists) {
        EXPECT_EQ(ReadBytes(target), "ancien");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Posix, ExportNewFileMode,
    testing::Values(ModeCase{"private_file", true, 0600, 022, 0600},
                    ModeCase{"group_file_under_a_strict_umask", true, 0640, 077, 0640},
                    ModeCase{"new_file_takes_the_umask", false, 0, 027, 0640},
                    ModeCase{"new_file_default_umask", false, 0, 022, 0644}),
    [](const auto& info) { return std::string(info.param.name); });

bool SigpipeBlockedOrPending()
{
    sigset_t blocked, pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    sigpending(&pending);
    return sigismember(&blocked, SIGPIPE) == 1 || sigismember(&pending, SIGPIPE) == 1;
}

TEST(ExportPath, AFifoWhoseReaderStopsReadingGivesUp)
{
    TempDir dir;
    const auto fifo = dir / "export.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader that keeps the pipe open and never reads: the text is larger than the pipe
    // holds, so the write cannot finish.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(ReplaceFileContents(FileNameOf(fifo), {std::string(4 << 20, 'x'), "\r\n"}, std::chrono::milliseconds(50)));
    close(reader);
    EXPECT_FALSE(SigpipeBlockedOrPending());
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>{"export.fifo"});
}

// A pipe of one page whose reader takes 1 KiB every 4 s: the page is free again only after
// 12 s, longer than the 10 s bound, but the reader never stops taking, so it gets the whole
// text.
TEST(ExportPath, AFifoWhoseReaderTakesALittleAtATimeGetsTheWholeText)
{
    TempDir dir;
    const auto fifo = dir / "export.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    const std::string text(4096, 'x');
    const std::string expected = text + "\r\n";
    std::string received;
    std::thread slow([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (received.size() < expected.size() && std::chrono::steady_clock::now() < end) {
            pollfd watched{reader, POLLIN, 0};
            if (poll(&watched, 1, 1000) <= 0)
                continue;
            char some[1024];
            const ssize_t got = read(reader, some, sizeof some);
            if (got == 0)
                break; // the writer has gone
            if (got > 0)
                received.append(some, static_cast<std::size_t>(got));
            if (received.size() < expected.size())
                std::this_thread::sleep_for(std::chrono::seconds(4));
        }
    });
    const bool written = ReplaceFileContents(FileNameOf(fifo), {text, "\r\n"});
    slow.join();
    close(reader);
    EXPECT_TRUE(written);
    EXPECT_TRUE(received == expected) << received.size() << " bytes received";
    EXPECT_FALSE(SigpipeBlockedOrPending());
}

TEST(ExportPath, AFifoWhoseReaderGoesAwayFailsAndTheProgramGoesOn)
{
    TempDir dir;
    const auto fifo = dir / "export.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // It reads a little, then closes its end while the write still has much to send: the
    // write fails (the pipe is broken) and the signal that comes with it ends nothing.
    std::thread closer([reader] {
        pollfd watched{reader, POLLIN, 0};
        poll(&watched, 1, -1);
        char some[100];
        [[maybe_unused]] const ssize_t got = read(reader, some, sizeof some);
        close(reader);
    });
    EXPECT_FALSE(ReplaceFileContents(FileNameOf(fifo), {std::string(4 << 20, 'x'), "\r\n"}));
    closer.join();
    EXPECT_FALSE(SigpipeBlockedOrPending());
}

struct DescriptorCase {
    const char* name;
    const char* spelling; // the path, with the descriptor's number for %d
    enum Kind { File, RemovedFile, Pipe } kind;
};
PRINT_CASE_BY_NAME(DescriptorCase)

// The host gives one of its own descriptors as the export path: the text goes to what the
// descriptor stands for, as a plain write would send it, and no file is made or replaced.
class ExportDescriptor : public testing::TestWithParam<DescriptorCase> {};

TEST_P(ExportDescriptor, TheHostsDescriptorReceivesTheText)
{
    const auto& c = GetParam();
    TempDir dir;
    const auto file = dir / "export.txt";
    int held = -1, readEnd = -1;
    if (c.kind == DescriptorCase::Pipe) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        readEnd = ends[0];
        held = ends[1];
    } else {
        WriteBytes(file, "un ancien texte plus long");
        held = open(file.c_str(), O_RDONLY); // the host only reads it
        ASSERT_GE(held, 0);
        if (c.kind == DescriptorCase::RemovedFile) {
            ASSERT_EQ(unlink(file.c_str()), 0);
        }
    }
    char path[64];
    snprintf(path, sizeof path, c.spelling, held);

    EXPECT_TRUE(ReplaceFileContents(FileName(path), {"abc", "\r\n"}));

    char got[64] = {};
    if (c.kind == DescriptorCase::Pipe) {
        close(held);
        EXPECT_EQ(read(readEnd, got, sizeof got), 5);
        close(readEnd);
    } else {
        EXPECT_EQ(pread(held, got, sizeof got, 0), 5);
        close(held);
    }
    EXPECT_EQ(std::string(got), "abc\r\n");
    EXPECT_EQ(NamesIn(dir.path), c.kind == DescriptorCase::File ? std::vector<std::string>{"export.txt"}
                                                                 : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Posix, ExportDescriptor,
    testing::Values(DescriptorCase{"dev_fd_file", "/dev/fd/%d", DescriptorCase::File},
                    DescriptorCase{"proc_fd_file", "/proc/self/fd/%d", DescriptorCase::File},
                    DescriptorCase{"dev_fd_removed_file", "/dev/fd/%d", DescriptorCase::RemovedFile},
                    DescriptorCase{"proc_fd_removed_file", "/proc/self/fd/%d", DescriptorCase::RemovedFile},
                    DescriptorCase{"dev_fd_pipe", "/dev/fd/%d", DescriptorCase::Pipe},
                    DescriptorCase{"proc_fd_pipe", "/proc/self/fd/%d", DescriptorCase::Pipe}),
    [](const auto& info) { return std::string(info.param.name); });

// A thread of the program that lives as long as the object, with its task's id.
struct OtherThread {
    OtherThread()
    {
        if (pipe(stop) != 0)
            abort();
        thread = std::thread([this] {
            id = static_cast<pid_t>(syscall(SYS_gettid));
            started.set_value();
            char end;
            [[maybe_unused]] const ssize_t got = read(stop[0], &end, 1);
        });
        started.get_future().wait();
    }
    ~OtherThread()
    {
        close(stop[1]);
        thread.join();
        close(stop[0]);
    }
    pid_t id = 0;
    int stop[2];
    std::promise<void> started;
    std::thread thread;
};

// A host that names a descriptor it has not passed on names one of the program's own: the
// write fails and leaves that file as it was, as it does for a number that the program has
// since given to a file of its own. The descriptors given still receive the text.
TEST(ExportPath, OnlyTheDescriptorsThatTheHostGaveAreWrittenThrough)
{
    TempDir dir;
    const int result = InChild(As::Root, false, [&] {
        WriteBytes(dir / "hote.txt", "du hote");
        WriteBytes(dir / "propre.txt", "du programme");
        WriteBytes(dir / "reprise.txt", "repris");
        const int given = open((dir / "hote.txt").c_str(), O_RDONLY);
        const int closedLater = open((dir / "hote.txt").c_str(), O_RDONLY);
        NoteHostDescriptors();
        const int own = open((dir / "propre.txt").c_str(), O_RDONLY);
        close(closedLater);
        const int reused = open((dir / "reprise.txt").c_str(), O_RDONLY);
        if (given < 0 || own < 0 || reused != closedLater)
            return false;
        const auto at = [](const char* spelling, int fd) {
            char path[64];
            snprintf(path, sizeof path, spelling, fd);
            return FileName(path);
        };
        // The same table through the task folder of another of the program's threads.
        const OtherThread other;
        const std::string task = "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(other.id) + "/fd/%d";
        bool refused = true;
        for (const char* spelling : {"/dev/fd/%d", "/proc/self/fd/%d", task.c_str()})
            refused = refused && !ReplaceFileContents(at(spelling, own), {"abc"}) &&
                      !ReplaceFileContents(at(spelling, reused), {"abc"});
        return refused && ReadBytes(dir / "propre.txt") == "du programme" && ReadBytes(dir / "reprise.txt") == "repris" &&
               ReplaceFileContents(at("/dev/fd/%d", given), {"abc", "\r\n"}) && ReadBytes(dir / "hote.txt") == "abc\r\n" &&
               ReplaceFileContents(at(task.c_str(), given), {"de", "\r\n"}) && ReadBytes(dir / "hote.txt") == "de\r\n";
    });
    EXPECT_EQ(result, 0);
}

struct HostOffsetCase {
    const char* name;
    const char* spelling; // %d: the descriptor; %t: the task folder of another thread
    int flags;            // how the host opened the file
    std::string before;   // what the file holds when the host hands it over
    off_t offset;         // where the host's descriptor stands (an appending one writes at the end)
    std::string after;    // the file once the export and the host's next line are written
};
PRINT_CASE_BY_NAME(HostOffsetCase)

// A host that opened the export file for writing and names its descriptor gets the text
// through that descriptor, at its offset: the host's lines before it stay, and its next
// line follows it; nothing else of the file is cut.
class ExportHostOffset : public testing::TestWithParam<HostOffsetCase> {};

TEST_P(ExportHostOffset, TheTextGoesWhereTheHostsNextWriteWouldGo)
{
    const auto& c = GetParam();
    TempDir dir;
    const auto file = dir / "journal.txt";
    WriteBytes(file, c.before);
    const int held = open(file.c_str(), c.flags);
    ASSERT_GE(held, 0);
    ASSERT_EQ(lseek(held, c.offset, SEEK_SET), c.offset);
    const OtherThread other;
    std::string path = c.spelling;
    if (path.find("%t") != std::string::npos)
        path.replace(path.find("%t"), 2, "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(other.id) + "/fd");
    if (path.find("%d") != std::string::npos)
        path.replace(path.find("%d"), 2, std::to_string(held));
    const int standardOutput = dup(1);
    if (path == "/dev/stdout") {
        ASSERT_EQ(dup2(held, 1), 1);
    }

    const bool written = ReplaceFileContents(FileName(path), {"abc", "\r\n"});

    dup2(standardOutput, 1);
    close(standardOutput);
    EXPECT_TRUE(written);
    EXPECT_EQ(write(held, "suite\n", 6), 6);
    close(held);
    EXPECT_EQ(ReadBytes(file), c.after);
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>{"journal.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Posix, ExportHostOffset,
    testing::Values(
        // `>>`: the host's own lines, then the export, then the host's next line.
        HostOffsetCase{"appending_standard_output", "/dev/stdout", O_WRONLY | O_APPEND, "entête\n", 0, "entête\nabc\r\nsuite\n"},
        HostOffsetCase{"appending_dev_fd", "/dev/fd/%d", O_WRONLY | O_APPEND, "entête\n", 0, "entête\nabc\r\nsuite\n"},
        HostOffsetCase{"appending_through_another_thread", "%t/%d", O_WRONLY | O_APPEND, "entête\n", 0, "entête\nabc\r\nsuite\n"},
        // `>` after the host's header: the descriptor stands after it.
        HostOffsetCase{"after_the_header", "/proc/self/fd/%d", O_WRONLY, "entête\n", 8, "entête\nabc\r\nsuite\n"},
        // Read and write, in the middle of a longer file: only what the text covers changes.
        HostOffsetCase{"within_a_longer_file", "/dev/fd/%d", O_RDWR, "0123456789ABCDEF", 4, "0123abc\r\nsuite\nF"}),
    [](const auto& info) { return std::string(info.param.name); });

// A write through the host's descriptor that fails (here the file size limit of the
// process stops it) leaves the file and the descriptor's offset as they were.
TEST(ExportPath, AFailedWriteThroughTheHostsDescriptorLeavesItsFile)
{
    TempDir dir;
    const auto file = dir / "journal.txt";
    WriteBytes(file, "entête\n");
    const int result = InChild(As::Root, false, [&] {
        const int held = open(file.c_str(), O_WRONLY);
        if (held < 0 || lseek(held, 8, SEEK_SET) != 8)
            return false;
        const rlimit small{64, 64};
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            return false;
        const bool written =
            ReplaceFileContents(FileName("/dev/fd/" + std::to_string(held)), {std::string(4096, 'x'), "\r\n"});
        return !written && lseek(held, 0, SEEK_CUR) == 8;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(file), "entête\n");
}

TEST(ExportPath, AFileReachedThroughTheProcessFolderIsStillReplaced)
{
    // /proc/self is a link of the process file system too, but an ordinary one: a file
    // named through it is an ordinary file, replaced as any other.
    TempDir dir;
    WriteBytes(dir / "export.txt", "ancien");
    const ino_t before = StatOf(dir / "export.txt").st_ino;
    const std::string path = "/proc/self/root" + (dir / "export.txt").string();
    ASSERT_TRUE(ReplaceFileContents(FileName(path), {"abc", "\r\n"}));
    EXPECT_EQ(ReadBytes(dir / "export.txt"), "abc\r\n");
    EXPECT_NE(StatOf(dir / "export.txt").st_ino, before);
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>{"export.txt"});
}

struct NoRoomCase {
    const char* name;
    std::size_t oldSize; // 0: no file yet
    std::size_t textSize;
    bool written;
    std::size_t heldAtEnd = 0; // else only the old file's last bytes hold blocks: the rest is a hole
};
PRINT_CASE_BY_NAME(NoRoomCase)

// A disk with no room for the new file beside the old one: the text goes in place where it
// fits in the old file's room; otherwise the old file stays whole. Never a file left over.
class ExportNoRoom : public testing::TestWithParam<NoRoomCase> {};

TEST_P(ExportNoRoom, InPlaceWhereTheTextFits)
{
    REQUIRE_ROOT();
    const auto& c = GetParam();
    TempDir dir;
    const auto disk = dir / "disque";
    std::filesystem::create_directory(disk);
    const auto target = disk / "export.txt";
    const std::string text(c.textSize, 't');
    const int result = InChild(As::Root, true, [&] {
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            return false;
        const std::string oldText = std::string(c.oldSize - c.heldAtEnd, c.heldAtEnd ? '\0' : 'o') +
                                    std::string(c.heldAtEnd, 'o');
        if (c.heldAtEnd) {
            const int sparse = open(target.c_str(), O_WRONLY | O_CREAT, 0644);
            const std::string end(c.heldAtEnd, 'o');
            if (pwrite(sparse, end.data(), end.size(), static_cast<off_t>(c.oldSize - c.heldAtEnd)) !=
                    static_cast<ssize_t>(end.size()) ||
                close(sparse) != 0 || StatOf(target).st_blocks * 512 != static_cast<blkcnt_t>(c.heldAtEnd))
                return false;
        } else if (c.oldSize) {
            WriteBytes(target, oldText);
        }
        const ino_t before = StatOf(target).st_ino;
        // Fills the rest of the disk.
        const int filler = open((disk / "plein").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'f');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        close(filler);
        const bool written = ReplaceFileContents(FileNameOf(target), {text});
        std::vector<std::string> expected{"plein"};
        if (c.oldSize)
            expected.insert(expected.begin(), "export.txt");
        return written == c.written && NamesIn(disk) == expected &&
               (!c.oldSize || (StatOf(target).st_ino == before &&
                               ReadBytes(target) == (c.written ? text : oldText)));
    });
    if (result == 2)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Posix, ExportNoRoom,
                         testing::Values(NoRoomCase{"shorter_text", 8192, 5000, true},
                                         NoRoomCase{"text_within_the_last_block", 5000, 8000, true},
                                         NoRoomCase{"longer_text", 8192, 9000, false},
                                         NoRoomCase{"sparse_old_file", 100 * 1024, 20000, false, 4096},
                                         NoRoomCase{"no_file_yet", 0, 100, false}),
                         [](const auto& info) { return std::string(info.param.name); });

std::map<std::string, std::string> AttributesOf(const std::filesystem::path& path)
{
    std::map<std::string, std::string> attributes;
    char names[4096];
    const ssize_t length = listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t size = getxattr(path.c_str(), names + at, value, sizeof value);
        attributes[names + at] = std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0);
    }
    return attributes;
}

// An access ACL in the kernel's form: the owner rw, the user `user` rw, the group r, the
// mask rw, the others nothing.
std::string AclGivingUserReadWrite(uid_t user)
{
    std::string acl;
    auto add = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    add(2, 4); // version
    const struct { uint16_t tag, perm; uint32_t id; } entries[] = {
        {0x01, 6, 0xffffffff}, {0x02, 6, user}, {0x04, 4, 0xffffffff}, {0x10, 6, 0xffffffff}, {0x20, 0, 0xffffffff}};
    for (const auto& e : entries) {
        add(e.tag, 2);
        add(e.perm, 2);
        add(e.id, 4);
    }
    return acl;
}

TEST(ExportPath, AFileReplacedKeepsItsAttributesAndItsAcl)
{
    TempDir dir;
    const auto target = dir / "export.txt";
    WriteBytes(target, "ancien");
    const std::string acl = AclGivingUserReadWrite(NobodyUid());
    ASSERT_EQ(setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    ASSERT_EQ(setxattr(target.c_str(), "user.origine", "hôte", strlen("hôte"), 0), 0);
    const auto before = AttributesOf(target);
    const mode_t modeBefore = ModeOf(target) & 07777;
    ASSERT_EQ(modeBefore & 070, 060u); // the mask shows as the group's bits

    ASSERT_TRUE(ReplaceFileContents(FileNameOf(target), {"abc", "\r\n"}));

    EXPECT_EQ(ReadBytes(target), "abc\r\n");
    EXPECT_EQ(AttributesOf(target), before);
    EXPECT_EQ(ModeOf(target) & 07777, modeBefore);
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>{"export.txt"});
}

TEST(ExportPath, AFileWithoutAclGetsNoneFromItsFolder)
{
    TempDir dir;
    const auto folder = dir / "dossier";
    std::filesystem::create_directory(folder);
    const auto target = folder / "export.txt";
    WriteBytes(target, "ancien");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // The folder's default gives every new file in it an ACL; the file replaced has none.
    const std::string acl = AclGivingUserReadWrite(NobodyUid());
    ASSERT_EQ(setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);

    ASSERT_TRUE(ReplaceFileContents(FileNameOf(target), {"abc"}));

    EXPECT_EQ(ReadBytes(target), "abc");
    EXPECT_TRUE(AttributesOf(target).empty());
    EXPECT_EQ(ModeOf(target) & 07777, 0640u);
}

TEST(ExportPath, AnAttributeTheUserCannotGiveMakesTheWriteInPlace)
{
    REQUIRE_ROOT();
    TempDir dir;
    const auto folder = dir / "dossier";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const auto target = folder / "export.txt";
    WriteBytes(target, "ancien");
    ASSERT_EQ(chown(target.c_str(), NobodyUid(), NobodyUid()), 0);
    // Only an administrator may set an attribute of the security namespace; its owner,
    // who replaces the file, could not give it to a new one.
    if (setxattr(target.c_str(), "security.zelvo", "1", 1, 0) != 0)
        GTEST_SKIP() << "no security attributes on this file system";
    const ino_t before = StatOf(target).st_ino;

    const int result = InChild(As::Nobody, false, [&] { return ReplaceFileContents(FileNameOf(target), {"abc", "\r\n"}); });

    ASSERT_NE(result, 2);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(target), "abc\r\n");
    EXPECT_EQ(StatOf(target).st_ino, before);
    EXPECT_EQ(AttributesOf(target), (std::map<std::string, std::string>{{"security.zelvo", "1"}}));
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"export.txt"});
}

struct StreamWaitCase {
    const char* name;
    bool readerTakes; // whether the events run while waiting take from the pipe
    bool written;
};
PRINT_CASE_BY_NAME(StreamWaitCase)

// While the write waits for a slow reader, the program's own events run: here they are
// the reader itself, so a write that blocked them could never finish. A reader that takes
// nothing still ends the write at the bound.
class ExportStreamWait : public testing::TestWithParam<StreamWaitCase> {};

TEST_P(ExportStreamWait, TheWaitRunsTheProgramsEvents)
{
    TempDir dir;
    const auto fifo = dir / "export.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::size_t received = 0;
    int waits = 0;
    SetStreamWait([&](int, std::chrono::milliseconds limit) {
        ++waits;
        if (!GetParam().readerTakes) {
            std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(10)));
            return;
        }
        char some[8192];
        const ssize_t got = read(reader, some, sizeof some);
        if (got > 0)
            received += static_cast<std::size_t>(got);
    });
    const std::string text(1 << 20, 'x');
    const bool written = ReplaceFileContents(FileNameOf(fifo), {text}, std::chrono::milliseconds(200));
    SetStreamWait({});
    char rest[65536];
    for (ssize_t got; (got = read(reader, rest, sizeof rest)) > 0;)
        received += static_cast<std::size_t>(got);
    close(reader);

    EXPECT_EQ(written, GetParam().written);
    EXPECT_GT(waits, 0);
    if (GetParam().written) {
        EXPECT_EQ(received, text.size());
    }
    EXPECT_FALSE(SigpipeBlockedOrPending());
}

INSTANTIATE_TEST_SUITE_P(Posix, ExportStreamWait,
                         testing::Values(StreamWaitCase{"slow_reader", true, true},
                                         StreamWaitCase{"reader_that_takes_nothing", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A downloaded file that has arrived whole beside the chosen name takes that name.
struct MoveIntoCase {
    const char* name;
    bool replace;
    // Makes what holds the chosen name "fichier.bin" in the folder before the move.
    std::function<void(const TempDir&)> prepare;
    bool moved;
    // The folder's names and their texts afterwards (a link by its own text, "-> ...").
    std::map<std::string, std::string> after;
    bool sameFile; // the chosen name still names the file that it named (written in place)
};
PRINT_CASE_BY_NAME(MoveIntoCase)

std::map<std::string, std::string> ContentsIn(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> found;
    for (const std::string& name : NamesIn(dir)) {
        const auto path = dir / name;
        found[name] = std::filesystem::is_symlink(path) ? "-> " + std::filesystem::read_symlink(path).string()
                      : std::filesystem::is_regular_file(path) ? ReadBytes(path)
                                                               : "(folder)";
    }
    return found;
}

class DownloadMoveInto : public testing::TestWithParam<MoveIntoCase> {};

TEST_P(DownloadMoveInto, AsTheUserChose)
{
    const MoveIntoCase& c = GetParam();
    TempDir dir;
    WriteBytes(dir / "arrivee.part", "nouveau");
    ASSERT_EQ(chmod((dir / "arrivee.part").c_str(), 0600), 0);
    if (c.prepare)
        c.prepare(dir);
    const struct stat before = StatOf(dir / "fichier.bin");
    const auto attributesBefore = AttributesOf(dir / "fichier.bin");

    EXPECT_EQ(MoveFileInto(FileNameOf(dir / "arrivee.part"), FileNameOf(dir / "fichier.bin"), c.replace), c.moved);

    EXPECT_EQ(ContentsIn(dir.path), c.after);
    const struct stat now = StatOf(dir / "fichier.bin");
    EXPECT_EQ(now.st_ino == before.st_ino, c.sameFile);
    if (c.moved && S_ISREG(before.st_mode)) {
        // A file replaced keeps what it had.
        EXPECT_EQ(now.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(now.st_uid, before.st_uid);
        EXPECT_EQ(now.st_gid, before.st_gid);
        EXPECT_EQ(AttributesOf(dir / "fichier.bin"), attributesBefore);
    }
}

void Old(const TempDir& dir)
{
    WriteBytes(dir / "fichier.bin", "ancien");
    ASSERT_EQ(chmod((dir / "fichier.bin").c_str(), 0644), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, DownloadMoveInto,
    testing::Values(
        MoveIntoCase{"new_name", false, nullptr, true, {{"fichier.bin", "nouveau"}}, false},
        MoveIntoCase{"a_file_that_came_meanwhile_stays", false, Old, false,
                     {{"arrivee.part", "nouveau"}, {"fichier.bin", "ancien"}}, true},
        MoveIntoCase{"replace_with_no_file_any_more", true, nullptr, true, {{"fichier.bin", "nouveau"}}, false},
        MoveIntoCase{"replaced_file_keeps_its_bits_and_attributes", true,
                     [](const TempDir& dir) {
                         Old(dir);
                         ASSERT_EQ(chmod((dir / "fichier.bin").c_str(), 0640), 0);
                         const std::string acl = AclGivingUserReadWrite(NobodyUid());
                         ASSERT_EQ(setxattr((dir / "fichier.bin").c_str(), "system.posix_acl_access", acl.data(),
                                            acl.size(), 0), 0);
                         ASSERT_EQ(setxattr((dir / "fichier.bin").c_str(), "user.origine", "hôte", strlen("hôte"), 0),
                                   0);
                     },
                     true, {{"fichier.bin", "nouveau"}}, false},
        MoveIntoCase{"replaced_file_keeps_its_owner_and_group", true,
                     [](const TempDir& dir) {
                         Old(dir);
                         if (geteuid() == 0) {
                             ASSERT_EQ(chown((dir / "fichier.bin").c_str(), NobodyUid(), NobodyUid()), 0);
                         }
                     },
                     true, {{"fichier.bin", "nouveau"}}, false},
        MoveIntoCase{"every_name_of_a_hard_linked_file_gets_the_new_text", true,
                     [](const TempDir& dir) {
                         Old(dir);
                         std::filesystem::create_hard_link(dir / "fichier.bin", dir / "autre-nom.bin");
                     },
                     true, {{"autre-nom.bin", "nouveau"}, {"fichier.bin", "nouveau"}}, true},
        MoveIntoCase{"a_link_is_replaced_and_its_target_stays", true,
                     [](const TempDir& dir) {
                         WriteBytes(dir / "precieux.txt", "precieux");
                         std::filesystem::create_symlink("precieux.txt", dir / "fichier.bin");
                     },
                     true, {{"fichier.bin", "nouveau"}, {"precieux.txt", "precieux"}}, false},
        MoveIntoCase{"a_folder_of_that_name_stays", true,
                     [](const TempDir& dir) { std::filesystem::create_directory(dir / "fichier.bin"); }, false,
                     {{"arrivee.part", "nouveau"}, {"fichier.bin", "(folder)"}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// As another user, who may write the folder: a file that only root may write is refused as
// a plain write refuses it, and one whose owner the user cannot give a new file is written
// in place, with its owner.
struct MoveIntoAccessCase {
    const char* name;
    uid_t owner; // 0 for root, 1 for nobody
    mode_t mode;
    bool moved;
};
PRINT_CASE_BY_NAME(MoveIntoAccessCase)

class DownloadMoveIntoAccess : public testing::TestWithParam<MoveIntoAccessCase> {};

TEST_P(DownloadMoveIntoAccess, AsAPlainWriteWould)
{
    REQUIRE_ROOT();
    const MoveIntoAccessCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const auto target = dir / "fichier.bin";
    WriteBytes(target, "ancien");
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    const uid_t owner = c.owner ? NobodyUid() : 0;
    ASSERT_EQ(chown(target.c_str(), owner, owner), 0);
    const ino_t before = StatOf(target).st_ino;

    const int result = InChild(As::Nobody, false, [&] {
        WriteBytes(dir / "arrivee.part", "nouveau");
        return MoveFileInto(FileNameOf(dir / "arrivee.part"), FileNameOf(target), true);
    });

    ASSERT_NE(result, 2);
    EXPECT_EQ(result == 0, c.moved);
    EXPECT_EQ(ReadBytes(target), c.moved ? "nouveau" : "ancien");
    EXPECT_EQ(StatOf(target).st_uid, owner);
    EXPECT_EQ(StatOf(target).st_mode & 07777, c.mode);
    const std::vector<std::string> names =
        c.moved ? std::vector<std::string>{"fichier.bin"} : std::vector<std::string>{"arrivee.part", "fichier.bin"};
    EXPECT_EQ(NamesIn(dir.path), names);
    if (c.owner == 0 && c.moved) {
        EXPECT_EQ(StatOf(target).st_ino, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Posix, DownloadMoveIntoAccess,
                         testing::Values(MoveIntoAccessCase{"own_file", 1, 0600, true},
                                         MoveIntoAccessCase{"roots_file_that_all_may_write", 0, 0666, true},
                                         MoveIntoAccessCase{"roots_file_that_only_root_may_write", 0, 0644, false},
                                         MoveIntoAccessCase{"own_read_only_file", 1, 0444, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MoveIntoNoRoomCase {
    const char* name;
    std::size_t oldSize;
    std::size_t arrivedSize;
    bool moved;
};
PRINT_CASE_BY_NAME(MoveIntoNoRoomCase)

// A file with a second name is replaced in place; on a disk without room for the longer
// text, the old file stays whole under both names and the arrived one stays.
class DownloadMoveIntoNoRoom : public testing::TestWithParam<MoveIntoNoRoomCase> {};

TEST_P(DownloadMoveIntoNoRoom, TheOldFileStaysWhole)
{
    REQUIRE_ROOT();
    const auto& c = GetParam();
    TempDir dir;
    const auto disk = dir / "disque";
    std::filesystem::create_directory(disk);
    const std::string old(c.oldSize, 'o');
    const std::string arrived(c.arrivedSize, 'n');
    const int result = InChild(As::Root, true, [&] {
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            return false;
        WriteBytes(disk / "fichier.bin", old);
        std::filesystem::create_hard_link(disk / "fichier.bin", disk / "autre-nom.bin");
        WriteBytes(disk / "arrivee.part", arrived);
        const int filler = open((disk / "plein").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'f');
        while (write(filler, block.data(), block.size()) > 0) {
        }
        close(filler);
        const bool moved = MoveFileInto(FileNameOf(disk / "arrivee.part"), FileNameOf(disk / "fichier.bin"), true);
        const std::string& now = c.moved ? arrived : old;
        std::vector<std::string> names{"autre-nom.bin", "fichier.bin", "plein"};
        if (!c.moved)
            names.insert(names.begin(), "arrivee.part");
        return moved == c.moved && NamesIn(disk) == names && ReadBytes(disk / "fichier.bin") == now &&
               ReadBytes(disk / "autre-nom.bin") == now;
    });
    if (result == 2)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Posix, DownloadMoveIntoNoRoom,
                         testing::Values(MoveIntoNoRoomCase{"shorter_text", 8192, 5000, true},
                                         MoveIntoNoRoomCase{"longer_text", 4096, 12000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
