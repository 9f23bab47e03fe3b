#pragma once

// What every platform's loop must give the core's event queue: events one at a time in
// their order, held while a handler waits, let in inside a modal box's nested loop, dropped
// once the queue is closed. Instantiated for each loop with
//     INSTANTIATE_TYPED_TEST_SUITE_P(Name, EventQueueContract, Loop);
// where Loop has `std::unique_ptr<EventQueue> Make()` (a queue on its hooks) and
// `bool Pending()` (a message waits in the loop).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventQueue.h"

template <typename Loop>
struct EventQueueContract : testing::Test {
    Loop loop;
    std::unique_ptr<EventQueue> owned = loop.Make();
    EventQueue& queue = *owned;
    std::vector<std::string> log;

    // No message of this queue's is left behind for the next test.
    ~EventQueueContract() override { Drain(); }
    // What the loop has, taken as the main loop or a modal box's loop takes it.
    void Drain() { queue.RunWhile([this] { return loop.Pending(); }); }
    std::function<void()> Record(std::string name)
    {
        return [this, name] { log.push_back(name); };
    }
};

TYPED_TEST_SUITE_P(EventQueueContract);

using EventLog = std::vector<std::string>;

TYPED_TEST_P(EventQueueContract, DeliversOneAtATimeInOrderAndNothingInsidePost)
{
    this->queue.Post(this->Record("a"));
    this->queue.Post(this->Record("b"));
    this->queue.Post(this->Record("c"));
    EXPECT_TRUE(this->log.empty());
    this->Drain();
    EXPECT_EQ(this->log, (EventLog{"a", "b", "c"}));
}

TYPED_TEST_P(EventQueueContract, AnEventThatQueuesAnotherRunsItAfterThoseAlreadyQueued)
{
    this->queue.Post([this] {
        this->log.push_back("first");
        this->queue.Post(this->Record("queued by the first"));
        this->log.push_back("first ends");
    });
    this->queue.Post(this->Record("second"));
    this->Drain();
    EXPECT_EQ(this->log, (EventLog{"first", "first ends", "second", "queued by the first"}));
}

TYPED_TEST_P(EventQueueContract, HeldWhileAHandlerWaitsThenDeliveredInOrder)
{
    this->queue.Post([this] {
        this->log.push_back("handler starts");
        this->queue.Post(this->Record("came during the wait 1"));
        this->queue.Post(this->Record("came during the wait 2"));
        {
            EventQueue::Hold hold(this->queue);
            this->Drain(); // the wait's own loop takes every message, and runs no event
            {
                EventQueue::Hold inner(this->queue); // a wait inside the wait
                this->queue.Post(this->Record("came during the inner wait"));
                this->Drain();
            }
            this->Drain(); // still held by the outer wait
            this->log.push_back("wait over");
        }
        this->log.push_back("handler ends");
    });
    this->Drain();
    EXPECT_EQ(this->log, (EventLog{"handler starts", "wait over", "handler ends", "came during the wait 1", "came during the wait 2",
                        "came during the inner wait"}));
}

TYPED_TEST_P(EventQueueContract, LetInInsideAModalBoxsNestedLoop)
{
    this->queue.Post([this] {
        this->log.push_back("box shown");
        this->queue.Post(this->Record("came while the box is open"));
        this->Drain(); // the box's nested loop
        this->log.push_back("box closed");
    });
    this->queue.Post(this->Record("queued before the box"));
    this->Drain();
    EXPECT_EQ(this->log, (EventLog{"box shown", "queued before the box", "came while the box is open", "box closed"}));
}

TYPED_TEST_P(EventQueueContract, DropsWhatWaitsAndWhatComesOnceClosed)
{
    this->queue.Post([this] {
        this->log.push_back("closing");
        EXPECT_FALSE(this->queue.Closed());
        this->queue.Close();
        this->queue.Post(this->Record("posted after the close"));
    });
    this->queue.Post(this->Record("queued before the close"));
    this->Drain();
    this->queue.Post(this->Record("posted later still"));
    this->Drain();
    EXPECT_TRUE(this->queue.Closed());
    EXPECT_EQ(this->log, (EventLog{"closing"}));
}

TYPED_TEST_P(EventQueueContract, ClosedDuringAWaitDropsWhatTheWaitHeld)
{
    this->queue.Post([this] {
        this->queue.Post(this->Record("held by the wait"));
        EventQueue::Hold hold(this->queue);
        this->Drain();
        this->queue.Close();
    });
    this->Drain();
    this->Drain();
    EXPECT_TRUE(this->log.empty());
}

TYPED_TEST_P(EventQueueContract, RunWhileStopsOnceTheConditionFails)
{
    int delivered = 0;
    for (int i = 0; i < 3; ++i)
        this->queue.Post([&] { ++delivered; });
    this->queue.RunWhile([&] { return delivered < 2; });
    EXPECT_EQ(delivered, 2);
    this->Drain();
    EXPECT_EQ(delivered, 3);
}

REGISTER_TYPED_TEST_SUITE_P(EventQueueContract, DeliversOneAtATimeInOrderAndNothingInsidePost, AnEventThatQueuesAnotherRunsItAfterThoseAlreadyQueued, HeldWhileAHandlerWaitsThenDeliveredInOrder, LetInInsideAModalBoxsNestedLoop, DropsWhatWaitsAndWhatComesOnceClosed, ClosedDuringAWaitDropsWhatTheWaitHeld, RunWhileStopsOnceTheConditionFails);
