#pragma once

// What the export's write (Files.cpp) and the write into a descriptor that the host handed
// over (HostDescriptor.cpp) share.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "FileText.h"

namespace posix_files {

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

inline std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

inline bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::uint64_t TotalSize(const FileText& pieces);

// Writes all of the pieces into `fd`, one after the other, from where it stands.
bool WriteText(int fd, const FileText& pieces);

// The room for `length` bytes from `from` of `fd` reserved; false when the disk has none.
bool ReserveRoom(int fd, off_t from, std::size_t length, bool& supported);

// The `length` bytes from `from` of the file `file`, read through `target`; and put back.
bool ReadOldText(const std::string& target, const struct stat& file, off_t from, std::size_t length, std::string& text);
bool PutBackOldText(int fd, off_t from, const std::string& text, off_t length);

// Opens `path` for writing as a plain write opens it, but without waiting for a pipe's reader
// nor, longer than `limit`, for another process's lease to be given up.
int OpenForWriting(const std::string& path, std::chrono::milliseconds limit);

// A plain write of the regular file at `target`, open in `existing` (or not valid: no file yet).
bool WriteRegularInPlace(const std::string& target, Descriptor& existing, const FileText& pieces,
                         bool roomShort = false);

// A write to a pipe or a device, open in `fd`, which is closed after it.
bool WriteStream(Descriptor& fd, const FileText& pieces, std::chrono::milliseconds stallLimit);

// A write through `link`, a link of the process file system that stands for an open file.
bool WriteThroughDescriptor(const std::string& link, const FileText& pieces,
                            std::chrono::milliseconds stallLimit);

} // namespace posix_files
