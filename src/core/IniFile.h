#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnsiString.h"
#include "FileName.h"

// A reader of INI settings files: the text stored under a key of a section, and whether a
// section is present.
class TCustomIniFile {
public:
    // The largest file that the core's own reader reads; a larger one reads as empty.
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;

    virtual ~TCustomIniFile() = default;
    virtual UnicodeString ReadString(const UnicodeString& section, const UnicodeString& ident,
                                     const UnicodeString& defaultValue) const = 0;
    // As the framework answers it: the section's list of key names is not empty and its
    // first name is not empty.
    virtual bool SectionExists(const UnicodeString& section) const = 0;
};

// The core's reader, with the rules of the system's profile functions, which the host's
// files are written for:
// - lines end at CR, LF or any run of them; blanks (tab to CR, Ctrl-Z, space) around a line,
//   a name or a value are dropped;
// - a line that begins with '[' and holds a ']' names a section: what lies between the '['
//   and the last ']', its blanks dropped; a '[' line without ']' is read as a key line;
// - a key line is a name, '=' and a value, or a name alone (a key without value, which
//   hides a later key of that name); a value wholly in matching double or single quotes
//   loses them;
// - a NUL character ends a name or a value where it stands, nothing more;
// - names match without regard to (ASCII) case; the first section and the first key of a
//   name win, a repeated section's lines are ignored;
// - a line whose first character is ';' is a comment, which no section's key list holds;
// - a UTF-16 (LE or BE) or UTF-8 byte-order mark is honoured; otherwise the bytes are in
//   the ANSI code page.
// A file that cannot be read is read as an empty one, so every read gives its default; so
// is anything but a regular file, and a file of more than kMaxFileSize bytes.
class TMemIniFile final : public TCustomIniFile {
public:
    explicit TMemIniFile(const FileName& fileName);

    UnicodeString ReadString(const UnicodeString& section, const UnicodeString& ident,
                             const UnicodeString& defaultValue) const override;
    bool SectionExists(const UnicodeString& section) const override;

    // Parses the content of a settings file as it is stored.
    static TMemIniFile FromBytes(const std::string& bytes);

private:
    TMemIniFile() = default;
    void Parse(const UnicodeString& text);

    struct Key {
        std::u8string name;                 // folded, up to a NUL
        std::optional<UnicodeString> value; // none for a line without '='
        bool listed = false;                // in the section's key list
    };
    struct Section {
        std::u8string name; // folded, up to a NUL
        std::vector<Key> keys;
    };
    const Section* Find(const UnicodeString& section) const;

    std::vector<Section> sections_; // in the file's order; the lines before the first header in none
};

// The system's own reader of the settings file at `fileName`, where the system has one and
// it can read that file: null otherwise (on POSIX systems always), and the core's reader
// reads it. Supplied by the platform's system library.
std::unique_ptr<TCustomIniFile> SystemIniFile(const FileName& fileName);

// The settings reader that LoadSettings uses: the system's own where it has one (the
// profile functions on Windows), TMemIniFile elsewhere.
class TIniFile final : public TCustomIniFile {
public:
    explicit TIniFile(const FileName& fileName);

    UnicodeString ReadString(const UnicodeString& section, const UnicodeString& ident,
                             const UnicodeString& defaultValue) const override;
    bool SectionExists(const UnicodeString& section) const override;

private:
    std::unique_ptr<TCustomIniFile> reader_;
};
