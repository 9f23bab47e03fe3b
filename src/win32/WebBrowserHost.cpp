// The operating system's WebBrowser control, hosted in place in a window: the OLE container
// interfaces that it asks for, and its events received through its connection point.
//
// What the control sees of this host, in order:
// - Creation: CoCreateInstance(CLSID_WebBrowser, CLSCTX_INPROC_SERVER, IID_IOleObject);
//   IOleObject::SetClientSite(site); OleSetContainedObject(TRUE);
//   IOleObject::DoVerb(OLEIVERB_INPLACEACTIVATE, null, site, 0, window, client rectangle);
//   QueryInterface IWebBrowser2; IWebBrowser2::put_RegisterAsBrowser(VARIANT_TRUE);
//   QueryInterface IConnectionPointContainer; FindConnectionPoint(DIID_DWebBrowserEvents2);
//   IConnectionPoint::Advise(sink). A failure of any step but put_RegisterAsBrowser fails
//   the creation.
// - The site, one object, answers QueryInterface for IOleClientSite, IOleInPlaceSite
//   (IOleWindow), IOleInPlaceFrame (IOleInPlaceUIWindow), IDocHostUIHandler and
//   IOleCommandTarget. GetWindowContext gives the frame (the site itself), no document
//   window, the client rectangle and no accelerator table.
// - IOleInPlaceFrame::SetActiveObject: the frame keeps a reference of its own to the
//   object, releases the one it held, and releases it when given null or when the control
//   goes. The event loop (and the modal loop of a message box) hands every message from
//   WM_KEYFIRST to WM_KEYLAST for a window inside the frame to
//   IOleInPlaceActiveObject::TranslateAccelerator, and dispatches it only when that does not
//   return S_OK.
// - Focus: when the window is first shown, and on every WM_SETFOCUS and activating
//   WM_ACTIVATE of the window, IOleObject::DoVerb(OLEIVERB_UIACTIVATE, null, site, 0, window,
//   client rectangle), then IOleInPlaceObject::GetWindow and, unless the focus is already
//   inside that window, SetFocus on the window inside it that had the focus when the frame
//   was last deactivated, or on that window itself. WM_ACTIVATE also calls
//   IOleInPlaceActiveObject::OnFrameWindowActivate(TRUE or FALSE). After a message box
//   closes, the window takes the focus again (so the control does).
// - Resizes: IOleInPlaceObject::SetObjectRects with the client rectangle twice.
// - IDocHostUIHandler::GetHostInfo: DOCHOSTUIFLAG_DPI_AWARE | DOCHOSTUIFLAG_THEME,
//   DOCHOSTUIDBLCLK_DEFAULT. ShowContextMenu for CONTEXT_MENU_DEFAULT shows the program's
//   menu of the page (Actualiser, Tout sélectionner, Copier, Imprimer: a Navigate as for the
//   refresh keys below, then ExecWB with OLECMDID_SELECTALL, OLECMDID_COPY, OLECMDID_PRINT)
//   and returns S_OK; for the other menus S_FALSE (the control's own). ShowUI, TranslateUrl and FilterDataObject S_FALSE. TranslateAccelerator returns S_OK for
//   the key-down of F5 (with or without Ctrl) and of Ctrl+R, after a Navigate to the page's
//   address (get_LocationURL), or to the address of the page's last failed load while the
//   control shows its error page; and for Ctrl+N, which it drops; S_FALSE for other keys.
// - Boxes: around each of the program's own boxes, EnableModeless(FALSE), then TRUE, on the
//   IOleInPlaceActiveObject of every live control. One WH_MSGFILTER hook, set for the life
//   of the thread, offers the keys of every modal loop (MSGF_DIALOGBOX, MSGF_MESSAGEBOX) to
//   the active objects, so each key once.
// - Zoom: on the first top-level DocumentComplete and on WM_DPICHANGED,
//   ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, VT_I4 100 * monitor DPI /
//   system DPI).
// - IOleCommandTarget::Exec(CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR) returns
//   S_OK with VARIANT_TRUE in pvaOut (scripts go on, no dialog); other commands of that
//   group and of the standard group (null) OLECMDERR_E_NOTSUPPORTED, other groups
//   OLECMDERR_E_UNKNOWNGROUP. QueryStatus for those two groups sets cmdf to 0 for each
//   command (and an empty OLECMDTEXT) and returns S_OK; other groups
//   OLECMDERR_E_UNKNOWNGROUP.
// - Events (DWebBrowserEvents2, through IDispatch::Invoke):
//   BeforeNavigate2: a navigation of a frame (not to a res: address, the control's own
//   error pages) clears that frame's failed mark, and a top-level one every mark (the
//   frames of the page that is left are released with it); the top-level one may be
//   cancelled by the owner (a new window's first page outside http, https and about:blank).
//   NavigateError: marks the frame (pDisp, compared by IUnknown identity) as failed;
//   nothing is cancelled, so the control shows its error page.
//   DocumentComplete: handed on unless its frame is marked failed.
//   NewWindow3: unless *ppDisp or *Cancel is already set, the owner is asked (only http,
//   https and about:blank, at most eight new windows at once); *ppDisp receives the new
//   control's IWebBrowser2::get_Application (or, failing that, its IDispatch) with a
//   reference of its own, or *Cancel becomes
//   VARIANT_TRUE. The new control is created as above, in a hidden window of its own, which
//   is then shown (and the control UI-activated) before the event returns. NewWindow2 is
//   answered the same way when neither *ppDisp nor *Cancel is set yet. A new control's
//   first top-level BeforeNavigate2 outside http, https and about:blank is cancelled and
//   its window closed (NewWindow2 gives no address to check beforehand).
//   WindowClosing: *Cancel becomes VARIANT_TRUE and WM_CLOSE is posted to the window, which
//   closes as by the user. TitleChange: a new window's caption becomes the title, " - "
//   and the host of get_LocationURL.
// - Teardown: the owner's handlers dropped (a NewWindow3 from now on is cancelled);
//   IOleInPlaceObject::InPlaceDeactivate; IOleObject::Close(OLECLOSE_NOSAVE); Unadvise;
//   SetClientSite(null); every reference released. The main window's controls go after
//   the event loop has ended, a new window's from the loop once it has closed: never inside
//   a modal loop of the control's own.

