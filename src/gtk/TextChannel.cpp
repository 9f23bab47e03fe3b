#include "TextChannel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace {

// True for exactly the `size` bytes of the regular file behind `fd`, sealed against
// shrinking: a file that its writer could still shrink would fault on reading past its new
// end once mapped.
bool Acceptable(int fd, std::uint64_t size)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::uint64_t>(status.st_size) != size || size > std::numeric_limits<std::size_t>::max())
        return false;
    if (size == 0)
        return true; // nothing to read, nothing to map
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & F_SEAL_SHRINK);
}

std::shared_ptr<const void> Mapped(int fd, std::size_t length)
{
    void* bytes = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (bytes == MAP_FAILED)
        return nullptr;
    try {
        return std::shared_ptr<const void>(bytes, [length](const void* mapped) {
            munmap(const_cast<void*>(mapped), length);
        });
    } catch (...) {
        munmap(bytes, length);
        throw;
    }
}

} // namespace

bool ReadSentText(int fd, std::uint64_t size, PageValue::LentText& text)
{
    if (!Acceptable(fd, size))
        return false;
    if (size == 0) {
        text = {};
        return true;
    }
    // Mapped whole and read where it lies: no copy of its own to make.
    const auto length = static_cast<std::size_t>(size);
    std::shared_ptr<const void> mapped = Mapped(fd, length);
    if (!mapped)
        return false;
    text.holder = std::move(mapped);
    text.text = std::u8string_view(static_cast<const char8_t*>(text.holder.get()), length);
    return true;
}

bool ReadSentAnsiText(int fd, std::uint64_t size, HeldAnsiText& text)
{
    if (!Acceptable(fd, size))
        return false;
    const auto length = static_cast<std::size_t>(size);
    if (length == 0) {
        text = {};
        return true;
    }
    std::shared_ptr<const void> mapped = Mapped(fd, length);
    if (!mapped)
        return false;
    const std::string_view bytes(static_cast<const char*>(mapped.get()), length);
    text = HeldAnsiText(std::move(mapped), bytes);
    return true;
}
