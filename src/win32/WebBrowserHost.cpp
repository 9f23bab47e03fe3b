// The operating system's WebBrowser control, hosted in place in a window: the few OLE
// container interfaces that it asks for, and its DocumentComplete event received through
// its connection point.

#include "Com.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>
#include <oleidl.h>

#include <atomic>

#include "Utf16.h"

namespace native {

namespace {

[[noreturn]] void Fail(const char* what, HRESULT status)
{
    char code[16];
    wsprintfA(code, "%08lX", static_cast<unsigned long>(status));
    throw std::runtime_error(std::string(what) + " (0x" + code + ")");
}

void Check(HRESULT status, const char* what)
{
    if (FAILED(status))
        Fail(what, status);
}

// Reference counting shared by the container's objects; each deletes itself at zero.
class RefCounted {
protected:
    virtual ~RefCounted() = default;
    ULONG AddRefImpl() { return ++count_; }
    ULONG ReleaseImpl()
    {
        const ULONG left = --count_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> count_{1};
};

// The site of the control in the window: client site, in-place site and frame.
class Site final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, private RefCounted {
public:
    explicit Site(HWND window) : window_(window) {}
    void Detach() { window_ = nullptr; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
            *out = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (IsEqualIID(riid, IID_IOleInPlaceUIWindow) || IsEqualIID(riid, IID_IOleInPlaceFrame))
            *out = static_cast<IOleInPlaceFrame*>(this);
        else
            return E_NOINTERFACE;
        AddRefImpl();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        if (moniker)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override
    {
        if (container)
            *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (shared by the site and the frame)
    STDMETHODIMP GetWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = window_;
        return window_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return window_ ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override
    {
        if (!frame || !document || !position || !clip || !info)
            return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRefImpl();
        *document = nullptr;
        GetClientRect(window_, position);
        *clip = *position;
        info->fMDIApp = FALSE;
        info->hwndFrame = window_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, tool bars or accelerators.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    HWND window_;
};

// Receives DWebBrowserEvents2 and hands DocumentComplete on.
class EventSink final : public IDispatch, private RefCounted {
public:
    explicit EventSink(Browser* browser) : browser_(browser) {}
    void Detach() { browser_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, DIID_DWebBrowserEvents2)) {
            *out = static_cast<IDispatch*>(this);
            AddRefImpl();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id != DISPID_DOCUMENTCOMPLETE || !browser_ || !browser_->OnDocumentComplete)
            return S_OK;
        // DocumentComplete(pDisp, URL): the arguments arrive last first.
        if (!params || params->cArgs < 2)
            return S_OK;
        const VARIANT& frame = params->rgvarg[1];
        const VARIANT& url = params->rgvarg[0];
        const Value frameValue = FromVariant(frame);
        const ObjectPtr* frameObject = std::get_if<ObjectPtr>(&frameValue);
        browser_->OnDocumentComplete(frameObject ? *frameObject : nullptr, FromVariant(url));
        return S_OK;
    }

private:
    Browser* browser_;
};

} // namespace

struct Browser::Impl {
    Window& parent;
    Site* site = nullptr;
    EventSink* sink = nullptr;
    ComPtr<IOleObject> oleObject;
    ComPtr<IWebBrowser2> webBrowser;
    ComPtr<IConnectionPoint> connection;
    DWORD cookie = 0;

    explicit Impl(Window& window) : parent(window) {}

    void Resize(int width, int height)
    {
        ComPtr<IOleInPlaceObject> inPlace;
        if (oleObject && SUCCEEDED(oleObject->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid()))) {
            const RECT r{0, 0, width, height};
            inPlace->SetObjectRects(&r, &r);
        }
    }

    void TearDown()
    {
        if (connection && cookie)
            connection->Unadvise(cookie);
        connection.Reset();
        if (sink) {
            sink->Detach();
            sink->Release();
            sink = nullptr;
        }
        webBrowser.Reset();
        if (oleObject) {
            ComPtr<IOleInPlaceObject> inPlace;
            if (SUCCEEDED(oleObject->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid())))
                inPlace->InPlaceDeactivate();
            oleObject->Close(OLECLOSE_NOSAVE);
            oleObject->SetClientSite(nullptr);
            oleObject.Reset();
        }
        if (site) {
            site->Detach();
            site->Release();
            site = nullptr;
        }
    }
};

Browser::Browser(Window& parent) : impl_(std::make_unique<Impl>(parent))
{
    Impl& self = *impl_;
    const HWND window = static_cast<HWND>(parent.Handle());
    try {
        self.site = new Site(window);
        Check(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                               self.oleObject.OutVoid()),
              "CoCreateInstance(CLSID_WebBrowser)");
        Check(self.oleObject->SetClientSite(static_cast<IOleClientSite*>(self.site)), "IOleObject::SetClientSite");
        OleSetContainedObject(self.oleObject.Get(), TRUE);
        RECT client;
        GetClientRect(window, &client);
        Check(self.oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(self.site), -1,
                                     window, &client),
              "IOleObject::DoVerb");
        Check(self.oleObject->QueryInterface(IID_IWebBrowser2, self.webBrowser.OutVoid()), "IWebBrowser2");

        ComPtr<IConnectionPointContainer> points;
        Check(self.webBrowser->QueryInterface(IID_IConnectionPointContainer, points.OutVoid()),
              "IConnectionPointContainer");
        Check(points->FindConnectionPoint(DIID_DWebBrowserEvents2, self.connection.Out()),
              "DWebBrowserEvents2");
        self.sink = new EventSink(this);
        Check(self.connection->Advise(static_cast<IDispatch*>(self.sink), &self.cookie), "IConnectionPoint::Advise");
    } catch (...) {
        self.TearDown();
        throw;
    }
    parent.OnResize = [this](int width, int height) { impl_->Resize(width, height); };
}

Browser::~Browser()
{
    impl_->parent.OnResize = nullptr;
    impl_->TearDown();
}

void Browser::Navigate(const Text& url, const Value (&optional)[4])
{
    VARIANT flags, target, postData, headers;
    ToVariant(optional[0], &flags);
    ToVariant(optional[1], &target);
    ToVariant(optional[2], &postData);
    ToVariant(optional[3], &headers);
    const std::wstring wide = WideFromUtf8(url);
    BSTR address = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!address)
        throw std::bad_alloc();
    // What the control does when a load cannot start is its own: no status is used.
    impl_->webBrowser->Navigate(address, &flags, &target, &postData, &headers);
    SysFreeString(address);
    for (VARIANT* v : {&headers, &postData, &target, &flags})
        VariantClear(v);
}

std::int32_t Browser::Document(ObjectPtr* document)
{
    *document = nullptr;
    ComPtr<IDispatch> dispatch;
    const HRESULT status = impl_->webBrowser->get_Document(dispatch.Out());
    if (SUCCEEDED(status) && dispatch)
        *document = std::make_shared<Object>(dispatch.Get());
    return status;
}

} // namespace native
