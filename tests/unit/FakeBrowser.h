#pragma once

// A fake browser control with a scripted document model: the test builds the objects that
// late-bound access reaches and decides what each member answers or throws.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser.h"

struct Journal;

class FakeObject : public IDispatch {
public:
    using Getter = std::function<Variant()>;
    using Method = std::function<Variant(std::int32_t)>;
    using Setter = std::function<void(const UnicodeString&)>;

    explicit FakeObject(std::string label = "object") : label(std::move(label)) {}

    FakeObject& Get(const std::string& name, Getter getter);
    FakeObject& Call(const std::string& name, Method method);
    FakeObject& Put(const std::string& name, Setter setter);

    // Names resolve without regard to case, as the seam promises.
    Variant Invoke(const UnicodeString& name, InvokeKind kind, const std::vector<Variant>& args) override;

    std::string label;
    std::vector<std::string>* accesses = nullptr; // "get Forms", "call item 0", ...

private:
    struct Member {
        Getter get;
        Method call;
        Setter put;
    };
    std::map<std::string, Member> members_;
};

// An element that answers to "Value" and keeps what was written.
struct FakeElement {
    std::shared_ptr<FakeObject> object;
    std::string value;
    bool written = false;
};

// A document with `elementCount` elements in its first form (or no form at all).
struct FakeLoginPage {
    FakeLoginPage(std::string topUrl, int elementCount, bool hasForm = true);

    std::shared_ptr<FakeObject> document;
    std::vector<std::shared_ptr<FakeElement>> elements;
    std::vector<std::string> accesses;
    std::string url;
};

// A document whose body has the given text.
std::shared_ptr<FakeObject> MakeTextDocument(const std::string& utf8Text);

class FakeBrowser : public TCppWebBrowser {
public:
    explicit FakeBrowser(Journal& journal) : journal_(journal) {}

    void Navigate(const UnicodeString& URL, Variant* Flags, Variant* TargetFrameName, Variant* PostData,
                  Variant* Headers) override;
    std::shared_ptr<IWebBrowser2> GetDefaultInterface() override;

    // What get_Document gives.
    DispatchPtr document;
    HRESULT documentStatus = S_OK;
    int documentRequests = 0;

    // Raises the document-complete event as the control would.
    void Complete(const UnicodeString& url);

    std::vector<Variant> lastNavigateArguments;

private:
    Journal& journal_;
};
