#pragma once

// While the window layer paints a child window into its parent's context,
// the clipping services use the origin that the child paint saved and keep
// the clip inside the child's region. The window layer sets and clears it.

#include "vx/win_gdi.h"

namespace gdi {

struct ChildPaint {
    HDC dc = nullptr; // the parent's context the child draws into
    POINT origin { 0, 0 }; // the child's origin in that context
    HRGN region = nullptr; // the child's region, relative to the origin
};

// The window layer's current child paint; null clears it.
void setChildPaint(const ChildPaint* paint);
// The child paint in progress in this context, or null.
const ChildPaint* childPaintFor(HDC dc);

} // namespace gdi
