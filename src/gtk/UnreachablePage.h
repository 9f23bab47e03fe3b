#pragma once

#include <string>

#include "compat.h"

// The program's own page for a page that could not be reached, in French. Its
// "Réessayer" button loads the failed address again; the address reaches the page as an
// escaped attribute, never as markup or script.
std::string UnreachablePage(const char* address);

// A "load-failed" handler that shows that page in place of the engine's own, which is in
// English. The page is a blank document, so that its address is never taken for the page
// that failed.
gboolean ShowUnreachablePage(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer);
