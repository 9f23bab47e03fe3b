// Files on Windows: the existence test, the bounded read of the settings file and the
// export file's replacement. Paths are the UTF-16 that the system gave, used as they are.

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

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

bool WritePieces(HANDLE file, std::initializer_list<std::string_view> pieces)
{
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1u << 30));
            DWORD done = 0;
            if (!WriteFile(file, piece.data(), chunk, &done, nullptr) || done == 0)
                return false;
            piece.remove_prefix(done);
        }
    }
    return true;
}

// The long form of an absolute path ("\\?\C:\..." or "\\?\UNC\server\share\..."), which
// no length limit but the system's own applies to, or empty when there is none. Device
// names ("\\.\...") stay as they are.
std::wstring LongPathOf(const std::wstring& path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return {};
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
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
bool WriteInPlace(const std::wstring& path, std::initializer_list<std::string_view> pieces)
{
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.Valid())
        return false;
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
        const bool written = WritePieces(file.Get(), pieces);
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
    std::string content(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        DWORD done = 0;
        if (!ReadFile(file.Get(), content.data() + used, static_cast<DWORD>(content.size() - used), &done, nullptr))
            return false;
        if (done == 0)
            break;
        used += done;
        if (used > limit)
            return false; // it grew while being read
        if (used == content.size())
            content.resize(std::min(content.size() * 2, limit + 1));
    }
    content.resize(used);
    bytes = std::move(content);
    return true;
}

bool ReplaceFileContents(const FileName& path, std::initializer_list<std::string_view> pieces)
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
    {
        Handle existing(CreateFileW(given.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (existing.Valid()) {
            if (GetFileType(existing.Get()) != FILE_TYPE_DISK) {
                // A pipe or a device is written to as it is.
                const bool written = WritePieces(existing.Get(), pieces);
                return existing.Close() && written;
            }
            // A read-only file is one that the user may not write, even where the system
            // would let its owner open it.
            BY_HANDLE_FILE_INFORMATION information;
            if (!GetFileInformationByHandle(existing.Get(), &information) ||
                (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
                return false;
            target = FinalPathOf(existing.Get());
            // Where the system cannot name the file that the path leads to (Wine cannot
            // when that name is long), a plain write through the path still reaches it.
            if (target.empty()) {
                existing.Close();
                return WriteInPlace(given, pieces);
            }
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

    std::random_device random;
    std::wstring temporary;
    Handle file(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 16 && !file.Valid(); ++attempt) {
        temporary = target + L".tmp" + std::to_wstring(random());
        // CREATE_NEW fails rather than reuse a file that is already there.
        file.Reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
        if (!file.Valid() && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return ReplacementRefused(GetLastError()) && WriteInPlace(target, pieces);
    }
    if (!file.Valid())
        return false;
    bool written = WritePieces(file.Get(), pieces) && FlushFileBuffers(file.Get());
    written = file.Close() && written;
    if (written && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return written && ReplacementRefused(error) && WriteInPlace(target, pieces);
}
