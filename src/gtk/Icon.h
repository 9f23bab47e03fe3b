#pragma once

#include <gtk/gtk.h>

// Gives the window the program's icon, drawn at 16, 32 and 48 pixels.
void SetWindowIcon(GtkWindow* window);
