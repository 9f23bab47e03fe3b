// Files on POSIX systems: the existence test, the bounded read of the settings file and the
// export file's replacement.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

std::string PathOf(const UnicodeString& path)
{
    return std::string(Utf8Chars(path), path.size());
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t done = ::write(fd, data.data(), data.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a write to `path` reaches: the end of a chain of links, or `path` itself.
std::string WriteTarget(const std::string& path)
{
    std::string target = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return target;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length <= 0)
            return target;
        link.resize(static_cast<std::size_t>(length));
        target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
    }
    return target;
}

// A path that exists and is not a regular file (a pipe, a device) is written to as it is:
// it can be neither replaced nor given a file beside it. A pipe that nobody reads fails at
// once instead of waiting.
bool WriteInPlace(const std::string& path, std::initializer_list<std::string_view> pieces)
{
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    bool written = true;
    for (const std::string_view piece : pieces)
        written = written && WriteAll(fd.Get(), piece);
    return fd.Close() && written;
}

} // namespace

bool FileExists(const UnicodeString& path, bool followLink)
{
    if (path.empty())
        return false;
    struct stat st;
    const std::string where = PathOf(path);
    const int result = followLink ? ::stat(where.c_str(), &st) : ::lstat(where.c_str(), &st);
    return result == 0 && (S_ISREG(st.st_mode) || (!followLink && S_ISLNK(st.st_mode)));
}

bool ReadFileBounded(const UnicodeString& path, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    // Opened without waiting: a pipe with no writer, or a device, never blocks the caller;
    // then what was opened is checked, not what the path named a moment before.
    Descriptor fd(::open(PathOf(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > limit)
        return false;
    std::string content(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        const ssize_t done = ::read(fd.Get(), content.data() + used, content.size() - used);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return false;
        if (done == 0)
            break;
        used += static_cast<std::size_t>(done);
        if (used > limit)
            return false; // it grew while being read
        if (used == content.size())
            content.resize(std::min(content.size() * 2, limit + 1));
    }
    content.resize(used);
    bytes = std::move(content);
    return true;
}

bool ReplaceFileContents(const UnicodeString& path, std::initializer_list<std::string_view> pieces)
{
    if (path.empty() || path.back() == u8'/')
        return false;
    // Through a link, its target receives the text, as a plain write would give it.
    const std::string target = WriteTarget(PathOf(path));
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return false;
    if (exists && !S_ISREG(existing.st_mode))
        return WriteInPlace(target, pieces);

    std::random_device random;
    std::string temporary;
    Descriptor fd;
    for (int attempt = 0; attempt < 16 && !fd.Valid(); ++attempt) {
        temporary = target + ".tmp" + std::to_string(random());
        // O_EXCL fails rather than reuse a file, or follow a link, already there.
        fd.Reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    }
    if (!fd.Valid())
        return false;
    bool written = true;
    for (const std::string_view piece : pieces)
        written = written && WriteAll(fd.Get(), piece);
    // The file replaced keeps its permissions; the new file reaches the disk before it
    // takes the old one's place.
    if (exists)
        written = written && ::fchmod(fd.Get(), existing.st_mode & 07777) == 0;
    written = written && ::fsync(fd.Get()) == 0;
    written = fd.Close() && written;
    if (written)
        written = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    // And the folder's new entry too, before the host is told the work is done.
    Descriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Valid())
        ::fsync(folder.Get());
    return true;
}
