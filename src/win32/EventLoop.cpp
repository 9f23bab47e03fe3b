#include "EventLoop.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include "ActiveObjects.h"
#include "EventQueue.h"
#include "MessageBoxes.h"
#include "Process.h"

namespace native {

namespace {

constexpr wchar_t kEventClass[] = L"ZelvoEvents";
constexpr UINT kDeliverEvent = WM_APP + 1;

bool RunMessagesWhile(const std::function<bool()>& condition, WPARAM* quitCode = nullptr);

// The core's queue behind Post: a message-only window receives one message per event, so
// that the modal loops of message boxes deliver events too, as the main loop does.
struct EventLoop {
    HWND window = nullptr;
    std::deque<EventQueue*> wakes; // one for each message of an event, in their order
    EventQueue queue{MessageLoopHooks()};
    bool quit = false;
    bool running = false; // inside RunLoop
    bool waiting = false; // inside the loop's own GetMessageW, or RunMessagesUntil's peek

    // WM_QUIT taken by a modal loop other than this one: a menu's loop takes it and stays
    // up (a dialog's loop posts it again and ends, but not a menu's), so the program would
    // never see it. The menu is ended and the message posted again, until it reaches the
    // loop; once the loop has ended, nothing waits for it any more.
    static LRESULT CALLBACK QuitWatch(int code, WPARAM removed, LPARAM lParam)
    {
        const auto* message = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && removed == PM_REMOVE && message && message->message == WM_QUIT &&
            Instance().running && !Instance().waiting) {
            EndMenu();
            PostQuitMessage(static_cast<int>(message->wParam));
        }
        return CallNextHookEx(nullptr, code, removed, lParam);
    }

    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == kDeliverEvent) {
            // Messages of one kind come in the order they were posted: each answers the
            // oldest wake. One more than were asked for (another program's) finds none.
            std::deque<EventQueue*>& wakes = Instance().wakes;
            if (!wakes.empty()) {
                EventQueue* queue = wakes.front();
                wakes.pop_front();
                queue->DeliverOne();
            }
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    static EventLoop& Instance()
    {
        static EventLoop loop;
        return loop;
    }

    HWND Handle()
    {
        if (!window) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &EventLoop::Procedure;
            wc.hInstance = ModuleInstance();
            wc.lpszClassName = kEventClass;
            if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
                RaiseLastError("RegisterClassExW");
            window = CreateWindowExW(0, kEventClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ModuleInstance(), nullptr);
            if (!window)
                RaiseLastError("CreateWindowExW");
        }
        return window;
    }
};

// The thread's messages, keys offered to the active objects first, while `condition` holds;
// true when it ended on WM_QUIT, whose code goes to `quitCode`.
bool RunMessagesWhile(const std::function<bool()>& condition, WPARAM* quitCode)
{
    EventLoop& loop = EventLoop::Instance();
    MSG message;
    while (condition()) {
        loop.waiting = true;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        loop.waiting = false;
        if (got == 0 && quitCode)
            *quitCode = message.wParam;
        if (got <= 0)
            return got == 0; // WM_QUIT, or an error
        NoteInput(message);
        if (OfferToActiveObject(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return false;
}

} // namespace

EventLoopHooks MessageLoopHooks()
{
    return {[](EventQueue& queue) {
                EventLoop& loop = EventLoop::Instance();
                loop.wakes.push_back(&queue);
                PostMessageW(loop.Handle(), kDeliverEvent, 0, 0);
            },
            [](const std::function<bool()>& condition) {
                // A WM_QUIT taken here ends this loop, and is left for the outer one.
                WPARAM code = 0;
                if (RunMessagesWhile(condition, &code))
                    PostQuitMessage(static_cast<int>(code));
            }};
}

void Post(std::function<void()> event)
{
    EventLoop::Instance().queue.Post(std::move(event));
}

void StopDelivery()
{
    EventLoop::Instance().queue.Close();
}

bool MainWindowClosed()
{
    return EventLoop::Instance().queue.Closed();
}

bool RunLoop()
{
    EventLoop& loop = EventLoop::Instance();
    loop.Handle();
    OfferKeysInModalLoops();
    static const HHOOK quitWatch =
        SetWindowsHookExW(WH_GETMESSAGE, &EventLoop::QuitWatch, nullptr, GetCurrentThreadId());
    (void)quitWatch;
    loop.quit = false;
    loop.running = true;
    const bool quit = RunMessagesWhile([&loop] { return !loop.quit; });
    loop.running = false;
    return quit;
}

void QuitLoop()
{
    // Not WM_QUIT: that would also end a message box's modal loop that is still open.
    EventLoop& loop = EventLoop::Instance();
    loop.quit = true;
    PostMessageW(loop.Handle(), WM_NULL, 0, 0);
}

namespace {

// A message of a dialog's window (a box inside which the wait began) as the dialog's own
// loop takes it: the thread's modal-loop filter first, then the dialog's keys (Enter, Esc,
// Tab). True when it has been handled.
bool TakenAsDialog(MSG& message)
{
    // Once the main window has closed, every dialog has been ended already and its keys
    // matter no more; the filter (which IsDialogMessageW calls too) would end it again on
    // each of its messages, each end posting one more, while its loop can only return once
    // the wait is over. Its messages are then dispatched as any other.
    HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (!IsDialog(root) || MainWindowClosed())
        return false;
    return CallMsgFilterW(&message, MSGF_DIALOGBOX) || IsDialogMessageW(root, &message);
}

} // namespace

bool RunMessagesUntil(void* event, std::chrono::milliseconds limit, const std::function<bool()>& onQuit)
{
    EventLoop& loop = EventLoop::Instance();
    const HANDLE handle = static_cast<HANDLE>(event);
    const EventQueue::Hold hold(loop.queue);
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(limit.count(), 0));
    std::optional<WPARAM> quit;
    bool closed = false;
    bool set = false;
    for (;;) {
        if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
            set = true;
            break;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            break;
        const DWORD left = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &handle, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_TIMEOUT)
            continue; // the write's end or the deadline, which the loop's top tells
        if (woke != WAIT_OBJECT_0 + 1) {
            // The wait itself failed: a plain wait, as without the windows.
            set = WaitForSingleObject(handle, left) == WAIT_OBJECT_0;
            break;
        }
        MSG message;
        for (;;) {
            // Marked as the loop's own wait, so that the hook on WM_QUIT leaves it to us.
            const bool wasWaiting = std::exchange(loop.waiting, true);
            const BOOL got = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
            loop.waiting = wasWaiting;
            if (!got)
                break;
            if (message.message == WM_QUIT) {
                // As the user's close: the window goes at once, the write runs on.
                if (!closed)
                    closed = onQuit && onQuit();
                if (!closed)
                    quit = message.wParam;
            } else {
                NoteInput(message);
                if (!OfferToActiveObject(message) && !TakenAsDialog(message)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            // Messages that keep coming (a page's animation) end neither the write nor
            // its bound.
            if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 || GetTickCount64() >= deadline)
                break;
        }
    }
    if (quit)
        PostQuitMessage(static_cast<int>(*quit));
    return set;
}

} // namespace native
