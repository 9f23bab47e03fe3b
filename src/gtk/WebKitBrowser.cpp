#include "WebKitBrowser.h"

#include <string>

#include "AnsiText.h"
#include "BrowserKeys.h"
#include "CodePageConversion.h"
#include "Downloads.h"
#include "NavigationPolicy.h"
#include "Scripts.h"
#include "Sandbox.h"
#include "SysUtils.h"
#include "TextChannel.h"

namespace {

constexpr const char* kCompleteHandler = "zelvoDocumentComplete";

// The folder of the program's web process extension, beside the program itself; empty
// when it is not there, and the page's texts then come as script values.
std::string WebExtensionsDirectory()
{
    gchar* program = g_file_read_link("/proc/self/exe", nullptr);
    if (!program)
        return {};
    gchar* folder = g_path_get_dirname(program);
    gchar* extensions = g_build_filename(folder, "web-extensions", nullptr);
    std::string result = g_file_test(extensions, G_FILE_TEST_IS_DIR) ? extensions : "";
    g_free(extensions);
    g_free(folder);
    g_free(program);
    return result;
}

} // namespace

WebKitBrowser::WebKitBrowser(GtkEventQueue& queue) : queue_(queue), content_(webkit_user_content_manager_new())
{
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kCompleteHandler, kWorldName);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kDocumentCompleteScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        kWorldName, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);

    // Nothing of a session (cookies, caches, storage) is kept on disk after the run.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    // The pages come from the network and the program holds the user's password: their
    // web process runs confined (bubblewrap), which must be set before its first view,
    // wherever the confinement can start at all.
    webkit_web_context_set_sandbox_enabled(context, WebProcessSandboxCanStart() ? TRUE : FALSE);
    // The extension that brings long texts of the page across as bytes, told the name of
    // the world it serves and the code page that the texts may come in.
    const std::string extensions = WebExtensionsDirectory();
    if (!extensions.empty()) {
        webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
        const char* codePage = code_page::HasTable(AnsiCodePageName()) ? AnsiCodePageName() : "";
        webkit_web_context_set_web_extensions_initialization_user_data(
            context, g_variant_new(kTextChannelStartParameters, kWorldName, codePage));
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_, "web-context",
                                         context, nullptr));
    g_object_unref(context);
    g_object_ref_sink(view_);
    // As the operating system's control did, a page may open windows of its own.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_), TRUE);
    popups_ = std::make_unique<Popups>(view_, queue_);
    // The new windows leave the screen with the main window, even while the export is
    // still being written.
    queue_.OnStop = [this] { popups_->MainWindowClosed(); };
    session_ = std::make_shared<PageSession>(queue_, view_);
    AddLoadHandling();

    g_signal_connect(content_, (std::string("script-message-received::") + kCompleteHandler).c_str(),
                     G_CALLBACK(&WebKitBrowser::OnScriptMessage), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitBrowser::OnProcessTerminated), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitBrowser::OnLoadChanged), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitBrowser::OnDecidePolicy), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(&WebKitBrowser::OnUserMessage), this);
}

WebKitBrowser::~WebKitBrowser()
{
    queue_.OnStop = nullptr;
    recovery_.reset();
    indicator_.reset();
    popups_.reset();
    session_->Detach();
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    if (GtkWidget* parent = gtk_widget_get_parent(component_))
        gtk_container_remove(GTK_CONTAINER(parent), component_);
    gtk_container_remove(GTK_CONTAINER(component_), GTK_WIDGET(view_));
    g_object_unref(component_);
    g_object_unref(view_);
    g_object_unref(content_);
}

void WebKitBrowser::AddLoadHandling()
{
    // The component lays the load's progress over the view; the window keeps one child,
    // and the page's area is the view's whole area.
    component_ = gtk_overlay_new();
    g_object_ref_sink(component_);
    gtk_container_add(GTK_CONTAINER(component_), GTK_WIDGET(view_));
    indicator_ = std::make_unique<LoadIndicator>(GTK_OVERLAY(component_), view_);
    // Before the browser's own policy handler: the own page's buttons and the answers that
    // say the configurator is not there are decided here.
    recovery_ = std::make_unique<LoadRecovery>(view_);
    ConnectBrowserKeys(view_, recovery_.get());
    ConnectFrenchContextMenu(view_);
}

void WebKitBrowser::Navigate(const UnicodeString& URL, PageValue*, PageValue*, PageValue*, PageValue*)
{
    // No flags, target frame, data to post or extra headers are ever given.
    webkit_web_view_load_uri(view_, Utf8Chars(URL));
}

bool WebKitBrowser::GetDocument(PageObjectPtr& document)
{
    document = session_->Document();
    return true;
}

void WebKitBrowser::OnScriptMessage(WebKitUserContentManager*, ScriptMessage* message, gpointer data)
{
    auto& self = *static_cast<WebKitBrowser*>(data);
    JSCValue* value = ScriptMessageValue(message);
    if (!value || !jsc_value_is_string(value))
        return;
    PageValue address(StringOf(value));
    self.queue_.PostPageEvent([&self, address = std::move(address)] {
        if (self.OnDocumentComplete)
            self.OnDocumentComplete(&self, nullptr, address);
    });
}

void WebKitBrowser::OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    static_cast<WebKitBrowser*>(data)->session_->ProcessTerminated();
}

void WebKitBrowser::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<WebKitBrowser*>(data)->session_->ProcessBack();
}

gboolean WebKitBrowser::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    if (g_strcmp0(webkit_user_message_get_name(message), kTextChannelMessage) != 0)
        return FALSE;
    static_cast<WebKitBrowser*>(data)->session_->TextArrived(message);
    return TRUE;
}

gboolean WebKitBrowser::OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer)
{
    return DecideNavigationPolicy(view, decision, type, nullptr);
}
