#pragma once

#include <gtk/gtk.h>
#include <string>
#include <vector>

#include "Downloads.h"
#include "GtkEventQueue.h"
#include "Forms.h"

class GtkFormPeer;

// The program's desktop entry (zelvo-configurateur.desktop) and its icon's name.
inline constexpr const char* kDesktopId = "zelvo-configurateur";

// The application framework on GTK 3: command line, message boxes, windows, event loop.
class GtkPlatform : public IPlatform {
public:
    // False when GTK cannot start (no display); `argv` is read, never changed.
    static bool Start();
    GtkPlatform(int argc, char** argv);
    ~GtkPlatform() override;

    int ParamCount() override;
    FileName ParamFileName(int index) override;
    void ShowMessage(const UnicodeString& text) override;
    void ShowException(const UnicodeString& message) override;
    std::unique_ptr<IFormPeer> CreateFormPeer(const TFormDescription& description) override;
    void Post(std::function<void()> event) override;
    void RunLoop() override;
    void EndRun() override;
    // After the run: waits for the files that the user chose to save, shown in a window of
    // their own once the main window has closed.
    void FinishDownloads();

private:
    void ShowBox(GtkMessageType type, const UnicodeString& text);

    std::vector<std::string> arguments_;
    std::string programName_;
    GtkEventQueue queue_;
    Downloads downloads_;
    GtkFormPeer* mainPeer_ = nullptr;
    // Message boxes being shown, innermost last.
    std::vector<GtkWidget*> boxes_;
    GMainLoop* loop_ = nullptr;
};
