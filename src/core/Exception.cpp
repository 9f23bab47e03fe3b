#include "Exception.h"

#include <utility>

Exception::Exception(UnicodeString message) : message_(std::move(message)) {}

const char* Exception::what() const noexcept
{
    return reinterpret_cast<const char*>(message_.c_str());
}
