#pragma once

// Moving, sizing, showing and finding windows by position.

#include "window.h"

namespace vx::user {

// The window under a screen point: the deepest visible window whose
// WM_NCHITTEST is not HTTRANSPARENT (the windows below get the point then).
// A disabled child passes the point to its parent; a disabled top-level
// window is returned (input then refuses it). Windows of other threads are
// not asked; their hit code is HTCLIENT. Lock not held.
struct PointHit {
    WindowPtr window;
    LRESULT hitTest = HTNOWHERE;
};
PointHit windowFromScreenPoint(POINT point, bool sendHitTest);

// SetWindowPos on a window record. Lock not held.
bool setWindowPos(const WindowPtr& window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
bool showWindow(const WindowPtr& window, int command);

} // namespace vx::user
