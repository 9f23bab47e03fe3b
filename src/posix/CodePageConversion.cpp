// Conversions between Unicode and the code pages that iconv knows.

#include "CodePageConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <strings.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Utf.h"

namespace code_page {

namespace {

bool IsUtf8(const char* codePage)
{
    return strcasecmp(codePage, "UTF-8") == 0 || strcasecmp(codePage, "UTF8") == 0;
}

// What is known of a code page's bytes, probed once for each code page.
struct Facts {
    // What iconv says of each byte from 0x80 given alone in the code page: 0 when it is a
    // character, EILSEQ when the code page leaves it undefined, EINVAL when it is cut short
    // (a lead byte of a double-byte code page). All 0 in UTF-8, whose bytes after the first
    // are never ASCII, or when iconv does not know the code page.
    std::array<int, 256> loneByteErrors{};
    // The bytes from 0x80 to 0x9F that iconv leaves undefined in a single-byte code page and
    // that Windows maps to the C1 control of the same number, both ways (0x81, 0x8D, 0x8F,
    // 0x90 and 0x9D in Windows-1252): a password or a page's text keeps them, as on Windows.
    std::array<bool, 256> c1{};
};

Facts Probe(const char* codePage)
{
    Facts facts;
    if (IsUtf8(codePage))
        return facts;
    iconv_t cd = iconv_open("UTF-8", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return facts;
    for (int b = 0x80; b < 0x100; ++b) {
        char in = static_cast<char>(b);
        char out[16];
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            facts.loneByteErrors[b] = errno;
    }
    iconv_close(cd);
    for (int b = 0x80; b < 0x100; ++b)
        if (facts.loneByteErrors[b] == EINVAL)
            return facts; // a lead byte: a double-byte code page, without C1 bytes
    for (int b = 0x80; b <= 0x9F; ++b)
        facts.c1[b] = facts.loneByteErrors[b] == EILSEQ;
    return facts;
}

const Facts& FactsOf(const char* codePage)
{
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<const Facts>, std::less<>> known;
    const std::lock_guard<std::mutex> lock(guard);
    auto found = known.find(std::string_view(codePage));
    if (found == known.end())
        found = known.emplace(codePage, std::make_unique<const Facts>(Probe(codePage))).first;
    return *found->second;
}

// What stands for input that iconv cannot take: the C1 control of a byte of Facts::c1 (from
// the code page) or that byte (to it); nothing when `in` holds neither. Gives how many bytes
// of input it stands for, 0 when none.
enum class C1Side { AnsiToUtf8, AnsiToWide, Utf8ToAnsi };

template <C1Side side>
struct C1Substitute {
    const std::array<bool, 256>* c1;
    explicit C1Substitute(const char* codePage) : c1(&FactsOf(codePage).c1) {}

    std::size_t operator()(const char* in, std::size_t left, std::string& out) const
    {
        const auto first = static_cast<unsigned char>(in[0]);
        if constexpr (side == C1Side::Utf8ToAnsi) {
            if (left < 2 || first != 0xC2 || !(*c1)[static_cast<unsigned char>(in[1])])
                return 0;
            out.assign(1, in[1]);
            return 2;
        } else {
            if (!(*c1)[first])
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
};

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
    explicit SingleByteEncoder(const char* codePage) : converter_(codePage, "UTF-8"), substitute_(codePage)
    {
        bytes_.fill(kUnknown);
    }

    // The text in the code page; none should iconv give more than one byte for a
    // character, which a single-byte code page never does.
    std::optional<std::string> Run(const char8_t* text, std::size_t size)
    {
        std::string out(size, '\0');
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
                                   substitute_);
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
                                                      substitute_);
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
    C1Substitute<C1Side::Utf8ToAnsi> substitute_;
    std::array<std::int16_t, 0x10000> bytes_; // by character of the Basic Multilingual Plane
    std::int16_t scratch_ = kUnknown;          // for a character beyond it, each time
};

} // namespace

std::string FromUtf8(const char* codePage, std::u8string_view text)
{
    if (text.empty())
        return {};
    Converter converter(codePage, "UTF-8");
    // Every character takes at least as many bytes in UTF-8 as in a code page of Windows.
    return converter.Run(reinterpret_cast<const char*>(text.data()), text.size(), text.size(), "?", Utf8SequenceLength,
                         C1Substitute<C1Side::Utf8ToAnsi>(codePage));
}

std::string FromUtf8Fast(const char* codePage, std::u8string_view text)
{
    if (text.empty())
        return {};
    if (HasTable(codePage)) {
        if (auto bytes = std::make_unique<SingleByteEncoder>(codePage)->Run(text.data(), text.size()))
            return std::move(*bytes);
    }
    return FromUtf8(codePage, text);
}

std::string ToUtf8(const char* codePage, std::string_view bytes)
{
    if (bytes.empty())
        return {};
    Converter converter("UTF-8", codePage);
    return converter.Run(bytes.data(), bytes.size(), bytes.size() + bytes.size() / 2, "\xEF\xBF\xBD", SkipOneByte,
                         C1Substitute<C1Side::AnsiToUtf8>(codePage));
}

std::wstring ToWide(const char* codePage, std::string_view bytes)
{
    if (bytes.empty())
        return {};
    Converter converter("WCHAR_T", codePage);
    const std::string wide = converter.Run(bytes.data(), bytes.size(), bytes.size() * sizeof(wchar_t),
                                           std::string(reinterpret_cast<const char*>(L"\xFFFD"), sizeof(wchar_t)),
                                           SkipOneByte, C1Substitute<C1Side::AnsiToWide>(codePage));
    return std::wstring(reinterpret_cast<const wchar_t*>(wide.data()), wide.size() / sizeof(wchar_t));
}

bool IsLeadByte(const char* codePage, unsigned char byte)
{
    // A lead byte is one that iconv, given it alone, finds cut short.
    return FactsOf(codePage).loneByteErrors[byte] == EINVAL;
}

bool HasTable(const char* codePage)
{
    static constexpr const char* kPages[] = {"WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253",
                                             "WINDOWS-1254", "WINDOWS-1257", "CP1250",       "CP1251",
                                             "CP1252",       "CP1253",       "CP1254",       "CP1257",
                                             "ISO-8859-1",   "ISO-8859-15"};
    return std::any_of(std::begin(kPages), std::end(kPages),
                       [&](const char* page) { return strcasecmp(page, codePage) == 0; });
}

struct ExactSingleBytes::Converters {
    Converter toBytes, toUnicode;
    C1Substitute<C1Side::Utf8ToAnsi> toBytesC1;
    C1Substitute<C1Side::AnsiToUtf8> toUnicodeC1;
    explicit Converters(const char* codePage)
        : toBytes(codePage, "UTF-8"), toUnicode("UTF-8", codePage), toBytesC1(codePage), toUnicodeC1(codePage)
    {
    }
};

ExactSingleBytes::ExactSingleBytes(const char* codePage)
    : codePage_(codePage), converters_(std::make_unique<Converters>(codePage))
{
    bytes_.fill(kUnknown);
    asciiAsItself_ = true;
    for (char16_t u = 0; u < 0x80; ++u)
        asciiAsItself_ = asciiAsItself_ && Learn(u) == u;
    latin1AsItself_ = asciiAsItself_;
    for (char16_t u = 0xA0; u < 0x100; ++u)
        latin1AsItself_ = latin1AsItself_ && Learn(u) == u;
}

ExactSingleBytes::~ExactSingleBytes() = default;

// The byte that holds `unit` exactly, or kNotExact; asked of iconv both ways, as FromUtf8
// and ToUtf8 ask it.
std::int16_t ExactSingleBytes::Learn(char16_t unit)
{
    std::int16_t& known = bytes_[unit];
    if (known != kUnknown)
        return known;
    known = kNotExact;
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return known;
    UnicodeString character;
    AppendUtf8(character, unit);
    const std::string byte = converters_->toBytes.Run(reinterpret_cast<const char*>(character.data()),
                                                      character.size(), 1, "?", Utf8SequenceLength,
                                                      converters_->toBytesC1);
    if (byte.size() != 1)
        return known;
    const std::string back =
        converters_->toUnicode.Run(byte.data(), 1, 4, "\xEF\xBF\xBD", SkipOneByte, converters_->toUnicodeC1);
    if (back.size() == character.size() && std::memcmp(back.data(), character.data(), back.size()) == 0)
        known = static_cast<unsigned char>(byte[0]);
    return known;
}

std::optional<std::size_t> ExactSingleBytes::Convert(std::u16string_view units, char* out)
{
    const char16_t* p = units.data();
    const char16_t* const end = p + units.size();
    char* o = out;
    while (p < end) {
#if defined(__SSE2__)
        // Sixteen units at a time while each is a character that the code page holds as
        // its own number: ASCII, and where the code page has them so, U+00A0 to U+00FF.
        if (asciiAsItself_ && end - p >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
            const __m128i either = _mm_or_si128(a, b);
            const __m128i zero = _mm_setzero_si128();
            bool asThemselves;
            if (latin1AsItself_) {
                // Below U+0100, and none from U+0080 to U+009F.
                const __m128i high = _mm_and_si128(either, _mm_set1_epi16(static_cast<short>(0xFF00)));
                const __m128i c1 = _mm_set1_epi16(0x80);
                const __m128i mask = _mm_set1_epi16(0xE0);
                const __m128i inC1 = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(a, mask), c1),
                                                  _mm_cmpeq_epi16(_mm_and_si128(b, mask), c1));
                asThemselves = _mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) == 0xFFFF &&
                               _mm_movemask_epi8(inC1) == 0;
            } else {
                const __m128i high = _mm_and_si128(either, _mm_set1_epi16(static_cast<short>(0xFF80)));
                asThemselves = _mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) == 0xFFFF;
            }
            if (asThemselves) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
                p += 16;
                o += 16;
                continue;
            }
            // Up to the first unit that is not, one at a time.
            for (const char16_t* stop = p + 16; p < stop; ++p) {
                std::int16_t byte = bytes_[*p];
                if (byte == kUnknown)
                    byte = Learn(*p);
                if (byte < 0)
                    return std::nullopt;
                *o++ = static_cast<char>(byte);
            }
            continue;
        }
#endif
        std::int16_t byte = bytes_[*p];
        if (byte == kUnknown)
            byte = Learn(*p);
        if (byte < 0)
            return std::nullopt;
        *o++ = static_cast<char>(byte);
        ++p;
    }
    return static_cast<std::size_t>(o - out);
}

} // namespace code_page
