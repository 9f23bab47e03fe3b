#pragma once

#include "GtkEventQueue.h"

// Lets the window live while the export goes into a pipe whose reader is slow: the write's
// waits run the main loop, with the automation's events held in `queue` until it is done.
void InstallStreamWait(GtkEventQueue& queue);
void RemoveStreamWait();
