#pragma once

// The export file's replacement on POSIX systems, with its one setting.

#include <chrono>
#include <initializer_list>
#include <string_view>

#include "FileName.h"

// How long a write to a pipe or a device waits for its reader to take more, before it
// gives up: a reader that stops reading must not freeze the window for good.
inline constexpr std::chrono::milliseconds kStreamStallLimit{10000};

// ReplaceFileContents (SysUtils.h), with `stallLimit` in place of kStreamStallLimit.
bool ReplaceFileContents(const FileName& path, std::initializer_list<std::string_view> pieces,
                         std::chrono::milliseconds stallLimit);
