#pragma once

// What the window layer asks of the border, component and theme services,
// which define these in graphics/frames/.

#include "window_record.h"

namespace wnd::frames {

// WND_init after the class is registered, and the last WND_term: the
// border pens, the theme library.
void start();
void stop();

// WM_NCCALCSIZE: takes the border (and in legacy mode the scroll bars)
// out of the proposed window rectangle.
void deflateByBorder(HWND window, WNDrecord& record, RECT& rect);

// WM_NCPAINT of a component window (the non-client painter).
LRESULT paintNonClient(HWND window, WPARAM wParam, LPARAM lParam);
// The frame of a child painted into its parent's context.
void paintChildFrame(HWND child, WNDchildPaint* paint);

// Component layout of a window (skipped when not ready or suspended).
void relayout(HWND window);
// Floats the children of a window by the size change of its own.
void floatChildren(HWND window, int dx, int dy);

// The edge-sizing check of mouse moves and presses (client or non-client
// message, screen point). True when it took the message.
bool edgeSizing(HWND window, UINT message, POINT screen);

// WM_NCHITTEST: true when the screen point is in the window's grow box and
// the host's outer window is not maximised.
bool growBoxHit(HWND window, POINT screen);
// The grow box that a component hosts, drawn in client coordinates by
// WNDendPaint and WNDendDraw.
void drawHostedGrowBox(HWND window, HDC dc);

// The skin of a window: released when the window is destroyed; the key
// under which its bitmap is registered (0 if none).
void releaseSkin(HWND window);
qlong skinKey(HWND window);

// True when the window draws a themed or skinned background.
bool hasThemedBackground(HWND window);

} // namespace wnd::frames
