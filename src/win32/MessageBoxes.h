#pragma once

// The program's modal message boxes on the Win32 API.

#include <windows.h>

#include "AnsiString.h"

namespace native {

enum class BoxKind { Message, Error };
// A modal box with one OK button, owned by `owner` (or by nobody). While it is shown, its
// own loop delivers the posted events and offers the keys of the pages that it leaves
// enabled to their controls.
void ShowBox(HWND owner, const UnicodeString& text, const UnicodeString& caption, BoxKind kind);
// Closes the boxes that `owner` still has open, as their close button does: their
// ShowBox returns once the loop has handled it.
void CloseBoxes(HWND owner);

} // namespace native
