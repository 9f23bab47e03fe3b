#include "ScriptedObjects.h"

#include <functional>

#include "RefCounted.h"
#include "Utf16.h"

namespace {

using Handler = std::function<HRESULT(DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception)>;

struct Member {
    std::wstring name;
    WORD kind; // DISPATCH_PROPERTYGET, DISPATCH_METHOD or DISPATCH_PROPERTYPUT
    Handler handler;
};

// An automation object whose members are the handlers a test gives it.
class ScriptedObject final : public RefCounted<IDispatch> {
public:
    ScriptedObject(std::shared_ptr<ScriptedPage> page, std::vector<Member> members)
        : page_(std::move(page)), members_(std::move(members))
    {
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        page_->locales.push_back(locale);
        if (page_->onCall)
            page_->onCall("resolve", count > 0 && names[0] ? names[0] : L"", locale, 0);
        if (count != 1)
            return E_INVALIDARG;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (lstrcmpiW(members_[i].name.c_str(), names[0]) == 0) {
                ids[0] = static_cast<DISPID>(i + 1);
                return S_OK;
            }
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

    STDMETHODIMP Invoke(DISPID id, REFIID, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT*) override
    {
        page_->locales.push_back(locale);
        const bool known = id >= 1 && static_cast<std::size_t>(id) <= members_.size();
        if (page_->onCall)
            page_->onCall("invoke", known ? members_[static_cast<std::size_t>(id - 1)].name : std::wstring(), locale, flags);
        if (!known)
            return DISP_E_MEMBERNOTFOUND;
        const Member& member = members_[static_cast<std::size_t>(id - 1)];
        if (!(flags & member.kind))
            return DISP_E_MEMBERNOTFOUND;
        return member.handler(params, result, exception);
    }

private:
    void* Interface(REFIID riid) override
    {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ? static_cast<IDispatch*>(this) : nullptr;
    }

    std::shared_ptr<ScriptedPage> page_;
    std::vector<Member> members_;
};

IDispatch* NewObject(const std::shared_ptr<ScriptedPage>& page, std::vector<Member> members)
{
    return new ScriptedObject(page, std::move(members));
}

void ReturnObject(VARIANT* result, IDispatch* object)
{
    if (!result) {
        if (object)
            object->Release();
        return;
    }
    if (object) {
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = object; // the caller takes this reference
    } else {
        V_VT(result) = VT_NULL;
    }
}

void ReturnText(VARIANT* result, const std::u8string& text)
{
    const std::wstring wide = WideFromUtf8(text);
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// The one integer argument of a method, as the program must send it.
bool IntegerArgument(DISPPARAMS* params, int* value)
{
    if (!params || params->cArgs != 1 || params->cNamedArgs != 0 || V_VT(&params->rgvarg[0]) != VT_I4)
        return false;
    *value = V_I4(&params->rgvarg[0]);
    return true;
}

// A collection whose item(i) gives make(i), or null outside [0, count).
IDispatch* NewCollection(const std::shared_ptr<ScriptedPage>& page, int count, std::function<IDispatch*(int)> make)
{
    return NewObject(page, {{L"item", DISPATCH_METHOD, [page, count, make](DISPPARAMS* params, VARIANT* result, EXCEPINFO*) {
                                 int index = 0;
                                 if (!IntegerArgument(params, &index))
                                     return static_cast<HRESULT>(DISP_E_TYPEMISMATCH);
                                 page->accesses.push_back("call item " + std::to_string(index));
                                 ReturnObject(result, index >= 0 && index < count ? make(index) : nullptr);
                                 return S_OK;
                             }}});
}

IDispatch* NewElement(const std::shared_ptr<ScriptedPage>& page, int index)
{
    if (index == page->elementWithoutValue)
        return NewObject(page, {});
    return NewObject(page, {{L"Value", DISPATCH_PROPERTYPUT, [page, index](DISPPARAMS* params, VARIANT*, EXCEPINFO* exception) {
                                 page->accesses.push_back("put Value " + std::to_string(index));
                                 if (!params || params->cArgs != 1 || V_VT(&params->rgvarg[0]) != VT_BSTR)
                                     return static_cast<HRESULT>(DISP_E_TYPEMISMATCH);
                                 if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
                                     ++page->unnamedPuts;
                                     return static_cast<HRESULT>(DISP_E_PARAMNOTOPTIONAL);
                                 }
                                 if (index == page->failingElement) {
                                     const std::wstring description = WideFromUtf8(kRefusedDescription);
                                     exception->scode = kRefusedStatus;
                                     exception->bstrDescription =
                                         SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
                                     return static_cast<HRESULT>(DISP_E_EXCEPTION);
                                 }
                                 BSTR text = V_BSTR(&params->rgvarg[0]);
                                 page->written[index] = Utf8FromWide(std::wstring_view(text, SysStringLen(text)));
                                 if (page->onWrite)
                                     page->onWrite(index, page->written[index]);
                                 return S_OK;
                             }}});
}

} // namespace

IDispatch* NewScriptedDocument(std::shared_ptr<ScriptedPage> page)
{
    auto form = [page]() {
        return NewObject(page, {{L"All", DISPATCH_PROPERTYGET, [page](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
                                     page->accesses.push_back("get All");
                                     ReturnObject(result, NewCollection(page, page->elementCount,
                                                                        [page](int i) { return NewElement(page, i); }));
                                     return S_OK;
                                 }}});
    };
    auto body = [page]() {
        return NewObject(page, {{L"InnerText", DISPATCH_PROPERTYGET, [page](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
                                     page->accesses.push_back("get InnerText");
                                     ReturnText(result, page->bodyText);
                                     return S_OK;
                                 }}});
    };
    return NewObject(
        page, {{L"URL", DISPATCH_PROPERTYGET,
                [page](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
                    page->accesses.push_back("get URL");
                    ReturnText(result, page->url);
                    return S_OK;
                }},
               {L"forms", DISPATCH_PROPERTYGET,
                [page, form](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
                    page->accesses.push_back("get Forms");
                    ReturnObject(result, NewCollection(page, page->hasForm ? 1 : 0, [form](int) { return form(); }));
                    return S_OK;
                }},
               {L"body", DISPATCH_PROPERTYGET, [page, body](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
                    page->accesses.push_back("get Body");
                    ReturnObject(result, page->hasBody ? body() : nullptr);
                    return S_OK;
                }}});
}
