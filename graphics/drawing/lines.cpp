#include "tulbgui/drawing.h"

#include <cstdlib>

#include "drawing_internal.h"
#include "fill_patterns.h"

namespace gdi {

PenInfo currentPen(HDC dc)
{
    PenInfo info;
    info.pen = GetCurrentObject(dc, OBJ_PEN);
    LOGPEN pen {};
    if (info.pen && GetObjectW(info.pen, sizeof pen, &pen) >= int(sizeof pen)) {
        info.style = pen.lopnStyle & PS_STYLE_MASK;
        info.width = pen.lopnWidth.x > 0 ? pen.lopnWidth.x : 1;
        info.color = pen.lopnColor;
    }
    COLORREF color = 0;
    if (findPatternedPen(info.pen, info.pattern, color)) {
        info.handDrawn = true;
        info.color = color;
    }
    return info;
}

} // namespace gdi

namespace {

// Steps from one point to another pixel by pixel, both ends included, as
// the system's line drawing does, and sets the pixels that the dash mask
// marks: the mask's bit 7 first, repeating every 8 pixels.
void dashedLine(HDC dc, POINT from, POINT to, qbyte mask, COLORREF color)
{
    const int dx = std::abs(to.x - from.x);
    const int dy = std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1;
    const int sy = from.y < to.y ? 1 : -1;
    int error = dx - dy;
    int x = from.x;
    int y = from.y;
    int counter = 7;
    for (;;) {
        if (mask & (1u << counter))
            SetPixel(dc, x, y, color);
        counter = counter == 0 ? 7 : counter - 1;
        if (x == to.x && y == to.y)
            break;
        const int twice = 2 * error;
        if (twice > -dy) {
            error -= dy;
            x += sx;
        }
        if (twice < dx) {
            error += dx;
            y += sy;
        }
    }
}

} // namespace

void GDIlineTo(void* dc, int x, int y)
{
    const HDC context = gdi::asDc(dc);
    if (!context)
        return;
    if (gdi::optionClickOn()) {
        MoveToEx(context, x, y, nullptr);
        return;
    }
    const gdi::PenInfo pen = gdi::currentPen(context);
    if (pen.handDrawn) {
        POINT from {};
        GetCurrentPositionEx(context, &from);
        dashedLine(context, from, POINT { x, y }, gdi::dashMask(pen.pattern), pen.color);
        MoveToEx(context, x, y, nullptr);
        return;
    }
    LineTo(context, x, y);
    if (pen.style != PS_NULL && pen.width == 1) {
        // The system leaves the end point out; a one-pixel line includes
        // it. In another drawing mode than copying it is drawn as a line of
        // one pixel, so that drawing a line twice in an inverting mode
        // restores the end point too.
        if (GetROP2(context) == R2_COPYPEN) {
            SetPixel(context, x, y, pen.color);
        } else {
            LineTo(context, x + 1, y);
            MoveToEx(context, x, y, nullptr);
        }
    }
}
