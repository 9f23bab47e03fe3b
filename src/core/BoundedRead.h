#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The reading loop of ReadFileBounded, the same on every system: `read` fills up to its
// second argument's count of bytes and gives how many it read, 0 at the end, or a negative
// number on an error. `expected` is the size that the file had when it was opened; a file
// that grows past `limit` while it is read is refused.
bool ReadUpToLimit(std::size_t expected, std::size_t limit,
                   const std::function<std::ptrdiff_t(char* into, std::size_t count)>& read, std::string& bytes);
