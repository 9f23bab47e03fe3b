#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// What ReplaceFileContents writes: parts one after the other, each as it is or with every
// line break as CR LF (a lone LF or a lone CR becomes CR LF, CR LF stays; byte for byte: no
// ANSI code page has 0x0A or 0x0D inside a character). It is read as a range of pieces of
// at most kFilePieceSize bytes each, made while the file is written: a text that needs new
// breaks is never copied whole, and a stretch that needs none is given from where it lies.
// The parts' bytes must outlive it.
inline constexpr std::size_t kFilePieceSize = std::size_t{1} << 20;

class FileText {
public:
    // Parts written as they are.
    FileText(std::initializer_list<std::string_view> parts);
    // `text` with every line break as CR LF, then `ending` as it is.
    static FileText WithCrLfLineBreaks(std::string_view text, std::string_view ending);

    // The number of bytes written (counted on first use).
    std::uint64_t Size() const;

    class Pieces;
    Pieces begin() const;
    std::default_sentinel_t end() const { return {}; }

private:
    struct Part {
        std::string_view bytes;
        bool crLf = false;
    };
    FileText() = default;
    std::vector<Part> parts_;
    mutable std::optional<std::uint64_t> size_;
};

// The pieces of a FileText, in order; each stays valid until the next one is asked for.
class FileText::Pieces {
public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;

    explicit Pieces(const std::vector<Part>& parts);
    Pieces(Pieces&&) noexcept = default;
    Pieces& operator=(Pieces&&) noexcept = default;

    std::string_view operator*() const { return piece_; }
    Pieces& operator++()
    {
        Advance();
        return *this;
    }
    void operator++(int) { Advance(); }
    bool operator==(std::default_sentinel_t) const { return done_; }

private:
    void Advance();
    void Start(); // enters parts_[part_] at its start, or ends
    const char* NextLone(const char* limit);

    const std::vector<Part>* parts_;
    std::size_t part_ = 0;
    const char* at_ = nullptr;  // what the next piece starts with, in the part's bytes
    const char* end_ = nullptr; // the part's end
    // Where the part's next CR and LF are (null: none left), as far as they were looked for.
    const char* cr_ = nullptr;
    const char* lf_ = nullptr;
    std::unique_ptr<char[]> buffer_; // for pieces with new breaks, made when first needed
    std::string_view piece_;
    bool done_ = false;
};
