#include "Automation.h"

#include <oleauto.h>

#include <cstdio>
#include <new>
#include <string>

#include "Com.h"
#include "Exception.h"
#include "Utf16.h"

namespace native {

namespace {

// The system default locale, with which names are resolved and members called.
constexpr LCID kLocale = LOCALE_SYSTEM_DEFAULT; // 0x0800

struct VariantHolder {
    VARIANT v;
    VariantHolder() { VariantInit(&v); }
    ~VariantHolder() { VariantClear(&v); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
};

struct ExcepInfoHolder {
    EXCEPINFO info{};
    ~ExcepInfoHolder()
    {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
};

BSTR NewBstr(const UnicodeString& text)
{
    const std::wstring wide = WideFromUtf8(text);
    BSTR bstr = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!bstr)
        throw std::bad_alloc();
    return bstr;
}

UnicodeString FromBstr(BSTR text)
{
    return text ? Utf8FromWide(std::wstring_view(text, SysStringLen(text))) : UnicodeString();
}

// The error of a failed access to `name`: its status and the object's own description.
[[noreturn]] void RaiseAccessError(const UnicodeString& name, HRESULT status, const UnicodeString& description)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
    UnicodeString message = u8"L'accès à « " + name + u8" » a échoué (" +
                            UnicodeString(code, code + std::char_traits<char>::length(code)) + u8")";
    if (!description.empty())
        message += u8" : " + description;
    throw Exception(message + u8".");
}

// A page object on a real IDispatch, holding one reference of its own.
class ComPageObject final : public PageObject {
public:
    explicit ComPageObject(IDispatch* dispatch) : dispatch_(dispatch) { dispatch_->AddRef(); }
    ~ComPageObject() override { dispatch_->Release(); }
    ComPageObject(const ComPageObject&) = delete;
    ComPageObject& operator=(const ComPageObject&) = delete;

    PageValue Get(const UnicodeString& name) override { return Invoke(name, DISPATCH_PROPERTYGET, nullptr); }

    PageValue Call(const UnicodeString& name, std::int32_t argument) override
    {
        VariantHolder v;
        V_VT(&v.v) = VT_I4;
        V_I4(&v.v) = argument;
        return Invoke(name, DISPATCH_METHOD, &v.v);
    }

    void Put(const UnicodeString& name, const UnicodeString& value) override
    {
        VariantHolder v;
        V_VT(&v.v) = VT_BSTR;
        V_BSTR(&v.v) = NewBstr(value);
        Invoke(name, DISPATCH_PROPERTYPUT, &v.v);
    }

private:
    PageValue Invoke(const UnicodeString& name, WORD flags, VARIANT* argument)
    {
        std::wstring wideName = WideFromUtf8(name);
        LPOLESTR names[] = {wideName.data()};
        DISPID id = DISPID_UNKNOWN;
        HRESULT status = dispatch_->GetIDsOfNames(IID_NULL, names, 1, kLocale, &id);
        if (FAILED(status))
            RaiseAccessError(name, status, u8"");

        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{};
        if (argument) {
            params.rgvarg = argument;
            params.cArgs = 1;
        }
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &named;
            params.cNamedArgs = 1;
        }
        VariantHolder result;
        ExcepInfoHolder exception;
        UINT argumentError = 0;
        status = dispatch_->Invoke(id, IID_NULL, kLocale, flags, &params,
                                   flags == DISPATCH_PROPERTYPUT ? nullptr : &result.v, &exception.info,
                                   &argumentError);
        if (FAILED(status)) {
            if (status == DISP_E_EXCEPTION) {
                if (exception.info.pfnDeferredFillIn)
                    exception.info.pfnDeferredFillIn(&exception.info);
                const HRESULT own = exception.info.scode ? exception.info.scode : status;
                RaiseAccessError(name, own, FromBstr(exception.info.bstrDescription));
            }
            RaiseAccessError(name, status, u8"");
        }
        return PageValueOf(result.v);
    }

