#include "WebBrowser.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <oleidl.h>
#include <docobj.h>
#include <olectl.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BlankDocument.h"
#include "Record.h"
#include "RefCounted.h"
#include "Scenario.h"
#include "ScriptedObjects.h"

namespace {

// The stand-in's own interface: the object behind an IDispatch that a host hands back from
// NewWindow3 is reached through it, so that the new window's page is played there.
const IID IID_IStandinBrowser = {0x6b0f3c52, 0x1d2e, 0x4a77, {0x9c, 0x41, 0x52, 0x7a, 0x0e, 0x8d, 0x33, 0x19}};

// CGID_DocHostCommandHandler, the command group of the host's script-error answer (the
// toolchain declares it without a library that defines it).
const GUID kDocHostCommandHandler = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

// CGID_MSHTML, the command group of the document's own commands, and its refresh command,
// as the control names them to its host's TranslateAccelerator.
const GUID kMshtmlCommands = {0xde4ba900, 0x59ca, 0x11cf, {0x95, 0x92, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr DWORD kRefreshCommand = 2300; // IDM_REFRESH

// IDocHostShowUI, which the toolchain declares without a library that defines it.
const IID kDocHostShowUI = {0xc4d244b0, 0xd43e, 0x11cf, {0x89, 0x3b, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x1a}};

constexpr wchar_t kViewClass[] = L"ZelvoStandinView";
// The frame of the control's own HTML dialogs (showModalDialog): no system dialog.
constexpr wchar_t kHtmlDialogClass[] = L"Internet Explorer_TridentDlgFrame";
constexpr wchar_t kWorkerClass[] = L"ZelvoStandinWorker";
constexpr UINT kLoadStep = WM_APP + 1;  // wParam: the load's number
constexpr UINT kRunActions = WM_APP + 2; // wParam: the load's number, lParam: When
constexpr UINT kPageTimerMs = 300;       // a page's timer (the "timer" actions), after its load

LONG live = 0;
int created = 0;

std::wstring GuidText(REFIID riid)
{
    wchar_t text[64] = {};
    StringFromGUID2(riid, text, 64);
    return text;
}

std::wstring Bstr(BSTR text)
{
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

BSTR NewBstr(const std::wstring& text)
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Hands `object` (or null) to a caller, with a reference of the caller's own.
template <typename T>
HRESULT HandOut(T* object, T** out)
{
    if (!out)
        return E_POINTER;
    *out = object;
    if (object)
        object->AddRef();
    return S_OK;
}

// The address in a URL argument of Navigate2, or in a VARIANT* of an event.
std::wstring TextOfVariant(const VARIANT* value)
{
    if (!value)
        return {};
    if (V_VT(value) == (VT_BYREF | VT_VARIANT))
        return TextOfVariant(V_VARIANTREF(value));
    if (V_VT(value) == VT_BSTR)
        return Bstr(V_BSTR(value));
    return {};
}

// What a navigation sends with its request: a form's data by POST (PostData, an array of
// bytes; none for a GET) and its headers.
struct SentForm {
    bool posted = false;
    std::string data;
    std::wstring headers;
};

// The form data and headers that a host passed to Navigate or Navigate2.
SentForm SentFormOf(VARIANT* postData, VARIANT* headers)
{
    SentForm sent;
    while (postData && V_VT(postData) == (VT_BYREF | VT_VARIANT))
        postData = V_VARIANTREF(postData);
    while (headers && V_VT(headers) == (VT_BYREF | VT_VARIANT))
        headers = V_VARIANTREF(headers);
    if (headers && V_VT(headers) == VT_BSTR)
        sent.headers = Bstr(V_BSTR(headers));
    if (!postData || V_VT(postData) != (VT_ARRAY | VT_UI1) || !V_ARRAY(postData))
        return sent;
    SAFEARRAY* array = V_ARRAY(postData);
    sent.posted = true;
    LONG low = 0, high = -1;
    void* bytes = nullptr;
    if (SUCCEEDED(SafeArrayGetLBound(array, 1, &low)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &high)) &&
        high >= low && SUCCEEDED(SafeArrayAccessData(array, &bytes))) {
        sent.data.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(high - low + 1));
        SafeArrayUnaccessData(array);
    }
    return sent;
}

// The form a "submit" line sends: fixed fields of an order, never the user's credentials.
const SentForm kSubmittedForm{true, "article=12&quantite=3", L"Content-Type: application/x-www-form-urlencoded\r\n"};

const char* VerbName(LONG verb)
{
    switch (verb) {
    case OLEIVERB_PRIMARY: return "PRIMARY";
    case OLEIVERB_SHOW: return "SHOW";
    case OLEIVERB_OPEN: return "OPEN";
    case OLEIVERB_HIDE: return "HIDE";
    case OLEIVERB_UIACTIVATE: return "UIACTIVATE";
    case OLEIVERB_INPLACEACTIVATE: return "INPLACEACTIVATE";
    case OLEIVERB_DISCARDUNDOSTATE: return "DISCARDUNDOSTATE";
    default: return "other";
    }
}

// The control's own error page for a failed load, as the real control names it.
std::wstring ErrorPageOf(const PageScript* page, const std::wstring& address)
{
    if (page && !page->errorPage.empty())
        return page->errorPage;
    const long status = page ? page->errorStatus : 0;
    if (status >= 400 && status < 600)
        return L"res://ieframe.dll/http_" + std::to_wstring(status) + L".htm#" + address;
    return L"res://ieframe.dll/dnserrordiagoff.htm#" + address;
}

// Whether the control loads `address` itself; the address of any other scheme it hands to
// the program that the system has for that scheme (the mail program for mailto:), once
// BeforeNavigate2 has let it go, and the page stays as it was.
bool LoadsItself(const std::wstring& address)
{
    const std::size_t colon = address.find(L':');
    if (colon == std::wstring::npos)
        return false;
    std::wstring scheme = address.substr(0, colon);
    CharLowerBuffW(scheme.data(), static_cast<DWORD>(scheme.size()));
    for (const wchar_t* own : {L"http", L"https", L"about", L"res", L"file", L"javascript", L"data", L"blob"})
        if (scheme == own)
            return true;
    return false;
}

const char8_t kErrorText[] = u8"Cette page ne peut pas être affichée\r\n\r\n"
                             u8"• Vérifiez que l'adresse est correcte.\r\n"
                             u8"• Actualisez la page (F5).";

class Browser;

// The command target of one document (the page's or a frame's), which the control names to
// its host's ShowContextMenu (pcmdtReserved): what the host sends it is played by its control.
class DocumentCommands final : public RefCounted<IOleCommandTarget> {
public:
    using Play = std::function<HRESULT(DWORD command, DWORD option)>;
    DocumentCommands(IUnknown* control, Play play) : control_(control), play_(std::move(play)) { control_->AddRef(); }
    ~DocumentCommands() { control_->Release(); }
    STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT*) override
    {
        if (group)
            return OLECMDERR_E_UNKNOWNGROUP;
        for (ULONG i = 0; i < count; ++i) {
            const ULONG id = commands[i].cmdID;
            commands[i].cmdf = id == OLECMDID_SELECTALL || id == OLECMDID_COPY || id == OLECMDID_PRINT
                                   ? OLECMDF_SUPPORTED | OLECMDF_ENABLED
                                   : 0;
        }
        return S_OK;
    }
    STDMETHODIMP Exec(const GUID* group, DWORD command, DWORD option, VARIANT*, VARIANT*) override
    {
        if (group)
            return OLECMDERR_E_UNKNOWNGROUP;
        return play_(command, option);
    }

private:
    void* Interface(REFIID riid) override
    {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleCommandTarget)
                   ? static_cast<IOleCommandTarget*>(this)
                   : nullptr;
    }

    IUnknown* control_;
    Play play_;
};

