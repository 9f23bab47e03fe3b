#pragma once

#include <map>
#include <string>
#include <vector>

#include "AnsiString.h"
#include "FileName.h"

// Reader of INI settings files, with the rules of the profile functions that the host's
// files are written for:
// - section and key names are matched without regard to (ASCII) case, blanks around
//   names and values are dropped, and a value wholly enclosed in matching double or single
//   quotes loses them;
// - a line whose first non-blank character is ';' is a comment; ';' or '#' inside a value
//   belongs to the value;
// - the first occurrence of a repeated section or key wins; other lines are ignored;
// - a section counts as present only when it holds at least one key;
// - a UTF-16LE or UTF-8 byte-order mark is honoured; otherwise the bytes are in the ANSI
//   code page. A NUL character ends its line.
// A file that cannot be read is read as an empty one, so every read gives its default; so
// is anything but a regular file, and a file of more than kMaxFileSize bytes.
class TIniFile {
public:
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;

    explicit TIniFile(const FileName& fileName);

    UnicodeString ReadString(const UnicodeString& section, const UnicodeString& ident,
                             const UnicodeString& defaultValue) const;
    bool SectionExists(const UnicodeString& section) const;

    // Parses the content of a settings file as it is stored.
    static TIniFile FromBytes(const std::string& bytes);

private:
    TIniFile() = default;
    void Parse(const UnicodeString& text);

    struct Section {
        std::map<std::u8string, UnicodeString> values; // by folded key name
    };
    std::map<std::u8string, Section> sections_; // by folded section name
};
