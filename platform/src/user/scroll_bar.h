#pragma once

// The scroll bars of a window's non-client area.

#include "window.h"

namespace vx::user {

// The modal loop of a press on a scroll bar (WM_NCLBUTTONDOWN with
// HTHSCROLL or HTVSCROLL): WM_HSCROLL / WM_VSCROLL for arrows and page
// areas, SB_THUMBTRACK while the thumb is dragged, then SB_THUMBPOSITION
// and SB_ENDSCROLL; a held arrow or track repeats its step on a timer. It
// ends with the button's release or the loss of the capture; while no
// input is queued it waits through the host's procedure
// (vxInputSetWaitHost), and without one it ends when the queued input is
// used up. Other messages are dispatched meanwhile. Lock not held.
void trackScrollBar(const WindowPtr& window, int bar, POINT screenPoint);

} // namespace vx::user
