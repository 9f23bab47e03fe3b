// The operating system's WebBrowser control, hosted in place in a window: the OLE container
// interfaces that it asks for, and its events received through its connection point.
//
// What the control sees of this host, in order:
// - Creation: the component's own window (ZelvoBrowser), the one child of the window, over
//   its whole client area: the site's window, from here on "window";
//   CoCreateInstance(CLSID_WebBrowser, CLSCTX_INPROC_SERVER, IID_IOleObject);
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
// - Resizes: the component's window takes the client area, then
//   IOleInPlaceObject::SetObjectRects with its rectangle twice.
// - IDocHostUIHandler::GetHostInfo: DOCHOSTUIFLAG_DPI_AWARE | DOCHOSTUIFLAG_THEME,
//   DOCHOSTUIDBLCLK_DEFAULT. ShowContextMenu for CONTEXT_MENU_DEFAULT shows the program's
//   menu of the page (Actualiser, Tout sélectionner, Copier, Imprimer: a Navigate of the
//   top-level page as for the refresh keys below, then IOleCommandTarget::Exec in the null
//   group with OLECMDID_SELECTALL, OLECMDID_COPY, OLECMDID_PRINT on the command target that
//   pcmdtReserved names, the document under the pointer, or IWebBrowser2::ExecWB when it
//   names none) and returns S_OK; for the other menus S_FALSE (the control's own). ShowUI,
//   TranslateUrl and FilterDataObject S_FALSE. TranslateAccelerator returns S_OK for the
//   key-down of F5 (with or without Ctrl) and of Ctrl+R, after a Navigate to the page's
//   address (get_LocationURL), or to the address of the page's last failed load while the
//   control shows its error page; and for Ctrl+N, which it drops; S_FALSE for other keys.
//   That Navigate has Flags navNoHistory (with navNoReadFromCache for Ctrl+F5); for a page
//   whose top-level BeforeNavigate2 carried PostData (an array of bytes), it asks in a box
//   (OK, Cancel) and on OK passes the same PostData and Headers again.
// - Boxes: around the program's own boxes, EnableModeless(FALSE) when the first opens, TRUE
//   once the outermost has closed, on the IOleInPlaceActiveObject of every live control (a
//   control created meanwhile is told FALSE at once). That holds the control's modeless
//   windows only: meanwhile IDocHostShowUI::ShowMessage answers a page's alert S_OK
//   (IDOK) and shows it once the outermost box has closed, and a confirm S_OK (IDCANCEL);
//   otherwise it returns S_FALSE and the control shows its own box. One WH_MSGFILTER hook, set for the life
//   of the thread, offers the keys of every modal loop (MSGF_DIALOGBOX, MSGF_MESSAGEBOX) to
//   the active objects, so each key once.
// - Zoom: on each top-level DocumentComplete and on WM_DPICHANGED,
//   ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, VT_I4 100 * monitor DPI /
//   96).
// - IOleCommandTarget::Exec(CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR) returns
//   S_OK with VARIANT_TRUE in pvaOut (scripts go on, no dialog); other commands of that
//   group and of the standard group (null) OLECMDERR_E_NOTSUPPORTED, other groups
//   OLECMDERR_E_UNKNOWNGROUP. QueryStatus for those two groups sets cmdf to 0 for each
//   command (and an empty OLECMDTEXT) and returns S_OK; other groups
//   OLECMDERR_E_UNKNOWNGROUP.
// - Events (DWebBrowserEvents2, through IDispatch::Invoke):
//   BeforeNavigate2: a navigation of a frame (not to one of the control's own pages, its
//   error pages) clears that frame's failed mark, and a top-level one every mark (the
//   frames of the page that is left are released with it); the top-level one may be
//   cancelled by the owner (a new window's first page outside http, https and about:blank).
//   In every control, for the page and its frames alike, an address that the core's
//   NavigationRules send nowhere is cancelled (the control would hand it to another program
//   of the system); one that they send to the desktop (mailto:) is let go, the control
//   handing it on, only within a second of the user's click or key in a page as the
//   thread's loops took it (NoteInput): the event carries no flag of the user's gesture.
//   NavigateError: marks the frame (pDisp, compared by IUnknown identity) as failed;
//   nothing is cancelled, so the control shows its error page, except for a top-level load
//   of the configurator that the program's own page takes over (RetryPage.cpp), which is
//   cancelled and not marked.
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
//   ProgressChange: handed on (the progress bar of the main window's loads).
//   WindowClosing: *Cancel becomes VARIANT_TRUE and WM_CLOSE is posted to the window, which
//   closes as by the user. TitleChange: a new window's caption becomes the title, " - "
//   and the host of get_LocationURL.
// - Teardown: the owner's handlers dropped (a NewWindow3 from now on is cancelled);
//   IOleInPlaceObject::InPlaceDeactivate; IOleObject::Close(OLECLOSE_NOSAVE); Unadvise;
//   SetClientSite(null); every reference released. The main window's controls go after
//   the event loop has ended, a new window's from the loop once it has closed and its
//   boxes have ended: never inside a modal loop of the control's own.

