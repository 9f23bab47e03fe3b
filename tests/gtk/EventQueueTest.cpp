// The delivery of events to the system's handlers: in order, held back while a handler
// waits for the page, let in inside a modal box, dropped once the window is closed.

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "EventQueueContract.h"
#include "GtkEventQueue.h"

namespace {

struct Delivery : testing::Test {
    std::vector<std::string> log;
    // Hands each event to its handler, as the platform's DeliverEvent does (with its guard).
    GtkEventQueue queue{[](const std::function<void()>& event) { event(); }};

    void Drain()
    {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    std::function<void()> Record(std::string name)
    {
        return [this, name] { log.push_back(name); };
    }
};

TEST_F(Delivery, OneAtATimeInOrder)
{
    queue.Post(Record("a"));
    queue.Post(Record("b"));
    queue.Post(Record("c"));
    EXPECT_TRUE(log.empty()); // nothing runs inside Post
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Delivery, HeldBackWhileAHandlerWaitsForThePage)
{
    queue.Post([this] {
        log.push_back("handler starts");
        queue.Post(Record("arrived during the wait"));
        {
            EventQueue::Hold waiting(queue);
            Drain(); // the nested loop of the wait
            log.push_back("wait over");
        }
        log.push_back("handler ends");
    });
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"handler starts", "wait over", "handler ends", "arrived during the wait"}));
}

TEST_F(Delivery, LetInInsideAModalBox)
{
    queue.Post([this] {
        log.push_back("message shown");
        queue.Post(Record("arrived while the message is open"));
        Drain(); // the nested loop of a modal box
        log.push_back("message closed");
    });
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"message shown", "arrived while the message is open", "message closed"}));
}

TEST_F(Delivery, NothingAfterTheWindowIsClosed)
{
    queue.Post([this] {
        log.push_back("closing");
        queue.Stop();
    });
    queue.Post(Record("queued before the close"));
    Drain();
    queue.Post(Record("posted after the close"));
    Drain();
    EXPECT_EQ(log, std::vector<std::string>{"closing"});
}

// Once the export has begun, a page's events are dropped: those that come after it and those
// that were held while it waited, whose turn comes inside its box. Other events go on.
TEST_F(Delivery, PageEventsDroppedOnceTheExportHasBegun)
{
    bool exportBegun = false;
    queue.DropPageEvents = [&] { return exportBegun; };
    queue.Post([&] {
        log.push_back("export begins");
        exportBegun = true;
        {
            EventQueue::Hold waiting(queue);
            queue.PostPageEvent(Record("page loaded during the export"));
            Drain();
        }
        queue.Post(Record("window event"));
        Drain(); // the box's loop
        log.push_back("box closed");
    });
    queue.PostPageEvent(Record("page queued before the export began"));
    Drain();
    queue.PostPageEvent(Record("page loaded after the box"));
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"export begins", "window event", "box closed"}));
}

TEST_F(Delivery, PageEventsDeliveredBeforeTheExport)
{
    queue.DropPageEvents = [] { return false; };
    queue.PostPageEvent(Record("page loaded"));
    queue.Post(Record("window event"));
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"page loaded", "window event"}));
}

} // namespace

// The same contract as every platform's loop, on the GLib main loop's hooks.
namespace {

struct GlibLoop {
    std::unique_ptr<EventQueue> Make()
    {
        return std::make_unique<GtkEventQueue>([](const std::function<void()>& event) { event(); });
    }
    bool Pending() const { return g_main_context_pending(nullptr); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(GlibLoop, EventQueueContract, GlibLoop);

} // namespace