// A frame inside a page: its own automation object and document, as the events name it.
class Frame final : public RefCounted<IWebBrowser2> {
public:
    Frame(std::wstring address, IDispatch* document, int browser)
        : address_(std::move(address)), document_(document), browser_(browser)
    {
    }
    ~Frame()
    {
        // Gone once its page and whoever held it have let it go.
        Entry(browser_, "frame-destroy").Text("url", address_);
        if (document_)
            document_->Release();
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP get_Document(IDispatch** document) override { return HandOut(document_, document); }
    STDMETHODIMP get_LocationURL(BSTR* url) override { return url ? (*url = NewBstr(address_), S_OK) : E_POINTER; }
    const std::wstring& Address() const { return address_; }
    IDispatch* Document() const { return document_; }
    STDMETHODIMP get_TopLevelContainer(VARIANT_BOOL* top) override
    {
        return top ? (*top = VARIANT_FALSE, S_OK) : E_POINTER;
    }

#define STANDIN_FRAME_STUB(name, ...) \
    STDMETHODIMP name(__VA_ARGS__) override { return E_NOTIMPL; }
    STANDIN_FRAME_STUB(GoBack)
    STANDIN_FRAME_STUB(GoForward)
    STANDIN_FRAME_STUB(GoHome)
    STANDIN_FRAME_STUB(GoSearch)
    STANDIN_FRAME_STUB(Navigate, BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*)
    STANDIN_FRAME_STUB(Refresh)
    STANDIN_FRAME_STUB(Refresh2, VARIANT*)
    STANDIN_FRAME_STUB(Stop)
    STANDIN_FRAME_STUB(get_Application, IDispatch**)
    STANDIN_FRAME_STUB(get_Parent, IDispatch**)
    STANDIN_FRAME_STUB(get_Container, IDispatch**)
    STANDIN_FRAME_STUB(get_Type, BSTR*)
    STANDIN_FRAME_STUB(get_Left, LONG*)
    STANDIN_FRAME_STUB(put_Left, LONG)
    STANDIN_FRAME_STUB(get_Top, LONG*)
    STANDIN_FRAME_STUB(put_Top, LONG)
    STANDIN_FRAME_STUB(get_Width, LONG*)
    STANDIN_FRAME_STUB(put_Width, LONG)
    STANDIN_FRAME_STUB(get_Height, LONG*)
    STANDIN_FRAME_STUB(put_Height, LONG)
    STANDIN_FRAME_STUB(get_LocationName, BSTR*)
    STANDIN_FRAME_STUB(get_Busy, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(Quit)
    STANDIN_FRAME_STUB(ClientToWindow, int*, int*)
    STANDIN_FRAME_STUB(PutProperty, BSTR, VARIANT)
    STANDIN_FRAME_STUB(GetProperty, BSTR, VARIANT*)
    STANDIN_FRAME_STUB(get_Name, BSTR*)
    STANDIN_FRAME_STUB(get_HWND, SHANDLE_PTR*)
    STANDIN_FRAME_STUB(get_FullName, BSTR*)
    STANDIN_FRAME_STUB(get_Path, BSTR*)
    STANDIN_FRAME_STUB(get_Visible, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_Visible, VARIANT_BOOL)
    STANDIN_FRAME_STUB(get_StatusBar, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_StatusBar, VARIANT_BOOL)
    STANDIN_FRAME_STUB(get_StatusText, BSTR*)
    STANDIN_FRAME_STUB(put_StatusText, BSTR)
    STANDIN_FRAME_STUB(get_ToolBar, int*)
    STANDIN_FRAME_STUB(put_ToolBar, int)
    STANDIN_FRAME_STUB(get_MenuBar, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_MenuBar, VARIANT_BOOL)
    STANDIN_FRAME_STUB(get_FullScreen, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_FullScreen, VARIANT_BOOL)
    STANDIN_FRAME_STUB(Navigate2, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*)
    STANDIN_FRAME_STUB(QueryStatusWB, OLECMDID, OLECMDF*)
    STANDIN_FRAME_STUB(ExecWB, OLECMDID, OLECMDEXECOPT, VARIANT*, VARIANT*)
    STANDIN_FRAME_STUB(ShowBrowserBar, VARIANT*, VARIANT*, VARIANT*)
    STANDIN_FRAME_STUB(get_ReadyState, READYSTATE*)
    STANDIN_FRAME_STUB(get_Offline, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_Offline, VARIANT_BOOL)
    STANDIN_FRAME_STUB(get_Silent, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_Silent, VARIANT_BOOL)
    STANDIN_FRAME_STUB(get_RegisterAsBrowser, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_RegisterAsBrowser, VARIANT_BOOL)
    STANDIN_FRAME_STUB(get_RegisterAsDropTarget, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_RegisterAsDropTarget, VARIANT_BOOL)
    STANDIN_FRAME_STUB(get_TheaterMode, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_TheaterMode, VARIANT_BOOL)
    STANDIN_FRAME_STUB(get_AddressBar, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_AddressBar, VARIANT_BOOL)
    STANDIN_FRAME_STUB(get_Resizable, VARIANT_BOOL*)
    STANDIN_FRAME_STUB(put_Resizable, VARIANT_BOOL)
#undef STANDIN_FRAME_STUB

private:
    void* Interface(REFIID riid) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IWebBrowser) ||
            IsEqualIID(riid, IID_IWebBrowserApp) || IsEqualIID(riid, IID_IWebBrowser2))
            return static_cast<IWebBrowser2*>(this);
        return nullptr;
    }

    std::wstring address_;
    IDispatch* document_;
    int browser_;
};

// One argument of an event, kept alive until the event has been delivered.
struct Arguments {
    std::vector<VARIANTARG> values; // in the order of the event's declaration
    ~Arguments()
    {
        for (VARIANTARG& v : values)
            if (!(V_VT(&v) & VT_BYREF))
                VariantClear(&v);
    }
    void Dispatch(IDispatch* object)
    {
        V_DISPATCH(&Add(VT_DISPATCH)) = object;
        if (object)
            object->AddRef();
    }
    void Text(const std::wstring& text) { V_BSTR(&Add(VT_BSTR)) = NewBstr(text); }
    void Integer(LONG value) { V_I4(&Add(VT_I4)) = value; }
    void Boolean(bool value) { V_BOOL(&Add(VT_BOOL)) = value ? VARIANT_TRUE : VARIANT_FALSE; }
    void VariantRef(VARIANT* target) { V_VARIANTREF(&Add(VT_BYREF | VT_VARIANT)) = target; }
    void BoolRef(VARIANT_BOOL* target) { V_BOOLREF(&Add(VT_BYREF | VT_BOOL)) = target; }
    void DispatchRef(IDispatch** target) { V_DISPATCHREF(&Add(VT_BYREF | VT_DISPATCH)) = target; }

private:
    // The next argument, of `type`, its value still to be set.
    VARIANTARG& Add(VARTYPE type)
    {
        VARIANTARG& v = values.emplace_back();
        VariantInit(&v);
        V_VT(&v) = type;
        return v;
    }
};

// A VARIANT that owns its value, for the by-reference arguments of events.
struct OwnedVariant {
    VARIANT v;
    OwnedVariant() { VariantInit(&v); }
    explicit OwnedVariant(const std::wstring& text)
    {
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = NewBstr(text);
    }
    explicit OwnedVariant(LONG value)
    {
        VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = value;
    }
    ~OwnedVariant() { VariantClear(&v); }
};

// The DWebBrowserEvents2 connection point, a part of its control.
class EventPoint final : public ComObject<IConnectionPoint> {
public:
    explicit EventPoint(Browser* owner) : owner_(owner) {}
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetConnectionInterface(IID* iid) override
    {
        return iid ? (*iid = DIID_DWebBrowserEvents2, S_OK) : E_POINTER;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override
    {
        if (connections)
            *connections = nullptr;
        return E_NOTIMPL;
    }

private:
    void* Interface(REFIID riid) override
    {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)
                   ? static_cast<IConnectionPoint*>(this)
                   : nullptr;
    }

    Browser* owner_;
};

