#include "Icon.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// A white "Z" on a rounded teal square, with a light band for the configurator's pages.
GdkPixbuf* DrawIcon(int size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    const double s = size;
    const double r = s * 0.2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.05, 0.45, 0.47);
    cairo_fill(cr);

    cairo_rectangle(cr, 0, s * 0.78, s, s * 0.08);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_fill(cr);

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, std::max(1.5, s * 0.12));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_move_to(cr, s * 0.25, s * 0.24);
    cairo_line_to(cr, s * 0.75, s * 0.24);
    cairo_line_to(cr, s * 0.25, s * 0.68);
    cairo_line_to(cr, s * 0.75, s * 0.68);
    cairo_stroke(cr);

    cairo_destroy(cr);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

} // namespace

void SetWindowIcon(GtkWindow* window)
{
    GList* icons = nullptr;
    for (int size : {16, 32, 48})
        icons = g_list_append(icons, DrawIcon(size));
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
}
