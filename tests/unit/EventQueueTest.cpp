// The event queue against a loop of the test's own: each wake is one message in the loop's
// queue, taken in its order by the outer loop or by a nested one (a modal box's, a wait's).

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "EventQueue.h"

namespace {

struct FakeLoop {
    std::deque<int> messages; // one per wake
    EventQueue* queue = nullptr;

    EventLoopHooks Hooks()
    {
        return {[this] { messages.push_back(0); },
                [this](const std::function<bool()>& condition) {
                    while (condition() && !messages.empty()) {
                        messages.pop_front();
                        queue->DeliverOne();
                    }
                }};
    }
};

struct Queue : testing::Test {
    FakeLoop loop;
    EventQueue queue{loop.Hooks()};
    std::vector<std::string> log;

    Queue() { loop.queue = &queue; }
    // Every message the loop has, as the main loop or a modal box's loop takes them.
    void Drain() { queue.RunWhile([] { return true; }); }
    std::function<void()> Record(std::string name)
    {
        return [this, name] { log.push_back(name); };
    }
};

using Log = std::vector<std::string>;

TEST_F(Queue, DeliversOneAtATimeInOrderAndNothingInsidePost)
{
    queue.Post(Record("a"));
    queue.Post(Record("b"));
    queue.Post(Record("c"));
    EXPECT_TRUE(log.empty());
    Drain();
    EXPECT_EQ(log, (Log{"a", "b", "c"}));
}

TEST_F(Queue, AnEventThatQueuesAnotherRunsItAfterThoseAlreadyQueued)
{
    queue.Post([this] {
        log.push_back("first");
        queue.Post(Record("queued by the first"));
        log.push_back("first ends");
    });
    queue.Post(Record("second"));
    Drain();
    EXPECT_EQ(log, (Log{"first", "first ends", "second", "queued by the first"}));
}

TEST_F(Queue, HeldWhileAHandlerWaitsThenDeliveredInOrder)
{
    queue.Post([this] {
        log.push_back("handler starts");
        queue.Post(Record("came during the wait 1"));
        queue.Post(Record("came during the wait 2"));
        {
            EventQueue::Hold hold(queue);
            Drain(); // the wait's own loop takes every message, and runs no event
            {
                EventQueue::Hold inner(queue); // a wait inside the wait
                queue.Post(Record("came during the inner wait"));
                Drain();
            }
            Drain(); // still held by the outer wait
            log.push_back("wait over");
        }
        log.push_back("handler ends");
    });
    Drain();
    EXPECT_EQ(log, (Log{"handler starts", "wait over", "handler ends", "came during the wait 1", "came during the wait 2",
                        "came during the inner wait"}));
}

TEST_F(Queue, LetInInsideAModalBoxsNestedLoop)
{
    queue.Post([this] {
        log.push_back("box shown");
        queue.Post(Record("came while the box is open"));
        Drain(); // the box's nested loop
        log.push_back("box closed");
    });
    queue.Post(Record("queued before the box"));
    Drain();
    EXPECT_EQ(log, (Log{"box shown", "queued before the box", "came while the box is open", "box closed"}));
}

TEST_F(Queue, DropsWhatWaitsAndWhatComesOnceClosed)
{
    queue.Post([this] {
        log.push_back("closing");
        EXPECT_FALSE(queue.Closed());
        queue.Close();
        queue.Post(Record("posted after the close"));
    });
    queue.Post(Record("queued before the close"));
    Drain();
    queue.Post(Record("posted later still"));
    Drain();
    EXPECT_TRUE(queue.Closed());
    EXPECT_EQ(log, (Log{"closing"}));
}

TEST_F(Queue, ClosedDuringAWaitDropsWhatTheWaitHeld)
{
    queue.Post([this] {
        queue.Post(Record("held by the wait"));
        EventQueue::Hold hold(queue);
        Drain();
        queue.Close();
    });
    Drain();
    Drain();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(loop.messages.empty());
}

TEST_F(Queue, RunWhileStopsOnceTheConditionFails)
{
    int delivered = 0;
    for (int i = 0; i < 3; ++i)
        queue.Post([&] { ++delivered; });
    queue.RunWhile([&] { return delivered < 2; });
    EXPECT_EQ(delivered, 2);
    Drain();
    EXPECT_EQ(delivered, 3);
}

} // namespace
