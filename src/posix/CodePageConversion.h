#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Conversions between Unicode and a code page named as iconv names it, with the bytes that
// only Windows maps: in a single-byte code page, the bytes from 0x80 to 0x9F that iconv
// leaves undefined stand for the C1 control of the same number, both ways.
namespace code_page {

// UTF-8 `text` in the code page, by iconv alone: "?" for a character that the code page
// does not hold and for input that is not well-formed UTF-8.
std::string FromUtf8(const char* codePage, std::u8string_view text);
// The same bytes, through a table for the common single-byte code pages (HasTable).
std::string FromUtf8Fast(const char* codePage, std::u8string_view text);
// The code page's bytes in UTF-8: U+FFFD for a byte that it leaves undefined.
std::string ToUtf8(const char* codePage, std::string_view bytes);
// The code page's bytes as wide characters (for collation): U+FFFD likewise.
std::wstring ToWide(const char* codePage, std::string_view bytes);
// True for a byte that starts a character of two bytes in the code page.
bool IsLeadByte(const char* codePage, unsigned char byte);
// The single-byte code pages that FromUtf8Fast converts through a table.
bool HasTable(const char* codePage);

// UTF-16 text straight into a single-byte code page of HasTable, for a text whose every
// character the code page holds exactly: its byte is the one FromUtf8 gives, and ToUtf8
// gives the character back from it. Each character is looked up by iconv once, on first
// sight; runs of characters that the code page holds as their own numbers are copied.
class ExactSingleBytes {
public:
    // Throws std::runtime_error for a code page that iconv does not know.
    explicit ExactSingleBytes(const char* codePage);
    ~ExactSingleBytes();
    ExactSingleBytes(const ExactSingleBytes&) = delete;
    ExactSingleBytes& operator=(const ExactSingleBytes&) = delete;

    // Writes the bytes of `units` into `out`, which has room for one byte per unit, and
    // gives how many there are; none when a unit is not a character that the code page holds
    // exactly (a lone surrogate, a character beyond the first plane, one it lacks).
    std::optional<std::size_t> Convert(std::u16string_view units, char* out);

private:
    static constexpr std::int16_t kUnknown = -1;
    static constexpr std::int16_t kNotExact = -2;
    std::int16_t Learn(char16_t unit);

    struct Converters;
    std::string codePage_;
    std::unique_ptr<Converters> converters_;
    std::array<std::int16_t, 0x10000> bytes_; // by unit
    bool asciiAsItself_ = false;               // U+0000 to U+007F are bytes 0x00 to 0x7F
    bool latin1AsItself_ = false;              // and U+00A0 to U+00FF are 0xA0 to 0xFF
};

} // namespace code_page
