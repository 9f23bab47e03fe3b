#pragma once

// The protocol of late-bound calls into the page: each access is one operation of the
// system's runtime in its own isolated script world, with its values given as arguments
// (never spliced into code), and its result awaited with a bounded wait that also ends when
// the web process dies, the browser goes or the window is closed.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "GtkEventQueue.h"
#include "browser.h"
#include "compat.h"

// The isolated script world in which the system reaches the page.
inline constexpr const char* kWorldName = "zelvo";

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using JscValuePtr = std::unique_ptr<JSCValue, GObjectDeleter>;

// The text of a script value, with every byte the page gave.
UnicodeString StringOf(JSCValue* value);

// The part of the browser that page objects reach. It outlives the browser while they
// hold it, and then refuses every call.
class PageSession : public std::enable_shared_from_this<PageSession> {
public:
    PageSession(GtkEventQueue& queue, WebKitWebView* view);

    void Detach() { view_ = nullptr; }
    // Keeps a text that the web process sent as bytes, for the answer that names it.
    void TextArrived(WebKitUserMessage* message);
    void ProcessTerminated() { processDead_ = true; }
    void ProcessBack() { processDead_ = false; }

    // The top-level document, or null when there is none.
    PageObjectPtr Document();

    // Runs one operation of the world's runtime and waits for its result.
    JscValuePtr Call(const char* op, gint64 id, const std::string& key, const UnicodeString& name,
                     const char* kind, GVariant* argument);
    // Asks the page to forget a handle, without waiting.
    void Release(gint64 id, const std::string& key);

    // The page value that an answer of the runtime stands for; raises an Exception for
    // an answer that says the access failed.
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
    PageValue TakeText(guint64 number, const UnicodeString& name);
    GVariant* Arguments(const char* op, gint64 id, const std::string& key, const UnicodeString& name,
                        const char* kind, GVariant* argument);

    GtkEventQueue& queue_;
    WebKitWebView* view_;
    bool processDead_ = false;
    // Texts sent as bytes during the current call, by their message's number; none for a
    // message whose file was refused.
    std::map<guint64, std::optional<PageValue>> texts_;
    std::string body_;
};
