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
    const bool singleByte = std::strcmp(ZELVO_ANSI_CODEPAGE_NAME, "WINDOWS-1252") == 0;
    if (singleByte)
        FUZZ_CHECK(back.size() == bytes.size()); // one byte, one character, one byte

    // The same bytes taken as (possibly broken) UTF-8.
    const UnicodeString asUnicode(reinterpret_cast<const char8_t*>(data), size);
    const AnsiString ansi = UnicodeToAnsi(asUnicode);
    FUZZ_CHECK(ansi.size() <= size);
    FUZZ_CHECK(ansi == UnicodeToAnsiThroughIconv(asUnicode)); // the fast way gives iconv's bytes
    FUZZ_CHECK(IsValidUtf8(AnsiToUnicode(ansi)));

    // The bytes cut in two: the comparison is antisymmetric, and finds two texts equal only
    // when they read as the same text.
    const AnsiString first = bytes.substr(0, size / 2), second = bytes.substr(size / 2);
    const int order = AnsiCompareStr(first, second);
    FUZZ_CHECK(order >= -1 && order <= 1);
    FUZZ_CHECK(AnsiCompareStr(second, first) == -order);
    FUZZ_CHECK((order == 0) == (AnsiToUnicode(first) == AnsiToUnicode(second)));

    // The second part found in the whole: where it is found, it is there; in a code page
    // of single bytes, it is found at its first occurrence.
    const int at = AnsiPos(second, bytes);
    if (second.empty())
        FUZZ_CHECK(at == 0);
    if (at > 0)
        FUZZ_CHECK(bytes.compare(static_cast<std::size_t>(at - 1), second.size(), second) == 0);
    if (singleByte && !second.empty())
        FUZZ_CHECK(at == static_cast<int>(bytes.find(second)) + 1);
    return 0;
}
