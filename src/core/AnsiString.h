#pragma once

#include <memory>
#include <string>
#include <string_view>

// 8-bit text in the system's ANSI code page; an empty string stands for a missing value.
using AnsiString = std::string;

// An ANSI text held either as a string of its own or where another holder lends it (a long
// text of a page, in memory that the platform maps), so that such a text is never copied:
// `holder` keeps the bytes there as long as any copy of the text lives. Copies share the
// bytes; they are never changed.
class HeldAnsiText {
public:
    HeldAnsiText() = default;
    HeldAnsiText(AnsiString text)
    {
        auto own = std::make_shared<const AnsiString>(std::move(text));
        bytes_ = *own;
        holder_ = std::move(own);
    }
    HeldAnsiText(std::shared_ptr<const void> holder, std::string_view bytes)
        : holder_(std::move(holder)), bytes_(bytes)
    {
    }

    std::string_view View() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    friend bool operator==(const HeldAnsiText& a, std::string_view b) { return a.bytes_ == b; }

private:
    std::shared_ptr<const void> holder_;
    std::string_view bytes_;
};

// Unicode text, held as UTF-8 on every platform (the Windows layer converts it to UTF-16
// at the system's interfaces). A distinct type, so that the two encodings are never mixed
// up without a conversion.
using UnicodeString = std::u8string;
