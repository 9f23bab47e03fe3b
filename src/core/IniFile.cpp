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
    return c == u8' ' || c == u8'\t' || c == u8'\v' || c == u8'\f';
}

std::u8string_view Trim(std::u8string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

UnicodeString DecodeUtf16Le(const std::string& bytes, std::size_t from)
{
    std::u16string units((bytes.size() - from) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[from + 2 * i]) |
                                         (static_cast<unsigned char>(bytes[from + 2 * i + 1]) << 8));
    UnicodeString out = Utf8FromUtf16(units);
    if ((bytes.size() - from) % 2)
        AppendUtf8(out, 0xFFFD);
    return out;
}

UnicodeString Decode(const std::string& bytes)
{
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return DecodeUtf16Le(bytes, 2);
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return ValidUtf8(std::string_view(bytes).substr(3));
    return AnsiToUnicode(bytes);
}

} // namespace

TIniFile::TIniFile(const FileName& fileName)
{
    // Anything that cannot be read (no file, a folder, a pipe or a device, no access, a
    // file larger than any settings file) reads as an empty file.
    std::string bytes;
    if (fileName.empty() || !ReadFileBounded(fileName, kMaxFileSize, bytes))
        return;
    Parse(Decode(bytes));
}

TIniFile TIniFile::FromBytes(const std::string& bytes)
{
    TIniFile file;
    file.Parse(Decode(bytes));
    return file;
}

void TIniFile::Parse(const UnicodeString& text)
{
    Section* current = nullptr; // null before the first section and in a repeated one
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(std::u8string_view(u8"\r\n\0", 3), start);
        if (end == UnicodeString::npos)
            end = text.size();
        const std::u8string_view line = Trim(std::u8string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == u8';')
            continue;
        if (line.front() == u8'[') {
            const std::size_t close = line.find(u8']');
            const auto name = Fold(Trim(line.substr(1, close == std::u8string_view::npos ? std::u8string_view::npos : close - 1)));
            const bool repeated = sections_.count(name) != 0;
            current = repeated ? nullptr : &sections_[name];
            continue;
        }
        const std::size_t equals = line.find(u8'=');
        if (!current || equals == std::u8string_view::npos)
            continue;
        const auto key = Fold(Trim(line.substr(0, equals)));
        if (key.empty())
            continue;
        std::u8string_view value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == u8'"' || value.front() == u8'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        current->values.emplace(key, UnicodeString(value)); // the first occurrence wins
    }
}

UnicodeString TIniFile::ReadString(const UnicodeString& section, const UnicodeString& ident,
                                   const UnicodeString& defaultValue) const
{
    const auto s = sections_.find(Fold(section));
    if (s == sections_.end())
        return defaultValue;
    const auto v = s->second.values.find(Fold(ident));
    return v == s->second.values.end() ? defaultValue : v->second;
}

bool TIniFile::SectionExists(const UnicodeString& section) const
{
    const auto s = sections_.find(Fold(section));
    return s != sections_.end() && !s->second.values.empty();
}
