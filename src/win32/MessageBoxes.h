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
// The same with OK and Cancel, and a warning's icon: true when the user pressed OK. A box
// ended by the main window's close answers Cancel.
bool AskBox(HWND owner, const UnicodeString& text, const UnicodeString& caption);
// Ends every box, dialog and menu of the program's thread (its own boxes, and those of its
// controls: a page's alert, a print or save dialog, a credential prompt, a page's menu, a
// page's HTML dialog) and
// hides every new window: the main window has closed. Each box's modal loop returns once control is
// back in it; nothing is destroyed here, so no control goes while its own box's loop is
// still running.
void CloseDialogs();

// Whether `hwnd` is a box or dialog of the system's dialog class (a message box, a page's
// alert, a print or save dialog).
bool IsDialog(HWND hwnd);
// Ends `hwnd` if it is a modal box or dialog (a message box, a page's alert, a print or save
// dialog): its loop returns once control is back in it. False for any other window.
bool EndIfDialog(HWND hwnd);
// Closes `hwnd`, as its close button does, if it is a frame of a control's own with a modal
// loop of the control's (an HTML dialog of a page's showModalDialog or showModelessDialog):
// a top-level window with a caption, neither the program's nor a system dialog, owned by
// one of the program's windows. Asked once per window; false for any other window.
bool EndIfControlsOwnFrame(HWND hwnd);
// Ends the boxes, dialogs, frames of a control's own and menu that the window `owner` owns
// (a menu: of it or of a window inside it); true if there were any (their modal loops are then still to return).
bool EndDialogsOf(HWND owner);

} // namespace native
