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
// With `fd` -1 (the open of a file under another process's lease) it waits for `limit` only.
// The platform layer installs one so that a slow reader does not freeze the window; an
// empty function (the default) makes the wait block.
using StreamWait = std::function<void(int fd, std::chrono::milliseconds limit)>;
void SetStreamWait(StreamWait wait);

// Notes the descriptors that the host gave the program; called first, before anything
// opens a file. A write through a link of the program's own descriptor folder (/dev/fd/N,
// /dev/stdout, /proc/self/fd/N) then reaches only one of those, never a descriptor that the
// program or its libraries opened for themselves. Until it is called, every one is reached.
void NoteHostDescriptors();

// Gives `arrived`, a whole file that the program has written beside `path` (in the same
// folder), the name `path`; `arrived` is then gone. With `replace`, a file of that name is
// replaced as ReplaceFileContents replaces it: it keeps its permission bits, owner, group,
// ACL and extended attributes, and its other names reach the new text (which then goes in
// place where the new file cannot be given all that); a link of that name is itself
// replaced and the file it leads to stays as it is. Without `replace`, a file that has that
// name (one that came meanwhile) is never replaced. False when `path` did not take the
// file: `arrived` then stays where it is.
bool MoveFileInto(const FileName& arrived, const FileName& path, bool replace);
