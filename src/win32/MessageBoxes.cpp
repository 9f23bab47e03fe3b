#include "MessageBoxes.h"

#include <algorithm>
#include <vector>

#include "ActiveObjects.h"
#include "Utf16.h"
#include "Window.h"

namespace native {

namespace {

bool HasClass(HWND hwnd, const wchar_t* name)
{
    wchar_t found[32];
    return GetClassNameW(hwnd, found, 32) && lstrcmpW(found, name) == 0;
}

// A menu of the thread (the page's menu, the program's or the control's) that `owner` or a
// window inside it has up is ended; its loop runs inside a call of the control, as a box's.
bool EndMenuOf(HWND owner)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetCurrentThreadId(), &info) || !(info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) ||
        !info.hwndMenuOwner || (info.hwndMenuOwner != owner && !IsChild(owner, info.hwndMenuOwner)))
        return false;
    EndMenu();
    return true;
}

} // namespace

bool IsDialog(HWND hwnd)
{
    return hwnd && HasClass(hwnd, L"#32770");
}

// A modal one ends its loop; a modeless one is asked to close as its close button does.
bool EndIfDialog(HWND hwnd)
{
    if (!IsDialog(hwnd))
        return false;
    EndDialog(hwnd, IDCANCEL);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return true;
}

namespace {

int Box(HWND owner, const UnicodeString& text, const UnicodeString& caption, UINT type)
{
    // The pages of the windows that the box leaves enabled (new windows) still get their
    // keys; no page raises a box of its own over this one.
    OfferKeysInModalLoops();
    int answer = 0;
    {
        const PageBoxesHeld noPageBoxes;
        answer = MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(),
                             type | (owner ? MB_APPLMODAL : MB_TASKMODAL));
    }
    // The box gave the focus back to its owner; the page inside it takes it.
    if (owner && IsWindow(owner) && IsWindowVisible(owner))
        SetFocus(owner);
    return answer;
}

} // namespace

bool EndIfControlsOwnFrame(HWND hwnd)
{
    static std::vector<HWND> asked;
    if (!hwnd || GetAncestor(hwnd, GA_ROOT) != hwnd || IsDialog(hwnd) || HasClass(hwnd, kMainWindowClass) ||
        HasClass(hwnd, kPageWindowClass) || (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION) != WS_CAPTION)
        return false;
    const HWND owner = GetWindow(hwnd, GW_OWNER);
    if (!owner || (!HasClass(owner, kMainWindowClass) && !HasClass(owner, kPageWindowClass)))
        return false;
    if (std::find(asked.begin(), asked.end(), hwnd) == asked.end()) {
        asked.push_back(hwnd);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    return true;
}

void ShowBox(HWND owner, const UnicodeString& text, const UnicodeString& caption, BoxKind kind)
{
    Box(owner, text, caption, MB_OK | (kind == BoxKind::Error ? MB_ICONERROR : 0));
}

bool AskBox(HWND owner, const UnicodeString& text, const UnicodeString& caption)
{
    return Box(owner, text, caption, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) == IDOK;
}

void CloseDialogs()
{
    EndMenu();
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM) -> BOOL {
            if (!EndIfDialog(hwnd) && !EndIfControlsOwnFrame(hwnd) && HasClass(hwnd, kPageWindowClass))
                ShowWindow(hwnd, SW_HIDE);
            return TRUE;
        },
        0);
}

bool EndDialogsOf(HWND owner)
{
    struct Search {
        HWND owner;
        bool found;
    };
    Search search{owner, owner && EndMenuOf(owner)};
    if (owner)
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* search = reinterpret_cast<Search*>(data);
                if (GetWindow(hwnd, GW_OWNER) == search->owner && (EndIfDialog(hwnd) || EndIfControlsOwnFrame(hwnd)))
                    search->found = true;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace native
