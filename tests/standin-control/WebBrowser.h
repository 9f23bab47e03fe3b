#pragma once

// The stand-in for the WebBrowser control: what a host sees of the control (its OLE
// object, in-place activation, IWebBrowser2 and the DWebBrowserEvents2 connection point),
// with pages played from the test's scenario instead of loaded, and everything the host
// asks of it written to the record.

#include <windows.h>

// A new control with one reference, answering `riid`.
HRESULT CreateStandinBrowser(REFIID riid, void** out);

// Controls alive in the process (the module stays loaded while there are any).
LONG LiveBrowsers();
