// The page-load handler's reading of addresses: only the exact login address fills the
// form, only "Exporter" after the first character captures, and nothing else happens.

#include <cstdint>

#include "Fixture.h"
#include "FuzzCommon.h"
#include "LoginForm.h"
#include "SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const UnicodeString address(reinterpret_cast<const char8_t*>(data), size);
    WindowFixture f;
    TFrmNavigProbe::SetCredentials(*f.window, "jean", "secret");
    FakeLoginPage page("http://" ZELVO_CONFIGURATOR_HOST ":8020/Login", LoginForm::PasswordElement + 1);
    page.document->OnGet("body", [] { return PageValue(PageValue::Null{}); }); // nothing to export
    f.browser().document = page.document;

    f.browser().Complete(address);

    const AnsiString seen = UnicodeToAnsi(address.substr(0, address.find(u8'\0')));
    const bool login = AnsiCompareStr(seen, LoginUrlA) == 0;
    const bool exporter = !login && AnsiPos("Exporter", seen) > 1;
    FUZZ_CHECK(page.elements[LoginForm::IdentifierElement]->written == login);
    FUZZ_CHECK(page.elements[LoginForm::PasswordElement]->written == login);
    FUZZ_CHECK((f.peer().closeCount == 1) == exporter);
    FUZZ_CHECK((f.browser().documentRequests > 0) == (login || exporter));
    return 0;
}
