// The Windows event loop: posted events are delivered one at a time, in order, also those
// posted while one is being delivered; nothing is delivered once delivery is stopped.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLoop.h"

namespace {

TEST(Win32EventLoop, DeliversInOrderAndEndsOnQuit)
{
    std::vector<std::string> seen;
    native::Post([&] {
        seen.push_back("a");
        // Posted during a delivery: it comes after what was already waiting.
        native::Post([&] {
            seen.push_back("c");
            native::QuitLoop();
        });
    });
    native::Post([&] { seen.push_back("b"); });
    native::RunLoop();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

// Once delivery is stopped it stays stopped, so that no other test of this binary could
// run after this one: CTest runs it in a process of its own, and leaves it out of the
// process that runs the others.
TEST(Win32EventLoopStopped, StoppedDeliveryDropsWhatWaitsAndWhatComes)
{
    std::vector<std::string> seen;
    native::Post([&] {
        seen.push_back("first");
        native::StopDelivery();
        native::Post([&] { seen.push_back("posted after the stop"); });
        // Ended by a timer, whose message comes only once nothing else waits in the queue:
        // an event still delivered would be delivered before it.
        SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            native::QuitLoop();
        });
    });
    native::Post([&] { seen.push_back("waiting at the stop"); });
    native::RunLoop();
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
}

} // namespace
