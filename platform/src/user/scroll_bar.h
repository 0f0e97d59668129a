#pragma once

// The scroll bars of a window's non-client area.

#include "window.h"

namespace vx::user {

// The modal loop of a press on a scroll bar (WM_NCLBUTTONDOWN with
// HTHSCROLL or HTVSCROLL): WM_HSCROLL / WM_VSCROLL for arrows and page
// areas, SB_THUMBTRACK while the thumb is dragged, then SB_THUMBPOSITION
// and SB_ENDSCROLL. It takes the mouse input that is queued and ends with
// the button's release, the loss of the capture, or when no more input is
// queued. Lock not held.
void trackScrollBar(const WindowPtr& window, int bar, POINT screenPoint);

} // namespace vx::user
