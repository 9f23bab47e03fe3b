// Files on POSIX systems: the existence test and the export file's replacement.

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "SysUtils.h"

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

bool ReplaceFileContents(const UnicodeString& path, std::initializer_list<std::string_view> pieces)
{
    const std::filesystem::path target(path);
    if (target.empty() || !target.has_filename())
        return false;
    std::random_device random;
    std::filesystem::path temporary;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = target;
        temporary += ".tmp" + std::to_string(random());
        file = std::fopen(temporary.c_str(), "wbx"); // fails rather than reuse a file
    }
    if (!file)
        return false;
    bool written = true;
    for (const std::string_view piece : pieces)
        written = written && std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    std::error_code error;
    if (written)
        std::filesystem::rename(temporary, target, error);
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}
