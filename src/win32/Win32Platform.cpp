#include "Win32Platform.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "ActiveObjects.h"
#include "CommandLine.h"
#include "EventLoop.h"
#include "Exception.h"
#include "Files.h"
#include "Process.h"
#include "Win32Browser.h"

namespace {

// An error of the Windows side as the system's own error, with what failed.
[[noreturn]] void RaiseAsException(const char8_t* what, const std::exception& error)
{
    const std::string detail = error.what();
    throw Exception(what + UnicodeString(detail.begin(), detail.end()) + u8".");
}

// The command line's words as the framework splits them, in the system's own UTF-16 (a
// lone surrogate stays), the program's own name first. The system's CommandLineToArgvW
// has other rules: it keeps an empty "", reads a backslash before a quote as an escape and
// a doubled quote as a literal one, and separates words only at blanks and tabs.
std::vector<std::wstring> CommandLineWords()
{
    const wchar_t* line = GetCommandLineW();
    const std::wstring_view wide(line ? line : L"");
    const std::u16string units(wide.begin(), wide.end());
    std::vector<std::wstring> words;
    for (const std::u16string& word : SplitCommandLine(units))
        words.emplace_back(word.begin(), word.end());
    return words;
}

} // namespace

Win32Platform::Win32Platform() : arguments_(CommandLineWords()), programName_(native::ProgramName())
{
    // A slow reader of the export (a pipe) does not freeze the windows: the write's waits
    // run their messages, the program's events held until the write is over, no page
    // raising a box of its own meanwhile. WM_QUIT from another program closes the main
    // window at once, as during the loop.
    SetStreamWait([this](void* written, std::chrono::milliseconds limit) {
        const native::PageBoxesHeld noPageBoxes;
        return native::RunMessagesUntil(written, limit, [this] {
            if (!mainPeer_ || !mainPeer_->OnCloseRequest)
                return false;
            mainPeer_->OnCloseRequest();
            return true;
        });
    });
}

Win32Platform::~Win32Platform()
{
    SetStreamWait({});
}

int Win32Platform::ParamCount()
{
    return arguments_.empty() ? 0 : static_cast<int>(arguments_.size()) - 1;
}

FileName Win32Platform::ParamFileName(int index)
{
    if (index < 0 || index >= static_cast<int>(arguments_.size()))
        return {};
    // The UTF-16 of the command line, unpaired surrogates included: any name that the
    // system can give is a name that its file functions can open.
    return FileName(arguments_[static_cast<std::size_t>(index)]);
}

void Win32Platform::ShowBox(native::BoxKind kind, const UnicodeString& text)
{
    native::ShowBox(mainPeer_ ? mainPeer_->Handle() : nullptr, text, programName_, kind);
}

void Win32Platform::ShowMessage(const UnicodeString& text)
{
    ShowBox(native::BoxKind::Message, text);
}

void Win32Platform::ShowException(const UnicodeString& message)
{
    ShowBox(native::BoxKind::Error, message);
}

std::unique_ptr<IFormPeer> Win32Platform::CreateFormPeer(const TFormDescription& description)
{
    auto peer = std::make_unique<Win32FormPeer>(description, *this);
    if (!mainPeer_) {
        mainPeer_ = peer.get();
        peer->OnDestroyed = [this] { mainPeer_ = nullptr; };
    }
    return peer;
}

void Win32Platform::EndRun()
{
    // Closed while boxes were up (the program's own, a page's in any window, a dialog of a
    // control): they go with the window rather than keep the program alive, and the new
    // windows with them, and so does any box that a page raises from here on. The controls
    // are taken down after the loop, outside every box's. From here on no event is
    // delivered either.
    native::EndModalLoopsFromNowOn();
    native::CloseDialogs();
    native::QuitLoop();
}

void Win32Platform::RunLoop()
{
    // WM_QUIT from another program ends the program as the user's close does.
    if (native::RunLoop() && mainPeer_ && mainPeer_->OnCloseRequest)
        mainPeer_->OnCloseRequest();
}

void Win32Platform::Post(std::function<void()> event)
{
    native::Post([this, event = std::move(event)] { DeliverEvent(event); });
}

Win32FormPeer::Win32FormPeer(const TFormDescription& description, Win32Platform& platform) try
    : platform_(platform), window_(description)
{
    window_.OnFirstShown = [this] {
        if (OnFirstShown)
            OnFirstShown();
    };
    window_.OnCloseRequest = [this] {
        if (OnCloseRequest)
            OnCloseRequest();
    };
} catch (const std::runtime_error& error) {
    RaiseAsException(u8"La fenêtre ne peut pas être créée : ", error);
}

Win32FormPeer::~Win32FormPeer()
{
    if (OnDestroyed)
        OnDestroyed();
}

std::unique_ptr<TCppWebBrowser> Win32FormPeer::CreateBrowser()
{
    try {
        return std::make_unique<Win32Browser>(window_, platform_);
    } catch (const std::runtime_error& error) {
        RaiseAsException(u8"Le navigateur intégré ne peut pas être créé : ", error);
    }
}

void Win32FormPeer::Show()
{
    window_.Show();
}

void Win32FormPeer::Hide()
{
    window_.Hide();
}
