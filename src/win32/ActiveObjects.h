#pragma once

// The in-place active objects of the hosted controls, one per frame window, as each
// control hands it to its frame (IOleInPlaceFrame::SetActiveObject). The event loop offers
// them the key messages of their windows before it dispatches them, so that the page
// gets Tab, Enter, the editing keys and its other accelerators.

#include <windows.h>
#include <oleidl.h>

#include <chrono>
#include <string>

namespace native {

// Holds a reference of its own to `object` for `frame`, releasing the one it held before;
// null clears it.
void SetActiveObject(HWND frame, IOleInPlaceActiveObject* object);
// The active object of `frame`, or null (no reference is added).
IOleInPlaceActiveObject* ActiveObjectOf(HWND frame);
// Offers a key message (WM_KEYFIRST..WM_KEYLAST) for a window inside a frame to that
// frame's active object. True when the object has handled it (S_OK): the message must not
// be dispatched.
bool OfferToActiveObject(MSG& message);
// Has every modal loop of the thread (a message box's, a dialog's, a page's alert) offer
// its key messages in the same way. Set once, for as long as the thread runs, so that each
// key is offered once however many boxes are open one inside the other.
void OfferKeysInModalLoops();

// The user's own input in a page, as the thread's loops take it: each loop hands every
// message to NoteInput before anything else is done with it. A press of a mouse button or
// a key (but Escape and the modifier keys alone) in a window inside one of the program's
// windows (a hosted control's) counts.
void NoteInput(const MSG& message);
// Whether the user's last click or key in a page came at most `span` ago.
bool UserActedWithin(std::chrono::milliseconds span);

// From now on, every box or dialog whose modal loop runs in the thread is ended as soon as
// its loop takes a message (through the same hook): the main window has closed, and a box
// that a page raises after those that were up then (a script's next alert) must not keep
// the program alive either. Stops the delivery of events (MainWindowClosed, EventLoop.h).
void EndModalLoopsFromNowOn();

// The hosted controls alive in the thread. One added while the program has a box up is
// told at once that it may not raise boxes of its own.
void AddLiveControl(IOleObject* control);
void RemoveLiveControl(IOleObject* control);
// Around each of the program's boxes: every live control is told that it may not raise
// boxes of its own (IOleInPlaceActiveObject::EnableModeless(FALSE)) when the first box
// opens, and that it may again (TRUE) when the last one, the outermost, has closed.
void DisableModeless();
void EnableModelessAgain();

// Whether one of the program's boxes is up (or the export's wait, which holds page boxes
// in the same way).
bool ProgramBoxUp();
// A page's alert that came while a box of the program's was up, shown once the outermost
// has closed (from the loop, as a box owned by `owner` with the page's caption and type),
// unless the main window has closed by then.
void ShowPageMessageLater(HWND owner, std::wstring text, std::wstring caption, UINT type);

// DisableModeless for as long as it lives, and EnableModelessAgain when it goes.
class PageBoxesHeld {
public:
    PageBoxesHeld() { DisableModeless(); }
    ~PageBoxesHeld() { EnableModelessAgain(); }
    PageBoxesHeld(const PageBoxesHeld&) = delete;
    PageBoxesHeld& operator=(const PageBoxesHeld&) = delete;
};

} // namespace native