#include "Com.h"

#include <docobj.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <oleidl.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "ActiveObjects.h"
#include "Utf16.h"

namespace native {

namespace {

// CGID_DocHostCommandHandler, the command group in which the control asks its host about
// script errors.
constexpr GUID kDocHostCommandHandler = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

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

// The site of the control in the window: client site, in-place site, frame, document host.
// Whether `message` presses `key`, with Ctrl held when `control` is set.
bool IsKeyDown(const MSG& message, WPARAM key, bool control)
{
    return message.message == WM_KEYDOWN && message.wParam == key && (!control || GetKeyState(VK_CONTROL) < 0);
}

class Site final : public IOleClientSite,
                   public IOleInPlaceSite,
                   public IOleInPlaceFrame,
                   public IDocHostUIHandler,
                   public IOleCommandTarget,
                   private RefCounted {
public:
    explicit Site(HWND window) : window_(window) {}
    void Detach()
    {
        if (window_)
            native::SetActiveObject(window_, nullptr);
        window_ = nullptr;
        onRefresh_ = nullptr;
        onMenu_ = nullptr;
    }
    // What the control's refresh keys do instead of its own refresh.
    void OnRefresh(std::function<void()> refresh) { onRefresh_ = std::move(refresh); }
    // The menu of the page's background, at a point of the screen, instead of the control's.
    void OnMenu(std::function<void(POINT)> menu) { onMenu_ = std::move(menu); }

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
        else if (IsEqualIID(riid, IID_IDocHostUIHandler))
            *out = static_cast<IDocHostUIHandler*>(this);
        else if (IsEqualIID(riid, IID_IOleCommandTarget))
            *out = static_cast<IOleCommandTarget*>(this);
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

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, tool bars or accelerators of
    // the frame's own; the control's active object is kept for the event loop.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override
    {
        if (window_)
            native::SetActiveObject(window_, object);
        return S_OK;
    }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDocHostUIHandler: the control's own behaviour, at the monitor's DPI.
    // The control's own menu of the page's background refreshes the page without any load
    // event; the program's, with the same commands, loads it instead. The menus of links,
    // images, fields and selections stay the control's.
    STDMETHODIMP ShowContextMenu(DWORD id, POINT* at, IUnknown*, IDispatch*) override
    {
        if (id != CONTEXT_MENU_DEFAULT || !at || !onMenu_)
            return S_FALSE;
        onMenu_(*at);
        return S_OK;
    }
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override
    {
        if (!info)
            return E_POINTER;
        info->cbSize = sizeof *info;
        info->dwFlags = DOCHOSTUIFLAG_DPI_AWARE | DOCHOSTUIFLAG_THEME;
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        info->pchHostCss = nullptr;
        info->pchHostNS = nullptr;
        return S_OK;
    }
    STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                        IOleInPlaceUIWindow*) override
    {
        return S_FALSE;
    }
    STDMETHODIMP HideUI() override { return S_OK; }
    STDMETHODIMP UpdateUI() override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    // The control offers each key here before it acts on it; S_OK keeps the key from it.
    // Its own refresh draws the page again without any load event, so the page would be
    // neither filled nor captured: a refresh key loads the page's address instead. Its
    // "new window" key opens the system's browser, outside the program: it is dropped.
    STDMETHODIMP TranslateAccelerator(LPMSG message, const GUID*, DWORD) override
    {
        if (!message)
            return S_FALSE;
        if (IsKeyDown(*message, VK_F5, false) || IsKeyDown(*message, 'R', true)) {
            if (onRefresh_)
                onRefresh_();
            return S_OK;
        }
        return IsKeyDown(*message, 'N', true) ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD) override
    {
        if (key)
            *key = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** target) override
    {
        if (target)
            *target = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetExternal(IDispatch** external) override
    {
        if (external)
            *external = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override
    {
        if (out)
            *out = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override
    {
        if (out)
            *out = nullptr;
        return S_FALSE;
    }

    // IOleCommandTarget: a script error is answered at once, without a dialog, and the
    // page's scripts go on; every other command is the control's own. A null group is the
    // standard one, which this site knows but has no commands of.
    STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override
    {
        if (group && !IsEqualGUID(*group, kDocHostCommandHandler))
            return OLECMDERR_E_UNKNOWNGROUP;
        if (!commands && count)
            return E_POINTER;
        // Known groups, none of whose commands is the site's: each is neither supported nor
        // enabled, and has no text.
        for (ULONG i = 0; i < count; ++i)
            commands[i].cmdf = 0;
        if (text) {
            text->cwActual = 0;
            if (text->cwBuf)
                text->rgwz[0] = L'\0';
        }
        return S_OK;
    }
    STDMETHODIMP Exec(const GUID* group, DWORD command, DWORD, VARIANT*, VARIANT* out) override
    {
        if (!group)
            return OLECMDERR_E_NOTSUPPORTED;
        if (!IsEqualGUID(*group, kDocHostCommandHandler))
            return OLECMDERR_E_UNKNOWNGROUP;
        if (command != OLECMDID_SHOWSCRIPTERROR)
            return OLECMDERR_E_NOTSUPPORTED;
        if (out) {
            VariantClear(out);
            V_VT(out) = VT_BOOL;
            V_BOOL(out) = VARIANT_TRUE;
        }
        return S_OK;
    }

private:
    HWND window_;
    std::function<void()> onRefresh_;
    std::function<void(POINT)> onMenu_;
};

// The controls alive in the thread, each told as one when the program raises a box.
std::vector<IOleObject*>& LiveControls()
{
    static std::vector<IOleObject*> controls;
    return controls;
}

// The argument at `position` (0 for the first) of an event, through a reference to a
// variant if that is what came.
const VARIANT* Argument(const DISPPARAMS* params, UINT position)
{
    if (!params || position >= params->cArgs || !params->rgvarg)
        return nullptr;
    const VARIANT* v = &params->rgvarg[params->cArgs - 1 - position];
    while (V_VT(v) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(v))
        v = V_VARIANTREF(v);
    return v;
}

Text TextOf(const VARIANT* v)
{
    if (!v)
        return Text();
    const Value value = FromVariant(*v);
    const Text* text = std::get_if<Text>(&value);
    return text ? *text : Text();
}

// The object's identity: its IUnknown, a reference of its own.
ComPtr<IUnknown> IdentityOf(IUnknown* object)
{
    ComPtr<IUnknown> identity;
    if (object)
        object->QueryInterface(IID_IUnknown, identity.OutVoid());
    return identity;
}

ComPtr<IUnknown> IdentityOf(const VARIANT* v)
{
    if (v && V_VT(v) == VT_DISPATCH)
        return IdentityOf(V_DISPATCH(v));
    if (v && V_VT(v) == VT_UNKNOWN)
        return IdentityOf(V_UNKNOWN(v));
    return ComPtr<IUnknown>();
}

void SetFlag(const VARIANT* v)
{
    if (v && V_VT(v) == (VT_BYREF | VT_BOOL) && V_BOOLREF(v))
        *V_BOOLREF(v) = VARIANT_TRUE;
}

bool FlagSet(const VARIANT* v)
{
    return v && V_VT(v) == (VT_BYREF | VT_BOOL) && V_BOOLREF(v) && *V_BOOLREF(v) != VARIANT_FALSE;
}

IDispatch** DispatchSlot(const VARIANT* v)
{
    return v && V_VT(v) == (VT_BYREF | VT_DISPATCH) ? V_DISPATCHREF(v) : nullptr;
}

bool IsErrorPageAddress(const Text& url)
{
    // The control shows its own error pages from its resources (res:).
    return url.size() >= 4 && (url[0] | 0x20) == u8'r' && (url[1] | 0x20) == u8'e' && (url[2] | 0x20) == u8's' &&
           url[3] == u8':';
}

class EventSink;

} // namespace

struct Browser::Impl {
    Browser& owner;
    Window& parent;
    HWND window = nullptr;
    Site* site = nullptr;
    EventSink* sink = nullptr;
    ComPtr<IOleObject> oleObject;
    ComPtr<IWebBrowser2> webBrowser;
    ComPtr<IConnectionPoint> connection;
    DWORD cookie = 0;
    bool focusing = false;
    // The window inside the control that had the focus when the window was last deactivated.
    HWND lastFocus = nullptr;
    // The frames (and the page) whose last navigation failed: what they show now is the
    // control's error page.
    std::vector<ComPtr<IUnknown>> failed;
    // The address whose load failed, while the page shows the control's error page for it.
    Text failedAddress;
    bool zoomed = false;

    Impl(Browser& browser, Window& window) : owner(browser), parent(window) {}

    void Resize(int width, int height)
    {
        ComPtr<IOleInPlaceObject> inPlace;
        if (oleObject && SUCCEEDED(oleObject->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid()))) {
            const RECT r{0, 0, width, height};
            inPlace->SetObjectRects(&r, &r);
        }
    }

    // UI-activates the control, which puts the focus in its page.
    void Focus()
    {
        if (!oleObject || focusing || !IsWindowVisible(window))
            return;
        focusing = true;
        RECT client;
        GetClientRect(window, &client);
        oleObject->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(site), 0, window, &client);
        ComPtr<IOleInPlaceObject> inPlace;
        HWND control = nullptr;
        if (oleObject && SUCCEEDED(oleObject->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid())) &&
            SUCCEEDED(inPlace->GetWindow(&control)) && control) {
            const HWND focus = GetFocus();
            if (focus != control && !IsChild(control, focus)) {
                // Back where it was (the page keeps its own element), as a dialog box does.
                const bool back = lastFocus && IsWindow(lastFocus) && IsChild(control, lastFocus);
                SetFocus(back ? lastFocus : control);
            }
        }
        focusing = false;
    }

