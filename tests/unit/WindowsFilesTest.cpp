// What the Windows system library does with the export file's path: links, paths near the
// old length limit, names outside the code page, relative names; and how an existing file
// is replaced, with what it keeps, and what is left when a step fails.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Only the core's file interfaces: its other headers and the Windows ones do not meet.
#include "Files.h"
#include "IniFile.h"
#include "SysUtils.h"

namespace {

#define PRINT_CASE_BY_NAME(Type) \
    [[maybe_unused]] void PrintTo(const Type& c, std::ostream* os) { *os << c.name; }

FileName FileNameOf(const std::filesystem::path& path)
{
    return FileName(path.native());
}

// A folder of its own for each test, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::random_device random;
        do
            path = std::filesystem::temp_directory_path() / ("zelvo-test-" + std::to_string(random()));
        while (!std::filesystem::create_directory(path));
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(L"\\\\?\\" + path.native(), ignored);
    }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path / name; }
};

void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring Long(const std::filesystem::path& path)
{
    return L"\\\\?\\" + path.native();
}

std::string ReadAll(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<none>";
    std::string bytes(1 << 16, '\0');
    DWORD done = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(file);
    bytes.resize(done);
    return bytes;
}

std::vector<std::wstring> NamesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// The path of the file that `path` leads to, after every link.
std::wstring FinalPathOf(const std::filesystem::path& path)
{
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return L"<none>";
    std::wstring final(4096, L'\0');
    final.resize(GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0));
    CloseHandle(file);
    return final;
}

struct LinkCase {
    const char* name;
    std::wstring link;   // in the folder of links that the tests' set-up makes
    std::wstring target; // in its folder "cible"
};
PRINT_CASE_BY_NAME(LinkCase)

class WindowsExportLink : public testing::TestWithParam<LinkCase> {};

