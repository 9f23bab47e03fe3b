#include "BlankDocument.h"

#include <ocidl.h>

#include "Record.h"
#include "RefCounted.h"

namespace {

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

std::wstring Decoded(const std::wstring& text)
{
    static const std::pair<const wchar_t*, wchar_t> kEntities[] = {
        {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&#39;", L'\''}, {L"&nbsp;", 0xA0}};
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool replaced = false;
        if (text[i] == L'&')
            for (const auto& [name, c] : kEntities)
                if (text.compare(i, wcslen(name), name) == 0) {
                    out += c;
                    i += wcslen(name) - 1;
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += text[i];
    }
    return out;
}

// The value of `name="..."` inside a tag's text, or empty.
std::wstring Attribute(const std::wstring& tag, const std::wstring& name)
{
    const std::wstring lower = Lower(tag);
    const std::size_t at = lower.find(L" " + name + L"=\"");
    if (at == std::wstring::npos)
        return {};
    const std::size_t start = at + name.size() + 3;
    const std::size_t end = tag.find(L'"', start);
    return end == std::wstring::npos ? std::wstring() : Decoded(tag.substr(start, end - start));
}

} // namespace

void ReadWrittenPage(const std::string& html, WrittenPage& page)
{
    std::string utf8 = html;
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0)
        utf8.erase(0, 3);
    const std::wstring text = WideOf(utf8);
    page = WrittenPage{};
    page.written = true;

    // One pass over the tags: text between them goes to the block that is open.
    std::wstring block, label, action;
    bool inTitle = false, inBody = false, inButton = false, inStyle = false, statusOpen = false, buttonsIn = false;
    auto close = [&] {
        const std::size_t first = block.find_first_not_of(L" \t\r\n");
        if (first != std::wstring::npos || statusOpen || buttonsIn) {
            page.blocks.push_back(first == std::wstring::npos ? std::wstring() : Decoded(block.substr(first)));
            if (statusOpen)
                page.statusBlock = static_cast<int>(page.blocks.size()) - 1;
            if (buttonsIn)
                page.buttonsBlock = static_cast<int>(page.blocks.size()) - 1;
        }
        block.clear();
        statusOpen = false;
        buttonsIn = false;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != L'<') {
            const std::size_t next = text.find(L'<', i);
            const std::wstring run = text.substr(i, next == std::wstring::npos ? std::wstring::npos : next - i);
            if (inTitle)
                page.title += Decoded(run);
            else if (inButton)
                label += Decoded(run);
            else if (inBody && !inStyle)
                block += run;
            i = next == std::wstring::npos ? text.size() : next;
            continue;
        }
        const std::size_t end = text.find(L'>', i);
        if (end == std::wstring::npos)
            break;
        const std::wstring tag = text.substr(i, end - i + 1);
        const std::size_t stop = tag.find_first_of(L" \t\r\n>", 1);
        const std::wstring name = Lower(tag.substr(1, stop - 1));
        i = end + 1;
        if (name == L"title")
            inTitle = true;
        else if (name == L"/title")
            inTitle = false;
        else if (name == L"style")
            inStyle = true;
        else if (name == L"/style")
            inStyle = false;
        else if (name == L"body")
            inBody = true;
        else if (name == L"/body")
            inBody = false;
        else if (name == L"h1" || name == L"p") {
            close();
            statusOpen = Attribute(tag, L"id") == L"zelvo-etat";
        } else if (name == L"/h1" || name == L"/p")
            close();
        else if (name == L"form")
            action = Attribute(tag, L"action");
        else if (name == L"button") {
            inButton = true;
            label.clear();
        } else if (name == L"/button") {
            inButton = false;
            buttonsIn = true;
            page.buttons.push_back({action + L"?", label});
        }
    }
    close();
}

