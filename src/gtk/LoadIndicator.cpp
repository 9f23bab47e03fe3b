#include "LoadIndicator.h"

#include <string>

#include "LoadRetry.h"

namespace {

constexpr const char* kStyle =
    "progressbar.zelvo-chargement trough, progressbar.zelvo-chargement progress { min-height: 3px; }"
    "progressbar.zelvo-chargement trough { background: transparent; border: none; }"
    ".zelvo-lent { background-color: rgba(32, 32, 32, 0.92); color: #ffffff; border-radius: 6px; }";

} // namespace

LoadIndicator::LoadIndicator(GtkOverlay* overlay, WebKitWebView* view)
    : view_(view), bar_(gtk_progress_bar_new()), notice_(gtk_label_new(nullptr))
{
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "osd");
    gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "zelvo-chargement");
    gtk_widget_set_halign(bar_, GTK_ALIGN_FILL);
    gtk_widget_set_valign(bar_, GTK_ALIGN_START);
    gtk_widget_set_no_show_all(bar_, TRUE);
    atk_object_set_name(gtk_widget_get_accessible(bar_), "Chargement de la page");
    gtk_overlay_add_overlay(overlay, bar_);
    gtk_overlay_set_overlay_pass_through(overlay, bar_, TRUE);

    const std::u8string_view text = SlowLoadNotice();
    gtk_label_set_text(GTK_LABEL(notice_), std::string(text.begin(), text.end()).c_str());
    gtk_widget_set_margin_start(notice_, 18);
    gtk_widget_set_margin_end(notice_, 18);
    gtk_widget_set_margin_top(notice_, 10);
    gtk_widget_set_margin_bottom(notice_, 10);
    GtkWidget* box = gtk_event_box_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "zelvo-lent");
    gtk_style_context_add_provider(gtk_widget_get_style_context(box), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_container_add(GTK_CONTAINER(box), notice_);
    gtk_widget_show(notice_);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_START);
    gtk_widget_set_margin_top(box, 10);
    gtk_widget_set_no_show_all(box, TRUE);
    // Announced by a screen reader as it appears.
    atk_object_set_role(gtk_widget_get_accessible(notice_), ATK_ROLE_NOTIFICATION);
    gtk_overlay_add_overlay(overlay, box);
    gtk_overlay_set_overlay_pass_through(overlay, box, TRUE);
    notice_ = box;
    g_object_unref(css);

    g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(&LoadIndicator::OnProgress), this);
    g_signal_connect(view_, "notify::is-loading", G_CALLBACK(&LoadIndicator::OnLoading), this);
}

LoadIndicator::~LoadIndicator()
{
    g_signal_handlers_disconnect_by_data(view_, this);
    if (slowTimer_)
        g_source_remove(slowTimer_);
}

void LoadIndicator::OnProgress(WebKitWebView* view, GParamSpec*, gpointer data)
{
    auto& self = *static_cast<LoadIndicator*>(data);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(self.bar_), webkit_web_view_get_estimated_load_progress(view));
}

void LoadIndicator::OnLoading(WebKitWebView* view, GParamSpec*, gpointer data)
{
    auto& self = *static_cast<LoadIndicator*>(data);
    if (self.slowTimer_)
        g_source_remove(self.slowTimer_);
    self.slowTimer_ = 0;
    gtk_widget_hide(self.notice_);
    if (!webkit_web_view_is_loading(view)) {
        gtk_widget_hide(self.bar_);
        return;
    }
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(self.bar_), webkit_web_view_get_estimated_load_progress(view));
    gtk_widget_show(self.bar_);
    const gchar* uri = webkit_web_view_get_uri(view);
    if (uri && IsConfiguratorAddress(reinterpret_cast<const char8_t*>(uri)))
        self.slowTimer_ = g_timeout_add(static_cast<guint>(kSlowLoadMs), &LoadIndicator::OnSlow, &self);
}

gboolean LoadIndicator::OnSlow(gpointer data)
{
    auto& self = *static_cast<LoadIndicator*>(data);
    self.slowTimer_ = 0;
    gtk_widget_show(self.notice_);
    return G_SOURCE_REMOVE;
}
