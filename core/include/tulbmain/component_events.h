#pragma once

// The built-in event codes (negative; a component's own events are
// positive) that the component libraries report through ECOsendEvent, name
// in their event tables, and the request carries to the server, each under
// one name.

#include "common/qtypes.h"

constexpr qlong kEventClick = -5;
constexpr qlong kEventDoubleClick = -6;
// A click on a heading list's heading button; its parameter is the
// column's number.
constexpr qlong kEventHeaderClick = -68;
// A form came to the front of the instance's forms; raised only on a form
// whose definition says it handles it (form flags bit 0).
constexpr qlong kEventToFront = -77;

// The drag and drop events, raised by the runtime on the objects of a drag:
// the source as a drag starts (false cancels it), the target while the
// drag is over it (may the data be dropped here), the source when the
// button is let go over a target that accepts, the target for the drop,
// and the source when the drag has ended.
constexpr qlong kEventDragStart = -13;
constexpr qlong kEventCanDrop = -51;
constexpr qlong kEventDropAccepted = -50;
constexpr qlong kEventDrop = -18;
constexpr qlong kEventDragEnd = -83;
