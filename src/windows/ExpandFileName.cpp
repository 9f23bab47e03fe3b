// A path made absolute on Windows: the system's own full path for it, which is how the
// system itself reads a relative path (against the current folder, or against a drive's
// own current folder for `C:name`). The UTF-16 is handed over as it is, so a lone
// surrogate stays where it was.

#include <windows.h>

#include <string>

#include "SysUtils.h"

FileName ExpandFileName(const FileName& path)
{
    const std::wstring& given = path.native();
    // A `\\?\` path is already whole and is never parsed by the system; a path with a
    // null character inside would be cut short by it.
    if (given.empty() || given.rfind(L"\\\\?\\", 0) == 0 || given.find(L'\0') != std::wstring::npos)
        return path;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return path;
        if (length < full.size()) {
            full.resize(length);
            return FileName(std::move(full));
        }
        full.resize(length);
    }
}
