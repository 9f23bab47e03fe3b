#include "FakeBrowser.h"

#include <algorithm>
#include <cctype>

#include "Exception.h"
#include "FakePlatform.h"

namespace {
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
} // namespace

FakeObject& FakeObject::Get(const std::string& name, Getter getter)
{
    members_[Lower(name)].get = std::move(getter);
    return *this;
}

FakeObject& FakeObject::Call(const std::string& name, Method method)
{
    members_[Lower(name)].call = std::move(method);
    return *this;
}

FakeObject& FakeObject::Put(const std::string& name, Setter setter)
{
    members_[Lower(name)].put = std::move(setter);
    return *this;
}

Variant FakeObject::Invoke(const UnicodeString& name, InvokeKind kind, const std::vector<Variant>& args)
{
    const std::string n = Narrow(name);
    const auto member = members_.find(Lower(n));
    auto fail = [&](const char* why) { return Exception(u8"fake: " + name + u8" " + UnicodeString(reinterpret_cast<const char8_t*>(why))); };
    switch (kind) {
    case InvokeKind::PropertyGet:
        if (accesses)
            accesses->push_back("get " + n);
        if (member == members_.end() || !member->second.get)
            throw fail("does not resolve");
        return member->second.get();
    case InvokeKind::Method: {
        const auto index = std::get<std::int32_t>(args.at(0).value);
        if (accesses)
            accesses->push_back("call " + n + " " + std::to_string(index));
        if (member == members_.end() || !member->second.call)
            throw fail("does not resolve");
        return member->second.call(index);
    }
    case InvokeKind::PropertyPut:
        if (accesses)
            accesses->push_back("put " + n);
        if (member == members_.end() || !member->second.put)
            throw fail("does not resolve");
        member->second.put(*args.at(0).String());
        return Variant();
    }
    return Variant();
}

FakeLoginPage::FakeLoginPage(std::string topUrl, int elementCount, bool hasForm) : url(std::move(topUrl))
{
    document = std::make_shared<FakeObject>("document");
    document->accesses = &accesses;
    document->Get("URL", [this] { return Variant(UnicodeString(url.begin(), url.end())); });

    auto all = std::make_shared<FakeObject>("all");
    all->accesses = &accesses;
    for (int i = 0; i < elementCount; ++i) {
        auto element = std::make_shared<FakeElement>();
        element->object = std::make_shared<FakeObject>("element " + std::to_string(i));
        element->object->accesses = &accesses;
        FakeElement* raw = element.get();
        element->object->Put("value", [raw](const UnicodeString& v) {
            raw->value = Narrow(v);
            raw->written = true;
        });
        elements.push_back(element);
    }
    all->Call("item", [this](std::int32_t i) {
        if (i < 0 || i >= static_cast<std::int32_t>(elements.size()))
            return Variant(Variant::Null{});
        return Variant(DispatchPtr(elements[static_cast<std::size_t>(i)]->object));
    });

    auto form = std::make_shared<FakeObject>("form");
    form->accesses = &accesses;
    form->Get("all", [all] { return Variant(DispatchPtr(all)); });

    auto forms = std::make_shared<FakeObject>("forms");
    forms->accesses = &accesses;
    forms->Call("item", [form, hasForm](std::int32_t i) {
        return hasForm && i == 0 ? Variant(DispatchPtr(form)) : Variant(Variant::Null{});
    });
    document->Get("forms", [forms] { return Variant(DispatchPtr(forms)); });
}

std::shared_ptr<FakeObject> MakeTextDocument(const std::string& utf8Text)
{
    auto body = std::make_shared<FakeObject>("body");
    body->Get("innerText", [utf8Text] { return Variant(UnicodeString(utf8Text.begin(), utf8Text.end())); });
    auto document = std::make_shared<FakeObject>("document");
    document->Get("body", [body] { return Variant(DispatchPtr(body)); });
    return document;
}

void FakeBrowser::Navigate(const UnicodeString& URL, Variant* Flags, Variant* TargetFrameName, Variant* PostData,
                           Variant* Headers)
{
    journal_.Add("navigate " + Narrow(URL));
    lastNavigateArguments = {*Flags, *TargetFrameName, *PostData, *Headers};
}

namespace {
class FakeAutomation : public IWebBrowser2 {
public:
    explicit FakeAutomation(FakeBrowser& browser) : browser_(browser) {}
    HRESULT get_Document(DispatchPtr* document) override
    {
        ++browser_.documentRequests;
        *document = FAILED(browser_.documentStatus) ? nullptr : browser_.document;
        return browser_.documentStatus;
    }

private:
    FakeBrowser& browser_;
};
} // namespace

std::shared_ptr<IWebBrowser2> FakeBrowser::GetDefaultInterface()
{
    return std::make_shared<FakeAutomation>(*this);
}

void FakeBrowser::Complete(const UnicodeString& url)
{
    if (OnDocumentComplete)
        OnDocumentComplete(this, nullptr, Variant(url));
}
