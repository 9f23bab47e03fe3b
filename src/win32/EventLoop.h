#pragma once

// The one event loop of the main thread. Posted events are delivered one at a time, in the
// order they were posted, by the loop and by the modal loops of message boxes. The loop
// offers every key message to the active object of the hosted control that it is for
// before dispatching it (ActiveObjects.h).

#include <chrono>
#include <functional>

#include "EventQueue.h"

namespace native {

// The loop's hooks for a queue of the core: a wake is a message to a message-only window,
// which the loop and the modal loops of message boxes dispatch alike. Post's queue has them.
EventLoopHooks MessageLoopHooks();

void Post(std::function<void()> event);
// Drops what is posted and everything posted later: the main window has closed.
void StopDelivery();
// True once StopDelivery has been called.
bool MainWindowClosed();
// Until QuitLoop; true when it ended on WM_QUIT instead (another program may post it).
bool RunLoop();
void QuitLoop(); // the loop ends once control is back in it

// Runs the thread's messages as the loop does (keys offered to the active objects first,
// a dialog's messages as its own loop takes them) until `event`, a HANDLE, is set or
// `limit` has passed: true when it was set. Called from inside an event, so that the
// windows repaint and answer while it waits; the events posted meanwhile are held and
// delivered afterwards, in their order. A WM_QUIT taken meanwhile (another program may
// post it) calls `onQuit` at once; when there is none, or it closed nothing, the message
// is posted again for the loop.
bool RunMessagesUntil(void* event, std::chrono::milliseconds limit, const std::function<bool()>& onQuit = {});

} // namespace native
