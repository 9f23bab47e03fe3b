#pragma once

#include <memory>

#include "Popups.h"
#include "RetryPage.h"
#include "WebBrowserHost.h"
#include "Window.h"
#include "browser.h"

class Win32Platform;

// The browser control on the operating system's WebBrowser control. Its documents answer
// late-bound access themselves; the control answers at once, so nothing here waits.
class Win32Browser : public TCppWebBrowser {
public:
    Win32Browser(native::Window& parent, Win32Platform& platform);
    ~Win32Browser() override;

    void Navigate(const UnicodeString& URL, PageValue* Flags, PageValue* TargetFrameName, PageValue* PostData,
                  PageValue* Headers) override;
    bool GetDocument(PageObjectPtr& document) override;

private:
    native::Browser control_;
    native::Popups popups_{control_}; // goes before the control
    native::RetryPage retry_{control_}; // the page of a failed load, and its retries
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
