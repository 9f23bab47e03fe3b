#pragma once

// Where a page's navigation goes: the addresses that the page itself loads, those that go to
// the desktop's program for them, and those that nothing opens. A plain function of UTF-8
// text (the core's UnicodeString), so that every platform gives the same answer whatever its
// engine does with the address; each platform only maps its navigation event onto it. This
// header needs nothing but the standard library.

#include <string_view>

enum class NavigationTarget {
    // The engine loads it in the page (or the frame) that asked.
    Page,
    // The desktop's program for it (the mail program for a mailto: address) is handed it;
    // the page stays where it is.
    Desktop,
    // Nothing opens it, and the page stays where it is: a scheme that the system would hand
    // to some other program, or a desktop address that no user asked for.
    Nowhere,
};

// Web pages (http, https), the engine's own pages (about), pages that a page makes or holds
// (data, blob, javascript) and local files (file, which the engine keeps from remote pages
// by rules of its own) are loaded in the page. A mailto: address goes to the desktop only
// when `byUser`, the user's own click or key in the page having asked for it, and never one
// whose fields would have the mail program attach a file. Every other scheme, and an address
// without one, goes nowhere.
NavigationTarget WhereNavigationGoes(std::u8string_view address, bool byUser);

// An address of the pages that the Windows control shows from its own resources (res:, its
// error pages): the engine's, never a page's doing.
bool IsEngineResourcePage(std::u8string_view address);
