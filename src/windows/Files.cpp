// Files on Windows: the existence test, the bounded read of the settings file and the
// export file's replacement. Paths are the UTF-16 that the system gave, used as they are.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <mutex>
#include <random>
#include <string>

#include "Files.h"
#include "BoundedRead.h"
#include "SysUtils.h"

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    void Reset(HANDLE handle)
    {
        Close();
        handle_ = handle;
    }
    bool Close()
    {
        const bool closed = !Valid() || CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// In pieces of at most kFilePieceSize: one write of many megabytes costs the system far
// more than the same bytes in pieces.
bool WritePieces(HANDLE file, const FileText& pieces)
{
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min(piece.size(), kFilePieceSize));
            DWORD done = 0;
            if (!WriteFile(file, piece.data(), chunk, &done, nullptr) || done == 0)
                return false;
            piece.remove_prefix(done);
        }
    }
    return true;
}

StreamWait& InstalledStreamWait()
{
    static StreamWait wait;
    return wait;
}

// True when `written` is set within `limit`.
bool WaitWritten(HANDLE written, std::chrono::milliseconds limit)
{
    // A copy: the wait runs the program's events, which may install another.
    const StreamWait wait = InstalledStreamWait();
    if (wait)
        return wait(written, limit);
    return WaitForSingleObject(written, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

// A pending write that never outlives the call that made it: it is cancelled and waited for
// however that call ends (an error thrown by an event that the wait ran), since its buffer
// and its OVERLAPPED go with the call.
class PendingWrite {
public:
    PendingWrite(HANDLE stream, OVERLAPPED* overlapped) : stream_(stream), overlapped_(overlapped) {}
    ~PendingWrite()
    {
        DWORD ignored = 0;
        if (open_) {
            CancelIoEx(stream_, overlapped_);
            GetOverlappedResult(stream_, overlapped_, &ignored, TRUE);
        }
    }
    PendingWrite(const PendingWrite&) = delete;
    PendingWrite& operator=(const PendingWrite&) = delete;
    void Ended() { open_ = false; }

private:
    HANDLE stream_;
    OVERLAPPED* overlapped_;
    bool open_ = true;
};

// Cancels a pending write at its deadline from a thread of the system's pool, so that the
// bound holds also while the wait is held up (a box's modal loop that an event of the wait
// opened). The timer is disarmed before the OVERLAPPED goes, and then deleted: the
// destructor waits for a callback under way.
class CancelAtDeadline {
public:
    CancelAtDeadline(HANDLE stream, OVERLAPPED* overlapped, std::chrono::milliseconds limit)
        : target_(new Target(stream, overlapped))
    {
        const DWORD ms = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, MAXDWORD - 1));
        if (!CreateTimerQueueTimer(&target_->timer, nullptr, &Fire, target_, ms, 0, WT_EXECUTEONLYONCE))
            target_->timer = nullptr;
    }
    ~CancelAtDeadline()
    {
        // Once disarmed, a callback that runs late cancels nothing: the write's OVERLAPPED
        // and its handle may be gone by then, or another's at the same address.
        {
            const std::lock_guard<std::mutex> lock(target_->mutex);
            target_->armed = false;
        }
        // The call is to be made again on any error but ERROR_IO_PENDING; should it keep
        // failing, the timer's data is left to it rather than freed under it.
        for (int attempt = 0; target_->timer && attempt < 100; ++attempt) {
            if (DeleteTimerQueueTimer(nullptr, target_->timer, INVALID_HANDLE_VALUE) ||
                GetLastError() == ERROR_IO_PENDING)
                target_->timer = nullptr;
            else
                Sleep(10);
        }
        if (!target_->timer)
            delete target_;
    }
    CancelAtDeadline(const CancelAtDeadline&) = delete;
    CancelAtDeadline& operator=(const CancelAtDeadline&) = delete;

private:
    struct Target {
        Target(HANDLE s, OVERLAPPED* o) : stream(s), overlapped(o) {}
        HANDLE stream;
        OVERLAPPED* overlapped;
        HANDLE timer = nullptr;
        std::mutex mutex;
        bool armed = true;
    };
    static void CALLBACK Fire(PVOID target, BOOLEAN)
    {
        auto* t = static_cast<Target*>(target);
        const std::lock_guard<std::mutex> lock(t->mutex);
        if (t->armed)
            CancelIoEx(t->stream, t->overlapped);
    }
    Target* target_;
};

