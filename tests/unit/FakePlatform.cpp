#include "FakePlatform.h"

#include <filesystem>
#include <utility>

std::string Narrow(const UnicodeString& text)
{
    return std::string(text.begin(), text.end());
}

FakeFormPeer::FakeFormPeer(Journal& journal, TFormDescription d, std::function<std::unique_ptr<FakeBrowser>()> makeBrowser)
    : description(std::move(d)), journal_(journal), makeBrowser_(std::move(makeBrowser))
{
}

std::unique_ptr<TCppWebBrowser> FakeFormPeer::CreateBrowser()
{
    auto created = makeBrowser_ ? makeBrowser_() : std::make_unique<FakeBrowser>(journal_);
    browser = created.get();
    return created;
}

void FakeFormPeer::Show()
{
    journal_.Add("show");
    if (!std::exchange(shown, true) && OnFirstShown)
        OnFirstShown();
}

void FakeFormPeer::Hide()
{
    ++closeCount;
    journal_.Add("close");
}

FakePlatform::FakePlatform(std::vector<std::string> args) : arguments(std::move(args)) {}

int FakePlatform::ParamCount()
{
    return static_cast<int>(arguments.size()) - 1;
}

FileName FakePlatform::ParamFileName(int index)
{
    const std::string& a = arguments.at(static_cast<std::size_t>(index));
    return FileName(std::filesystem::path(UnicodeString(a.begin(), a.end())).native());
}

void FakePlatform::ShowMessage(const UnicodeString& text)
{
    journal.Add("message: " + Narrow(text));
    if (whileMessageShown)
        whileMessageShown(Narrow(text));
}

void FakePlatform::ShowException(const UnicodeString& message)
{
    journal.Add("error box: " + Narrow(message));
}

std::unique_ptr<IFormPeer> FakePlatform::CreateFormPeer(const TFormDescription& description)
{
    journal.Add("create window");
    auto peer = std::make_unique<FakeFormPeer>(journal, description, makeBrowser);
    peers.push_back(peer.get());
    return peer;
}

void FakePlatform::Post(std::function<void()> event)
{
    if (!runEnded)
        posted.push_back(std::move(event));
}

void FakePlatform::DeliverPosted()
{
    while (!posted.empty()) {
        std::function<void()> event = std::move(posted.front());
        posted.pop_front();
        DeliverEvent(event);
    }
}

void FakePlatform::RunLoop()
{
    journal.Add("loop");
    loop(*peers.at(0));
    journal.Add("loop ended");
}

void FakePlatform::EndRun()
{
    runEnded = true;
    posted.clear();
}
