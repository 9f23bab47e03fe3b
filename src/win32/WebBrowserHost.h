#pragma once

// The operating system's WebBrowser control, hosted in place in a window.

#include <windows.h>
#include <exdisp.h>
#include <oaidl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Com.h"
#include "Window.h"
#include "browser.h"

namespace native {

// What a top-level navigation sent with its request: a form's data, when it was a POST
// (BeforeNavigate2's PostData, an array of bytes, empty for a GET), and its headers.
struct SentForm {
    bool posted = false;
    std::vector<unsigned char> data;
    std::wstring headers;
};

// The control in a window of its own that fills `parent`'s client area, following every
// resize of it. It takes the
// keyboard focus whenever the window does, and the event loop offers it every key message
// before dispatching it. Script errors are answered without a dialog. A page that closes
// its window closes `parent` as the user's close does. A document shown after a failed
// load of its frame (the control's error page) is never reported as complete.
class Browser {
public:
    explicit Browser(Window& parent);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // IWebBrowser2::Navigate with its four optional arguments: Flags, TargetFrameName,
    // PostData and Headers.
    void Navigate(const UnicodeString& url, const PageValue (&optional)[4]);
    // A load of `url` again as it was asked for: with BrowserNavConstants `flags`, and for a
    // form's POST the same data and headers (never a GET of its address).
    void LoadAgain(const UnicodeString& url, const SentForm& sent, long flags);
    // Whether the user agrees to send a form's data again, asked in a box over the window.
    bool AskToSendAgain();
    // IWebBrowser2::get_Document: the top-level document or null; false on a failing
    // status.
    bool Document(PageObjectPtr& document);
    // The control's own automation object (IWebBrowser2::get_Application), null if none.
    ComPtr<IDispatch> Application();
    // The address of the control's top-level document (IWebBrowser2::get_LocationURL).
    UnicodeString LocationURL();
    // Whether the program's menu of the page is up, its loop inside a call of the control.
    bool ShowingMenu() const;

    // DWebBrowserEvents2::DocumentComplete, called from inside the control: the frame's or
    // the page's automation object and the document's address (a string, or what the
    // control gave instead).
    std::function<void(PageObjectPtr frame, PageValue url)> OnDocumentComplete;
    // DWebBrowserEvents2::NewWindow3 (or NewWindow2): a page asks for a new window for
    // `url` (empty when the control does not say, as with NewWindow2). The answer is the
    // automation object of the control that shows it, or null to refuse. Without a handler
    // every request is refused.
    std::function<ComPtr<IDispatch>(const UnicodeString& url)> OnNewWindow;
    // DWebBrowserEvents2::BeforeNavigate2 of the control's top-level document: false
    // cancels the navigation.
    std::function<bool(const UnicodeString& url)> OnBeforeNavigate;
    // DWebBrowserEvents2::TitleChange: the page's title.
    std::function<void(const UnicodeString& title)> OnTitleChange;

    // The top-level document's loads, for the program's own page of a failed load
    // (RetryPage.h). OnTopNavigation: BeforeNavigate2, with what the request sent; false
    // cancels it (before OnBeforeNavigate is asked).
    // OnTopNavigateError: NavigateError with its status; true cancels the control's error
    // page. OnTopDocumentComplete: false keeps the document from OnDocumentComplete.
    // OnRefresh: a refresh key or the menu's "Actualiser"; true when it was taken care of.
    std::function<bool(const UnicodeString& url, const SentForm& sent)> OnTopNavigation;
    std::function<bool(const UnicodeString& url, long status)> OnTopNavigateError;
    std::function<bool(const UnicodeString& url)> OnTopDocumentComplete;
    std::function<bool()> OnRefresh;
    // The control itself, for what the seam's calls do not carry (a request's body).
    IWebBrowser2* Control() const;
    // The component's own window, which holds the control and fills `parent`'s client area.
    HWND HostWindow() const;
    // DWebBrowserEvents2::ProgressChange: the progress of the control's downloads, -1 once
    // complete.
    std::function<void(long progress, long most)> OnProgressChange;
    // Échap, offered to the host before the control acts on it: true when it was taken.
    std::function<bool()> OnEscape;
    // The component's window has a new size (after the control's).
    std::function<void(int width, int height)> OnResize;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace native
