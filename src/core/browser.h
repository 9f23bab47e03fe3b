#pragma once

// The seam to the embedded browser control and to late-bound access to the documents it
// loads: each object of a page is read, called and written by member name. The platform
// layer implements TCppWebBrowser and PageObject.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "AnsiString.h"
#include "Classes.h"

class PageObject;
using PageObjectPtr = std::shared_ptr<PageObject>;

// A value that a page object gives or takes, reduced to the kinds that the documents use.
struct PageValue {
    // A null object or value, as the page gives it.
    struct Null {
        bool operator==(const Null&) const = default;
    };
    // An optional argument that is not given.
    struct Omitted {
        bool operator==(const Omitted&) const = default;
    };
    // A text that the platform lends where it lies (a long text of the page, in memory that
    // the platform maps), rather than copied into a string of its own; `holder` keeps it
    // there as long as the value lives. It is copied into a string only when it is asked
    // for as one.
    struct LentText {
        std::shared_ptr<const void> holder;
        std::u8string_view text;
        mutable std::shared_ptr<const UnicodeString> copy; // made by String()
        bool operator==(const LentText& other) const { return text == other.text; }
    };
    // A long text that the platform gives in the ANSI code page, where that holds each of its
    // characters exactly: the bytes are what UnicodeToAnsi gives for the text, and
    // AnsiToUnicode gives the text back from them. The copies of the value share them, held
    // where the platform lends them.
    struct AnsiText {
        HeldAnsiText bytes;
        mutable std::shared_ptr<const UnicodeString> copy; // made by String() and Text()
        bool operator==(const AnsiText& other) const { return bytes == other.bytes.View(); }
    };
    using Value =
        std::variant<std::monostate, Null, bool, std::int32_t, double, UnicodeString, PageObjectPtr, Omitted, LentText,
                     AnsiText>;

    Value value;

    PageValue() = default;
    PageValue(Value v) : value(std::move(v)) {}

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(value); }
    // The string held, or a copy of the text lent; null for a value of another kind.
    const UnicodeString* String() const;
    // The text of a string, held or lent, without a copy (save of one given in the ANSI code
    // page); none for a value of another kind.
    std::optional<std::u8string_view> Text() const;
    // The text in the ANSI code page where the platform gave it so, as it is held (not
    // copied); the value is then empty. None for any other value.
    std::optional<HeldAnsiText> TakeAnsiText();
    PageObjectPtr Object() const; // the page object held, or null
    void Clear() { value = std::monostate{}; }
};

// An object of a page reached by late binding. Each access resolves `name` without regard
// to case, then reads the property, calls the method with one integer or writes the
// property with one string; it raises an Exception when the name does not resolve or the
// access fails.
class PageObject {
public:
    virtual ~PageObject() = default;
    virtual PageValue Get(const UnicodeString& name) = 0;
    virtual PageValue Call(const UnicodeString& name, std::int32_t argument) = 0;
    virtual void Put(const UnicodeString& name, const UnicodeString& value) = 0;
};

// The browser control: the child that fills the configurator window.
class TCppWebBrowser : public TObject {
public:
    // Starts loading `URL` and returns without waiting for the load.
    virtual void Navigate(const UnicodeString& URL, PageValue* Flags, PageValue* TargetFrameName,
                          PageValue* PostData, PageValue* Headers) = 0;
    // Gives the top-level document, or null when there is none; false when the control
    // cannot give it.
    virtual bool GetDocument(PageObjectPtr& document) = 0;

    // Raised each time a document has finished loading, frames included: the frames'
    // documents before the page that holds them. URL holds the document's address.
    std::function<void(TObject* Sender, PageObjectPtr pDisp, const PageValue& URL)> OnDocumentComplete;
};

// Late-bound access by member name. Each raises an Exception for an absent object (empty,
// null, or not a page object), a name that does not resolve or a failed access.
PageValue OlePropertyGet(const PageValue& object, const UnicodeString& name);
PageValue OleFunction(const PageValue& object, const UnicodeString& name, std::int32_t argument);
void OlePropertySet(const PageValue& object, const UnicodeString& name, const UnicodeString& value);

// Gets the top-level document from the browser; raises an Exception when the control
// cannot give it.
PageObjectPtr GetTopDocument(TCppWebBrowser& browser);
