#pragma once

#include <exception>
#include <string>

#include "AnsiString.h"

// The one family of errors of the system: each carries a message for the user.
class Exception : public std::exception {
public:
    explicit Exception(UnicodeString message);

    const UnicodeString& Message() const noexcept { return message_; }
    const char* what() const noexcept override;

private:
    UnicodeString message_;
};
