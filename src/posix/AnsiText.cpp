// Text conversion and collation for POSIX systems, through iconv and the C library.

#include <cwchar>
#include <string>

#include "AnsiText.h"
#include "CodePageConversion.h"
#include "SysUtils.h"

namespace {

const char* const kAnsiCodePage = ZELVO_ANSI_CODEPAGE;

} // namespace

UnicodeString AnsiToUnicode(const AnsiString& text)
{
    return Utf8Text(code_page::ToUtf8(kAnsiCodePage, text));
}

AnsiString UnicodeToAnsi(std::u8string_view text)
{
    return code_page::FromUtf8Fast(kAnsiCodePage, text);
}

AnsiString UnicodeToAnsiThroughIconv(std::u8string_view text)
{
    return code_page::FromUtf8(kAnsiCodePage, text);
}

bool IsAnsiLeadByte(char byte)
{
    return code_page::IsLeadByte(kAnsiCodePage, static_cast<unsigned char>(byte));
}

const char* AnsiCodePageName()
{
    return kAnsiCodePage;
}

int AnsiCompareStr(const AnsiString& left, const AnsiString& right)
{
    // Both sides are collated as Unicode, since the bytes are in the ANSI code page and
    // not necessarily in the locale's own encoding.
    auto wide = [](const AnsiString& text) { return code_page::ToWide(kAnsiCodePage, text); };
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
