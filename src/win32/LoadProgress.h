#pragma once

// What moves while a page loads, inside the browser component's own window and over the
// top of the page's area, so that neither the window's layout nor the page's area changes:
// a thin common-controls progress bar (the progress-bar role for assistive technology),
// fed by the control's ProgressChange, and the notice that a configurator page is slow to
// come, beside it at the top right. Only the view: RetryPage says when.

#include <windows.h>

#include <string>

namespace native {

class LoadProgress {
public:
    explicit LoadProgress(HWND host);
    ~LoadProgress();
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

    void Started();                        // a top-level load is on its way: the bar at 0
    // The control's ProgressChange while a load is on its way; true when it says that the
    // load is complete (-1 after some progress), which may come without DocumentComplete
    // (a download).
    bool Progress(long progress, long most);
    void ShowNotice(const std::wstring& text);
    void Finished();                       // the bar and the notice hide
    bool Loading() const { return loading_; }
    bool NoticeShown() const { return notice_ && IsWindowVisible(notice_); }
    // The component's window has a new size.
    void Layout();

private:
    HWND host_;
    HWND bar_ = nullptr;
    HWND notice_ = nullptr;
    HFONT font_ = nullptr;
    int fontDpi_ = 0;
    bool loading_ = false;
    bool moved_ = false; // some progress since the load started
};

} // namespace native
