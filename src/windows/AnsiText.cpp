// Text conversion and collation on Windows: the system's ANSI code page and the user's
// locale.

#include <windows.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "AnsiText.h"
#include "SysUtils.h"
#include "Utf16.h"

namespace {

int Length(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("text too long for the system's conversion");
    return static_cast<int>(size);
}

// The number that CP_ACP stands for: the flags depend on the code page itself, and
// GetACP gives 65001 when the system's ANSI code page is UTF-8.
unsigned AnsiCodePage()
{
    static const unsigned codePage = GetACP();
    return codePage;
}

std::wstring WideFromCodePage(const AnsiString& text, unsigned codePage)
{
    if (text.empty())
        return {};
    const DWORD flags = ConversionFor(codePage).toWideFlags;
    const int needed = MultiByteToWideChar(codePage, flags, text.data(), Length(text.size()), nullptr, 0);
    if (needed <= 0)
        throw std::runtime_error("the ANSI text cannot be converted");
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), Length(text.size()), wide.data(), needed);
    return wide;
}

bool IsHighSurrogate(wchar_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(wchar_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

CodePageConversion ConversionFor(unsigned codePage)
{
    switch (codePage) {
    case CP_UTF8:
    case 54936: // GB18030
        // Only 0 or WC_ERR_INVALID_CHARS, which would fail the whole text for one unpaired
        // surrogate; none reaches here, the UTF-8 side has replaced them.
        return {0, 0, false, true};
    case CP_UTF7:
        return {0, 0, false, true};
    case 42: // Symbol
        return {0, 0, false, false};
    default:
        if ((codePage >= 50220 && codePage <= 50229) || (codePage >= 57002 && codePage <= 57011))
            return {0, 0, false, false}; // ISO-2022 and ISCII
        // No best fit: a character the code page lacks becomes '?', never a look-alike
        // such as a plain slash or quote that would change what a path or a text means.
        return {MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS, true, false};
    }
}

AnsiString UnicodeToCodePage(std::u8string_view text, unsigned codePage)
{
    if (text.empty())
        return {};
    const CodePageConversion conversion = ConversionFor(codePage);
    std::wstring wide = WideFromUtf8(text);
    if (!conversion.wholeUnicode) {
        // A character outside the Basic Multilingual Plane is one character, lost as one
        // '?' rather than one for each half of its pair.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < wide.size(); ++i) {
            if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
                wide[kept++] = L'?';
                ++i;
            } else {
                wide[kept++] = wide[i];
            }
        }
        wide.resize(kept);
    }
    const char* const defaultChar = conversion.defaultCharacter ? "?" : nullptr;
    const int needed = WideCharToMultiByte(codePage, conversion.fromWideFlags, wide.data(), Length(wide.size()), nullptr, 0,
                                           defaultChar, nullptr);
    if (needed <= 0)
        throw std::runtime_error("the text cannot be converted to the ANSI code page");
    AnsiString ansi(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(codePage, conversion.fromWideFlags, wide.data(), Length(wide.size()), ansi.data(), needed,
                        defaultChar, nullptr);
    return ansi;
}

UnicodeString CodePageToUnicode(const AnsiString& text, unsigned codePage)
{
    return Utf8FromWide(WideFromCodePage(text, codePage));
}

UnicodeString AnsiToUnicode(const AnsiString& text)
{
    return CodePageToUnicode(text, AnsiCodePage());
}

AnsiString UnicodeToAnsi(std::u8string_view text)
{
    return UnicodeToCodePage(text, AnsiCodePage());
}

bool IsAnsiLeadByte(char byte)
{
    return IsDBCSLeadByteEx(AnsiCodePage(), static_cast<BYTE>(byte));
}

int AnsiCompareStr(const AnsiString& left, const AnsiString& right)
{
    // Compared as Unicode by the user's locale, with regard to case, so that the result
    // is the same in every code page (CompareStringA would depend on the locale's own
    // code page, and takes no UTF-8); the lengths are given, so nothing after a NUL
    // character is ignored.
    const std::wstring a = WideFromCodePage(left, AnsiCodePage());
    const std::wstring b = WideFromCodePage(right, AnsiCodePage());
    const int result = CompareStringW(LOCALE_USER_DEFAULT, 0, a.data(), Length(a.size()), b.data(), Length(b.size()));
    if (result == 0)
        throw std::runtime_error("the texts cannot be compared");
    if (result == CSTR_EQUAL && a != b)
        return a < b ? -1 : 1; // a collation that sees no difference (an ignorable character) is not equality
    return result - CSTR_EQUAL;
}
