#pragma once

// The export file's replacement on Windows, with the system call that puts the new file in
// the place of an existing one, which the tests stand in for to play the failures that its
// contract describes.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "FileName.h"
#include "SysUtils.h"

// ReplaceFileW's work: `replacement` takes the name of `replaced`, which is left at
// `backup`. False, with the thread's last error set, when that fails; the files are then
// where ReplaceFileW's contract says it leaves them for that error.
using ReplaceFileFunction = bool (*)(const std::wstring& replaced, const std::wstring& replacement,
                                     const std::wstring& backup);

// ReplaceFileContents (SysUtils.h), with `replace` in place of ReplaceFileW, and
// `stallLimit` in place of kStreamStallLimit.
bool ReplaceFileContents(const FileName& path, const FileText& pieces,
                         ReplaceFileFunction replace);
bool ReplaceFileContents(const FileName& path, const FileText& pieces,
                         std::chrono::milliseconds stallLimit);
bool ReplaceFileContents(const FileName& path, const FileText& pieces,
                         ReplaceFileFunction replace, std::chrono::milliseconds stallLimit);

// How a write to a pipe or a device waits for its reader: returns true once `written` (the
// write's event, a HANDLE) is set, false when `limit` has passed first. The window layer
// installs one that keeps the program's windows alive meanwhile, so that a slow reader does
// not freeze them; an empty function (the default) makes the wait block.
using StreamWait = std::function<bool(void* written, std::chrono::milliseconds limit)>;
void SetStreamWait(StreamWait wait);
