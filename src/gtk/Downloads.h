#pragma once

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DownloadProgress.h"
#include "EventQueue.h"
#include "compat.h"

// Every download of the program's browsers, offered for saving with a file chooser titled
// in French: nothing is saved unless the user chooses where, and cancelling saves nothing.
// The chooser never runs a loop of its own, so the program's work on the page goes on
// while it is open. One chooser is open at a time: a download that comes meanwhile waits
// for it (the chooser says how many wait), and gets its own once it has been answered. The
// close of the main window, or of another of the program's windows, while a chooser is
// open ends it as "Annuler" does, and the close goes on as usual. Files that the user chose to save outlive the main window: once it has
// closed they are shown in a small window until they have arrived.
class Downloads {
public:
    // `queue` tells whether the main window has closed.
    explicit Downloads(const EventQueue& queue);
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
    // Called once, after the queue has been closed.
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
    static void OnEvent(GdkEvent* event, gpointer self);

    // One chooser at a time: the entry whose chooser is open, if any; a chooser for `entry`;
    // the next waiting download's, once none is open; the note under the open chooser.
    Entry* OpenChooser();
    void Choose(Entry& entry);
    void ChooseNext();
    void ShowWaiting();
    // The chooser closed as "Annuler" closes it.
    void Cancel(Entry& entry);
    // Whether `window` is the open chooser, a window over it, or a box about downloads.
    bool IsOwnWindow(GtkWidget* window);
    // Before the close `event` of another window, which the grab of one of those would
    // drop: ends them, and tells whether it did.
    bool EndGrabFor(GdkEvent* event);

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
    const EventQueue& queue_;
    bool failures_ = false; // a file shown in the progress window failed
    bool closing_ = false;  // the user closed the progress window
    bool done_ = false;
    bool handlingEvents_ = false; // OnEvent sees the program's events first
    bool holdNext_ = false;       // no next chooser while a close is being delivered
    bool ending_ = false;         // this object is going
};

// A "decide-policy" handler: a response that the view cannot show becomes a download,
// which is then offered as above, instead of being dropped without a word.
gboolean OfferUnshownResponsesForDownload(WebKitWebView* view, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer);
