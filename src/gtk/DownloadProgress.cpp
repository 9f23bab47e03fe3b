#include "DownloadProgress.h"

#include <utility>

#include "Icon.h"

class DownloadProgress::Row {
public:
    std::function<void()> onCancel;
    GtkWidget* bar = nullptr;
    GtkWidget* status = nullptr;
    GtkWidget* cancel = nullptr;
};

namespace {

constexpr const char* kTitle = "Téléchargement en cours";
constexpr const char* kHeading = "La fenêtre du configurateur est fermée ; le programme s'arrête quand ces fichiers sont arrivés.";
constexpr int kWidth = 460;

} // namespace

DownloadProgress::DownloadProgress(std::function<void()> onClose)
    : onClose_(std::move(onClose)), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL))
{
    g_object_ref_sink(window_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, kTitle);
    gtk_window_set_default_size(window, kWidth, -1);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    SetWindowIcon(window);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_container_add(GTK_CONTAINER(window_), box);
    GtkWidget* heading = gtk_label_new(kHeading);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_label_set_line_wrap(GTK_LABEL(heading), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(heading), 50);
    gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
    rows_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_box_pack_start(GTK_BOX(box), rows_, FALSE, FALSE, 0);
    close_ = gtk_button_new_with_mnemonic("_Fermer");
    gtk_widget_set_halign(close_, GTK_ALIGN_END);
    gtk_widget_set_no_show_all(close_, TRUE);
    gtk_box_pack_end(GTK_BOX(box), close_, FALSE, FALSE, 0);

    g_signal_connect(window_, "delete-event", G_CALLBACK(&DownloadProgress::OnDelete), this);
    g_signal_connect(close_, "clicked", G_CALLBACK(&DownloadProgress::OnCloseClicked), this);
}

DownloadProgress::~DownloadProgress()
{
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(close_, this);
    for (Row& row : list_)
        if (row.cancel)
            g_signal_handlers_disconnect_by_data(row.cancel, &row);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

DownloadProgress::Row& DownloadProgress::AddRow(const std::string& name, std::function<void()> onCancel)
{
    Row& row = list_.emplace_back();
    row.onCancel = std::move(onCancel);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    GtkWidget* label = gtk_label_new(name.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_widget_set_hexpand(label, TRUE);
    row.bar = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(row.bar), TRUE);
    gtk_widget_set_valign(row.bar, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(row.bar, TRUE);
    row.status = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(row.status), 0);
    gtk_label_set_line_wrap(GTK_LABEL(row.status), TRUE);
    gtk_widget_set_no_show_all(row.status, TRUE);
    row.cancel = gtk_button_new_with_mnemonic("_Annuler");
    gtk_widget_set_valign(row.cancel, GTK_ALIGN_CENTER);
    g_signal_connect(row.cancel, "clicked", G_CALLBACK(&DownloadProgress::OnCancelClicked), &row);

    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), row.bar, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), row.cancel, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), row.status, 0, 2, 2, 1);
    gtk_box_pack_start(GTK_BOX(rows_), grid, FALSE, FALSE, 0);
    gtk_widget_show_all(grid);
    SetProgress(row, 0);
    return row;
}

void DownloadProgress::Show()
{
    gtk_widget_show_all(window_);
}

void DownloadProgress::OfferClose()
{
    gtk_widget_show(close_);
    gtk_widget_grab_focus(close_);
}

void DownloadProgress::SetProgress(Row& row, double fraction)
{
    auto* bar = GTK_PROGRESS_BAR(row.bar);
    if (fraction < 0) {
        gtk_progress_bar_pulse(bar);
        gtk_progress_bar_set_text(bar, "");
        return;
    }
    gtk_progress_bar_set_fraction(bar, fraction);
    gchar* percent = g_strdup_printf("%d %%", static_cast<int>(fraction * 100));
    gtk_progress_bar_set_text(bar, percent);
    g_free(percent);
}

void DownloadProgress::SetEnded(Row& row, const char* status)
{
    if (row.cancel) {
        g_signal_handlers_disconnect_by_data(row.cancel, &row);
        gtk_widget_destroy(row.cancel);
        row.cancel = nullptr;
    }
    gtk_label_set_text(GTK_LABEL(row.status), status);
    gtk_widget_show(row.status);
}

gboolean DownloadProgress::OnDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<DownloadProgress*>(data)->onClose_();
    return TRUE;
}

void DownloadProgress::OnCloseClicked(GtkButton*, gpointer data)
{
    static_cast<DownloadProgress*>(data)->onClose_();
}

void DownloadProgress::OnCancelClicked(GtkButton*, gpointer data)
{
    auto& row = *static_cast<Row*>(data);
    // Copied: the handler may end the row.
    const auto cancel = row.onCancel;
    if (cancel)
        cancel();
}
