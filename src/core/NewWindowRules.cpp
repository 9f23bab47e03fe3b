#include "NewWindowRules.h"

#include "ProgramName.h"
#include "UnicodeCategories.h"
#include "Utf.h"

namespace {

// Said in place of the host where a window's address is not known yet.
constexpr std::u8string_view kUnknownAddress = u8"adresse inconnue";

constexpr std::size_t kMaxTitleCharacters = 80;
constexpr std::u8string_view kEllipsis = u8"\u2026";

bool IsAsciiLetter(char8_t c)
{
    return (c >= u8'a' && c <= u8'z') || (c >= u8'A' && c <= u8'Z');
}

char8_t Lower(char8_t c)
{
    return c >= u8'A' && c <= u8'Z' ? static_cast<char8_t>(c - u8'A' + u8'a') : c;
}

bool EqualsIgnoringCase(std::u8string_view text, std::u8string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (Lower(text[i]) != lower[i])
            return false;
    return true;
}

// What follows "scheme:".
std::u8string_view AfterScheme(std::u8string_view address)
{
    const std::size_t colon = address.find(u8':');
    return colon == std::u8string_view::npos ? std::u8string_view() : address.substr(colon + 1);
}

int HexDigit(char8_t c)
{
    if (c >= u8'0' && c <= u8'9')
        return c - u8'0';
    if (c >= u8'a' && c <= u8'f')
        return c - u8'a' + 10;
    if (c >= u8'A' && c <= u8'F')
        return c - u8'A' + 10;
    return -1;
}

// A field name of a mailto: address, its %XX escapes decoded, in lower case.
std::u8string FieldName(std::u8string_view field)
{
    std::u8string name;
    for (std::size_t i = 0; i < field.size() && field[i] != u8'='; ++i) {
        if (field[i] == u8'%' && i + 2 < field.size() && HexDigit(field[i + 1]) >= 0 && HexDigit(field[i + 2]) >= 0) {
            name += Lower(static_cast<char8_t>(HexDigit(field[i + 1]) * 16 + HexDigit(field[i + 2])));
            i += 2;
        } else {
            name += Lower(field[i]);
        }
    }
    return name;
}

// Characters that a title shows as one space: none may pad it out, hide in it or reorder it.
bool CountsAsSpace(char32_t character)
{
    return IsSpaceSeparator(character) || IsFormatCharacter(character) || IsLineOrParagraphSeparator(character) ||
           IsControlCharacter(character) || IsDrawnBlank(character);
}

// The next character of valid UTF-8 at `text[i]`, with `i` moved past it.
char32_t NextCharacter(std::u8string_view text, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t character = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k)
        character = (character << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    return character;
}

// A text as it may show in a title: runs of what counts as a space are one space, none
// stays at either end, and the text is cut after `maxCharacters` characters with an
// ellipsis.
std::u8string Cleaned(std::u8string_view text, std::size_t maxCharacters)
{
    const UnicodeString valid = ValidUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    std::u8string clean;
    std::size_t characters = 0;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t start = i;
        if (CountsAsSpace(NextCharacter(valid, i))) {
            pendingSpace = !clean.empty();
            continue;
        }
        if (characters + (pendingSpace ? 1 : 0) >= maxCharacters) {
            clean += kEllipsis;
            return clean;
        }
        if (pendingSpace) {
            clean += u8' ';
            ++characters;
            pendingSpace = false;
        }
        clean.append(valid, start, i - start);
        ++characters;
    }
    return clean;
}

} // namespace

std::u8string SchemeOf(std::u8string_view address)
{
    if (address.empty() || !IsAsciiLetter(address[0]))
        return {};
    std::u8string scheme;
    for (const char8_t c : address) {
        if (c == u8':')
            return scheme;
        if (!IsAsciiLetter(c) && !(c >= u8'0' && c <= u8'9') && c != u8'+' && c != u8'-' && c != u8'.')
            return {};
        scheme += Lower(c);
    }
    return {};
}

bool IsWebAddress(std::u8string_view address)
{
    const std::u8string scheme = SchemeOf(address);
    return (scheme == u8"http" || scheme == u8"https") && AfterScheme(address).starts_with(u8"//");
}

bool OpensInNewWindow(std::u8string_view address)
{
    if (IsWebAddress(address))
        return true;
    if (SchemeOf(address) != u8"about")
        return false;
    // The blank page, also with a query or a fragment, which change nothing in it.
    const std::u8string_view page = AfterScheme(address);
    const std::u8string_view name = page.substr(0, page.find_first_of(u8"?#"));
    return EqualsIgnoringCase(name, u8"blank");
}

bool GoesToDesktop(std::u8string_view address)
{
    if (SchemeOf(address) != u8"mailto")
        return false;
    // The fields are looked for in the fragment too: a mail program may not tell it apart.
    std::u8string_view fields = AfterScheme(address);
    const std::size_t query = fields.find(u8'?');
    if (query == std::u8string_view::npos)
        return true;
    fields.remove_prefix(query + 1);
    while (true) {
        const std::size_t end = fields.find(u8'&');
        const std::u8string name = FieldName(fields.substr(0, end));
        if (name == u8"attach" || name == u8"attachment")
            return false;
        if (end == std::u8string_view::npos)
            return true;
        fields.remove_prefix(end + 1);
    }
}

std::u8string HostOf(std::u8string_view address)
{
    if (!IsWebAddress(address))
        return {};
    std::u8string_view authority = AfterScheme(address).substr(2);
    authority = authority.substr(0, authority.find_first_of(u8"/?#\\"));
    const std::size_t at = authority.rfind(u8'@');
    if (at != std::u8string_view::npos)
        authority.remove_prefix(at + 1);
    std::u8string_view host = authority;
    if (host.starts_with(u8'[')) {
        // An IPv6 host without its closing bracket is no host.
        const std::size_t end = host.find(u8']');
        host = end == std::u8string_view::npos ? std::u8string_view() : host.substr(0, end + 1);
    } else {
        host = host.substr(0, host.find(u8':'));
    }
    std::u8string result;
    for (const char8_t c : host)
        result += Lower(c);
    return result;
}

std::u8string NewWindowTitle(std::u8string_view pageTitle, std::u8string_view address)
{
    // The host is never cut: its end names the site. It is cleaned all the same, as the
    // engine may hand on an address as the page wrote it.
    std::u8string where = Cleaned(HostOf(address), std::u8string::npos);
    if (where.empty())
        where = Cleaned(address, kMaxTitleCharacters);
    const std::u8string title = Cleaned(pageTitle, kMaxTitleCharacters);
    std::u8string window = title.empty() ? where : where.empty() ? title : title + u8" - " + where;
    if (window == kProgramCaption)
        window.append(u8" - ").append(kUnknownAddress);
    return window;
}
