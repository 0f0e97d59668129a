#pragma once

// An object's position and size as a form definition, a server or a method
// gives them, brought into the range the window layer keeps (each
// coordinate and size within 16 bits, as windows have them): its edges are
// then sums that cannot overflow, whatever numbers came (a width of
// 2147483647 from a server).

#include "tulbgui/gdi_types.h"

#include <algorithm>

namespace object_geometry {

inline constexpr qlong kGeometryLow = -32768;
inline constexpr qlong kGeometryHigh = 32767;

inline qlong keptGeometry(qlong value)
{
    return std::clamp(value, kGeometryLow, kGeometryHigh);
}

// The rectangle of an object at left, top of width by height, its right
// and bottom edges inside it (left + width - 1).
inline qrect objectRect(qlong left, qlong top, qlong width, qlong height)
{
    const qlong x = keptGeometry(left);
    const qlong y = keptGeometry(top);
    return qrect { x, y, x + keptGeometry(width) - 1, y + keptGeometry(height) - 1 };
}

// The distance from one edge to the other (a form's right less its left),
// each edge brought into the range first and the distance kept within 0
// and the largest size: a right edge left of the left one is no negative
// size.
inline qlong spanBetween(qlong low, qlong high)
{
    return std::clamp(keptGeometry(high) - keptGeometry(low), qlong { 0 }, kGeometryHigh);
}

} // namespace object_geometry
