// The settings reader on POSIX systems: the system has none, the core's reads every file.

#include "IniFile.h"

std::unique_ptr<TCustomIniFile> SystemIniFile(const FileName&)
{
    return nullptr;
}
