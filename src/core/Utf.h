#pragma once

#include <string_view>

#include "AnsiString.h"

// Appends the UTF-8 form of one Unicode character.
void AppendUtf8(UnicodeString& out, char32_t codePoint);

// UTF-16 text in UTF-8; an unpaired surrogate becomes U+FFFD.
UnicodeString Utf8FromUtf16(std::u16string_view units);
