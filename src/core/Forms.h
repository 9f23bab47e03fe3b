#pragma once

// The application framework seam: the application object, the form class and what the
// platform layer supplies for them (windows, message boxes, the event loop).

#include <functional>
#include <memory>
#include <vector>

#include "AnsiString.h"
#include "Classes.h"
#include "Exception.h"
#include "FileName.h"
#include "browser.h"

// How a form looks, read when it is constructed.
struct TFormDescription {
    UnicodeString Name;
    UnicodeString Caption;
    int ClientWidth = 0;
    int ClientHeight = 0;
    bool ScreenCenter = false; // centred on the screen when first shown
    bool CanMaximize = true;   // offered by the title bar and the system menu
    bool Sizeable = true;      // resizable by its border
};

// A top-level window of the platform.
class IFormPeer {
public:
    virtual ~IFormPeer() = default;
    // Creates the browser child, which fills the client area and follows every resize.
    virtual std::unique_ptr<TCppWebBrowser> CreateBrowser() = 0;
    virtual void Show() = 0;
    // Hides the window and, for the main window, ends the event loop once control is back
    // in it. Safe to call twice and from inside a handler: nothing is destroyed here.
    virtual void Close() = 0;

    // Raised when the window becomes active.
    std::function<void()> OnActivate;
};

class IPlatform {
public:
    virtual ~IPlatform() = default;
    // Arguments after the program's own name, counted from 1.
    virtual int ParamCount() = 0;
    virtual UnicodeString ParamStr(int index) = 0;
    // The same argument as a file name, exactly as the system gave it.
    virtual FileName ParamFileName(int index) = 0;
    // A modal box with one OK button; returns once the user has closed it.
    virtual void ShowMessage(const UnicodeString& text) = 0;
    // The standard error box.
    virtual void ShowException(const UnicodeString& message) = 0;
    virtual std::unique_ptr<IFormPeer> CreateFormPeer(const TFormDescription& description) = 0;
    // Shows the main window and dispatches events until it is closed.
    virtual void Run(IFormPeer& mainForm) = 0;
};

class TForm;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner) : Owner(owner) {}
    TComponent* const Owner;
};

class TApplication : public TComponent {
public:
    explicit TApplication(IPlatform& platform);
    ~TApplication() override;

    void Initialize();
    bool MainFormOnTaskBar = false;

    // Constructs a form owned by the application; the first one becomes the main form.
    template <typename TFormClass>
    void CreateForm(TFormClass*& reference)
    {
        auto form = std::make_unique<TFormClass>(this);
        reference = form.get();
        Adopt(std::move(form));
    }

    void Run();
    void ShowException(const Exception& error);

    IPlatform& Platform() { return platform_; }
    TForm* MainForm() const { return mainForm_; }

private:
    void Adopt(std::unique_ptr<TForm> form);

    IPlatform& platform_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
};

class TForm : public TComponent {
public:
    TForm(TApplication* owner, const TFormDescription& description);
    ~TForm() override;

    void Close();
    void ShowMessage(const UnicodeString& text);

    std::function<void(TObject* Sender)> OnActivate;

    IFormPeer& Peer() { return *peer_; }

protected:
    IPlatform& platform_;

private:
    std::unique_ptr<IFormPeer> peer_;
};
