// Debian's GoogleTest library is built as C++17, so its printer for char8_t strings, which
// the C++20 headers declare, is missing from it. This supplies one.

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace testing::internal {
void PrintU8StringTo(const ::std::u8string& s, ::std::ostream* os)
{
    *os << '"' << std::string(s.begin(), s.end()) << '"';
}
} // namespace testing::internal
