#include "Window.h"

#include <utility>

#include "Dpi.h"
#include "Placement.h"
#include "Process.h"
#include "Utf16.h"

namespace native {

namespace {

// The program's icon at the two sizes that a window shows, loaded once and kept for the
// process: a window class points at them for as long as it is registered, which outlasts
// the window that registered it.
struct ProgramIcons {
    HICON big;
    HICON small;
};

const ProgramIcons& TheProgramIcons()
{
    static const ProgramIcons icons{
        static_cast<HICON>(LoadImageW(ModuleInstance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                      GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR)),
        static_cast<HICON>(LoadImageW(ModuleInstance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR))};
    return icons;
}

} // namespace

struct Window::Impl {
    TFormDescription description;
    Window* owner = nullptr;
    HWND hwnd = nullptr;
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
            if (wParam == SIZE_MAXIMIZED && !self->description.CanMaximize) {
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
            if (!self->description.CanMaximize && (wParam & 0xFFF0) == SC_MAXIMIZE)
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
        if (description.CanMaximize)
            style |= WS_MAXIMIZEBOX;
        if (description.Sizeable)
            style |= WS_THICKFRAME;
        return style;
    }

    DWORD ExStyle() const { return WS_EX_APPWINDOW; }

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
        Extent frame = FrameFor(ScaledToDpi({description.ClientWidth, description.ClientHeight}, dpi), Style(), ExStyle(), dpi);
        if (work.right > work.left && work.bottom > work.top)
            frame = FittedIn(work, frame);
        const Point origin = CentredIn(work, frame);
        SetWindowPos(hwnd, nullptr, origin.x, origin.y, frame.width, frame.height,
                     SWP_NOZORDER | SWP_NOACTIVATE | (centre ? 0 : SWP_NOMOVE));
    }
};

Window::Window(const TFormDescription& description, const wchar_t* windowClass) : impl_(std::make_unique<Impl>())
{
    impl_->description = description;
    impl_->owner = this;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &Impl::Procedure;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = windowClass;
    const ProgramIcons& icons = TheProgramIcons();
    wc.hIcon = icons.big;
    wc.hIconSm = icons.small;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        RaiseLastError("RegisterClassExW");

    // The sizes are for 96 pixels per inch; once the window exists, on its monitor, they are
    // scaled to that monitor's setting.
    const Extent frame = FrameFor({description.ClientWidth, description.ClientHeight}, impl_->Style(), impl_->ExStyle(), kDesignDpi);
    const HWND hwnd =
        CreateWindowExW(impl_->ExStyle(), windowClass, WideFromUtf8(description.Caption).c_str(), impl_->Style(),
                        CW_USEDEFAULT, CW_USEDEFAULT, frame.width, frame.height, nullptr, nullptr, ModuleInstance(), impl_.get());
    if (!hwnd)
        RaiseLastError("CreateWindowExW");
    impl_->Place(false);
    if (!description.CanMaximize) {
        if (HMENU menu = GetSystemMenu(hwnd, FALSE))
            DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    }
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.big));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small));
}

Window::~Window()
{
    if (impl_->hwnd)
        DestroyWindow(impl_->hwnd);
}

HWND Window::Handle() const
{
    return impl_->hwnd;
}

void Window::Show()
{
    const HWND hwnd = impl_->hwnd;
    const bool first = !impl_->shown;
    if (first)
        impl_->Place(impl_->description.ScreenCenter);
    impl_->shown = true;
    // The program's first window takes the state that its starter asked for (STARTUPINFO),
    // as the system would give it anyway; one that cannot be maximised is then put back to
    // its normal size.
    static bool programShown = false;
    ShowWindow(hwnd, std::exchange(programShown, true) ? SW_SHOWNORMAL : SW_SHOWDEFAULT);
    if (!impl_->description.CanMaximize && IsZoomed(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
    if (first && OnFocus)
        OnFocus();
    if (first && OnFirstShown)
        OnFirstShown();
}

void Window::SetCaption(const UnicodeString& caption)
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
