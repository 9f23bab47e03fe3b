#include "WebKitBrowser.h"

#include <chrono>
#include <map>
#include <optional>
#include <unistd.h>
#include <utility>

#include <gio/gunixfdlist.h>

#include "Downloads.h"
#include "Exception.h"
#include "Scripts.h"
#include "Sandbox.h"
#include "SysUtils.h"
#include "TextChannel.h"
#include "UnreachablePage.h"

namespace {

constexpr const char* kWorldName = "zelvo";
constexpr const char* kCompleteHandler = "zelvoDocumentComplete";
// Long enough for the text of a page of tens of megabytes; a wait also ends at once when
// the web process dies or the window is closed.
constexpr guint kScriptTimeoutMs = 300000;
constexpr guint kDeathGraceMs = 500;
// The message that carries a text as bytes is sent before the answer that names it; this
// only bounds the wait should it never come.
constexpr guint kTextMessageTimeoutMs = 10000;

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using JscValuePtr = std::unique_ptr<JSCValue, GObjectDeleter>;

JscValuePtr Property(JSCValue* object, const char* name)
{
    return JscValuePtr(jsc_value_object_get_property(object, name));
}

UnicodeString StringOf(JSCValue* value)
{
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    UnicodeString text = Utf8Text(data ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

std::string PlainString(JSCValue* value)
{
    gchar* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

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

// A string for the page. A GVariant string cannot hold NUL, and the engine takes only
// numbers, strings and dictionaries, so such a text goes as a dictionary of its pieces
// ("n" of them, keyed "0", "1", ...), which the page joins again.
GVariant* StringArgument(const UnicodeString& text)
{
    if (text.find(u8'\0') == UnicodeString::npos)
        return g_variant_new_string(Utf8Chars(text));
    GVariantBuilder pieces;
    g_variant_builder_init(&pieces, G_VARIANT_TYPE_VARDICT);
    std::size_t start = 0;
    gint32 count = 0;
    while (true) {
        const std::size_t end = text.find(u8'\0', start);
        const UnicodeString piece = text.substr(start, end == UnicodeString::npos ? UnicodeString::npos : end - start);
        g_variant_builder_add(&pieces, "{sv}", std::to_string(count++).c_str(), g_variant_new_string(Utf8Chars(piece)));
        if (end == UnicodeString::npos)
            break;
        start = end + 1;
    }
    g_variant_builder_add(&pieces, "{sv}", "n", g_variant_new_int32(count));
    return g_variant_builder_end(&pieces);
}

} // namespace

class WebKitBrowser::Session : public std::enable_shared_from_this<Session> {
public:
    Session(EventQueue& queue, WebKitWebView* view) : queue_(queue), view_(view) {}

    void Detach() { view_ = nullptr; }
    // Keeps a text that the web process sent as bytes, for the answer that names it.
    void TextArrived(WebKitUserMessage* message);
    void ProcessTerminated() { processDead_ = true; }
    void ProcessBack() { processDead_ = false; }

    // Runs one operation of the world's runtime and waits for its result.
    JscValuePtr Call(const char* op, gint64 id, const std::string& key, const UnicodeString& name,
                     const char* kind, GVariant* argument);
    // Asks the page to forget a handle, without waiting.
    void Release(gint64 id, const std::string& key);

    PageValue ToPageValue(JSCValue* result, const UnicodeString& name);

private:
    struct Pending {
        bool done = false;
        JSCValue* value = nullptr;
        GError* error = nullptr;
        ~Pending()
        {
            if (value)
                g_object_unref(value);
            if (error)
                g_error_free(error);
        }
    };
    static void Finished(GObject* source, GAsyncResult* result, gpointer data);
    static gboolean TimedOut(gpointer data);
    // Runs the main loop until `done` holds, the web process dies, the browser goes or the
    // window is closed, for at most `timeoutMs`; false when the time ran out.
    template <typename Done>
    bool WaitUntil(Done done, guint timeoutMs);
    UnicodeString TakeText(guint64 number, const UnicodeString& name);
    GVariant* Arguments(const char* op, gint64 id, const std::string& key, const UnicodeString& name,
                        const char* kind, GVariant* argument);

    EventQueue& queue_;
    WebKitWebView* view_;
    bool processDead_ = false;
    // Texts sent as bytes during the current call, by their message's number; none for a
    // message whose file was refused.
    std::map<guint64, std::optional<UnicodeString>> texts_;
    std::string body_ = std::string(kWorldScript) + "\nreturn zelvo.run(op, id, key, name, kind, arg);";
};

namespace {

// A page object, known by its handle in the world's runtime.
class ScriptObject : public PageObject {
public:
    ScriptObject(std::weak_ptr<WebKitBrowser::Session> session, gint64 id, std::string key)
        : session_(std::move(session)), id_(id), key_(std::move(key))
    {
    }
    ~ScriptObject() override
    {
        if (auto session = session_.lock())
            session->Release(id_, key_);
    }

    PageValue Get(const UnicodeString& name) override { return Access(name, "get", nullptr); }
    PageValue Call(const UnicodeString& name, std::int32_t argument) override
    {
        return Access(name, "call", g_variant_new_int32(argument));
    }
    void Put(const UnicodeString& name, const UnicodeString& value) override
    {
        Access(name, "put", StringArgument(value));
    }

private:
    PageValue Access(const UnicodeString& name, const char* kind, GVariant* argument);

    std::weak_ptr<WebKitBrowser::Session> session_;
    gint64 id_;
    std::string key_;
};

} // namespace

GVariant* WebKitBrowser::Session::Arguments(const char* op, gint64 id, const std::string& key,
                                            const UnicodeString& name, const char* kind, GVariant* argument)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "op", g_variant_new_string(op));
    g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_int64(id));
    g_variant_builder_add(&builder, "{sv}", "key", g_variant_new_string(key.c_str()));
    g_variant_builder_add(&builder, "{sv}", "name", StringArgument(name));
    g_variant_builder_add(&builder, "{sv}", "kind", g_variant_new_string(kind));
    g_variant_builder_add(&builder, "{sv}", "arg", argument ? argument : g_variant_new_int32(0));
    return g_variant_builder_end(&builder);
}

