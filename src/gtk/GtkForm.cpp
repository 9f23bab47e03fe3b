#include "GtkForm.h"

#include "Icon.h"
#include "SysUtils.h"
#include "WebKitBrowser.h"

GtkFormPeer::GtkFormPeer(const TFormDescription& description, GtkEventQueue& queue, Downloads& downloads,
                         const std::string& programName)
    : description_(description), queue_(queue), downloads_(downloads), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      programName_(programName)
{
    g_object_ref_sink(window_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_widget_set_name(window_, Utf8Chars(description.Name));
    gtk_window_set_title(window, Utf8Chars(description.Caption));
    gtk_window_set_role(window, Utf8Chars(description.Name));
    gtk_window_set_default_size(window, description.ClientWidth, description.ClientHeight);
    gtk_window_set_resizable(window, description.Sizeable);
    if (description.ScreenCenter)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    SetWindowIcon(window);

    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkFormPeer::OnDelete), this);
    g_signal_connect(window_, "show", G_CALLBACK(&GtkFormPeer::OnShow), this);
    g_signal_connect(window_, "realize", G_CALLBACK(&GtkFormPeer::OnRealize), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkFormPeer::OnWindowState), this);
}

GtkFormPeer::~GtkFormPeer()
{
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    if (OnDestroyed)
        OnDestroyed();
}

std::unique_ptr<TCppWebBrowser> GtkFormPeer::CreateBrowser()
{
    auto browser = std::make_unique<WebKitBrowser>(queue_);
    browser->SetBoxCaption(programName_);
    downloads_.Offer(webkit_web_view_get_context(browser->View()));
    gtk_container_add(GTK_CONTAINER(window_), browser->Widget());
    return browser;
}

void GtkFormPeer::Show()
{
    gtk_widget_show_all(window_);
}

void GtkFormPeer::Hide()
{
    gtk_widget_hide(window_);
}

gboolean GtkFormPeer::OnDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    // The window stays alive until its owner destroys it: the close is only asked for.
    auto& self = *static_cast<GtkFormPeer*>(data);
    if (self.OnCloseRequest)
        self.OnCloseRequest();
    return TRUE;
}

void GtkFormPeer::OnShow(GtkWidget*, gpointer data)
{
    // The window is mapped whether or not a window manager ever gives it the focus.
    auto& self = *static_cast<GtkFormPeer*>(data);
    if (self.OnFirstShown)
        self.OnFirstShown();
}

void GtkFormPeer::OnRealize(GtkWidget* widget, gpointer data)
{
    auto& self = *static_cast<GtkFormPeer*>(data);
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (!self.description_.CanMaximize && gdkWindow) {
        // With GDK_FUNC_ALL / GDK_DECOR_ALL set, the other bits name what is taken away.
        gdk_window_set_functions(gdkWindow, GdkWMFunction(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
        gdk_window_set_decorations(gdkWindow, GdkWMDecoration(GDK_DECOR_ALL | GDK_DECOR_MAXIMIZE));
    }
}

gboolean GtkFormPeer::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto& self = *static_cast<GtkFormPeer*>(data);
    if (!self.description_.CanMaximize && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
        (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED))
        gtk_window_unmaximize(GTK_WINDOW(self.window_));
    return FALSE;
}