#include "WebBrowserHost.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "ActiveObjects.h"
#include "Automation.h"
#include "Dpi.h"
#include "MessageBoxes.h"
#include "NavigationRules.h"
#include "OleSite.h"
#include "Process.h"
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

UnicodeString TextOf(const VARIANT* v)
{
    if (!v)
        return UnicodeString();
    const PageValue value = PageValueOf(*v);
    const UnicodeString* text = value.String();
    return text ? *text : UnicodeString();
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

// How long after the user's click or key a navigation counts as the user's own.
constexpr std::chrono::milliseconds kUserGesture{1000};

SentForm SentFormOf(const VARIANT* postData, const VARIANT* headers)
{
    SentForm sent;
    if (headers && V_VT(headers) == VT_BSTR && V_BSTR(headers))
        sent.headers.assign(V_BSTR(headers), SysStringLen(V_BSTR(headers)));
    SAFEARRAY* array = nullptr;
    if (postData && V_VT(postData) == (VT_ARRAY | VT_UI1))
        array = V_ARRAY(postData);
    else if (postData && V_VT(postData) == (VT_BYREF | VT_ARRAY | VT_UI1) && V_ARRAYREF(postData))
        array = *V_ARRAYREF(postData);
    if (!array || SafeArrayGetDim(array) != 1)
        return sent;
    sent.posted = true;
    LONG low = 0, high = -1;
    void* bytes = nullptr;
    if (SUCCEEDED(SafeArrayGetLBound(array, 1, &low)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &high)) &&
        high >= low && SUCCEEDED(SafeArrayAccessData(array, &bytes))) {
        const auto* first = static_cast<const unsigned char*>(bytes);
        sent.data.assign(first, first + (static_cast<std::size_t>(high) - static_cast<std::size_t>(low) + 1));
        SafeArrayUnaccessData(array);
    }
    return sent;
}

// The question before a page that a form's POST gave is loaded again with its data.
constexpr char8_t kResendQuestion[] =
    u8"Cette page a été affichée à partir des données d'un formulaire. Pour l'actualiser, ces "
    u8"données doivent être envoyées de nouveau, ce qui peut répéter une opération déjà faite "
    u8"(un enregistrement, une commande).\n\nEnvoyer les données de nouveau ?";

class EventSink;

} // namespace

constexpr wchar_t kHostWindowClass[] = L"ZelvoBrowser";

