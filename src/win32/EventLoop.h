#pragma once

// The one event loop of the main thread. Posted events are delivered one at a time, in the
// order they were posted, by the loop and by the modal loops of message boxes. The loop
// offers every key message to the active object of the hosted control that it is for
// before dispatching it (ActiveObjects.h).

#include <functional>

namespace native {

void Post(std::function<void()> event);
// Drops what is posted and everything posted later.
void StopDelivery();
// Until QuitLoop; true when it ended on WM_QUIT instead (another program may post it).
bool RunLoop();
void QuitLoop(); // the loop ends once control is back in it

} // namespace native
