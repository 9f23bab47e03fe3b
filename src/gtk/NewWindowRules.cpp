#include "NewWindowRules.h"

#include <algorithm>

namespace {

constexpr std::size_t kMaxTitleCharacters = 80;

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bytes after "scheme:".
std::string_view AfterScheme(std::string_view address)
{
    const std::size_t colon = address.find(':');
    return colon == std::string_view::npos ? std::string_view() : address.substr(colon + 1);
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

// Marks that reorder the text around them (U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069): in a title they could show the host before the page's title.
bool IsDirectionMark(std::string_view character)
{
    if (character.size() != 3 || static_cast<unsigned char>(character[0]) != 0xE2)
        return false;
    const auto second = static_cast<unsigned char>(character[1]);
    const auto third = static_cast<unsigned char>(character[2]);
    if (second == 0x80)
        return third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE);
    return second == 0x81 && third >= 0xA6 && third <= 0xA9;
}

// The title as it may show: direction marks and control characters left out, runs of
// spaces made one, cut to kMaxTitleCharacters characters with an ellipsis.
std::string CleanTitle(std::string_view title)
{
    std::string clean;
    std::size_t characters = 0;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < title.size();) {
        const std::size_t length = std::min(SequenceLength(static_cast<unsigned char>(title[i])), title.size() - i);
        const std::string_view character = title.substr(i, length);
        i += length;
        const auto first = static_cast<unsigned char>(character[0]);
        if (IsDirectionMark(character))
            continue;
        if (first <= 0x20 || first == 0x7F) {
            pendingSpace = !clean.empty();
            continue;
        }
        if (characters + (pendingSpace ? 1 : 0) >= kMaxTitleCharacters) {
            clean += "\xE2\x80\xA6";
            return clean;
        }
        if (pendingSpace) {
            clean += ' ';
            ++characters;
            pendingSpace = false;
        }
        clean.append(character);
        ++characters;
    }
    return clean;
}

} // namespace

std::string SchemeOf(std::string_view address)
{
    // A scheme is a letter followed by letters, digits, "+", "-" or ".", then a colon.
    if (address.empty() || !IsAsciiLetter(address[0]))
        return {};
    std::string scheme;
    for (const char c : address) {
        if (c == ':')
            return scheme;
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
        scheme += Lower(c);
    }
    return {};
}

bool IsWebAddress(std::string_view address)
{
    const std::string scheme = SchemeOf(address);
    return (scheme == "http" || scheme == "https") && AfterScheme(address).substr(0, 2) == "//";
}

bool OpensInNewWindow(std::string_view address)
{
    if (IsWebAddress(address))
        return true;
    if (SchemeOf(address) != "about")
        return false;
    // The blank page, also with a query or a fragment, which change nothing in it.
    const std::string_view page = AfterScheme(address);
    return page == "blank" || page.substr(0, 6) == "blank?" || page.substr(0, 6) == "blank#";
}

std::string HostOf(std::string_view address)
{
    if (!IsWebAddress(address))
        return {};
    std::string_view authority = AfterScheme(address).substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host[0] == '[') {
        const std::size_t end = host.find(']');
        host = end == std::string_view::npos ? std::string_view() : host.substr(0, end + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    std::string result;
    for (const char c : host)
        result += Lower(c);
    return result;
}

std::string NewWindowTitle(std::string_view pageTitle, std::string_view address)
{
    std::string where = HostOf(address);
    if (where.empty())
        where = CleanTitle(address);
    const std::string title = CleanTitle(pageTitle);
    return title.empty() ? where : title + " - " + where;
}
