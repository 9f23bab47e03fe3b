#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a page may open in a window of its own, and how such a window is titled. Plain
// functions of the address and the title, so that they hold whatever the engine does.

// The most windows that pages may have open at once; further requests open nothing.
constexpr std::size_t kMaxNewWindows = 8;

// The scheme of an address, in lower case; empty when the address has none.
std::string SchemeOf(std::string_view address);

// An http or https address.
bool IsWebAddress(std::string_view address);

// Only web pages and the blank page open in a new window: any other scheme (file, data,
// ftp, a scheme of some other program) could show what no remote page may show.
bool OpensInNewWindow(std::string_view address);

// The host of a web address, without the user part or the port; empty when it has none.
std::string HostOf(std::string_view address);

// The title of a new window: its page's title followed by the host ("Titre - host"), the
// host alone for an untitled page, and the address in place of the host when it has
// none. The page's title is cut short and cleared of direction marks, so that the host
// always shows at its end and no page can pass for the program's own window.
std::string NewWindowTitle(std::string_view pageTitle, std::string_view address);
