#include "OleSite.h"

#include <utility>

#include "ActiveObjects.h"
#include "Com.h"

namespace native {

namespace {

// IDocHostShowUI, which the toolchain declares without a library that defines its id.
constexpr IID kDocHostShowUI = {0xc4d244b0, 0xd43e, 0x11cf, {0x89, 0x3b, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x1a}};

// CGID_DocHostCommandHandler, the command group in which the control asks its host about
// script errors.
constexpr GUID kDocHostCommandHandler = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

// Whether `message` presses `key`, with Ctrl held when `control` is set. Ctrl with Alt is
// AltGr, which types a character on many keyboards (AltGr+N is a letter in Polish): no
// Ctrl shortcut then, as an accelerator table without Alt does not match either.
bool IsKeyDown(const MSG& message, WPARAM key, bool control)
{
    return message.message == WM_KEYDOWN && message.wParam == key &&
           (!control || (GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0));
}

class Site final : public OleSite, public IDocHostShowUI, private RefCounted {
public:
    explicit Site(HWND window) : window_(window) {}
    void Detach() override
    {
        if (window_)
            native::SetActiveObject(window_, nullptr);
        window_ = nullptr;
        onRefresh_ = nullptr;
        onMenu_ = nullptr;
    }
    void OnRefresh(std::function<void(bool pastCache)> refresh) override { onRefresh_ = std::move(refresh); }
    void OnMenu(std::function<void(POINT at, IUnknown* commandTarget)> menu) override { onMenu_ = std::move(menu); }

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
        else if (IsEqualIID(riid, kDocHostShowUI))
            *out = static_cast<IDocHostShowUI*>(this);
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

    // IDocHostUIHandler: the control's own behaviour, at the monitor's DPI, but for its
    // refresh. The control's menu of the page's background refreshes the page without any
    // load event; the program's, with the same commands, loads it instead. The menus of
    // links, images, fields and selections stay the control's.
    // The control names the document under the pointer by its command target
    // (pcmdtReserved): the menu's commands go there, to an inner frame's document when the
    // menu was opened on one.
    STDMETHODIMP ShowContextMenu(DWORD id, POINT* at, IUnknown* commandTarget, IDispatch*) override
    {
        if (id != CONTEXT_MENU_DEFAULT || !at || !onMenu_)
            return S_FALSE;
        // The menu's loop runs under this call, and the handler may be let go meanwhile.
        const auto menu = onMenu_;
        menu(*at, commandTarget);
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
    // The control offers each key here before it acts on it; S_OK keeps the key from it. A
    // refresh key loads the page's address instead of the control's unseen refresh; the
    // control's "new window" key opens the system's browser, outside the program: dropped.
    STDMETHODIMP TranslateAccelerator(LPMSG message, const GUID*, DWORD) override
    {
        if (!message)
            return S_FALSE;
        if (IsKeyDown(*message, VK_F5, false) || IsKeyDown(*message, 'R', true)) {
            if (onRefresh_)
                onRefresh_(IsKeyDown(*message, VK_F5, true));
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

    // IDocHostShowUI: the control asks here before it shows a page's alert or confirm in a
    // box of its own. While a box of the program's is up, the page's box is not raised over
    // it (EnableModeless(FALSE) holds only the control's modeless windows): an alert is
    // answered at once and shown once the program's boxes have closed; any other question
    // (a confirm) is answered Cancel, nothing agreed to unseen. Otherwise the control's own.
    STDMETHODIMP ShowMessage(HWND owner, LPOLESTR text, LPOLESTR caption, DWORD type, LPOLESTR, DWORD,
                             LRESULT* result) override
    {
        if (!ProgramBoxUp())
            return S_FALSE;
        const bool alert = (type & MB_TYPEMASK) == MB_OK;
        if (result)
            *result = alert ? IDOK : IDCANCEL;
        if (alert)
            ShowPageMessageLater(owner ? owner : window_, text ? text : L"", caption ? caption : L"", type);
        return S_OK;
    }
    STDMETHODIMP ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override { return S_FALSE; }

    // IOleCommandTarget: a script error is answered at once, without a dialog, and the
    // page's scripts go on; every other command is the control's own. A null group is the
    // standard one, which this site knows but has no commands of.
    STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override
    {
        if (group && !IsEqualGUID(*group, kDocHostCommandHandler))
            return OLECMDERR_E_UNKNOWNGROUP;
        if (!commands && count)
            return E_POINTER;
        // Of the known groups, none of whose commands is the site's: each command is
        // neither supported nor enabled, and has no text.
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
    std::function<void(bool pastCache)> onRefresh_;
    std::function<void(POINT at, IUnknown* commandTarget)> onMenu_;
};

} // namespace

OleSite* OleSite::New(HWND window)
{
    return new Site(window);
}

} // namespace native
