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

// A window's position and size are kept within 16 bits, as the system
// keeps them (a coordinate from -32768 to 32767, a size from 0 to 32767),
// whatever a caller gives: every edge and extent worked out from them,
// also through a few levels of parents, stays far from the int's limits.
inline constexpr int kCoordinateLow = -32768;
inline constexpr int kCoordinateHigh = 32767;
inline int keptCoordinate(int value)
{
    return value < kCoordinateLow ? kCoordinateLow : value > kCoordinateHigh ? kCoordinateHigh : value;
}
inline int keptSize(int value)
{
    return value < 0 ? 0 : value > kCoordinateHigh ? kCoordinateHigh : value;
}

// SetWindowPos on a window record. Lock not held.
bool setWindowPos(const WindowPtr& window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
bool showWindow(const WindowPtr& window, int command);

} // namespace vx::user
