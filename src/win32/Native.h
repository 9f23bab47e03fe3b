#pragma once

// The Windows side of the platform layer, in terms of the standard library only. The files
// that implement it see the Windows headers and never the core's; the files that adapt it
// to the core's seams see the core's headers and never the Windows ones. The two cannot
// meet in one file: both define IDispatch, IWebBrowser2, HRESULT, S_OK and FAILED.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace native {

using Text = std::u8string; // UTF-8; converted to UTF-16 at every Windows interface

// The command line as the system splits it, in its own UTF-16: the program's own name first.
std::vector<std::wstring> CommandLine();
// The program's file name without folder and extension: the default caption of its boxes.
Text ProgramName();

// Starts and stops COM and OLE for the main thread (the thread of the event loop).
class OleSession {
public:
    OleSession();
    ~OleSession();
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
};

enum class BoxKind { Message, Error };
// A modal box with one OK button, owned by `owner` (a window handle, or null).
void ShowBox(void* owner, const Text& text, const Text& caption, BoxKind kind);
// Ends every box and dialog of the program's thread (its own boxes, and those of its
// controls: a page's alert, a print or save dialog) and hides every new window: the main
// window has closed. Each box's modal loop returns once control is back in it; nothing is
// destroyed here, so no control goes while its own box's loop is still running.
void CloseDialogs();
// Ends the boxes and dialogs that the window `owner` owns; true if there were any (their
// modal loops are then still to return).
bool EndDialogsOf(void* owner);

// The one event loop of the main thread. Posted events are delivered one at a time, in the
// order they were posted, by the loop and by the modal loops of message boxes.
void Post(std::function<void()> event);
// Drops what is posted and everything posted later.
void StopDelivery();
// Until QuitLoop; true when it ended on WM_QUIT instead (another program may post it).
bool RunLoop();
void QuitLoop(); // the loop ends once control is back in it

// The window class of the pages opened in new windows, apart from the main window's, so
// that whoever looks for the main window by its class finds only that one.
constexpr wchar_t kPageWindowClass[] = L"ZelvoPage";

// The DPI of the system (the control's own scale) and of the monitor a window is on.
int SystemDpi();

struct WindowSpec {
    std::wstring windowClass = L"TFrmNavig";
    Text name;
    Text caption;
    int clientWidth = 0; // at 96 pixels per inch, scaled to the display
    int clientHeight = 0;
    bool screenCenter = false;
    bool canMaximize = true;
    bool sizeable = true;
    bool ownsTaskbarButton = true;
};

// A top-level window, created hidden, with the program's icon.
class Window {
public:
    explicit Window(const WindowSpec& spec);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void* Handle() const;
    // Shows the window, never maximised; the first time, centres it first (if asked) in the
    // work area of its monitor, hands the focus to its content (OnFocus) and then calls
    // OnFirstShown.
    void Show();
    void Hide();
    void SetCaption(const Text& caption);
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

// An automation object (an IDispatch of the control or of one of its documents), held by
// one reference that the last holder releases.
class Object {
public:
    explicit Object(void* dispatch); // takes a reference of its own
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    void* Raw() const { return dispatch_; }

private:
    void* dispatch_;
};
using ObjectPtr = std::shared_ptr<Object>;

// An automation value, with the alternatives of the core's variant in the same order.
struct Null {};
struct ErrorCode {
    std::int32_t scode;
};
using Value = std::variant<std::monostate, Null, bool, std::int32_t, double, Text, ObjectPtr, ErrorCode>;

enum class Access { PropertyGet, Method, PropertyPut };

// A late-bound access that did not succeed: the status and the object's own description.
class AutomationError : public std::runtime_error {
public:
    AutomationError(std::int32_t status, Text description);
    std::int32_t status;
    Text description;
};

// Resolves `name` with GetIDsOfNames, then calls Invoke, both with the system default
// locale. A method gets one VT_I4; a property write one VT_BSTR as the named property-put
// argument. Raises AutomationError when the name does not resolve or Invoke fails.
Value Invoke(Object& object, const Text& name, Access access, const std::vector<Value>& arguments);

// The operating system's WebBrowser control, hosted in place in `parent` and following
// every resize of its client area. It takes the keyboard focus whenever the window does,
// and the event loop offers it every key message before dispatching it. Script errors are
// answered without a dialog. A page that closes its window closes `parent` as the user's
// close does. A document shown after a failed load of its frame (the control's error page)
// is never reported as complete.
class Browser {
public:
    explicit Browser(Window& parent);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // IWebBrowser2::Navigate with its four optional arguments: Flags, TargetFrameName,
    // PostData and Headers.
    void Navigate(const Text& url, const Value (&optional)[4]);
    // IWebBrowser2::get_Document: the status, and the top-level document or null.
    std::int32_t Document(ObjectPtr* document);
    // The control's own automation object (IWebBrowser2::get_Application), null if none.
    ObjectPtr Application();
    // The address of the control's top-level document (IWebBrowser2::get_LocationURL).
    Text LocationURL();

    // DWebBrowserEvents2::DocumentComplete, called from inside the control: the frame's or
    // the page's automation object and the document's address (a string, or what the
    // control gave instead).
    std::function<void(ObjectPtr frame, Value url)> OnDocumentComplete;
    // DWebBrowserEvents2::NewWindow3 (or NewWindow2): a page asks for a new window for
    // `url` (empty when the control does not say, as with NewWindow2). The answer is the
    // automation object of the control that shows it, or null to refuse. Without a handler
    // every request is refused.
    std::function<ObjectPtr(const Text& url)> OnNewWindow;
    // DWebBrowserEvents2::BeforeNavigate2 of the control's top-level document: false
    // cancels the navigation.
    std::function<bool(const Text& url)> OnBeforeNavigate;
    // DWebBrowserEvents2::TitleChange: the page's title.
    std::function<void(const Text& title)> OnTitleChange;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace native