    void Activation(bool active)
    {
        if (!active) {
            const HWND focus = GetFocus();
            if (focus && IsChild(window, focus))
                lastFocus = focus;
        }
        if (IOleInPlaceActiveObject* object = ActiveObjectOf(window)) {
            object->AddRef();
            object->OnFrameWindowActivate(active ? TRUE : FALSE);
            object->Release();
        }
    }

    bool IsFailed(IUnknown* frame) const
    {
        return frame && std::any_of(failed.begin(), failed.end(),
                                    [frame](const ComPtr<IUnknown>& f) { return f.Get() == frame; });
    }

    void ClearFailed(IUnknown* frame)
    {
        failed.erase(std::remove_if(failed.begin(), failed.end(),
                                    [frame](const ComPtr<IUnknown>& f) { return f.Get() == frame; }),
                     failed.end());
    }

    bool IsTopLevel(IUnknown* frame) const
    {
        const ComPtr<IUnknown> self = IdentityOf(webBrowser.Get());
        return frame && frame == self.Get();
    }

    void BeforeNavigate(const DISPPARAMS* params)
    {
        // BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel)
        const ComPtr<IUnknown> frame = IdentityOf(Argument(params, 0));
        const Text url = TextOf(Argument(params, 1));
        if (IsTopLevel(frame.Get()) && owner.OnBeforeNavigate && !owner.OnBeforeNavigate(url)) {
            SetFlag(Argument(params, 6));
            return;
        }
        if (!frame || IsErrorPageAddress(url))
            return;
        if (IsTopLevel(frame.Get())) {
            failed.clear(); // the frames of the page that is left go with it
            failedAddress.clear();
        } else
            ClearFailed(frame.Get());
    }

