#pragma once

#include <string_view>

#include "AnsiString.h"

// UnicodeToAnsi done by iconv alone (and the bytes that only Windows maps), for any code page. UnicodeToAnsi itself takes a
// faster way for the common single-byte code pages and gives the same bytes as this.
AnsiString UnicodeToAnsiThroughIconv(std::u8string_view text);
// The code page that stands for the system's ANSI code page, as iconv names it.
const char* AnsiCodePageName();