TEST_P(WindowsExportLink, ItsTargetIsWrittenAndTheLinkStays)
{
    // Links are made on the POSIX side, where Wine runs the tests (tests/wine/make-link-fixture.sh).
    const char* fixture = std::getenv("ZELVO_LINK_FIXTURE");
    if (!fixture)
        GTEST_SKIP() << "ZELVO_LINK_FIXTURE names no folder of links";
    const std::filesystem::path dir(fixture);
    const auto link = dir / GetParam().link;
    const auto target = dir / L"cible" / GetParam().target;
    const auto linksBefore = NamesIn(dir.native());

    ASSERT_TRUE(ReplaceFileContents(FileNameOf(link), {"abc", "\r\n"}));

    EXPECT_EQ(ReadBytes(target), "abc\r\n");
    // The link still leads to its target, and nothing was left beside either of them.
    EXPECT_EQ(FinalPathOf(link), FinalPathOf(target));
    EXPECT_EQ(NamesIn(dir.native()), linksBefore);
    EXPECT_EQ(NamesIn((dir / L"cible").native()),
              (std::vector<std::wstring>{L"absolu.txt", L"chaine.txt", L"relatif.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsExportLink,
                         testing::Values(LinkCase{"absolute_link", L"absolu.txt", L"absolu.txt"},
                                         LinkCase{"relative_link", L"relatif.txt", L"relatif.txt"},
                                         LinkCase{"link_to_a_link", L"chaine.txt", L"chaine.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LengthCase {
    const char* name;
    std::size_t length; // of the export file's whole path
};
PRINT_CASE_BY_NAME(LengthCase)

class WindowsExportLength : public testing::TestWithParam<LengthCase> {};

TEST_P(WindowsExportLength, APathNearTheOldLimitIsWritten)
{
    TempDir dir;
    // Folders of 50 characters down to the length wanted, then the file's name.
    std::filesystem::path folder = dir.path;
    const std::size_t wanted = GetParam().length;
    while (folder.native().size() + 51 + 12 < wanted) {
        folder /= std::wstring(50, L'd');
        ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr));
    }
    const std::size_t nameLength = wanted - folder.native().size() - 1;
    ASSERT_GE(nameLength, 5u);
    const std::filesystem::path target = folder / (std::wstring(nameLength - 4, L'e') + L".txt");
    ASSERT_EQ(target.native().size(), wanted);

    for (const char* text : {"abc\r\n", "une autre fois\r\n"}) { // new, then replaced
        ASSERT_TRUE(ReplaceFileContents(FileNameOf(target), {text})) << text;
        EXPECT_EQ(ReadAll(Long(target)), text);
        EXPECT_EQ(NamesIn(Long(folder)).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsExportLength,
                         testing::Values(LengthCase{"just_under_the_limit", MAX_PATH - 1},
                                         LengthCase{"a_little_shorter", MAX_PATH - 10}),
                         [](const auto& info) { return std::string(info.param.name); });

class WindowsExportLongName : public testing::TestWithParam<bool> {};

TEST_P(WindowsExportLongName, ANameWithNoRoomForTheNewFilesIsWrittenInPlace)
{
    TempDir dir;
    // The longest name a folder entry can have: the new file's longer name cannot be made.
    const auto target = dir / (std::wstring(251, L'e') + L".txt");
    if (GetParam())
        WriteBytes(target, std::string(100, 'x'));
    ASSERT_TRUE(ReplaceFileContents(FileNameOf(target), {"abc", "\r\n"}));
    EXPECT_EQ(ReadAll(Long(target)), "abc\r\n");
    EXPECT_EQ(NamesIn(dir.path.native()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsExportLongName, testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "existing_file" : "new_file"); });

struct NameCase {
    const char* name;
    std::wstring folder;
};
PRINT_CASE_BY_NAME(NameCase)

class WindowsPathNames : public testing::TestWithParam<NameCase> {};

TEST_P(WindowsPathNames, SettingsAreReadAndTheExportWrittenWhereTheNameSays)
{
    TempDir dir;
    const std::filesystem::path folder = dir.path / GetParam().folder;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    WriteBytes(folder / L"zelvo.ini", "[General]\r\nVersion=1\r\n");

    EXPECT_TRUE(FileExists(FileNameOf(folder / L"zelvo.ini")));
    std::string bytes;
    EXPECT_TRUE(ReadFileBounded(FileNameOf(folder / L"zelvo.ini"), TIniFile::kMaxFileSize, bytes));
    EXPECT_EQ(bytes, "[General]\r\nVersion=1\r\n");
    ASSERT_TRUE(ReplaceFileContents(FileNameOf(folder / L"export.txt"), {"abc", "\r\n"}));
    EXPECT_EQ(ReadAll(folder / L"export.txt"), "abc\r\n");
    EXPECT_EQ(NamesIn(folder), (std::vector<std::wstring>{L"export.txt", L"zelvo.ini"}));
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::wstring>{GetParam().folder});
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsPathNames,
                         testing::Values(NameCase{"outside_the_code_page", L"\u5BFC\u51FA"},
                                         NameCase{"outside_the_basic_plane", L"donn\u00E9es \U0001F4C1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsExport, ARelativePathIsTheWorkingFoldersFile)
{
    TempDir dir;
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path.c_str()));
    const bool written = ReplaceFileContents(FileName(L"export.txt"), {"abc", "\r\n"});
    SetCurrentDirectoryW(previous);
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadBytes(dir / "export.txt"), "abc\r\n");
    EXPECT_EQ(NamesIn(dir.path.native()), std::vector<std::wstring>{L"export.txt"});
}

TEST(WindowsExport, AReadOnlyFileIsNotReplaced)
{
    TempDir dir;
    WriteBytes(dir / "export.txt", "ancien");
    ASSERT_TRUE(SetFileAttributesW((dir / "export.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(ReplaceFileContents(FileNameOf(dir / "export.txt"), {"abc", "\r\n"}));
    SetFileAttributesW((dir / "export.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(dir / "export.txt"), "ancien");
    EXPECT_EQ(NamesIn(dir.path.native()), std::vector<std::wstring>{L"export.txt"});
}

DWORD AttributesOf(const std::filesystem::path& path)
{
    return GetFileAttributesW(path.c_str());
}

unsigned long long CreationTimeOf(const std::filesystem::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return (static_cast<unsigned long long>(data.ftCreationTime.dwHighDateTime) << 32) |
           data.ftCreationTime.dwLowDateTime;
}

// Gives the file at `path` a creation time in 2001; false where the system does not keep
// the creation time that it is given (Wine cannot set it).
bool SetOldCreationTime(const std::filesystem::path& path)
{
    const FILETIME old{0x2A4B8000, 0x01C0E5C6};
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    SetFileTime(file, &old, nullptr, nullptr);
    CloseHandle(file);
    return CreationTimeOf(path) == ((static_cast<unsigned long long>(old.dwHighDateTime) << 32) | old.dwLowDateTime);
}

TEST(WindowsExport, AnExistingFileIsReplacedAndKeepsItsAttributesAndCreationTime)
{
    TempDir dir;
    const auto target = dir / "export.txt";
    WriteBytes(target, "ancien contenu");
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    const bool keepsCreationTimes = SetOldCreationTime(target);
    const unsigned long long created = CreationTimeOf(target);
    BY_HANDLE_FILE_INFORMATION before{};
    {
        HANDLE file = CreateFileW(target.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        GetFileInformationByHandle(file, &before);
        CloseHandle(file);
    }

    ASSERT_TRUE(ReplaceFileContents(FileNameOf(target), {"abc", "\r\n"}));

    EXPECT_EQ(ReadBytes(target), "abc\r\n");
    EXPECT_EQ(AttributesOf(target), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
    if (keepsCreationTimes)
        EXPECT_EQ(CreationTimeOf(target), created);
    else
        std::cout << "[ NOTE     ] this system keeps no creation time that it is given: not checked\n";
    // A new file took the name (it was not written in place), and nothing was left beside it.
    BY_HANDLE_FILE_INFORMATION after{};
    {
        HANDLE file = CreateFileW(target.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        GetFileInformationByHandle(file, &after);
        CloseHandle(file);
    }
    EXPECT_NE(std::make_pair(after.nFileIndexHigh, after.nFileIndexLow),
              std::make_pair(before.nFileIndexHigh, before.nFileIndexLow));
    EXPECT_EQ(NamesIn(dir.path.native()), std::vector<std::wstring>{L"export.txt"});
}

TEST(WindowsExport, EveryNameOfAHardLinkedFileGetsTheText)
{
    TempDir dir;
    WriteBytes(dir / "export.txt", "ancien contenu");
    ASSERT_TRUE(CreateHardLinkW((dir / "autre nom.txt").c_str(), (dir / "export.txt").c_str(), nullptr));

    ASSERT_TRUE(ReplaceFileContents(FileNameOf(dir / "export.txt"), {"abc", "\r\n"}));

    EXPECT_EQ(ReadBytes(dir / "export.txt"), "abc\r\n");
    EXPECT_EQ(ReadBytes(dir / "autre nom.txt"), "abc\r\n");
    EXPECT_EQ(NamesIn(dir.path.native()), (std::vector<std::wstring>{L"autre nom.txt", L"export.txt"}));
}

struct HolderCase {
    const char* name;
    DWORD access; // of another program's handle, shared for reading and writing but not deleting
    bool written;
};
PRINT_CASE_BY_NAME(HolderCase)

class WindowsExportHeldOpen : public testing::TestWithParam<HolderCase> {};

TEST_P(WindowsExportHeldOpen, AFileThatCannotBeMovedAsideIsWrittenInPlaceOrLeftAsItWas)
{
    TempDir dir;
    const auto target = dir / "export.txt";
    WriteBytes(target, "ancien contenu");
    HANDLE holder = CreateFileW(target.c_str(), GetParam().access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    const bool written = ReplaceFileContents(FileNameOf(target), {"abc", "\r\n"});
    CloseHandle(holder);

    EXPECT_EQ(written, GetParam().written);
    EXPECT_EQ(ReadBytes(target), GetParam().written ? "abc\r\n" : "ancien contenu");
    EXPECT_EQ(NamesIn(dir.path.native()), std::vector<std::wstring>{L"export.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsExportHeldOpen,
    testing::Values(HolderCase{"by_a_reader", GENERIC_READ, true},
                    // A plain write does not share writing: it fails too.
                    HolderCase{"by_a_writer", GENERIC_READ | GENERIC_WRITE, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What ReplaceFileW leaves when it fails, as its contract describes each error, played by
// a stand-in for it; the export is then finished another way, or the file keeps its
// earlier content, and nothing is left beside it.
struct ReplaceFailure {
    const char* name;
    ReplaceFileFunction replace;
    bool written;
};
PRINT_CASE_BY_NAME(ReplaceFailure)

bool Fails(DWORD error)
{
    SetLastError(error);
    return false;
}

// A replacement that does nothing and fails with `error`.
template <DWORD error>
bool Refuses(const std::wstring&, const std::wstring&, const std::wstring&)
{
    return Fails(error);
}

class WindowsExportReplaceFails : public testing::TestWithParam<ReplaceFailure> {};

TEST_P(WindowsExportReplaceFails, NothingIsLostAndNothingLeftBeside)
{
    TempDir dir;
    const auto target = dir / "export.txt";
    WriteBytes(target, "ancien contenu");
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));

    EXPECT_EQ(ReplaceFileContents(FileNameOf(target), {"abc", "\r\n"}, ReplaceOptions{.replace = GetParam().replace}), GetParam().written);

    EXPECT_EQ(ReadBytes(target), GetParam().written ? "abc\r\n" : "ancien contenu");
    EXPECT_TRUE(AttributesOf(target) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(NamesIn(dir.path.native()), std::vector<std::wstring>{L"export.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsExportReplaceFails,
    testing::Values(
        // Both files keep their names: the file is written in place.
        ReplaceFailure{"replaced_file_not_removed", Refuses<ERROR_UNABLE_TO_REMOVE_REPLACED>, true},
        ReplaceFailure{"new_file_not_renamed", Refuses<ERROR_UNABLE_TO_MOVE_REPLACEMENT>, true},
        ReplaceFailure{"access_refused", Refuses<ERROR_ACCESS_DENIED>, true},
        // The file replaced is at the backup name, the new one, with its attributes, still
        // under its own: it is put in place.
        ReplaceFailure{"replaced_file_moved_aside",
                       [](const std::wstring& replaced, const std::wstring& replacement, const std::wstring& backup) {
                           SetFileAttributesW(replacement.c_str(), GetFileAttributesW(replaced.c_str()));
                           MoveFileExW(replaced.c_str(), backup.c_str(), 0);
                           return Fails(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
                       },
                       true},
        // ... and another program has made a file at the name meanwhile: the file replaced
        // cannot go back either, and the text is written into that file.
        ReplaceFailure{"replaced_file_moved_aside_and_its_name_taken",
                       [](const std::wstring& replaced, const std::wstring&, const std::wstring& backup) {
                           MoveFileExW(replaced.c_str(), backup.c_str(), 0);
                           CloseHandle(CreateFileW(replaced.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                   FILE_ATTRIBUTE_HIDDEN, nullptr));
                           return Fails(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
                       },
                       true},
        // The file system cannot replace a file at all (some shares answer so): both files
        // keep their names, and the file is written in place.
        ReplaceFailure{"not_supported", Refuses<ERROR_NOT_SUPPORTED>, true},
        ReplaceFailure{"invalid_parameter", Refuses<ERROR_INVALID_PARAMETER>, true},
        ReplaceFailure{"invalid_function", Refuses<ERROR_INVALID_FUNCTION>, true},
        // A failure that a plain write would meet as well: the file keeps its content.
        ReplaceFailure{"disk_full", Refuses<ERROR_DISK_FULL>, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A named pipe that the test serves, with a reader that takes what the export writes in
// its own way. A watchdog breaks the pipe if the write has not ended within a minute, so
// that a write that would wait for good fails the test instead of holding it.
struct PipeCase {
    const char* name;
    // Takes from the pipe; gives what it took.
    std::string (*read)(HANDLE pipe);
    bool written;
    // A pipe of messages rather than bytes.
    bool messages = false;
    // The wait is held up well past the bound, as by a box's modal loop that an event of
    // the wait opened: the bound must hold all the same.
    bool heldUpWait = false;
    // The text's length, the pipe's buffer and the bound: by default several times the
    // buffer, and a bound of half a second.
    std::size_t textSize = 256 * 1024;
    DWORD buffer = 4096;
    std::chrono::milliseconds stallLimit{500};
};

void PrintTo(const PipeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Set once the export's write has returned: a reader that has stopped reading then ends
// (its pipe may still hold what the writer left in its buffer, which keeps the pipe open).
std::atomic<bool> writeReturned{false};

std::string ReadSome(HANDLE pipe, std::size_t most)
{
    std::string taken(most, '\0');
    DWORD done = 0;
    if (!ReadFile(pipe, taken.data(), static_cast<DWORD>(most), &done, nullptr))
        done = 0;
    taken.resize(done);
    return taken;
}

std::string ReadAll(HANDLE pipe, DWORD pause)
{
    std::string all;
    for (std::string piece; !(piece = ReadSome(pipe, 4096)).empty(); Sleep(pause))
        all += piece;
    return all;
}

// The first message of a pipe of messages, whatever its length.
std::string ReadMessage(HANDLE pipe)
{
    std::string message;
    char buffer[4096];
    for (;;) {
        DWORD done = 0;
        const BOOL whole = ReadFile(pipe, buffer, sizeof buffer, &done, nullptr);
        message.append(buffer, done);
        if (whole || GetLastError() != ERROR_MORE_DATA)
            return message;
    }
}

// 1 KiB every 4 s, the first 4 s after the writer came: never still for the bound of 10 s,
// though what a write of 4 KiB leaves beyond a buffer of 1 KiB takes it 12 s.
std::string ReadOneKibibyteEveryFourSeconds(HANDLE pipe)
{
    std::string all;
    for (std::string piece; Sleep(4000), !(piece = ReadSome(pipe, 1024)).empty();)
        all += piece;
    return all;
}

// Takes one read's worth, then nothing until the write has returned.
std::string ReadOnceThenStop(HANDLE pipe)
{
    std::string first = ReadSome(pipe, 4096);
    while (!writeReturned && PeekNamedPipe(pipe, nullptr, 0, nullptr, nullptr, nullptr))
        Sleep(10);
    return first;
}

class WindowsExportPipe : public testing::TestWithParam<PipeCase> {};

TEST_P(WindowsExportPipe, IsWrittenAsItsReaderTakesItAndGivenUpWhenItTakesNothing)
{
    const PipeCase& c = GetParam();
    const std::wstring name = L"\\\\.\\pipe\\zelvo-export-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64());
    HANDLE pipe = CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND,
        (c.messages ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE) | PIPE_WAIT, 1,
        c.buffer, c.buffer, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // Several times the pipe's buffer, so that the writer must wait for its reader.
    std::string text;
    for (int line = 0; text.size() < c.textSize; ++line)
        text += "ligne " + std::to_string(line) + " de l'export\r\n";

    std::string taken;
    std::thread reader([&] {
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
            taken = c.read(pipe);
    });
    bool done = false;
    bool brokeByWatchdog = false;
    std::mutex mutex;
    std::condition_variable ended;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            brokeByWatchdog = true;
            DisconnectNamedPipe(pipe);
        }
    });

    // The longest that a held-up wait lasted before the write's end woke it.
    bool wokenByTheWrite = true;
    std::chrono::milliseconds longestWait{0};
    if (c.heldUpWait) {
        SetStreamWait([&](void* event, std::chrono::milliseconds limit) {
            const auto start = std::chrono::steady_clock::now();
            const bool woken = WaitForSingleObject(static_cast<HANDLE>(event), static_cast<DWORD>(20 * limit.count())) ==
                               WAIT_OBJECT_0;
            longestWait = std::max(longestWait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - start));
            wokenByTheWrite = wokenByTheWrite && woken;
            return woken;
        });
    }
    writeReturned = false;
    const bool written = ReplaceFileContents(FileName(name), {text, "\r\n"}, ReplaceOptions{.stallLimit = c.stallLimit});
    writeReturned = true;
    SetStreamWait({});
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    // The reader ends when the writer's end closes; one still waiting for a writer that
    // never came is given one.
    CloseHandle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    reader.join();
    CloseHandle(pipe);

    EXPECT_FALSE(brokeByWatchdog) << "the write waited for a reader that takes nothing";
    if (c.heldUpWait) {
        // Cancelled at its bound of 500 ms, give or take the system's timers, not once the
        // wait had given up by itself.
        EXPECT_TRUE(wokenByTheWrite) << "the write was not cancelled at its bound while its wait was held up";
        EXPECT_LT(longestWait.count(), 3000);
    }
    EXPECT_EQ(written, c.written);
    if (c.written)
        EXPECT_EQ(taken, text + "\r\n");
    else
        EXPECT_LT(taken.size(), text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsExportPipe,
    testing::Values(PipeCase{"reader_takes_all", [](HANDLE pipe) { return ReadAll(pipe, 0); }, true},
                    // 4 KiB every 20 ms: slower than the writer, but never still for long.
                    PipeCase{"slow_reader", [](HANDLE pipe) { return ReadAll(pipe, 20); }, true},
                    // The whole text is one message, larger than the pipe's buffer.
                    PipeCase{"message_pipe", [](HANDLE pipe) { return ReadMessage(pipe); }, true, true},
                    PipeCase{"message_pipe_reader_that_stops", &ReadOnceThenStop, false, true},
                    // Slower than any piece of the pipe's buffer within the real bound, but
                    // never still for that long: the whole text, a few times the buffer.
                    PipeCase{"reader_that_takes_1_KiB_every_4_s", &ReadOneKibibyteEveryFourSeconds, true, false,
                             false, 4 * 1024, 1024, kStreamStallLimit},
                    // One read, then nothing until the writer has given up.
                    PipeCase{"reader_that_stops", &ReadOnceThenStop, false},
                    PipeCase{"reader_that_stops_while_the_wait_is_held_up", &ReadOnceThenStop, false, false, true},
                    // The reader goes at once.
                    PipeCase{"reader_gone",
                             [](HANDLE pipe) {
                                 DisconnectNamedPipe(pipe);
                                 return std::string();
                             },
                             false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