// One write of `size` bytes to a pipe or a device, waiting at most `limit` for it to end:
// false when it fails or is cancelled at that limit; otherwise `done` says how much went.
// `written` is a manual-reset event for the write's end, which the write itself clears.
// A handle opened for overlapped writes is waited for; any other one writes as a plain
// write does.
bool WriteOnce(HANDLE stream, HANDLE written, const char* data, DWORD size, std::chrono::milliseconds limit,
               DWORD& done)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = written;
    done = 0;
    bool ended = WriteFile(stream, data, size, nullptr, &overlapped) != FALSE;
    if (!ended && GetLastError() == ERROR_IO_PENDING) {
        PendingWrite pending(stream, &overlapped);
        {
            const CancelAtDeadline deadline(stream, &overlapped, limit);
            if (!WaitWritten(written, limit))
                CancelIoEx(stream, &overlapped);
        }
        // Waits for the write's end, which the cancellation brings at once.
        pending.Ended();
        ended = GetOverlappedResult(stream, &overlapped, &done, TRUE) != FALSE;
    } else if (ended) {
        ended = GetOverlappedResult(stream, &overlapped, &done, FALSE) != FALSE;
    }
    return ended;
}

// The same, true only when the reader took all `size` bytes within `limit`.
bool WriteWithin(HANDLE stream, HANDLE written, const char* data, DWORD size, std::chrono::milliseconds limit)
{
    DWORD done = 0;
    return WriteOnce(stream, written, data, size, limit, done) && done == size;
}

// Whether a write to the pipe `stream` waits until it has all been taken, or puts in only
// what the pipe has room for and returns at once (PIPE_NOWAIT).
bool SetPipeWaits(HANDLE stream, bool waits)
{
    DWORD mode = PIPE_READMODE_BYTE | (waits ? PIPE_WAIT : PIPE_NOWAIT);
    return SetNamedPipeHandleState(stream, &mode, nullptr, nullptr) != FALSE;
}

enum class StreamWrite { Written, Failed, CannotWatch };

// Writes `pieces` to a byte pipe watching what its reader takes, not how long one write
// lasts: it fails once the reader has taken nothing for `stallLimit`, and a reader that
// keeps taking, however slowly, gets the whole text. Each write puts in what the pipe has
// room for without waiting; where it has none, a write of one byte waits, within what is
// left of the bound, for the reader to make room. A write that does not wait goes in only
// whole on some systems (Wine): what is tried is then halved until it fits. CannotWatch,
// with nothing written, where the pipe cannot be written without waiting.
StreamWrite WriteWatchingTheReader(HANDLE stream, HANDLE written, const FileText& pieces,
                                   std::chrono::milliseconds stallLimit)
{
    if (!SetPipeWaits(stream, false))
        return StreamWrite::CannotWatch;
    using Clock = std::chrono::steady_clock;
    constexpr DWORD kMost = 64 * 1024;
    auto lastTaken = Clock::now();
    DWORD tried = kMost;
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(piece.size(), tried));
            DWORD done = 0;
            if (!WriteOnce(stream, written, piece.data(), size, stallLimit, done))
                return StreamWrite::Failed;
            if (done == 0 && size > 1) {
                tried = size / 2;
                continue;
            }
            if (done == 0) {
                const auto left =
                    stallLimit - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastTaken);
                if (left.count() <= 0 || !SetPipeWaits(stream, true))
                    return StreamWrite::Failed;
                const bool taken = WriteWithin(stream, written, piece.data(), 1, left);
                if (!taken || !SetPipeWaits(stream, false))
                    return StreamWrite::Failed;
                done = 1;
            }
            piece.remove_prefix(done);
            lastTaken = Clock::now();
            tried = std::min(kMost, std::max(tried, done) * 2);
        }
    }
    return StreamWrite::Written;
}