// The browser component's own window, the one child of the window that holds it: the control
// is hosted in it, and what the program shows over the page (the progress of a load) lies
// inside it too, so that the window's layout and the page's area do not change.
HWND CreateHostWindow(HWND parent)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kHostWindowClass;
    RegisterClassExW(&wc); // fails harmlessly once registered
    RECT client;
    GetClientRect(parent, &client);
    return CreateWindowExW(0, kHostWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                           client.right, client.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

struct Browser::Impl {
    Browser& owner;
    Window& parent;
    HWND window = nullptr; // the component's own window (CreateHostWindow), the control's site
    OleSite* site = nullptr;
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
    UnicodeString failedAddress;
    // What the top-level navigation under way, the page shown and the failed load sent.
    SentForm pendingForm, pageForm, failedForm;
    int menus = 0; // the program's menus of the page up, one inside the other

    Impl(Browser& browser, Window& window) : owner(browser), parent(window) {}

    void Resize(int width, int height)
    {
        if (window)
            MoveWindow(window, 0, 0, width, height, TRUE);
        if (owner.OnResize)
            owner.OnResize(width, height);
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
        oleObject->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site->ClientSite(), 0, window, &client);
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
        const UnicodeString url = TextOf(Argument(params, 1));
        if (IsTopLevel(frame.Get()) && owner.OnTopNavigation &&
            !owner.OnTopNavigation(url, SentFormOf(Argument(params, 4), Argument(params, 5)))) {
            SetFlag(Argument(params, 6));
            return;
        }
        if (IsTopLevel(frame.Get()) && owner.OnBeforeNavigate && !owner.OnBeforeNavigate(url)) {
            SetFlag(Argument(params, 6));
            return;
        }
        // Of the page, of any of its frames, in any window: an address that the control does
        // not load itself would go to another program of the system. Only what the core's
        // rule sends to the desktop goes there, and only on the user's own click or key;
        // the control itself hands it on. The event says nothing of who asked, so the
        // user's last input in a page, as the loops took it, stands for the click.
        if (!IsEngineResourcePage(url) &&
            WhereNavigationGoes(url, UserActedWithin(kUserGesture)) == NavigationTarget::Nowhere) {
            SetFlag(Argument(params, 6));
            return;
        }
        if (!frame || IsEngineResourcePage(url))
            return;
        if (IsTopLevel(frame.Get())) {
            failed.clear(); // the frames of the page that is left go with it
            failedAddress.clear();
            pendingForm = SentFormOf(Argument(params, 4), Argument(params, 5));
        } else
            ClearFailed(frame.Get());
    }

    void NavigateError(const DISPPARAMS* params)
    {
        // NavigateError(pDisp, URL, TargetFrameName, StatusCode, Cancel): not cancelled, so
        // the control shows its error page, from which the user can try again.
        ComPtr<IUnknown> frame = IdentityOf(Argument(params, 0));
        if (IsTopLevel(frame.Get()) && owner.OnTopNavigateError) {
            const VARIANT* status = Argument(params, 3);
            const long code = status && V_VT(status) == VT_I4 ? V_I4(status) : 0;
            if (owner.OnTopNavigateError(TextOf(Argument(params, 1)), code)) {
                SetFlag(Argument(params, 4));
                return;
            }
        }
        if (IsTopLevel(frame.Get())) {
            failedAddress = TextOf(Argument(params, 1));
            failedForm = pendingForm;
        }
        if (frame && !IsFailed(frame.Get()))
            failed.push_back(std::move(frame));
    }

    void NavigateComplete(const DISPPARAMS* params)
    {
        // NavigateComplete2(pDisp, URL): the page shown is the one whose request went last
        // (the control's own error page aside, which keeps the failed load's).
        if (IsTopLevel(IdentityOf(Argument(params, 0)).Get()) && !IsEngineResourcePage(TextOf(Argument(params, 1))))
            pageForm = pendingForm;
    }

    void DocumentComplete(const DISPPARAMS* params)
    {
        // DocumentComplete(pDisp, URL)
        const VARIANT* frame = Argument(params, 0);
        const VARIANT* url = Argument(params, 1);
        // The zoom is the HTML document object's: a document of another kind (XML, PDF) has
        // none, and the HTML page after it starts at 100 % in a new one. Set after each
        // top-level page, it holds on every page.
        if (frame && IsTopLevel(IdentityOf(frame).Get()))
            Zoom(parent.Dpi());
        if (!frame || !url || !owner.OnDocumentComplete)
            return;
        if (IsFailed(IdentityOf(frame).Get()))
            return;
        if (owner.OnTopDocumentComplete && IsTopLevel(IdentityOf(frame).Get()) &&
            !owner.OnTopDocumentComplete(TextOf(url)))
            return;
        owner.OnDocumentComplete(PageValueOf(*frame).Object(), PageValueOf(*url));
    }

    void NewWindow(const DISPPARAMS* params, bool withAddress)
    {
        // NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl); NewWindow2(ppDisp,
        // Cancel). A request already answered (the other of the two events) stays answered.
        IDispatch** slot = DispatchSlot(Argument(params, 0));
        const VARIANT* cancel = Argument(params, 1);
        if (!slot || *slot || FlagSet(cancel))
            return;
        const UnicodeString url = withAddress ? TextOf(Argument(params, 4)) : UnicodeString();
        ComPtr<IDispatch> answer;
        if (owner.OnNewWindow && (!withAddress || !url.empty()))
            answer = owner.OnNewWindow(url);
        if (answer) {
            *slot = answer.Get();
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

    void ProgressChange(const DISPPARAMS* params)
    {
        // ProgressChange(Progress, ProgressMax): -1 once the download is complete.
        const VARIANT* progress = Argument(params, 0);
        const VARIANT* most = Argument(params, 1);
        if (owner.OnProgressChange && progress && V_VT(progress) == VT_I4)
            owner.OnProgressChange(V_I4(progress), most && V_VT(most) == VT_I4 ? V_I4(most) : 0);
    }

    void TitleChange(const DISPPARAMS* params)
    {
        if (owner.OnTitleChange)
            owner.OnTitleChange(TextOf(Argument(params, 0)));
    }

    // The page at its monitor's scale. With DOCHOSTUIFLAG_DPI_AWARE the optical zoom is the
    // page's whole scale, in percent of 96 pixels per inch: the control starts at the
    // system's DPI (125 at 120 dpi), and 100 would draw the page at 96 dpi, too small.
    void Zoom(int dpi)
    {
        if (!webBrowser || dpi <= 0)
            return;
        VARIANT zoom;
        VariantInit(&zoom);
        V_VT(&zoom) = VT_I4;
        V_I4(&zoom) = MulDiv(100, dpi, kDesignDpi);
        webBrowser->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &zoom, nullptr);
    }

    // A refresh that the program sees: a load of the page's address, or of the address that
    // failed while the control shows its error page, as the control's own refresh would
    // load it but with the load events: kept out of the history (Back after it goes where
    // Back went before), past the cache for Ctrl+F5, and a page that a form's POST gave sent
    // again with the same data and headers once the user agrees, as the control asks too;
    // never fetched again as a plain GET of its address.
    void Refresh(bool pastCache)
    {
        if (owner.OnRefresh && owner.OnRefresh())
            return;
        const bool onErrorPage = !failedAddress.empty();
        const UnicodeString address = onErrorPage ? failedAddress : owner.LocationURL();
        if (address.empty() || !webBrowser)
            return;
        const SentForm sent = onErrorPage ? failedForm : pageForm;
        if (sent.posted && !AskToSendAgain())
            return;
        LoadAgain(address, sent, navNoHistory | (pastCache ? navNoReadFromCache : 0));
    }

    bool AskToSendAgain() { return AskBox(GetAncestor(window, GA_ROOT), kResendQuestion, ProgramName()); }

    void LoadAgain(const UnicodeString& address, const SentForm& sent, long navigation)
    {
        if (!webBrowser)
            return;
        VARIANT flags, target, postData, headers;
        for (VARIANT* v : {&flags, &target, &postData, &headers})
            VariantInit(v);
        V_VT(&flags) = VT_I4;
        V_I4(&flags) = navigation;
        if (sent.posted) {
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(sent.data.size()));
            void* bytes = nullptr;
            if (!array)
                return;
            if (!sent.data.empty() && SUCCEEDED(SafeArrayAccessData(array, &bytes))) {
                std::copy(sent.data.begin(), sent.data.end(), static_cast<unsigned char*>(bytes));
                SafeArrayUnaccessData(array);
            }
            V_VT(&postData) = VT_ARRAY | VT_UI1;
            V_ARRAY(&postData) = array;
        }
        if (!sent.headers.empty()) {
            V_VT(&headers) = VT_BSTR;
            V_BSTR(&headers) = SysAllocStringLen(sent.headers.data(), static_cast<UINT>(sent.headers.size()));
        }
        const std::wstring wide = WideFromUtf8(address);
        BSTR url = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        if (url)
            webBrowser->Navigate(url, &flags, &target, &postData, &headers);
        SysFreeString(url);
        for (VARIANT* v : {&headers, &postData, &target, &flags})
            VariantClear(v);
    }

    // The menu of the page's background: the commands of the control's own, its refresh
    // one that the program sees. Select All, Copy and Print go to the document that the
    // menu was opened on (`commandTarget`, an inner frame's or the page's), as the
    // control's own menu sends them; the refresh loads the whole page, its frames with it,
    // so that the program sees the load.
    void ContextMenu(POINT at, IUnknown* commandTarget)
    {
        ComPtr<IOleCommandTarget> document;
        if (commandTarget)
            commandTarget->QueryInterface(IID_IOleCommandTarget, document.OutVoid());
        enum : UINT { kRefresh = 1, kSelectAll, kCopy, kPrint };
        HMENU menu = CreatePopupMenu();
        if (!menu)
            return;
        const auto item = [&](UINT command, std::u8string_view text) {
            AppendMenuW(menu, MF_STRING, command, WideFromUtf8(text).c_str());
        };
        item(kRefresh, u8"&Actualiser");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        item(kSelectAll, u8"&Tout sélectionner");
        item(kCopy, u8"&Copier");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        item(kPrint, u8"&Imprimer...");
        // The menu closes when the user clicks elsewhere only if its window is in front.
        SetForegroundWindow(GetAncestor(window, GA_ROOT));
        ++menus;
        const UINT chosen = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window, nullptr));
        --menus;
        PostMessageW(window, WM_NULL, 0, 0);
        DestroyMenu(menu);
        if (chosen == kRefresh)
            Refresh(false);
        else if (chosen) {
            const OLECMDID command = chosen == kSelectAll ? OLECMDID_SELECTALL
                                     : chosen == kCopy    ? OLECMDID_COPY
                                                          : OLECMDID_PRINT;
            const OLECMDEXECOPT option = chosen == kPrint ? OLECMDEXECOPT_PROMPTUSER : OLECMDEXECOPT_DODEFAULT;
            if (document)
                document->Exec(nullptr, command, option, nullptr, nullptr);
            else if (webBrowser)
                webBrowser->ExecWB(command, option, nullptr, nullptr);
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
        case DISPID_NAVIGATECOMPLETE2:
            host_->NavigateComplete(params);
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
        case DISPID_PROGRESSCHANGE:
            host_->ProgressChange(params);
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
    owner.OnTopNavigation = nullptr;
    owner.OnTopNavigateError = nullptr;
    owner.OnTopDocumentComplete = nullptr;
    owner.OnRefresh = nullptr;
    owner.OnProgressChange = nullptr;
    owner.OnEscape = nullptr;
    owner.OnResize = nullptr;
    if (site) {
        site->OnEscape(nullptr);
        site->OnRefresh(nullptr);
        site->OnMenu(nullptr);
    }
    if (oleObject) {
        RemoveLiveControl(oleObject.Get());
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
        site->ClientSite()->Release();
        site = nullptr;
    }
}

