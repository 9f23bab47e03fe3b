#pragma once

// The application framework seam: the application object, the form class and what the
// platform layer supplies for them (windows, message boxes, the event loop).

#include <exception>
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
    // Shows the window; OnFirstShown follows once it is first on the screen.
    virtual void Show() = 0;
    // Hides the window. Nothing is destroyed here: a handler that is still running keeps a
    // whole window.
    virtual void Hide() = 0;

    std::function<void()> OnFirstShown;
    // The user asked to close the window (its title bar, its system menu).
    std::function<void()> OnCloseRequest;
};

class TApplication;

class IPlatform {
public:
    virtual ~IPlatform() = default;
    // Arguments after the program's own name, counted from 1.
    virtual int ParamCount() = 0;
    // An argument as a file name, exactly as the system gave it.
    virtual FileName ParamFileName(int index) = 0;
    // A modal box with one OK button; returns once the user has closed it.
    virtual void ShowMessage(const UnicodeString& text) = 0;
    // The standard error box.
    virtual void ShowException(const UnicodeString& message) = 0;
    virtual std::unique_ptr<IFormPeer> CreateFormPeer(const TFormDescription& description) = 0;
    // Has the event loop deliver `event` (through DeliverEvent), after the events posted
    // before it.
    virtual void Post(std::function<void()> event) = 0;
    // Dispatches events until EndRun.
    virtual void RunLoop() = 0;
    // The main window has closed: drops the events still to come, lets the boxes still
    // open go (their ShowMessage returns) and ends the loop once control is back in it.
    virtual void EndRun() = 0;

    // Runs one event's handler as the event loop runs every handler: an error that escapes
    // it is the application's to show (HandleException), and the loop goes on.
    void DeliverEvent(const std::function<void()>& handler);
    // Once the export has begun, the page's events (a document loaded, in any frame, even
    // under the export's own box) are dropped: asked as each arrives and again before it is
    // delivered.
    bool ExportBegun() const;

private:
    friend class TApplication;
    TApplication* application_ = nullptr;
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

    // Shows the main form and dispatches events until it is closed.
    void Run();
    // The standard error box, with the error's message.
    void ShowException(const Exception& error);
    // Shows `error` as the event loop shows what escapes a handler: an Exception as it
    // is, any other error as an Exception with a text of its own.
    void HandleException(std::exception_ptr error);
    // A modal box with one OK button.
    void ShowMessage(const UnicodeString& text);

    IPlatform& Platform() { return platform_; }
    TForm* MainForm() const { return mainForm_; }

    // One export per run: once one has begun, no other begins, whatever loads after it or
    // under its box, so that at most one export box is ever up and the host gets one text.
    // False when one has begun already.
    bool BeginExport();
    // An error left the export before it wrote anything or showed a box: the window stays
    // open and a later export page may begin it again.
    void ExportAbandoned() { exportBegun_ = false; }
    bool ExportBegun() const { return exportBegun_; }

private:
    friend class TForm;
    void Adopt(std::unique_ptr<TForm> form);
    // Once the main form has closed the program is ending: a handler that the close
    // interrupted shows no box any more, and none shows after the loop either.
    void MainFormClosed();

    IPlatform& platform_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool mainFormClosed_ = false;
    bool exportBegun_ = false;
};

class TForm : public TComponent {
public:
    TForm(TApplication* owner, const TFormDescription& description);
    ~TForm() override;

    void Show();
    // Hides the form and, for the main form, ends the event loop; the form lives on until
    // its owner destroys it. A second close does nothing.
    void Close();
    void ShowMessage(const UnicodeString& text);

    // Raised once, from the event loop, after the form is first shown; focus coming back
    // (from another program, or from one of the program's own boxes) does not raise it.
    std::function<void(TObject* Sender)> OnActivate;

    IFormPeer& Peer() { return *peer_; }

protected:
    TApplication& Application() { return application_; }

    IPlatform& platform_;

private:
    void FirstShown();

    TApplication& application_;
    std::unique_ptr<IFormPeer> peer_;
    bool activated_ = false;
    bool closed_ = false;
    // Events posted for the form are dropped once it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