// Writes `pieces` to a pipe or a device, so that a reader that takes nothing for
// `stallLimit` ends the write as a failure rather than holding the program for good. A
// byte pipe is written watching what its reader takes; a pipe of messages gets the whole
// text as one message, which its reader must take within the bound; a device, or a pipe
// that cannot be watched, goes in pieces no larger than a pipe's usual buffer, each taken
// within the bound.
bool WriteToStream(HANDLE stream, const FileText& pieces,
                   std::chrono::milliseconds stallLimit)
{
    const Handle written(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!written.Get())
        return false;
    DWORD type = 0;
    if (GetFileType(stream) == FILE_TYPE_PIPE && GetNamedPipeInfo(stream, &type, nullptr, nullptr, nullptr) &&
        (type & PIPE_TYPE_MESSAGE)) {
        std::string message;
        for (std::string_view piece : pieces)
            message += piece;
        return message.size() <= MAXDWORD &&
               WriteWithin(stream, written.Get(), message.data(), static_cast<DWORD>(message.size()), stallLimit);
    }
    if (GetFileType(stream) == FILE_TYPE_PIPE) {
        const StreamWrite watched = WriteWatchingTheReader(stream, written.Get(), pieces, stallLimit);
        if (watched != StreamWrite::CannotWatch)
            return watched == StreamWrite::Written;
    }
    constexpr std::size_t kPiece = 4096;
    for (std::string_view piece : pieces) {
        for (; !piece.empty(); piece.remove_prefix(std::min(piece.size(), kPiece))) {
            const DWORD size = static_cast<DWORD>(std::min(piece.size(), kPiece));
            if (!WriteWithin(stream, written.Get(), piece.data(), size, stallLimit))
                return false;
        }
    }
    return true;
}

// The long form of an absolute path ("\\?\C:\..." or "\\?\UNC\server\share\..."), which
// no length limit but the system's own applies to, or empty when there is none. Device
// names ("\\.\...") stay as they are.
std::wstring LongPathOf(const std::wstring& path)
{
    const std::wstring full = ExpandFileName(FileName(path)).native();
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
        return L"\\\\?\\" + full;
    return {};
}

// The path of the file that `file` is, after every link, in the long form; empty when the
// system cannot tell. The buffer holds the longest path there can be: Wine does not say
// how much a path needs.
std::wstring FinalPathOf(HANDLE file)
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    return path;
}

// A plain write: the file at `path` (a link's target, which is made when it is missing) is
// truncated, written and flushed; a pipe or a device is only written to. A write that fails
// leaves no partial text in a file.
bool WriteInPlace(const std::wstring& path, const FileText& pieces,
                  std::chrono::milliseconds stallLimit = kStreamStallLimit)
{
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.Valid())
        return false;
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
        const bool written = WriteToStream(file.Get(), pieces, stallLimit);
        return file.Close() && written;
    }
    const bool written = SetEndOfFile(file.Get()) && WritePieces(file.Get(), pieces) && FlushFileBuffers(file.Get());
    if (!written) {
        LARGE_INTEGER start{};
        if (SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN))
            SetEndOfFile(file.Get());
    }
    return file.Close() && written;
}

// Errors that say the new file cannot be made beside the file or put in its place, where
// a plain write may still succeed: a folder that the user may not write, a name too long
// for the new file's (which Wine reports as a file not found), a file held open.
bool ReplacementRefused(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME ||
           error == ERROR_FILE_NOT_FOUND || error == ERROR_SHARING_VIOLATION;
}

// Errors of ReplaceFileW that say that the file system cannot replace a file at all (some
// shares and file systems answer so), where a plain write still can.
bool ReplacementUnsupported(DWORD error)
{
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION;
}

bool Present(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A name beside `target` for a file of this program's: `target`, `tag` and eight random
// hexadecimal digits, so that the new file and the file replaced have names of one length.
std::wstring NameBeside(const std::wstring& target, const wchar_t* tag)
{
    static std::random_device random;
    wchar_t digits[9];
    swprintf(digits, 9, L"%08x", static_cast<unsigned>(random()));
    return target + tag + digits;
}

// Removes the new file through its own handle, which has DELETE access: that works where
// its name would no longer let it be removed.
void Discard(Handle& file, const std::wstring& name)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool marked = SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof disposition);
    file.Close();
    if (!marked)
        DeleteFileW(name.c_str());
}

