#pragma once

// The colour set of a classic button: face and background colours, the
// light and dark edge colours, and the brushes and one-pixel pens made from
// them for one drawing. The context's text and background colours become
// the face and background colours (so that a pattern brush draws in them)
// and are put back, with the selected pen, when the set goes.

#include "tulbgui/colors.h"
#include "tulbgui/gdi_types.h"
#include "vx/win_gdi.h"

namespace controls {

// Each of red, green and blue doubled plus one, stopping at 255: lighter
// than the colour in every component that is not already full.
COLORREF lighterColor(COLORREF color);
// Each component halved.
COLORREF darkerColor(COLORREF color);

class ButtonColors {
public:
    // extraFlags 0x2000 (hot) or 0x4000 draw the edges as face, then light
    // (0x2000) or dark, then face.
    ButtonColors(HDC dc, qcol frame, qushort pattern, qcol face, qcol background, qulong extraFlags);
    ~ButtonColors();
    ButtonColors(const ButtonColors&) = delete;
    ButtonColors& operator=(const ButtonColors&) = delete;

    COLORREF face = 0;
    COLORREF background = 0;
    COLORREF light = 0;
    COLORREF dark = 0;
    COLORREF frame = 0;

    HBRUSH faceBrush = nullptr;
    HBRUSH darkBrush = nullptr;
    HBRUSH frameBrush = nullptr;
    HPEN edge1 = nullptr;
    HPEN edge2 = nullptr;
    HPEN edge3 = nullptr;

private:
    HDC m_dc;
    COLORREF m_previousText;
    COLORREF m_previousBackground;
    HGDIOBJ m_previousPen;
};

// Drawing on inclusive coordinates.
void horizontalLine(HDC dc, HPEN pen, int left, int right, int y);
void verticalLine(HDC dc, HPEN pen, int x, int top, int bottom);
// The top and left sides of a rectangle without the far ends (top row up
// to right - 1, left column down to bottom - 1), and the bottom and right
// sides in full: the way 3D rings share their corners.
void topLeftSides(HDC dc, HPEN pen, const qrect& rect);
void bottomRightSides(HDC dc, HPEN pen, const qrect& rect);
void fillRect(HDC dc, HBRUSH brush, const qrect& rect);
// A one-pixel frame in a brush.
void frameRect(HDC dc, HBRUSH brush, const qrect& rect);
qrect inset(const qrect& rect, int by);

// A solid one-pixel pen for one drawing; the context's selected pen is put
// back when it goes.
class SolidPen {
public:
    SolidPen(HDC dc, COLORREF color);
    ~SolidPen();
    SolidPen(const SolidPen&) = delete;
    SolidPen& operator=(const SolidPen&) = delete;
    HPEN pen() const { return m_pen; }

private:
    HDC m_dc;
    HPEN m_pen;
    HGDIOBJ m_previous;
};

} // namespace controls
