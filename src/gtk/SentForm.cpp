#include "SentForm.h"

#include <cstring>

#include "PageSession.h"
#include "Scripts.h"

namespace {

constexpr const char* kHandler = "zelvoFormSent";

// Builds the form again in the program's world of the current document, sends it to the
// same frame, and takes it out of the document at once.
constexpr const char* kSendAgain = R"js(
const form = document.createElement('form');
form.method = 'post';
form.action = action;
form.enctype = enctype;
form.acceptCharset = charset;
form.target = '_self';
form.hidden = true;
const inputs = [];
for (let i = 0; i + 2 < fields.n; i += 3) {
  const input = document.createElement('input');
  inputs.push(input);
  input.type = fields[i + 2] === 'file' ? 'file' : 'hidden';
  input.name = fields[i];
  if (input.type === 'hidden') input.value = fields[i + 1];
  Node.prototype.appendChild.call(form, input);
}
(document.body || document.documentElement).appendChild(form);
// Through the prototypes: a field named "submit" or "remove" hides the form's own member.
HTMLFormElement.prototype.submit.call(form);
Element.prototype.remove.call(form);
for (const input of inputs) if (input.type === 'hidden') input.value = '';
)js";

void Wipe(std::string& text)
{
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
    text.shrink_to_fit();
}

// The whole text of a script value, or nothing for a text that a GVariant cannot carry
// (one with a NUL).
bool TextOf(JSCValue* value, std::string& text)
{
    if (!value || !jsc_value_is_string(value))
        return false;
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    auto* data = static_cast<char*>(const_cast<void*>(g_bytes_get_data(bytes, &size)));
    const bool whole = data && std::memchr(data, '\0', size) == nullptr;
    if (whole)
        text.assign(data, size);
    if (data && size)
        explicit_bzero(data, size);
    g_bytes_unref(bytes);
    return whole;
}

bool TextProperty(JSCValue* object, const char* name, std::string& text)
{
    JSCValue* value = jsc_value_object_get_property(object, name);
    const bool found = TextOf(value, text);
    g_object_unref(value);
    return found;
}

std::string WithoutFragment(const std::string& address)
{
    return address.substr(0, address.find('#'));
}

} // namespace

SentForm::SentForm(WebKitWebView* view) : view_(view), content_(webkit_web_view_get_user_content_manager(view))
{
    g_object_ref(content_);
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kHandler, kWorldName);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kFormSentScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    g_signal_connect(content_, (std::string("script-message-received::") + kHandler).c_str(),
                     G_CALLBACK(&SentForm::OnMessage), this);
}

SentForm::~SentForm()
{
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
    Forget();
}

void SentForm::OnMessage(WebKitUserContentManager*, ScriptMessage* message, gpointer data)
{
    auto& self = *static_cast<SentForm*>(data);
    self.Forget();
    JSCValue* form = ScriptMessageValue(message);
    if (form && jsc_value_is_object(form))
        self.Keep(form);
}

void SentForm::Keep(JSCValue* form)
{
    JSCValue* fields = jsc_value_object_get_property(form, "fields");
    bool whole = jsc_value_is_array(fields) && TextProperty(form, "action", action_) &&
                 TextProperty(form, "enctype", enctype_) && TextProperty(form, "charset", charset_);
    if (whole) {
        JSCValue* length = jsc_value_object_get_property(fields, "length");
        const auto count = static_cast<guint>(jsc_value_to_int32(length));
        g_object_unref(length);
        whole = count % 3 == 0;
        // Room for all at once: a text moved into a larger vector would leave its copy behind.
        fields_.reserve(count);
        for (guint i = 0; whole && i < count; ++i) {
            JSCValue* field = jsc_value_object_get_property_at_index(fields, i);
            fields_.emplace_back();
            whole = TextOf(field, fields_.back());
            g_object_unref(field);
        }
    }
    g_object_unref(fields);
    kept_ = whole;
    if (!kept_)
        Forget();
}

bool SentForm::SentTo(const std::string& address) const
{
    return kept_ && WithoutFragment(action_) == WithoutFragment(address);
}

void SentForm::SendAgain()
{
    if (!kept_)
        return;
    // The engine takes no arrays as arguments: the texts go as the members 0, 1, ... of an
    // object, with their number as n.
    GVariantBuilder entries;
    g_variant_builder_init(&entries, G_VARIANT_TYPE_VARDICT);
    for (std::size_t i = 0; i < fields_.size(); ++i)
        g_variant_builder_add(&entries, "{sv}", std::to_string(i).c_str(), g_variant_new_string(fields_[i].c_str()));
    g_variant_builder_add(&entries, "{sv}", "n", g_variant_new_int32(static_cast<gint32>(fields_.size())));
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "action", "s", action_.c_str());
    g_variant_dict_insert(&arguments, "enctype", "s", enctype_.c_str());
    g_variant_dict_insert(&arguments, "charset", "s", charset_.c_str());
    g_variant_dict_insert_value(&arguments, "fields", g_variant_builder_end(&entries));
    Forget();
    webkit_web_view_call_async_javascript_function(view_, kSendAgain, -1, g_variant_dict_end(&arguments), kWorldName,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void SentForm::Forget()
{
    kept_ = false;
    Wipe(action_);
    Wipe(enctype_);
    Wipe(charset_);
    for (std::string& field : fields_)
        Wipe(field);
    fields_.clear();
    fields_.shrink_to_fit();
}
