#pragma once

#include <chrono>
#include <string_view>

#include "AnsiString.h"
#include "FileName.h"
#include "FileText.h"

// Text conversion between the ANSI code page and the platform's Unicode text. Characters
// that the other side cannot represent are replaced ('?' in ANSI text, U+FFFD in Unicode
// text); neither direction fails. Supplied by the platform's text library.
UnicodeString AnsiToUnicode(const AnsiString& text);
AnsiString UnicodeToAnsi(std::u8string_view text);

// Compares two ANSI strings by the collation of the user's current locale, with regard to
// case: zero means equal. Supplied by the platform's text library.
int AnsiCompareStr(const AnsiString& left, const AnsiString& right);

// Position of the first occurrence of `needle` in `haystack`, counted from 1 in bytes; 0
// when there is none (also for an empty needle). An occurrence counts only where a
// character of `haystack` begins: in a double-byte code page the second byte of a
// character can be an ASCII letter.
int AnsiPos(const AnsiString& needle, const AnsiString& haystack);

// True when `byte` begins a character of two bytes in the ANSI code page. Supplied by the
// platform's text library.
bool IsAnsiLeadByte(char byte);

// `path` made absolute against the process's current folder, so that it keeps naming the
// same file after the folder changes (the system's file dialogs change it). On POSIX
// systems a relative path is joined to the current folder, byte for byte, with no link
// resolved and no `.` or `..` removed; on Windows the system's own full path is taken
// (`\\?\` paths stay as they are). An empty path stays empty, and a path that the
// system cannot make absolute is given back unchanged. Supplied by the platform's system
// library.
FileName ExpandFileName(const FileName& path);

// True when a file is present at `path`: on POSIX systems a regular file, after following
// links when `followLink` is set (a folder, a pipe or a device is no file); on Windows
// anything but a folder. Supplied by the platform's system library.
bool FileExists(const FileName& path, bool followLink = true);

// Reads the whole regular file at `path` into `bytes`, without ever waiting for a writer:
// false, with `bytes` empty, when what is opened is not a regular file, cannot be read or
// holds more than `limit` bytes. Supplied by the platform's system library.
bool ReadFileBounded(const FileName& path, std::size_t limit, std::string& bytes);

// Replaces the file at `path` whole with `text`, through a new file in the same folder that
// is then put in its place, so that a reader never finds a partly written file; a link at
// `path` has its target replaced. Where that cannot be done but a plain write can, the file
// is written in place. Returns false when the file cannot be written as a plain write would
// write it, or when any step fails; a failed write leaves no new file behind. Supplied by
// the platform's system library.
bool ReplaceFileContents(const FileName& path, const FileText& text);

// How long the write of ReplaceFileContents to a pipe or a device waits for its reader to
// take more before it gives up as a failure: a reader that stops reading must not keep the
// program waiting for good.
inline constexpr std::chrono::milliseconds kStreamStallLimit{10000};

// Helpers for passing Unicode text to C interfaces that take UTF-8 as `char`.
inline const char* Utf8Chars(const UnicodeString& text)
{
    return reinterpret_cast<const char*>(text.c_str());
}
inline UnicodeString Utf8Text(const char* text, std::size_t length)
{
    return UnicodeString(reinterpret_cast<const char8_t*>(text), length);
}
inline UnicodeString Utf8Text(const std::string& text)
{
    return Utf8Text(text.data(), text.size());
}
