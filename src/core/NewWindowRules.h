#pragma once

// What a page may open in a window of its own, where the other addresses that it opens go,
// and how such a window is titled: plain functions of UTF-8 text (the core's UnicodeString),
// so that every platform gives the same answers whatever its engine does. This header needs
// nothing but the standard library, so that any platform file can include it.

#include <cstddef>
#include <string>
#include <string_view>

// The most windows that pages may have open at once; further requests open nothing.
inline constexpr std::size_t kMaxNewWindows = 8;

// The size of a new window's content, in pixels at 96 pixels per inch.
inline constexpr int kNewWindowWidth = 1024;
inline constexpr int kNewWindowHeight = 768;

// The scheme of an address, in lower case; empty when the address has none. A scheme is a
// letter followed by letters, digits, "+", "-" or ".", then a colon, with nothing before it.
std::u8string SchemeOf(std::u8string_view address);

// An http or https address with an authority ("http://host/..."). "http:/host" and
// "http:host" are not: the engines repair them in ways of their own, and no host could be
// shown for them.
bool IsWebAddress(std::u8string_view address);

// Only web pages (http or https with an authority: "http://host/...") and the blank page
// (about:blank, also with a query or a fragment) open in a window of the program: any other
// scheme (file, data, ftp, javascript, a scheme of some other program) could show what no
// remote page may show.
bool OpensInNewWindow(std::u8string_view address);

// A mailto: address, which the desktop's mail program opens when the user clicked it: the
// program itself shows nothing there. An address whose fields would have the mail program
// attach a file (attach, attachment) is not one: no page may send the user's files.
bool GoesToDesktop(std::u8string_view address);

// The host of a web address, in lower case, without the user part and the port; an IPv6
// host keeps its brackets. Empty when the address is not a web address or has no host.
std::u8string HostOf(std::u8string_view address);

// The title of a new window: its page's title followed by the host ("Titre - host"), the
// host alone for an untitled page, and the whole address in place of the host when it has
// none. The page's title is cleaned (blanks, format and control characters count as one
// space, runs of spaces are one, no space at either end) and cut short, so that the host
// always shows at its end; no new window is ever titled as the program's own window.
// Invalid UTF-8 shows as U+FFFD.
std::u8string NewWindowTitle(std::u8string_view pageTitle, std::u8string_view address);
