// The engine-neutral page runtime alone, in a real engine's isolated script world, with a
// transport of the test's own: what another engine's glue can rely on.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

#include "Scripts.h"

namespace {

const char kPage[] = R"(<!doctype html><html><head><title>Essai</title></head><body>
<form><input id="nom" value="abcdefgh"><input id="nombre" type="number" value="1.5">
<input id="grand" type="number" value="2147483648"><select id="choix"><option>un</option></select></form>
<p id="texte">Bonjour</p></body></html>)";

// The transport of these tests: a put argument arrives as {s: text} and is taken as is; a
// text of at least 8 characters is "carried" as its length, one of exactly 9 makes the
// channel throw.
const char kTransport[] = R"(
const transport = {
  longText: s => { if (s.length === 9) throw new Error('channel down'); return s.length >= 8 ? 'n' + s.length : null; },
  value: arg => (typeof arg === 'object' ? arg.s : arg),
};
const rt = globalThis.__testRuntime ??= zelvoPageRuntime(transport);
const doc = rt.run('document');
const get = (h, name) => rt.run('x', h.id, h.key, name, 'get');
const call = (h, name, arg) => rt.run('x', h.id, h.key, name, 'call', arg);
const put = (h, name, arg) => rt.run('x', h.id, h.key, name, 'put', arg);
const byId = id => call(doc, 'getElementById', id);
)";

class PageRuntime : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gtk_init(nullptr, nullptr);
        window = gtk_offscreen_window_new();
        view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        bool loaded = false;
        const gulong handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                                                    if (event == WEBKIT_LOAD_FINISHED)
                                                        *static_cast<bool*>(done) = true;
                                                }),
                                                &loaded);
        webkit_web_view_load_html(view, kPage, "http://127.0.0.1/essai");
        Spin(loaded);
        g_signal_handler_disconnect(view, handler);
        ASSERT_TRUE(loaded) << "the page did not load";
    }
    static void TearDownTestSuite() { gtk_widget_destroy(window); }

    static void Spin(const bool& done)
    {
        const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        while (!done && g_get_monotonic_time() < deadline)
            g_main_context_iteration(nullptr, TRUE);
    }

    // The JSON of what the script's last expression gives, run in the isolated world
    // `world` after the runtime and the transport.
    static std::string Run(const std::string& script, const char* world = "zelvo-essai")
    {
        struct Result {
            bool done = false;
            std::string text;
        } result;
        const std::string whole = "(() => {" + std::string(kPageRuntimeScript) + kTransport + "return JSON.stringify((() => {" +
                                  script + "})());})()";
        webkit_web_view_evaluate_javascript(
            view, whole.c_str(), -1, world, nullptr, nullptr,
            [](GObject* source, GAsyncResult* async, gpointer data) {
                auto* r = static_cast<Result*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
                if (value) {
                    char* s = jsc_value_to_string(value);
                    r->text = s;
                    g_free(s);
                    g_object_unref(value);
                } else {
                    r->text = std::string("script error: ") + (error ? error->message : "?");
                    g_clear_error(&error);
                }
                r->done = true;
            },
            &result);
        Spin(result.done);
        return result.done ? result.text : "no answer";
    }

    static GtkWidget* window;
    static WebKitWebView* view;
};

GtkWidget* PageRuntime::window = nullptr;
WebKitWebView* PageRuntime::view = nullptr;

TEST_F(PageRuntime, LateBoundAccessAsTheProgramSeesIt)
{
    const struct {
        const char* what;
        const char* script;
        const char* expected;
    } cases[] = {
        {"a member by another case", "return get(doc, 'TITLE');", R"({"t":"str","v":"Essai"})"},
        {"an own member of the object first", "return get(byId('nom'), 'Id');", R"({"t":"str","v":"nom"})"},
        {"All on an element, in document order", "const all = get(call(doc, 'querySelector', 'form'), 'ALL'); return [get(all, 'length'), get(call(all, 'item', 3), 'tagName')];",
         R"([{"t":"int","v":5},{"t":"str","v":"SELECT"}])"},
        {"All is not made up for the document", "return get(doc, 'all').t;", R"("obj")"},
        {"whole numbers in 32 bits apart from the others", "return [get(byId('nombre'), 'valueAsNumber'), get(byId('grand'), 'valueAsNumber'), get(byId('nom'), 'maxLength')];",
         R"([{"t":"num","v":1.5},{"t":"num","v":2147483648},{"t":"int","v":-1}])"},
        {"nothing and no object", "return [get(byId('nom'), 'onclick'), call(doc, 'getElementById', 'absent')];", R"([{"t":"null"},{"t":"null"}])"},
        {"an unknown member", "return get(doc, 'pasDeCeNom');", R"({"t":"unknown"})"},
        {"a call of what is no method", "return call(doc, 'title', 0);", R"({"t":"notmethod"})"},
        {"a call that throws", "return call(doc, 'querySelector', '[').t;", R"("error")"},
        {"a lone surrogate", "const p = byId('texte'); put(p, 'textContent', 'a\\uD800b'); return get(p, 'textContent');",
         "{\"t\":\"str\",\"v\":\"a\xEF\xBF\xBD" "b\"}"}, // U+FFFD in UTF-8
        {"a long text on the transport's channel", "put(byId('nom'), 'value', 'abcdefghij'); return get(byId('nom'), 'value');", R"({"t":"bytes","v":"n10"})"},
        {"the usual way when the channel throws", "put(byId('nom'), 'value', 'abcdefghi'); return get(byId('nom'), 'value');", R"({"t":"str","v":"abcdefghi"})"},
        {"a put argument as the transport reads it", "put(byId('nom'), 'value', {s: 'xy'}); return get(byId('nom'), 'value');", R"({"t":"str","v":"xy"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.script), c.expected) << c.what;
}

TEST_F(PageRuntime, SettingAFieldsValueFiresTheEventsOfTyping)
{
    const char* script = R"(
        const seen = [];
        const field = document.getElementById('nom');
        for (const type of ['input', 'change'])
          document.addEventListener(type, e => seen.push(type + ':' + e.target.id + ':' + e.target.value));
        put(byId('nom'), 'value', 'abc');
        put(byId('texte'), 'title', 'pas un champ');
        return seen;)";
    EXPECT_EQ(Run(script), R"(["input:nom:abc","change:nom:abc"])");
}

TEST_F(PageRuntime, HandlesReachOnlyTheirOwnRuntime)
{
    // A handle kept from one runtime, given to another, a wrong key, a released handle.
    EXPECT_EQ(Run("globalThis.kept = byId('nom'); return get(kept, 'id').t;"), R"("str")");
    EXPECT_EQ(Run("const other = zelvoPageRuntime(transport); return other.run('x', kept.id, kept.key, 'id', 'get');"),
              R"({"t":"gone"})");
    EXPECT_EQ(Run("return rt.run('x', kept.id, kept.key + '0', 'id', 'get');"), R"({"t":"gone"})");
    EXPECT_EQ(Run("rt.run('release', kept.id, 'autre'); const still = get(kept, 'id').t;"
                  "rt.run('release', kept.id, kept.key); return [still, get(kept, 'id').t];"),
              R"(["str","gone"])");
    // Another world has another global object: nothing of this one is there.
    EXPECT_EQ(Run("return typeof globalThis.kept;", "zelvo-autre"), R"("undefined")");
}

} // namespace
