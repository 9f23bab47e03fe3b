// Files on POSIX systems: the existence test, the bounded read of the settings file and the
// export file's replacement. Paths are the bytes that the system gave, used as they are.

#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include "BoundedRead.h"
#include "SysUtils.h"

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset(int fd)
    {
        Close();
        fd_ = fd;
    }
    bool Close()
    {
        const bool closed = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

private:
    int fd_;
};

// A reader that goes away makes a write to its pipe fail with EPIPE; the signal that comes
// with it must not end the program. It is held back while the write runs and dropped if it
// came (unless one was already waiting before).
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    ~SigpipeHeld()
    {
        sigset_t pending;
        sigemptyset(&pending);
        if (!wasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{};
            while (sigtimedwait(&set_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t set_;
    sigset_t previous_;
    bool wasPending_ = false;
};

StreamWait& InstalledStreamWait()
{
    static StreamWait wait;
    return wait;
}

// Waits until `fd` takes more data; false when it has not within `limit`.
bool WaitWritable(int fd, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    // A copy: the wait runs the program's events, which may install another.
    const StreamWait wait = InstalledStreamWait();
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{fd, POLLOUT, 0};
        const int timeout = wait || left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), INT_MAX));
        const int ready = ::poll(&watched, 1, timeout);
        if (ready > 0)
            return true; // writable, or in error: the next write tells which
        if (ready < 0 && errno != EINTR)
            return false;
        if (left.count() <= 0)
            return false;
        if (wait)
            wait(fd, left);
    }
}

// Writes all of `data`. On a descriptor opened without waiting (a pipe, a device), a write
// that cannot go on waits for the reader, but no longer than `stallLimit` at a time. In
// pieces of at most kFilePieceSize: one write of many megabytes makes the kernel prepare
// the file's memory for all of it at once, which costs several times as much.
bool WriteAll(int fd, std::string_view data, std::chrono::milliseconds stallLimit)
{
    while (!data.empty()) {
        const ssize_t done = ::write(fd, data.data(), std::min(data.size(), kFilePieceSize));
        if (done > 0) {
            data.remove_prefix(static_cast<std::size_t>(done));
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd, stallLimit))
            continue;
        return false;
    }
    return true;
}

bool WritePieces(int fd, const FileText& pieces, std::chrono::milliseconds stallLimit)
{
    for (const std::string_view piece : pieces)
        if (!WriteAll(fd, piece, stallLimit))
            return false;
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name that the text of the link at `link` stands for.
std::string LinkTextFollowed(const std::string& link, const std::string& text)
{
    if (text.front() == '/')
        return text;
    const std::string folder = FolderOf(link);
    return (folder == "/" ? folder : folder + "/") + text;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True for a link of the process file system that stands for an open file rather than for
// a name (/proc/self/fd/N, where /dev/fd/N and /dev/stdout lead): the kernel opens the file
// itself, whatever the text says ("pipe:[N]", "/file (deleted)", or the name that the file
// had when it was opened), and the host that holds it open must read the text there. Told
// by what the link is, not by how the path is spelt: the only other links of that file
// system (/proc/self, /proc/mounts) are relative names that lead where the kernel does.
bool IsDescriptorLink(const std::string& link, const std::string& text)
{
#ifdef __linux__
    struct statfs fs;
    if (::statfs(FolderOf(link).c_str(), &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC)
        return false;
    if (text.front() == '/')
        return true;
    struct stat kernel, followed;
    return ::stat(link.c_str(), &kernel) != 0 || ::stat(LinkTextFollowed(link, text).c_str(), &followed) != 0 ||
           !SameFile(kernel, followed);
#else
    (void)link;
    (void)text;
    return false;
#endif
}

// The name that a write to `path` reaches: the end of a chain of links, or `path` itself;
// `descriptor` tells that the chain ends at a link that stands for an open file, which is
// then `target` and is written through as it is. False for a loop of links (or a chain
// longer than the system would follow) and for a link that cannot be read.
bool WriteTarget(const std::string& path, std::string& target, bool& descriptor)
{
    target = path;
    descriptor = false;
    for (int depth = 0; depth <= 40; ++depth) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true; // what is missing or unreachable is for the open to report
        std::string link(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size())
            return false;
        link.resize(static_cast<std::size_t>(length));
        if (IsDescriptorLink(target, link)) {
            descriptor = true;
            return true;
        }
        target = LinkTextFollowed(target, link);
    }
    errno = ELOOP;
    return false;
}

void FlushFolderOf(const std::string& path)
{
    Descriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Valid())
        ::fsync(folder.Get());
}

enum class Replacement { Done, Failed, NotPossible, NoRoom };

// What an error while the new file is made, written or put in place leaves. Some say that
// the new file cannot be made or put in the file's place, where a plain write may still
// succeed: a folder that the user may not write, a sticky folder, a name too long for the
// new file's, a file mounted in place. Others that the disk, or the user's quota, has no
// room for a second copy of the file.
Replacement AfterError(int error)
{
    if (error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG || error == EBUSY ||
        error == EXDEV || error == EMLINK)
        return Replacement::NotPossible;
    if (error == ENOSPC || error == EDQUOT)
        return Replacement::NoRoom;
    return Replacement::Failed;
}

std::uint64_t TotalSize(const FileText& pieces)
{
    return pieces.Size();
}

// The names of a file's extended attributes (its ACL among them, as an attribute of the
// system's namespace). A file system without them gives none.
bool ListAttributes(int fd, std::vector<std::string>& names)
{
    names.clear();
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size > 0 ? ::flistxattr(fd, list.data(), list.size()) : 0;
        if (got < 0 && errno == ERANGE)
            continue; // they grew in the meantime
        if (got < 0)
            return false;
        list.resize(static_cast<std::size_t>(got));
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t end = std::min(list.find('\0', at), list.size());
            if (end > at)
                names.emplace_back(list, at, end - at);
            at = end + 1;
        }
        return true;
    }
}

