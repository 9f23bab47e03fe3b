#pragma once

// What the system says of the display's scale, with the functions of newer systems looked
// up at run time so that the program still starts on older ones.

#include <windows.h>

#include "Placement.h"

namespace native {

// The pixels per inch of the monitor that the window is on.
int DpiOf(HWND hwnd);
// The pixels per inch of the system: the scale that the control gives its pages itself.
int SystemDpi();

// The outer size of a window whose client area is `client`, with its borders at `dpi`.
Extent FrameFor(Extent client, DWORD style, DWORD exStyle, int dpi);

} // namespace native
