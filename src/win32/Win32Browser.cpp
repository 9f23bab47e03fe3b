#include "Win32Browser.h"

#include "ComDispatch.h"
#include "Win32Platform.h"

namespace {

class Automation : public IWebBrowser2 {
public:
    explicit Automation(native::Browser& control) : control_(control) {}
    HRESULT get_Document(DispatchPtr* document) override
    {
        native::ObjectPtr object;
        const HRESULT status = control_.Document(&object);
        *document = WrapAutomationObject(std::move(object));
        return status;
    }

private:
    native::Browser& control_;
};

} // namespace

Win32Browser::Win32Browser(native::Window& parent, Win32Platform& platform) : control_(parent)
{
    // The control raises its events from inside its own work; they reach the handler from
    // the event loop, one at a time, like every other event.
    control_.OnDocumentComplete = [this, &platform, alive = std::weak_ptr<bool>(alive_)](native::ObjectPtr frame,
                                                                                         native::Value url) {
        platform.Post([this, alive, frame = std::move(frame), url = std::move(url)] {
            if (alive.expired() || !OnDocumentComplete)
                return;
            OnDocumentComplete(this, WrapAutomationObject(frame), ToVariant(url));
        });
    };
}

Win32Browser::~Win32Browser()
{
    control_.OnDocumentComplete = nullptr;
}

void Win32Browser::Navigate(const UnicodeString& URL, Variant* Flags, Variant* TargetFrameName, Variant* PostData,
                            Variant* Headers)
{
    auto optional = [](const Variant* v) { return v ? FromCoreVariant(*v) : native::Value(std::monostate{}); };
    const native::Value arguments[4] = {optional(Flags), optional(TargetFrameName), optional(PostData),
                                        optional(Headers)};
    control_.Navigate(URL, arguments);
}

std::shared_ptr<IWebBrowser2> Win32Browser::GetDefaultInterface()
{
    return std::make_shared<Automation>(control_);
}
