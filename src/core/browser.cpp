#include "browser.h"

#include "Exception.h"

DispatchPtr Variant::Object() const
{
    const auto* object = std::get_if<DispatchPtr>(&value);
    return object ? *object : nullptr;
}

namespace {

IDispatch& RequireObject(const Variant& object, const UnicodeString& name)
{
    const DispatchPtr dispatch = object.Object();
    if (!dispatch)
        throw Exception(u8"Accès à « " + name + u8" » impossible : l'objet est absent.");
    return *dispatch;
}

} // namespace

Variant OlePropertyGet(const Variant& object, const UnicodeString& name)
{
    return RequireObject(object, name).Invoke(name, InvokeKind::PropertyGet, {});
}

Variant OleFunction(const Variant& object, const UnicodeString& name, std::int32_t argument)
{
    return RequireObject(object, name).Invoke(name, InvokeKind::Method, {Variant(argument)});
}

void OlePropertySet(const Variant& object, const UnicodeString& name, const UnicodeString& value)
{
    RequireObject(object, name).Invoke(name, InvokeKind::PropertyPut, {Variant(value)});
}

DispatchPtr GetTopDocument(TCppWebBrowser& browser)
{
    DispatchPtr document;
    HRESULT status;
    {
        const std::shared_ptr<IWebBrowser2> automation = browser.GetDefaultInterface();
        if (!automation)
            throw Exception(u8"Le navigateur intégré ne répond pas.");
        status = automation->get_Document(&document);
    }
    if (FAILED(status))
        throw Exception(u8"Le document du navigateur intégré est inaccessible.");
    return document;
}
