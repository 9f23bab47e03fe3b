#include "Downloads.h"

#include <gtk/gtk.h>

namespace {

GtkWindow* WindowOf(WebKitDownload* download)
{
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    return top && GTK_IS_WINDOW(top) && gtk_widget_get_visible(top) ? GTK_WINDOW(top) : nullptr;
}

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer)
{
    GtkWidget* chooser = gtk_file_chooser_dialog_new("Enregistrer le fichier", WindowOf(download),
                                                     GTK_FILE_CHOOSER_ACTION_SAVE, "_Annuler", GTK_RESPONSE_CANCEL,
                                                     "_Enregistrer", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_local_only(files, TRUE);
    // The name the server gives, without any folder it may hold.
    gchar* name = g_path_get_basename(suggestedName && *suggestedName ? suggestedName : "telechargement");
    gtk_file_chooser_set_current_name(files, name);
    g_free(name);
    const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    gtk_file_chooser_set_current_folder(files, folder ? folder : g_get_home_dir());

    const bool chosen = gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT;
    gchar* destination = chosen ? gtk_file_chooser_get_uri(files) : nullptr;
    gtk_widget_destroy(chooser);
    if (destination) {
        // The chooser has already asked whether to replace a file of that name.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, destination);
        g_free(destination);
    } else {
        webkit_download_cancel(download);
    }
    return TRUE;
}

void OnFailed(WebKitDownload* download, GError* error, gpointer)
{
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        return;
    GtkWidget* box = gtk_message_dialog_new(WindowOf(download), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                            "Le fichier n'a pas pu \xC3\xAAtre enregistr\xC3\xA9.");
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(&OnDecideDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(&OnFailed), nullptr);
}

} // namespace

void OfferDownloads(WebKitWebContext* context)
{
    g_signal_connect(context, "download-started", G_CALLBACK(&OnDownloadStarted), nullptr);
}

gboolean OfferUnshownResponsesForDownload(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
        !webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    return FALSE;
}
