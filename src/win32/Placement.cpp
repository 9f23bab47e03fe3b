#include "Placement.h"

#include <algorithm>
#include <cstdint>

namespace native {

namespace {

int Scale(int value, int dpi)
{
    // Half a pixel rounds away from zero, as the system's MulDiv does.
    const std::int64_t product = static_cast<std::int64_t>(value) * dpi;
    const std::int64_t half = kDesignDpi / 2;
    return static_cast<int>(product >= 0 ? (product + half) / kDesignDpi : (product - half) / kDesignDpi);
}

int Centre(int low, int high, int length)
{
    const int start = low + ((high - low) - length) / 2;
    return std::max(low, start);
}

} // namespace

Extent ScaledToDpi(Extent design, int dpi)
{
    if (dpi <= 0)
        dpi = kDesignDpi;
    return {Scale(design.width, dpi), Scale(design.height, dpi)};
}

Extent FittedIn(const Area& work, Extent size)
{
    return {std::max(0, std::min(size.width, work.right - work.left)),
            std::max(0, std::min(size.height, work.bottom - work.top))};
}

Point CentredIn(const Area& work, Extent size)
{
    return {Centre(work.left, work.right, size.width), Centre(work.top, work.bottom, size.height)};
}

} // namespace native
