#include "PageSession.h"

#include <unistd.h>
#include <utility>

#include <gio/gunixfdlist.h>

#include "Exception.h"
#include "Scripts.h"
#include "SysUtils.h"
#include "TextChannel.h"

namespace {

// Long enough for the text of a page of tens of megabytes; a wait also ends at once when
// the web process dies or the window is closed.
constexpr guint kScriptTimeoutMs = 300000;
constexpr guint kDeathGraceMs = 500;
// The message that carries a text as bytes is sent before the answer that names it; this
// only bounds the wait should it never come.
constexpr guint kTextMessageTimeoutMs = 10000;

JscValuePtr Property(JSCValue* object, const char* name)
{
    return JscValuePtr(jsc_value_object_get_property(object, name));
}

std::string PlainString(JSCValue* value)
{
    gchar* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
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

UnicodeString StringOf(JSCValue* value)
{
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    UnicodeString text = Utf8Text(data ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

PageSession::PageSession(GtkEventQueue& queue, WebKitWebView* view)
    : queue_(queue), view_(view),
      body_(std::string(kWorldScript) + "\nreturn zelvo.run(op, id, key, name, kind, arg);")
{
}

namespace {

// A page object, known by its handle in the world's runtime.
class ScriptObject : public PageObject {
public:
    ScriptObject(std::weak_ptr<PageSession> session, gint64 id, std::string key)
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

    std::weak_ptr<PageSession> session_;
    gint64 id_;
    std::string key_;
};

} // namespace

GVariant* PageSession::Arguments(const char* op, gint64 id, const std::string& key,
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

void PageSession::Finished(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<std::shared_ptr<Pending>> holder(static_cast<std::shared_ptr<Pending>*>(data));
    Pending& pending = **holder;
    pending.value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                          &pending.error);
    pending.done = true;
}

gboolean PageSession::TimedOut(gpointer data)
{
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

template <typename Done>
bool PageSession::WaitUntil(Done done, guint timeoutMs)
{
    bool timedOut = false;
    const guint timer = g_timeout_add(timeoutMs, &PageSession::TimedOut, &timedOut);
    queue_.RunWhile([&] { return !done() && !timedOut && !processDead_ && view_ && !queue_.Closed(); });
    if (!timedOut)
        g_source_remove(timer);
    return !timedOut;
}

JscValuePtr PageSession::Call(const char* op, gint64 id, const std::string& key, const UnicodeString& name,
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
                                                   kWorldName, "zelvo://world", cancellable, &PageSession::Finished,
                                                   new std::shared_ptr<Pending>(pending));
    g_variant_unref(arguments);

    // Keep this session alive through the wait even if the browser goes meanwhile.
    const auto self = shared_from_this();
    {
        EventQueue::Hold hold(queue_);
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
    if (!pending->done && queue_.Closed())
        throw Exception(u8"La fenêtre a été fermée pendant la lecture de la page.");
    if (!pending->done)
        throw Exception(u8"La page ne répond pas.");
    if (pending->error)
        throw Exception(u8"La page n'a pas pu être lue : elle a changé ou s'est fermée pendant la lecture.");
    return JscValuePtr(std::exchange(pending->value, nullptr));
}

void PageSession::TextArrived(WebKitUserMessage* message)
{
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* files = webkit_user_message_get_fd_list(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kTextChannelParameters)) || !files ||
        g_unix_fd_list_get_length(files) != 1)
        return;
    guint64 number = 0, size = 0;
    gboolean ansi = FALSE;
    g_variant_get(parameters, kTextChannelParameters, &number, &size, &ansi);
    std::optional<PageValue>& text = texts_[number];
    text.reset();
    const int fd = g_unix_fd_list_get(files, 0, nullptr);
    if (fd < 0)
        return;
    if (ansi) {
        HeldAnsiText bytes;
        if (ReadSentAnsiText(fd, size, bytes))
            text = PageValue(PageValue::AnsiText{std::move(bytes), nullptr});
    } else {
        PageValue::LentText lent;
        if (ReadSentText(fd, size, lent))
            text = PageValue(std::move(lent));
    }
    close(fd);
}

PageValue PageSession::TakeText(guint64 number, const UnicodeString& name)
{
    {
        EventQueue::Hold hold(queue_);
        WaitUntil([&] { return texts_.count(number) != 0; }, kTextMessageTimeoutMs);
    }
    const auto found = texts_.find(number);
    std::optional<PageValue> text;
    if (found != texts_.end())
        text = std::move(found->second);
    texts_.clear();
    if (!text)
        throw Exception(u8"Le texte de « " + name + u8" » n'est pas parvenu de la page.");
    return std::move(*text);
}

void PageSession::Release(gint64 id, const std::string& key)
{
    if (!view_ || processDead_)
        return;
    GVariant* arguments = Arguments("release", id, key, u8"", "", nullptr);
    webkit_web_view_call_async_javascript_function(view_, body_.c_str(), static_cast<gssize>(body_.size()), arguments,
                                                   kWorldName, "zelvo://world", nullptr, nullptr, nullptr);
}

PageValue PageSession::ToPageValue(JSCValue* result, const UnicodeString& name)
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
        return TakeText(static_cast<guint64>(jsc_value_to_double(Property(result, "v").get())), name);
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

PageObjectPtr PageSession::Document()
{
    const JscValuePtr result = Call("document", 0, "", u8"", "", nullptr);
    return ToPageValue(result.get(), u8"document").Object();
}
