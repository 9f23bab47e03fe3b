#pragma once

#include <memory>
#include <vector>

#include "AnsiString.h"
#include "Com.h"
#include "WebBrowserHost.h"
#include "Window.h"

namespace native {

// Pages that a page opens in a new window (a link with a target of its own, window.open):
// each in a window of its own with a control of its own in this process, so on the same
// session (the user stays logged in), titled by its page and closable alone. Which pages
// open, how many and how they are titled is the core's rule (NewWindowRules.h). Their
// loads drive nothing: nothing listens to their documents. All of them close when this
// object goes, with the main control.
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
