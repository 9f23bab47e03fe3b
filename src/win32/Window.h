#pragma once

// A top-level window of the program on the Win32 API.

#include <windows.h>

#include <functional>
#include <memory>

#include "Forms.h"

namespace native {

// The window class of the main window, and the one of the pages opened in new windows,
// apart from it so that whoever looks for the main window by its class finds only that one.
constexpr wchar_t kMainWindowClass[] = L"TFrmNavig";
constexpr wchar_t kPageWindowClass[] = L"ZelvoPage";

// A window built from a form description, created hidden, with the program's icon and a
// task-bar button of its own.
class Window {
public:
    explicit Window(const TFormDescription& description, const wchar_t* windowClass = kMainWindowClass);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const;
    // Shows the window, never maximised; the first time, centres it first (if asked) in the
    // work area of its monitor, hands the focus to its content (OnFocus) and then calls
    // OnFirstShown.
    void Show();
    void Hide();
    void SetCaption(const UnicodeString& caption);
    int Dpi() const; // of the monitor the window is on

    std::function<void()> OnFirstShown;
    std::function<void()> OnCloseRequest; // the user asked to close: title bar, system menu
    std::function<void(int width, int height)> OnResize; // the client area's new size
    // The window got the keyboard focus or became the active window: its content takes
    // the focus.
    std::function<void()> OnFocus;
    std::function<void(bool active)> OnActivation; // the window became active or inactive
    std::function<void(int dpi)> OnDpiChange;      // moved to a monitor of another DPI

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace native
