// The delivery of events to the system's handlers: in order, held back while a handler
// waits for the page, let in inside a modal box, dropped once the window is closed.

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "EventQueue.h"
#include "Exception.h"

namespace {

struct Delivery : testing::Test {
    std::vector<std::string> log;
    EventQueue queue{[this](const UnicodeString& message) { log.push_back("error: " + std::string(message.begin(), message.end())); }};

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
            EventQueue::WaitScope waiting(queue);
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

TEST_F(Delivery, ErrorsAreShownAndDeliveryGoesOn)
{
    queue.Post([] { throw Exception(u8"Échec"); });
    queue.Post([] { throw std::bad_alloc(); });
    queue.Post([] { throw std::runtime_error("biblioth\xC3\xA8que"); });
    queue.Post([] { throw 7; });
    queue.Post(Record("next"));
    Drain();
    // Never an empty box: an error of another kind says what it is.
    EXPECT_EQ(log, (std::vector<std::string>{"error: \xC3\x89" "chec", "error: M\xC3\xA9moire insuffisante.",
                                             "error: biblioth\xC3\xA8que", "error: Une erreur inattendue est survenue.",
                                             "next"}));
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

} // namespace