// Puts the new file `temporary`, closed, in the place of the existing file `target` with
// `replace`, the file replaced kept aside at a name of its own until the new one is in
// place: without it, the contract leaves the file replaced under a name that nobody knows
// when the new file cannot be moved. Whatever fails, no file of this program's is left
// beside the export file and its text or its earlier content stays under its name.
bool PutInPlace(const std::wstring& target, const std::wstring& temporary,
                const FileText& pieces, ReplaceFileFunction replace)
{
    std::wstring backup;
    for (int attempt = 0; attempt < 16 && (backup.empty() || Present(backup)); ++attempt)
        backup = NameBeside(target, L".old");
    if (Present(backup)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    if (replace(target, temporary, backup)) {
        DeleteFileW(backup.c_str());
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || !Present(target)) {
        // The file replaced was moved aside (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), the new
        // one, which has taken its attributes and streams, not put in its place: it goes
        // there now. Otherwise the file replaced goes back, and the text is written into it.
        if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DeleteFileW(backup.c_str());
            return true;
        }
        const bool back = MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        DeleteFileW(temporary.c_str());
        const bool written = WriteInPlace(target, pieces);
        // Where the file replaced could not go back, the text is under the export file's
        // name all the same, and nothing needs the earlier content any more. Where neither
        // worked, the earlier content goes back under the name in the place of what is
        // there now (what the plain write left, or a file that did not take the text), so
        // that the user's file is not left under a name that nobody knows.
        if (!back && written)
            DeleteFileW(backup.c_str());
        else if (!back)
            MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        return written;
    }
    // Both files have kept their names; a copy of the file replaced that the system made
    // is not needed.
    DeleteFileW(backup.c_str());
    DeleteFileW(temporary.c_str());
    // Where the file could not be moved aside or the new one not renamed, a plain write
    // may still succeed.
    return (ReplacementRefused(error) || ReplacementUnsupported(error) || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
            error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) &&
           WriteInPlace(target, pieces);
}

bool SystemReplaceFile(const std::wstring& replaced, const std::wstring& replacement, const std::wstring& backup)
{
    // No flag: an access list or an attribute that cannot be carried over fails the
    // replacement rather than being dropped; where the access is refused, the file is then
    // written in place, where it keeps all of them.
    return ReplaceFileW(replaced.c_str(), replacement.c_str(), backup.c_str(), 0, nullptr, nullptr);
}

} // namespace

bool FileExists(const FileName& path, bool followLink)
{
    if (path.empty())
        return false;
    const std::wstring& wide = path.native();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!followLink || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // A link counts by what it leads to: opening it follows it.
    Handle target(CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!target.Valid() || !GetFileInformationByHandle(target.Get(), &information))
        return false;
    return !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadFileBounded(const FileName& path, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    Handle file(CreateFileW(path.native().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Only a file on disk: a pipe, a console or another device is no settings file.
    LARGE_INTEGER size;
    if (!file.Valid() || GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size) ||
        size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit)
        return false;
    return ReadUpToLimit(static_cast<std::size_t>(size.QuadPart), limit, [&](char* into, std::size_t count) {
        DWORD done = 0;
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count, 0x40000000));
        if (!ReadFile(file.Get(), into, asked, &done, nullptr))
            return std::ptrdiff_t(-1);
        return static_cast<std::ptrdiff_t>(done);
    }, bytes);
}

bool ReplaceFileContents(const FileName& path, const FileText& pieces)
{
    return ReplaceFileContents(path, pieces, &SystemReplaceFile, kStreamStallLimit);
}

bool ReplaceFileContents(const FileName& path, const FileText& pieces,
                         ReplaceFileFunction replace)
{
    return ReplaceFileContents(path, pieces, replace, kStreamStallLimit);
}

bool ReplaceFileContents(const FileName& path, const FileText& pieces,
                         std::chrono::milliseconds stallLimit)
{
    return ReplaceFileContents(path, pieces, &SystemReplaceFile, stallLimit);
}

