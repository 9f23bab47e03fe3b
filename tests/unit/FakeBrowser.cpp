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

FakeObject& FakeObject::OnGet(const std::string& name, Getter getter)
{
    members_[Lower(name)].get = std::move(getter);
    return *this;
}

FakeObject& FakeObject::OnCall(const std::string& name, Method method)
{
    members_[Lower(name)].call = std::move(method);
    return *this;
}

FakeObject& FakeObject::OnPut(const std::string& name, Setter setter)
{
    members_[Lower(name)].put = std::move(setter);
    return *this;
}

template <typename Handler>
const Handler& FakeObject::Resolve(const std::string& access, const UnicodeString& name, Handler Member::*handler)
{
    if (accesses)
        accesses->push_back(access);
    const auto member = members_.find(Lower(Narrow(name)));
    if (member == members_.end() || !(member->second.*handler))
        throw Exception(u8"fake: " + name + u8" does not resolve");
    return member->second.*handler;
}

PageValue FakeObject::Get(const UnicodeString& name)
{
    return Resolve("get " + Narrow(name), name, &Member::get)();
}

PageValue FakeObject::Call(const UnicodeString& name, std::int32_t argument)
{
    return Resolve("call " + Narrow(name) + " " + std::to_string(argument), name, &Member::call)(argument);
}

void FakeObject::Put(const UnicodeString& name, const UnicodeString& value)
{
    Resolve("put " + Narrow(name), name, &Member::put)(value);
}

FakeLoginPage::FakeLoginPage(std::string topUrl, int elementCount, bool hasForm) : url(std::move(topUrl))
{
    document = std::make_shared<FakeObject>("document");
    document->accesses = &accesses;
    document->OnGet("URL", [this] { return PageValue(UnicodeString(url.begin(), url.end())); });

    auto all = std::make_shared<FakeObject>("all");
    all->accesses = &accesses;
    for (int i = 0; i < elementCount; ++i) {
        auto element = std::make_shared<FakeElement>();
        element->object = std::make_shared<FakeObject>("element " + std::to_string(i));
        element->object->accesses = &accesses;
        FakeElement* raw = element.get();
        element->object->OnPut("value", [raw](const UnicodeString& v) {
            raw->value = Narrow(v);
            raw->written = true;
        });
        elements.push_back(element);
    }
    all->OnCall("item", [this](std::int32_t i) {
        if (i < 0 || i >= static_cast<std::int32_t>(elements.size()))
            return PageValue(PageValue::Null{});
        return PageValue(PageObjectPtr(elements[static_cast<std::size_t>(i)]->object));
    });

    auto form = std::make_shared<FakeObject>("form");
    form->accesses = &accesses;
    form->OnGet("all", [all] { return PageValue(PageObjectPtr(all)); });

    auto forms = std::make_shared<FakeObject>("forms");
    forms->accesses = &accesses;
    forms->OnCall("item", [form, hasForm](std::int32_t i) {
        return hasForm && i == 0 ? PageValue(PageObjectPtr(form)) : PageValue(PageValue::Null{});
    });
    document->OnGet("forms", [forms] { return PageValue(PageObjectPtr(forms)); });
}

std::shared_ptr<FakeObject> MakeTextDocument(const std::string& utf8Text)
{
    auto body = std::make_shared<FakeObject>("body");
    body->OnGet("innerText", [utf8Text] { return PageValue(UnicodeString(utf8Text.begin(), utf8Text.end())); });
    auto document = std::make_shared<FakeObject>("document");
    document->OnGet("body", [body] { return PageValue(PageObjectPtr(body)); });
    return document;
}

void FakeBrowser::Navigate(const UnicodeString& URL, PageValue* Flags, PageValue* TargetFrameName,
                           PageValue* PostData, PageValue* Headers)
{
    journal_.Add("navigate " + Narrow(URL));
    lastNavigateArguments = {*Flags, *TargetFrameName, *PostData, *Headers};
}

bool FakeBrowser::GetDocument(PageObjectPtr& result)
{
    ++documentRequests;
    result = documentGiven ? document : nullptr;
    return documentGiven;
}

void FakeBrowser::Complete(const UnicodeString& url)
{
    if (OnDocumentComplete)
        OnDocumentComplete(this, nullptr, PageValue(url));
}
