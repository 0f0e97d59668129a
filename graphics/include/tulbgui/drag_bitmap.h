#pragma once

// Dragging a bitmap over the screen without flicker: the screen under the
// bitmap is saved, the bitmap drawn, and a move restores and saves in one
// copy when the old and new places overlap. Rectangles are inclusive
// screen rectangles. A mask equal to 2 draws the bitmap with its own
// alpha channel; any other mask is its transparency mask (null: opaque).

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Copies the screen area of the rectangle into the bitmap at (0, 0).
VX_EXPORT void GDIdragBitmapFromScreen(void* bitmap, qrect* rect);
// Draws the bitmap at the rectangle.
VX_EXPORT void GDIdragBitmapToScreen(void* bitmap, void* mask, qrect* rect);
// Moves the dragged bitmap from one place to another; saved holds the
// screen under the old place and is given the screen under the new one.
VX_EXPORT void GDIdragBitmapMove(void* bitmap, void* mask, void* saved, qrect* from, qrect* to);
