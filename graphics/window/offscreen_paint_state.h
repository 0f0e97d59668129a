#pragma once

// What the library's own drawing reads of the off-screen painting in
// progress (GDIoffscreenPaintBegin / End).

#include "tulbgui/gdi_types.h"

namespace gdi {

// The paint rectangle of the innermost off-screen paint, in window
// coordinates; false when none runs. Drawing that aligns to the window
// shifts by its top-left.
bool currentPaintRect(qrect& rect);

// Deletes the screen-sized bitmap that off-screen painting shares (when no
// paint uses it); it is made again at the next use.
void freeSharedOffscreenBitmap();

} // namespace gdi
