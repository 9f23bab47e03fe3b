#pragma once

#include <string>

// 8-bit text in the system's ANSI code page; an empty string stands for a missing value.
using AnsiString = std::string;

// Text in the platform's Unicode form (UTF-8 on this platform). A distinct type, so that
// the two encodings are never mixed up without a conversion.
using UnicodeString = std::u8string;
