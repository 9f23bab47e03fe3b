// The title of a new window from any page title and any address: never a crash, always
// valid UTF-8, never the program's own caption, the host at its end, and a page title never longer
// than its cut.

#include <cstdint>

#include "FuzzCommon.h"
#include "NewWindowRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is the page's title, then a NUL, then the address.
    const std::u8string_view input(reinterpret_cast<const char8_t*>(data), size);
    const std::size_t nul = input.find(u8'\0');
    const std::u8string_view title = input.substr(0, nul);
    const std::u8string_view address = nul == std::u8string_view::npos ? std::u8string_view() : input.substr(nul + 1);

    const std::u8string window = NewWindowTitle(title, address);
    FUZZ_CHECK(IsValidUtf8(window));
    FUZZ_CHECK(window != u8"Configurateur web Zelvo");
    FUZZ_CHECK(window.empty() || (window.front() != u8' ' && window.back() != u8' '));
    FUZZ_CHECK(window.find(u8"  ") == std::u8string::npos);
    const std::u8string alone = NewWindowTitle(title, u8"http://h/");
    // 80 characters of at most 4 bytes, the ellipsis and " - h".
    FUZZ_CHECK(alone.size() <= 80 * 4 + 3 + 4);
    // The host always shows, at the end.
    const std::u8string host = HostOf(address);
    FUZZ_CHECK(host.empty() || window.ends_with(NewWindowTitle(u8"", address)));
    FUZZ_CHECK(!(OpensInNewWindow(address) && GoesToDesktop(address)));
    return 0;
}
