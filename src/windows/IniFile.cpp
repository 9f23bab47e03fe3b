// The settings reader on Windows: the system's own profile functions, as the framework
// calls them, after the checks that every settings path gets.

#include <windows.h>

#include <string>

#include "IniFile.h"
#include "Utf16.h"

namespace {

// Only a file on disk, opened without waiting for a writer: a folder, a pipe, a console or
// another device is no settings file (the profile functions would open a pipe and wait).
bool IsFileOnDisk(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool onDisk = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    return onDisk;
}

// The profile functions take the full path into a buffer of MAX_PATH characters: a longer
// one is not the file's (Wine then reads whatever path that buffer held before).
bool FitsTheProfileFunctions(const std::wstring& path)
{
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    return length != 0 && length <= MAX_PATH; // the length counts the terminating NUL
}

// The profile functions read a bare file name in the Windows folder; the file checked is
// the one in the current folder.
std::wstring ProfilePath(const std::wstring& path)
{
    if (path.find_first_of(L"\\/:") == std::wstring::npos)
        return L".\\" + path;
    return path;
}

class ProfileFile final : public TCustomIniFile {
public:
    explicit ProfileFile(std::wstring path) : path_(std::move(path)) {}

    UnicodeString ReadString(const UnicodeString& section, const UnicodeString& ident,
                             const UnicodeString& defaultValue) const override
    {
        // A value that fills the buffer ends one short of it: it may go on.
        return Utf8FromWide(Read(WideFromUtf8(section).c_str(), WideFromUtf8(ident).c_str(),
                                 WideFromUtf8(defaultValue).c_str(), 1));
    }

    bool SectionExists(const UnicodeString& section) const override
    {
        // The section's key names, each ended by a NUL; a list that fills the buffer ends
        // two short of it. The framework counts the names up to the first empty one.
        const std::wstring names = Read(WideFromUtf8(section).c_str(), nullptr, L"", 2);
        return !names.empty() && names[0] != L'\0';
    }

private:
    // GetPrivateProfileStringW into a buffer that grows until the text fits, which it
    // does when it ends more than `short` characters before the buffer's end.
    std::wstring Read(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, DWORD shortOfEnd) const
    {
        std::wstring buffer;
        for (DWORD size = 2048;; size *= 2) {
            buffer.assign(size, L'\0');
            const DWORD got = GetPrivateProfileStringW(section, key, defaultValue, buffer.data(), size, path_.c_str());
            if (got + shortOfEnd < size || size >= (1u << 30)) {
                buffer.resize(got);
                return buffer;
            }
        }
    }

    std::wstring path_;
};

} // namespace

std::unique_ptr<TCustomIniFile> SystemIniFile(const FileName& fileName)
{
    // What is no file on disk is read by the core's reader, which reads it as an empty
    // file, as is a path that the profile functions cannot take.
    const std::wstring& path = fileName.native();
    if (path.empty() || !FitsTheProfileFunctions(path) || !IsFileOnDisk(path))
        return nullptr;
    return std::make_unique<ProfileFile>(ProfilePath(path));
}
