#include "Downloads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <glib/gstdio.h>
#include <string>
#include <sys/stat.h>

#include "Files.h"

namespace {

constexpr const char* kChooserTitle = "Enregistrer le fichier";
constexpr const char* kDefaultName = "telechargement";
constexpr const char* kFailed = "Le fichier n'a pas pu être enregistré.";
constexpr const char* kArrived = "Terminé.";
constexpr const char* kCancelled = "Annulé.";
constexpr const char* kReplaceQuestion = "Un fichier nommé « %s » existe déjà. Voulez-vous le remplacer ?";
constexpr const char* kReplaceDetail = "Il ne sera remplacé que lorsque le fichier téléchargé sera arrivé en entier.";
// Under the open chooser, while other downloads wait for theirs.
constexpr const char* kOneWaiting = "Un autre téléchargement attend : il sera proposé ensuite.";
constexpr const char* kSomeWaiting = "%u autres téléchargements attendent : ils seront proposés ensuite.";
constexpr const char* kReplaceLinkDetail =
    "C'est un lien : le lien sera remplacé par le fichier téléchargé lorsque celui-ci sera arrivé en entier ; "
    "le fichier vers lequel il mène reste tel quel.";
// Longest file name that most file systems take, in bytes.
constexpr std::size_t kNameMax = 255;
// What the engine adds to the name that it is given while the file arrives.
constexpr const char* kEngineSuffix = ".wkdownload";

// GTK's own handling of an event, as it was before the program's.
void GtkHandlesEvent(GdkEvent* event, gpointer)
{
    gtk_main_do_event(event);
}

GtkWindow* WindowOf(WebKitDownload* download)
{
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    return top && GTK_IS_WINDOW(top) && gtk_widget_get_visible(top) ? GTK_WINDOW(top) : nullptr;
}

std::string DisplayName(const char* uri)
{
    GFile* file = g_file_new_for_uri(uri);
    gchar* path = g_file_get_path(file);
    gchar* name = path ? g_filename_display_basename(path) : g_file_get_parse_name(file);
    std::string result = name;
    g_free(name);
    g_free(path);
    g_object_unref(file);
    return result;
}

// The engine reports a body that ended, by a clean close of the connection, before its
// announced length as a finished download; a reset or a chunk cut short it reports as a
// failure. With a content coding the announced length is that of the coded body, which
// the engine does not count: its received length is that of the decoded file.
bool Truncated(WebKitDownload* download)
{
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
    if (announced == 0)
        return false;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* coding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (coding && g_ascii_strcasecmp(coding, "identity") != 0)
        return false;
    return webkit_download_get_received_data_length(download) != announced;
}

// A name for the file that receives the download beside the chosen one, that no file has:
// the chosen name followed by a random part and ".part", cut so that the engine's longer
// name for it still fits what file systems take.
std::string TemporaryBeside(const std::string& path)
{
    gchar* folder = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    std::string result;
    for (int attempt = 0; attempt < 100 && result.empty(); ++attempt) {
        gchar* suffix = g_strdup_printf(".%08x.part", g_random_int());
        std::string name = base;
        const std::size_t room = kNameMax - std::strlen(suffix) - std::strlen(kEngineSuffix);
        if (name.size() > room) {
            // Cut on a character boundary where the name is UTF-8.
            name.resize(room);
            if (g_utf8_validate(base, -1, nullptr))
                while (!name.empty() && !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
                    name.pop_back();
        }
        name += suffix;
        g_free(suffix);
        gchar* candidate = g_build_filename(folder, name.c_str(), nullptr);
        struct stat info;
        const std::string engines = std::string(candidate) + kEngineSuffix;
        if (lstat(candidate, &info) != 0 && errno == ENOENT && lstat(engines.c_str(), &info) != 0 && errno == ENOENT)
            result = candidate;
        g_free(candidate);
    }
    g_free(base);
    g_free(folder);
    return result;
}

} // namespace

struct Downloads::Entry {
    // Waiting: for its chooser, while another download's is open.
    enum class State { Undecided, Waiting, Choosing, Saving, Ended };

    Entry(Downloads* owner, WebKitDownload* download) : owner(owner), download(download) {}

