#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "MessageBoxes.h"
#include "Window.h"

class Win32FormPeer;

// The application framework on the Win32 API: command line, message boxes, windows and
// the event loop.
class Win32Platform : public IPlatform {
public:
    Win32Platform();
    ~Win32Platform() override;

    int ParamCount() override;
    UnicodeString ParamStr(int index) override;
    FileName ParamFileName(int index) override;
    void ShowMessage(const UnicodeString& text) override;
    void ShowException(const UnicodeString& message) override;
    std::unique_ptr<IFormPeer> CreateFormPeer(const TFormDescription& description) override;
    void Run(IFormPeer& mainForm) override;

    // Delivers `event` from the event loop, one at a time and in order; an error that
    // escapes it is shown in the standard error box and the loop goes on.
    void Post(std::function<void()> event);

private:
    void ShowBox(native::BoxKind kind, const UnicodeString& text);
    void MainFormClosed();

    std::vector<std::wstring> arguments_; // as the system split its command line
    UnicodeString programName_;
    Win32FormPeer* mainPeer_ = nullptr;
};

// A top-level window built from a form description.
class Win32FormPeer : public IFormPeer {
public:
    Win32FormPeer(const TFormDescription& description, Win32Platform& platform);
    ~Win32FormPeer() override;

    std::unique_ptr<TCppWebBrowser> CreateBrowser() override;
    void Show() override;
    void Close() override;

    bool Closed() const { return closed_; }
    HWND Handle() const { return window_.Handle(); }

    std::function<void()> OnClosed;
    std::function<void()> OnDestroyed;

private:
    Win32Platform& platform_;
    native::Window window_;
    bool closed_ = false;
};