namespace {

using Member = std::function<HRESULT(WORD flags, DISPPARAMS* params, VARIANT* result)>;

// An automation object whose members are the handlers given, by name without regard to case.
class Object : public RefCounted<IDispatch> {
public:
    explicit Object(std::vector<std::pair<std::wstring, Member>> members) : members_(std::move(members)) {}

    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (count != 1 || !names || !names[0] || !ids)
            return E_INVALIDARG;
        for (std::size_t i = 0; i < members_.size(); ++i)
            if (lstrcmpiW(members_[i].first.c_str(), names[0]) == 0) {
                ids[0] = static_cast<DISPID>(i + 1);
                return S_OK;
            }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        if (id < 1 || static_cast<std::size_t>(id) > members_.size())
            return DISP_E_MEMBERNOTFOUND;
        if (result)
            VariantInit(result);
        return members_[static_cast<std::size_t>(id - 1)].second(flags, params, result);
    }

protected:
    void* Interface(REFIID riid) override
    {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ? static_cast<IDispatch*>(this) : nullptr;
    }

    std::vector<std::pair<std::wstring, Member>> members_;
};

void Return(VARIANT* result, IDispatch* object)
{
    if (!result) {
        if (object)
            object->Release();
        return;
    }
    V_VT(result) = object ? VT_DISPATCH : VT_NULL;
    if (object)
        V_DISPATCH(result) = object;
}

bool TextArgument(DISPPARAMS* params, std::wstring& text)
{
    if (!params || params->cArgs != 1 || V_VT(&params->rgvarg[0]) != VT_BSTR)
        return false;
    BSTR value = V_BSTR(&params->rgvarg[0]);
    text.assign(value ? value : L"", value ? SysStringLen(value) : 0);
    return true;
}

bool IntegerArgument(DISPPARAMS* params, int& value)
{
    if (!params || params->cArgs != 1 || V_VT(&params->rgvarg[0]) != VT_I4)
        return false;
    value = V_I4(&params->rgvarg[0]);
    return true;
}

class Document final : public Object, public IPersistStreamInit {
public:
    Document(std::shared_ptr<WrittenPage> page, int browser, std::function<void()> changed)
        : Object({}), page_(std::move(page)), browser_(browser), changed_(std::move(changed))
    {
        auto page_ptr = page_;
        const int id = browser_;
        auto notify = changed_;
        members_ = {
            {L"URL", [](WORD, DISPPARAMS*, VARIANT* result) {
                 if (result) {
                     V_VT(result) = VT_BSTR;
                     V_BSTR(result) = SysAllocString(L"about:blank");
                 }
                 return S_OK;
             }},
            {L"getElementById", [page_ptr, id, notify](WORD, DISPPARAMS* params, VARIANT* result) {
                 std::wstring wanted;
                 if (!TextArgument(params, wanted))
                     return static_cast<HRESULT>(DISP_E_TYPEMISMATCH);
                 if (wanted != L"zelvo-etat" || page_ptr->statusBlock < 0) {
                     Return(result, nullptr);
                     return S_OK;
                 }
                 Return(result, new Object({{L"innerText", [page_ptr, id, notify](WORD flags, DISPPARAMS* p, VARIANT*) {
                                                 std::wstring text;
                                                 if (!(flags & DISPATCH_PROPERTYPUT) || !TextArgument(p, text))
                                                     return static_cast<HRESULT>(DISP_E_MEMBERNOTFOUND);
                                                 page_ptr->blocks[page_ptr->statusBlock] = text;
                                                 Entry(id, "status-text").Text("text", text);
                                                 if (notify)
                                                     notify();
                                                 return S_OK;
                                             }}}));
                 return S_OK;
             }},
            {L"getElementsByTagName", [page_ptr, id, notify](WORD, DISPPARAMS* params, VARIANT* result) {
                 std::wstring tag;
                 if (!TextArgument(params, tag))
                     return static_cast<HRESULT>(DISP_E_TYPEMISMATCH);
                 const int count = Lower(tag) == L"button" ? static_cast<int>(page_ptr->buttons.size()) : 0;
                 Return(result, new Object({{L"item", [page_ptr, id, notify, count](WORD, DISPPARAMS* p, VARIANT* r) {
                                                 int index = 0;
                                                 if (!IntegerArgument(p, index))
                                                     return static_cast<HRESULT>(DISP_E_TYPEMISMATCH);
                                                 if (index < 0 || index >= count) {
                                                     Return(r, nullptr);
                                                     return S_OK;
                                                 }
                                                 Return(r, new Object({{L"focus", [page_ptr, id, notify, index](
                                                                                      WORD, DISPPARAMS*, VARIANT*) {
                                                                            page_ptr->focused = index;
                                                                            Entry(id, "button-focus")
                                                                                .Number("index", index)
                                                                                .Text("label", page_ptr->buttons[index].label);
                                                                            if (notify)
                                                                                notify();
                                                                            return S_OK;
                                                                        }}}));
                                                 return S_OK;
                                             }},
                                            {L"length", [count](WORD, DISPPARAMS*, VARIANT* r) {
                                                 if (r) {
                                                     V_VT(r) = VT_I4;
                                                     V_I4(r) = count;
                                                 }
                                                 return S_OK;
                                             }}}));
                 return S_OK;
             }},
            {L"body", [page_ptr, id](WORD, DISPPARAMS*, VARIANT* result) {
                 Return(result, new Object({{L"innerText", [page_ptr, id](WORD, DISPPARAMS*, VARIANT* r) {
                                                 std::wstring text;
                                                 for (const std::wstring& block : page_ptr->blocks)
                                                     text += block + L"\r\n";
                                                 Entry(id, "blank-body-read");
                                                 if (r) {
                                                     V_VT(r) = VT_BSTR;
                                                     V_BSTR(r) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                                                 }
                                                 return S_OK;
                                             }}}));
                 return S_OK;
             }},
        };
    }

