#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "AnsiString.h"
#include "Com.h"
#include "WebBrowserHost.h"
#include "Window.h"

namespace native {

// At most this many pages in windows of their own at once; a page that asks for more
// gets none.
constexpr std::size_t kMaxPopups = 8;

// Whether a page may open `url` in a new window: only web pages (http, https) and the
// empty page that a script fills itself (about:blank).
bool MayOpenInNewWindow(const UnicodeString& url);

// The caption of a new window: its page's title and the host of its address, so that a
// page cannot pass itself off as another site or as the program's own window.
UnicodeString PopupCaption(const UnicodeString& title, const UnicodeString& url);

// Pages that a page opens in a new window (a link with a target of its own, window.open):
// each in a window of its own with a control of its own in this process, so on the same
// session (the user stays logged in), titled by its page and closable alone. Their loads
// drive nothing: nothing listens to their documents. All of them close when this object
// goes, with the main control.
class Popups {
public:
    explicit Popups(Browser& mainBrowser);
    ~Popups();
    Popups(const Popups&) = delete;
    Popups& operator=(const Popups&) = delete;

private:
    struct Popup;
    // The control of a new window for `url`, or null when the page may not have one.
    ComPtr<IDispatch> OnCreate(const UnicodeString& url);
    void Show(Popup& popup);
    void OnClose(Popup* popup);
    void OnTitle(Popup& popup, const UnicodeString& title);
    void DestroyLater(Popup* popup);
    void OnWindowDestroyed(Popup* popup);

    Browser& mainBrowser_;
    std::vector<std::unique_ptr<Popup>> windows_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace native