    Downloads* owner;
    WebKitDownload* download; // a reference of its own
    State state = State::Undecided;
    GtkWidget* chooser = nullptr;
    GtkWidget* question = nullptr; // whether to replace a file, over the chooser
    GtkWidget* note = nullptr;     // in the chooser: how many other downloads wait
    std::string suggested;         // the name that the server gives, without a folder
    std::string destination;       // the chosen file's address
    std::string path;              // its path
    std::string name;              // and its name as the user sees it
    std::string temporary;         // the file that receives the download beside it
    bool replace = false;          // the user said to replace the chosen file
    bool created = false;          // the download has made its file
    DownloadProgress::Row* row = nullptr;

    void CloseChooser()
    {
        if (question) {
            g_signal_handlers_disconnect_by_data(question, this);
            gtk_widget_destroy(question);
            question = nullptr;
        }
        if (!chooser)
            return;
        g_signal_handlers_disconnect_by_data(chooser, this);
        note = nullptr;
        // The chooser's own error box runs a loop of its own inside the chooser's code, which
        // uses the chooser once the box is answered: the chooser is hidden, the box answered,
        // and the chooser destroyed once that loop is over, with the downloads.
        if (GtkWidget* box = OwnBoxOf(chooser)) {
            gtk_widget_hide(chooser);
            gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
            owner->retired_.push_back(chooser);
        } else {
            gtk_widget_destroy(chooser);
        }
        chooser = nullptr;
    }

    static GtkWidget* OwnBoxOf(GtkWidget* window)
    {
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* item = windows; item && !found; item = item->next) {
            auto* candidate = GTK_WINDOW(item->data);
            if (GTK_IS_DIALOG(candidate) && gtk_window_get_transient_for(candidate) == GTK_WINDOW(window) &&
                gtk_widget_get_visible(GTK_WIDGET(candidate)))
                found = GTK_WIDGET(candidate);
        }
        g_list_free(windows);
        return found;
    }
};

Downloads::Downloads(const EventQueue& queue) : queue_(queue)
{
}

Downloads::~Downloads()
{
    if (handlingEvents_)
        gdk_event_handler_set(&GtkHandlesEvent, nullptr, nullptr);
    ending_ = true;
    progress_.reset();
    const std::vector<GtkWidget*> boxes = boxes_;
    for (GtkWidget* box : boxes)
        gtk_widget_destroy(box);
    for (Entry& entry : entries_) {
        entry.CloseChooser();
        g_signal_handlers_disconnect_by_data(entry.download, &entry);
        if (entry.state != Entry::State::Ended)
            webkit_download_cancel(entry.download);
        g_object_unref(entry.download);
    }
    for (GtkWidget* chooser : retired_)
        gtk_widget_destroy(chooser);
    for (WebKitWebContext* context : contexts_) {
        g_signal_handlers_disconnect_by_data(context, this);
        g_object_unref(context);
    }
    if (loop_)
        g_main_loop_unref(loop_);
}

void Downloads::Offer(WebKitWebContext* context)
{
    if (!handlingEvents_) {
        // GTK drops a window's close while another window's modal grab is on; the chooser's
        // must not keep the user from closing the program.
        gdk_event_handler_set(&Downloads::OnEvent, this, nullptr);
        handlingEvents_ = true;
    }
    contexts_.push_back(WEBKIT_WEB_CONTEXT(g_object_ref(context)));
    g_signal_connect(context, "download-started", G_CALLBACK(&Downloads::OnStarted), this);
}

void Downloads::OnStarted(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    auto& self = *static_cast<Downloads*>(data);
    Entry& entry = self.entries_.emplace_back(&self, WEBKIT_DOWNLOAD(g_object_ref(download)));
    if (self.queue_.Closed()) {
        // Nobody is left to choose where it goes.
        entry.state = Entry::State::Ended;
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::OnDecideDestination), &entry);
    g_signal_connect(download, "created-destination", G_CALLBACK(&Downloads::OnCreatedDestination), &entry);
    g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(&Downloads::OnProgress), &entry);
    g_signal_connect(download, "failed", G_CALLBACK(&Downloads::OnFailed), &entry);
    g_signal_connect(download, "finished", G_CALLBACK(&Downloads::OnFinished), &entry);
}

gboolean Downloads::OnDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer data)
{
    auto& entry = *static_cast<Entry*>(data);
    if (entry.owner->queue_.Closed() || entry.state != Entry::State::Undecided) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // The name the server gives, without any folder it may hold.
    gchar* name = g_path_get_basename(suggestedName && *suggestedName ? suggestedName : kDefaultName);
    entry.suggested = name;
    g_free(name);
    // One chooser at a time: the others wait for it, in the order they came.
    if (entry.owner->OpenChooser()) {
        entry.state = Entry::State::Waiting;
        entry.owner->ShowWaiting();
        return TRUE;
    }
    entry.owner->Choose(entry);
    return TRUE;
}

