// Text conversion and collation for POSIX systems, through iconv and the C library.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <strings.h>

#include "AnsiText.h"
#include "SysUtils.h"

namespace {

const char* const kAnsiCodePage = ZELVO_ANSI_CODEPAGE;

bool AnsiIsUtf8()
{
    return strcasecmp(kAnsiCodePage, "UTF-8") == 0 || strcasecmp(kAnsiCodePage, "UTF8") == 0;
}

// What iconv says of each byte from 0x80 given alone in the ANSI code page: 0 when it is a
// character, EILSEQ when the code page leaves it undefined, EINVAL when it is cut short (a
// lead byte of a double-byte code page). Probed once; all 0 in UTF-8, whose bytes after the
// first are never ASCII, or when iconv does not know the code page.
const std::array<int, 256>& LoneByteErrors()
{
    static const std::array<int, 256> errors = [] {
        std::array<int, 256> table{};
        if (AnsiIsUtf8())
            return table;
        iconv_t cd = iconv_open("UTF-8", kAnsiCodePage);
        if (cd == reinterpret_cast<iconv_t>(-1))
            return table;
        for (int b = 0x80; b < 0x100; ++b) {
            char in = static_cast<char>(b);
            char out[16];
            char* inPtr = &in;
            char* outPtr = out;
            std::size_t inLeft = 1, outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
                table[b] = errno;
        }
        iconv_close(cd);
        return table;
    }();
    return errors;
}

// The bytes from 0x80 to 0x9F that iconv leaves undefined in a single-byte code page and
// that Windows maps to the C1 control of the same number, both ways (0x81, 0x8D, 0x8F, 0x90
// and 0x9D in Windows-1252): a password or a page's text keeps them, as on Windows.
const std::array<bool, 256>& C1Bytes()
{
    static const std::array<bool, 256> bytes = [] {
        std::array<bool, 256> table{};
        const std::array<int, 256>& errors = LoneByteErrors();
        for (int b = 0x80; b < 0x100; ++b)
            if (errors[b] == EINVAL)
                return table; // a lead byte: a double-byte code page
        for (int b = 0x80; b <= 0x9F; ++b)
            table[b] = errors[b] == EILSEQ;
        return table;
    }();
    return bytes;
}

// What stands for input that iconv cannot take: the C1 control of a byte of C1Bytes (from
// the code page) or that byte (to it); nothing when `in` holds neither. Gives how many bytes
// of input it stands for, 0 when none.
enum class C1Side { AnsiToUtf8, AnsiToWide, Utf8ToAnsi };

template <C1Side side>
std::size_t C1Substitute(const char* in, std::size_t left, std::string& out)
{
    const auto first = static_cast<unsigned char>(in[0]);
    if constexpr (side == C1Side::Utf8ToAnsi) {
        if (left < 2 || first != 0xC2 || !C1Bytes()[static_cast<unsigned char>(in[1])])
            return 0;
        out.assign(1, in[1]);
        return 2;
    } else {
        if (!C1Bytes()[first])
            return 0;
        if constexpr (side == C1Side::AnsiToUtf8) {
            out = {'\xC2', static_cast<char>(first)};
        } else {
            const wchar_t wide = first;
            out.assign(reinterpret_cast<const char*>(&wide), sizeof wide);
        }
        return 1;
    }
}

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert between these code pages");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `data`; for input it cannot take, writes what `substitute(position, left,
    // into)` gives and skips the bytes it stands for, or else writes `replacement` and skips
    // `skip(position, left)` bytes of input.
    template <typename Skip, typename Substitute>
    std::string Run(const char* data, std::size_t size, std::size_t expected, const std::string& replacement, Skip skip,
                    Substitute substitute)
    {
        std::string substitution;
        std::string out(expected + 16, '\0');
        std::size_t used = 0;
        auto reserve = [&](std::size_t more) {
            if (out.size() - used < more)
                out.resize(std::max(out.size() * 2, used + more));
        };
        char* in = const_cast<char*>(data);
        std::size_t inLeft = size;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            // In pieces: after input it cannot take, iconv works its way back over all
            // of the input it was given, which made each failure cost the rest of the text.
            const std::size_t piece = std::min(inLeft, kPiece);
            std::size_t pieceLeft = piece;
            char* outPtr = out.data() + used;
            std::size_t outLeft = out.size() - used;
            const std::size_t result = iconv(cd_, &in, &pieceLeft, &outPtr, &outLeft);
            used = out.size() - outLeft;
            inLeft -= piece - pieceLeft;
            if (result != static_cast<std::size_t>(-1))
                continue;
            if (errno == E2BIG) {
                reserve(out.size());
            } else if (errno == EINVAL && pieceLeft < inLeft) {
                // A character cut by the end of the piece: the next piece starts with it.
            } else if (errno == EILSEQ || errno == EINVAL) {
                std::size_t n = substitute(in, inLeft, substitution);
                const std::string& written = n ? substitution : replacement;
                reserve(written.size());
                out.replace(used, written.size(), written);
                used += written.size();
                if (!n)
                    n = skip(in, inLeft);
                n = std::min(inLeft, n);
                in += n;
                inLeft -= n;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            } else {
                throw std::runtime_error("iconv failed");
            }
        }
        out.resize(used);
        if (out.capacity() > used + used / 8 + 64)
            out.shrink_to_fit(); // a large text is kept for the rest of the run
        return out;
    }

