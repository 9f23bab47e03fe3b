#pragma once

#include <string>
#include <vector>

#include "compat.h"

// The last form that the view's top document sent (its address, encoding and entries, as
// the engine built them), so that it can be sent again, the same, when the user asks for it
// after its sending failed. Its entries may hold the password: they stay in memory only,
// are never logged or shown, and are wiped when the form is sent again or forgotten.
// A form with a chosen file, or one sent from a frame, is not kept.
class SentForm {
public:
    explicit SentForm(WebKitWebView* view);
    ~SentForm();
    SentForm(const SentForm&) = delete;
    SentForm& operator=(const SentForm&) = delete;

    // Whether the form kept was sent to `address` (the address of a failed load).
    bool SentTo(const std::string& address) const;
    // Sends the form kept from the view's current document, and forgets it: the engine then
    // tells of the form it sends as of any other.
    void SendAgain();
    void Forget();

private:
    static void OnMessage(WebKitUserContentManager*, ScriptMessage* message, gpointer self);
    void Keep(JSCValue* form);

    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    bool kept_ = false;
    std::string action_;
    std::string enctype_;
    std::string charset_;
    // Name, value and kind ("text", or "file" for a file field with no file chosen) of
    // each entry, in the order sent.
    std::vector<std::string> fields_;
};
