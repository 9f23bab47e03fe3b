// Late binding on real IDispatch: GetIDsOfNames for one name, then Invoke.

#include "Com.h"

#include <oleauto.h>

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

BSTR NewBstr(const Text& text)
{
    const std::wstring wide = WideFromUtf8(text);
    BSTR bstr = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!bstr)
        throw AutomationError(E_OUTOFMEMORY, u8"");
    return bstr;
}

Text FromBstr(BSTR text)
{
    return text ? Utf8FromWide(std::wstring_view(text, SysStringLen(text))) : Text();
}

ObjectPtr ObjectFrom(IUnknown* unknown)
{
    if (!unknown)
        return nullptr;
    IDispatch* dispatch = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
        return nullptr;
    auto object = std::make_shared<Object>(dispatch);
    dispatch->Release(); // the Object holds its own reference
    return object;
}

} // namespace

Value FromVariant(const VARIANT& v)
{
    switch (V_VT(&v)) {
    case VT_EMPTY:
        return std::monostate{};
    case VT_NULL:
        return Null{};
    case VT_BOOL:
        return V_BOOL(&v) != VARIANT_FALSE;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2: {
        VariantHolder n;
        if (SUCCEEDED(VariantChangeType(&n.v, const_cast<VARIANT*>(&v), 0, VT_I4)))
            return static_cast<std::int32_t>(V_I4(&n.v));
        return std::monostate{};
    }
    case VT_R4:
    case VT_R8: {
        VariantHolder d;
        if (SUCCEEDED(VariantChangeType(&d.v, const_cast<VARIANT*>(&v), 0, VT_R8)))
            return V_R8(&d.v);
        return std::monostate{};
    }
    case VT_BSTR:
        return FromBstr(V_BSTR(&v));
    case VT_DISPATCH:
        if (!V_DISPATCH(&v))
            return Null{};
        return std::make_shared<Object>(V_DISPATCH(&v));
    case VT_UNKNOWN:
        if (ObjectPtr object = ObjectFrom(V_UNKNOWN(&v)))
            return object;
        return Null{};
    case VT_ERROR:
        return ErrorCode{V_ERROR(&v)};
    case VT_BYREF | VT_VARIANT:
        return V_VARIANTREF(&v) ? FromVariant(*V_VARIANTREF(&v)) : Value(std::monostate{});
    case VT_BYREF | VT_BSTR:
        return V_BSTRREF(&v) ? FromBstr(*V_BSTRREF(&v)) : Text();
    default: {
        // Anything else that has a text form is taken as text.
        VariantHolder text;
        if (SUCCEEDED(VariantChangeType(&text.v, const_cast<VARIANT*>(&v), VARIANT_ALPHABOOL, VT_BSTR)))
            return FromBstr(V_BSTR(&text.v));
        return std::monostate{};
    }
    }
}

void ToVariant(const Value& value, VARIANT* v)
{
    VariantInit(v);
    if (const auto* flag = std::get_if<bool>(&value)) {
        V_VT(v) = VT_BOOL;
        V_BOOL(v) = *flag ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (const auto* number = std::get_if<std::int32_t>(&value)) {
        V_VT(v) = VT_I4;
        V_I4(v) = *number;
    } else if (const auto* real = std::get_if<double>(&value)) {
        V_VT(v) = VT_R8;
        V_R8(v) = *real;
    } else if (const auto* text = std::get_if<Text>(&value)) {
        V_VT(v) = VT_BSTR;
        V_BSTR(v) = NewBstr(*text);
    } else if (const auto* error = std::get_if<ErrorCode>(&value)) {
        V_VT(v) = VT_ERROR;
        V_ERROR(v) = error->scode;
    } else if (std::holds_alternative<Null>(value)) {
        V_VT(v) = VT_NULL;
    } else if (const auto* object = std::get_if<ObjectPtr>(&value); object && *object && (*object)->Raw()) {
        V_VT(v) = VT_DISPATCH;
        V_DISPATCH(v) = static_cast<IDispatch*>((*object)->Raw());
        V_DISPATCH(v)->AddRef();
    }
}

Object::Object(void* dispatch) : dispatch_(dispatch)
{
    if (dispatch_)
        static_cast<IDispatch*>(dispatch_)->AddRef();
}

Object::~Object()
{
    if (dispatch_)
        static_cast<IDispatch*>(dispatch_)->Release();
}

AutomationError::AutomationError(std::int32_t s, Text d)
    : std::runtime_error("automation call failed"), status(s), description(std::move(d))
{
}

Value Invoke(Object& object, const Text& name, Access access, const std::vector<Value>& arguments)
{
    auto* dispatch = static_cast<IDispatch*>(object.Raw());
    if (!dispatch)
        throw AutomationError(E_POINTER, u8"");

    std::wstring wideName = WideFromUtf8(name);
    LPOLESTR names[] = {wideName.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT status = dispatch->GetIDsOfNames(IID_NULL, names, 1, kLocale, &id);
    if (FAILED(status))
        throw AutomationError(status, u8"");

    VariantHolder argument;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    WORD flags = DISPATCH_PROPERTYGET;
    switch (access) {
    case Access::PropertyGet:
        break;
    case Access::Method: {
        if (arguments.size() != 1 || !std::holds_alternative<std::int32_t>(arguments.front()))
            throw AutomationError(DISP_E_BADPARAMCOUNT, u8"");
        ToVariant(arguments.front(), &argument.v);
        params.rgvarg = &argument.v;
        params.cArgs = 1;
        flags = DISPATCH_METHOD;
        break;
    }
    case Access::PropertyPut: {
        if (arguments.size() != 1 || !std::holds_alternative<Text>(arguments.front()))
            throw AutomationError(DISP_E_BADPARAMCOUNT, u8"");
        ToVariant(arguments.front(), &argument.v);
        params.rgvarg = &argument.v;
        params.cArgs = 1;
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
        flags = DISPATCH_PROPERTYPUT;
        break;
    }
    }

    VariantHolder result;
    ExcepInfoHolder exception;
    UINT argumentError = 0;
    status = dispatch->Invoke(id, IID_NULL, kLocale, flags, &params,
                              access == Access::PropertyPut ? nullptr : &result.v, &exception.info, &argumentError);
    if (FAILED(status)) {
        if (status == DISP_E_EXCEPTION) {
            if (exception.info.pfnDeferredFillIn)
                exception.info.pfnDeferredFillIn(&exception.info);
            const HRESULT own = exception.info.scode ? exception.info.scode : status;
            throw AutomationError(own, FromBstr(exception.info.bstrDescription));
        }
        throw AutomationError(status, u8"");
    }
    return FromVariant(result.v);
}

} // namespace native
