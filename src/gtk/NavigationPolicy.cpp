#include "NavigationPolicy.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <string>
#include <unistd.h>

#include "Downloads.h"
#include "NavigationRules.h"

namespace {

std::u8string_view Utf8(const gchar* text)
{
    return text ? std::u8string_view(reinterpret_cast<const char8_t*>(text)) : std::u8string_view();
}

// Starts the desktop's program for `uri` with its standard streams on /dev/null rather than
// the program's: a host that reads the program's output to its end must not wait for a
// mail program that the user keeps open after the program has ended. Where the desktop
// names no program of its own for the scheme, GTK's launch (which may go through a portal)
// is used as it is.
void ShowOnDesktop(GtkWindow* window, const gchar* uri)
{
    gchar* scheme = g_uri_parse_scheme(uri);
    GAppInfo* application = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
    g_free(scheme);
    const int nothing = application && G_IS_DESKTOP_APP_INFO(application) ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    bool launched = false;
    if (nothing >= 0) {
        GdkDisplay* display = window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
        GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
        GList uris{const_cast<gchar*>(uri), nullptr, nullptr};
        launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
                       G_DESKTOP_APP_INFO(application), &uris, G_APP_LAUNCH_CONTEXT(context), G_SPAWN_SEARCH_PATH,
                       nullptr, nullptr, nullptr, nullptr, nothing, nothing, nothing, nullptr) != FALSE;
        g_object_unref(context);
        ::close(nothing);
    }
    if (application)
        g_object_unref(application);
    if (!launched)
        gtk_show_uri_on_window(window, uri, GDK_CURRENT_TIME, nullptr);
}

const gchar* AddressOf(WebKitNavigationAction* action)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

} // namespace

bool OpenOnDesktop(WebKitWebView* view, WebKitNavigationAction* action)
{
    // Only what the engine counts as the user's own gesture: a click on a link, or a page's
    // script that sets the address or opens a window while it handles that click, as
    // browsers let it; a script that runs without the user (when the page loads, say)
    // starts nothing.
    const gchar* uri = AddressOf(action);
    if (!uri || WhereNavigationGoes(Utf8(uri), webkit_navigation_action_is_user_gesture(action)) !=
                    NavigationTarget::Desktop)
        return false;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    ShowOnDesktop(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri);
    return true;
}

gboolean DecideNavigationPolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return OfferUnshownResponsesForDownload(view, decision, type, nullptr);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = AddressOf(action);
    if (uri && WhereNavigationGoes(Utf8(uri), false) == NavigationTarget::Page)
        return FALSE;
    OpenOnDesktop(view, action);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}
