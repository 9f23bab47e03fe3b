#include "Win32Browser.h"

#include "Win32Platform.h"

Win32Browser::Win32Browser(native::Window& parent, Win32Platform& platform) : control_(parent)
{
    // The control raises its events from inside its own work; they reach the handler from
    // the event loop, one at a time, like every other event.
    // Once the export has begun they are dropped, as they come and again when their turn
    // comes: those held while the export's text was being written would otherwise be let
    // out into its box.
    control_.OnDocumentComplete = [this, &platform, alive = std::weak_ptr<bool>(alive_)](PageObjectPtr frame,
                                                                                         PageValue url) {
        if (platform.ExportBegun())
            return;
        platform.Post([this, &platform, alive, frame = std::move(frame), url = std::move(url)] {
            if (alive.expired() || !OnDocumentComplete || platform.ExportBegun())
                return;
            OnDocumentComplete(this, frame, url);
        });
    };
}

Win32Browser::~Win32Browser()
{
    control_.OnDocumentComplete = nullptr;
}

void Win32Browser::Navigate(const UnicodeString& URL, PageValue* Flags, PageValue* TargetFrameName,
                            PageValue* PostData, PageValue* Headers)
{
    auto optional = [](const PageValue* v) { return v ? *v : PageValue(); };
    const PageValue arguments[4] = {optional(Flags), optional(TargetFrameName), optional(PostData),
                                    optional(Headers)};
    control_.Navigate(URL, arguments);
}

bool Win32Browser::GetDocument(PageObjectPtr& document)
{
    return control_.Document(document);
}
