#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "AnsiString.h"

// Appends the UTF-8 form of one Unicode character.
void AppendUtf8(UnicodeString& out, char32_t codePoint);

// UTF-16 text in UTF-8; an unpaired surrogate becomes U+FFFD.
UnicodeString Utf8FromUtf16(std::u16string_view units);

// The same into `out`, which has room for kUtf8PerUtf16 bytes per unit; returns the number
// of bytes written. A surrogate pair cut by the end of `units` counts as unpaired, so a
// long text converted piece by piece must not be cut inside a pair (see Utf16PieceEnd).
inline constexpr std::size_t kUtf8PerUtf16 = 3;
std::size_t Utf8FromUtf16(std::u16string_view units, char8_t* out);

// Where a piece of at most `limit` (2 or more) units that starts at `units[0]` ends: at
// `limit`, or one unit before it when a surrogate pair would be cut there.
std::size_t Utf16PieceEnd(std::u16string_view units, std::size_t limit);

// The valid UTF-8 of `bytes` kept as it is, and each byte that does not begin or complete
// a well-formed sequence replaced by U+FFFD.
UnicodeString ValidUtf8(std::string_view bytes);
