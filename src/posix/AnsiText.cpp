// Text conversion and collation for POSIX systems, through iconv and the C library.

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <iconv.h>
#include <stdexcept>
#include <string>

#include "SysUtils.h"

namespace {

const char* const kAnsiCodePage = ZELVO_ANSI_CODEPAGE;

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

    // Converts `data`; for input it cannot take, writes `replacement` and skips
    // `skip(position, left)` bytes of input.
    template <typename Skip>
    std::string Run(const char* data, std::size_t size, std::size_t expected, const std::string& replacement, Skip skip)
    {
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
            char* outPtr = out.data() + used;
            std::size_t outLeft = out.size() - used;
            const std::size_t result = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            used = out.size() - outLeft;
            if (result != static_cast<std::size_t>(-1))
                continue;
            if (errno == E2BIG) {
                reserve(out.size());
            } else if (errno == EILSEQ || errno == EINVAL) {
                reserve(replacement.size());
                out.replace(used, replacement.size(), replacement);
                used += replacement.size();
                const std::size_t n = std::min(inLeft, skip(in, inLeft));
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

} // namespace

UnicodeString AnsiToUnicode(const AnsiString& text)
{
    if (text.empty())
        return {};
    Converter converter("UTF-8", kAnsiCodePage);
    const std::string out = converter.Run(text.data(), text.size(), text.size() + text.size() / 2, "\xEF\xBF\xBD",
                                          SkipOneByte);
    return Utf8Text(out);
}

AnsiString UnicodeToAnsi(const UnicodeString& text)
{
    if (text.empty())
        return {};
    Converter converter(kAnsiCodePage, "UTF-8");
    // Every character takes at least as many bytes in UTF-8 as in an ANSI code page.
    return converter.Run(Utf8Chars(text), text.size(), text.size(), "?", Utf8SequenceLength);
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
                                                SkipOneByte);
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
