#include "CodePage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <strings.h>
#endif

unsigned AnsiCodePageUnderTest()
{
#ifdef _WIN32
    return GetACP();
#else
    // The build's stand-in for the system's code page, an iconv name.
    const char* name = ZELVO_ANSI_CODEPAGE_NAME;
    if (strcasecmp(name, "WINDOWS-1252") == 0 || strcasecmp(name, "CP1252") == 0)
        return 1252;
    if (strcasecmp(name, "CP932") == 0)
        return 932;
    return 0;
#endif
}

std::optional<std::string> ForCodePageUnderTest(const InCodePages& bytes)
{
    switch (AnsiCodePageUnderTest()) {
    case 1252:
        return bytes.cp1252;
    case 65001:
        return bytes.utf8;
    case 932:
        return bytes.cp932;
    default:
        return std::nullopt;
    }
}
