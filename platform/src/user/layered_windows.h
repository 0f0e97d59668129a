#pragma once

// Layered windows shown through UpdateLayeredWindow: their image is put
// onto the screen surface over what lies below, and the pixels it covered
// are put back when the window hides, moves, changes its image or goes.
// Their own area is never painted by WM_PAINT.

#include "vx/win_user.h"

namespace vx::user {

// Before a window's position or visibility changes: its image leaves the
// screen. Outside the user lock.
void layeredBeforeChange(HWND window);
// After the change: the image goes back when the window is visible.
void layeredAfterChange(HWND window);
// The window is destroyed.
void layeredForget(HWND window);

} // namespace vx::user
