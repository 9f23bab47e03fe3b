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

class FakeObject : public PageObject {
public:
    using Getter = std::function<PageValue()>;
    using Method = std::function<PageValue(std::int32_t)>;
    using Setter = std::function<void(const UnicodeString&)>;

    explicit FakeObject(std::string label = "object") : label(std::move(label)) {}

    FakeObject& OnGet(const std::string& name, Getter getter);
    FakeObject& OnCall(const std::string& name, Method method);
    FakeObject& OnPut(const std::string& name, Setter setter);

    // Names resolve without regard to case, as the seam promises.
    PageValue Get(const UnicodeString& name) override;
    PageValue Call(const UnicodeString& name, std::int32_t argument) override;
    void Put(const UnicodeString& name, const UnicodeString& value) override;

    std::string label;
    std::vector<std::string>* accesses = nullptr; // "get Forms", "call item 0", ...

private:
    struct Member {
        Getter get;
        Method call;
        Setter put;
    };
    // Records the access, then finds the member's handler or raises as a name that does
    // not resolve.
    template <typename Handler>
    const Handler& Resolve(const std::string& access, const UnicodeString& name, Handler Member::*handler);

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

    void Navigate(const UnicodeString& URL, PageValue* Flags, PageValue* TargetFrameName, PageValue* PostData,
                  PageValue* Headers) override;
    bool GetDocument(PageObjectPtr& document) override;

    // What GetDocument gives; without `documentGiven` the control cannot give one.
    PageObjectPtr document;
    bool documentGiven = true;
    int documentRequests = 0;

    // Raises the document-complete event as the control would.
    void Complete(const UnicodeString& url);

    std::vector<PageValue> lastNavigateArguments;

private:
    Journal& journal_;
};
