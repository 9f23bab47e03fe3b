#pragma once

#include <functional>
#include <gtk/gtk.h>
#include <list>
#include <string>

// The small window "Téléchargement en cours" that stays once the main window has closed,
// while the files that the user chose to save are still coming: one row per file with its
// name, a progress bar and "Annuler". It only shows; the downloads themselves are driven by
// Downloads.
class DownloadProgress {
public:
    class Row;

    // `onClose` runs when the user closes the window or presses "Fermer".
    explicit DownloadProgress(std::function<void()> onClose);
    ~DownloadProgress();
    DownloadProgress(const DownloadProgress&) = delete;
    DownloadProgress& operator=(const DownloadProgress&) = delete;

    // A row for the file `name`; `onCancel` runs when its "Annuler" is pressed.
    Row& AddRow(const std::string& name, std::function<void()> onCancel);
    void Show();
    // Everything has ended but something failed: the window stays, with "Fermer", until the
    // user has seen it.
    void OfferClose();

    // Fraction done, 0 to 1; a negative value when the size is unknown.
    static void SetProgress(Row& row, double fraction);
    // The row's download is over: `status` says how; its "Annuler" goes.
    static void SetEnded(Row& row, const char* status);

private:
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static void OnCloseClicked(GtkButton*, gpointer self);
    static void OnCancelClicked(GtkButton*, gpointer row);

    std::function<void()> onClose_;
    GtkWidget* window_;
    GtkWidget* rows_;
    GtkWidget* close_;
    std::list<Row> list_;
};
