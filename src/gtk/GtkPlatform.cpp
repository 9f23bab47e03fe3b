#include "GtkPlatform.h"

#include <algorithm>
#include <utility>

#include "GtkForm.h"
#include "ProgramName.h"
#include "StreamWait.h"
#include "SysUtils.h"

bool GtkPlatform::Start()
{
    // The window's class names the program's desktop entry, so that desktops show the
    // window with the entry's name and icon.
    g_set_prgname(kDesktopId);
    g_set_application_name(std::string(kProgramCaption.begin(), kProgramCaption.end()).c_str());
    // On a Wayland desktop the compositor places windows as it likes and the title bar that
    // GTK draws can maximise: through XWayland the window is centred and cannot be
    // maximised, as on X11. Wayland stays the fallback, and the user's own choice wins.
    if (!g_getenv("GDK_BACKEND"))
        gdk_set_allowed_backends("x11,wayland");
    // GTK is not given the command line, so that no argument of the host is taken as a
    // GTK option.
    return gtk_init_check(nullptr, nullptr);
}

GtkPlatform::GtkPlatform(int argc, char** argv)
    : queue_([this](const std::function<void()>& event) { DeliverEvent(event); }), downloads_(queue_)
{
    for (int i = 0; i < argc; ++i)
        arguments_.emplace_back(argv[i] ? argv[i] : "");
    // The platform's default caption: the program's name without folder.
    gchar* base = g_path_get_basename(argc > 0 && argv[0] ? argv[0] : "Project1");
    programName_ = base;
    g_free(base);
    downloads_.SetCaption(programName_);
    loop_ = g_main_loop_new(nullptr, FALSE);
    queue_.DropPageEvents = [this] { return ExportBegun(); };
    InstallStreamWait(queue_);
}

GtkPlatform::~GtkPlatform()
{
    RemoveStreamWait();
    g_main_loop_unref(loop_);
}

int GtkPlatform::ParamCount()
{
    return arguments_.empty() ? 0 : static_cast<int>(arguments_.size()) - 1;
}

FileName GtkPlatform::ParamFileName(int index)
{
    if (index < 0 || index >= static_cast<int>(arguments_.size()))
        return {};
    // A file name is bytes, whatever their encoding: passed on exactly as given.
    return FileName(arguments_[index]);
}

void GtkPlatform::ShowBox(GtkMessageType type, const UnicodeString& text)
{
    GtkWindow* parent = mainPeer_ ? mainPeer_->Window() : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", Utf8Chars(text));
    gtk_window_set_title(GTK_WINDOW(dialog), programName_.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    boxes_.push_back(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    boxes_.erase(std::find(boxes_.begin(), boxes_.end(), dialog));
    gtk_widget_destroy(dialog);
}

void GtkPlatform::ShowMessage(const UnicodeString& text)
{
    ShowBox(GTK_MESSAGE_OTHER, text);
}

void GtkPlatform::ShowException(const UnicodeString& message)
{
    ShowBox(GTK_MESSAGE_ERROR, message);
}

std::unique_ptr<IFormPeer> GtkPlatform::CreateFormPeer(const TFormDescription& description)
{
    auto peer = std::make_unique<GtkFormPeer>(description, queue_, downloads_, programName_);
    if (!mainPeer_) {
        mainPeer_ = peer.get();
        peer->OnDestroyed = [this] { mainPeer_ = nullptr; };
    }
    return peer;
}

void GtkPlatform::Post(std::function<void()> event)
{
    queue_.Post(std::move(event));
}

void GtkPlatform::EndRun()
{
    const bool closedBefore = queue_.Closed();
    queue_.Stop();
    // A box still open gives way: the events delivered inside it closed the window, and
    // nobody is left to answer it. Its handler goes on once control is back in it.
    for (GtkWidget* box : boxes_) {
        gtk_widget_hide(box);
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NONE);
    }
    if (!closedBefore)
        downloads_.MainWindowClosed();
    if (g_main_loop_is_running(loop_))
        g_main_loop_quit(loop_);
}

void GtkPlatform::RunLoop()
{
    g_main_loop_run(loop_);
}

void GtkPlatform::FinishDownloads()
{
    downloads_.WaitUntilDone();
}
