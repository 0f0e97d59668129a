#pragma once

// Cursors made by the library: the two images of a cursor of the system
// cursor size and its hot spot. The window layer shows them.
// FIXME: once the platform's window layer makes cursors, GDIcreateCursor
// hands these images to CreateIconIndirect and returns that cursor, and
// GDIdeleteCursor destroys it with DestroyCursor.

#include "tulbgui/gdi_types.h"
#include "vx/win_gdi.h"

namespace pictures {

struct CursorImage {
    qpoint hotSpot {0, 0};
    HBITMAP andMask = nullptr; // 1 bit: set where the screen shows through
    HBITMAP color = nullptr;   // 32 bits: black where the mask is set
};

// The cursor behind a handle that GDIcreateCursor returned and that has not
// been deleted; null for anything else.
const CursorImage* findCursorImage(const void* cursor);

} // namespace pictures