void Downloads::Choose(Entry& entry)
{
    WebKitDownload* download = entry.download;
    // The download waits for its destination while the chooser is open; the chooser has no
    // loop of its own, its answer comes as a signal.
    entry.state = Entry::State::Choosing;
    GtkWindow* parent = WindowOf(download);
    entry.chooser = gtk_file_chooser_dialog_new(kChooserTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Annuler",
                                                GTK_RESPONSE_CANCEL, "_Enregistrer", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(entry.chooser);
    // GTK's own question about replacing a file runs a loop of its own; ours does not.
    gtk_file_chooser_set_do_overwrite_confirmation(files, FALSE);
    gtk_file_chooser_set_local_only(files, TRUE);
    gtk_file_chooser_set_current_name(files, entry.suggested.c_str());
    const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    gtk_file_chooser_set_current_folder(files, folder ? folder : g_get_home_dir());
    gtk_window_set_modal(GTK_WINDOW(entry.chooser), TRUE);
    if (parent)
        gtk_window_set_position(GTK_WINDOW(entry.chooser), GTK_WIN_POS_CENTER_ON_PARENT);
    entry.note = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(entry.note), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(entry.chooser))), entry.note, FALSE, FALSE, 6);
    ShowWaiting();
    g_signal_connect(entry.chooser, "response", G_CALLBACK(&Downloads::OnChooserResponse), &entry);
    gtk_window_present(GTK_WINDOW(entry.chooser));
}

Downloads::Entry* Downloads::OpenChooser()
{
    for (Entry& entry : entries_)
        if (entry.state == Entry::State::Choosing)
            return &entry;
    return nullptr;
}

void Downloads::ShowWaiting()
{
    Entry* open = OpenChooser();
    if (!open || !open->note)
        return;
    const auto waiting = static_cast<unsigned>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.state == Entry::State::Waiting; }));
    gchar* text = waiting == 1 ? g_strdup(kOneWaiting) : g_strdup_printf(kSomeWaiting, waiting);
    gtk_label_set_text(GTK_LABEL(open->note), text);
    g_free(text);
    gtk_widget_set_visible(open->note, waiting > 0);
}

void Downloads::ChooseNext()
{
    if (queue_.Closed() || ending_ || holdNext_ || OpenChooser())
        return;
    for (Entry& entry : entries_)
        if (entry.state == Entry::State::Waiting) {
            Choose(entry);
            return;
        }
}

void Downloads::OnEvent(GdkEvent* event, gpointer data)
{
    auto& self = *static_cast<Downloads*>(data);
    if (event->type == GDK_DELETE) {
        // The close reaches its window once no chooser holds the grab; a chooser for a
        // download still waiting opens only after, if the program still runs.
        const bool held = self.holdNext_;
        self.holdNext_ = true;
        const bool ended = self.EndGrabFor(event);
        if (ended)
            gtk_main_do_event(event);
        self.holdNext_ = held;
        if (ended) {
            self.ChooseNext();
            return;
        }
    }
    gtk_main_do_event(event);
}

bool Downloads::IsOwnWindow(GtkWidget* window)
{
    if (std::find(boxes_.begin(), boxes_.end(), window) != boxes_.end())
        return true;
    Entry* open = OpenChooser();
    // The chooser, its question, its own error box.
    for (GtkWidget* w = window; open && w; w = GTK_IS_WINDOW(w) ? GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(w))) : nullptr)
        if (w == open->chooser)
            return true;
    return false;
}

bool Downloads::EndGrabFor(GdkEvent* event)
{
    GtkWidget* target = gtk_get_event_widget(event);
    GtkWidget* top = target ? gtk_widget_get_toplevel(target) : nullptr;
    if (!top || !GTK_IS_WINDOW(top) || IsOwnWindow(top))
        return false;
    GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(GTK_WINDOW(top)));
    if (!grab || !IsOwnWindow(gtk_widget_get_toplevel(grab)))
        return false;
    // The close of another window ends the open chooser, as "Annuler" does, and the boxes
    // about downloads, which only tell.
    if (Entry* open = OpenChooser())
        Cancel(*open);
    const std::vector<GtkWidget*> boxes = boxes_;
    for (GtkWidget* box : boxes)
        gtk_widget_destroy(box);
    return true;
}

