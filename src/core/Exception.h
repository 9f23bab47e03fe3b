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

// The text that the standard error box shows for `error`: an Exception's own message; for
// any other error (no memory left, a library's error) a text of its own, so that the box is
// never empty.
UnicodeString ErrorMessage(std::exception_ptr error);
