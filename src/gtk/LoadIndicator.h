#pragma once

#include <gtk/gtk.h>

#include "compat.h"

// What shows that a page is on its way, laid over the top of the browser's area inside the
// browser component, so that neither the window's layout nor the page's area changes: a thin
// progress bar fed by the view's load progress, and, over a configurator page that has been
// loading for a while, a notice that it is slow and that Échap stops it. No timer stops a
// page that is still arriving.
class LoadIndicator {
public:
    LoadIndicator(GtkOverlay* overlay, WebKitWebView* view);
    ~LoadIndicator();
    LoadIndicator(const LoadIndicator&) = delete;
    LoadIndicator& operator=(const LoadIndicator&) = delete;

private:
    static void OnProgress(WebKitWebView*, GParamSpec*, gpointer self);
    static void OnLoading(WebKitWebView*, GParamSpec*, gpointer self);
    static gboolean OnSlow(gpointer self);

    WebKitWebView* view_;
    GtkWidget* bar_;
    GtkWidget* notice_;
    guint slowTimer_ = 0;
};
