#include "Popups.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ActiveObjects.h"
#include "EventLoop.h"
#include "MessageBoxes.h"
#include "NewWindowRules.h"

namespace native {

struct Popups::Popup {
    std::unique_ptr<Window> window;
    std::unique_ptr<Browser> browser;
    UnicodeString address;
};

Popups::Popups(Browser& mainBrowser) : mainBrowser_(mainBrowser)
{
    mainBrowser_.OnNewWindow = [this](const UnicodeString& url) { return OnCreate(url); };
}

Popups::~Popups()
{
    mainBrowser_.OnNewWindow = nullptr;
    // Each control goes before its window.
    std::vector<std::unique_ptr<Popup>> windows = std::move(windows_);
    windows_.clear();
    for (auto& popup : windows)
        popup->browser.reset();
}

ComPtr<IDispatch> Popups::OnCreate(const UnicodeString& url)
{
    // Without an address (NewWindow2) the rule waits for the new page's first navigation.
    // Once the main window has closed (the export may still be going into a slow pipe), no
    // page opens another window.
    if ((!url.empty() && !OpensInNewWindow(url)) || windows_.size() >= kMaxNewWindows || MainWindowClosed())
        return {};
    auto popup = std::make_unique<Popup>();
    popup->address = url;
    const TFormDescription description{
        .Name = u8"Page",
        .Caption = NewWindowTitle(UnicodeString(), url),
        .ClientWidth = kNewWindowWidth,
        .ClientHeight = kNewWindowHeight,
        .ScreenCenter = true,
    };
    ComPtr<IDispatch> control;
    try {
        popup->window = std::make_unique<Window>(description, kPageWindowClass);
        popup->browser = std::make_unique<Browser>(*popup->window);
        control = popup->browser->Application();
    } catch (const std::exception&) {
        // No window then: the page's request is refused, as one over the limit.
        return {};
    }
    if (!control)
        return {};
    Popup* raw = popup.get();
    // A page of a new window opens further windows through the same rule and limit.
    raw->browser->OnNewWindow = [this](const UnicodeString& address) { return OnCreate(address); };
    // A request that came without its address (NewWindow2) is checked on the new page's
    // first navigation.
    raw->browser->OnBeforeNavigate = [this, raw, first = true](const UnicodeString& address) mutable {
        if (!std::exchange(first, false))
            return true;
        if (!OpensInNewWindow(address)) {
            OnClose(raw);
            return false;
        }
        if (raw->address.empty()) {
            // Its address is known now: the caption shows its host until the page has a title.
            raw->address = address;
            raw->window->SetCaption(NewWindowTitle(UnicodeString(), address));
        }
        return true;
    };
    raw->browser->OnTitleChange = [this, raw](const UnicodeString& title) { OnTitle(*raw, title); };
    raw->window->OnCloseRequest = [this, raw] { OnClose(raw); };
    windows_.push_back(std::move(popup));
    Show(*raw);
    return control;
}

void Popups::Show(Popup& popup)
{
    popup.window->Show();
}

void Popups::OnClose(Popup* popup)
{
    // The user or the page (window.close) closed it.
    popup->window->Hide();
    DestroyLater(popup);
}

void Popups::DestroyLater(Popup* popup)
{
    // Once control is back in the loop: the request comes from inside its own window or
    // control.
    Post([this, popup, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired())
            OnWindowDestroyed(popup);
    });
}

void Popups::OnTitle(Popup& popup, const UnicodeString& title)
{
    const UnicodeString address = popup.browser->LocationURL();
    if (!address.empty())
        popup.address = address;
    popup.window->SetCaption(NewWindowTitle(title, popup.address));
}

void Popups::OnWindowDestroyed(Popup* popup)
{
    const auto found = std::find_if(windows_.begin(), windows_.end(),
                                    [popup](const std::unique_ptr<Popup>& p) { return p.get() == popup; });
    if (found == windows_.end())
        return;
    // A box or menu of its own still up (its page's alert or menu: its control is inside that
    // loop): it ends first, and the window goes once that loop has returned.
    const bool menuUp = popup->browser && popup->browser->ShowingMenu();
    if (menuUp)
        EndMenu();
    if (EndDialogsOf(popup->window->Handle()) || menuUp) {
        DestroyLater(popup);
        return;
    }
    std::unique_ptr<Popup> gone = std::move(*found);
    windows_.erase(found);
    gone->browser.reset();
}

} // namespace native
