#include "BoundedRead.h"

#include <algorithm>

bool ReadUpToLimit(std::size_t expected, std::size_t limit,
                   const std::function<std::ptrdiff_t(char* into, std::size_t count)>& read, std::string& bytes)
{
    bytes.clear();
    if (expected > limit)
        return false;
    std::string content(expected + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        const std::ptrdiff_t done = read(content.data() + used, content.size() - used);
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
