#pragma once

// The export file's replacement on POSIX systems, with its settings.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "FileName.h"
#include "SysUtils.h"

// ReplaceFileContents (SysUtils.h), with `stallLimit` in place of kStreamStallLimit.
bool ReplaceFileContents(const FileName& path, const FileText& pieces,
                         std::chrono::milliseconds stallLimit);

// How a write to a pipe or a device waits for its reader: returns once `fd` may take more
// data or `limit` has passed (earlier is allowed), while the program's own events go on.
// The platform layer installs one so that a slow reader does not freeze the window; an
// empty function (the default) makes the wait block.
using StreamWait = std::function<void(int fd, std::chrono::milliseconds limit)>;
void SetStreamWait(StreamWait wait);

// Notes the descriptors that the host gave the program; called first, before anything
// opens a file. A write through a link of the program's own descriptor folder (/dev/fd/N,
// /dev/stdout, /proc/self/fd/N) then reaches only one of those, never a descriptor that the
// program or its libraries opened for themselves. Until it is called, every one is reached.
void NoteHostDescriptors();
