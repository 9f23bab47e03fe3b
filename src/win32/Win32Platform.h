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
    FileName ParamFileName(int index) override;
    void ShowMessage(const UnicodeString& text) override;
    void ShowException(const UnicodeString& message) override;
    std::unique_ptr<IFormPeer> CreateFormPeer(const TFormDescription& description) override;
    void Post(std::function<void()> event) override;
    void RunLoop() override;
    void EndRun() override;

private:
    void ShowBox(native::BoxKind kind, const UnicodeString& text);

    std::vector<std::wstring> arguments_; // as the framework splits the command line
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
    void Hide() override;

    HWND Handle() const { return window_.Handle(); }

    std::function<void()> OnDestroyed;

private:
    Win32Platform& platform_;
    native::Window window_;
};
