// The page-load handler's reading of addresses: only the exact login address fills the
// form, only "Exporter" after the first character captures, and nothing else happens.

#include <algorithm>
#include <cstdint>

#include "Fixture.h"
#include "FuzzCommon.h"
#include "LoginForm.h"

namespace {

const UnicodeString kLoginAddress = u8"http://" ZELVO_CONFIGURATOR_HOST ":8020/Login";

// What the handler did when the load of `address` completed on the login page.
struct Outcome {
    bool filled = false;
    bool captured = false;
};

Outcome Complete(const UnicodeString& address)
{
    WindowFixture f;
    TFrmNavigProbe::SetCredentials(*f.window, "jean", "secret");
    FakeLoginPage page(std::string(kLoginAddress.begin(), kLoginAddress.end()), LoginForm::PasswordElement + 1);
    page.document->OnGet("body", [] { return PageValue(PageValue::Null{}); }); // nothing to export
    f.browser().document = page.document;

    f.browser().Complete(address);

    // Both fields or neither, one close at most (a capture ends with it), and the page
    // asked for only when something is done with it.
    const bool filled = page.elements[LoginForm::IdentifierElement]->written;
    FUZZ_CHECK(page.elements[LoginForm::PasswordElement]->written == filled);
    FUZZ_CHECK(f.peer().closeCount <= 1);
    const bool captured = f.peer().closeCount == 1;
    FUZZ_CHECK(!(filled && captured));
    FUZZ_CHECK((f.browser().documentRequests > 0) == (filled || captured));
    return {filled, captured};
}

UnicodeString WithoutNul(UnicodeString text)
{
    text.erase(std::remove(text.begin(), text.end(), u8'\0'), text.end());
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const UnicodeString input(reinterpret_cast<const char8_t*>(data), size);

    // The input as the address. The handler reads it up to its first NUL character, in the
    // ANSI code page, which turns what it lacks into '?' and never into a look-alike: it
    // neither makes nor unmakes the login address or "Exporter", nor moves "Exporter" off or
    // onto the first character.
    const UnicodeString read = input.substr(0, input.find(u8'\0'));
    const std::size_t marker = read.find(u8"Exporter");
    const Outcome asGiven = Complete(input);
    FUZZ_CHECK(asGiven.filled == (read == kLoginAddress));
    FUZZ_CHECK(asGiven.captured == (marker != UnicodeString::npos && marker > 0));

    // Addresses made of known parts around the input: the login address followed by
    // anything after a NUL character fills the form; "Exporter" after a first character,
    // whatever surrounds it, captures.
    const Outcome login = Complete(kLoginAddress + u8'\0' + input);
    FUZZ_CHECK(login.filled && !login.captured);
    const Outcome exporter = Complete(u8"/" + WithoutNul(input) + u8"Exporter" + WithoutNul(input));
    FUZZ_CHECK(exporter.captured && !exporter.filled);
    return 0;
}
