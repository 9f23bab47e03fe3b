#include "ActiveObjects.h"

#include <algorithm>
#include <vector>

#include "EventLoop.h"
#include "MessageBoxes.h"
#include "Window.h"

namespace native {

namespace {

struct ActiveEntry {
    HWND frame;
    IOleInPlaceActiveObject* object;
};

std::vector<ActiveEntry>& ActiveObjects()
{
    static std::vector<ActiveEntry> objects;
    return objects;
}

std::vector<IOleObject*>& LiveControls()
{
    static std::vector<IOleObject*> controls;
    return controls;
}

ULONGLONG lastInput = 0; // GetTickCount64 at the user's last click or key in a page; 0: none yet

bool HasClass(HWND hwnd, const wchar_t* name)
{
    wchar_t found[32];
    return GetClassNameW(hwnd, found, 32) && lstrcmpW(found, name) == 0;
}

LRESULT CALLBACK ModalLoopFilter(int code, WPARAM wParam, LPARAM lParam)
{
    if ((code == MSGF_DIALOGBOX || code == MSGF_MESSAGEBOX) && lParam) {
        MSG& message = *reinterpret_cast<MSG*>(lParam);
        NoteInput(message);
        if (MainWindowClosed() && message.hwnd)
            EndIfDialog(GetAncestor(message.hwnd, GA_ROOT));
        if (OfferToActiveObject(message))
            return TRUE;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Once the main window has closed: a frame of a control's own that a page raises from now
// on (a script's next showModalDialog) runs a loop of the control's own, which no modal-loop
// filter sees, but every loop of the thread takes its messages through GetMessage or
// PeekMessage, and so past this hook.
LRESULT CALLBACK ClosedFrameWatch(int code, WPARAM removed, LPARAM lParam)
{
    if (code == HC_ACTION && removed == PM_REMOVE && lParam) {
        const MSG& message = *reinterpret_cast<const MSG*>(lParam);
        if (message.hwnd)
            EndIfControlsOwnFrame(GetAncestor(message.hwnd, GA_ROOT));
    }
    return CallNextHookEx(nullptr, code, removed, lParam);
}

} // namespace

void NoteInput(const MSG& message)
{
    switch (message.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (message.wParam == VK_ESCAPE || message.wParam == VK_SHIFT || message.wParam == VK_CONTROL ||
            message.wParam == VK_MENU || message.wParam == VK_LWIN || message.wParam == VK_RWIN)
            return;
        break;
    default:
        return;
    }
    // In a page: a window inside one of the program's own windows, not the window itself
    // (its frame, its caption) nor a box.
    const HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (root && root != message.hwnd && (HasClass(root, kMainWindowClass) || HasClass(root, kPageWindowClass)))
        lastInput = GetTickCount64();
}

bool UserActedWithin(std::chrono::milliseconds span)
{
    return lastInput != 0 && GetTickCount64() - lastInput <= static_cast<ULONGLONG>(span.count());
}

void OfferKeysInModalLoops()
{
    static const HHOOK filter = SetWindowsHookExW(WH_MSGFILTER, &ModalLoopFilter, nullptr, GetCurrentThreadId());
    (void)filter;
}

void EndModalLoopsFromNowOn()
{
    OfferKeysInModalLoops();
    static const HHOOK watch = SetWindowsHookExW(WH_GETMESSAGE, &ClosedFrameWatch, nullptr, GetCurrentThreadId());
    (void)watch;
    StopDelivery();
}

namespace {

int boxesUp = 0; // the program's boxes open, one inside the other

void TellModeless(const std::vector<IOleObject*>& controls, bool enable)
{
    // Each held while it is told: a control could go meanwhile.
    std::vector<IOleInPlaceActiveObject*> objects;
    for (IOleObject* control : controls) {
        IOleInPlaceActiveObject* object = nullptr;
        if (SUCCEEDED(control->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&object))) &&
            object)
            objects.push_back(object);
    }
    for (IOleInPlaceActiveObject* object : objects) {
        object->EnableModeless(enable ? TRUE : FALSE);
        object->Release();
    }
}

} // namespace

void AddLiveControl(IOleObject* control)
{
    LiveControls().push_back(control);
    if (boxesUp > 0)
        TellModeless({control}, false);
}

void RemoveLiveControl(IOleObject* control)
{
    auto& controls = LiveControls();
    controls.erase(std::remove(controls.begin(), controls.end(), control), controls.end());
}

void DisableModeless()
{
    if (boxesUp++ == 0)
        TellModeless(LiveControls(), false);
}

namespace {

struct PageMessage {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

std::vector<PageMessage>& LaterPageMessages()
{
    static std::vector<PageMessage> messages;
    return messages;
}

} // namespace

void EnableModelessAgain()
{
    if (boxesUp > 0 && --boxesUp == 0) {
        TellModeless(LiveControls(), true);
        if (!LaterPageMessages().empty())
            Post([] {
                std::vector<PageMessage> messages;
                messages.swap(LaterPageMessages());
                for (const PageMessage& m : messages)
                    if (!MainWindowClosed() && IsWindow(m.owner))
                        MessageBoxW(m.owner, m.text.c_str(), m.caption.c_str(), m.type);
            });
    }
}

bool ProgramBoxUp()
{
    return boxesUp > 0;
}

void ShowPageMessageLater(HWND owner, std::wstring text, std::wstring caption, UINT type)
{
    LaterPageMessages().push_back({owner, std::move(text), std::move(caption), type});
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

} // namespace native
