#include "IniFile.h"

#include "SysUtils.h"
#include "Utf.h"

namespace {

std::u8string Fold(std::u8string_view name)
{
    std::u8string folded(name);
    for (auto& c : folded)
        if (c >= u8'A' && c <= u8'Z')
            c = static_cast<char8_t>(c - u8'A' + u8'a');
    return folded;
}

bool IsBlank(char8_t c)
{
    return (c >= u8'\t' && c <= u8'\r') || c == u8'\x1A' || c == u8' ';
}

std::u8string_view Trim(std::u8string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Up to the first NUL: the part of a name or a value that the profile functions see.
std::u8string_view UpToNul(std::u8string_view text)
{
    return text.substr(0, text.find(u8'\0'));
}

UnicodeString DecodeUtf16(const std::string& bytes, std::size_t from, bool bigEndian)
{
    std::u16string units((bytes.size() - from) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[from + 2 * i]);
        const auto second = static_cast<unsigned char>(bytes[from + 2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : first | (second << 8));
    }
    UnicodeString out = Utf8FromUtf16(units);
    if ((bytes.size() - from) % 2)
        AppendUtf8(out, 0xFFFD);
    return out;
}

UnicodeString Decode(const std::string& bytes)
{
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return ValidUtf8(std::string_view(bytes).substr(3));
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return DecodeUtf16(bytes, 2, false);
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        return DecodeUtf16(bytes, 2, true);
    return AnsiToUnicode(bytes);
}

} // namespace

TMemIniFile::TMemIniFile(const FileName& fileName)
{
    // Anything that cannot be read (no file, a folder, a pipe or a device, no access, a
    // file larger than any settings file) reads as an empty file.
    std::string bytes;
    if (fileName.empty() || !ReadFileBounded(fileName, kMaxFileSize, bytes))
        return;
    Parse(Decode(bytes));
}

TMemIniFile TMemIniFile::FromBytes(const std::string& bytes)
{
    TMemIniFile file;
    file.Parse(Decode(bytes));
    return file;
}

void TMemIniFile::Parse(const UnicodeString& text)
{
    bool inSection = false; // the lines before the first header belong to none
    const std::u8string_view all(text);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find_first_of(u8"\r\n", start);
        if (end == std::u8string_view::npos)
            end = all.size();
        const std::u8string_view line = Trim(all.substr(start, end - start));
        start = all.find_first_not_of(u8"\r\n", end);
        if (start == std::u8string_view::npos)
            start = all.size();
        if (line.empty())
            continue;
        if (line.front() == u8'[') {
            const std::size_t close = line.rfind(u8']');
            if (close != std::u8string_view::npos) {
                sections_.push_back({Fold(UpToNul(Trim(line.substr(1, close - 1)))), {}});
                inSection = true;
                continue;
            }
            // No ']': a key line like any other.
        }
        if (!inSection)
            continue;
        std::vector<Key>& keys = sections_.back().keys;
        Key key;
        const std::size_t equals = line.find(u8'=');
        std::u8string_view name = line;
        if (equals != std::u8string_view::npos) {
            name = Trim(line.substr(0, equals));
            std::u8string_view value = UpToNul(Trim(line.substr(equals + 1)));
            if (value.size() >= 2 && (value.front() == u8'"' || value.front() == u8'\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            key.value = UnicodeString(value);
        }
        // An empty name right after another is no key of its own.
        if (name.empty() && !keys.empty() && keys.back().name.empty())
            continue;
        key.listed = key.value && line.front() != u8';';
        key.name = Fold(UpToNul(name));
        keys.push_back(std::move(key));
    }
}

const TMemIniFile::Section* TMemIniFile::Find(const UnicodeString& section) const
{
    const std::u8string wanted = Fold(Trim(section));
    for (const Section& s : sections_)
        if (s.name == wanted)
            return &s;
    return nullptr;
}

UnicodeString TMemIniFile::ReadString(const UnicodeString& section, const UnicodeString& ident,
                                      const UnicodeString& defaultValue) const
{
    const Section* s = Find(section);
    if (!s)
        return defaultValue;
    const std::u8string wanted = Fold(Trim(ident));
    for (const Key& key : s->keys)
        if (key.name == wanted)
            return key.value ? *key.value : defaultValue;
    return defaultValue;
}

bool TMemIniFile::SectionExists(const UnicodeString& section) const
{
    const Section* s = Find(section);
    if (!s)
        return false;
    for (const Key& key : s->keys)
        if (key.listed)
            return !key.name.empty();
    return false;
}

TIniFile::TIniFile(const FileName& fileName) : reader_(SystemIniFile(fileName))
{
    if (!reader_)
        reader_ = std::make_unique<TMemIniFile>(fileName);
}

UnicodeString TIniFile::ReadString(const UnicodeString& section, const UnicodeString& ident,
                                   const UnicodeString& defaultValue) const
{
    return reader_->ReadString(section, ident, defaultValue);
}

bool TIniFile::SectionExists(const UnicodeString& section) const
{
    return reader_->SectionExists(section);
}
