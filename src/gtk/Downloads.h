#pragma once

#include "compat.h"

// Offers every download of `context` for saving with a file chooser titled in French:
// nothing is saved unless the user chooses where, and cancelling saves nothing.
void OfferDownloads(WebKitWebContext* context);

// A "decide-policy" handler: a response that the view cannot show becomes a download,
// which is then offered as above, instead of being dropped without a word.
gboolean OfferUnshownResponsesForDownload(WebKitWebView* view, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer);