    // The IUnknown of IPersistStreamInit is the object's own.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override { return Object::QueryInterface(riid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return Object::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Object::Release(); }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        // What the host asks of the blank document, by name and with its locale.
        Entry(browser_, "blank-resolve")
            .Text("name", count && names && names[0] ? names[0] : L"")
            .Number("locale", static_cast<long long>(locale));
        return Object::GetIDsOfNames(riid, names, count, locale, ids);
    }

    // IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        // CLSID_HTMLDocument
        static const CLSID kHtmlDocument = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};
        return id ? (*id = kHtmlDocument, S_OK) : E_POINTER;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(LPSTREAM stream) override
    {
        if (!stream)
            return E_POINTER;
        std::string html;
        char buffer[4096];
        ULONG got = 0;
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0)
            html.append(buffer, got);
        ReadWrittenPage(html, *page_);
        std::wstring actionList, labelList;
        for (const WrittenPage::Button& button : page_->buttons) {
            actionList += (actionList.empty() ? L"" : L" ") + button.action;
            labelList += (labelList.empty() ? L"" : L"|") + button.label;
        }
        std::wstring text;
        for (const std::wstring& block : page_->blocks)
            text += (text.empty() ? L"" : L"\n") + block;
        Entry(browser_, "written-page")
            .Text("title", page_->title)
            .Text("text", text)
            .Text("status", page_->statusBlock >= 0 ? page_->blocks[page_->statusBlock] : L"")
            .Text("buttons", actionList)
            .Text("labels", labelList)
            .Flag("script", html.find("<script") != std::string::npos)
            .Flag("bom", html.compare(0, 3, "\xEF\xBB\xBF") == 0)
            .Flag("initialised", initialised_);
        if (changed_)
            changed_();
        return S_OK;
    }
    STDMETHODIMP Save(LPSTREAM, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP InitNew() override
    {
        initialised_ = true;
        return S_OK;
    }

private:
    void* Interface(REFIID riid) override
    {
        if (IsEqualIID(riid, IID_IPersistStreamInit) || IsEqualIID(riid, IID_IPersist))
            return static_cast<IPersistStreamInit*>(this);
        return Object::Interface(riid);
    }

    std::shared_ptr<WrittenPage> page_;
    int browser_;
    std::function<void()> changed_;
    bool initialised_ = false;
};

} // namespace

IDispatch* NewBlankDocument(std::shared_ptr<WrittenPage> page, int browser, std::function<void()> changed)
{
    return static_cast<Object*>(new Document(std::move(page), browser, std::move(changed)));
}
