// The Windows event loop: posted events are delivered one at a time, in order, also those
// posted while one is being delivered; nothing is delivered once delivery is stopped; a
// wait inside an event (the export's, for a slow pipe reader) runs the windows' messages
// and holds the events.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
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

// What the wait's timer saw and did: on its first tick it posts an event and, when asked,
// a WM_QUIT, as another program may; on its third it sets the wait's event, when asked.
struct WaitScene {
    std::vector<std::string> seen;
    HANDLE written = nullptr;
    bool sets = true;
    bool quits = false;
    int ticks = 0;
};
WaitScene* scene = nullptr;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
{
    ++scene->ticks;
    scene->seen.push_back("tick");
    if (scene->ticks == 1) {
        native::Post([] { scene->seen.push_back("event"); });
        if (scene->quits)
            PostQuitMessage(7);
    }
    if (scene->ticks == 3 && scene->sets)
        SetEvent(scene->written);
}

struct WaitCase {
    const char* name;
    bool sets;
    bool quits;
};

class Win32StreamWait : public testing::TestWithParam<WaitCase> {};

TEST_P(Win32StreamWait, RunsTheMessagesAndHoldsTheEvents)
{
    const WaitCase& c = GetParam();
    WaitScene here;
    here.written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    here.sets = c.sets;
    here.quits = c.quits;
    scene = &here;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &Tick);
    ASSERT_NE(timer, 0u);

    bool result = false;
    bool endedOnQuit = false;
    native::Post([&] {
        // Inside an event, as the export is written: the timer's messages go on, the event
        // that it posts waits.
        result = native::RunMessagesUntil(here.written, std::chrono::milliseconds(c.sets ? 20000 : 300));
        KillTimer(nullptr, timer);
        here.seen.push_back(result ? "written" : "gave up");
        // Ends the loop after the held event, unless the WM_QUIT does.
        if (!c.quits)
            native::Post([] { native::QuitLoop(); });
    });
    endedOnQuit = native::RunLoop();
    scene = nullptr;
    CloseHandle(here.written);

    EXPECT_EQ(result, c.sets);
    ASSERT_GE(here.ticks, 3);
    // Every tick came during the wait, the held event after it, and a WM_QUIT taken during
    // the wait still ended the loop, after that event.
    const std::vector<std::string> ticks(static_cast<std::size_t>(here.ticks), "tick");
    std::vector<std::string> expected = ticks;
    expected.push_back(c.sets ? "written" : "gave up");
    expected.push_back("event");
    EXPECT_EQ(here.seen, expected);
    EXPECT_EQ(endedOnQuit, c.quits);
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32StreamWait,
                         testing::Values(WaitCase{"written", true, false}, WaitCase{"reader_takes_nothing", false, false},
                                         WaitCase{"quit_meanwhile", true, true}),
                         [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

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
