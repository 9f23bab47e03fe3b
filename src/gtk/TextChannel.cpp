#include "TextChannel.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

bool ReadSentText(int fd, std::uint64_t size, UnicodeString& text)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::uint64_t>(status.st_size) != size || size > text.max_size())
        return false;
    text.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            text.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
