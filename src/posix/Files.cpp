// Files on POSIX systems: the existence test, the bounded read of the settings file and the
// export file's replacement. Paths are the bytes that the system gave, used as they are.

#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include "BoundedRead.h"
#include "FileWriting.h"
#include "SysUtils.h"

using namespace posix_files;

namespace {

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

// What a pipe still holds of what was written into it, not yet taken by its reader; -1 for
// another kind of descriptor, or where the system does not tell.
long long Untaken(int fd, bool pipe)
{
    int held = 0;
    return pipe && ::ioctl(fd, FIONREAD, &held) == 0 ? held : -1;
}

// Waits until `fd` takes more data; false when its reader has taken nothing for `limit`.
// A pipe turns writable only once a whole page of its buffer is free, so a reader that takes
// a little at a time leaves it full for long: what is left in it tells that the reader
// still takes, and each time it has, the bound starts again. Elsewhere the bound is of the
// wait for the descriptor to turn writable.
bool WaitWritable(int fd, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    constexpr milliseconds kLook(250); // how often a pipe is looked at
    struct stat st;
    const bool pipe = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    long long untaken = Untaken(fd, pipe);
    auto deadline = Clock::now() + limit;
    // A copy: the wait runs the program's events, which may install another.
    const StreamWait wait = InstalledStreamWait();
    auto slice = [&] {
        const auto left = std::max(std::chrono::ceil<milliseconds>(deadline - Clock::now()), milliseconds(0));
        return std::min(untaken >= 0 ? std::min(left, kLook) : left, milliseconds(INT_MAX));
    };
    for (;;) {
        pollfd watched{fd, POLLOUT, 0};
        const int ready = ::poll(&watched, 1, wait ? 0 : static_cast<int>(slice().count()));
        if (ready > 0)
            return true; // writable, or in error: the next write tells which
        if (ready < 0 && errno != EINTR)
            return false;
        const long long now = Untaken(fd, pipe);
        if (now >= 0 && now < untaken)
            deadline = Clock::now() + limit; // the reader has taken some
        untaken = now;
        if (Clock::now() >= deadline)
            return false;
        if (wait)
            wait(fd, slice());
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

// The name that the text of the link at `link` stands for.
std::string LinkTextFollowed(const std::string& link, const std::string& text)
{
    if (text.front() == '/')
        return text;
    const std::string folder = FolderOf(link);
    return (folder == "/" ? folder : folder + "/") + text;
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

} // namespace

std::uint64_t posix_files::TotalSize(const FileText& pieces)
{
    return pieces.Size();
}

namespace {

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

// Gives the new file open at `fd` what the file replaced (`existing`, open at `existingFd`)
// has: its owner and group, its permission bits, its extended attributes and its ACL. The
// new file's own ids are read back: a folder with the set-group-ID bit, a mount with grpid
// or a server that maps the user gives it ids other than the program's.
Replacement GiveWhatTheFileHad(int fd, int existingFd, const struct stat& existing)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return Replacement::Failed;
    if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0)
        return Replacement::NotPossible;
    if (::fchmod(fd, existing.st_mode & 07777) != 0)
        return Replacement::NotPossible;
    if (!CopyAttributes(existingFd, fd))
        return AfterError(errno) == Replacement::NoRoom ? Replacement::NoRoom : Replacement::NotPossible;
    return Replacement::Done;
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
        // The file keeps what it had, as in a plain write; where the new file cannot be
        // given it, the file is written in place instead.
        const Replacement given = GiveWhatTheFileHad(fd.Get(), existingFd, *existing);
        if (given != Replacement::Done)
            return giveUp(given);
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

// True on a file system that writes every change to new blocks (copy on write, or a log
// of changes): there, writing over a file's text needs as much free room as a new copy of
// it, so a disk too full for the copy is too full for that write as well. XFS shares
// blocks between files (reflink) and is counted among them.
bool CopiesOnWrite(int fd)
{
#ifdef __linux__
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return true;
    constexpr unsigned long kBcachefs = 0xca451a4e, kZfs = 0x2fc12fc1;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case NILFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case kBcachefs:
    case kZfs:
        return true;
    default:
        return false;
    }
#else
    (void)fd;
    return false;
#endif
}

} // namespace

namespace posix_files {

bool WriteText(int fd, const FileText& pieces)
{
    return WritePieces(fd, pieces, kStreamStallLimit);
}

// Makes sure that the `length` bytes from `from` of the open file `fd` have their blocks on
// the disk, without changing its text or its length: a hole gets blocks of its own, so that
// the write over the old text cannot run out of room midway. False when the disk has no room
// for them; `supported` tells whether the file system could tell.
bool ReserveRoom(int fd, off_t from, std::size_t length, bool& supported)
{
    supported = true;
    if (length == 0)
        return true;
#ifdef __linux__
    int result;
    while ((result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, static_cast<off_t>(length))) != 0 && errno == EINTR) {
    }
    if (result == 0)
        return true;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
        return false;
#endif
    supported = false;
    return true;
}

// The old text that a write in place covers (`length` bytes from `from`), read back through a
// descriptor of its own (the file was opened only for writing). False when it cannot be read:
// the user may write the file but not read it.
bool ReadOldText(const std::string& target, const struct stat& file, off_t from, std::size_t length, std::string& text)
{
    Descriptor reader(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!reader.Valid() || ::fstat(reader.Get(), &st) != 0 || !SameFile(st, file))
        return false;
    text.assign(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t done = ::pread(reader.Get(), text.data() + got, length - got, from + static_cast<off_t>(got));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        got += static_cast<std::size_t>(done);
    }
    return true;
}

// Puts the old text back after a write in place that failed midway: its bytes from `from`,
// read before, and its length. They go into blocks that the file held or that were reserved.
bool PutBackOldText(int fd, off_t from, const std::string& text, off_t length)
{
    for (std::size_t put = 0; put < text.size();) {
        const ssize_t done = ::pwrite(fd, text.data() + put, text.size() - put, from + static_cast<off_t>(put));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        put += static_cast<std::size_t>(done);
    }
    return ::ftruncate(fd, length) == 0 && ::fsync(fd) == 0;
}

// A plain write of the regular file at `target`: written over from its start, cut to the
// text's length, flushed. `existing` is the file opened for writing, or not valid when there
// is no file yet. The room that the text needs is reserved first, so a disk that lacks it
// leaves the old file whole; where the file system cannot reserve, and `roomShort` tells
// that the disk had no room for a copy, the text goes only where it fits in the blocks that
// a file without holes already holds. A write that fails midway leaves no partial text: a
// file made here is removed, an existing one gets its old text back (emptied only when that
// text could not be read beforehand, or put back).
bool WriteRegularInPlace(const std::string& target, Descriptor& existing, const FileText& pieces,
                         bool roomShort)
{
    const std::size_t total = TotalSize(pieces);
    const bool created = !existing.Valid();
    struct stat old {};
    std::string oldText;
    bool oldTextKept = false;
    if (created) {
        existing.Reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
        if (!existing.Valid())
            return false;
    } else {
        if (::fstat(existing.Get(), &old) != 0)
            return false;
        bool reservable = true;
        if (!ReserveRoom(existing.Get(), 0, total, reservable))
            return false;
        const unsigned long long held = static_cast<unsigned long long>(old.st_blocks) * 512;
        if (!reservable && roomShort && (held < static_cast<unsigned long long>(old.st_size) || total > held))
            return false;
        // Where every change goes to new blocks, a reservation promises nothing: the disk
        // must have room for the whole text, and for the old one to go back.
        struct statvfs fs;
        if (CopiesOnWrite(existing.Get()) &&
            (::fstatvfs(existing.Get(), &fs) != 0 ||
             static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize <
                 total + std::min<unsigned long long>(total, static_cast<unsigned long long>(old.st_size))))
            return false;
        oldTextKept = ReadOldText(target, old, 0, std::min<std::size_t>(total, static_cast<std::size_t>(old.st_size)), oldText);
    }
    const int fd = existing.Get();
    const bool written = ::lseek(fd, 0, SEEK_SET) == 0 && WritePieces(fd, pieces, kStreamStallLimit) &&
                         ::ftruncate(fd, static_cast<off_t>(total)) == 0 && ::fsync(fd) == 0;
    if (!written) {
        if (created)
            ::unlink(target.c_str());
        else if (!oldTextKept || !PutBackOldText(fd, 0, oldText, old.st_size))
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

// Opens `path` for writing as a plain write opens it, but without waiting for a pipe's
// reader. A regular file under another process's lease (a file server's, which is the only
// case where opening a file gives EWOULDBLOCK) is opened again and again while its holder is
// asked to give the lease up, with the program's events running between two tries (the
// window answers), for at most `limit`: then it fails with EWOULDBLOCK.
int OpenForWriting(const std::string& path, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    // A copy: the wait runs the program's events, which may install another.
    const StreamWait wait = InstalledStreamWait();
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 || errno != EWOULDBLOCK || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return fd;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            errno = EWOULDBLOCK;
            return -1;
        }
        const auto pause = std::min(left, std::chrono::milliseconds(50));
        if (wait)
            wait(-1, pause);
        else
            ::poll(nullptr, 0, static_cast<int>(pause.count()));
    }
}

} // namespace posix_files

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
    Descriptor existing(OpenForWriting(target, stallLimit));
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
        // No room for a second copy: the text still goes in place where the disk has the
        // room that it needs (the blocks that the file holds, and free ones); otherwise,
        // and wherever a write over the old text needs new blocks of its own, the file stays
        // as it was.
        if (!existing.Valid() || CopiesOnWrite(existing.Get()))
            return false;
        return WriteRegularInPlace(target, existing, pieces, true);
    case Replacement::NotPossible:
        break;
    }
    return WriteRegularInPlace(target, existing, pieces);
}

