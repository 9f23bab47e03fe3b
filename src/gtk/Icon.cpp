#include "Icon.h"

#include <initializer_list>
#include <string>

// The images, built into the program from its icon drawing (icon.gresource.xml).
extern "C" GResource* zelvo_icon_get_resource(void);

void SetWindowIcon(GtkWindow* window)
{
    GList* icons = nullptr;
    for (int size : {16, 32, 48}) {
        const std::string path = "/zelvo/icon/zelvo-" + std::to_string(size) + ".png";
        GInputStream* stream =
            g_resource_open_stream(zelvo_icon_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        if (!stream)
            continue;
        if (GdkPixbuf* image = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr))
            icons = g_list_append(icons, image);
        g_object_unref(stream);
    }
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
}
