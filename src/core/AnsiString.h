#pragma once

#include <string>

// 8-bit text in the system's ANSI code page; an empty string stands for a missing value.
using AnsiString = std::string;

// Unicode text, held as UTF-8 on every platform (the Windows layer converts it to UTF-16
// at the system's interfaces). A distinct type, so that the two encodings are never mixed
// up without a conversion.
using UnicodeString = std::u8string;
