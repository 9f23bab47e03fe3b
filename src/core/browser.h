#pragma once

// The seam to the embedded browser control and to late-bound access to the documents it
// loads. The platform layer implements TCppWebBrowser, IWebBrowser2 and IDispatch.

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "AnsiString.h"
#include "Classes.h"

class IDispatch;
using DispatchPtr = std::shared_ptr<IDispatch>;

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
inline bool FAILED(HRESULT status) { return status < 0; }

// An automation variant, reduced to the types that the documents give and take.
struct Variant {
    struct Null {
        bool operator==(const Null&) const = default;
    };
    struct Error { // VT_ERROR: a status code, as for an omitted optional argument
        HRESULT scode;
        bool operator==(const Error&) const = default;
    };
    using Value = std::variant<std::monostate, Null, bool, std::int32_t, double, UnicodeString, DispatchPtr, Error>;

    Value value;

    Variant() = default;
    Variant(Value v) : value(std::move(v)) {}
    static Variant Omitted() { return Variant(Error{DISP_E_PARAMNOTFOUND}); }

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(value); }
    const UnicodeString* String() const { return std::get_if<UnicodeString>(&value); }
    DispatchPtr Object() const; // the automation object held, or null
};

inline void VariantInit(Variant& v) { v = Variant(); }
inline void VariantClear(Variant& v) { v = Variant(); }

enum class InvokeKind { PropertyGet, Method, PropertyPut };

// A page object reached by late binding.
class IDispatch {
public:
    virtual ~IDispatch() = default;
    // Resolves `name` without regard to case, then reads, calls or writes it. Raises an
    // Exception when the name does not resolve or the access fails.
    virtual Variant Invoke(const UnicodeString& name, InvokeKind kind, const std::vector<Variant>& args) = 0;
};

// The automation interface of the browser control.
class IWebBrowser2 {
public:
    virtual ~IWebBrowser2() = default;
    // Gives the top-level document, or null when there is none.
    virtual HRESULT get_Document(DispatchPtr* document) = 0;
};

// The browser control: the child that fills the configurator window.
class TCppWebBrowser : public TObject {
public:
    // Starts loading `URL` and returns without waiting for the load.
    virtual void Navigate(const UnicodeString& URL, Variant* Flags, Variant* TargetFrameName,
                          Variant* PostData, Variant* Headers) = 0;
    virtual std::shared_ptr<IWebBrowser2> GetDefaultInterface() = 0;

    // Raised each time a document has finished loading, frames included: the frames'
    // documents before the page that holds them. URL holds the document's address.
    std::function<void(TObject* Sender, DispatchPtr pDisp, const Variant& URL)> OnDocumentComplete;
};

// Late-bound access by member name. Each raises an Exception for an absent object (empty,
// null, or not an automation object), a name that does not resolve or a failed access.
Variant OlePropertyGet(const Variant& object, const UnicodeString& name);
Variant OleFunction(const Variant& object, const UnicodeString& name, std::int32_t argument);
void OlePropertySet(const Variant& object, const UnicodeString& name, const UnicodeString& value);

// Gets the top-level document from the browser's automation interface, which is released
// before returning; raises an Exception on a failing status.
DispatchPtr GetTopDocument(TCppWebBrowser& browser);
