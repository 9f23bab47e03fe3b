#pragma once

#include "LoadRecovery.h"
#include "compat.h"

// The keys that a browser's user expects, taken before the page sees them: F5 and Ctrl+R
// reload, Ctrl+F5 and Ctrl+Maj+R reload past the cache, Alt+Gauche and Alt+Droite go back
// and forward, Échap stops a load (and otherwise reaches the page). The main view's keys go
// through its LoadRecovery; a new window's (no recovery) straight to its view.
void ConnectBrowserKeys(WebKitWebView* view, LoadRecovery* recovery);

// The page's context menu, in French: the engine's entries that the program knows, named
// in French; the others are left out.
void ConnectFrenchContextMenu(WebKitWebView* view);