Browser::Browser(Window& parent) : impl_(std::make_unique<Impl>(*this, parent))
{
    Impl& self = *impl_;
    self.window = CreateHostWindow(static_cast<HWND>(parent.Handle()));
    const HWND window = self.window;
    try {
        if (!window)
            Fail("CreateWindowExW(ZelvoBrowser)", HRESULT_FROM_WIN32(GetLastError()));
        self.site = OleSite::New(window);
        Check(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                               self.oleObject.OutVoid()),
              "CoCreateInstance(CLSID_WebBrowser)");
        Check(self.oleObject->SetClientSite(self.site->ClientSite()), "IOleObject::SetClientSite");
        OleSetContainedObject(self.oleObject.Get(), TRUE);
        RECT client;
        GetClientRect(window, &client);
        Check(self.oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, self.site->ClientSite(), 0,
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
    AddLiveControl(self.oleObject.Get());
    self.site->OnRefresh([this](bool pastCache) { impl_->Refresh(pastCache); });
    self.site->OnMenu([this](POINT at, IUnknown* commandTarget) { impl_->ContextMenu(at, commandTarget); });
    self.site->OnEscape([this] { return OnEscape && OnEscape(); });
    parent.OnDpiChange = [this](int dpi) { impl_->Zoom(dpi); };
    parent.OnResize = [this](int width, int height) { impl_->Resize(width, height); };
    parent.OnFocus = [this] { impl_->Focus(); };
    parent.OnActivation = [this](bool active) { impl_->Activation(active); };
}

Browser::~Browser()
{
    impl_->parent.OnResize = nullptr;
    impl_->TearDown();
}

void Browser::Navigate(const UnicodeString& url, const PageValue (&optional)[4])
{
    VARIANT flags, target, postData, headers;
    VARIANT* variants[] = {&flags, &target, &postData, &headers};
    for (VARIANT* v : variants)
        VariantInit(v);
    auto clear = [&] {
        for (VARIANT* v : {&headers, &postData, &target, &flags})
            VariantClear(v);
    };
    try {
        for (int i = 0; i < 4; ++i)
            ToVariant(optional[i], variants[i]);
    } catch (...) {
        clear();
        throw;
    }
    const std::wstring wide = WideFromUtf8(url);
    BSTR address = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!address) {
        clear();
        throw std::bad_alloc();
    }
    // What the control does when a load cannot start is its own: no status is used.
    impl_->webBrowser->Navigate(address, &flags, &target, &postData, &headers);
    SysFreeString(address);
    clear();
}

