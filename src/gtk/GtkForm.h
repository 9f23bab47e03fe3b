#pragma once

#include <functional>
#include <gtk/gtk.h>
#include <string>

#include "Downloads.h"
#include "GtkEventQueue.h"
#include "Forms.h"

// A top-level GTK window built from a form description.
class GtkFormPeer : public IFormPeer {
public:
    GtkFormPeer(const TFormDescription& description, GtkEventQueue& queue, Downloads& downloads,
                const std::string& programName);
    ~GtkFormPeer() override;

    std::unique_ptr<TCppWebBrowser> CreateBrowser() override;
    void Show() override;
    void Hide() override;

    GtkWindow* Window() const { return GTK_WINDOW(window_); }

    std::function<void()> OnDestroyed;

private:
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static void OnShow(GtkWidget*, gpointer self);
    static void OnRealize(GtkWidget*, gpointer self);
    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);

    TFormDescription description_;
    GtkEventQueue& queue_;
    Downloads& downloads_;
    GtkWidget* window_;
    std::string programName_;
};
