// Files on Windows: the existence test and the export file's replacement.

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

#include "SysUtils.h"
#include "Utf16.h"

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

} // namespace

bool FileExists(const UnicodeString& path, bool followLink)
{
    if (path.empty())
        return false;
    const std::wstring wide = WideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!followLink || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // A link counts by what it leads to: opening it follows it.
    Handle target(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!target.Valid() || !GetFileInformationByHandle(target.Get(), &information))
        return false;
    return !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadFileBounded(const UnicodeString& path, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    Handle file(CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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

bool ReplaceFileContents(const UnicodeString& path, std::initializer_list<std::string_view> pieces)
{
    if (path.empty())
        return false;
    const std::wstring target = WideFromUtf8(path);
    const wchar_t last = target.back();
    if (last == L'\\' || last == L'/' || last == L':')
        return false;
    std::random_device random;
    std::wstring temporary;
    Handle file(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 16 && !file.Valid(); ++attempt) {
        temporary = target + L".tmp" + std::to_wstring(random());
        // CREATE_NEW fails rather than reuse a file that is already there.
        file.Reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
    }
    if (!file.Valid())
        return false;
    bool written = true;
    for (std::string_view piece : pieces) {
        while (written && !piece.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1u << 30));
            DWORD done = 0;
            written = WriteFile(file.Get(), piece.data(), chunk, &done, nullptr) && done > 0;
            piece.remove_prefix(done);
        }
    }
    written = written && FlushFileBuffers(file.Get());
    written = file.Close() && written;
    if (written)
        written = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!written) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}
