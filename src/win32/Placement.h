#pragma once

// Where a top-level window goes and how large it is, as plain arithmetic: the window code
// feeds it what the system reports (the monitor's work area, its DPI).

namespace native {

// Pixels per inch for which the window descriptions give their sizes.
constexpr int kDesignDpi = 96;

struct Extent {
    int width = 0;
    int height = 0;
    bool operator==(const Extent&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// A rectangle as the system gives it: right and bottom are just outside.
struct Area {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A size given at 96 pixels per inch, at `dpi` (rounded to the nearest pixel). A DPI that
// is not positive counts as 96.
Extent ScaledToDpi(Extent design, int dpi);

// `size`, made no larger than the work area: a window scaled for a high DPI on a small
// screen still fits beside the task bar.
Extent FittedIn(const Area& work, Extent size);

// The top-left corner of a window of `size` centred in `work`. A window larger than the
// area keeps its title bar inside it: it starts at the area's left or top edge.
Point CentredIn(const Area& work, Extent size);

} // namespace native
