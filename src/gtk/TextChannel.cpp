#include "TextChannel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <limits>
#include <memory>

bool ReadSentText(int fd, std::uint64_t size, PageValue::LentText& text)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::uint64_t>(status.st_size) != size || size > std::numeric_limits<std::size_t>::max())
        return false;
    if (size == 0) {
        text = {};
        return true;
    }
    // Mapped whole and read where it lies: no copy of its own to make. A file that its
    // writer could still shrink would fault on reading past its new end, so only a file
    // sealed against shrinking is mapped.
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK))
        return false;
    const auto length = static_cast<std::size_t>(size);
    void* bytes = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (bytes == MAP_FAILED)
        return false;
    try {
        text.holder = std::shared_ptr<const void>(bytes, [length](const void* mapped) {
            munmap(const_cast<void*>(mapped), length);
        });
    } catch (...) {
        munmap(bytes, length);
        throw;
    }
    text.text = std::u8string_view(static_cast<const char8_t*>(bytes), length);
    return true;
}
