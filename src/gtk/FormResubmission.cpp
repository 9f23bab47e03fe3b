#include "FormResubmission.h"

#include <gtk/gtk.h>

namespace {

struct Question {
    WebKitPolicyDecision* decision;
    bool answered = false;
};

void OnResponse(GtkDialog* dialog, gint response, gpointer data)
{
    auto& question = *static_cast<Question*>(data);
    if (!question.answered) {
        question.answered = true;
        if (response == GTK_RESPONSE_ACCEPT)
            webkit_policy_decision_use(question.decision);
        else
            webkit_policy_decision_ignore(question.decision);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void OnDestroyed(GtkWidget*, gpointer data)
{
    auto* question = static_cast<Question*>(data);
    if (!question->answered)
        webkit_policy_decision_ignore(question->decision);
    g_object_unref(question->decision);
    delete question;
}

} // namespace

void AskBeforeSendingAgain(WebKitWebView* view, WebKitPolicyDecision* decision, const char* caption)
{
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                               "Renvoyer le formulaire ?");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        "Cette page a \xC3\xA9t\xC3\xA9 obtenue en envoyant un formulaire. L'afficher de nouveau renvoie ses "
        "donn\xC3\xA9" "es au configurateur.");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Annuler", GTK_RESPONSE_CANCEL, "Renvoyer", GTK_RESPONSE_ACCEPT, nullptr);
    // Enter alone sends nothing.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), caption);
    // A question box is named after its kind, in English, unless it is named here.
    atk_object_set_name(gtk_widget_get_accessible(dialog), caption);
    gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    auto* question = new Question{WEBKIT_POLICY_DECISION(g_object_ref(decision))};
    g_signal_connect(dialog, "response", G_CALLBACK(&OnResponse), question);
    g_signal_connect(dialog, "destroy", G_CALLBACK(&OnDestroyed), question);
    gtk_widget_show_all(dialog);
}
