// The event queue against a loop of the test's own: each wake is one message in the loop's
// queue, taken in its order by the outer loop or by a nested one (a modal box's, a wait's).

#include <deque>
#include <memory>

#include "EventQueueContract.h"

namespace {

struct FakeLoop {
    std::deque<EventQueue*> messages; // one per wake

    std::unique_ptr<EventQueue> Make()
    {
        return std::make_unique<EventQueue>(EventLoopHooks{
            [this](EventQueue& queue) { messages.push_back(&queue); },
            [this](const std::function<bool()>& condition) {
                while (condition() && !messages.empty()) {
                    EventQueue* queue = messages.front();
                    messages.pop_front();
                    queue->DeliverOne();
                }
            }});
    }
    bool Pending() const { return !messages.empty(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(FakeLoop, EventQueueContract, FakeLoop);

struct Queue : testing::Test {
    FakeLoop loop;
    std::unique_ptr<EventQueue> queue = loop.Make();
};

// One wake for each event, each answered by one delivery at most; those answered while
// delivery was held are asked for again once the hold ends.
TEST_F(Queue, OneWakeForEachEventAndEachHeldOne)
{
    int delivered = 0;
    queue->Post([&] { ++delivered; });
    queue->Post([&] { ++delivered; });
    EXPECT_EQ(loop.messages.size(), 2u);
    {
        EventQueue::Hold hold(*queue);
        queue->RunWhile([] { return true; });
        EXPECT_EQ(delivered, 0);
        EXPECT_TRUE(loop.messages.empty());
    }
    EXPECT_EQ(loop.messages.size(), 2u);
    queue->RunWhile([] { return true; });
    EXPECT_EQ(delivered, 2);
}

TEST_F(Queue, NoWakeOnceClosed)
{
    queue->Close();
    queue->Post([] { ADD_FAILURE() << "delivered after the close"; });
    EXPECT_TRUE(loop.messages.empty());
}

} // namespace
