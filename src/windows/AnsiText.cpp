// Text conversion and collation on Windows: the system's ANSI code page and the user's
// locale.

#include <windows.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "SysUtils.h"
#include "Utf16.h"

namespace {

int Length(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("text too long for the system's conversion");
    return static_cast<int>(size);
}

std::wstring WideFromAnsi(const AnsiString& text)
{
    if (text.empty())
        return {};
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), Length(text.size()), nullptr, 0);
    if (needed <= 0)
        throw std::runtime_error("the ANSI text cannot be converted");
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), Length(text.size()), wide.data(), needed);
    return wide;
}

} // namespace

UnicodeString AnsiToUnicode(const AnsiString& text)
{
    return Utf8FromWide(WideFromAnsi(text));
}

AnsiString UnicodeToAnsi(const UnicodeString& text)
{
    if (text.empty())
        return {};
    // No best fit: a character the code page lacks becomes '?', never a look-alike such as
    // a plain slash or quote that would change what a path or a text means.
    std::wstring wide = WideFromUtf8(text);
    // A character outside the Basic Multilingual Plane is one character, lost as one '?'.
    std::wstring units;
    units.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t u = wide[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            units += L'?';
            ++i;
        } else {
            units += u;
        }
    }
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int needed = WideCharToMultiByte(CP_ACP, flags, units.data(), Length(units.size()), nullptr, 0, "?", nullptr);
    if (needed <= 0)
        throw std::runtime_error("the text cannot be converted to the ANSI code page");
    AnsiString ansi(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, flags, units.data(), Length(units.size()), ansi.data(), needed, "?", nullptr);
    return ansi;
}

int AnsiCompareStr(const AnsiString& left, const AnsiString& right)
{
    // Compared as Unicode by the user's locale, with regard to case; the lengths are given,
    // so nothing after a NUL character is ignored.
    const std::wstring a = WideFromAnsi(left);
    const std::wstring b = WideFromAnsi(right);
    const int result = CompareStringW(LOCALE_USER_DEFAULT, 0, a.data(), Length(a.size()), b.data(), Length(b.size()));
    if (result == 0)
        throw std::runtime_error("the texts cannot be compared");
    if (result == CSTR_EQUAL && a != b)
        return a < b ? -1 : 1; // a collation that sees no difference (an ignorable character) is not equality
    return result - CSTR_EQUAL;
}
