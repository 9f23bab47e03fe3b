// Conversion between the ANSI code page and Unicode text, on any bytes.

#include <cstdint>
#include <cstring>

#include "AnsiText.h"
#include "FuzzCommon.h"
#include "SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const AnsiString bytes(reinterpret_cast<const char*>(data), size);

    const UnicodeString fromAnsi = AnsiToUnicode(bytes);
    FUZZ_CHECK(IsValidUtf8(fromAnsi));
    const AnsiString back = UnicodeToAnsi(fromAnsi);
    if (std::strcmp(ZELVO_ANSI_CODEPAGE_NAME, "WINDOWS-1252") == 0)
        FUZZ_CHECK(back.size() == bytes.size()); // one byte, one character, one byte

    // The same bytes taken as (possibly broken) UTF-8.
    const UnicodeString asUnicode(reinterpret_cast<const char8_t*>(data), size);
    const AnsiString ansi = UnicodeToAnsi(asUnicode);
    FUZZ_CHECK(ansi.size() <= size);
    FUZZ_CHECK(ansi == UnicodeToAnsiThroughIconv(asUnicode)); // the fast way gives iconv's bytes
    FUZZ_CHECK(IsValidUtf8(AnsiToUnicode(ansi)));

    FUZZ_CHECK(AnsiCompareStr(bytes, bytes) == 0);
    FUZZ_CHECK(AnsiPos(bytes, bytes) == (bytes.empty() ? 0 : 1));
    return 0;
}