void Browser::LoadAgain(const UnicodeString& url, const SentForm& sent, long flags)
{
    impl_->LoadAgain(url, sent, flags);
}

bool Browser::AskToSendAgain()
{
    return impl_->AskToSendAgain();
}

bool Browser::Document(PageObjectPtr& document)
{
    document = nullptr;
    ComPtr<IDispatch> dispatch;
    const HRESULT status = impl_->webBrowser->get_Document(dispatch.Out());
    if (FAILED(status))
        return false;
    document = PageObjectOf(dispatch.Get());
    return true;
}

ComPtr<IDispatch> Browser::Application()
{
    ComPtr<IDispatch> dispatch;
    if (FAILED(impl_->webBrowser->get_Application(dispatch.Out())) || !dispatch)
        impl_->webBrowser->QueryInterface(IID_IDispatch, dispatch.OutVoid());
    return dispatch;
}

IWebBrowser2* Browser::Control() const
{
    return impl_->webBrowser.Get();
}

HWND Browser::HostWindow() const
{
    return impl_->window;
}

bool Browser::ShowingMenu() const
{
    return impl_->menus > 0;
}

UnicodeString Browser::LocationURL()
{
    BSTR address = nullptr;
    if (FAILED(impl_->webBrowser->get_LocationURL(&address)) || !address)
        return UnicodeString();
    const UnicodeString result = Utf8FromWide(std::wstring_view(address, SysStringLen(address)));
    SysFreeString(address);
    return result;
}

} // namespace native