    void NavigateError(const DISPPARAMS* params)
    {
        // NavigateError(pDisp, URL, TargetFrameName, StatusCode, Cancel): not cancelled, so
        // the control shows its error page, from which the user can try again.
        ComPtr<IUnknown> frame = IdentityOf(Argument(params, 0));
        if (IsTopLevel(frame.Get()))
            failedAddress = TextOf(Argument(params, 1));
        if (frame && !IsFailed(frame.Get()))
            failed.push_back(std::move(frame));
    }

    void DocumentComplete(const DISPPARAMS* params)
    {
        // DocumentComplete(pDisp, URL)
        const VARIANT* frame = Argument(params, 0);
        const VARIANT* url = Argument(params, 1);
        if (!zoomed && frame && IsTopLevel(IdentityOf(frame).Get())) {
            zoomed = true;
            Zoom(parent.Dpi());
        }
        if (!frame || !url || !owner.OnDocumentComplete)
            return;
        if (IsFailed(IdentityOf(frame).Get()))
            return;
        const Value frameValue = FromVariant(*frame);
        const ObjectPtr* frameObject = std::get_if<ObjectPtr>(&frameValue);
        owner.OnDocumentComplete(frameObject ? *frameObject : nullptr, FromVariant(*url));
    }

    void NewWindow(const DISPPARAMS* params, bool withAddress)
    {
        // NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl); NewWindow2(ppDisp,
        // Cancel). A request already answered (the other of the two events) stays answered.
        IDispatch** slot = DispatchSlot(Argument(params, 0));
        const VARIANT* cancel = Argument(params, 1);
        if (!slot || *slot || FlagSet(cancel))
            return;
        const Text url = withAddress ? TextOf(Argument(params, 4)) : Text();
        ObjectPtr answer;
        if (owner.OnNewWindow && (!withAddress || !url.empty()))
            answer = owner.OnNewWindow(url);
        if (answer && answer->Raw()) {
            *slot = static_cast<IDispatch*>(answer->Raw());
            (*slot)->AddRef();
        } else {
            SetFlag(cancel);
        }
    }

