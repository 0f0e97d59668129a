#pragma once

// Placing a picture of a given size in a rectangle by a justification,
// each axis by itself: 0 at the start, 1 at the end, 2 centred. A picture
// smaller than the rectangle keeps its size and moves; a larger one is cut
// to the rectangle and the part shown moves within the picture.

#include "tulbgui/gdi_types.h"

namespace pictures {

struct AxisPlacement {
    qlong start = 0; // where the picture's shown part begins
    qlong size = 0; // how much of it shows
    qlong sourceOffset = 0; // where the shown part begins in the picture
};

inline qlong justifiedOffset(qlong difference, qjst jst)
{
    if (jst == 1)
        return difference;
    if (jst == 2)
        return difference / 2;
    return 0;
}

inline AxisPlacement placeOnAxis(qlong rectStart, qlong rectSize, qlong pictureSize, qjst jst)
{
    AxisPlacement placement;
    if (pictureSize < rectSize) {
        placement.start = rectStart + justifiedOffset(rectSize - pictureSize, jst);
        placement.size = pictureSize;
    } else {
        placement.start = rectStart;
        placement.size = rectSize;
        placement.sourceOffset = justifiedOffset(pictureSize - rectSize, jst);
    }
    return placement;
}

} // namespace pictures
