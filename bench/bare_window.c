/* The reference for the benchmarks: a bare WebKitGTK window of the same size and engine
 * settings as the configurator window, loading one address. It runs until it is killed.
 * When the engine tells the window that the page has loaded, it prints "loaded" and that
 * moment (the real-time clock, in nanoseconds), then asks the page for one script value and
 * prints "answered" and the moment of the answer: no program's first call after the load
 * can be answered sooner. */

#include <stdio.h>
#include <time.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void print_moment(const char* what)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    printf("%s %lld\n", what, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    fflush(stdout);
}

static void on_answer(GObject* view, GAsyncResult* result, gpointer data)
{
    (void)data;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
    print_moment("answered");
    if (value)
        g_object_unref(value);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    print_moment("loaded");
    webkit_web_view_evaluate_javascript(view, "0", -1, NULL, NULL, NULL, on_answer, NULL);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        g_printerr("usage: bare_window URL\n");
        return 2;
    }
    gtk_init(NULL, NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1442, 818);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(context, TRUE); /* as Project1's web process */
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
    g_object_unref(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
