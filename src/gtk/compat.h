#pragma once

// Differences between WebKitGTK API versions, kept in this one place.

#include <webkit2/webkit2.h>

// The 4.1 API hands script messages over as WebKitJavascriptResult; the 6.0 API as JSCValue.
using ScriptMessage = WebKitJavascriptResult;
inline JSCValue* ScriptMessageValue(ScriptMessage* message)
{
    return webkit_javascript_result_get_js_value(message);
}

// The bubblewrap that WebKitGTK 4.1 runs to confine its web processes, and the
// namespaces that it asks for them.
constexpr const char* kEngineBubblewrap = "/usr/bin/bwrap";
inline constexpr const char* kEngineSandboxNamespaces[] = {"--unshare-uts", "--unshare-ipc", "--unshare-pid",
                                                           "--unshare-net"};
// The D-Bus proxy that it runs, confined too, for the buses that the web process may use.
constexpr const char* kEngineDBusProxy = "/usr/bin/xdg-dbus-proxy";
