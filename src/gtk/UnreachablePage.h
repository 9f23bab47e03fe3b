#pragma once

#include <string>

#include "compat.h"

// Where the page that could not be reached was looked for: the main window goes to the
// configurator, new windows to any site.
enum class Site { Configurator, Any };

// The program's own page for a page that could not be reached, in French. Its
// "Réessayer" button loads the failed address again; the address reaches the page as an
// escaped attribute, never as markup or script.
std::string UnreachablePage(const char* address, Site site = Site::Configurator);

// A "load-failed" handler for new windows, whose pages come from any site, that shows that
// page in place of the engine's own, which is in English. The page is a blank document, so
// that its address is never taken for the page that failed. (The main window has
// LoadRecovery.)
gboolean ShowUnreachablePageOfAnySite(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer);
