#pragma once

// Fakes of the application framework seam: every call is written to one shared journal,
// so that a test can assert the order in which things happened.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "FakeBrowser.h"
#include "Forms.h"

struct Journal {
    std::vector<std::string> entries;
    void Add(std::string entry) { entries.push_back(std::move(entry)); }
};

std::string Narrow(const UnicodeString& text);

class FakeFormPeer : public IFormPeer {
public:
    FakeFormPeer(Journal& journal, TFormDescription description, std::function<std::unique_ptr<FakeBrowser>()> makeBrowser);
    std::unique_ptr<TCppWebBrowser> CreateBrowser() override;
    // Raises OnFirstShown the first time, as a window that is then on the screen.
    void Show() override;
    void Hide() override;

    TFormDescription description;
    FakeBrowser* browser = nullptr;
    int closeCount = 0; // times the window was hidden
    bool shown = false;

private:
    Journal& journal_;
    std::function<std::unique_ptr<FakeBrowser>()> makeBrowser_;
};

class FakePlatform : public IPlatform {
public:
    explicit FakePlatform(std::vector<std::string> arguments = {"Project1"});

    int ParamCount() override;
    FileName ParamFileName(int index) override;
    void ShowMessage(const UnicodeString& text) override;
    void ShowException(const UnicodeString& message) override;
    std::unique_ptr<IFormPeer> CreateFormPeer(const TFormDescription& description) override;
    void Post(std::function<void()> event) override;
    void RunLoop() override;
    void EndRun() override;

    // Delivers what has been posted, in order, as the loop does.
    void DeliverPosted();

    Journal journal;
    // UTF-8 text; ParamFileName gives the system's file name for it (on POSIX systems the
    // same bytes, whether valid UTF-8 or not).
    std::vector<std::string> arguments;
    std::vector<FakeFormPeer*> peers;
    // What happens while the loop runs, given the main window: by default what was
    // posted (the activation) is delivered.
    std::function<void(FakeFormPeer&)> loop = [this](FakeFormPeer&) { DeliverPosted(); };
    std::deque<std::function<void()>> posted;
    bool runEnded = false;
    // Run inside ShowMessage, as events that arrive while a modal box is open.
    std::function<void(const std::string&)> whileMessageShown;
    std::function<std::unique_ptr<FakeBrowser>()> makeBrowser;
};
