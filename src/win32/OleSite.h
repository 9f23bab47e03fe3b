#pragma once

// The site of a hosted control in its window, with the OLE container interfaces that the
// WebBrowser control asks of its host: client site, in-place site, frame (which keeps the
// control's active object for the event loop), document host (the control's own
// behaviour, at the monitor's DPI), its show-UI host (no page box over the program's own)
// and command target (script errors answered without a dialog).

#include <windows.h>
#include <docobj.h>
#include <mshtmhst.h>
#include <oleidl.h>

#include <functional>

namespace native {

class OleSite : public IOleClientSite,
                public IOleInPlaceSite,
                public IOleInPlaceFrame,
                public IDocHostUIHandler,
                public IOleCommandTarget {
public:
    // A new site for `window`, with one reference, which the caller owns.
    static OleSite* New(HWND window);
    // The window goes: the site lets go of it and of the control's active object.
    virtual void Detach() = 0;
    // What the control's refresh keys (F5, Ctrl+F5, Ctrl+R) do instead of its own refresh,
    // which loads the page unseen (`pastCache` for Ctrl+F5, which reloads past the cache);
    // and the menu of the page's background, shown at a point of the screen instead of the
    // control's. Null: nothing.
    virtual void OnRefresh(std::function<void(bool pastCache)> refresh) = 0;
    // The menu is given the command target of the document it was opened on (an inner
    // frame's, or the page's), or null when the control names none.
    virtual void OnMenu(std::function<void(POINT at, IUnknown* commandTarget)> menu) = 0;
    IOleClientSite* ClientSite() { return this; }

protected:
    virtual ~OleSite() = default;
};

} // namespace native