    void WindowClosing(const DISPPARAMS* params)
    {
        // WindowClosing(IsChildWindow, Cancel): the window closes as by the user, from the
        // loop, once the control is out of its event.
        SetFlag(Argument(params, 1));
        PostMessageW(GetAncestor(window, GA_ROOT), WM_CLOSE, 0, 0);
    }

    void TitleChange(const DISPPARAMS* params)
    {
        if (owner.OnTitleChange)
            owner.OnTitleChange(TextOf(Argument(params, 0)));
    }

    // The page at its monitor's scale: with DOCHOSTUIFLAG_DPI_AWARE the control scales it
    // by the system's DPI, and the optical zoom (in percent) adds the monitor's own.
    void Zoom(int dpi)
    {
        if (!webBrowser || dpi <= 0)
            return;
        VARIANT zoom;
        VariantInit(&zoom);
        V_VT(&zoom) = VT_I4;
        V_I4(&zoom) = MulDiv(100, dpi, SystemDpi());
        webBrowser->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &zoom, nullptr);
    }

    // A refresh that the program sees: a load of the page's address, or of the address that
    // failed while the control shows its error page.
    void Refresh()
    {
        Text address = failedAddress;
        if (address.empty())
            address = owner.LocationURL();
        if (address.empty())
            return;
        Value omitted[4];
        for (Value& v : omitted)
            v = ErrorCode{static_cast<std::int32_t>(DISP_E_PARAMNOTFOUND)};
        owner.Navigate(address, omitted);
    }

    // The menu of the page's background: the commands of the control's own, its refresh
    // one that the program sees.
    void ContextMenu(POINT at)
    {
        enum : UINT { kRefresh = 1, kSelectAll, kCopy, kPrint };
        HMENU menu = CreatePopupMenu();
        if (!menu)
            return;
        AppendMenuW(menu, MF_STRING, kRefresh, L"&Actualiser");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kSelectAll, L"&Tout sélectionner");
        AppendMenuW(menu, MF_STRING, kCopy, L"&Copier");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kPrint, L"&Imprimer...");
        // The menu closes when the user clicks elsewhere only if its window is in front.
        SetForegroundWindow(window);
        const UINT chosen = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window, nullptr));
        PostMessageW(window, WM_NULL, 0, 0);
        DestroyMenu(menu);
        if (chosen == kRefresh)
            Refresh();
        else if (chosen && webBrowser) {
            const OLECMDID command = chosen == kSelectAll ? OLECMDID_SELECTALL
                                     : chosen == kCopy    ? OLECMDID_COPY
                                                          : OLECMDID_PRINT;
            webBrowser->ExecWB(command, chosen == kPrint ? OLECMDEXECOPT_PROMPTUSER : OLECMDEXECOPT_DODEFAULT, nullptr,
                               nullptr);
        }
    }

    void TearDown();
};

