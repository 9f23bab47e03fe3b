#pragma once

#include <filesystem>
#include <string>
#include <utility>

// A file's name in the platform's own form, exactly as the system gave it and as its file
// functions take it back: the bytes of a path on POSIX systems (whatever their encoding),
// UTF-16 on Windows. The core only holds such names and hands them on; only the platform's
// system library reads what they say. There is deliberately no conversion from or to text:
// a trip through text is what loses the characters that a code page lacks.
class FileName {
public:
    using Native = std::filesystem::path::string_type;

    FileName() = default;
    explicit FileName(Native native) : native_(std::move(native)) {}

    const Native& native() const { return native_; }
    bool empty() const { return native_.empty(); }

    friend bool operator==(const FileName&, const FileName&) = default;

private:
    Native native_;
};
