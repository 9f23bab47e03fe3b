#pragma once

#include "compat.h"

// A "decide-policy" handler for every view of the program. A page that goes to an address
// that the engine cannot show (mailto:, a scheme of some other program) stays where it is,
// its scripts running on, where the engine would replace it by an error; a mailto: address
// that the user clicked goes to the desktop's mail program. A response that the view
// cannot show becomes a download, which is offered for saving (Downloads).
gboolean DecideNavigationPolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer);

// For a page's request for a new window: a mailto: address that the user clicked goes to
// the desktop's mail program; true when it went there.
bool OpenOnDesktop(WebKitWebView* view, WebKitNavigationAction* action);
