#include "UnreachablePage.h"

#include "NewWindowRules.h"

std::string UnreachablePage(const char* address, Site site)
{
    gchar* escaped = g_markup_escape_text(address ? address : "", -1);
    std::string page =
        "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Page inaccessible</title></head>"
        "<body style=\"font-family:sans-serif;margin:2em\"><h1>Page inaccessible</h1>"
        "<p>La page <b>";
    page += escaped;
    page += "</b> n'a pas pu \xC3\xAAtre affich\xC3\xA9" "e";
    page += site == Site::Configurator ? " : le configurateur ne r\xC3\xA9pond pas.</p>" : ".</p>";
    // Only a web address is offered again: the blank document that shows this page may
    // not open any other kind.
    if (address && IsWebAddress(reinterpret_cast<const char8_t*>(address))) {
        page += "<p><button id=\"reessayer\" type=\"button\" autofocus data-adresse=\"";
        page += escaped;
        page += "\">R\xC3\xA9" "essayer</button></p>"
                "<script>document.getElementById('reessayer').addEventListener('click', function () {"
                " location.replace(this.dataset.adresse); });</script>";
    }
    page += "</body></html>";
    g_free(escaped);
    return page;
}

namespace {

gboolean Show(WebKitWebView* view, const gchar* uri, GError* error, Site site)
{
    // A load that the user or the system stopped needs no page.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;
    webkit_web_view_load_html(view, UnreachablePage(uri, site).c_str(), nullptr);
    return TRUE;
}

} // namespace

gboolean ShowUnreachablePageOfAnySite(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer)
{
    return Show(view, uri, error, Site::Any);
}
