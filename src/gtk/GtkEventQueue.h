#pragma once

#include <functional>
#include <glib.h>

#include "EventQueue.h"

// The core's event queue on the GLib main loop: one idle source at a time wakes it, so that
// one event is delivered per turn of the loop (or of a modal box's nested loop). Each event
// is handed to `deliver`, which runs it as the event loop runs every handler.
class GtkEventQueue : public EventQueue {
public:
    explicit GtkEventQueue(std::function<void(const std::function<void()>&)> deliver);
    ~GtkEventQueue();

    void Post(std::function<void()> event);
    // A page's event: dropped as it comes, and again when its turn comes, once
    // DropPageEvents holds (the export has begun).
    void PostPageEvent(std::function<void()> event);
    std::function<bool()> DropPageEvents;
    // The window is closed: closes the queue, then runs OnStop, where the browser has set it.
    void Stop();
    std::function<void()> OnStop;

private:
    static gboolean Deliver(gpointer self);
    void Wake();
    void Arm();

    std::function<void(const std::function<void()>&)> deliver_;
    std::size_t wakes_ = 0; // asked for and not yet answered
    guint idle_ = 0;
};
