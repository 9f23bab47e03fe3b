// A path made absolute on POSIX systems: the current folder joined to it, byte for byte.
// Nothing is resolved: `link/..` means what the kernel makes of it, which only the kernel
// can tell, so `.` and `..` stay where they are.

#include <unistd.h>

#include <cerrno>
#include <string>

#include "SysUtils.h"

namespace {

// The current folder, or empty when the system cannot tell (a folder removed, or one that
// the user may no longer read up to the root).
std::string CurrentFolder()
{
    std::string folder(256, '\0');
    for (;;) {
        if (getcwd(folder.data(), folder.size())) {
            folder.resize(folder.find('\0'));
            return folder;
        }
        if (errno != ERANGE)
            return {};
        folder.resize(folder.size() * 2);
    }
}

} // namespace

FileName ExpandFileName(const FileName& path)
{
    const std::string& given = path.native();
    if (given.empty() || given.front() == '/')
        return path;
    std::string folder = CurrentFolder();
    // Only an absolute folder makes the path absolute.
    if (folder.empty() || folder.front() != '/')
        return path;
    if (folder.back() != '/')
        folder += '/';
    return FileName(folder + given);
}
