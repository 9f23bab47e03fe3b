#include "ComDispatch.h"

#include <cstdio>
#include <utility>

#include "Exception.h"

namespace {

class ComDispatch : public IDispatch {
public:
    explicit ComDispatch(native::ObjectPtr object) : object_(std::move(object)) {}

    Variant Invoke(const UnicodeString& name, InvokeKind kind, const std::vector<Variant>& args) override
    {
        const native::Access access = kind == InvokeKind::PropertyGet ? native::Access::PropertyGet
                                      : kind == InvokeKind::Method    ? native::Access::Method
                                                                      : native::Access::PropertyPut;
        std::vector<native::Value> arguments;
        for (const Variant& a : args)
            arguments.push_back(FromCoreVariant(a));
        try {
            return ToVariant(native::Invoke(*object_, name, access, arguments));
        } catch (const native::AutomationError& error) {
            char status[16];
            std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(error.status));
            UnicodeString message = u8"L'accès à « " + name + u8" » a échoué (" +
                                    UnicodeString(status, status + std::char_traits<char>::length(status)) + u8")";
            if (!error.description.empty())
                message += u8" : " + error.description;
            throw Exception(message + u8".");
        }
    }

private:
    native::ObjectPtr object_;
};

} // namespace

DispatchPtr WrapAutomationObject(native::ObjectPtr object)
{
    if (!object)
        return nullptr;
    return std::make_shared<ComDispatch>(std::move(object));
}

Variant ToVariant(const native::Value& value)
{
    return std::visit(
        [](const auto& v) -> Variant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, native::Null>)
                return Variant(Variant::Null{});
            else if constexpr (std::is_same_v<T, native::ErrorCode>)
                return Variant(Variant::Error{v.scode});
            else if constexpr (std::is_same_v<T, native::ObjectPtr>)
                return Variant(WrapAutomationObject(v));
            else
                return Variant(Variant::Value(v));
        },
        value);
}

native::Value FromCoreVariant(const Variant& value)
{
    return std::visit(
        [](const auto& v) -> native::Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Variant::Null>)
                return native::Null{};
            else if constexpr (std::is_same_v<T, Variant::Error>)
                return native::ErrorCode{v.scode};
            else if constexpr (std::is_same_v<T, DispatchPtr>)
                throw Exception(u8"Un objet ne peut pas être passé en argument.");
            else
                return native::Value(v);
        },
        value.value);
}
