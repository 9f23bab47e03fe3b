#include "EventLoop.h"

#include <windows.h>

#include <deque>
#include <utility>

#include "ActiveObjects.h"
#include "Process.h"

namespace native {

namespace {

constexpr wchar_t kEventClass[] = L"ZelvoEvents";
constexpr UINT kDeliverEvent = WM_APP + 1;

// The queue behind Post: a message-only window receives one message per event, so that
// the modal loops of message boxes deliver events too, as the main loop does.
struct EventLoop {
    HWND window = nullptr;
    std::deque<std::function<void()>> events;
    bool stopped = false;
    bool quit = false;
    bool running = false; // inside RunLoop
    bool waiting = false; // inside the loop's own GetMessageW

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
            Instance().DeliverOne();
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

    void DeliverOne()
    {
        if (stopped || events.empty())
            return;
        std::function<void()> event = std::move(events.front());
        events.pop_front();
        event();
    }
};

} // namespace

void Post(std::function<void()> event)
{
    EventLoop& loop = EventLoop::Instance();
    if (loop.stopped)
        return;
    loop.events.push_back(std::move(event));
    PostMessageW(loop.Handle(), kDeliverEvent, 0, 0);
}

void StopDelivery()
{
    EventLoop& loop = EventLoop::Instance();
    loop.stopped = true;
    loop.events.clear();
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
    MSG message;
    BOOL got = 1;
    while (!loop.quit) {
        loop.waiting = true;
        got = GetMessageW(&message, nullptr, 0, 0);
        loop.waiting = false;
        if (got <= 0)
            break; // WM_QUIT, or an error
        if (OfferToActiveObject(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    loop.running = false;
    return got == 0;
}

void QuitLoop()
{
    // Not WM_QUIT: that would also end a message box's modal loop that is still open.
    EventLoop& loop = EventLoop::Instance();
    loop.quit = true;
    PostMessageW(loop.Handle(), WM_NULL, 0, 0);
}

} // namespace native
