#include "SysUtils.h"

#include <filesystem>
#include <system_error>

int AnsiPos(const AnsiString& needle, const AnsiString& haystack)
{
    if (needle.empty())
        return 0;
    const auto at = haystack.find(needle);
    return at == AnsiString::npos ? 0 : static_cast<int>(at) + 1;
}

bool FileExists(const UnicodeString& path, bool followLink)
{
    if (path.empty())
        return false;
    std::error_code error;
    const std::filesystem::path where(path);
    const auto status = followLink ? std::filesystem::status(where, error)
                                   : std::filesystem::symlink_status(where, error);
    if (error)
        return false;
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}
