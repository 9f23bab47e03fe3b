#pragma once

#include <gtk/gtk.h>
#include <string>
#include <vector>

#include "EventQueue.h"
#include "compat.h"

// Pages that a page opens in a new window (a link with a target of its own, window.open):
// each in a window of its own that shares the main view's session, so the user stays
// logged in, titled by its page and its host and closable alone. Only web pages and the
// blank page open, and only a few windows at once. Their loads drive nothing: they have
// none of the main view's scripts. All of them close when this object goes, with the
// main view.
class Popups {
public:
    // `queue` tells whether the main window has closed.
    Popups(WebKitWebView* mainView, const EventQueue& queue);
    ~Popups();
    Popups(const Popups&) = delete;
    Popups& operator=(const Popups&) = delete;

    // The main window has closed: the new windows go from the screen with it, although
    // they are destroyed only with this object (the program may still be writing its
    // export), and no page opens another.
    void MainWindowClosed();

    // The title of the program's boxes, for the question before a form is sent again.
    void SetBoxCaption(const std::string& caption) { boxCaption_ = caption; }

private:
    static GtkWidget* OnCreate(WebKitWebView* opener, WebKitNavigationAction* action, gpointer self);
    void Show(WebKitWebView* view, const gchar* uri);
    static void OnClose(WebKitWebView* view, gpointer self);
    static void OnTitle(WebKitWebView* view, GParamSpec*, gpointer window);
    static void OnWindowDestroyed(GtkWidget* window, gpointer self);
    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer);
    static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean CloseEmptyWindow(gpointer data);
    static gboolean OnResubmit(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self);

    WebKitWebView* mainView_;
    WebKitWebContext* context_;
    std::vector<GtkWidget*> windows_;
    const EventQueue& queue_;
    std::string boxCaption_ = "Project1";
    // The idle closes of windows opened only for a download, removed with this object.
    struct PendingClose {
        Popups* self;
        GtkWidget* window;
        guint source;
    };
    std::vector<guint> pendingCloses_;
};
