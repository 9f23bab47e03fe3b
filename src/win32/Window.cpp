// The window, the message boxes, the command line and the event loop on the Win32 API.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <utility>

#include "Native.h"
#include "Utf16.h"

namespace native {

namespace {

constexpr wchar_t kWindowClass[] = L"TFrmNavig";
constexpr wchar_t kEventClass[] = L"ZelvoEvents";
constexpr UINT kDeliverEvent = WM_APP + 1;

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

[[noreturn]] void RaiseLastError(const char* what)
{
    throw std::runtime_error(std::string(what) + " (" + std::to_string(GetLastError()) + ")");
}

// The queue behind Post: a message-only window receives one message per event, so that
// the modal loops of message boxes deliver events too, as the main loop does.
struct EventLoop {
    HWND window = nullptr;
    std::deque<std::function<void()>> events;
    bool stopped = false;
    bool quit = false;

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
            wc.hInstance = native::Instance();
            wc.lpszClassName = kEventClass;
            if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
                RaiseLastError("RegisterClassExW");
            window = CreateWindowExW(0, kEventClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, native::Instance(), nullptr);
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

std::vector<std::wstring> CommandLine()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> result;
    if (!arguments)
        return result;
    for (int i = 0; i < count; ++i)
        result.emplace_back(arguments[i]);
    LocalFree(arguments);
    return result;
}

Text ProgramName()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return u8"Project1";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0)
        name.resize(dot);
    return Utf8FromWide(name);
}

OleSession::OleSession()
{
    if (FAILED(OleInitialize(nullptr)))
        throw std::runtime_error("OleInitialize");
}

OleSession::~OleSession()
{
    OleUninitialize();
}

void ShowBox(void* owner, const Text& text, const Text& caption, BoxKind kind)
{
    const UINT icon = kind == BoxKind::Error ? MB_ICONERROR : 0;
    MessageBoxW(static_cast<HWND>(owner), WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(),
                MB_OK | icon | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}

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

void RunLoop()
{
    EventLoop& loop = EventLoop::Instance();
    loop.Handle();
    loop.quit = false;
    MSG message;
    while (!loop.quit && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void QuitLoop()
{
    // Not WM_QUIT: that would also end a message box's modal loop that is still open.
    EventLoop& loop = EventLoop::Instance();
    loop.quit = true;
    PostMessageW(loop.Handle(), WM_NULL, 0, 0);
}

struct Window::Impl {
    WindowSpec spec;
    Window* owner = nullptr;
    HWND hwnd = nullptr;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool shown = false;

    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_NCCREATE) {
            self = static_cast<Impl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (!self)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        switch (message) {
        case WM_CLOSE:
            // The window lives until its owner destroys it; a close only asks.
            if (self->owner->OnCloseRequest)
                self->owner->OnCloseRequest();
            return 0;
        case WM_SIZE:
            if (self->owner->OnResize)
                self->owner->OnResize(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_SYSCOMMAND:
            if (!self->spec.canMaximize && (wParam & 0xFFF0) == SC_MAXIMIZE)
                return 0;
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->hwnd = nullptr;
            break;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    DWORD Style() const
    {
        DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
        if (spec.canMaximize)
            style |= WS_MAXIMIZEBOX;
        if (spec.sizeable)
            style |= WS_THICKFRAME;
        return style;
    }

    DWORD ExStyle() const { return spec.ownsTaskbarButton ? WS_EX_APPWINDOW : 0; }
};

Window::Window(const WindowSpec& spec) : impl_(std::make_unique<Impl>())
{
    impl_->spec = spec;
    impl_->owner = this;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &Impl::Procedure;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    impl_->bigIcon = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                   GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    impl_->smallIcon = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                     LR_DEFAULTCOLOR));
    wc.hIcon = impl_->bigIcon;
    wc.hIconSm = impl_->smallIcon;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        RaiseLastError("RegisterClassExW");

    // The sizes are for 96 pixels per inch; a display with another setting scales them.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    RECT frame{0, 0, MulDiv(spec.clientWidth, dpi, 96), MulDiv(spec.clientHeight, dpi, 96)};
    AdjustWindowRectEx(&frame, impl_->Style(), FALSE, impl_->ExStyle());

    const HWND hwnd = CreateWindowExW(impl_->ExStyle(), kWindowClass, WideFromUtf8(spec.caption).c_str(),
                                      impl_->Style(), CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                      frame.bottom - frame.top, nullptr, nullptr, Instance(), impl_.get());
    if (!hwnd)
        RaiseLastError("CreateWindowExW");
    if (!spec.canMaximize) {
        if (HMENU menu = GetSystemMenu(hwnd, FALSE))
            DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    }
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(impl_->bigIcon));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(impl_->smallIcon));
}

Window::~Window()
{
    if (impl_->hwnd)
        DestroyWindow(impl_->hwnd);
    if (impl_->bigIcon)
        DestroyIcon(impl_->bigIcon);
    if (impl_->smallIcon)
        DestroyIcon(impl_->smallIcon);
}

void* Window::Handle() const
{
    return impl_->hwnd;
}

void Window::Show()
{
    const HWND hwnd = impl_->hwnd;
    const bool first = !impl_->shown;
    if (first && impl_->spec.screenCenter) {
        RECT r;
        GetWindowRect(hwnd, &r);
        const int width = r.right - r.left;
        const int height = r.bottom - r.top;
        // Centred on the screen, but never with the title bar off its top or left edge.
        const int left = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
        const int top = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
        SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    impl_->shown = true;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
    if (first && OnFirstShown)
        OnFirstShown();
}

void Window::Hide()
{
    if (impl_->hwnd)
        ShowWindow(impl_->hwnd, SW_HIDE);
}

} // namespace native
