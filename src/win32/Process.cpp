#include "Process.h"

#include <stdexcept>
#include <string>

#include "Utf16.h"

namespace native {

HINSTANCE ModuleInstance()
{
    return GetModuleHandleW(nullptr);
}

void RaiseLastError(const char* what)
{
    throw std::runtime_error(std::string(what) + " (" + std::to_string(GetLastError()) + ")");
}

UnicodeString ProgramName()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return u8"Project1";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0)
        name.resize(dot);
    return Utf8FromWide(name);
}

OleSession::OleSession()
{
    if (FAILED(OleInitialize(nullptr)))
        throw std::runtime_error("OleInitialize");
}

OleSession::~OleSession()
{
    OleUninitialize();
}

} // namespace native
