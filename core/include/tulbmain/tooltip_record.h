#pragma once

// The tooltip record: lParam of window message 1035, by which an object's
// parent and the object itself (its component first) are asked for the tip
// to show where the mouse rests. One record serves the process. Fields are
// at native width, in this order.

#include "common/qtypes.h"
#include "tulbgui/gdi_types.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/strxxx.h"

// The record's message, and its wParam values: 1 asks the object, 3 asks
// the object's parent on the object's behalf, 4 asks a captured object
// whether a tip may show at all.
constexpr qlong kTooltipAskObject = 1;
constexpr qlong kTooltipAskParent = 3;
constexpr qlong kTooltipWhileCaptured = 4;

// Placement codes: below and to the right of the point (0 and 1), below
// and to its left (2), above and to its right (3).
constexpr qshort kTooltipBelowRight = 0;
constexpr qshort kTooltipBelowLeft = 2;
constexpr qshort kTooltipAboveRight = 3;

struct tTULBtip {
    str255 text; // up to 255 characters
    qlong resourceId; // tulbmain string to use when the text is empty
    qpoint point; // where the tip is placed
    qrect area; // the tip stays while the mouse is in here
    void* object; // the object the tip belongs to
    qshort placement;
    qbyte show; // set by whoever filled the record
};
