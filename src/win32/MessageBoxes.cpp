#include "MessageBoxes.h"

#include "ActiveObjects.h"
#include "Utf16.h"

namespace native {

namespace {

// While a message box is shown, its own modal loop runs: the pages of the windows that it
// leaves enabled (new windows) still get their keys.
LRESULT CALLBACK BoxMessageFilter(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == MSGF_DIALOGBOX && lParam && OfferToActiveObject(*reinterpret_cast<MSG*>(lParam)))
        return TRUE;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

void ShowBox(HWND owner, const UnicodeString& text, const UnicodeString& caption, BoxKind kind)
{
    const UINT icon = kind == BoxKind::Error ? MB_ICONERROR : 0;
    HHOOK filter = SetWindowsHookExW(WH_MSGFILTER, &BoxMessageFilter, nullptr, GetCurrentThreadId());
    MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(),
                MB_OK | icon | (owner ? MB_APPLMODAL : MB_TASKMODAL));
    if (filter)
        UnhookWindowsHookEx(filter);
    // The box gave the focus back to its owner; the page inside it takes it.
    if (owner && IsWindow(owner) && IsWindowVisible(owner))
        SetFocus(owner);
}

void CloseBoxes(HWND owner)
{
    struct Search {
        HWND owner;
        static BOOL CALLBACK Visit(HWND hwnd, LPARAM data)
        {
            const auto* search = reinterpret_cast<const Search*>(data);
            wchar_t name[16];
            if (GetWindow(hwnd, GW_OWNER) == search->owner && GetClassNameW(hwnd, name, 16) &&
                lstrcmpW(name, L"#32770") == 0)
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
            return TRUE;
        }
    };
    Search search{owner};
    if (search.owner)
        EnumThreadWindows(GetCurrentThreadId(), &Search::Visit, reinterpret_cast<LPARAM>(&search));
}

} // namespace native
