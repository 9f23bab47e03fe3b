// The window, the message boxes, the command line and the event loop on the Win32 API.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "ActiveObjects.h"
#include "Native.h"
#include "Placement.h"
#include "Utf16.h"

namespace native {

namespace {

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

struct ActiveEntry {
    HWND frame;
    IOleInPlaceActiveObject* object;
};

std::vector<ActiveEntry>& ActiveObjects()
{
    static std::vector<ActiveEntry> objects;
    return objects;
}

// While a box or dialog is shown, its own modal loop runs, the program's or a control's (a
// page's alert): the pages of the windows that it leaves enabled still get their keys.
LRESULT CALLBACK BoxMessageFilter(int code, WPARAM wParam, LPARAM lParam)
{
    if ((code == MSGF_DIALOGBOX || code == MSGF_MESSAGEBOX) && lParam &&
        OfferToActiveObject(*reinterpret_cast<MSG*>(lParam)))
        return TRUE;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The filter is set once, for as long as the thread runs: every modal loop, whoever opens
// it, offers each key once.
void FilterModalLoops()
{
    static const HHOOK filter = SetWindowsHookExW(WH_MSGFILTER, &BoxMessageFilter, nullptr, GetCurrentThreadId());
    (void)filter;
}

// The functions of newer systems, looked up at run time so that the program still starts
// on older ones.
template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name)
{
    HMODULE handle = GetModuleHandleW(module);
    if (!handle)
        handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return handle ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

// The pixels per inch of the monitor that the window is on.
int DpiOf(HWND hwnd)
{
    using ForWindow = UINT(WINAPI*)(HWND);
    static const auto forWindow = SystemFunction<ForWindow>(L"user32.dll", "GetDpiForWindow");
    if (forWindow) {
        if (const UINT dpi = forWindow(hwnd))
            return static_cast<int>(dpi);
    }
    using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto forMonitor = SystemFunction<ForMonitor>(L"shcore.dll", "GetDpiForMonitor");
    if (forMonitor) {
        UINT x = 0, y = 0;
        constexpr int kEffectiveDpi = 0; // MDT_EFFECTIVE_DPI
        if (SUCCEEDED(forMonitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &x, &y)) && x)
            return static_cast<int>(x);
    }
    int dpi = kDesignDpi;
    if (HDC screen = GetDC(nullptr)) {
        dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : kDesignDpi;
}

// The outer size of a window whose client area is `client`, with its borders at `dpi`.
Extent FrameFor(Extent client, DWORD style, DWORD exStyle, int dpi)
{
    RECT frame{0, 0, client.width, client.height};
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = SystemFunction<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
    if (!adjustForDpi || !adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

} // namespace

int SystemDpi()
{
    using ForSystem = UINT(WINAPI*)();
    static const auto forSystem = SystemFunction<ForSystem>(L"user32.dll", "GetDpiForSystem");
    if (forSystem) {
        if (const UINT dpi = forSystem())
            return static_cast<int>(dpi);
    }
    int dpi = kDesignDpi;
    if (HDC screen = GetDC(nullptr)) {
        dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : kDesignDpi;
}

void SetActiveObject(HWND frame, IOleInPlaceActiveObject* object)
{
    auto& objects = ActiveObjects();
    if (object)
        object->AddRef();
    IOleInPlaceActiveObject* previous = nullptr;
    const auto found =
        std::find_if(objects.begin(), objects.end(), [frame](const ActiveEntry& e) { return e.frame == frame; });
    if (found != objects.end()) {
        previous = found->object;
        if (object)
            found->object = object;
        else
            objects.erase(found);
    } else if (object) {
        objects.push_back({frame, object});
    }
    // Released last: the object may call back into its frame as it goes.
    if (previous)
        previous->Release();
}

IOleInPlaceActiveObject* ActiveObjectOf(HWND frame)
{
    for (const ActiveEntry& entry : ActiveObjects()) {
        if (entry.frame == frame)
            return entry.object;
    }
    return nullptr;
}

bool OfferToActiveObject(MSG& message)
{
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || !message.hwnd)
        return false;
    IOleInPlaceActiveObject* object = nullptr;
    for (const ActiveEntry& entry : ActiveObjects()) {
        if (message.hwnd == entry.frame || IsChild(entry.frame, message.hwnd)) {
            object = entry.object;
            break;
        }
    }
    if (!object)
        return false;
    // The object may be replaced while it handles the key; it stays alive meanwhile.
    object->AddRef();
    const HRESULT status = object->TranslateAccelerator(&message);
    object->Release();
    return status == S_OK;
}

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
    FilterModalLoops();
    const HWND window = static_cast<HWND>(owner);
    // While the box is up, no page raises a box of its own over it.
    EnableModeless(false);
    MessageBoxW(window, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(),
                MB_OK | icon | (owner ? MB_APPLMODAL : MB_TASKMODAL));
    EnableModeless(true);
    // The box gave the focus back to its owner; the page inside it takes it.
    if (window && IsWindow(window) && IsWindowVisible(window))
        SetFocus(window);
}

namespace {

bool HasClass(HWND hwnd, const wchar_t* name)
{
    wchar_t found[32];
    return GetClassNameW(hwnd, found, 32) && lstrcmpW(found, name) == 0;
}

// A modal box or dialog (a message box, a page's alert, a print or save dialog) ends its
// loop; a modeless one is asked to close as its close button does.
bool EndIfDialog(HWND hwnd)
{
    if (!HasClass(hwnd, L"#32770"))
        return false;
    EndDialog(hwnd, IDCANCEL);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return true;
}

} // namespace

void CloseDialogs()
{
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM) -> BOOL {
            if (!EndIfDialog(hwnd) && HasClass(hwnd, kPageWindowClass))
                ShowWindow(hwnd, SW_HIDE);
            return TRUE;
        },
        0);
}

bool EndDialogsOf(void* owner)
{
    struct Search {
        HWND owner;
        bool found;
    };
    Search search{static_cast<HWND>(owner), false};
    if (search.owner)
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* search = reinterpret_cast<Search*>(data);
                if (GetWindow(hwnd, GW_OWNER) == search->owner && EndIfDialog(hwnd))
                    search->found = true;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
    return search.found;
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

bool RunLoop()
{
    EventLoop& loop = EventLoop::Instance();
    loop.Handle();
    FilterModalLoops();
    loop.quit = false;
    MSG message;
    while (!loop.quit) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0)
            return true; // WM_QUIT
        if (got < 0)
            break;
        if (OfferToActiveObject(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return false;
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
            if (wParam == SIZE_MAXIMIZED && !self->spec.canMaximize) {
                // Maximised by some other way than its title bar (another program, the
                // system): it goes back to its normal size.
                PostMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
                return 0;
            }
            if (self->owner->OnResize)
                self->owner->OnResize(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_SETFOCUS:
            if (self->owner->OnFocus) {
                self->owner->OnFocus();
                return 0;
            }
            break;
        case WM_ACTIVATE: {
            const bool active = LOWORD(wParam) != WA_INACTIVE;
            if (self->owner->OnActivation)
                self->owner->OnActivation(active);
            if (active && !HIWORD(wParam) && self->owner->OnFocus) {
                self->owner->OnFocus();
                return 0;
            }
            break;
        }
        case WM_DPICHANGED:
            // Moved to a monitor of another scale: the system's suggested rectangle keeps
            // the client area at the same size in inches.
            if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
                SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                             suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            if (self->owner->OnDpiChange)
                self->owner->OnDpiChange(HIWORD(wParam));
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

    // The client area of the description at the DPI of the window's monitor, within the
    // monitor's work area (so never under the task bar); centred there if asked.
    void Place(bool centre)
    {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor))
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
        const Area work{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
        const int dpi = DpiOf(hwnd);
        Extent frame = FrameFor(ScaledToDpi({spec.clientWidth, spec.clientHeight}, dpi), Style(), ExStyle(), dpi);
        if (work.right > work.left && work.bottom > work.top)
            frame = FittedIn(work, frame);
        const Point origin = CentredIn(work, frame);
        SetWindowPos(hwnd, nullptr, origin.x, origin.y, frame.width, frame.height,
                     SWP_NOZORDER | SWP_NOACTIVATE | (centre ? 0 : SWP_NOMOVE));
    }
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
    wc.lpszClassName = spec.windowClass.c_str();
    impl_->bigIcon = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                   GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    impl_->smallIcon = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                     LR_DEFAULTCOLOR));
    wc.hIcon = impl_->bigIcon;
    wc.hIconSm = impl_->smallIcon;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        RaiseLastError("RegisterClassExW");

    // The sizes are for 96 pixels per inch; once the window exists, on its monitor, they are
    // scaled to that monitor's setting.
    const Extent frame = FrameFor({spec.clientWidth, spec.clientHeight}, impl_->Style(), impl_->ExStyle(), kDesignDpi);
    const HWND hwnd =
        CreateWindowExW(impl_->ExStyle(), spec.windowClass.c_str(), WideFromUtf8(spec.caption).c_str(), impl_->Style(),
                        CW_USEDEFAULT, CW_USEDEFAULT, frame.width, frame.height, nullptr, nullptr, Instance(), impl_.get());
    if (!hwnd)
        RaiseLastError("CreateWindowExW");
    impl_->Place(false);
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
    if (first)
        impl_->Place(impl_->spec.screenCenter);
    impl_->shown = true;
    // The program's first window takes the state that its starter asked for (STARTUPINFO),
    // as the system would give it anyway; one that cannot be maximised is then put back to
    // its normal size.
    static bool programShown = false;
    ShowWindow(hwnd, std::exchange(programShown, true) ? SW_SHOWNORMAL : SW_SHOWDEFAULT);
    if (!impl_->spec.canMaximize && IsZoomed(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
    if (first && OnFocus)
        OnFocus();
    if (first && OnFirstShown)
        OnFirstShown();
}

void Window::SetCaption(const Text& caption)
{
    if (impl_->hwnd)
        SetWindowTextW(impl_->hwnd, WideFromUtf8(caption).c_str());
}

int Window::Dpi() const
{
    return impl_->hwnd ? DpiOf(impl_->hwnd) : SystemDpi();
}

void Window::Hide()
{
    if (impl_->hwnd)
        ShowWindow(impl_->hwnd, SW_HIDE);
}

} // namespace native