void WebKitBrowser::Session::Finished(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<std::shared_ptr<Pending>> holder(static_cast<std::shared_ptr<Pending>*>(data));
    Pending& pending = **holder;
    pending.value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                          &pending.error);
    pending.done = true;
}

gboolean WebKitBrowser::Session::TimedOut(gpointer data)
{
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

template <typename Done>
bool WebKitBrowser::Session::WaitUntil(Done done, guint timeoutMs)
{
    bool timedOut = false;
    const guint timer = g_timeout_add(timeoutMs, &Session::TimedOut, &timedOut);
    while (!done() && !timedOut && !processDead_ && view_ && !queue_.Stopped())
        g_main_context_iteration(nullptr, TRUE);
    if (!timedOut)
        g_source_remove(timer);
    return !timedOut;
}

JscValuePtr WebKitBrowser::Session::Call(const char* op, gint64 id, const std::string& key, const UnicodeString& name,
                                         const char* kind, GVariant* argument)
{
    GVariant* arguments = Arguments(op, id, key, name, kind, argument);
    g_variant_ref_sink(arguments);
    if (!view_ || processDead_) {
        g_variant_unref(arguments);
        throw Exception(u8"Le navigateur intégré s'est arrêté : la page est inaccessible.");
    }
    auto pending = std::make_shared<Pending>();
    GCancellable* cancellable = g_cancellable_new();
    // Texts of an earlier call that were never claimed are of no use any more.
    texts_.clear();
    webkit_web_view_call_async_javascript_function(view_, body_.c_str(), static_cast<gssize>(body_.size()), arguments,
                                                   kWorldName, "zelvo://world", cancellable, &Session::Finished,
                                                   new std::shared_ptr<Pending>(pending));
    g_variant_unref(arguments);

    // Keep this session alive through the wait even if the browser goes meanwhile.
    const auto self = shared_from_this();
    {
        EventQueue::WaitScope hold(queue_);
        WaitUntil([&] { return pending->done; }, kScriptTimeoutMs);
        if (pending->done && pending->error) {
            // A web process that dies fails the call before its death is announced; give
            // the announcement a moment, so that the error says what happened.
            WaitUntil([] { return false; }, kDeathGraceMs);
        }
    }
    if (!pending->done)
        g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);

    if (processDead_ || !view_)
        throw Exception(u8"Le navigateur intégré s'est arrêté : la page est inaccessible.");
    if (!pending->done && queue_.Stopped())
        throw Exception(u8"La fenêtre a été fermée pendant la lecture de la page.");
    if (!pending->done)
        throw Exception(u8"La page ne répond pas.");
    if (pending->error)
        throw Exception(u8"La page n'a pas pu être lue : elle a changé ou s'est fermée pendant la lecture.");
    return JscValuePtr(std::exchange(pending->value, nullptr));
}

void WebKitBrowser::Session::TextArrived(WebKitUserMessage* message)
{
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* files = webkit_user_message_get_fd_list(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kTextChannelParameters)) || !files ||
        g_unix_fd_list_get_length(files) != 1)
        return;
    guint64 number = 0, size = 0;
    g_variant_get(parameters, kTextChannelParameters, &number, &size);
    std::optional<UnicodeString>& text = texts_[number];
    text.reset();
    const int fd = g_unix_fd_list_get(files, 0, nullptr);
    if (fd < 0)
        return;
    UnicodeString bytes;
    if (ReadSentText(fd, size, bytes))
        text = std::move(bytes);
    close(fd);
}

UnicodeString WebKitBrowser::Session::TakeText(guint64 number, const UnicodeString& name)
{
    {
        EventQueue::WaitScope hold(queue_);
        WaitUntil([&] { return texts_.count(number) != 0; }, kTextMessageTimeoutMs);
    }
    const auto found = texts_.find(number);
    std::optional<UnicodeString> text;
    if (found != texts_.end())
        text = std::move(found->second);
    texts_.clear();
    if (!text)
        throw Exception(u8"Le texte de « " + name + u8" » n'est pas parvenu de la page.");
    return std::move(*text);
}

