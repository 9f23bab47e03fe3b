#include "TextChannel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

bool ReadSentText(int fd, std::uint64_t size, UnicodeString& text)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::uint64_t>(status.st_size) != size || size > text.max_size())
        return false;
    if (size == 0) {
        text.clear();
        return true;
    }
    // Mapped whole rather than read: no buffer of its own to fill first. A file that its
    // writer could still shrink would fault on reading past its new end, so only a file
    // sealed against shrinking is mapped.
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK))
        return false;
    void* bytes = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (bytes == MAP_FAILED)
        return false;
    text.assign(static_cast<const char8_t*>(bytes), static_cast<std::size_t>(size));
    munmap(bytes, static_cast<std::size_t>(size));
    return true;
}
