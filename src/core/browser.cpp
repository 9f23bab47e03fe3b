#include "browser.h"

#include "Exception.h"
#include "SysUtils.h"

PageObjectPtr PageValue::Object() const
{
    const auto* object = std::get_if<PageObjectPtr>(&value);
    return object ? *object : nullptr;
}

const UnicodeString* PageValue::String() const
{
    if (const auto* text = std::get_if<UnicodeString>(&value))
        return text;
    if (const auto* lent = std::get_if<LentText>(&value)) {
        if (!lent->copy)
            lent->copy = std::make_shared<const UnicodeString>(lent->text);
        return lent->copy.get();
    }
    if (const auto* ansi = std::get_if<AnsiText>(&value)) {
        if (!ansi->copy)
            ansi->copy = std::make_shared<const UnicodeString>(AnsiToUnicode(AnsiString(ansi->bytes.View())));
        return ansi->copy.get();
    }
    return nullptr;
}

std::optional<std::u8string_view> PageValue::Text() const
{
    if (const auto* text = std::get_if<UnicodeString>(&value))
        return std::u8string_view(*text);
    if (const auto* lent = std::get_if<LentText>(&value))
        return lent->text;
    if (std::holds_alternative<AnsiText>(value))
        return std::u8string_view(*String());
    return std::nullopt;
}

std::optional<HeldAnsiText> PageValue::TakeAnsiText()
{
    auto* ansi = std::get_if<AnsiText>(&value);
    if (!ansi)
        return std::nullopt;
    std::optional<HeldAnsiText> text = std::move(ansi->bytes);
    value = std::monostate{};
    return text;
}

namespace {

PageObject& RequireObject(const PageValue& object, const UnicodeString& name)
{
    const PageObjectPtr page = object.Object();
    if (!page)
        throw Exception(u8"Accès à « " + name + u8" » impossible : l'objet est absent.");
    return *page;
}

} // namespace

PageValue OlePropertyGet(const PageValue& object, const UnicodeString& name)
{
    return RequireObject(object, name).Get(name);
}

PageValue OleFunction(const PageValue& object, const UnicodeString& name, std::int32_t argument)
{
    return RequireObject(object, name).Call(name, argument);
}

void OlePropertySet(const PageValue& object, const UnicodeString& name, const UnicodeString& value)
{
    RequireObject(object, name).Put(name, value);
}

PageObjectPtr GetTopDocument(TCppWebBrowser& browser)
{
    PageObjectPtr document;
    if (!browser.GetDocument(document))
        throw Exception(u8"Le document du navigateur intégré est inaccessible.");
    return document;
}