void WebKitBrowser::Session::Release(gint64 id, const std::string& key)
{
    if (!view_ || processDead_)
        return;
    GVariant* arguments = Arguments("release", id, key, u8"", "", nullptr);
    webkit_web_view_call_async_javascript_function(view_, body_.c_str(), static_cast<gssize>(body_.size()), arguments,
                                                   kWorldName, "zelvo://world", nullptr, nullptr, nullptr);
}

PageValue WebKitBrowser::Session::ToPageValue(JSCValue* result, const UnicodeString& name)
{
    if (!result || !jsc_value_is_object(result))
        throw Exception(u8"Réponse inattendue de la page pour « " + name + u8" ».");
    const std::string type = PlainString(Property(result, "t").get());
    if (type == "empty")
        return PageValue();
    if (type == "null")
        return PageValue(PageValue::Null{});
    if (type == "bool")
        return PageValue(static_cast<bool>(jsc_value_to_boolean(Property(result, "v").get())));
    if (type == "int")
        return PageValue(static_cast<std::int32_t>(jsc_value_to_int32(Property(result, "v").get())));
    if (type == "num")
        return PageValue(jsc_value_to_double(Property(result, "v").get()));
    if (type == "str")
        return PageValue(StringOf(Property(result, "v").get()));
    if (type == "bytes")
        return PageValue(TakeText(static_cast<guint64>(jsc_value_to_double(Property(result, "v").get())), name));
    if (type == "obj") {
        const auto id = static_cast<gint64>(jsc_value_to_double(Property(result, "id").get()));
        return PageValue(PageObjectPtr(
            std::make_shared<ScriptObject>(weak_from_this(), id, PlainString(Property(result, "key").get()))));
    }
    if (type == "unknown")
        throw Exception(u8"Nom inconnu : « " + name + u8" ».");
    if (type == "notmethod")
        throw Exception(u8"« " + name + u8" » n'est pas une méthode.");
    if (type == "gone")
        throw Exception(u8"Accès à « " + name + u8" » impossible : la page a changé.");
    if (type == "error")
        throw Exception(u8"Échec de l'accès à « " + name + u8" » : " + StringOf(Property(result, "v").get()));
    throw Exception(u8"Réponse inattendue de la page pour « " + name + u8" ».");
}

PageValue ScriptObject::Access(const UnicodeString& name, const char* kind, GVariant* argument)
{
    const auto session = session_.lock();
    if (!session) {
        if (argument)
            g_variant_unref(g_variant_ref_sink(argument));
        throw Exception(u8"Le navigateur intégré n'existe plus.");
    }
    const JscValuePtr result = session->Call("invoke", id_, key_, name, kind, argument);
    return session->ToPageValue(result.get(), name);
}

WebKitBrowser::WebKitBrowser(EventQueue& queue) : queue_(queue), content_(webkit_user_content_manager_new())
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
    // the world it serves.
    const std::string extensions = WebExtensionsDirectory();
    if (!extensions.empty()) {
        webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(kWorldName));
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_, "web-context",
                                         context, nullptr));
    g_object_unref(context);
    g_object_ref_sink(view_);
    // As the operating system's control did, a page may open windows of its own.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_), TRUE);
    popups_ = std::make_unique<Popups>(view_);
    session_ = std::make_shared<Session>(queue_, view_);

    g_signal_connect(content_, (std::string("script-message-received::") + kCompleteHandler).c_str(),
                     G_CALLBACK(&WebKitBrowser::OnScriptMessage), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitBrowser::OnProcessTerminated), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitBrowser::OnLoadChanged), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitBrowser::OnDecidePolicy), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&ShowUnreachablePage), nullptr);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(&WebKitBrowser::OnUserMessage), this);
}

WebKitBrowser::~WebKitBrowser()
{
    popups_.reset();
    session_->Detach();
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_)))
        gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
    g_object_unref(view_);
    g_object_unref(content_);
}

void WebKitBrowser::Navigate(const UnicodeString& URL, PageValue*, PageValue*, PageValue*, PageValue*)
{
    // No flags, target frame, data to post or extra headers are ever given.
    webkit_web_view_load_uri(view_, Utf8Chars(URL));
}

bool WebKitBrowser::GetDocument(PageObjectPtr& document)
{
    const JscValuePtr result = session_->Call("document", 0, "", u8"", "", nullptr);
    document = session_->ToPageValue(result.get(), u8"document").Object();
    return true;
}

void WebKitBrowser::OnScriptMessage(WebKitUserContentManager*, ScriptMessage* message, gpointer data)
{
    auto& self = *static_cast<WebKitBrowser*>(data);
    JSCValue* value = ScriptMessageValue(message);
    if (!value || !jsc_value_is_string(value))
        return;
    PageValue address(StringOf(value));
    self.queue_.Post([&self, address = std::move(address)] {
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
    return OfferUnshownResponsesForDownload(view, decision, type, nullptr);
}
