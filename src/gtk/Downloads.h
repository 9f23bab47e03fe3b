#pragma once

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DownloadProgress.h"
#include "compat.h"

// Every download of the program's browsers, offered for saving with a file chooser titled
// in French: nothing is saved unless the user chooses where, and cancelling saves nothing.
// The chooser never runs a loop of its own, so the program's work on the page goes on
// while it is open. Files that the user chose to save outlive the main window: once it has
// closed they are shown in a small window until they have arrived.
class Downloads {
public:
    Downloads();
    ~Downloads();
    // The title of the boxes about downloads: the program's name.
    void SetCaption(std::string caption) { caption_ = std::move(caption); }
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // Offers the downloads of `context`, which is kept as long as this object, so that a
    // save goes on after the view that started it has gone.
    void Offer(WebKitWebContext* context);
    // Choosers still open are closed and their downloads cancelled; the files being saved
    // are shown in the window "Téléchargement en cours". From now on nothing waits for an
    // answer, and a failure is told in that window.
    void MainWindowClosed();
    // Runs the event loop until every file being saved has arrived, failed or been
    // cancelled, and a failure has been seen by the user.
    void WaitUntilDone();

private:
    struct Entry;
    enum class Outcome { Arrived, Cancelled, Failed };

    static void OnStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer entry);
    static void OnChooserResponse(GtkDialog* chooser, gint response, gpointer entry);
    static void OnReplaceResponse(GtkDialog* question, gint response, gpointer entry);
    static void OnCreatedDestination(WebKitDownload*, gchar* destination, gpointer entry);
    static void OnProgress(WebKitDownload*, GParamSpec*, gpointer entry);
    static void OnFailed(WebKitDownload*, GError* error, gpointer entry);
    static void OnFinished(WebKitDownload*, gpointer entry);
    static void OnBoxDestroyed(GtkWidget* box, gpointer self);

    void Save(Entry& entry, bool replace);
    void End(Entry& entry, Outcome outcome);
    void ShowFailure(Entry& entry);
    void Caption(GtkWidget* box) const;
    void CloseProgress();
    void CheckDone();

    std::string caption_;
    std::vector<WebKitWebContext*> contexts_;
    std::list<Entry> entries_;
    // Failure boxes shown while the main window is open.
    std::vector<GtkWidget*> boxes_;
    // Choosers closed while a box of their own was open, destroyed with this object.
    std::vector<GtkWidget*> retired_;
    std::unique_ptr<DownloadProgress> progress_;
    GMainLoop* loop_ = nullptr;
    bool mainClosed_ = false;
    bool failures_ = false; // a file shown in the progress window failed
    bool closing_ = false;  // the user closed the progress window
    bool done_ = false;
};

// A "decide-policy" handler: a response that the view cannot show becomes a download,
// which is then offered as above, instead of being dropped without a word.
gboolean OfferUnshownResponsesForDownload(WebKitWebView* view, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer);
