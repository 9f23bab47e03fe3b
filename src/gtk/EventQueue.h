#pragma once

#include <deque>
#include <functional>
#include <glib.h>

#include "AnsiString.h"

// Delivers the window's and the browser's events to the system's handlers one at a time,
// in the order they arrived. Nothing is delivered while a handler waits for the page
// (see WaitScope); inside a modal message box delivery goes on. An error that escapes a
// handler is shown in the standard error box and delivery goes on.
class EventQueue {
public:
    explicit EventQueue(std::function<void(const UnicodeString&)> showError);
    ~EventQueue();

    void Post(std::function<void()> event);
    // Drops what is queued and everything posted later: the window is closed.
    void Stop();
    bool Stopped() const { return stopped_; }

    // Runs `handler` as the event loop runs a handler: errors end up in the error box.
    void RunGuarded(const std::function<void()>& handler);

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

    std::function<void(const UnicodeString&)> showError_;
    std::deque<std::function<void()>> events_;
    int waiting_ = 0;
    guint idle_ = 0;
    bool stopped_ = false;
};
