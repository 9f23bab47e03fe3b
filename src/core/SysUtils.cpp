#include "SysUtils.h"

int AnsiPos(const AnsiString& needle, const AnsiString& haystack)
{
    if (needle.empty())
        return 0;
    std::size_t boundary = 0; // where the character that holds `at` begins
    for (std::size_t at = haystack.find(needle); at != AnsiString::npos; at = haystack.find(needle, at + 1)) {
        while (boundary < at)
            boundary += IsAnsiLeadByte(haystack[boundary]) && boundary + 1 < haystack.size() ? 2 : 1;
        if (boundary == at)
            return static_cast<int>(at) + 1;
    }
    return 0;
}