class Browser final : public RefCounted<IWebBrowser2, IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject,
                                        IConnectionPointContainer> {
public:
    Browser() : id_(++created), point_(this)
    {
        InterlockedIncrement(&live);
        RegisterClasses();
        worker_ = CreateWindowExW(0, kWorkerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(worker_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        Entry(id_, "create").Flag("scenario", TheScenario().loaded);
    }

    ~Browser()
    {
        Entry(id_, "destroy");
        if (view_)
            DestroyWindow(view_);
        if (worker_)
            DestroyWindow(worker_);
        ReleaseDocument();
        for (auto& [cookie, sink] : sinks_)
            sink->Release();
        InterlockedDecrement(&live);
    }

    // IUnknown
    void* Interface(REFIID riid) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IWebBrowser) ||
            IsEqualIID(riid, IID_IWebBrowserApp) || IsEqualIID(riid, IID_IWebBrowser2))
            return static_cast<IWebBrowser2*>(this);
        if (IsEqualIID(riid, IID_IOleObject))
            return static_cast<IOleObject*>(this);
        if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceObject))
            return static_cast<IOleInPlaceObject*>(this);
        if (IsEqualIID(riid, IID_IOleInPlaceActiveObject))
            return static_cast<IOleInPlaceActiveObject*>(this);
        if (IsEqualIID(riid, IID_IConnectionPointContainer))
            return static_cast<IConnectionPointContainer*>(this);
        if (IsEqualIID(riid, IID_IStandinBrowser))
            return this;
        // What a host asks for and the stand-in lacks shows in the record.
        Entry(id_, "QueryInterface-refused").Text("iid", GuidText(riid));
        return nullptr;
    }

    // IDispatch of IWebBrowser2: a host reaches the control through the vtable.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return Unimplemented("GetTypeInfo"); }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID*) override
    {
        Entry(id_, "browser-GetIDsOfNames").Text("name", count && names[0] ? names[0] : L"").Number("locale", locale);
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        Entry(id_, "browser-Invoke").Number("dispid", id);
        return DISP_E_MEMBERNOTFOUND;
    }

    // IWebBrowser2: what a host uses is played; every other slot is present and refuses.
    STDMETHODIMP Navigate(BSTR url, VARIANT* flags, VARIANT* target, VARIANT* postData, VARIANT* headers) override
    {
        auto kind = [](VARIANT* v) { return v ? static_cast<long long>(V_VT(v)) : -1LL; };
        auto omitted = [](VARIANT* v) {
            return !v || V_VT(v) == VT_EMPTY || (V_VT(v) == VT_ERROR && V_ERROR(v) == DISP_E_PARAMNOTFOUND);
        };
        const SentForm sent = SentFormOf(postData, headers);
        const long navFlags = flags && V_VT(flags) == VT_I4 ? V_I4(flags) : 0;
        Entry(id_, "Navigate")
            .Text("url", Bstr(url))
            .Number("flags_vt", kind(flags))
            .Number("flags", navFlags)
            .Number("target_vt", kind(target))
            .Number("post_vt", kind(postData))
            .Number("headers_vt", kind(headers))
            .Flag("posted", sent.posted)
            .Utf8("post", sent.data)
            .Text("headers", sent.headers)
            .Flag("omitted", omitted(flags) && omitted(target) && omitted(postData) && omitted(headers));
        if (!url)
            return E_INVALIDARG;
        Begin(Bstr(url), sent, navFlags);
        return S_OK;
    }
    STDMETHODIMP Navigate2(VARIANT* url, VARIANT* flags, VARIANT* target, VARIANT* postData, VARIANT* headers) override
    {
        const std::wstring address = TextOfVariant(url);
        Entry(id_, "Navigate2").Text("url", address);
        if (address.empty())
            return E_INVALIDARG;
        (void)target;
        Begin(address, SentFormOf(postData, headers), flags && V_VT(flags) == VT_I4 ? V_I4(flags) : 0);
        return S_OK;
    }
    STDMETHODIMP Refresh() override
    {
        Redraw("Refresh");
        return S_OK;
    }
    STDMETHODIMP Refresh2(VARIANT*) override
    {
        Redraw("Refresh2");
        return S_OK;
    }
    STDMETHODIMP Stop() override
    {
        Entry(id_, "Stop");
        ++load_;
        busy_ = false;
        return S_OK;
    }
    STDMETHODIMP get_Application(IDispatch** out) override
    {
        if (!out)
            return E_POINTER;
        *out = static_cast<IWebBrowser2*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP get_Document(IDispatch** out) override
    {
        const HRESULT status = HandOut(document_, out);
        if (FAILED(status))
            return status;
        Entry(id_, "get_Document").Text("url", page_ ? std::wstring(WideOf(std::string(page_->url.begin(), page_->url.end()))) : L"").Flag("document", document_ != nullptr);
        return S_OK;
    }
    STDMETHODIMP get_TopLevelContainer(VARIANT_BOOL* top) override
    {
        return top ? (*top = VARIANT_TRUE, S_OK) : E_POINTER;
    }
    STDMETHODIMP get_LocationName(BSTR* name) override
    {
        return name ? (*name = NewBstr(title_), S_OK) : E_POINTER;
    }
    STDMETHODIMP get_LocationURL(BSTR* url) override
    {
        return url ? (*url = NewBstr(location_), S_OK) : E_POINTER;
    }
    STDMETHODIMP get_Busy(VARIANT_BOOL* busy) override { return GetFlag(busy_, busy); }
    STDMETHODIMP get_ReadyState(READYSTATE* state) override
    {
        return state ? (*state = busy_ ? READYSTATE_LOADING : READYSTATE_COMPLETE, S_OK) : E_POINTER;
    }
    STDMETHODIMP get_HWND(SHANDLE_PTR* hwnd) override
    {
        // The control has no frame window of its own, as the real one.
        if (hwnd)
            *hwnd = 0;
        return E_FAIL;
    }
    STDMETHODIMP get_Visible(VARIANT_BOOL* visible) override { return GetFlag(visible_, visible); }
    STDMETHODIMP put_Visible(VARIANT_BOOL visible) override { return PutFlag("put_Visible", visible_, visible); }
    STDMETHODIMP get_Silent(VARIANT_BOOL* silent) override { return GetFlag(silent_, silent); }
    STDMETHODIMP put_Silent(VARIANT_BOOL silent) override { return PutFlag("put_Silent", silent_, silent); }
    STDMETHODIMP get_RegisterAsBrowser(VARIANT_BOOL* value) override { return GetFlag(registerAsBrowser_, value); }
    STDMETHODIMP put_RegisterAsBrowser(VARIANT_BOOL value) override
    {
        return PutFlag("put_RegisterAsBrowser", registerAsBrowser_, value);
    }
    STDMETHODIMP get_RegisterAsDropTarget(VARIANT_BOOL* value) override
    {
        return value ? (*value = VARIANT_TRUE, S_OK) : E_POINTER;
    }
    STDMETHODIMP put_RegisterAsDropTarget(VARIANT_BOOL value) override
    {
        Entry(id_, "put_RegisterAsDropTarget").Flag("value", value != VARIANT_FALSE);
        return S_OK;
    }
    STDMETHODIMP ExecWB(OLECMDID command, OLECMDEXECOPT option, VARIANT* in, VARIANT*) override
    {
        Entry entry(id_, "ExecWB");
        entry.Number("command", command).Flag("document", document_ != nullptr);
        if (in && V_VT(in) == VT_I4)
            entry.Number("value", V_I4(in));
        // The commands of the page's menu go to the top-level document, as the control's
        // own menu sends them; the zoom, in percent, draws the page at it.
        if (command == OLECMDID_SELECTALL || command == OLECMDID_COPY || command == OLECMDID_PRINT)
            return PlayCommand(location_, command, option, "ExecWB");
        if (command != OLECMDID_OPTICAL_ZOOM)
            return E_NOTIMPL;
        if (activeDocument_)
            return OLECMDERR_E_DISABLED;
        if (!in || V_VT(in) != VT_I4 || V_I4(in) < 10 || V_I4(in) > 1000)
            return E_INVALIDARG;
        zoom_ = V_I4(in);
        return S_OK;
    }
    STDMETHODIMP Quit() override
    {
        Entry(id_, "Quit");
        return E_FAIL;
    }

#define STANDIN_STUB(name, ...) \
    STDMETHODIMP name(__VA_ARGS__) override { return Unimplemented(#name); }
    STANDIN_STUB(GoBack)
    STANDIN_STUB(GoForward)
    STANDIN_STUB(GoHome)
    STANDIN_STUB(GoSearch)
    STANDIN_STUB(get_Parent, IDispatch**)
    STANDIN_STUB(get_Container, IDispatch**)
    STANDIN_STUB(get_Type, BSTR*)
    STANDIN_STUB(get_Left, LONG*)
    STANDIN_STUB(put_Left, LONG)
    STANDIN_STUB(get_Top, LONG*)
    STANDIN_STUB(put_Top, LONG)
    STANDIN_STUB(get_Width, LONG*)
    STANDIN_STUB(put_Width, LONG)
    STANDIN_STUB(get_Height, LONG*)
    STANDIN_STUB(put_Height, LONG)
    STANDIN_STUB(ClientToWindow, int*, int*)
    STANDIN_STUB(PutProperty, BSTR, VARIANT)
    STANDIN_STUB(GetProperty, BSTR, VARIANT*)
    STANDIN_STUB(get_Name, BSTR*)
    STANDIN_STUB(get_FullName, BSTR*)
    STANDIN_STUB(get_Path, BSTR*)
    STANDIN_STUB(get_StatusBar, VARIANT_BOOL*)
    STANDIN_STUB(put_StatusBar, VARIANT_BOOL)
    STANDIN_STUB(get_StatusText, BSTR*)
    STANDIN_STUB(put_StatusText, BSTR)
    STANDIN_STUB(get_ToolBar, int*)
    STANDIN_STUB(put_ToolBar, int)
    STANDIN_STUB(get_MenuBar, VARIANT_BOOL*)
    STANDIN_STUB(put_MenuBar, VARIANT_BOOL)
    STANDIN_STUB(get_FullScreen, VARIANT_BOOL*)
    STANDIN_STUB(put_FullScreen, VARIANT_BOOL)
    STANDIN_STUB(QueryStatusWB, OLECMDID, OLECMDF*)
    STANDIN_STUB(ShowBrowserBar, VARIANT*, VARIANT*, VARIANT*)
    STANDIN_STUB(get_Offline, VARIANT_BOOL*)
    STANDIN_STUB(put_Offline, VARIANT_BOOL)
    STANDIN_STUB(get_TheaterMode, VARIANT_BOOL*)
    STANDIN_STUB(put_TheaterMode, VARIANT_BOOL)
    STANDIN_STUB(get_AddressBar, VARIANT_BOOL*)
    STANDIN_STUB(put_AddressBar, VARIANT_BOOL)
    STANDIN_STUB(get_Resizable, VARIANT_BOOL*)
    STANDIN_STUB(put_Resizable, VARIANT_BOOL)
#undef STANDIN_STUB

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override
    {
        if (site_)
            site_->Release();
        site_ = site;
        if (site_)
            site_->AddRef();
        Entry(id_, "SetClientSite")
            .Flag("site", site != nullptr)
            .Flag("doc_host_ui_handler", Has(IID_IDocHostUIHandler))
            .Flag("command_target", Has(IID_IOleCommandTarget));
        return S_OK;
    }
    STDMETHODIMP GetClientSite(IOleClientSite** site) override { return HandOut(site_, site); }
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD) override
    {
        // Whether the host still listens to the events (it unadvises after the close), and
        // whether the close comes from inside one of the page's own boxes (the control
        // would then be taken down under its own modal loop).
        Entry(id_, "Close").Flag("advised", !sinks_.empty()).Flag("inside_box", boxes_ > 0);
        // The page is left: its onunload runs, and may ask for a new window.
        AddRef();
        RunActions(When::Unload);
        InPlaceDeactivate();
        Release();
        return S_OK;
    }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        if (moniker)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject** data) override
    {
        if (data)
            *data = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG index, HWND parent, LPCRECT position) override
    {
        Entry(id_, "DoVerb").Utf8("verb", VerbName(verb)).Number("code", verb).Number("lindex", index);
        // The index is reserved and must be zero; an object may refuse any other.
        if (index != 0)
            return DV_E_LINDEX;
        if (site && site != site_)
            SetClientSite(site);
        HRESULT status = S_OK;
        switch (verb) {
        case OLEIVERB_INPLACEACTIVATE:
            status = InPlaceActivate(parent, position);
            break;
        case OLEIVERB_UIACTIVATE:
        case OLEIVERB_SHOW:
        case OLEIVERB_PRIMARY:
        case OLEIVERB_OPEN:
            status = InPlaceActivate(parent, position);
            if (SUCCEEDED(status))
                status = UIActivate();
            break;
        case OLEIVERB_HIDE:
            UIDeactivate();
            if (view_)
                ShowWindow(view_, SW_HIDE);
            break;
        case OLEIVERB_DISCARDUNDOSTATE:
            break;
        default:
            // An unknown verb is taken as the primary one, as OLE asks.
            status = InPlaceActivate(parent, position);
            if (SUCCEEDED(status))
                status = UIActivate();
            if (SUCCEEDED(status))
                status = OLEOBJ_S_INVALIDVERB;
        }
        return status;
    }
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override
    {
        if (verbs)
            *verbs = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override { return clsid ? (*clsid = CLSID_WebBrowser, S_OK) : E_POINTER; }
    STDMETHODIMP GetUserType(DWORD, LPOLESTR* type) override
    {
        if (type)
            *type = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP SetExtent(DWORD, SIZEL* size) override
    {
        if (!size)
            return E_POINTER;
        extent_ = *size;
        return S_OK;
    }
    STDMETHODIMP GetExtent(DWORD, SIZEL* size) override { return size ? (*size = extent_, S_OK) : E_POINTER; }
    STDMETHODIMP Advise(IAdviseSink*, DWORD* cookie) override
    {
        if (cookie)
            *cookie = 0;
        return OLE_E_ADVISENOTSUPPORTED;
    }
    STDMETHODIMP Unadvise(DWORD) override { return OLE_E_NOCONNECTION; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override
    {
        if (advise)
            *advise = nullptr;
        return OLE_E_ADVISENOTSUPPORTED;
    }
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override
    {
        if (!status)
            return E_POINTER;
        *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                  OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
        return S_OK;
    }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow, shared by IOleInPlaceObject and IOleInPlaceActiveObject
    STDMETHODIMP GetWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = view_;
        return view_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceObject
    STDMETHODIMP InPlaceDeactivate() override
    {
        if (!inPlace_)
            return S_OK;
        Entry(id_, "InPlaceDeactivate");
        UIDeactivate();
        if (view_) {
            DestroyWindow(view_);
            view_ = nullptr;
        }
        inPlace_ = false;
        if (inPlaceSite_) {
            inPlaceSite_->OnInPlaceDeactivate();
            inPlaceSite_->Release();
            inPlaceSite_ = nullptr;
        }
        if (frame_) {
            frame_->Release();
            frame_ = nullptr;
        }
        if (uiWindow_) {
            uiWindow_->Release();
            uiWindow_ = nullptr;
        }
        return S_OK;
    }
    STDMETHODIMP UIDeactivate() override
    {
        if (!uiActive_)
            return S_OK;
        Entry(id_, "UIDeactivate");
        uiActive_ = false;
        if (frame_)
            frame_->SetActiveObject(nullptr, nullptr);
        if (uiWindow_)
            uiWindow_->SetActiveObject(nullptr, nullptr);
        if (inPlaceSite_)
            inPlaceSite_->OnUIDeactivate(FALSE);
        return S_OK;
    }
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override
    {
        if (!position)
            return E_POINTER;
        Entry entry(id_, "SetObjectRects");
        entry.Rect("position", position->left, position->top, position->right, position->bottom);
        if (clip)
            entry.Rect("clip", clip->left, clip->top, clip->right, clip->bottom);
        if (view_)
            MoveWindow(view_, position->left, position->top, position->right - position->left,
                       position->bottom - position->top, TRUE);
        return S_OK;
    }
    STDMETHODIMP ReactivateAndUndo() override { return INPLACE_E_NOTUNDOABLE; }

    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG message) override
    {
        if (!message)
            return E_INVALIDARG;
        // Each key is offered to the host first (IDocHostUIHandler::TranslateAccelerator,
        // with the command the key stands for): S_OK means that the host has handled it and
        // the control does nothing with it.
        const bool keyDown = message->message == WM_KEYDOWN;
        const bool control = GetKeyState(VK_CONTROL) < 0;
        // Its accelerators for Ctrl+R and Ctrl+N do not match with Alt held too (AltGr).
        const bool shortcut = control && GetKeyState(VK_MENU) >= 0;
        const bool refresh = keyDown && (message->wParam == VK_F5 || (shortcut && message->wParam == 'R'));
        const bool newWindow = keyDown && shortcut && message->wParam == 'N';
        HRESULT host = E_NOINTERFACE;
        IDocHostUIHandler* handler = nullptr;
        if (site_ && SUCCEEDED(site_->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&handler))) &&
            handler) {
            host = handler->TranslateAccelerator(message, &kMshtmlCommands, refresh ? kRefreshCommand : 0);
            handler->Release();
        }
        // Then the page takes Tab and Shift+Tab (the focus moves between its fields), the
        // refresh keys (F5, Ctrl+F5, Ctrl+R) and Ctrl+N (a new window of the system's
        // browser); every other key goes on to the window that has the focus.
        const bool escape = keyDown && message->wParam == VK_ESCAPE && busy_; // its own Échap stops the load
        const bool taken = host != S_OK && keyDown && (message->wParam == VK_TAB || refresh || newWindow || escape);
        Entry(id_, "TranslateAccelerator")
            .Number("message", message->message)
            .Number("key", static_cast<long long>(message->wParam))
            .Flag("control", control)
            .Flag("to_view", message->hwnd == view_)
            .Status("host", host)
            .Flag("taken", taken);
        if (host == S_OK)
            return S_OK;
        if (taken && message->wParam == VK_TAB)
            WrittenPageTab(GetKeyState(VK_SHIFT) < 0);
        if (taken && escape) {
            Entry(id_, "escape-stops");
            Stop();
        }
        if (taken && refresh)
            Redraw("key");
        else if (taken && newWindow)
            ShowExternalWindow(location_, "ctrl+n"); // no NewWindow3: the host is not asked
        return taken ? S_OK : S_FALSE;
    }
    STDMETHODIMP OnFrameWindowActivate(BOOL active) override
    {
        Entry(id_, "OnFrameWindowActivate").Flag("active", active != FALSE);
        return S_OK;
    }
    STDMETHODIMP OnDocWindowActivate(BOOL active) override
    {
        Entry(id_, "OnDocWindowActivate").Flag("active", active != FALSE);
        return S_OK;
    }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL enable) override
    {
        // While its host has a modal box of its own up, the control raises no modeless window
        // of its own (it has none here); its modal boxes are not held.
        Entry(id_, "EnableModeless").Flag("enable", enable != FALSE);
        modeless_ = enable != FALSE;
        return S_OK;
    }

    // IConnectionPointContainer: the one connection point, DWebBrowserEvents2.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override
    {
        if (points)
            *points = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        Entry(id_, "FindConnectionPoint").Text("iid", GuidText(riid));
        if (!IsEqualIID(riid, DIID_DWebBrowserEvents2))
            return CONNECT_E_NOCONNECTION;
        *point = &point_;
        AddRef();
        return S_OK;
    }

    // The connection point's work (its IUnknown is the control's).
    HRESULT Connect(IUnknown* sink, DWORD* cookie)
    {
        if (!sink || !cookie)
            return E_POINTER;
        IDispatch* dispatch = nullptr;
        if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&dispatch))) &&
            FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
            Entry(id_, "Advise").Flag("connected", false);
            return CONNECT_E_CANNOTCONNECT;
        }
        *cookie = ++lastCookie_;
        sinks_.emplace_back(*cookie, dispatch);
        Entry(id_, "Advise").Flag("connected", true);
        return S_OK;
    }
    HRESULT Disconnect(DWORD cookie)
    {
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
            if (it->first == cookie) {
                IDispatch* sink = it->second;
                sinks_.erase(it);
                sink->Release();
                Entry(id_, "Unadvise");
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
    // The view's window procedure and the worker's.
    LRESULT OnViewMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnWorkerMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Loads `address` in this control as a page of a new window, opened by another.
    void OpenAsNewWindow(const std::wstring& address)
    {
        Entry(id_, "opened").Text("url", address);
        Begin(address);
    }

private:
    HRESULT Unimplemented(const char* name)
    {
        Entry(id_, "unimplemented").Utf8("name", name);
        return E_NOTIMPL;
    }

    // A flag property of the control: read as the caller asks, and set with a record of it.
    static HRESULT GetFlag(bool flag, VARIANT_BOOL* out)
    {
        return out ? (*out = flag ? VARIANT_TRUE : VARIANT_FALSE, S_OK) : E_POINTER;
    }
    HRESULT PutFlag(const char* call, bool& flag, VARIANT_BOOL value)
    {
        Entry(id_, call).Flag("value", value != VARIANT_FALSE);
        flag = value != VARIANT_FALSE;
        return S_OK;
    }

    bool Has(REFIID riid)
    {
        IUnknown* found = nullptr;
        if (!site_ || FAILED(site_->QueryInterface(riid, reinterpret_cast<void**>(&found))) || !found)
            return false;
        found->Release();
        return true;
    }

    static void RegisterClasses()
    {
        static bool done = false;
        if (done)
            return;
        done = true;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &ViewProcedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = kViewClass;
        RegisterClassExW(&wc);
        wc.lpfnWndProc = &WorkerProcedure;
        wc.hbrBackground = nullptr;
        wc.lpszClassName = kWorkerClass;
        RegisterClassExW(&wc);
        wc.lpfnWndProc = &DefWindowProcW; // WM_CLOSE (its close button) destroys it
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kHtmlDialogClass;
        RegisterClassExW(&wc);
    }

    static LRESULT CALLBACK ViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Browser*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_NCCREATE) {
            self = static_cast<Browser*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (message == WM_NCDESTROY)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return self ? self->OnViewMessage(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
    }

    static LRESULT CALLBACK WorkerProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Browser*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && (message == kLoadStep || message == kRunActions)) {
            self->AddRef();
            self->OnWorkerMessage(message, wParam, lParam);
            self->Release();
            return 0;
        }
        if (self && message == WM_TIMER) {
            // A timer of the page, as a script's setTimeout: from the message loop that runs.
            KillTimer(hwnd, wParam);
            self->AddRef();
            self->OnWorkerMessage(kRunActions, wParam, static_cast<LPARAM>(When::Timer));
            self->Release();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HRESULT InPlaceActivate(HWND parentHint, LPCRECT positionHint)
    {
        if (inPlace_)
            return S_OK;
        if (!site_)
            return E_UNEXPECTED;
        if (FAILED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlaceSite_))))
            return E_NOINTERFACE;
        const HRESULT can = inPlaceSite_->CanInPlaceActivate();
        Entry(id_, "CanInPlaceActivate").Status("status", can);
        if (can != S_OK) {
            inPlaceSite_->Release();
            inPlaceSite_ = nullptr;
            return E_FAIL;
        }
        const HRESULT activated = inPlaceSite_->OnInPlaceActivate();
        Entry(id_, "OnInPlaceActivate").Status("status", activated);
        RECT position{}, clip{};
        OLEINPLACEFRAMEINFO info{};
        info.cb = sizeof info;
        const HRESULT context = inPlaceSite_->GetWindowContext(&frame_, &uiWindow_, &position, &clip, &info);
        Entry(id_, "GetWindowContext")
            .Status("status", context)
            .Flag("frame", frame_ != nullptr)
            .Flag("document_window", uiWindow_ != nullptr)
            .Rect("position", position.left, position.top, position.right, position.bottom);
        HWND parent = nullptr;
        if (FAILED(inPlaceSite_->GetWindow(&parent)) || !parent)
            parent = parentHint;
        if (FAILED(context) && positionHint)
            position = *positionHint;
        view_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                position.left, position.top, position.right - position.left,
                                position.bottom - position.top, parent, nullptr, GetModuleHandleW(nullptr), this);
        Entry(id_, "view").Flag("created", view_ != nullptr).Flag("in_site_window", parent != nullptr);
        inPlace_ = view_ != nullptr;
        return inPlace_ ? S_OK : E_FAIL;
    }

    HRESULT UIActivate()
    {
        if (uiActive_)
            return S_OK;
        uiActive_ = true;
        const HRESULT status = inPlaceSite_ ? inPlaceSite_->OnUIActivate() : E_UNEXPECTED;
        Entry(id_, "OnUIActivate").Status("status", status);
        if (frame_) {
            const HRESULT set = frame_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), L"Navigateur");
            Entry(id_, "SetActiveObject").Status("status", set);
        }
        if (uiWindow_)
            uiWindow_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), L"Navigateur");
        if (view_ && GetFocus() != view_)
            SetFocus(view_);
        return S_OK;
    }

    void ReleaseDocument()
    {
        if (document_) {
            document_->Release();
            document_ = nullptr;
        }
        for (Frame* frame : frames_)
            frame->Release();
        frames_.clear();
        page_.reset();
        blank_.reset();
    }

    void Fire(DISPID id, Arguments& arguments, const char* name)
    {
        // The arguments travel last first, as IDispatch::Invoke wants them.
        std::vector<VARIANTARG> reversed(arguments.values.rbegin(), arguments.values.rend());
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        std::vector<IDispatch*> sinks;
        for (auto& [cookie, sink] : sinks_) {
            sink->AddRef();
            sinks.push_back(sink);
        }
        AddRef();
        for (IDispatch* sink : sinks) {
            sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            sink->Release();
        }
        (void)name;
        Release();
    }

    IDispatch* Self() { return static_cast<IWebBrowser2*>(this); }

    bool BeforeNavigate2(IDispatch* who, const std::wstring& address, const char* which,
                         const SentForm& sent = SentForm())
    {
        OwnedVariant url(address), flags(0L), target{std::wstring()}, postData, headers{sent.headers};
        if (sent.posted) {
            // The form's data, as the control hands it over: an array of bytes.
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(sent.data.size()));
            void* bytes = nullptr;
            if (array && !sent.data.empty() && SUCCEEDED(SafeArrayAccessData(array, &bytes))) {
                std::copy(sent.data.begin(), sent.data.end(), static_cast<char*>(bytes));
                SafeArrayUnaccessData(array);
            }
            if (array) {
                V_VT(&postData.v) = VT_ARRAY | VT_UI1;
                V_ARRAY(&postData.v) = array;
            }
        }
        VARIANT_BOOL cancel = VARIANT_FALSE;
        Arguments a;
        a.Dispatch(who);
        a.VariantRef(&url.v);
        a.VariantRef(&flags.v);
        a.VariantRef(&target.v);
        a.VariantRef(&postData.v);
        a.VariantRef(&headers.v);
        a.BoolRef(&cancel);
        Fire(DISPID_BEFORENAVIGATE2, a, "BeforeNavigate2");
        Entry entry(id_, "BeforeNavigate2");
        entry.Text("url", address).Utf8("of", which).Flag("posted", sent.posted).Flag("cancel", cancel != VARIANT_FALSE);
        if (sent.posted)
            entry.Utf8("post", sent.data).Text("headers", sent.headers);
        return cancel != VARIANT_FALSE;
    }

    // NavigateError for the page or one of its frames; true when the host cancelled it.
    bool NavigateError(IDispatch* who, const std::wstring& address, long status, const char* which)
    {
        OwnedVariant url(address), target{std::wstring()}, code(status);
        VARIANT_BOOL cancel = VARIANT_FALSE;
        Arguments a;
        a.Dispatch(who);
        a.VariantRef(&url.v);
        a.VariantRef(&target.v);
        a.VariantRef(&code.v);
        a.BoolRef(&cancel);
        Fire(DISPID_NAVIGATEERROR, a, "NavigateError");
        Entry(id_, "NavigateError")
            .Text("url", address)
            .Utf8("of", which)
            .Number("status", status)
            .Flag("cancel", cancel != VARIANT_FALSE);
        return cancel != VARIANT_FALSE;
    }

    void Completed(DISPID id, const char* name, IDispatch* who, const std::wstring& address, const char* which)
    {
        OwnedVariant url(address);
        Arguments a;
        a.Dispatch(who);
        a.VariantRef(&url.v);
        Entry(id_, name).Text("url", address).Utf8("of", which);
        Fire(id, a, name);
    }

    // A navigation of the page; false when it does not leave the page (cancelled, or handed
    // to another program).
    bool Begin(const std::wstring& address, const SentForm& sent = SentForm(), long flags = 0)
    {
        if (BeforeNavigate2(Self(), address, "page", sent))
            return false;
        if (!LoadsItself(address)) {
            Entry(id_, "external-program").Text("url", address).Utf8("of", "page");
            return false;
        }
        const unsigned load = ++load_;
        busy_ = true;
        pending_ = address;
        pendingForm_ = sent;
        pendingFlags_ = flags;
        ProgressChange(kProgressMax / 100, kProgressMax);
        // The load goes on from the message loop: Navigate returns before it completes.
        PostMessageW(worker_, kLoadStep, load, 0);
        return true;
    }

    // A new document for `address`, answering as the scenario's page.
    IDispatch* NewDocument(const std::wstring& address, int formElements, const std::u8string& text,
                           std::shared_ptr<ScriptedPage>* keep)
    {
        auto page = std::make_shared<ScriptedPage>();
        const std::string utf8 = Utf8Of(address);
        page->url.assign(utf8.begin(), utf8.end());
        page->hasForm = formElements >= 0;
        page->elementCount = formElements < 0 ? 0 : formElements;
        page->bodyText = text;
        const int id = id_;
        page->onCall = [id, utf8](const char* call, const std::wstring& name, unsigned long locale, unsigned flags) {
            Entry entry(id, call);
            entry.Utf8("page", utf8).Text("name", name).Number("locale", static_cast<long long>(locale));
            if (std::string(call) == "invoke")
                entry.Number("flags", flags);
        };
        Browser* self = this;
        const unsigned load = load_;
        page->onWrite = [self, id, utf8, load](int element, const std::u8string& value) {
            Entry(id, "write")
                .Utf8("page", utf8)
                .Number("element", element)
                .Utf8("value", std::string(value.begin(), value.end()));
            self->OnWrite(load, element);
        };
        if (keep)
            *keep = page;
        return NewScriptedDocument(page);
    }

    void OnWrite(unsigned load, int element)
    {
        if (load != load_)
            return;
        written_.insert(element);
        if (written_.size() == 2)
            PostMessageW(worker_, kRunActions, load, static_cast<LPARAM>(When::Fill));
    }

    void AskHostInfo()
    {
        IDocHostUIHandler* handler = nullptr;
        if (!site_ || FAILED(site_->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&handler))) ||
            !handler) {
            Entry(id_, "GetHostInfo").Flag("handler", false);
            return;
        }
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof info;
        const HRESULT status = handler->GetHostInfo(&info);
        Entry(id_, "GetHostInfo")
            .Flag("handler", true)
            .Status("status", status)
            .Number("flags", static_cast<long long>(info.dwFlags))
            .Number("double_click", static_cast<long long>(info.dwDoubleClick));
        if (info.pchHostCss)
            CoTaskMemFree(info.pchHostCss);
        if (info.pchHostNS)
            CoTaskMemFree(info.pchHostNS);
        handler->Release();
    }

    void Show(const std::wstring& address, const std::wstring& title, int formElements, const std::u8string& text,
              const PageScript* script)
    {
        ReleaseDocument();
        written_.clear();
        selected_.clear();
        failed_.clear();
        // The optical zoom belongs to the HTML document object, which serves one HTML page
        // after another: a document of another kind (XML, PDF) has none, and the HTML page
        // after it gets a new HTML document object, at 100 % until the host sets it again.
        if ((script && script->activeDocument) || activeDocument_)
            zoom_ = 100;
        activeDocument_ = script && script->activeDocument;
        // The travel log: each page that a navigation shows, unless it asked for none
        // (navNoHistory). A refresh adds none.
        if (!(pendingFlags_ & navNoHistory))
            history_.push_back(address);
        pendingFlags_ = 0;
        shownForm_ = pendingForm_;
        script_ = script;
        location_ = address;
        title_ = title.empty() ? address : title;
        AskHostInfo();
        document_ = address == L"about:blank" ? NewBlank() : NewDocument(address, formElements, text, &page_);
        Completed(DISPID_NAVIGATECOMPLETE2, "NavigateComplete2", Self(), address, "page");
        if (script) {
            for (const std::wstring& frameAddress : script->frames) {
                const PageScript* inner = TheScenario().Find(frameAddress);
                // A frame whose page fails shows the control's error page in its place.
                const bool fails = inner && inner->fails;
                const std::wstring shown = fails ? ErrorPageOf(inner, frameAddress) : frameAddress;
                auto* frame = new Frame(shown,
                                        fails ? NewDocument(shown, -1, kErrorText, nullptr)
                                              : NewDocument(frameAddress, inner ? inner->formElements : -1,
                                                            inner ? inner->text : std::u8string(), nullptr),
                                        id_);
                frames_.push_back(frame);
                if (BeforeNavigate2(frame, frameAddress, "frame"))
                    continue;
                if (!LoadsItself(frameAddress)) {
                    Entry(id_, "external-program").Text("url", frameAddress).Utf8("of", "frame");
                    continue;
                }
                if (fails && NavigateError(frame, frameAddress, inner->errorStatus, "frame"))
                    continue;
                Completed(DISPID_NAVIGATECOMPLETE2, "NavigateComplete2", frame, shown, "frame");
                Completed(DISPID_DOCUMENTCOMPLETE, "DocumentComplete", frame, shown, "frame");
            }
        }
        Arguments titleChange;
        titleChange.Text(title_);
        Entry(id_, "TitleChange").Text("title", title_);
        Fire(DISPID_TITLECHANGE, titleChange, "TitleChange");
        busy_ = false;
        if (view_)
            InvalidateRect(view_, nullptr, TRUE);
        ProgressChange(kProgressMax, kProgressMax);
        Completed(DISPID_DOCUMENTCOMPLETE, "DocumentComplete", Self(), address, "page");
        ProgressChange(-1, kProgressMax);
        UpdateCommands();
        PostMessageW(worker_, kRunActions, load_, static_cast<LPARAM>(When::Load));
        SetTimer(worker_, load_, kPageTimerMs, nullptr);
    }

    // Once a page has loaded, the control tells its host that the state of the standard
    // commands (the null group) may have changed, as it does for its tool bars.
    void UpdateCommands()
    {
        IOleCommandTarget* target = nullptr;
        if (!site_ || FAILED(site_->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&target))) ||
            !target)
            return;
        // QueryStatus fills cmdf for each command asked about; a value the host left as it
        // came (here, every flag set) is a command it never answered.
        constexpr DWORD kUnanswered = 0xFFFFFFFF;
        OLECMD commands[] = {{OLECMDID_UPDATECOMMANDS, kUnanswered}, {OLECMDID_REFRESH, kUnanswered},
                             {OLECMDID_PRINT, kUnanswered}, {OLECMDID_OPTICAL_ZOOM, kUnanswered}};
        const HRESULT query = target->QueryStatus(nullptr, static_cast<ULONG>(std::size(commands)), commands, nullptr);
        const HRESULT exec = target->Exec(nullptr, OLECMDID_UPDATECOMMANDS, OLECMDEXECOPT_DONTPROMPTUSER, nullptr, nullptr);
        target->Release();
        std::vector<long long> flags;
        for (const OLECMD& command : commands)
            flags.push_back(command.cmdf == kUnanswered ? -1 : static_cast<long long>(command.cmdf));
        // With the zoom that the page is drawn at, once it and the host's DocumentComplete are
        // done.
        Entry(id_, "UpdateCommands")
            .Status("query", query)
            .Numbers("cmdf", flags)
            .Status("exec", exec)
            .Number("zoom", zoom_)
            .Number("history", static_cast<long long>(history_.size()))
            .Text("url", location_);
    }

    // The scenario's page for the next load of `address`. The loads of each address are
    // counted over the whole process, so that a page opened again in a new window answers as
    // its next load.
    static const PageScript* NextPage(const std::wstring& address)
    {
        static std::map<std::wstring, int> loads;
        return TheScenario().Find(address, loads[address]++);
    }

    // The control's refresh (its keys, its context menu's "Actualiser", Refresh, Refresh2):
    // the page is loaded again and drawn afresh, its form's fields empty, and none of the
    // load events (BeforeNavigate2, NavigateComplete2, DocumentComplete) is fired, so the
    // host does not learn of it. On the control's error page the address that failed is
    // tried again, as silently.
    void Redraw(const char* by)
    {
        const bool wasFailed = !failed_.empty();
        const std::wstring address = wasFailed ? failed_ : location_;
        // A page that a POST gave is sent again, with its data, once the user agrees.
        Entry(id_, "refresh").Utf8("by", by).Text("url", address).Flag("posted", shownForm_.posted);
        if (address.empty())
            return;
        const PageScript* page = wasFailed ? NextPage(address) : script_;
        ++load_;
        ReleaseDocument();
        written_.clear();
        if (wasFailed && (!page || page->fails)) {
            document_ = NewDocument(location_, -1, kErrorText, &page_);
        } else {
            failed_.clear();
            script_ = page;
            location_ = address;
            if (page && !page->title.empty())
                title_ = page->title;
            document_ = NewDocument(address, page ? page->formElements : -1, page ? page->text : std::u8string(),
                                    &page_);
            // The page's own scripts run again.
            PostMessageW(worker_, kRunActions, load_, static_cast<LPARAM>(When::Load));
            SetTimer(worker_, load_, kPageTimerMs, nullptr);
        }
        if (view_)
            InvalidateRect(view_, nullptr, TRUE);
    }

    // A page's alert or confirm: the host's IDocHostShowUI::ShowMessage first; unless it
    // answers S_OK, the control's own modal box, owned by the top-level window and run inside
    // the script's call. The call returns only once the box has closed; meanwhile the box's
    // own loop dispatches every other window's messages.
    void PageBox(const std::wstring& text, bool confirm)
    {
        static wchar_t caption[] = L"Message de la page Web";
        const HWND owner = view_ ? GetAncestor(view_, GA_ROOT) : nullptr;
        const UINT type = confirm ? MB_OKCANCEL | MB_ICONQUESTION : MB_OK | MB_ICONWARNING;
        HRESULT host = E_NOINTERFACE;
        LRESULT result = 0;
        IDocHostShowUI* ui = nullptr;
        if (site_ && SUCCEEDED(site_->QueryInterface(kDocHostShowUI, reinterpret_cast<void**>(&ui))) && ui) {
            std::wstring message = text;
            host = ui->ShowMessage(owner, message.data(), caption, type, nullptr, 0, &result);
            ui->Release();
        }
        Entry(id_, confirm ? "confirm" : "alert")
            .Text("text", text)
            .Status("host", host)
            .Flag("modeless", modeless_)
            .Number("answer", host == S_OK ? static_cast<long long>(result) : 0);
        if (host == S_OK)
            return;
        AddRef();
        ++boxes_;
        const int answer = MessageBoxW(owner, text.c_str(), caption, type);
        --boxes_;
        Entry(id_, "box-closed").Text("text", text).Number("answer", answer);
        Release();
    }

    // A script's showModalDialog: the control's own HTML dialog, a frame of its own class
    // owned by the top-level window, which it disables meanwhile, shown inside the script's
    // call with a message loop of the control's own (no system dialog's, so no modal-loop
    // filter sees it) until the dialog is destroyed: by its close button (WM_CLOSE) or a
    // script of the dialog. WM_QUIT ends the loop and is posted again, as a modal loop does.
    void HtmlDialog(const std::wstring& text)
    {
        const HWND owner = view_ ? GetAncestor(view_, GA_ROOT) : nullptr;
        AddRef();
        ++boxes_;
        const HWND dialog = CreateWindowExW(WS_EX_DLGMODALFRAME, kHtmlDialogClass, (text + L" -- Boîte de dialogue de page Web").c_str(),
                                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 200, 200, 480, 240, owner,
                                            nullptr, GetModuleHandleW(nullptr), nullptr);
        if (dialog)
            CreateWindowExW(0, L"Static", text.c_str(), WS_CHILD | WS_VISIBLE, 16, 16, 440, 160, dialog, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
        Entry(id_, "html-dialog").Text("text", text).Flag("shown", dialog != nullptr);
        const bool ownerEnabled = owner && IsWindowEnabled(owner);
        if (ownerEnabled)
            EnableWindow(owner, FALSE);
        bool quit = false;
        MSG message;
        while (dialog && IsWindow(dialog)) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got <= 0) {
                quit = got == 0;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (ownerEnabled && IsWindow(owner))
            EnableWindow(owner, TRUE);
        if (dialog && IsWindow(dialog))
            DestroyWindow(dialog);
        --boxes_;
        Entry(id_, "html-dialog-closed").Text("text", text).Flag("quit", quit);
        if (quit)
            PostQuitMessage(static_cast<int>(message.wParam));
        Release();
    }

    // The user's right click in the page: the host's IDocHostUIHandler::ShowContextMenu
    // first (S_OK: the host has shown a menu of its own); otherwise the control's own menu,
    // on which the user chooses "Actualiser".
    // Over `frameAddress` when it names a frame of the page, otherwise over the page itself:
    // the host is given that document's command target and the document as the element
    // under the pointer. On the control's own menu the user chooses "Actualiser" when
    // `chooseRefresh`; a host's menu is left for the test to choose from.
    void ContextMenu(const std::wstring& frameAddress, bool chooseRefresh)
    {
        AddRef(); // alive until the menu's call has returned
        std::wstring over = location_;
        IDispatch* element = document_;
        for (Frame* frame : frames_)
            if (!frameAddress.empty() && frame->Address() == frameAddress) {
                over = frame->Address();
                element = frame->Document();
            }
        auto* commands = new DocumentCommands(static_cast<IWebBrowser2*>(this), [this, over](DWORD command, DWORD option) {
            return PlayCommand(over, command, option, "document");
        });
        HRESULT host = E_NOINTERFACE;
        POINT at{40, 40};
        if (view_)
            ClientToScreen(view_, &at);
        IDocHostUIHandler* handler = nullptr;
        if (site_ && SUCCEEDED(site_->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&handler))) &&
            handler) {
            // The host's menu runs its loop inside this call, as the control's own box does.
            ++boxes_;
            host = handler->ShowContextMenu(CONTEXT_MENU_DEFAULT, &at, static_cast<IOleCommandTarget*>(commands), element);
            --boxes_;
            handler->Release();
        }
        commands->Release();
        Entry(id_, "ShowContextMenu").Status("host", host).Text("over", over);
        if (host != S_OK && chooseRefresh)
            Redraw("context-menu");
        Release();
    }

    // A command of the page's menu, sent to the document at `url` (by its command target, or
    // by ExecWB to the top-level one): Select All selects its text, Copy puts the selection
    // on the clipboard, Print prints it (after the print dialog with PROMPTUSER, which the
    // stand-in does not show).
    HRESULT PlayCommand(const std::wstring& url, DWORD command, DWORD option, const char* by)
    {
        Entry entry(id_, "command");
        entry.Text("url", url).Number("command", command).Number("option", option).Utf8("by", by);
        switch (command) {
        case OLECMDID_SELECTALL:
            selected_ = url;
            return S_OK;
        case OLECMDID_COPY:
            entry.Text("copied", selected_ == url ? url : L"");
            if (selected_ == url && OpenClipboard(view_)) {
                EmptyClipboard();
                const std::wstring text = L"Sélection de " + url;
                if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
                    std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
                    GlobalUnlock(memory);
                    if (!SetClipboardData(CF_UNICODETEXT, memory))
                        GlobalFree(memory);
                }
                CloseClipboard();
            }
            return S_OK;
        case OLECMDID_PRINT:
            return S_OK;
        default:
            return OLECMDERR_E_NOTSUPPORTED;
        }
    }

    void Load(const std::wstring& address)
    {
        if (address == L"about:blank") {
            Show(address, address, -1, u8"", nullptr);
            return;
        }
        const PageScript* page = NextPage(address);
        if (page && page->download) {
            // The control's download takes it from here; the page it showed stays.
            Entry(id_, "download").Text("url", address);
            ProgressChange(kProgressMax / 2, kProgressMax);
            ProgressChange(-1, kProgressMax);
            busy_ = false;
            return;
        }
        if (page && page->holds) {
            ProgressChange(kProgressMax * 3 / 10, kProgressMax); // a part has come, the rest never does
            Entry(id_, "load-held").Text("url", address);
            return;
        }
        if (!page || page->fails) {
            // INET_E_RESOURCE_NOT_FOUND: the server cannot be reached.
            const LONG status = page ? page->errorStatus : static_cast<LONG>(0x800C0005);
            const bool cancelled = NavigateError(Self(), address, status, "page");
            if (page && !page->substitute.empty()) {
                // The server's own page for the failure: Cancel has no effect on it.
                Entry(id_, "substitute").Text("url", page->substitute);
                Begin(page->substitute);
                return;
            }
            if (cancelled) {
                busy_ = false;
                return;
            }
            // The control then shows its own error page in place of the page.
            Show(ErrorPageOf(page, address), L"Impossible d'afficher cette page", -1, kErrorText, nullptr);
            failed_ = address;
            return;
        }
        Show(address, page->title, page->formElements, page->text, page);
    }

    void RunActions(When when)
    {
        if (!script_)
            return;
        const PageScript* script = script_;
        // Each action happens once in the process, however often its page loads again and in
        // whichever control.
        static std::set<const Action*> done;
        // EnableModeless(FALSE) holds the control's modeless windows only: a page's alert or
        // confirm, modal, is raised whatever the host said (the host's ShowMessage is asked
        // first).
        for (const Action& action : script->actions) {
            if (action.when != when || script_ != script || !done.insert(&action).second)
                continue;
            switch (action.kind) {
            case Action::Next:
            case Action::Submit:
                Entry(id_, "user-goes").Text("url", action.address).Flag("posted", action.kind == Action::Submit);
                if (Begin(action.address, action.kind == Action::Submit ? kSubmittedForm : SentForm()))
                    return; // the page is left
                break;
            case Action::Popup:
                OpenNewWindow(action.address, NewWindowEvents::Three);
                break;
            case Action::Popup2:
                OpenNewWindow(action.address, NewWindowEvents::Two);
                break;
            case Action::Popup2Then3:
                OpenNewWindow(action.address, NewWindowEvents::TwoThenThree);
                break;
            case Action::Popup3Then2:
                OpenNewWindow(action.address, NewWindowEvents::ThreeThenTwo);
                break;
            case Action::Closes:
                CloseByScript();
                break;
            case Action::ScriptError:
                ScriptError();
                break;
            case Action::Alert:
            case Action::Confirm:
                PageBox(action.address, action.kind == Action::Confirm);
                break;
            case Action::HtmlDialog:
                HtmlDialog(action.address);
                break;
            case Action::MenuRefresh:
                ContextMenu(L"", true);
                break;
            case Action::ContextMenu:
                ContextMenu(action.address, false);
                break;
            case Action::ChangesFolder:
                Entry(id_, "folder-changed")
                    .Text("folder", action.address)
                    .Flag("changed", SetCurrentDirectoryW(action.address.c_str()) != FALSE);
                break;
            }
        }
    }

    // One request for a new window, raised as NewWindow3, NewWindow2, or both in turn with
    // the same ppDisp and Cancel (the second event sees what the first one's answer left).
    enum class NewWindowEvents { Three, Two, TwoThenThree, ThreeThenTwo };

    // NewWindow3 or NewWindow2 for `address`, its answer recorded.
    void FireNewWindow(const std::wstring& address, bool older, IDispatch** target, VARIANT_BOOL* cancel)
    {
        Arguments a;
        a.DispatchRef(target);
        a.BoolRef(cancel);
        if (!older) {
            // A link with a target or window.open, on the user's click.
            a.Integer(0x2 | 0x4); // NWMF_USERINITED | NWMF_FIRST
            a.Text(location_);
            a.Text(address);
        }
        Fire(older ? DISPID_NEWWINDOW2 : DISPID_NEWWINDOW3, a, older ? "NewWindow2" : "NewWindow3");
        Browser* other = nullptr;
        if (*target)
            (*target)->QueryInterface(IID_IStandinBrowser, reinterpret_cast<void**>(&other));
        Entry(id_, older ? "NewWindow2" : "NewWindow3")
            .Text("url", address)
            .Flag("cancel", *cancel != VARIANT_FALSE)
            .Flag("dispatch", *target != nullptr)
            .Number("into", other ? other->id_ : 0);
        if (other)
            other->Release();
    }

    void OpenNewWindow(const std::wstring& address, NewWindowEvents events)
    {
        IDispatch* target = nullptr;
        VARIANT_BOOL cancel = VARIANT_FALSE;
        const bool olderFirst = events == NewWindowEvents::Two || events == NewWindowEvents::TwoThenThree;
        FireNewWindow(address, olderFirst, &target, &cancel);
        if (events == NewWindowEvents::TwoThenThree || events == NewWindowEvents::ThreeThenTwo)
            FireNewWindow(address, !olderFirst, &target, &cancel);
        Browser* other = nullptr;
        if (target)
            target->QueryInterface(IID_IStandinBrowser, reinterpret_cast<void**>(&other));
        if (cancel == VARIANT_FALSE) {
            if (other)
                other->OpenAsNewWindow(address);
            else if (!target)
                ShowExternalWindow(address, olderFirst ? "NewWindow2" : "NewWindow3");
        }
        if (other)
            other->Release();
        if (target)
            target->Release();
    }

    // Without an answer, the real control opens the page in a browser window of the system,
    // outside the program's session; this window stands for it.
    void ShowExternalWindow(const std::wstring& address, const char* by)
    {
        Entry(id_, "external-window").Text("url", address).Utf8("by", by);
        CreateWindowExW(0, L"Static", (L"Navigateur externe - " + address).c_str(),
                        WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 640, 400, nullptr, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
    }

    void CloseByScript()
    {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        Arguments a;
        a.Boolean(false); // IsChildWindow: the page's own window
        a.BoolRef(&cancel);
        Fire(DISPID_WINDOWCLOSING, a, "WindowClosing");
        Entry(id_, "WindowClosing").Flag("cancel", cancel != VARIANT_FALSE);
    }

    void ScriptError()
    {
        IOleCommandTarget* target = nullptr;
        if (site_)
            site_->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&target));
        HRESULT status = E_NOINTERFACE;
        bool goOn = false;
        if (target) {
            VARIANT in, out;
            VariantInit(&in);
            VariantInit(&out);
            V_VT(&in) = VT_UNKNOWN;
            V_UNKNOWN(&in) = document_;
            if (document_)
                document_->AddRef();
            status = target->Exec(&kDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, &in, &out);
            goOn = V_VT(&out) == VT_BOOL && V_BOOL(&out) != VARIANT_FALSE;
            VariantClear(&in);
            VariantClear(&out);
            target->Release();
        }
        Entry(id_, "ShowScriptError").Flag("command_target", target != nullptr).Status("status", status).Flag("continue", goOn);
        if (status != S_OK) {
            // The real control then asks the user in a dialog of its own.
            Entry(id_, "script-error-dialog");
            HWND owner = view_ ? GetAncestor(view_, GA_ROOT) : nullptr;
            MessageBoxW(owner, L"Une erreur s'est produite dans le script de cette page.\n\nVoulez-vous continuer "
                               L"l'exécution des scripts de cette page ?",
                        L"Erreur de script", MB_YESNO | MB_ICONWARNING);
        }
    }

    // ---- A page written by the host into the blank document, and a request's body ----
    // The real control's habits that a host's page of its own for a failed load meets:
    // - NavigateError comes after BeforeNavigate2 of the failed load and before any event of
    //   the error page; its Cancel keeps the control from showing the error page, and then
    //   nothing of the failed load follows (no NavigateComplete2, no DocumentComplete): the
    //   control goes on showing what it showed (see Load). When the server answers the
    //   failure with a page of its own, Cancel has no effect: the control goes on to it.
    // - about:blank is a document that a host writes into through IPersistStreamInit
    //   (BlankDocument.h); what is written fires no load event of its own.
    // - A form's button sends its form: a GET form without fields navigates to its action
    //   followed by "?", through BeforeNavigate2 like any navigation. Tab moves the focus
    //   between the buttons, Enter presses the focused one.
    // - A POST's body reaches BeforeNavigate2 as VT_ARRAY | VT_UI1 with its headers, whether
    //   the user sent the form or the host passed them to Navigate.
    // - ProgressChange follows a load: a little once it has started, a part when a page holds
    //   its answer back, all of it before DocumentComplete and -1 after it.
    // - Échap is offered to the host's TranslateAccelerator first, as every key; Stop ends
    //   the load that is on its way without any event.
    // ProgressChange(Progress, ProgressMax) as a load goes on; -1 once it is complete.
    static constexpr long kProgressMax = 10000;
    void ProgressChange(long progress, long most)
    {
        Arguments a;
        a.Integer(progress);
        a.Integer(most);
        Entry(id_, "ProgressChange").Number("progress", progress).Number("max", most);
        Fire(DISPID_PROGRESSCHANGE, a, "ProgressChange");
    }

    IDispatch* NewBlank()
    {
        blank_ = std::make_shared<WrittenPage>();
        const HWND view = view_;
        const int id = id_;
        auto* self = this;
        auto page = blank_;
        return NewBlankDocument(blank_, id_, [self, view, id, page] {
            if (page->written && !page->title.empty() && self->blank_ == page) {
                // The written page's title, as the control tells it once it has read it.
                if (self->title_ != page->title) {
                    self->title_ = page->title;
                    Arguments titleChange;
                    titleChange.Text(self->title_);
                    Entry(id, "TitleChange").Text("title", self->title_);
                    self->Fire(DISPID_TITLECHANGE, titleChange, "TitleChange");
                }
            }
            if (view)
                InvalidateRect(view, nullptr, TRUE);
        });
    }

    void WrittenPageTab(bool back)
    {
        if (!blank_ || blank_->buttons.empty())
            return;
        const int count = static_cast<int>(blank_->buttons.size());
        blank_->focused = blank_->focused < 0 ? 0 : (blank_->focused + (back ? count - 1 : 1)) % count;
        Entry(id_, "button-focus").Number("index", blank_->focused).Text("label", blank_->buttons[blank_->focused].label).Utf8("by", "tab");
        if (view_)
            InvalidateRect(view_, nullptr, TRUE);
    }

    void PressButton(int index)
    {
        if (!blank_ || index < 0 || index >= static_cast<int>(blank_->buttons.size()))
            return;
        const std::wstring action = blank_->buttons[index].action;
        Entry(id_, "button-press").Text("label", blank_->buttons[index].label).Text("url", action);
        Begin(action);
    }

    void PaintWritten(HDC dc, RECT text, int dpi)
    {
        // Each block in its place; the buttons as "[ label ]", the focused one "[> label <]".
        std::wstring lines;
        for (std::size_t b = 0; b < blank_->blocks.size(); ++b) {
            lines += blank_->blocks[b];
            if (static_cast<int>(b) == blank_->buttonsBlock)
                for (std::size_t i = 0; i < blank_->buttons.size(); ++i) {
                    const bool focused = static_cast<int>(i) == blank_->focused;
                    lines += (focused ? L"[> " : L"[ ") + blank_->buttons[i].label + (focused ? L" <]   " : L" ]   ");
                }
            lines += L"\n\n";
        }
        text.top += MulDiv(28, dpi, 96);
        DrawTextW(dc, lines.c_str(), -1, &text, DT_WORDBREAK | DT_NOPREFIX);
    }
    // ---- end of the written page ----

    void Paint(HWND hwnd)
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        // At the page's zoom, as the control draws it.
        const int scaled = MulDiv(dpi, zoom_, 100);
        HFONT big = CreateFontW(-MulDiv(20, scaled, 72), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
        HFONT normal =
            CreateFontW(-MulDiv(10, scaled, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
        RECT text = client;
        InflateRect(&text, -MulDiv(16, dpi, 96), -MulDiv(16, dpi, 96));
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ old = SelectObject(dc, big);
        RECT line = text;
        DrawTextW(dc, title_.c_str(), -1, &line, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        DrawTextW(dc, title_.c_str(), -1, &line, DT_SINGLELINE | DT_NOPREFIX);
        text.top = line.bottom + MulDiv(8, dpi, 96);
        SelectObject(dc, normal);
        std::wstring body = L"Page jouée par le contrôle de test : " + location_ + L"\n";
        if (blank_ && blank_->written)
            body = L"Page écrite par l'hôte dans " + location_ + L" :\n";
        if (page_ && page_->hasForm) {
            body += L"Formulaire de " + std::to_wstring(page_->elementCount) + L" éléments";
            std::wstring filled;
            for (const auto& [element, value] : page_->written)
                filled += (filled.empty() ? L"" : L", ") + std::to_wstring(element);
            body += filled.empty() ? L", vide" : L", éléments remplis : " + filled;
            body += L"\n";
        }
        if (page_)
            body += L"\n" + WideOf(std::string(page_->bodyText.begin(), page_->bodyText.end()));
        DrawTextW(dc, body.c_str(), -1, &text, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        if (blank_ && blank_->written)
            PaintWritten(dc, text, dpi);
        SelectObject(dc, old);
        DeleteObject(big);
        DeleteObject(normal);
        EndPaint(hwnd, &ps);
    }

    const int id_;
    HWND worker_ = nullptr;
    HWND view_ = nullptr;
    IOleClientSite* site_ = nullptr;
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    IOleInPlaceFrame* frame_ = nullptr;
    IOleInPlaceUIWindow* uiWindow_ = nullptr;
    bool inPlace_ = false;
    bool uiActive_ = false;
    bool visible_ = true;
    bool silent_ = false;
    bool registerAsBrowser_ = false;
    bool busy_ = false;
    SIZEL extent_{};
    std::vector<std::pair<DWORD, IDispatch*>> sinks_;
    DWORD lastCookie_ = 0;
    unsigned load_ = 0;
    std::wstring pending_;
    SentForm pendingForm_;  // what the load under way sent
    long pendingFlags_ = 0; // its BrowserNavConstants
    SentForm shownForm_;    // what the page shown was sent with
    std::vector<std::wstring> history_;
    std::wstring failed_; // the address whose failure the error page shown reports
    std::wstring location_;
    std::wstring title_;
    IDispatch* document_ = nullptr;
    std::shared_ptr<ScriptedPage> page_;
    std::vector<Frame*> frames_;
    const PageScript* script_ = nullptr;
    std::set<int> written_;
    std::wstring selected_; // the document whose text is selected (Select All)
    int boxes_ = 0;        // the page's own boxes open, one inside the other
    bool modeless_ = true; // EnableModeless: the host lets the control raise its boxes
    long zoom_ = 100;      // OLECMDID_OPTICAL_ZOOM, in percent
    bool activeDocument_ = false; // the page shown is no HTML document
    std::shared_ptr<WrittenPage> blank_; // the blank document's page, once a host has written one
    EventPoint point_;
};

STDMETHODIMP_(ULONG) EventPoint::AddRef()
{
    return owner_->AddRef();
}
STDMETHODIMP_(ULONG) EventPoint::Release()
{
    return owner_->Release();
}
STDMETHODIMP EventPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    return owner_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
}
STDMETHODIMP EventPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    return owner_->Connect(sink, cookie);
}
STDMETHODIMP EventPoint::Unadvise(DWORD cookie)
{
    return owner_->Disconnect(cookie);
}

LRESULT Browser::OnViewMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    static const UINT request = RegisterWindowMessageW(L"ZelvoStandinRequest");
    if (message == request && request) {
        Entry(id_, "request");
        AddRef();
        RunActions(When::Request);
        Release();
        return 0;
    }
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) {
        Entry(id_, "message").Number("message", message).Number("key", static_cast<long long>(wParam));
        if (message == WM_KEYDOWN && wParam == VK_RETURN && blank_ && blank_->focused >= 0) {
            AddRef();
            PressButton(blank_->focused);
            Release();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_SETFOCUS:
        Entry(id_, "focus").Flag("gained", true);
        // The page takes the focus: the control becomes UI-active, as the real one does.
        if (inPlace_ && !uiActive_) {
            AddRef();
            UIActivate();
            Release();
        }
        return 0;
    case WM_KILLFOCUS:
        Entry(id_, "focus").Flag("gained", false);
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    case WM_LBUTTONDOWN:
        // The user's click in the page: what the page does on it runs inside the click.
        Entry(id_, "click");
        SetFocus(hwnd);
        AddRef();
        RunActions(When::Click);
        Release();
        return 0;
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Browser::OnWorkerMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (static_cast<unsigned>(wParam) != load_)
        return; // a later navigation replaced this load
    if (message == kLoadStep)
        Load(pending_);
    else
        RunActions(static_cast<When>(lParam));
}

} // namespace

HRESULT CreateStandinBrowser(REFIID riid, void** out)
{
    auto* browser = new Browser();
    const HRESULT status = browser->QueryInterface(riid, out);
    browser->Release();
    return status;
}

LONG LiveBrowsers()
{
    return live;
}
