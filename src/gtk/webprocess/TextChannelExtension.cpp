// The program's extension of its web process: a channel that carries long texts of the
// page to the program as bytes in a sealed memory file, instead of as a script value that
// the engine serialises, copies and converts on the way: in the program's ANSI code page
// when that is a single-byte code page that holds every character of the text exactly, and
// otherwise in UTF-8.
//
// It serves only the system's isolated world, named by the program when it loads the
// extension, and only the main frame, where the program reads the page: page scripts
// cannot reach the world's global object, so they cannot call it.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <JavaScriptCore/JavaScript.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <webkit2/webkit-web-extension.h>

#include "CodePageConversion.h"
#include "TextChannel.h"
#include "Utf.h"

namespace {

WebKitWebExtension* gExtension = nullptr;
JSClassRef gFunctionClass = nullptr;
std::uint64_t gNextNumber = 1;
// The program's ANSI code page, when the texts may go across in it; empty otherwise.
std::string gCodePage;
std::unique_ptr<code_page::ExactSingleBytes> gExact;
bool gExactUnavailable = false;

struct JsString {
    JSStringRef ref;
    explicit JsString(JSStringRef r) : ref(r) {}
    explicit JsString(const char* text) : ref(JSStringCreateWithUTF8CString(text)) {}
    ~JsString()
    {
        if (ref)
            JSStringRelease(ref);
    }
    JsString(const JsString&) = delete;
    JsString& operator=(const JsString&) = delete;
};

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A new memory file, empty; -1 on failure.
int NewMemoryFile()
{
    return memfd_create("zelvo-text", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

// Seals `fd` so that its reader finds it as it was written; closes it and gives -1 on
// failure (or when the writing before failed).
int Sealed(int fd, bool written)
{
    if (!written || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Converted and written piece by piece, so that the bytes take no room of their own.
constexpr std::size_t kPiece = 1 << 16;

// A memory file holding `text` in UTF-8, sealed; -1 on failure. `size` receives its length.
int SealedUtf8Copy(std::u16string_view text, std::uint64_t& size)
{
    const int fd = NewMemoryFile();
    if (fd < 0)
        return -1;
    const auto buffer = std::make_unique<char8_t[]>(kPiece * kUtf8PerUtf16);
    bool written = true;
    size = 0;
    for (std::size_t at = 0; written && at < text.size();) {
        const std::u16string_view rest = text.substr(at);
        const std::size_t end = Utf16PieceEnd(rest, kPiece);
        const std::size_t n = Utf8FromUtf16(rest.substr(0, end), buffer.get());
        written = WriteAll(fd, reinterpret_cast<const char*>(buffer.get()), n);
        size += n;
        at += end;
    }
    return Sealed(fd, written);
}

// The conversion into the program's ANSI code page, made on first need: a code page that
// iconv cannot open here leaves every text to UTF-8. False when there is none.
bool ExactReady()
{
    if (gCodePage.empty() || gExactUnavailable)
        return false;
    if (!gExact) {
        try {
            gExact = std::make_unique<code_page::ExactSingleBytes>(gCodePage.c_str());
        } catch (...) {
            gExactUnavailable = true;
            return false;
        }
    }
    return true;
}

// Made while the web process has nothing else to do, so that the first long text does not
// wait for iconv to load its tables.
gboolean PrepareExact(gpointer)
{
    ExactReady();
    return G_SOURCE_REMOVE;
}

// The string `value` in the program's ANSI code page, in a sealed memory file, when that
// code page holds every character of it exactly; -1 when it does not, or on failure. The
// string is taken in pieces that the script engine cuts for it (substring): the engine
// makes no copy of the whole string, nor its UTF-16 form, which it keeps in 8 bits where it
// can.
int SealedAnsiCopy(JSContextRef context, JSValueRef value, std::uint64_t& size)
{
    if (!ExactReady())
        return -1;
    JSValueRef exception = nullptr;
    JSObjectRef string = JSValueToObject(context, value, &exception);
    if (!string || exception)
        return -1;
    JsString lengthName("length"), substringName("substring");
    const double length =
        JSValueToNumber(context, JSObjectGetProperty(context, string, lengthName.ref, &exception), &exception);
    JSValueRef substring = JSObjectGetProperty(context, string, substringName.ref, &exception);
    if (exception || !(length >= 0) || !JSValueIsObject(context, substring))
        return -1;
    JSObjectRef cut = JSValueToObject(context, substring, &exception);
    if (exception || !cut || !JSObjectIsFunction(context, cut))
        return -1;

    const int fd = NewMemoryFile();
    if (fd < 0)
        return -1;
    const auto buffer = std::make_unique<char[]>(kPiece); // one byte for each unit at most
    bool written = true;
    size = 0;
    for (double at = 0; written && at < length; at += kPiece) {
        const double end = std::min(at + kPiece, length);
        const JSValueRef bounds[2] = {JSValueMakeNumber(context, at), JSValueMakeNumber(context, end)};
        const JSValueRef piece = JSObjectCallAsFunction(context, cut, string, 2, bounds, &exception);
        if (exception || !piece || !JSValueIsString(context, piece)) {
            written = false;
            break;
        }
        JsString units(JSValueToStringCopy(context, piece, &exception));
        if (!units.ref || JSStringGetLength(units.ref) != static_cast<std::size_t>(end - at)) {
            written = false;
            break;
        }
        const std::optional<std::size_t> n = gExact->Convert(
            std::u16string_view(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(units.ref)),
                                JSStringGetLength(units.ref)),
            buffer.get());
        written = n && WriteAll(fd, buffer.get(), *n);
        size += n.value_or(0);
    }
    return Sealed(fd, written);
}

JSValueRef Fail(JSContextRef context, const char* what, JSValueRef* exception)
{
    JsString message(what);
    JSValueRef argument = JSValueMakeString(context, message.ref);
    *exception = JSObjectMakeError(context, 1, &argument, nullptr);
    return JSValueMakeUndefined(context);
}

// The world's function: sends a string to the view and returns the message's number.
JSValueRef SendText(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t count,
                    const JSValueRef arguments[], JSValueRef* exception)
{
    if (count != 1 || !JSValueIsString(context, arguments[0]))
        return Fail(context, "a string is expected", exception);
    WebKitWebPage* page = webkit_web_extension_get_page(gExtension, GPOINTER_TO_UINT(JSObjectGetPrivate(function)));
    if (!page)
        return Fail(context, "the page is gone", exception);

    std::uint64_t size = 0;
    int fd = SealedAnsiCopy(context, arguments[0], size);
    const bool ansi = fd >= 0;
    if (!ansi) {
        JsString text(JSValueToStringCopy(context, arguments[0], exception));
        if (!text.ref)
            return JSValueMakeUndefined(context);
        fd = SealedUtf8Copy(std::u16string_view(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(text.ref)),
                                                JSStringGetLength(text.ref)),
                            size);
    }
    if (fd < 0)
        return Fail(context, "no memory file for the text", exception);
    GUnixFDList* files = g_unix_fd_list_new_from_array(&fd, 1); // takes the descriptor
    const std::uint64_t number = gNextNumber++;
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        kTextChannelMessage,
        g_variant_new(kTextChannelParameters, static_cast<guint64>(number), static_cast<guint64>(size), ansi ? TRUE : FALSE),
        files);
    g_object_unref(files);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    return JSValueMakeNumber(context, static_cast<double>(number));
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // The script engine's own interface gives the string's characters without converting
    // them; the newer one has no such access.
    JSGlobalContextRef context = webkit_frame_get_javascript_context_for_script_world(frame, world);
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSObjectRef function = JSObjectMake(context, gFunctionClass, GUINT_TO_POINTER(webkit_web_page_get_id(page)));
    JsString name(kTextChannelFunction);
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), name.ref, function,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete,
                        nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                 const GVariant* userData)
{
    auto* data = const_cast<GVariant*>(userData);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(kTextChannelStartParameters)))
        return;
    const gchar* worldName = nullptr;
    const gchar* codePage = nullptr;
    g_variant_get(data, "(&s&s)", &worldName, &codePage);
    gCodePage = codePage;
    gExtension = extension;
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "ZelvoTextChannel";
    definition.callAsFunction = &SendText;
    gFunctionClass = JSClassCreate(&definition);
    // The world lives as long as the web process.
    WebKitScriptWorld* world = webkit_script_world_new_with_name(worldName);
    g_signal_connect(world, "window-object-cleared", G_CALLBACK(OnWindowObjectCleared), nullptr);
    g_idle_add_full(G_PRIORITY_LOW, &PrepareExact, nullptr, nullptr);
}
