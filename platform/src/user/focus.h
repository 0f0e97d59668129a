#pragma once

// Focus, activation and mouse capture. There is one focus window, one
// active (foreground) window and one capture window for the process.

#include "window.h"

namespace vx::user {

// Lock held.
HWND focusWindow();
HWND activeWindow();
HWND captureWindow();
// Clears every reference to a window that is going away, without
// messages (lock held).
void forgetFocusState(Window& window);

// Makes a top-level window the active one: WM_NCACTIVATE and WM_ACTIVATE
// to the one that loses it and the one that gains it, after WH_CBT
// HCBT_ACTIVATE. Lock not held.
bool activate(const WindowPtr& window, bool byMouse);
// After a window was hidden or before it goes: the focus leaves it for its
// parent, a top-level window hands activation to the next visible
// top-level window, the capture is released. Lock not held.
void moveAwayFrom(const WindowPtr& window);

} // namespace vx::user