bool ReadAttribute(int fd, const std::string& name, std::string& value)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size > 0 ? ::fgetxattr(fd, name.c_str(), value.data(), value.size()) : 0;
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return false;
        value.resize(static_cast<std::size_t>(got));
        return true;
    }
}

// Gives the file `to` the extended attributes of `from`, and only those: an ACL that the
// folder's default gave the new file goes when the file replaced had none, and the file
// replaced's ACL brings its entries and its mask (the group's bits) along. False when one
// of them cannot be read or given.
bool CopyAttributes(int from, int to)
{
    std::vector<std::string> names, present;
    if (!ListAttributes(from, names) || !ListAttributes(to, present))
        return false;
    for (const std::string& name : present)
        if (std::find(names.begin(), names.end(), name) == names.end() && ::fremovexattr(to, name.c_str()) != 0)
            return false;
    std::string value;
    for (const std::string& name : names)
        if (!ReadAttribute(from, name, value) || ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    return true;
}

// Writes a new file beside `target` and renames it over `target`. `existing` describes the
// file replaced, open at `existingFd`, or is null for a new file.
Replacement ReplaceThroughNewFile(const std::string& target, int existingFd, const struct stat* existing,
                                  const FileText& pieces)
{
    // Other names of the same file would keep the old text: only a write in place reaches
    // them, as it would in a plain write.
    if (existing && existing->st_nlink > 1)
        return Replacement::NotPossible;

    // The new file has its final permission bits before any data is in it: those of the
    // file replaced, or the default of a new file (the umask applies).
    const mode_t mode = existing ? (existing->st_mode & 07777) : 0666;
    std::random_device random;
    std::string temporary;
    Descriptor fd;
    for (int attempt = 0; attempt < 16 && !fd.Valid(); ++attempt) {
        temporary = target + ".tmp" + std::to_string(random());
        // O_EXCL fails rather than reuse a file, or follow a link, already there.
        fd.Reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
        if (!fd.Valid() && errno != EEXIST)
            return AfterError(errno);
    }
    if (!fd.Valid())
        return Replacement::Failed;

    auto giveUp = [&](Replacement result) {
        fd.Close();
        ::unlink(temporary.c_str());
        return result;
    };
    if (existing) {
        // The file keeps its owner and group, as in a plain write; where the new file
        // cannot be given them, the file is written in place instead. The new file's own
        // are read back: a folder with the set-group-ID bit, a mount with grpid or a
        // server that maps the user gives it ids other than the program's.
        struct stat made {};
        if (::fstat(fd.Get(), &made) != 0)
            return giveUp(Replacement::Failed);
        if ((made.st_uid != existing->st_uid || made.st_gid != existing->st_gid) &&
            ::fchown(fd.Get(), existing->st_uid, existing->st_gid) != 0)
            return giveUp(Replacement::NotPossible);
        if (::fchmod(fd.Get(), mode) != 0)
            return giveUp(Replacement::Failed);
        // The same for its extended attributes and its ACL.
        if (!CopyAttributes(existingFd, fd.Get()))
            return giveUp(AfterError(errno) == Replacement::NoRoom ? Replacement::NoRoom : Replacement::NotPossible);
    }
    // The new file reaches the disk before it takes the old one's place.
    if (!WritePieces(fd.Get(), pieces, kStreamStallLimit) || ::fsync(fd.Get()) != 0 || !fd.Close())
        return giveUp(AfterError(errno) == Replacement::NoRoom ? Replacement::NoRoom : Replacement::Failed);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return giveUp(AfterError(errno));
    // And the folder's new entry too, before the host is told the work is done.
    FlushFolderOf(target);
    return Replacement::Done;
}

// A plain write of the regular file at `target`: written over from its start, cut to the
// text's length, flushed; writing over the old text first takes no room beyond the file's
// own. `existing` is the file opened for writing, or not valid when there is no file yet.
// A write that fails leaves no partial text: a file made here is removed, an existing one
// emptied.
bool WriteRegularInPlace(const std::string& target, Descriptor& existing, const FileText& pieces)
{
    const bool created = !existing.Valid();
    if (created) {
        existing.Reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
        if (!existing.Valid())
            return false;
    }
    const int fd = existing.Get();
    const bool written = ::lseek(fd, 0, SEEK_SET) == 0 && WritePieces(fd, pieces, kStreamStallLimit) &&
                         ::ftruncate(fd, static_cast<off_t>(TotalSize(pieces))) == 0 && ::fsync(fd) == 0;
    if (!written) {
        if (created)
            ::unlink(target.c_str());
        else
            (void)::ftruncate(fd, 0);
        existing.Close();
        return false;
    }
    if (!existing.Close())
        return false;
    if (created)
        FlushFolderOf(target);
    return true;
}

// A pipe or a device can be neither replaced nor given a file beside it: it is written to
// as it is.
bool WriteStream(Descriptor& fd, const FileText& pieces, std::chrono::milliseconds stallLimit)
{
    const SigpipeHeld held;
    const bool written = WritePieces(fd.Get(), pieces, stallLimit);
    return fd.Close() && written;
}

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

// Opens `path` for writing as a plain write opens it, but without waiting for a pipe's
// reader. A regular file under another process's lease (a file server's, which is the only
// case where opening a file gives EWOULDBLOCK) is opened again, waiting as a plain write
// waits for the lease to be given up.
int OpenForWriting(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 && errno == EWOULDBLOCK && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd;
}

// A write through a link that stands for an open file goes as a plain write goes: the
// kernel opens what the link stands for; a regular file is written in place, so that the
// host's own descriptor reads the text, also when the file has no name any more.
bool WriteThroughDescriptor(const std::string& link, const FileText& pieces,
                            std::chrono::milliseconds stallLimit)
{
    Descriptor fd(OpenForWriting(link));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || OwnDescriptorNotGiven(link, st))
        return false;
    return S_ISREG(st.st_mode) ? WriteRegularInPlace(link, fd, pieces) : WriteStream(fd, pieces, stallLimit);
}

} // namespace