namespace {

// Receives DWebBrowserEvents2 and hands them to the host.
class EventSink final : public IDispatch, private RefCounted {
public:
    explicit EventSink(Browser::Impl* host) : host_(host) {}
    void Detach() { host_ = nullptr; }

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
        if (!host_)
            return S_OK;
        // The arguments arrive last first; Argument counts from the first.
        switch (id) {
        case DISPID_BEFORENAVIGATE2:
            host_->BeforeNavigate(params);
            break;
        case DISPID_NAVIGATEERROR:
            host_->NavigateError(params);
            break;
        case DISPID_DOCUMENTCOMPLETE:
            host_->DocumentComplete(params);
            break;
        case DISPID_NEWWINDOW3:
            host_->NewWindow(params, true);
            break;
        case DISPID_NEWWINDOW2:
            host_->NewWindow(params, false);
            break;
        case DISPID_WINDOWCLOSING:
            host_->WindowClosing(params);
            break;
        case DISPID_TITLECHANGE:
            host_->TitleChange(params);
            break;
        default:
            break;
        }
        return S_OK;
    }

private:
    Browser::Impl* host_;
};

} // namespace

void Browser::Impl::TearDown()
{
    parent.OnFocus = nullptr;
    parent.OnActivation = nullptr;
    parent.OnDpiChange = nullptr;
    // The control is closed while its events still come: what its page asks for on the
    // way out (an onunload that opens a window) is refused here rather than left to the
    // system's browser. Nothing the owner handles is raised any more.
    owner.OnDocumentComplete = nullptr;
    owner.OnNewWindow = nullptr;
    owner.OnBeforeNavigate = nullptr;
    owner.OnTitleChange = nullptr;
    if (site) {
        site->OnRefresh(nullptr);
        site->OnMenu(nullptr);
    }
    auto& live = LiveControls();
    live.erase(std::remove(live.begin(), live.end(), oleObject.Get()), live.end());
    if (oleObject) {
        ComPtr<IOleInPlaceObject> inPlace;
        if (SUCCEEDED(oleObject->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid())))
            inPlace->InPlaceDeactivate();
        oleObject->Close(OLECLOSE_NOSAVE);
    }
    if (connection && cookie)
        connection->Unadvise(cookie);
    connection.Reset();
    if (sink) {
        sink->Detach();
        sink->Release();
        sink = nullptr;
    }
    failed.clear();
    webBrowser.Reset();
    if (oleObject) {
        oleObject->SetClientSite(nullptr);
        oleObject.Reset();
    }
    if (site) {
        site->Detach();
        site->Release();
        site = nullptr;
    }
}

