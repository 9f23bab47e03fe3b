#pragma once

// JSON strings for the tests' helper programs, which print or record what they see as JSON.

#include <cstdio>
#include <string>
#include <string_view>

// Appends `text`, UTF-8, to `out` as a JSON string: quotes and backslashes escaped, control
// characters as \u escapes, every other byte as it is.
inline void AppendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}
