// The wait of an export inside one of the program's boxes (an export whose page loaded
// under the box, whose loop delivers events): the box takes its messages as its own loop
// would, and, once the main window has closed and the box been ended, the wait does not
// spin on it.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "ActiveObjects.h"
#include "EventLoop.h"
#include "MessageBoxes.h"

namespace {

// The messages of a box inside which the wait began (an export whose page loaded under the
// program's box, whose loop delivers events) are taken as the box's own loop takes them.
// Its keys end it (Enter presses its button), and it returns once the wait is over.
TEST(Win32WaitInABox, TheBoxTakesItsKeys)
{
    static HANDLE written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(written);
    int pressed = 0;
    bool waited = false;
    native::Post([&] {
        // A key for the box's button, which has the focus; then, a while later, the write's
        // end. A box that takes no key is ended by the test, as Cancel.
        SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            HWND focus = GetFocus();
            PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            PostMessageW(focus, WM_KEYUP, VK_RETURN, 0xC01C0001);
        });
        SetTimer(nullptr, 0, 600, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            SetEvent(written);
        });
        SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            EnumThreadWindows(
                GetCurrentThreadId(),
                [](HWND hwnd, LPARAM) -> BOOL {
                    EndDialog(hwnd, IDCANCEL);
                    return TRUE;
                },
                0);
        });
        pressed = MessageBoxW(nullptr, L"Le texte part.", L"Project1", MB_OK | MB_TASKMODAL);
        native::QuitLoop();
    });
    // Delivered by the box's own loop.
    native::Post([&] { waited = native::RunMessagesUntil(written, std::chrono::milliseconds(15000)); });
    native::RunLoop();
    EXPECT_TRUE(waited);
    EXPECT_EQ(pressed, IDOK);
}

// Once the main window has closed, every box of the thread is ended from then on, so this
// test runs in a process of its own too.
int closesTaken = 0;

LRESULT CALLBACK CountCloses(int code, WPARAM removed, LPARAM lParam)
{
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && removed == PM_REMOVE && message->message == WM_CLOSE)
        ++closesTaken;
    return CallNextHookEx(nullptr, code, removed, lParam);
}

TEST(Win32MainWindowClosed, AWaitInsideAnEndedBoxDoesNotSpin)
{
    static HANDLE written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HHOOK counter = SetWindowsHookExW(WH_GETMESSAGE, &CountCloses, nullptr, GetCurrentThreadId());
    bool waited = false;
    native::Post([&] {
        native::ShowBox(nullptr, u8"Le texte part.", u8"Project1", native::BoxKind::Message);
        native::QuitLoop();
    });
    native::Post([&] {
        // Inside the box's loop: the main window closes, which ends the box, whose loop can
        // only return once the wait is over.
        SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            native::EndModalLoopsFromNowOn();
            native::CloseDialogs();
        });
        SetTimer(nullptr, 0, 700, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            SetEvent(written);
        });
        waited = native::RunMessagesUntil(written, std::chrono::milliseconds(15000));
    });
    native::RunLoop();
    UnhookWindowsHookEx(counter);
    EXPECT_TRUE(waited);
    // The close that ended the box, and perhaps the box's own answer to it; not one more
    // on each message.
    EXPECT_LE(closesTaken, 3);
}

} // namespace
