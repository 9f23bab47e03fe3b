// The descriptors that the host handed over: noted when the program starts, and written
// through when the export path names one of them.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FileWriting.h"
#include "Files.h"

using namespace posix_files;

namespace {

struct HostDescriptor {
    int fd;
    dev_t device;
    ino_t inode;
};

// The descriptors that the program had when it started, once noted.
std::optional<std::vector<HostDescriptor>>& HostDescriptors()
{
    static std::optional<std::vector<HostDescriptor>> noted;
    return noted;
}

// True when `link`, a link of this process's own descriptor folder, stands for a descriptor
// that the host did not give (`opened` is what it opened): one of the program's own, or a
// number that the program has since reused. A host that names a descriptor without passing
// it on must get a failure, not the text written into a socket, a pipe or a file that the
// program and its libraries hold for themselves.
bool OwnDescriptorNotGiven(const std::string& link, const struct stat& opened)
{
    const auto& noted = HostDescriptors();
    if (!noted)
        return false;
    struct stat folder, own;
    if (::stat(FolderOf(link).c_str(), &folder) != 0)
        return true;
    if ((::stat("/proc/self/fd", &own) != 0 || !SameFile(folder, own)) &&
        (::stat("/proc/thread-self/fd", &own) != 0 || !SameFile(folder, own)))
        return false; // another process's descriptor, which its owner gives by naming it
    const std::string name = link.substr(link.find_last_of('/') + 1);
    char* end = nullptr;
    const long number = std::strtol(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0')
        return true;
    return std::none_of(noted->begin(), noted->end(), [&](const HostDescriptor& given) {
        return given.fd == number && given.device == opened.st_dev && given.inode == opened.st_ino;
    });
}

} // namespace

namespace posix_files {

// A write through a link that stands for an open file goes as a plain write goes: the
// kernel opens what the link stands for; a regular file is written in place, so that the
// host's own descriptor reads the text, also when the file has no name any more.
bool WriteThroughDescriptor(const std::string& link, std::initializer_list<std::string_view> pieces,
                            std::chrono::milliseconds stallLimit)
{
    Descriptor fd(OpenForWriting(link));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || OwnDescriptorNotGiven(link, st))
        return false;
    return S_ISREG(st.st_mode) ? WriteRegularInPlace(link, fd, pieces) : WriteStream(fd, pieces, stallLimit);
}

} // namespace posix_files

void NoteHostDescriptors()
{
#ifdef __linux__
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return; // unknown: every descriptor stays open to a write
    std::vector<HostDescriptor> noted;
    const int listing = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        struct stat st;
        if (end == entry->d_name || *end != '\0' || number == listing || number > INT_MAX ||
            ::fstat(static_cast<int>(number), &st) != 0)
            continue;
        noted.push_back({static_cast<int>(number), st.st_dev, st.st_ino});
    }
    ::closedir(folder);
    HostDescriptors() = std::move(noted);
#endif
}
