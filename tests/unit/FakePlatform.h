#pragma once

// Fakes of the application framework seam: every call is written to one shared journal,
// so that a test can assert the order in which things happened.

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
    void Show() override;
    void Close() override;

    TFormDescription description;
    FakeBrowser* browser = nullptr;
    int closeCount = 0;

private:
    Journal& journal_;
    std::function<std::unique_ptr<FakeBrowser>()> makeBrowser_;
};

class FakePlatform : public IPlatform {
public:
    explicit FakePlatform(std::vector<std::string> arguments = {"Project1"});

    int ParamCount() override;
    UnicodeString ParamStr(int index) override;
    FileName ParamFileName(int index) override;
    void ShowMessage(const UnicodeString& text) override;
    void ShowException(const UnicodeString& message) override;
    std::unique_ptr<IFormPeer> CreateFormPeer(const TFormDescription& description) override;
    void Run(IFormPeer& mainForm) override;

    Journal journal;
    // UTF-8 text; ParamFileName gives the system's file name for it (on POSIX systems the
    // same bytes, whether valid UTF-8 or not).
    std::vector<std::string> arguments;
    std::vector<FakeFormPeer*> peers;
    // What happens while the loop runs: by default the window is activated once.
    std::function<void(FakeFormPeer&)> loop = [](FakeFormPeer& peer) {
        if (peer.OnActivate)
            peer.OnActivate();
    };
    // Run inside ShowMessage, as events that arrive while a modal box is open.
    std::function<void(const std::string&)> whileMessageShown;
    std::function<std::unique_ptr<FakeBrowser>()> makeBrowser;
};
