#include "EventQueue.h"

#include <utility>

EventQueue::EventQueue(EventLoopHooks hooks) : hooks_(std::move(hooks))
{
}

void EventQueue::Post(std::function<void()> event)
{
    if (closed_)
        return;
    events_.push_back(std::move(event));
    hooks_.wake(*this);
}

void EventQueue::DeliverOne()
{
    if (closed_ || events_.empty())
        return;
    if (held_ > 0) {
        ++deferred_;
        return;
    }
    std::function<void()> event = std::move(events_.front());
    events_.pop_front();
    event();
}

void EventQueue::RunWhile(const std::function<bool()>& condition)
{
    hooks_.runWhile(condition);
}

void EventQueue::Close()
{
    closed_ = true;
    events_.clear();
}

EventQueue::Hold::Hold(EventQueue& queue) : queue_(queue)
{
    ++queue_.held_;
}

EventQueue::Hold::~Hold()
{
    if (--queue_.held_ > 0)
        return;
    for (; queue_.deferred_ > 0; --queue_.deferred_)
        queue_.hooks_.wake(queue_);
}
