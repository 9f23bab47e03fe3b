#include "LoadProgress.h"

#include <commctrl.h>

#include "Dpi.h"

namespace native {

namespace {

constexpr int kBarHeight = 3;     // at 96 dpi
constexpr int kNoticeMargin = 8;  // from the top right, at 96 dpi
constexpr int kNoticePadding = 6;
constexpr int kNoticePoints = 9;
constexpr int kRange = 1000;

} // namespace

LoadProgress::LoadProgress(HWND host) : host_(host)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_CLIPSIBLINGS | PBS_SMOOTH, 0, 0, 0, 0, host_, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    if (bar_)
        SendMessageW(bar_, PBM_SETRANGE32, 0, kRange);
    notice_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER | SS_CENTER | SS_CENTERIMAGE |
                                                 SS_NOPREFIX,
                              0, 0, 0, 0, host_, nullptr, GetModuleHandleW(nullptr), nullptr);
}

LoadProgress::~LoadProgress()
{
    // The windows go with the component's window; the font is the program's own.
    if (notice_ && IsWindow(notice_))
        DestroyWindow(notice_);
    if (bar_ && IsWindow(bar_))
        DestroyWindow(bar_);
    if (font_)
        DeleteObject(font_);
}

void LoadProgress::Started()
{
    loading_ = true;
    moved_ = false;
    if (!bar_)
        return;
    SendMessageW(bar_, PBM_SETPOS, 0, 0);
    Layout();
    // Over the control's window, which shares the component's window with it.
    SetWindowPos(bar_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

bool LoadProgress::Progress(long progress, long most)
{
    if (!loading_)
        return false;
    if (progress < 0)
        return moved_;
    moved_ = moved_ || progress > 0;
    if (bar_ && most > 0)
        SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(MulDiv(kRange, progress < most ? progress : most, most)), 0);
    return false;
}

void LoadProgress::ShowNotice(const std::wstring& text)
{
    if (!notice_)
        return;
    SetWindowTextW(notice_, text.c_str());
    Layout();
    SetWindowPos(notice_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void LoadProgress::Finished()
{
    loading_ = false;
    if (bar_)
        ShowWindow(bar_, SW_HIDE);
    if (notice_)
        ShowWindow(notice_, SW_HIDE);
}

void LoadProgress::Layout()
{
    RECT client;
    if (!host_ || !GetClientRect(host_, &client))
        return;
    const int dpi = DpiOf(host_);
    if (bar_)
        MoveWindow(bar_, 0, 0, client.right, MulDiv(kBarHeight, dpi, 96), TRUE);
    if (!notice_)
        return;
    if (!font_ || fontDpi_ != dpi) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        LOGFONTW face{};
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            face = metrics.lfMessageFont;
        face.lfHeight = -MulDiv(kNoticePoints, dpi, 72);
        face.lfWidth = 0;
        if (font_)
            DeleteObject(font_);
        font_ = CreateFontIndirectW(&face);
        fontDpi_ = dpi;
        SendMessageW(notice_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    wchar_t text[256] = {};
    GetWindowTextW(notice_, text, static_cast<int>(std::size(text)));
    SIZE size{};
    if (HDC dc = GetDC(notice_)) {
        const HGDIOBJ old = SelectObject(dc, font_);
        GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
        SelectObject(dc, old);
        ReleaseDC(notice_, dc);
    }
    const int padding = MulDiv(kNoticePadding, dpi, 96);
    const int margin = MulDiv(kNoticeMargin, dpi, 96);
    const int width = size.cx + 2 * padding;
    const int height = size.cy + 2 * padding;
    MoveWindow(notice_, client.right - margin - width, MulDiv(kBarHeight, dpi, 96) + margin, width, height, TRUE);
}

} // namespace native
