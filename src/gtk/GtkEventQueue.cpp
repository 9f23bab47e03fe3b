#include "GtkEventQueue.h"

#include <utility>

GtkEventQueue::GtkEventQueue(std::function<void(const std::function<void()>&)> deliver)
    : EventQueue({[this](EventQueue&) { Wake(); },
                  [](const std::function<bool()>& condition) {
                      while (condition())
                          g_main_context_iteration(nullptr, TRUE);
                  }}),
      deliver_(std::move(deliver))
{
}

GtkEventQueue::~GtkEventQueue()
{
    if (idle_)
        g_source_remove(idle_);
}

void GtkEventQueue::Post(std::function<void()> event)
{
    EventQueue::Post([this, event = std::move(event)] { deliver_(event); });
}

void GtkEventQueue::PostPageEvent(std::function<void()> event)
{
    if (DropPageEvents && DropPageEvents())
        return;
    Post([this, event = std::move(event)] {
        if (!DropPageEvents || !DropPageEvents())
            event();
    });
}

void GtkEventQueue::Stop()
{
    Close();
    if (OnStop)
        OnStop();
}

void GtkEventQueue::Wake()
{
    ++wakes_;
    Arm();
}

void GtkEventQueue::Arm()
{
    if (!idle_ && wakes_ > 0)
        idle_ = g_idle_add(&GtkEventQueue::Deliver, this);
}

gboolean GtkEventQueue::Deliver(gpointer data)
{
    auto& self = *static_cast<GtkEventQueue*>(data);
    self.idle_ = 0;
    --self.wakes_;
    // A modal box opened by the handler runs a nested loop; a fresh source lets the next
    // event in there, while this one is still being dispatched.
    self.Arm();
    self.DeliverOne();
    return G_SOURCE_REMOVE;
}