void Downloads::Cancel(Entry& entry)
{
    entry.CloseChooser();
    entry.state = Entry::State::Ended;
    webkit_download_cancel(entry.download);
    ChooseNext();
}

void Downloads::OnChooserResponse(GtkDialog* chooser, gint response, gpointer data)
{
    auto& entry = *static_cast<Entry*>(data);
    if (response != GTK_RESPONSE_ACCEPT) {
        entry.owner->Cancel(entry);
        return;
    }
    gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser));
    if (!uri)
        return;
    gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
    if (!path) {
        g_free(uri);
        return;
    }
    entry.destination = uri;
    entry.path = path;
    entry.name = DisplayName(uri);
    g_free(path);
    g_free(uri);
    // A link counts as a file of that name, also when it leads nowhere.
    struct stat info;
    if (lstat(entry.path.c_str(), &info) != 0) {
        entry.owner->Save(entry, false);
        return;
    }
    entry.question = gtk_message_dialog_new(GTK_WINDOW(chooser), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                            GTK_BUTTONS_NONE, kReplaceQuestion, entry.name.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(entry.question), "%s",
                                             S_ISLNK(info.st_mode) ? kReplaceLinkDetail : kReplaceDetail);
    entry.owner->Caption(entry.question);
    gtk_dialog_add_buttons(GTK_DIALOG(entry.question), "_Annuler", GTK_RESPONSE_CANCEL, "_Remplacer",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(entry.question), GTK_RESPONSE_CANCEL);
    g_signal_connect(entry.question, "response", G_CALLBACK(&Downloads::OnReplaceResponse), &entry);
    gtk_window_present(GTK_WINDOW(entry.question));
}

void Downloads::OnReplaceResponse(GtkDialog* question, gint response, gpointer data)
{
    auto& entry = *static_cast<Entry*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        entry.owner->Save(entry, true);
        return;
    }
    // Back to the chooser, for another name.
    g_signal_handlers_disconnect_by_data(question, &entry);
    gtk_widget_destroy(GTK_WIDGET(question));
    entry.question = nullptr;
}

void Downloads::Save(Entry& entry, bool replace)
{
    entry.CloseChooser();
    entry.state = Entry::State::Saving;
    entry.replace = replace;
    // The download arrives in a file of its own beside the chosen one, which takes the
    // chosen name only once it has arrived whole: until then a file of that name, or the
    // file that a link of that name leads to, stays as it was, and a failure leaves it so.
    entry.temporary = TemporaryBeside(entry.path);
    if (entry.temporary.empty()) {
        webkit_download_cancel(entry.download);
        End(entry, Outcome::Failed);
        ChooseNext();
        return;
    }
    gchar* uri = g_filename_to_uri(entry.temporary.c_str(), nullptr, nullptr);
    // A file that appears under that name meanwhile makes the download fail, never goes.
    webkit_download_set_allow_overwrite(entry.download, FALSE);
    webkit_download_set_destination(entry.download, uri);
    g_free(uri);
    ChooseNext();
}

void Downloads::OnCreatedDestination(WebKitDownload*, gchar*, gpointer data)
{
    static_cast<Entry*>(data)->created = true;
}

void Downloads::OnProgress(WebKitDownload* download, GParamSpec*, gpointer data)
{
    auto& entry = *static_cast<Entry*>(data);
    if (!entry.row || entry.state != Entry::State::Saving)
        return;
    WebKitURIResponse* response = webkit_download_get_response(download);
    const bool sized = response && webkit_uri_response_get_content_length(response) > 0;
    DownloadProgress::SetProgress(*entry.row, sized ? webkit_download_get_estimated_progress(download) : -1);
}

void Downloads::OnFailed(WebKitDownload*, GError* error, gpointer data)
{
    auto& entry = *static_cast<Entry*>(data);
    // A download that the program itself gave up has ended already.
    if (entry.state == Entry::State::Ended) {
        entry.owner->CheckDone();
        return;
    }
    const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    entry.owner->End(entry, cancelled ? Outcome::Cancelled : Outcome::Failed);
}

