#include "Popups.h"

#include <algorithm>

#include "BrowserKeys.h"
#include "Downloads.h"
#include "FormResubmission.h"
#include "Icon.h"
#include "NavigationPolicy.h"
#include "NewWindowRules.h"
#include "UnreachablePage.h"

namespace {

// Set on a new window's view once it has shown a page.
constexpr const char* kShownPage = "zelvo-page-shown";

// GLib's text is UTF-8 as `char`; the rules take it as the core's UTF-8 text.
std::u8string_view Utf8(const gchar* text)
{
    return text ? std::u8string_view(reinterpret_cast<const char8_t*>(text)) : std::u8string_view();
}

void SetTitle(GtkWidget* window, const gchar* pageTitle, const gchar* uri)
{
    gtk_window_set_title(GTK_WINDOW(window), reinterpret_cast<const char*>(NewWindowTitle(Utf8(pageTitle), Utf8(uri)).c_str()));
}

} // namespace

Popups::Popups(WebKitWebView* mainView, const EventQueue& queue)
    : mainView_(mainView), context_(WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_view_get_context(mainView)))),
      queue_(queue)
{
    g_signal_connect(mainView_, "create", G_CALLBACK(&Popups::OnCreate), this);
    g_signal_connect(context_, "download-started", G_CALLBACK(&Popups::OnDownloadStarted), this);
}

Popups::~Popups()
{
    g_signal_handlers_disconnect_by_data(mainView_, this);
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
    // A window still waiting to be closed for its download must not reach this object later.
    for (guint source : pendingCloses_)
        g_source_remove(source);
    pendingCloses_.clear();
    const std::vector<GtkWidget*> windows = std::move(windows_);
    windows_.clear();
    for (GtkWidget* window : windows) {
        g_signal_handlers_disconnect_by_data(window, this);
        gtk_widget_destroy(window);
    }
}

void Popups::MainWindowClosed()
{
    for (GtkWidget* window : windows_)
        gtk_widget_hide(window);
}

GtkWidget* Popups::OnCreate(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data)
{
    // The page opens in a view of its own on the same context, so with the same session
    // (cookies), but not related to the opener: a related view would share the opener's
    // scripts in the web process, and its loads would reach the system as the main view's.
    // The opener therefore gets no handle on the new window.
    // The program, not the engine, starts this load, so the engine's refusal of local
    // pages to remote ones never runs for it: every page but a web page or the blank page
    // is refused here, and so is any window beyond the few that may be open at once.
    auto& self = *static_cast<Popups*>(data);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (self.queue_.Closed() || !uri || OpenOnDesktop(opener, action) || !OpensInNewWindow(Utf8(uri)) ||
        self.windows_.size() >= kMaxNewWindows)
        return nullptr;
    WebKitUserContentManager* none = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(opener),
                                              "settings", webkit_web_view_get_settings(opener),
                                              "user-content-manager", none, nullptr));
    g_object_unref(none);
    g_signal_connect(view, "close", G_CALLBACK(&Popups::OnClose), data);
    g_signal_connect(view, "create", G_CALLBACK(&Popups::OnCreate), data);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Popups::OnResubmit), data);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&DecideNavigationPolicy), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(&ShowUnreachablePageOfAnySite), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(&Popups::OnLoadChanged), nullptr);
    ConnectFrenchContextMenu(view);
    ConnectBrowserKeys(view, nullptr);
    self.Show(view, uri);
    webkit_web_view_load_request(view, request);
    return nullptr;
}

void Popups::Show(WebKitWebView* view, const gchar* uri)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), kNewWindowWidth, kNewWindowHeight);
    SetWindowIcon(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    SetTitle(window, "", uri);
    g_signal_connect(view, "notify::title", G_CALLBACK(&Popups::OnTitle), window);
    g_signal_connect(view, "notify::uri", G_CALLBACK(&Popups::OnTitle), window);
    g_signal_connect(window, "destroy", G_CALLBACK(&Popups::OnWindowDestroyed), this);
    windows_.push_back(window);
    gtk_widget_show_all(window);
}

void Popups::OnClose(WebKitWebView* view, gpointer)
{
    // The page closed itself (window.close).
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

void Popups::OnTitle(WebKitWebView* view, GParamSpec*, gpointer window)
{
    // Never the program's own caption: the host that the page comes from always shows. A
    // view whose page is gone (its web process ended) has no address, and its window keeps
    // the title of its last page.
    const gchar* title = webkit_web_view_get_title(view);
    const gchar* uri = webkit_web_view_get_uri(view);
    if (!uri || !*uri)
        return;
    SetTitle(GTK_WIDGET(window), title, uri);
}

void Popups::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        g_object_set_data(G_OBJECT(view), kShownPage, GINT_TO_POINTER(1));
}

void Popups::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    // A window opened only to download an attachment never shows a page: it goes as the
    // download starts, which goes on without it, and no longer counts among the windows.
    auto& self = *static_cast<Popups*>(data);
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view || g_object_get_data(G_OBJECT(view), kShownPage))
        return;
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (std::find(self.windows_.begin(), self.windows_.end(), window) == self.windows_.end())
        return;
    // Not inside the engine's signal.
    auto* pending = new PendingClose{&self, window, 0};
    pending->source = g_idle_add_full(G_PRIORITY_DEFAULT, &Popups::CloseEmptyWindow, pending,
                                      [](gpointer data) { delete static_cast<PendingClose*>(data); });
    self.pendingCloses_.push_back(pending->source);
}

gboolean Popups::CloseEmptyWindow(gpointer data)
{
    const auto& pending = *static_cast<PendingClose*>(data);
    Popups& self = *pending.self;
    auto& sources = self.pendingCloses_;
    sources.erase(std::remove(sources.begin(), sources.end(), pending.source), sources.end());
    if (std::find(self.windows_.begin(), self.windows_.end(), pending.window) != self.windows_.end())
        gtk_widget_destroy(pending.window);
    return G_SOURCE_REMOVE;
}

gboolean Popups::OnResubmit(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer data)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED)
        return FALSE;
    AskBeforeSendingAgain(view, decision, static_cast<Popups*>(data)->boxCaption_.c_str());
    return TRUE;
}

void Popups::OnWindowDestroyed(GtkWidget* window, gpointer data)
{
    auto& windows = static_cast<Popups*>(data)->windows_;
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}
