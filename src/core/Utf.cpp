#include "Utf.h"

#include <cstdint>
#include <cstring>

namespace {

// Writes the UTF-8 form of one character at `out`; returns its length.
inline std::size_t PutUtf8(char32_t cp, char8_t* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<char8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<char8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char8_t>(0xF0 | (cp >> 18));
    out[1] = static_cast<char8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char8_t>(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace

void AppendUtf8(UnicodeString& out, char32_t cp)
{
    char8_t bytes[4];
    out.append(bytes, PutUtf8(cp, bytes));
}

namespace {

bool IsHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

std::size_t Utf8FromUtf16(std::u16string_view units, char8_t* out)
{
    const char16_t* in = units.data();
    const std::size_t count = units.size();
    char8_t* const start = out;
    std::size_t i = 0;
    while (i < count) {
        // Runs of ASCII, four units at a time.
        while (i + 4 <= count) {
            std::uint64_t four;
            std::memcpy(&four, in + i, sizeof four);
            if (four & 0xFF80FF80FF80FF80ull)
                break;
            out[0] = static_cast<char8_t>(in[i]);
            out[1] = static_cast<char8_t>(in[i + 1]);
            out[2] = static_cast<char8_t>(in[i + 2]);
            out[3] = static_cast<char8_t>(in[i + 3]);
            out += 4;
            i += 4;
        }
        if (i == count)
            break;
        const char16_t u = in[i++];
        if (u < 0x800) {
            // Below U+0800 no unit is a surrogate: no test for one on the common way.
            out += PutUtf8(u, out);
            continue;
        }
        char32_t cp = u;
        if (IsHighSurrogate(u) && i < count && IsLowSurrogate(in[i]))
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (in[i++] - 0xDC00);
        else if (IsHighSurrogate(u) || IsLowSurrogate(u))
            cp = 0xFFFD;
        out += PutUtf8(cp, out);
    }
    return static_cast<std::size_t>(out - start);
}

std::size_t Utf16PieceEnd(std::u16string_view units, std::size_t limit)
{
    if (limit >= units.size())
        return units.size();
    if (limit > 0 && IsHighSurrogate(units[limit - 1]) && IsLowSurrogate(units[limit]))
        return limit - 1;
    return limit;
}

UnicodeString Utf8FromUtf16(std::u16string_view units)
{
    // Measured first, so that a long text takes no more room than it needs.
    std::size_t size = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            size += 1;
        } else if (u < 0x800) {
            size += 2;
        } else if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    UnicodeString out(size, u8'\0');
    Utf8FromUtf16(units, out.data());
    return out;
}

UnicodeString ValidUtf8(std::string_view bytes)
{
    UnicodeString out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        bool valid = length != 0 && i + length <= bytes.size();
        char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (valid && ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (valid) {
            out.append(reinterpret_cast<const char8_t*>(bytes.data() + i), length);
            i += length;
        } else {
            AppendUtf8(out, 0xFFFD);
            i += 1;
        }
    }
    return out;
}
