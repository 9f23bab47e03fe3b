#include "BrowserKeys.h"

#include <gtk/gtk.h>
#include <vector>

namespace {

// The same keys for a view without the program's own page.
struct PlainView {
    WebKitWebView* view;
    void Reload(bool pastTheCache) const
    {
        if (pastTheCache)
            webkit_web_view_reload_bypass_cache(view);
        else
            webkit_web_view_reload(view);
    }
    void GoBack() const { webkit_web_view_go_back(view); }
    void GoForward() const { webkit_web_view_go_forward(view); }
    bool Stop() const
    {
        if (!webkit_web_view_is_loading(view))
            return false;
        webkit_web_view_stop_loading(view);
        return true;
    }
};

template <typename Target>
gboolean Handle(Target& recovery, GdkEventKey* event)
{
    const GdkModifierType modifiers =
        GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    const guint key = gdk_keyval_to_lower(event->keyval);
    const bool control = modifiers == GDK_CONTROL_MASK;
    const bool controlShift = modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const bool alt = modifiers == GDK_MOD1_MASK;
    if (key == GDK_KEY_F5 && (modifiers == 0 || control)) {
        recovery.Reload(control);
        return TRUE;
    }
    if (key == GDK_KEY_r && (control || controlShift)) {
        recovery.Reload(controlShift);
        return TRUE;
    }
    if (alt && (key == GDK_KEY_Left || key == GDK_KEY_KP_Left)) {
        recovery.GoBack();
        return TRUE;
    }
    if (alt && (key == GDK_KEY_Right || key == GDK_KEY_KP_Right)) {
        recovery.GoForward();
        return TRUE;
    }
    if (key == GDK_KEY_Escape && modifiers == 0)
        return recovery.Stop() ? TRUE : FALSE;
    return FALSE;
}

gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer data)
{
    if (data)
        return Handle(*static_cast<LoadRecovery*>(data), event);
    PlainView plain{WEBKIT_WEB_VIEW(widget)};
    return Handle(plain, event);
}

struct FrenchEntry {
    WebKitContextMenuAction action;
    const char* label;
};

const FrenchEntry kFrenchEntries[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "Pr\xC3\xA9" "c\xC3\xA9" "dent"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "Suivant"},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, "Arr\xC3\xAAter"},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "Recharger"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, "Ouvrir le lien"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, "Ouvrir le lien dans une nouvelle fen\xC3\xAAtre"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, "Enregistrer la cible du lien"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "Copier l'adresse du lien"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, "Ouvrir l'image dans une nouvelle fen\xC3\xAAtre"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, "Enregistrer l'image"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "Copier l'image"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "Copier l'adresse de l'image"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "Couper"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "Copier"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "Coller"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "Coller comme texte sans mise en forme"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "Supprimer"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Tout s\xC3\xA9lectionner"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "Ins\xC3\xA9rer un \xC3\xA9moji"},
};

const char* FrenchLabel(WebKitContextMenuAction action)
{
    for (const FrenchEntry& entry : kFrenchEntries)
        if (entry.action == action)
            return entry.label;
    return nullptr;
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    std::vector<WebKitContextMenuItem*> items;
    bool separatorDue = false;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (webkit_context_menu_item_is_separator(item)) {
            separatorDue = !items.empty();
            continue;
        }
        const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        const char* label = FrenchLabel(action);
        if (!label)
            continue;
        if (separatorDue)
            items.push_back(webkit_context_menu_item_new_separator());
        separatorDue = false;
        items.push_back(webkit_context_menu_item_new_from_stock_action_with_label(action, label));
    }
    webkit_context_menu_remove_all(menu);
    for (WebKitContextMenuItem* item : items)
        webkit_context_menu_append(menu, item);
    // Nothing the program knows to say: no menu at all.
    return items.empty() ? TRUE : FALSE;
}

} // namespace

void ConnectBrowserKeys(WebKitWebView* view, LoadRecovery* recovery)
{
    g_signal_connect(view, "key-press-event", G_CALLBACK(&OnKey), recovery);
}

void ConnectFrenchContextMenu(WebKitWebView* view)
{
    g_signal_connect(view, "context-menu", G_CALLBACK(&OnContextMenu), nullptr);
}
