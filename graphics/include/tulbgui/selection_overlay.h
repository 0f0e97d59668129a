#pragma once

// The translucent rubber-band rectangle shown in a layered overlay window
// while the user drags a selection. It needs layered windows and the GDI+
// library, which the graphics layer's start loads; without them both calls
// do nothing.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Shows the part of the rect inside the bounds (screen coordinates), or
// with hide true hides the overlay.
VX_EXPORT void GDIdrawDragSelectRect(qrect* rect, qrect* bounds, qbool hide);
// The same with the themed list-view item look and the caller's bitmap
// over it (its own alpha when mask is the value 2, else through the mask).
VX_EXPORT void GDIdrawDragSelectRectEx(qrect* rect, qrect* bounds, qbool hide, void* bitmap, void* mask);