void Downloads::OnFinished(WebKitDownload* download, gpointer data)
{
    auto& entry = *static_cast<Entry*>(data);
    // After a failure the engine reports the end too.
    if (entry.state == Entry::State::Ended)
        return;
    // The arrived file takes the chosen name as the export file is replaced: a file replaced
    // keeps its rights, owner, group, ACL, attributes and other names.
    bool whole = !Truncated(download);
    if (whole && !MoveFileInto(FileName(entry.temporary), FileName(entry.path), entry.replace))
        whole = false;
    entry.owner->End(entry, whole ? Outcome::Arrived : Outcome::Failed);
}

void Downloads::End(Entry& entry, Outcome outcome)
{
    const Entry::State was = entry.state;
    entry.CloseChooser();
    entry.state = Entry::State::Ended;
    if (was == Entry::State::Choosing)
        ChooseNext();
    else if (was == Entry::State::Waiting)
        ShowWaiting();
    // What came of a failed or cancelled save is no file the user can use; the chosen file
    // was never touched.
    if (outcome != Outcome::Arrived && entry.created)
        g_unlink(entry.temporary.c_str());
    if (entry.row) {
        if (outcome == Outcome::Arrived)
            DownloadProgress::SetProgress(*entry.row, 1);
        DownloadProgress::SetEnded(*entry.row, outcome == Outcome::Arrived     ? kArrived
                                               : outcome == Outcome::Cancelled ? kCancelled
                                                                               : kFailed);
        if (outcome == Outcome::Failed)
            failures_ = true;
    } else if (outcome == Outcome::Failed && !queue_.Closed()) {
        ShowFailure(entry);
    }
    CheckDone();
}

void Downloads::ShowFailure(Entry& entry)
{
    // Modal to its window, but answered through a signal: no loop of its own, so that it can
    // be closed with the main window.
    GtkWidget* box = gtk_message_dialog_new(WindowOf(entry.download), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", kFailed);
    Caption(box);
    g_signal_connect(box, "response", G_CALLBACK(&gtk_widget_destroy), nullptr);
    g_signal_connect(box, "destroy", G_CALLBACK(&Downloads::OnBoxDestroyed), this);
    boxes_.push_back(box);
    gtk_window_present(GTK_WINDOW(box));
}

void Downloads::Caption(GtkWidget* box) const
{
    // The program's name as the title, as for the program's other boxes, which is also the
    // name that a screen reader gives the box.
    gtk_window_set_title(GTK_WINDOW(box), caption_.c_str());
    AtkObject* accessible = gtk_widget_get_accessible(box);
    if (accessible)
        atk_object_set_name(accessible, caption_.c_str());
}

void Downloads::OnBoxDestroyed(GtkWidget* box, gpointer data)
{
    auto& boxes = static_cast<Downloads*>(data)->boxes_;
    boxes.erase(std::remove(boxes.begin(), boxes.end(), box), boxes.end());
}

void Downloads::MainWindowClosed()
{
    const std::vector<GtkWidget*> boxes = boxes_;
    for (GtkWidget* box : boxes)
        gtk_widget_destroy(box);
    for (Entry& entry : entries_) {
        if (entry.state == Entry::State::Undecided || entry.state == Entry::State::Waiting ||
            entry.state == Entry::State::Choosing) {
            entry.CloseChooser();
            entry.state = Entry::State::Ended;
            webkit_download_cancel(entry.download);
        } else if (entry.state == Entry::State::Saving) {
            if (!progress_)
                progress_ = std::make_unique<DownloadProgress>([this] { CloseProgress(); });
            Entry* saving = &entry;
            entry.row = &progress_->AddRow(entry.name, [saving] { webkit_download_cancel(saving->download); });
            OnProgress(entry.download, nullptr, &entry);
        }
    }
    if (progress_)
        progress_->Show();
}

void Downloads::CloseProgress()
{
    closing_ = true;
    for (Entry& entry : entries_)
        if (entry.state == Entry::State::Saving)
            webkit_download_cancel(entry.download);
    CheckDone();
}

void Downloads::CheckDone()
{
    if (!progress_ || done_)
        return;
    if (std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.state == Entry::State::Saving; }))
        return;
    if (failures_ && !closing_) {
        progress_->OfferClose();
        return;
    }
    done_ = true;
    if (loop_ && g_main_loop_is_running(loop_))
        g_main_loop_quit(loop_);
}

void Downloads::WaitUntilDone()
{
    if (!progress_ || done_)
        return;
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    progress_.reset();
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
