#include "EventQueue.h"

#include <utility>

EventQueue::EventQueue(std::function<void(const std::function<void()>&)> deliver)
    : deliver_(std::move(deliver))
{
}

EventQueue::~EventQueue()
{
    if (idle_)
        g_source_remove(idle_);
}

void EventQueue::Post(std::function<void()> event)
{
    if (stopped_)
        return;
    events_.push_back(std::move(event));
    Schedule();
}

void EventQueue::PostPageEvent(std::function<void()> event)
{
    if (DropPageEvents && DropPageEvents())
        return;
    Post([this, event = std::move(event)] {
        if (!DropPageEvents || !DropPageEvents())
            event();
    });
}

void EventQueue::Stop()
{
    stopped_ = true;
    events_.clear();
    if (OnStop)
        OnStop();
}

void EventQueue::Schedule()
{
    if (!idle_ && waiting_ == 0 && !events_.empty())
        idle_ = g_idle_add(&EventQueue::Deliver, this);
}

gboolean EventQueue::Deliver(gpointer data)
{
    auto& self = *static_cast<EventQueue*>(data);
    self.idle_ = 0;
    if (self.waiting_ > 0 || self.events_.empty())
        return G_SOURCE_REMOVE;
    auto event = std::move(self.events_.front());
    self.events_.pop_front();
    // A modal box opened by the handler runs a nested loop; a fresh source lets the next
    // event in there, while this one is still being dispatched.
    self.Schedule();
    self.deliver_(event);
    self.Schedule();
    return G_SOURCE_REMOVE;
}

EventQueue::WaitScope::WaitScope(EventQueue& queue) : queue_(queue)
{
    ++queue_.waiting_;
}

EventQueue::WaitScope::~WaitScope()
{
    --queue_.waiting_;
    queue_.Schedule();
}
