#include "SysUtils.h"

int AnsiPos(const AnsiString& needle, const AnsiString& haystack)
{
    if (needle.empty())
        return 0;
    const auto at = haystack.find(needle);
    return at == AnsiString::npos ? 0 : static_cast<int>(at) + 1;
}
