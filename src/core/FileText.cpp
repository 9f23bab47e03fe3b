#include "FileText.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Stretches without a new break shorter than this are copied into the piece being made,
// rather than written as pieces of their own, so that a text with many breaks is written in
// few large pieces.
constexpr std::size_t kLeastPieceInPlace = std::size_t{64} << 10;

const char* Find(char byte, const char* from, const char* end)
{
    return from < end ? static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)))
                      : nullptr;
}

} // namespace

FileText::FileText(std::initializer_list<std::string_view> parts)
{
    for (const std::string_view bytes : parts)
        parts_.push_back({bytes, false});
}

FileText FileText::WithCrLfLineBreaks(std::string_view text, std::string_view ending)
{
    FileText result;
    result.parts_ = {{text, true}, {ending, false}};
    return result;
}

std::uint64_t FileText::Size() const
{
    if (!size_) {
        std::uint64_t size = 0;
        for (const Part& part : parts_) {
            size += part.bytes.size();
            if (!part.crLf)
                continue;
            // One more byte for each lone break.
            const char* const first = part.bytes.data();
            const char* const end = first + part.bytes.size();
            for (const char* p = Find('\n', first, end); p; p = Find('\n', p + 1, end))
                size += p == first || p[-1] != '\r' ? 1 : 0;
            for (const char* p = Find('\r', first, end); p; p = Find('\r', p + 1, end))
                size += p + 1 == end || p[1] != '\n' ? 1 : 0;
        }
        size_ = size;
    }
    return *size_;
}

FileText::Pieces FileText::begin() const
{
    return Pieces(parts_);
}

FileText::Pieces::Pieces(const std::vector<Part>& parts) : parts_(&parts)
{
    Start();
    Advance();
}

void FileText::Pieces::Start()
{
    // Empty parts give no piece.
    while (part_ < parts_->size() && (*parts_)[part_].bytes.empty())
        ++part_;
    if (part_ == parts_->size()) {
        done_ = true;
        return;
    }
    const std::string_view bytes = (*parts_)[part_].bytes;
    at_ = bytes.data();
    end_ = bytes.data() + bytes.size();
    cr_ = Find('\r', at_, end_);
    lf_ = Find('\n', at_, end_);
}

// The first lone break (a CR without its LF, or an LF without its CR) from at_ on, before
// `limit`; `limit` when there is none. The searches for CR and for LF go on from where
// they stopped, so that each kind of byte is looked for once over the whole text.
const char* FileText::Pieces::NextLone(const char* limit)
{
    for (;;) {
        if (cr_ && cr_ < at_)
            cr_ = Find('\r', at_, end_);
        if (lf_ && lf_ < at_)
            lf_ = Find('\n', at_, end_);
        const char* next = cr_ && (!lf_ || cr_ < lf_) ? cr_ : lf_;
        if (!next || next >= limit)
            return limit;
        if (next == cr_ && lf_ == cr_ + 1) {
            // A CR LF: the search goes on after it (from at_'s view, it is text).
            cr_ = Find('\r', lf_ + 1, end_);
            lf_ = Find('\n', lf_ + 1, end_);
            continue;
        }
        return next;
    }
}

void FileText::Pieces::Advance()
{
    if (done_)
        return;
    if (at_ == end_) {
        ++part_;
        Start();
        if (done_) {
            piece_ = {};
            return;
        }
    }
    if (!(*parts_)[part_].crLf) {
        const std::size_t size = std::min(static_cast<std::size_t>(end_ - at_), kFilePieceSize);
        piece_ = std::string_view(at_, size);
        at_ += size;
        return;
    }

    // A piece is never cut between the CR and the LF of a CR LF: the next piece would start
    // with an LF that looks lone.
    auto cut = [&](const char* from, const char* to) {
        return to < end_ && to > from && to[-1] == '\r' && *to == '\n' ? to - 1 : to;
    };
    const char* limit = at_ + std::min(static_cast<std::size_t>(end_ - at_), kFilePieceSize);
    const char* lone = NextLone(limit);
    if (static_cast<std::size_t>(lone - at_) >= kLeastPieceInPlace || lone == end_) {
        // Nothing to change for a while: the text as it lies.
        const char* to = cut(at_, lone);
        piece_ = std::string_view(at_, static_cast<std::size_t>(to - at_));
        at_ = to;
        return;
    }

    if (!buffer_)
        buffer_.reset(new char[kFilePieceSize]); // not filled first: only what is written is read
    char* const start = buffer_.get();
    char* const full = start + kFilePieceSize;
    char* o = start;
    const char* in = at_;
    // Byte by byte, each break as CR LF: a CR LF is taken whole, so that no piece ends
    // between its CR and its LF, and a CR at the part's end is lone.
    while (in < end_ && full - o >= 2) {
#if defined(__SSE2__)
        // Sixteen bytes at a time up to the next break.
        if (end_ - in >= 16 && full - o >= 16 + 2) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const int breaks = _mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
            if (breaks == 0) {
                in += 16;
                o += 16;
                continue;
            }
            const int before = __builtin_ctz(static_cast<unsigned>(breaks));
            in += before;
            o += before;
        }
#endif
        const char c = *in;
        if (c == '\r' || c == '\n') {
            const bool pair = c == '\r' && in + 1 < end_ && in[1] == '\n';
            *o++ = '\r';
            *o++ = '\n';
            in += pair ? 2 : 1;
        } else {
            *o++ = c;
            ++in;
        }
    }
    at_ = in;
    piece_ = std::string_view(start, static_cast<std::size_t>(o - start));
}
