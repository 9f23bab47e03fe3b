#include "SysUtils.h"

#include <cstring>

int AnsiPos(const AnsiString& needle, const AnsiString& haystack)
{
    if (needle.empty())
        return 0;
    std::size_t boundary = 0; // where the character that holds `at` begins
    for (std::size_t at = haystack.find(needle); at != AnsiString::npos; at = haystack.find(needle, at + 1)) {
        while (boundary < at)
            boundary += IsAnsiLeadByte(haystack[boundary]) && boundary + 1 < haystack.size() ? 2 : 1;
        if (boundary == at)
            return static_cast<int>(at) + 1;
    }
    return 0;
}

namespace {

// Finds the line breaks of a text one after the other. Both kinds of byte are looked for
// with memchr, the fastest search the C library has, and the later of the two finds is
// kept for the next step, so that a text without CR is searched for it once only.
class LineBreaks {
public:
    explicit LineBreaks(std::string_view text)
        : end_(text.data() + text.size()), cr_(Find('\r', text.data())), lf_(Find('\n', text.data()))
    {
    }

    // The next line break at or after `from`: its position and length (2 for CR LF), and
    // whether it is already CR LF. False at the end of the text.
    bool Next(const char* from, const char*& at, std::size_t& length, bool& crLf)
    {
        if (cr_ && cr_ < from)
            cr_ = Find('\r', from);
        if (lf_ && lf_ < from)
            lf_ = Find('\n', from);
        if (!cr_ && !lf_)
            return false;
        if (cr_ && (!lf_ || cr_ < lf_)) {
            at = cr_;
            crLf = lf_ == cr_ + 1;
        } else {
            at = lf_;
            crLf = false;
        }
        length = crLf ? 2 : 1;
        return true;
    }

private:
    const char* Find(char byte, const char* from) const
    {
        return from < end_ ? static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end_ - from)))
                           : nullptr;
    }

    const char* end_;
    const char* cr_;
    const char* lf_;
};

} // namespace

std::optional<AnsiString> WithCrLfLineBreaks(std::string_view text)
{
    // Counted first: most texts need nothing, and the others are built at their size.
    std::size_t lone = 0;
    {
        LineBreaks breaks(text);
        const char* at = nullptr;
        std::size_t length = 0;
        bool crLf = false;
        for (const char* p = text.data(); breaks.Next(p, at, length, crLf); p = at + length)
            lone += crLf ? 0 : 1;
    }
    if (lone == 0)
        return std::nullopt;

    AnsiString out(text.size() + lone, '\0');
    char* o = out.data();
    LineBreaks breaks(text);
    const char* at = nullptr;
    std::size_t length = 0;
    bool crLf = false;
    const char* p = text.data();
    while (breaks.Next(p, at, length, crLf)) {
        std::memcpy(o, p, static_cast<std::size_t>(at - p));
        o += at - p;
        *o++ = '\r';
        *o++ = '\n';
        p = at + length;
    }
    std::memcpy(o, p, static_cast<std::size_t>(text.data() + text.size() - p));
    return out;
}