    IDispatch* dispatch_;
};

PageObjectPtr PageObjectFrom(IUnknown* unknown)
{
    if (!unknown)
        return nullptr;
    ComPtr<IDispatch> dispatch;
    if (FAILED(unknown->QueryInterface(IID_IDispatch, dispatch.OutVoid())) || !dispatch)
        return nullptr;
    return PageObjectOf(dispatch.Get());
}

} // namespace

PageObjectPtr PageObjectOf(IDispatch* dispatch)
{
    if (!dispatch)
        return nullptr;
    return std::make_shared<ComPageObject>(dispatch);
}

PageValue PageValueOf(const VARIANT& v)
{
    switch (V_VT(&v)) {
    case VT_EMPTY:
        return PageValue();
    case VT_NULL:
        return PageValue(PageValue::Null{});
    case VT_BOOL:
        return PageValue(V_BOOL(&v) != VARIANT_FALSE);
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2: {
        VariantHolder n;
        if (SUCCEEDED(VariantChangeType(&n.v, const_cast<VARIANT*>(&v), 0, VT_I4)))
            return PageValue(static_cast<std::int32_t>(V_I4(&n.v)));
        return PageValue();
    }
    case VT_R4:
    case VT_R8: {
        VariantHolder d;
        if (SUCCEEDED(VariantChangeType(&d.v, const_cast<VARIANT*>(&v), 0, VT_R8)))
            return PageValue(V_R8(&d.v));
        return PageValue();
    }
    case VT_BSTR:
        return PageValue(FromBstr(V_BSTR(&v)));
    case VT_DISPATCH:
        if (!V_DISPATCH(&v))
            return PageValue(PageValue::Null{});
        return PageValue(PageObjectOf(V_DISPATCH(&v)));
    case VT_UNKNOWN:
        if (PageObjectPtr object = PageObjectFrom(V_UNKNOWN(&v)))
            return PageValue(object);
        return PageValue(PageValue::Null{});
    case VT_ERROR:
        // Automation's mark of a value that is not there, as for an omitted argument.
        return PageValue(PageValue::Omitted{});
    case VT_BYREF | VT_VARIANT:
        return V_VARIANTREF(&v) ? PageValueOf(*V_VARIANTREF(&v)) : PageValue();
    case VT_BYREF | VT_BSTR:
        return PageValue(V_BSTRREF(&v) ? FromBstr(*V_BSTRREF(&v)) : UnicodeString());
    default: {
        // Anything else that has a text form is taken as text.
        VariantHolder text;
        if (SUCCEEDED(VariantChangeType(&text.v, const_cast<VARIANT*>(&v), VARIANT_ALPHABOOL, VT_BSTR)))
            return PageValue(FromBstr(V_BSTR(&text.v)));
        return PageValue();
    }
    }
}

void ToVariant(const PageValue& value, VARIANT* v)
{
    VariantInit(v);
    if (const auto* flag = std::get_if<bool>(&value.value)) {
        V_VT(v) = VT_BOOL;
        V_BOOL(v) = *flag ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (const auto* number = std::get_if<std::int32_t>(&value.value)) {
        V_VT(v) = VT_I4;
        V_I4(v) = *number;
    } else if (const auto* real = std::get_if<double>(&value.value)) {
        V_VT(v) = VT_R8;
        V_R8(v) = *real;
    } else if (const UnicodeString* text = value.String()) {
        V_VT(v) = VT_BSTR;
        V_BSTR(v) = NewBstr(*text);
    } else if (std::holds_alternative<PageValue::Omitted>(value.value)) {
        V_VT(v) = VT_ERROR;
        V_ERROR(v) = DISP_E_PARAMNOTFOUND;
    } else if (std::holds_alternative<PageValue::Null>(value.value)) {
        V_VT(v) = VT_NULL;
    } else if (value.Object()) {
        throw Exception(u8"Un objet ne peut pas être passé en argument.");
    }
}

} // namespace native
