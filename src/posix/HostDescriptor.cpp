// The descriptors that the host handed over: noted when the program starts, and written
// through when the export path names one of them.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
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

// The number of the descriptor that `link` names when it is an entry of this process's own
// descriptor table, whichever folder spells it: /proc/self/fd, /proc/thread-self/fd or the
// task folder of any of its threads (/proc/PID/task/TID/fd); -1 for a name there that is no
// number. Nothing for another process's descriptor, which its owner gives by naming it.
std::optional<long> OwnDescriptorNumber(const std::string& link)
{
    const std::string folder = FolderOf(link);
    struct stat named, own;
    if (::stat(folder.c_str(), &named) != 0)
        return -1;
    const bool table = (::stat("/proc/self/fd", &own) == 0 && SameFile(named, own)) ||
                       (::stat("/proc/thread-self/fd", &own) == 0 && SameFile(named, own));
    // A thread's: the folder named "fd" in its task folder, which sits in this process's.
    struct stat tasks, sameName;
    const bool thread = !table && ::stat((folder + "/../..").c_str(), &tasks) == 0 &&
                        ::stat("/proc/self/task", &own) == 0 && SameFile(tasks, own) &&
                        ::stat((folder + "/../fd").c_str(), &sameName) == 0 && SameFile(named, sameName);
    if (!table && !thread)
        return std::nullopt;
    const std::string name = link.substr(link.find_last_of('/') + 1);
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0' || errno != 0 || number < 0 || number > INT_MAX)
        return -1;
    return number;
}

// True when the descriptor `number` of this process is one that the host gave, and still
// stands for the file that it stood for then (`now`). A host that names a descriptor without
// passing it on must get a failure, not the text written into a socket, a pipe or a file
// that the program and its libraries hold for themselves, nor into a number that the
// program has since reused. Until the descriptors are noted, every one was given.
bool GivenByTheHost(long number, const struct stat& now)
{
    const auto& noted = HostDescriptors();
    return !noted || std::any_of(noted->begin(), noted->end(), [&](const HostDescriptor& given) {
        return given.fd == number && given.device == now.st_dev && given.inode == now.st_ino;
    });
}

// Writes the text into the regular file that the host's descriptor `fd` (named by `link`)
// has open for writing, through that descriptor itself: at its offset, or at the file's end
// when it appends, as a write of the host's own would go, so that the host's lines before
// it stay and the host's next ones follow it. Nothing after it is cut. The room is reserved
// first; a write that fails midway puts back what it covered, the file's length and the
// descriptor's offset.
bool WriteAtTheHostsOffset(int fd, const std::string& link, int flags, const FileText& pieces)
{
    struct stat old;
    if (::fstat(fd, &old) != 0)
        return false;
    const bool appends = (flags & O_APPEND) != 0;
    const off_t start = appends ? old.st_size : ::lseek(fd, 0, SEEK_CUR);
    if (start < 0)
        return false;
    const std::size_t total = TotalSize(pieces);
    bool reservable = true;
    if (!ReserveRoom(fd, start, total, reservable))
        return false;
    const std::size_t covered =
        start < old.st_size ? std::min<std::size_t>(total, static_cast<std::size_t>(old.st_size - start)) : 0;
    std::string oldText;
    const bool oldTextKept = covered == 0 || ReadOldText(link, old, start, covered, oldText);

    if (WriteText(fd, pieces) && ::fsync(fd) == 0)
        return true;
    // Where the old text could not be read, only the part of it before the export is kept.
    if (oldTextKept)
        (void)PutBackOldText(fd, start, oldText, old.st_size);
    else
        (void)::ftruncate(fd, start);
    if (!appends)
        (void)::lseek(fd, start, SEEK_SET);
    return false;
}

} // namespace

namespace posix_files {

// A write through a link that stands for an open file. One of the program's own descriptors
// that the host handed over open for writing on a regular file is written through as it is
// (`WriteAtTheHostsOffset`); the others go as a plain write goes: the kernel opens what the
// link stands for (a pipe or a device the same one; a file that the host only reads is
// written in place from its start, so that the host's descriptor reads the text there, also
// when the file has no name any more). Descriptors that the host did not give are refused.
bool WriteThroughDescriptor(const std::string& link, const FileText& pieces,
                            std::chrono::milliseconds stallLimit)
{
    const std::optional<long> own = OwnDescriptorNumber(link);
    if (own) {
        struct stat now;
        if (*own < 0 || ::fstat(static_cast<int>(*own), &now) != 0 || !GivenByTheHost(*own, now))
            return false;
        const int flags = ::fcntl(static_cast<int>(*own), F_GETFL);
        if (S_ISREG(now.st_mode) && flags >= 0 && (flags & O_ACCMODE) != O_RDONLY)
            return WriteAtTheHostsOffset(static_cast<int>(*own), link, flags, pieces);
    }
    Descriptor fd(OpenForWriting(link, stallLimit));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || (own && !GivenByTheHost(*own, st)))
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