private:
    static constexpr std::size_t kPiece = 256;
    iconv_t cd_;
};

// An ANSI or wide-character source: a byte that cannot be converted is skipped alone.
std::size_t SkipOneByte(const char*, std::size_t)
{
    return 1;
}

// Length of the UTF-8 sequence at `p`, or 1 for a byte that cannot start or complete one.
std::size_t Utf8SequenceLength(const char* p, std::size_t left)
{
    const auto lead = static_cast<unsigned char>(p[0]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short by the end of the text counts as one character.
    const std::size_t available = std::min(length, left);
    for (std::size_t i = 1; i < available; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80)
            return i;
    return available;
}

// Unicode text to a single-byte code page whose converter takes one character at a time,
// as fast as a table: each character is converted by iconv once, on first sight, and
// looked up afterwards; runs of ASCII are copied. Input that is not well-formed UTF-8 goes
// to iconv as it comes, up to the next ASCII byte (where iconv always starts afresh), so
// that the result is iconv's own, byte for byte.
class SingleByteEncoder {
public:
    static bool Serves(const char* codePage)
    {
        static constexpr const char* kPages[] = {"WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253",
                                                 "WINDOWS-1254", "WINDOWS-1257", "CP1250",       "CP1251",
                                                 "CP1252",       "CP1253",       "CP1254",       "CP1257",
                                                 "ISO-8859-1",   "ISO-8859-15"};
        return std::any_of(std::begin(kPages), std::end(kPages),
                           [&](const char* page) { return strcasecmp(page, codePage) == 0; });
    }

    explicit SingleByteEncoder(const char* codePage) : converter_(codePage, "UTF-8")
    {
        bytes_.fill(kUnknown);
    }

    // The text in the code page; none should iconv give more than one byte for a
    // character, which a single-byte code page never does.
    std::optional<AnsiString> Run(const char8_t* text, std::size_t size)
    {
        AnsiString out(size, '\0');
        char* o = out.data();
        const char8_t* p = text;
        const char8_t* const end = text + size;
        while (p < end) {
            // A run of ASCII, eight bytes at a time: the eight are stored and those up to
            // the first byte beyond ASCII are kept. The output never runs ahead of the
            // input, so there is room for them.
            if (end - p >= 8) {
                std::uint64_t eight;
                std::memcpy(&eight, p, sizeof eight);
                std::memcpy(o, &eight, sizeof eight);
                const std::uint64_t high = eight & 0x8080808080808080ull;
                const std::size_t ascii = high == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
                p += ascii;
                o += ascii;
                if (ascii == 8)
                    continue;
            } else if (*p < 0x80) {
                *o++ = static_cast<char>(*p++);
                continue;
            }
            const unsigned lead = *p;
            // Most characters of Western text beyond ASCII take two bytes.
            if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                const std::int16_t known = bytes_[((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu)];
                if (known >= 0) {
                    *o++ = static_cast<char>(known);
                    p += 2;
                    continue;
                }
            }
            char32_t cp = 0;
            const std::size_t length = WellFormed(p, static_cast<std::size_t>(end - p), cp);
            if (length == 0) {
                // Up to the next ASCII byte, or the end.
                const char8_t* stop = p;
                while (stop < end && *stop >= 0x80)
                    ++stop;
                const std::string piece =
                    converter_.Run(reinterpret_cast<const char*>(p), static_cast<std::size_t>(stop - p),
                                   static_cast<std::size_t>(stop - p), "?", Utf8SequenceLength,
                                   C1Substitute<C1Side::Utf8ToAnsi>);
                std::memcpy(o, piece.data(), piece.size());
                o += piece.size();
                p = stop;
                continue;
            }
            if (!Convert(p, length, cp, o))
                return std::nullopt;
            p += length;
        }
        out.resize(static_cast<std::size_t>(o - out.data()));
        // A large text is kept for the rest of the run, but a copy of it costs more than a
        // quarter again of its size for a moment.
        if (out.capacity() > out.size() + out.size() / 4 + 64)
            out.shrink_to_fit();
        return out;
    }

private:
    static constexpr std::int16_t kUnknown = -1;
    static constexpr std::int16_t kNothing = -2;

    // Length of the well-formed UTF-8 sequence of two to four bytes at `p`, with its
    // character in `cp`; 0 when there is none.
    static std::size_t WellFormed(const char8_t* p, std::size_t left, char32_t& cp)
    {
        const unsigned lead = p[0];
        auto continuation = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(1))
                return 0;
            cp = ((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            return 2;
        }
        if (lead >= 0xE0 && lead <= 0xEF) {
            if (!continuation(1) || !continuation(2))
                return 0;
            cp = ((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            if (!continuation(1) || !continuation(2) || !continuation(3))
                return 0;
            cp = ((lead & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
        }
        return 0;
    }

    // Writes the byte for one well-formed character, or nothing for one that iconv drops
    // (such as a language tag), as iconv gave it on first sight.
    bool Convert(const char8_t* p, std::size_t length, char32_t cp, char*& o)
    {
        std::int16_t* known = cp < bytes_.size() ? &bytes_[cp] : nullptr;
        if (!known || *known == kUnknown) {
            const std::string one = converter_.Run(reinterpret_cast<const char*>(p), length, 1, "?", Utf8SequenceLength,
                                                      C1Substitute<C1Side::Utf8ToAnsi>);
            if (one.size() > 1)
                return false;
            const std::int16_t result = one.empty() ? kNothing : static_cast<unsigned char>(one[0]);
            if (!known)
                known = &scratch_;
            *known = result;
        }
        if (*known != kNothing)
            *o++ = static_cast<char>(*known);
        return true;
    }

    Converter converter_;
    std::array<std::int16_t, 0x10000> bytes_; // by character of the Basic Multilingual Plane
    std::int16_t scratch_ = kUnknown;          // for a character beyond it, each time
};

} // namespace

UnicodeString AnsiToUnicode(const AnsiString& text)
{
    if (text.empty())
        return {};
    Converter converter("UTF-8", kAnsiCodePage);
    const std::string out = converter.Run(text.data(), text.size(), text.size() + text.size() / 2, "\xEF\xBF\xBD",
                                          SkipOneByte, C1Substitute<C1Side::AnsiToUtf8>);
    return Utf8Text(out);
}

AnsiString UnicodeToAnsi(std::u8string_view text)
{
    if (text.empty())
        return {};
    if (SingleByteEncoder::Serves(kAnsiCodePage)) {
        if (auto ansi = std::make_unique<SingleByteEncoder>(kAnsiCodePage)->Run(text.data(), text.size()))
            return std::move(*ansi);
    }
    return UnicodeToAnsiThroughIconv(text);
}

AnsiString UnicodeToAnsiThroughIconv(std::u8string_view text)
{
    if (text.empty())
        return {};
    Converter converter(kAnsiCodePage, "UTF-8");
    // Every character takes at least as many bytes in UTF-8 as in an ANSI code page.
    return converter.Run(reinterpret_cast<const char*>(text.data()), text.size(), text.size(), "?", Utf8SequenceLength,
                         C1Substitute<C1Side::Utf8ToAnsi>);
}

bool IsAnsiLeadByte(char byte)
{
    // A lead byte is one that iconv, given it alone, finds cut short.
    return LoneByteErrors()[static_cast<unsigned char>(byte)] == EINVAL;
}

int AnsiCompareStr(const AnsiString& left, const AnsiString& right)
{
    // Both sides are collated as Unicode, since the bytes are in the ANSI code page and
    // not necessarily in the locale's own encoding.
    auto wide = [](const AnsiString& text) {
        if (text.empty())
            return std::wstring();
        Converter converter("WCHAR_T", kAnsiCodePage);
        const std::string bytes = converter.Run(text.data(), text.size(), text.size() * sizeof(wchar_t), std::string(reinterpret_cast<const char*>(L"\xFFFD"), sizeof(wchar_t)),
                                                SkipOneByte, C1Substitute<C1Side::AnsiToWide>);
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    };
    const std::wstring a = wide(left);
    const std::wstring b = wide(right);
    // wcscoll stops at a NUL character; compare piece by piece so that nothing after one
    // is ignored.
    std::size_t ia = 0, ib = 0;
    while (true) {
        const std::size_t ea = a.find(L'\0', ia), eb = b.find(L'\0', ib);
        const std::wstring pa = a.substr(ia, ea == std::wstring::npos ? std::wstring::npos : ea - ia);
        const std::wstring pb = b.substr(ib, eb == std::wstring::npos ? std::wstring::npos : eb - ib);
        const int result = std::wcscoll(pa.c_str(), pb.c_str());
        if (result != 0)
            return result < 0 ? -1 : 1;
        if (ea == std::wstring::npos || eb == std::wstring::npos) {
            if (ea == eb)
                return 0;
            return ea == std::wstring::npos ? -1 : 1;
        }
        ia = ea + 1;
        ib = eb + 1;
    }
}
