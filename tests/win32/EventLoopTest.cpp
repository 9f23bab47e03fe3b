// The Windows event loop: posted events are delivered one at a time, in order, also those
// posted while one is being delivered; nothing is delivered once delivery is stopped; a
// wait inside an event (the export's, for a slow pipe reader) runs the windows' messages
// and holds the events.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "EventQueueContract.h"

namespace {

// The contract of every platform's loop, on the message loop's hooks.
struct MessageLoop {
    std::unique_ptr<EventQueue> Make() { return std::make_unique<EventQueue>(native::MessageLoopHooks()); }
    bool Pending() const
    {
        MSG message;
        return PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) != 0;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(MessageLoop, EventQueueContract, MessageLoop);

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

// How a WM_QUIT reaches the thread during the wait, if one does.
enum class Quit { None, OwnThread, OtherProgram };

struct WaitCase {
    const char* name;
    bool sets;       // the write ends within the bound
    Quit quit;
    bool closeHandler; // the wait has a handler for WM_QUIT (the main window's close)
};

// What the wait's timer saw and did: on its first tick it posts an event and, when asked, a
// WM_QUIT (PostQuitMessage, or PostThreadMessageW as another program posts it); on its
// third it sets the wait's event, when asked.
struct WaitScene {
    WaitCase c;
    std::vector<std::string> seen;
    HANDLE written = nullptr;
    int ticks = 0;
};
WaitScene* scene = nullptr;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
{
    ++scene->ticks;
    scene->seen.push_back("tick");
    if (scene->ticks == 1) {
        native::Post([] { scene->seen.push_back("event"); });
        if (scene->c.quit == Quit::OwnThread)
            PostQuitMessage(7);
        if (scene->c.quit == Quit::OtherProgram)
            PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 7, 0);
    }
    if (scene->ticks == 3 && scene->c.sets)
        SetEvent(scene->written);
}

// Ends a loop that nothing else would end, so that a fault fails the test instead of
// hanging it.
void CALLBACK Rescue(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    scene->seen.push_back("rescued");
    native::QuitLoop();
}

class Win32StreamWait : public testing::TestWithParam<WaitCase> {};

TEST_P(Win32StreamWait, RunsTheMessagesAndHoldsTheEvents)
{
    const WaitCase& c = GetParam();
    WaitScene here;
    here.c = c;
    here.written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    scene = &here;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &Tick);
    ASSERT_NE(timer, 0u);
    const UINT_PTR rescue = SetTimer(nullptr, 0, 20000, &Rescue);

    bool result = false;
    native::Post([&] {
        // Inside an event, as the export is written: the timer's messages go on, the event
        // that it posts waits.
        std::function<bool()> onQuit;
        if (c.closeHandler)
            onQuit = [] {
                scene->seen.push_back("close");
                return true;
            };
        result = native::RunMessagesUntil(here.written, std::chrono::milliseconds(c.sets ? 15000 : 300), onQuit);
        KillTimer(nullptr, timer);
        here.seen.push_back(result ? "written" : "gave up");
        // Ends the loop after the held event, unless a WM_QUIT posted again does.
        if (c.quit == Quit::None || c.closeHandler)
            native::Post([] { native::QuitLoop(); });
    });
    const bool endedOnQuit = native::RunLoop();
    KillTimer(nullptr, rescue);
    MSG left;
    const bool quitLeft = PeekMessageW(&left, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    scene = nullptr;
    CloseHandle(here.written);

    EXPECT_EQ(result, c.sets);
    ASSERT_GE(here.ticks, 3);
    // Every tick came during the wait, and the close (for a WM_QUIT, with a handler) at
    // once; the held event came after the wait, and a WM_QUIT without a handler still
    // ended the loop, after that event. Nothing is left for a later loop.
    std::vector<std::string> expected(static_cast<std::size_t>(here.ticks), "tick");
    if (c.quit != Quit::None && c.closeHandler)
        expected.insert(expected.begin() + 1, "close");
    expected.push_back(c.sets ? "written" : "gave up");
    expected.push_back("event");
    EXPECT_EQ(here.seen, expected);
    EXPECT_EQ(endedOnQuit, c.quit != Quit::None && !c.closeHandler);
    EXPECT_FALSE(quitLeft);
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32StreamWait,
                         testing::Values(WaitCase{"written", true, Quit::None, true},
                                         WaitCase{"reader_takes_nothing", false, Quit::None, true},
                                         WaitCase{"quit_of_its_own_thread", true, Quit::OwnThread, false},
                                         WaitCase{"quit_from_another_program", true, Quit::OtherProgram, false},
                                         WaitCase{"quit_closes_at_once", true, Quit::OtherProgram, true},
                                         WaitCase{"quit_closes_at_once_reader_takes_nothing", false,
                                                  Quit::OwnThread, true}),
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
