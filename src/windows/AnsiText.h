#pragma once

// Conversions between Unicode text and a Windows code page, called as each code page
// requires. UnicodeToAnsi and AnsiToUnicode are these for the system's ANSI code page.

#include <string_view>

#include "AnsiString.h"

// The arguments that MultiByteToWideChar and WideCharToMultiByte accept for a code page.
// Some code pages (UTF-8, GB18030, the ISO-2022 and ISCII families, UTF-7, Symbol) refuse
// every flag but 0 and a default character: the call then fails outright.
struct CodePageConversion {
    unsigned long toWideFlags;   // MultiByteToWideChar's dwFlags
    unsigned long fromWideFlags; // WideCharToMultiByte's dwFlags
    bool defaultCharacter;       // WideCharToMultiByte may be given '?' as lpDefaultChar
    bool wholeUnicode;           // every Unicode character has a form in the code page
};
CodePageConversion ConversionFor(unsigned codePage);

// Unicode text in `codePage`: a character that the code page lacks becomes '?' (one for a
// character beyond the Basic Multilingual Plane too), never a look-alike.
AnsiString UnicodeToCodePage(std::u8string_view text, unsigned codePage);
// Text in `codePage` as Unicode text; bytes that make no character become the code page's
// own replacement.
UnicodeString CodePageToUnicode(const AnsiString& text, unsigned codePage);
