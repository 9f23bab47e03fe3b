#include "Forms.h"

#include <utility>

TApplication::TApplication(IPlatform& platform) : TComponent(nullptr), platform_(platform) {}

TApplication::~TApplication()
{
    // Forms go in the reverse order of their creation.
    while (!forms_.empty())
        forms_.pop_back();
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
    if (mainForm_)
        platform_.Run(mainForm_->Peer());
}

void TApplication::ShowException(const Exception& error)
{
    platform_.ShowException(error.Message());
}

TForm::TForm(TApplication* owner, const TFormDescription& description)
    : TComponent(owner), platform_(owner->Platform()), peer_(platform_.CreateFormPeer(description))
{
    peer_->OnActivate = [this] {
        if (OnActivate)
            OnActivate(this);
    };
}

TForm::~TForm() = default;

void TForm::Close()
{
    peer_->Close();
}

void TForm::ShowMessage(const UnicodeString& text)
{
    platform_.ShowMessage(text);
}