Browser::Browser(Window& parent) : impl_(std::make_unique<Impl>(*this, parent))
{
    Impl& self = *impl_;
    const HWND window = static_cast<HWND>(parent.Handle());
    self.window = window;
    try {
        self.site = new Site(window);
        Check(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                               self.oleObject.OutVoid()),
              "CoCreateInstance(CLSID_WebBrowser)");
        Check(self.oleObject->SetClientSite(static_cast<IOleClientSite*>(self.site)), "IOleObject::SetClientSite");
        OleSetContainedObject(self.oleObject.Get(), TRUE);
        RECT client;
        GetClientRect(window, &client);
        Check(self.oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(self.site), 0,
                                     window, &client),
              "IOleObject::DoVerb");
        Check(self.oleObject->QueryInterface(IID_IWebBrowser2, self.webBrowser.OutVoid()), "IWebBrowser2");
        // Pages aiming at a named window find this one among the program's windows.
        self.webBrowser->put_RegisterAsBrowser(VARIANT_TRUE);

        ComPtr<IConnectionPointContainer> points;
        Check(self.webBrowser->QueryInterface(IID_IConnectionPointContainer, points.OutVoid()),
              "IConnectionPointContainer");
        Check(points->FindConnectionPoint(DIID_DWebBrowserEvents2, self.connection.Out()),
              "DWebBrowserEvents2");
        self.sink = new EventSink(&self);
        Check(self.connection->Advise(static_cast<IDispatch*>(self.sink), &self.cookie), "IConnectionPoint::Advise");
    } catch (...) {
        self.TearDown();
        throw;
    }
    LiveControls().push_back(self.oleObject.Get());
    self.site->OnRefresh([this] { impl_->Refresh(); });
    self.site->OnMenu([this](POINT at) { impl_->ContextMenu(at); });
    parent.OnDpiChange = [this](int dpi) { impl_->Zoom(dpi); };
    parent.OnResize = [this](int width, int height) { impl_->Resize(width, height); };
    parent.OnFocus = [this] { impl_->Focus(); };
    parent.OnActivation = [this](bool active) { impl_->Activation(active); };
}

void EnableModeless(bool enable)
{
    // Each held while it is told: a control could go meanwhile.
    std::vector<ComPtr<IOleInPlaceActiveObject>> controls;
    for (IOleObject* control : LiveControls()) {
        ComPtr<IOleInPlaceActiveObject> active;
        if (SUCCEEDED(control->QueryInterface(IID_IOleInPlaceActiveObject, active.OutVoid())))
            controls.push_back(std::move(active));
    }
    for (const auto& active : controls)
        active->EnableModeless(enable ? TRUE : FALSE);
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

ObjectPtr Browser::Application()
{
    ComPtr<IDispatch> dispatch;
    if (FAILED(impl_->webBrowser->get_Application(dispatch.Out())) || !dispatch)
        impl_->webBrowser->QueryInterface(IID_IDispatch, dispatch.OutVoid());
    return dispatch ? std::make_shared<Object>(dispatch.Get()) : nullptr;
}

Text Browser::LocationURL()
{
    BSTR address = nullptr;
    if (FAILED(impl_->webBrowser->get_LocationURL(&address)) || !address)
        return Text();
    const Text result = Utf8FromWide(std::wstring_view(address, SysStringLen(address)));
    SysFreeString(address);
    return result;
}

} // namespace native
