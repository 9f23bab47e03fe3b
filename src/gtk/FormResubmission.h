#pragma once

#include "compat.h"

// Holds a navigation that would send a form again (a reload, or a return in the history, of
// a page that a form's sending gave) and asks the user first, in French; it goes on only when
// the user says so, and nothing is sent when the window goes before the answer.
// The box is titled `caption`, as the program's other boxes.
void AskBeforeSendingAgain(WebKitWebView* view, WebKitPolicyDecision* decision, const char* caption);