bool FileExists(const FileName& path, bool followLink)
{
    if (path.empty())
        return false;
    struct stat st;
    const std::string& where = path.native();
    const int result = followLink ? ::stat(where.c_str(), &st) : ::lstat(where.c_str(), &st);
    return result == 0 && (S_ISREG(st.st_mode) || (!followLink && S_ISLNK(st.st_mode)));
}

bool ReadFileBounded(const FileName& path, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    // Opened without waiting: a pipe with no writer, or a device, never blocks the caller;
    // then what was opened is checked, not what the path named a moment before.
    Descriptor fd(::open(path.native().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > limit)
        return false;
    return ReadUpToLimit(static_cast<std::size_t>(st.st_size), limit, [&](char* into, std::size_t count) {
        for (;;) {
            const ssize_t done = ::read(fd.Get(), into, count);
            if (done >= 0 || errno != EINTR)
                return static_cast<std::ptrdiff_t>(done);
        }
    }, bytes);
}

bool ReplaceFileContents(const FileName& path, const FileText& pieces)
{
    return ReplaceFileContents(path, pieces, kStreamStallLimit);
}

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

void SetStreamWait(StreamWait wait)
{
    InstalledStreamWait() = std::move(wait);
}

bool ReplaceFileContents(const FileName& path, const FileText& pieces,
                         std::chrono::milliseconds stallLimit)
{
    const std::string& given = path.native();
    if (given.empty() || given.back() == '/' || given.find('\0') != std::string::npos)
        return false;
    // Through a link, its target receives the text, as a plain write would give it.
    std::string target;
    bool descriptor = false;
    if (!WriteTarget(given, target, descriptor))
        return false;
    if (descriptor)
        return WriteThroughDescriptor(target, pieces, stallLimit);

    // Opened first as a plain write opens it, so that a file that the user may not write is
    // refused, never replaced behind the user's back. Without waiting: a pipe that nobody
    // reads fails at once.
    Descriptor existing(OpenForWriting(target));
    struct stat st;
    if (existing.Valid()) {
        if (::fstat(existing.Get(), &st) != 0)
            return false;
        if (!S_ISREG(st.st_mode))
            return WriteStream(existing, pieces, stallLimit);
    } else if (errno != ENOENT) {
        return false; // no access, a folder, a pipe without a reader, a loop in the folders...
    }

    switch (ReplaceThroughNewFile(target, existing.Get(), existing.Valid() ? &st : nullptr, pieces)) {
    case Replacement::Done:
        return true;
    case Replacement::Failed:
        return false;
    case Replacement::NoRoom:
        // No room for a second copy: the text still goes in place where it fits in the room
        // that the file already takes; otherwise the file stays as it was.
        if (!existing.Valid() ||
            TotalSize(pieces) > std::max<unsigned long long>(static_cast<unsigned long long>(st.st_size),
                                                             static_cast<unsigned long long>(st.st_blocks) * 512))
            return false;
        break;
    case Replacement::NotPossible:
        break;
    }
    return WriteRegularInPlace(target, existing, pieces);
}
