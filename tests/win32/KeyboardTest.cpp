// Key messages reach a hosted control's active object before they are dispatched: in the
// event loop and in the modal loop of a message box. What the object handles (S_OK) never
// reaches the window; the rest does. The frame holds one reference of its own.

#include <gtest/gtest.h>

#include <windows.h>
#include <oleidl.h>

#include <string>
#include <vector>

#include "ActiveObjects.h"
#include "EventLoop.h"
#include "MessageBoxes.h"
#include "RefCounted.h"

namespace {

struct Key {
    UINT message;
    WPARAM key;
    bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Key& k)
{
    return out << "{0x" << std::hex << k.message << ", 0x" << k.key << std::dec << "}";
}

// An active object that handles Tab pressed and nothing else, and records what it is offered.
class FakeActiveObject final : public ComObject<IOleInPlaceActiveObject> {
public:
    std::vector<Key> offered;
    ULONG references = 1;

    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; } // lives on the test's stack
    STDMETHODIMP GetWindow(HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(LPMSG message) override
    {
        offered.push_back({message->message, message->wParam});
        return message->message == WM_KEYDOWN && message->wParam == VK_TAB ? S_OK : S_FALSE;
    }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

private:
    void* Interface(REFIID riid) override
    {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleWindow) ||
                       IsEqualIID(riid, IID_IOleInPlaceActiveObject)
                   ? static_cast<IOleInPlaceActiveObject*>(this)
                   : nullptr;
    }
};

// A frame window with a child standing for the control's own window, and a window outside
// it; each records the key messages dispatched to it.
struct Windows {
    HWND frame = nullptr;
    HWND control = nullptr;
    HWND outside = nullptr;

    static std::vector<std::pair<HWND, Key>>& Dispatched()
    {
        static std::vector<std::pair<HWND, Key>> dispatched;
        return dispatched;
    }

    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message >= WM_KEYFIRST && message <= WM_KEYLAST)
            Dispatched().push_back({hwnd, {message, wParam}});
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    Windows()
    {
        Dispatched().clear();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZelvoKeyTest";
        RegisterClassExW(&wc);
        frame = CreateWindowExW(0, wc.lpszClassName, L"cadre", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                wc.hInstance, nullptr);
        control = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD, 0, 0, 400, 300, frame, nullptr, wc.hInstance,
                                  nullptr);
        outside = CreateWindowExW(0, wc.lpszClassName, L"ailleurs", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    }
    ~Windows()
    {
        native::SetActiveObject(frame, nullptr);
        DestroyWindow(outside);
        DestroyWindow(frame);
    }

    std::vector<Key> DispatchedTo(HWND hwnd) const
    {
        std::vector<Key> keys;
        for (const auto& [target, key] : Dispatched()) {
            if (target == hwnd)
                keys.push_back(key);
        }
        return keys;
    }
};

// Keys that make no characters, so that nothing else is posted while they are handled.
void PostKeys(HWND hwnd)
{
    PostMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    PostMessageW(hwnd, WM_KEYDOWN, VK_F5, 0);
    PostMessageW(hwnd, WM_KEYUP, VK_TAB, 0);
    PostMessageW(hwnd, WM_SYSKEYDOWN, VK_MENU, 0);
}

const std::vector<Key> kAllKeys{{WM_KEYDOWN, VK_TAB}, {WM_KEYDOWN, VK_F5}, {WM_KEYUP, VK_TAB}, {WM_SYSKEYDOWN, VK_MENU}};
const std::vector<Key> kNotHandled{{WM_KEYDOWN, VK_F5}, {WM_KEYUP, VK_TAB}, {WM_SYSKEYDOWN, VK_MENU}};

TEST(Win32Keyboard, EventLoopOffersKeysToTheActiveObjectFirst)
{
    Windows w;
    FakeActiveObject object;
    native::SetActiveObject(w.frame, &object);
    PostKeys(w.control);
    PostKeys(w.frame);
    PostKeys(w.outside);
    PostMessageW(w.control, WM_LBUTTONDOWN, 0, 0); // not a key: never offered
    native::Post([] { native::QuitLoop(); });
    native::RunLoop();

    std::vector<Key> expected = kAllKeys;
    expected.insert(expected.end(), kAllKeys.begin(), kAllKeys.end());
    EXPECT_EQ(object.offered, expected); // the control's window and the frame, not the other window
    EXPECT_EQ(w.DispatchedTo(w.control), kNotHandled);
    EXPECT_EQ(w.DispatchedTo(w.frame), kNotHandled);
    EXPECT_EQ(w.DispatchedTo(w.outside), kAllKeys);
}

TEST(Win32Keyboard, WithoutActiveObjectEveryKeyIsDispatched)
{
    Windows w;
    FakeActiveObject object;
    native::SetActiveObject(w.frame, &object);
    native::SetActiveObject(w.frame, nullptr); // the control went inactive
    PostKeys(w.control);
    native::Post([] { native::QuitLoop(); });
    native::RunLoop();
    EXPECT_TRUE(object.offered.empty());
    EXPECT_EQ(w.DispatchedTo(w.control), kAllKeys);
}

TEST(Win32Keyboard, MessageBoxLoopOffersKeysToo)
{
    Windows w;
    FakeActiveObject object;
    native::SetActiveObject(w.frame, &object);
    bool boxSeen = false;
    native::Post([&] {
        // Delivered by the box's own loop once it runs: the keys come while it is open.
        native::Post([&] {
            PostKeys(w.control);
            native::Post([&] {
                const HWND box = FindWindowW(L"#32770", L"Boîte");
                boxSeen = box != nullptr;
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            });
        });
        native::ShowBox(nullptr, u8"Un message.", u8"Boîte", native::BoxKind::Message);
        native::QuitLoop();
    });
    native::RunLoop();
    EXPECT_TRUE(boxSeen);
    EXPECT_EQ(object.offered, kAllKeys);
    EXPECT_EQ(w.DispatchedTo(w.control), kNotHandled);
}

TEST(Win32Keyboard, FrameHoldsOneReferenceToItsCurrentObject)
{
    Windows w;
    FakeActiveObject first, second;
    native::SetActiveObject(w.frame, &first);
    EXPECT_EQ(first.references, 2u);
    EXPECT_EQ(native::ActiveObjectOf(w.frame), &first);
    native::SetActiveObject(w.frame, &first); // the same again: still one of its own
    EXPECT_EQ(first.references, 2u);

    native::SetActiveObject(w.frame, &second); // replaced: the first is let go
    EXPECT_EQ(first.references, 1u);
    EXPECT_EQ(second.references, 2u);
    EXPECT_EQ(native::ActiveObjectOf(w.frame), &second);
    EXPECT_EQ(native::ActiveObjectOf(w.outside), nullptr);

    native::SetActiveObject(w.frame, nullptr); // cleared
    EXPECT_EQ(second.references, 1u);
    EXPECT_EQ(native::ActiveObjectOf(w.frame), nullptr);
}

} // namespace
