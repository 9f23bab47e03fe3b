#include "NavigationPolicy.h"

#include <string>

#include "Downloads.h"
#include "NewWindowRules.h"

namespace {

std::u8string_view Utf8(const gchar* text)
{
    return text ? std::u8string_view(reinterpret_cast<const char8_t*>(text)) : std::u8string_view();
}

// The schemes whose pages the engine itself loads; any other it could only fail to show.
bool EngineShows(const gchar* uri)
{
    gchar* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
    if (!scheme)
        return false;
    bool shows = false;
    for (const char* known : {"http", "https", "about", "data", "blob", "file", "javascript"})
        shows = shows || g_ascii_strcasecmp(scheme, known) == 0;
    g_free(scheme);
    return shows;
}

const gchar* AddressOf(WebKitNavigationAction* action)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

} // namespace

bool OpenOnDesktop(WebKitWebView* view, WebKitNavigationAction* action)
{
    const gchar* uri = AddressOf(action);
    if (!uri || !GoesToDesktop(Utf8(uri)))
        return false;
    // Only the user's own click: a page's script may not start programs of the desktop.
    if (webkit_navigation_action_is_user_gesture(action)) {
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, uri, GDK_CURRENT_TIME, nullptr);
    }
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
    if (EngineShows(uri))
        return FALSE;
    OpenOnDesktop(view, action);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}
