#pragma once

// Flicker-free painting: the caller draws into an off-screen bitmap for a
// paint rectangle and the result goes to the window in one copy.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Begins (or, given the state of a previous Begin, continues with a new
// clip) off-screen painting of the paint rectangle, clipped to clip. The
// caller's context becomes the memory context and both rectangles are
// moved so that the paint rectangle's top-left is (0, 0). Null when clip
// and paint do not meet (a given state is then left as it is).
VX_EXPORT void* GDIoffscreenPaintBegin(void* state, void*& dc, qrect& paint, qrect& clip);
// The same with optional pointers: a null context or rectangle is not
// given back or is taken as the paint rectangle.
VX_EXPORT void* GDIoffscreenPaintBeginOS9(void* state, void** dc, qrect* paint, qrect* clip);
// Copies what was drawn to the window and frees the state.
VX_EXPORT void GDIoffscreenPaintEnd(void* state);
