#pragma once

#include <cstddef>
#include <deque>
#include <functional>

class EventQueue;

// What the queue asks of the platform's event loop.
struct EventLoopHooks {
    // Has the loop call the queue's DeliverOne once, soon: from the loop itself or from the
    // nested loop of a modal box. Called once for each event queued, and again for each one
    // that came while delivery was held.
    std::function<void(EventQueue& queue)> wake;
    // Runs the platform's loop while `condition` holds.
    std::function<void(const std::function<bool()>& condition)> runWhile;
};

// The window's and the page's events, delivered one at a time in the order they were
// posted. Nothing is delivered while a handler waits (see Hold); inside a modal box's
// nested loop delivery goes on. Once closed (the main window has closed), what is queued
// and everything posted later is dropped.
class EventQueue {
public:
    explicit EventQueue(EventLoopHooks hooks);
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    void Post(std::function<void()> event);
    // The loop's answer to one wake: runs the next event, unless delivery is held.
    void DeliverOne();
    void RunWhile(const std::function<bool()>& condition);

    void Close();
    bool Closed() const { return closed_; }

    // Holds delivery back while a handler waits for a result (the page's, a slow reader's);
    // what came meanwhile is delivered afterwards, in its order.
    class Hold {
    public:
        explicit Hold(EventQueue& queue);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        EventQueue& queue_;
    };

private:
    EventLoopHooks hooks_;
    std::deque<std::function<void()>> events_;
    int held_ = 0;
    std::size_t deferred_ = 0; // wakes that came while held
    bool closed_ = false;
};
