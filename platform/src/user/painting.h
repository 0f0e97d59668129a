#pragma once

// Painting: visible regions, update regions, the generation of WM_PAINT,
// device contexts over the screen surface, and the pixel moves of moving
// and scrolling windows. Regions here are in screen coordinates unless a
// name says otherwise.

#include "window.h"

#include "../gdi/surface.h"

namespace vx::user {

// What of the window (or its client area) can be seen on the screen:
// clipped to its ancestors' client areas, less the siblings above it that
// clip (WS_CLIPSIBLINGS of the window or an ancestor at that level; top-level
// windows always clip) and, with clipChildren, less its visible children.
// Windows with WS_EX_TRANSPARENT never clip others. Lock held.
gdi::Region visibleRegion(const Window& window, bool clientOnly, bool clipChildren, bool clipSiblings);

// The invalidate and validate part of RedrawWindow. The region is in the
// window's client coordinates and may reach into the frame; null means the
// whole window. Children take part as RedrawWindow says. Lock held.
void redrawRegion(Window& window, const gdi::Region* clientRegion, UINT flags);
// The update-now part of RedrawWindow (RDW_UPDATENOW, RDW_ERASENOW) for the
// window and, as the flags say, its children. Lock not held.
void updateNow(const WindowPtr& window, UINT flags);
// Invalidates what a window leaves behind when it moves, shrinks or hides:
// the area in its parent (for a top-level window, the windows below it and
// the desktop). Lock held.
void exposeArea(Window& parent, const gdi::Region& screenArea);

bool needsPaint(const Window& window);
// The first window of the thread with something to paint: parents before
// children, children from the top of the z-order, WS_EX_TRANSPARENT ones
// after their siblings (from the bottom up). Lock held.
WindowPtr findWindowToPaint(DWORD threadId, HWND filter);
// Forgets all pending painting of the window (and its children). Lock held.
void validateAll(Window& window, bool children);

// GetDCEx: a context over the screen surface for the window (null: the
// screen), with the extra clip in screen coordinates. Lock held.
HDC makeWindowDc(Window* window, DWORD flags, const gdi::Region* intersect, const gdi::Region* exclude);
// Releases a context made by makeWindowDc; false when it is not one.
bool releaseWindowDc(HDC dc);
// Moves pixels on the screen surface: each pixel of the destination region
// takes the pixel (dx, dy) away from it backwards, i.e. from (x - dx, y - dy).
void moveScreenPixels(const gdi::Region& destination, int dx, int dy);
// Paints the desktop's colour over the area not covered by top-level
// windows. Lock held.
void paintDesktop(const gdi::Region& screenArea);
std::shared_ptr<gdi::Surface> screen();
// Whether LockWindowUpdate holds painting of the window back. Lock held.
bool updateLocked(const Window& window);

} // namespace vx::user
