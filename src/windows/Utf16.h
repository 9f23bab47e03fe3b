#pragma once

// UTF-8, the program's own form of Unicode text, and UTF-16, the form of the Windows
// interfaces. Invalid input becomes U+FFFD, one for each sequence that cannot be read.

#include <string>
#include <string_view>

std::wstring WideFromUtf8(std::u8string_view text);
std::u8string Utf8FromWide(std::wstring_view text);
