#pragma once

// The non-client area: frame widths, the default WM_NCCALCSIZE and
// WM_NCHITTEST, scroll-bar geometry and the default non-client painting.
// The look is the classic, unthemed one.

#include "window.h"

namespace vx::user::nonclient {

// Left, top, right and bottom widths of the frame (caption included, scroll
// bars not), as AdjustWindowRectEx adds them.
RECT frameInsets(DWORD style, DWORD exStyle);
// The client rectangle the default WM_NCCALCSIZE makes of a window
// rectangle: less the frame and the scroll bars.
RECT defaultClientRect(DWORD style, DWORD exStyle, const RECT& windowRect);
// The default WM_NCHITTEST for a screen point (lock held).
LRESULT hitTest(const Window& window, POINT screenPoint);

// A scroll bar's parts, in window coordinates.
struct ScrollLayout {
    bool present = false;
    bool vertical = false;
    bool enabled = false;
    RECT bar { 0, 0, 0, 0 };
    RECT arrowStart { 0, 0, 0, 0 }; // up or left
    RECT arrowEnd { 0, 0, 0, 0 }; // down or right
    RECT track { 0, 0, 0, 0 }; // between the arrows
    bool hasThumb = false;
    RECT thumb { 0, 0, 0, 0 };
    int thumbSize = 0;
    int trackStart = 0; // first pixel of the track along the bar
    int trackLength = 0;
};

// The layout of SB_HORZ or SB_VERT with the position (or, while the thumb
// is dragged, the track position). Lock held.
ScrollLayout scrollLayout(const Window& window, int bar);
// The scroll position for a thumb whose leading edge is at `pixel` along
// the bar (window coordinates). Lock held.
int positionFromThumb(const Window& window, int bar, int pixel);
// The square between two scroll bars, in window coordinates; empty unless
// both are there.
RECT sizeBoxRect(const Window& window);

// Draws the frame, caption, scroll bars and size box into a context whose
// origin is the window's top-left (lock held; no messages).
void drawNonClient(HDC dc, const Window& window);
void drawScrollBar(HDC dc, const Window& window, int bar);
// Repaints the non-client area (or one scroll bar) on the screen now
// (lock held).
void repaintFrame(Window& window);
void repaintScrollBar(Window& window, int bar);

} // namespace vx::user::nonclient
