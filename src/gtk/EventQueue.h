#pragma once

#include <deque>
#include <functional>
#include <glib.h>


// Delivers the window's and the browser's events to the system's handlers one at a time,
// in the order they arrived. Nothing is delivered while a handler waits for the page
// (see WaitScope); inside a modal message box delivery goes on. Each event is handed to
// `deliver`, which runs it as the event loop runs every handler.
class EventQueue {
public:
    explicit EventQueue(std::function<void(const std::function<void()>&)> deliver);
    ~EventQueue();

    void Post(std::function<void()> event);
    // A page's event: dropped as it comes, and again when its turn comes, once
    // DropPageEvents holds (the export has begun).
    void PostPageEvent(std::function<void()> event);
    std::function<bool()> DropPageEvents;
    // Drops what is queued and everything posted later: the window is closed. Then runs
    // OnStop, where the browser has set it.
    void Stop();
    bool Stopped() const { return stopped_; }
    std::function<void()> OnStop;

    // Holds delivery back while a handler waits for a result from the page.
    class WaitScope {
    public:
        explicit WaitScope(EventQueue& queue);
        ~WaitScope();
        WaitScope(const WaitScope&) = delete;
        WaitScope& operator=(const WaitScope&) = delete;

    private:
        EventQueue& queue_;
    };

private:
    static gboolean Deliver(gpointer self);
    void Schedule();

    std::function<void(const std::function<void()>&)> deliver_;
    std::deque<std::function<void()>> events_;
    int waiting_ = 0;
    guint idle_ = 0;
    bool stopped_ = false;
};
