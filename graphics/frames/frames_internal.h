#pragma once

// What the border, component and background services share inside the
// library: the border pens, border widths, colour queries to a window's
// object and the small geometry helpers between inclusive and system
// rectangles.

#include <limits>

#include "../window/window_record.h"
#include "tulbgui/borders.h"
#include "tulbgui/window.h"
#include "vx/win_gdi.h"
#include "vx/win_user.h"

namespace wnd::frames {

// ---------------------------------------------------------------- border pens

// The five border pens: solid, one pixel wide.
enum class BorderPen { White, Light, DarkShadow, Shadow, Highlight };
// The pen, made on first use in the colour it had when the window layer
// started or the colour table was last updated (makeBorderPens); outside a
// run of the layer, in the colour of its first use.
HPEN borderPen(BorderPen which);
// Deletes the pens made so far and takes the colours of the next ones.
void makeBorderPens();
// Deletes the pens made so far; the next ones take the colours of then.
void deleteBorderPens();

// ---------------------------------------------------------------- border widths

struct BorderInsets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The width of each side of a border of any type but the custom one (255),
// which only the window's object can answer.
BorderInsets borderInsets(const WNDborderStruct& border);

// Shrinks (or with inflate grows) a system rectangle by the border; the
// custom type asks the window's object with WNDM_BORDERSIZE.
void adjustByBorder(HWND window, RECT& rect, const WNDborderStruct& border, bool inflate);

// ---------------------------------------------------------------- painting

// Paints a border into the inclusive rectangle of the context.
void paintBorder(HWND window, HDC dc, const qrect& rect, const WNDborderStruct& border);

// The colours and pattern a window's object answers to WNDM_COLORQUERY,
// starting from the given defaults.
WNDcolorQuery colorQuery(HWND window, WPARAM wParam, const WNDcolorQuery& defaults);

// Fills the inclusive rectangle with the pattern (0 to 31) in the
// foreground and background colours of a colour query.
void fillWithPattern(HDC dc, const qrect& rect, const WNDcolorQuery& colors);

// Fills the inclusive rectangle with a colour value (colour-table indexes
// resolved).
void fillWithColor(HDC dc, const qrect& rect, qcol color);

// A solid pen or brush colour from a colour value.
COLORREF systemColor(qcol color);

// ---------------------------------------------------------------- rectangles

inline RECT toSystemRect(const qrect& r)
{
    // Held at the 32-bit limits: a rectangle may reach the last unit.
    auto past = [](qlong v) { return v == std::numeric_limits<qlong>::max() ? v : v + 1; };
    return RECT { r.left, r.top, past(r.right), past(r.bottom) };
}

inline qrect fromSystemRect(const RECT& r)
{
    auto last = [](LONG v) { return v == std::numeric_limits<LONG>::min() ? v : v - 1; };
    return qrect { r.left, r.top, last(r.right), last(r.bottom) };
}

// The window rectangle in the window's own coordinates, inclusive.
qrect windowArea(HWND window);

// ---------------------------------------------------------------- grow box

// The grow box's rectangle in window coordinates when the window shows
// one (ready and grow-box flags, new-look systems), else false.
bool growBoxWindowRect(HWND window, qrect& rect);
// Draws the grow box into the inclusive rectangle: the size-box bitmap on
// button face, unless the host's outer window is maximised.
void drawGrowBox(HWND window, HDC dc, const qrect& rect);
// True while the host's outer window (the parent of the outermost
// component window) is maximised.
bool hostMaximised(HWND window);
// The outermost component window above (or at) a window.
HWND outermostComponentWindow(HWND window);
// Places the grow box on the components of the outermost component window
// (new-look systems, at every relayout).
void placeGrowBox(HWND outermost);

// ---------------------------------------------------------------- components

// The docked types in layout order, from 0x20 up to 0x8000.
constexpr qulong kComponentTypes[] = { 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000 };

// True for exactly one known component bit (0x10 included).
bool isComponentType(qulong type);
// The child component of that type, or null.
HWND componentOfType(HWND parent, qulong type);
// True when the window has flag 0x40000, a themed background or
// transparent children: it is repainted whole when its size changes.
bool invalidatesOnSize(HWND window, const WNDrecord* record);

} // namespace wnd::frames
