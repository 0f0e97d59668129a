#pragma once

// Rectangle and point arithmetic on the system's inclusive rectangles,
// picture alignment and resolution scaling.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Rectangles. Every service answers a truth value; a null pointer gives
// false and changes nothing.
VX_EXPORT qbool GDIequalRect(qrect* a, qrect* b);
// The system's exclusive test on the raw values: right <= left or
// bottom <= top. A one-pixel rectangle (5, 5, 5, 5) is therefore empty.
VX_EXPORT qbool GDIisRectEmpty(qrect* rect);
// left <= x < right and top <= y < bottom on the raw values: the right
// column and the bottom row count as outside.
VX_EXPORT qbool GDIptInRect(qrect* rect, qpoint* point);
VX_EXPORT qbool GDIcopyRect(qrect* dst, qrect* src);
VX_EXPORT qbool GDIsetRectEmpty(qrect* rect);
// dst = (max left, max top, min right, min bottom); true unless
// dst.bottom < dst.top or dst.right < dst.left. dst may be a or b.
VX_EXPORT qbool GDIintersectRect(qrect* dst, qrect* a, qrect* b);
// dst = (min left, min top, max right, max bottom), with the same test.
VX_EXPORT qbool GDIunionRect(qrect* dst, qrect* a, qrect* b);
// (0, 0, width - 1, height - 1) of a bitmap; false for an unknown bitmap.
VX_EXPORT qbool GDIgetBitmapBounds(void* bitmap, qrect* rect);

// (y << 16) | (x & 0xFFFF), and back with both halves sign-extended.
VX_EXPORT qlong WNDmakeLong(qpoint* point);
VX_EXPORT void WNDmakePoint(qlong value, qpoint* point);

// Fits dest to a picture. With scale: only with keepRatio, one side of dest
// is cut so that it has the picture's proportions (left and top stay).
// Without scale: dest takes the picture's size, placed by the low 4 bits
// of align across (1 centre, 2 right; not when fixedX) and bits 4-7 down
// (1 centre, 2 bottom; not when fixedY). True when dest was set.
VX_EXPORT qbool GDIalignPicture(
    qrect& dest, qrect& picture, qshort align, qbool scale, qbool keepRatio, qbool fixedX, qbool fixedY);

// Resolution scaling. The scale word's magnitude holds the design
// resolution in its low 13 bits; bit 13 enables font scaling and bit 14
// rectangle scaling; bit 15 (a negative word) scales from the screen back
// to the design resolution.
VX_EXPORT int GDIscale(int value, qshort scaleWord, qbool isFont);
VX_EXPORT void GDIscaleFont(qfnt* font, qshort scaleWord);
VX_EXPORT void GDIscaleRect(qrect* rect, qshort scaleWord);

// Pixels per inch of the measuring context.
VX_EXPORT void GDIgetScreenResolution(int* x, int* y);
