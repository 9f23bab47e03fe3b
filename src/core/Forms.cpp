#include "Forms.h"

#include <utility>

void IPlatform::DeliverEvent(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        if (application_)
            application_->HandleException(std::current_exception());
    }
}

bool IPlatform::ExportBegun() const
{
    return application_ && application_->ExportBegun();
}

bool TApplication::BeginExport()
{
    if (exportBegun_)
        return false;
    exportBegun_ = true;
    return true;
}

TApplication::TApplication(IPlatform& platform) : TComponent(nullptr), platform_(platform)
{
    platform_.application_ = this;
}

TApplication::~TApplication()
{
    // Forms go in the reverse order of their creation.
    while (!forms_.empty())
        forms_.pop_back();
    if (platform_.application_ == this)
        platform_.application_ = nullptr;
}

void TApplication::Initialize() {}

void TApplication::Adopt(std::unique_ptr<TForm> form)
{
    if (!mainForm_)
        mainForm_ = form.get();
    forms_.push_back(std::move(form));
}

void TApplication::Run()
{
    if (!mainForm_ || mainFormClosed_)
        return;
    mainForm_->Show();
    if (!mainFormClosed_)
        platform_.RunLoop();
}

void TApplication::MainFormClosed()
{
    mainFormClosed_ = true;
    platform_.EndRun();
}

void TApplication::ShowException(const Exception& error)
{
    if (!mainFormClosed_)
        platform_.ShowException(error.Message());
}

void TApplication::HandleException(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Exception& e) {
        ShowException(e);
        return;
    } catch (...) {
    }
    ShowException(Exception(ErrorMessage(error)));
}

void TApplication::ShowMessage(const UnicodeString& text)
{
    if (!mainFormClosed_)
        platform_.ShowMessage(text);
}

TForm::TForm(TApplication* owner, const TFormDescription& description)
    : TComponent(owner), platform_(owner->Platform()), application_(*owner),
      peer_(platform_.CreateFormPeer(description))
{
    peer_->OnFirstShown = [this] { FirstShown(); };
    peer_->OnCloseRequest = [this] { Close(); };
}

TForm::~TForm() = default;

void TForm::Show()
{
    if (!closed_)
        peer_->Show();
}

void TForm::FirstShown()
{
    // Whether or not the platform ever gives the window the focus (a desktop without a
    // window manager never does), the form is activated once it is on the screen, from the
    // loop, like every other event.
    if (activated_)
        return;
    activated_ = true;
    platform_.Post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired() && !closed_ && OnActivate)
            OnActivate(this);
    });
}

void TForm::Close()
{
    if (closed_)
        return;
    closed_ = true;
    peer_->Hide();
    if (application_.MainForm() == this)
        application_.MainFormClosed();
}

void TForm::ShowMessage(const UnicodeString& text)
{
    application_.ShowMessage(text);
}