bool ReplaceFileContents(const FileName& path, const FileText& pieces,
                         ReplaceFileFunction replace, std::chrono::milliseconds stallLimit)
{
    const std::wstring& given = path.native();
    if (given.empty() || given.find(L'\0') != std::wstring::npos)
        return false;
    const wchar_t last = given.back();
    if (last == L'\\' || last == L'/' || last == L':')
        return false;

    // Opened first as a plain write opens it (following links), so that a file that the
    // user may not write is refused rather than replaced, and so that the file replaced is
    // the link's target, named by its own final path.
    std::wstring target;
    BY_HANDLE_FILE_INFORMATION replaced{};
    bool exists = false;
    {
        // Opened for overlapped writes, which only a pipe or a device gets through this
        // handle: a file on disk is only looked at here.
        Handle existing(CreateFileW(given.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
        if (existing.Valid()) {
            if (GetFileType(existing.Get()) != FILE_TYPE_DISK) {
                // A pipe or a device is written to as it is.
                const bool written = WriteToStream(existing.Get(), pieces, stallLimit);
                return existing.Close() && written;
            }
            // A read-only file is one that the user may not write, even where the system
            // would let its owner open it.
            if (!GetFileInformationByHandle(existing.Get(), &replaced) ||
                (replaced.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
                return false;
            target = FinalPathOf(existing.Get());
            existing.Close();
            // Where the system cannot name the file that the path leads to (Wine cannot
            // when that name is long), a plain write through the path still reaches it.
            if (target.empty())
                return WriteInPlace(given, pieces);
            // A new file would take one of the names of a file that has several: every
            // name must get the text.
            if (replaced.nNumberOfLinks > 1)
                return WriteInPlace(target, pieces);
            // The replacement moves the file aside, which needs DELETE access to it and
            // that nobody holds it open without sharing that: where it cannot be had, the
            // file is written in place at once.
            Handle movable(CreateFileW(target.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!movable.Valid())
                return ReplacementRefused(GetLastError()) && WriteInPlace(target, pieces);
            exists = true;
        } else {
            if (GetLastError() != ERROR_FILE_NOT_FOUND)
                return false; // no access, a folder, a missing folder...
            // A link whose target is missing: a plain write through it makes the target.
            const DWORD attributes = GetFileAttributesW(given.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                return WriteInPlace(given, pieces);
            target = LongPathOf(given);
        }
    }
    if (target.empty())
        return false;

    // The new file is made with DELETE access and delete sharing, so that it can be removed
    // through this handle whatever fails while it is written.
    std::wstring temporary;
    Handle file(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 16 && !file.Valid(); ++attempt) {
        temporary = NameBeside(target, L".tmp");
        // CREATE_NEW fails rather than reuse a file that is already there.
        file.Reset(CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid() && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return ReplacementRefused(GetLastError()) && WriteInPlace(target, pieces);
    }
    if (!file.Valid())
        return false;
    // Renaming it, or removing it once it is closed, goes through its name: in a folder
    // that lets the user make files but not remove them, only the handle that made it may,
    // and the file is then written in place instead.
    if (!Handle(CreateFileW(temporary.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr)).Valid()) {
        Discard(file, temporary);
        return WriteInPlace(target, pieces);
    }
    if (!WritePieces(file.Get(), pieces) || !FlushFileBuffers(file.Get())) {
        Discard(file, temporary);
        return false;
    }
    if (exists) {
        // ReplaceFileW gives the new file the replaced one's attributes and creation time;
        // they are given here too, for systems whose ReplaceFileW does not (Wine). The
        // archive attribute is set whatever it was: the content is new.
        FILE_BASIC_INFO basic{};
        basic.CreationTime.LowPart = replaced.ftCreationTime.dwLowDateTime;
        basic.CreationTime.HighPart = static_cast<LONG>(replaced.ftCreationTime.dwHighDateTime);
        basic.FileAttributes = (replaced.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
                               FILE_ATTRIBUTE_ARCHIVE;
        SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic);
    }
    // ReplaceFileW opens the new file without sharing, so it is closed first; from here on
    // it is removed by its name, which the check above allows.
    if (!file.Close()) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    if (exists)
        return PutInPlace(target, temporary, pieces, replace);
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    // A file made at the name meanwhile is written as a plain write would write it.
    return (ReplacementRefused(error) || error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) &&
           WriteInPlace(target, pieces);
}

void SetStreamWait(StreamWait wait)
{
    InstalledStreamWait() = std::move(wait);
}