namespace {

// The whole of a regular file, mapped for reading, without reading it into memory first.
class MappedFile {
public:
    explicit MappedFile(int fd)
    {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return;
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ == 0) {
            valid_ = true;
            return;
        }
        void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED)
            return;
        data_ = static_cast<const char*>(at);
        valid_ = true;
    }
    ~MappedFile()
    {
        if (data_)
            ::munmap(const_cast<char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool Valid() const { return valid_; }
    std::string_view View() const { return {data_ ? data_ : "", size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool valid_ = false;
};

bool MoveWithoutReplacing(const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system that cannot rename without replacing: a second name, then the first
    // goes.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

bool MoveFileInto(const FileName& arrived, const FileName& path, bool replace)
{
    const std::string& from = arrived.native();
    const std::string& to = path.native();
    if (from.empty() || to.empty() || to.back() == '/')
        return false;
    Descriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat made;
    if (!source.Valid() || ::fstat(source.Get(), &made) != 0 || !S_ISREG(made.st_mode))
        return false;
    if (!replace) {
        if (::fsync(source.Get()) != 0 || !MoveWithoutReplacing(from, to))
            return false;
        FlushFolderOf(to);
        return true;
    }
    struct stat named;
    const bool gone = ::lstat(to.c_str(), &named) != 0;
    if (gone && errno != ENOENT)
        return false;
    if (gone || S_ISLNK(named.st_mode)) {
        // Nothing of that name any more, or a link, which the file replaces.
        if (::fsync(source.Get()) != 0 || ::rename(from.c_str(), to.c_str()) != 0)
            return false;
        FlushFolderOf(to);
        return true;
    }
    // Opened first as a plain write opens it: a file that the user may not write is refused.
    Descriptor existing(OpenForWriting(to, std::chrono::milliseconds(0)));
    struct stat st;
    if (!existing.Valid() || ::fstat(existing.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Other names of the same file reach the new text only through a write in place.
    Replacement outcome = st.st_nlink > 1 ? Replacement::NotPossible
                                          : GiveWhatTheFileHad(source.Get(), existing.Get(), st);
    if (outcome == Replacement::Done) {
        if (::fsync(source.Get()) != 0)
            return false;
        if (::rename(from.c_str(), to.c_str()) == 0) {
            FlushFolderOf(to);
            return true;
        }
        outcome = AfterError(errno);
    }
    if (outcome == Replacement::Failed)
        return false;
    // The arrived file's text goes into the file replaced, as the export's text would (the
    // room reserved first, so that a disk that has too little leaves the old text whole).
    const MappedFile text(source.Get());
    if (!text.Valid())
        return false;
    if (!WriteRegularInPlace(to, existing, {text.View()}))
        return false;
    ::unlink(from.c_str());
    return true;
}
