/*
 * Rectangle, point and picture placement arithmetic, plus scaling between a design resolution and
 * the screen's. Two conventions meet here: width, height, placement and bitmap bounds treat right
 * and bottom as the last pixel inside, while GDIisRectEmpty and GDIptInRect treat them as the
 * first one outside. The scaling functions decode a packed word, get a factor from scaleFactor and
 * leave the value alone when there is none.
 */
#include "tulbgui/geometry.h"

#include <algorithm>
#include <cmath>

#include "gdi_state.h"

namespace {

// Right is the last column inside: left 0 and right 9 make a width of 10.
qlong width(const qrect& r)
{
    return r.right - r.left + 1;
}

qlong height(const qrect& r)
{
    return r.bottom - r.top + 1;
}

// The low 4 bits of a value as a signed number (0xF is -1).
int signedNibble(int value)
{
    value &= 0xF;
    return value >= 8 ? value - 16 : value;
}

// Moves a start coordinate so that an extent of `inner` sits in `outer`
// as the placement code asks: 1 centre, 2 the far edge, else the near edge.
qlong place(qlong start, qlong outer, qlong inner, int placement)
{
    // With start 10, outer 100 and inner 40, centring gives 40 and the far edge 70. A larger inner
    // extent moves the start back.
    if (placement == 1)
        return start + (outer - inner) / 2;
    if (placement == 2)
        return start + (outer - inner);
    return start;
}

struct ScaleWord {
    int design = 0; // design resolution
    bool fonts = false; // bit 13
    bool rects = false; // bit 14
    bool inverse = false; // bit 15: design / screen
};

ScaleWord decode(qshort word)
{
    ScaleWord s;
    int magnitude = word;
    // An inverse word is the negative of the normal one, so the other fields are read after the
    // sign is removed: 0x2060 means fonts at design 96, and -0x2060 the same with the inverse
    // factor.
    if (magnitude < 0) {
        s.inverse = true;
        magnitude = -magnitude;
    }
    s.design = magnitude & 0x1FFF;
    s.fonts = (magnitude & 0x2000) != 0;
    s.rects = (magnitude & 0x4000) != 0;
    return s;
}

// The factor between the design resolution and the screen's, or nothing
// when it is 1 (or the design resolution is 0) and nothing is to change.
bool scaleFactor(const ScaleWord& s, double& factor)
{
    if (s.design == 0)
        return false;
    // The horizontal resolution serves for both directions. Design 96 on a 144 dpi screen gives
    // 1.5, or 0.667 when inverse.
    const int screen = gdi::dpiX(gdi::tempDc());
    if (screen == s.design || screen <= 0)
        return false;
    factor = s.inverse ? double(s.design) / screen : double(screen) / s.design;
    return true;
}

qlong roundHalfAway(double value)
{
    return static_cast<qlong>(std::lround(value));
}

} // namespace

qbool GDIequalRect(qrect* a, qrect* b)
{
    if (!a || !b)
        return qfalse;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

qbool GDIisRectEmpty(qrect* rect)
{
    if (!rect)
        return qtrue;
    return rect->right <= rect->left || rect->bottom <= rect->top;
}

qbool GDIptInRect(qrect* rect, qpoint* point)
{
    if (!rect || !point)
        return qfalse;
    return point->x >= rect->left && point->x < rect->right && point->y >= rect->top && point->y < rect->bottom;
}

qbool GDIcopyRect(qrect* dst, qrect* src)
{
    if (!dst || !src)
        return qfalse;
    *dst = *src;
    return qtrue;
}

qbool GDIsetRectEmpty(qrect* rect)
{
    if (!rect)
        return qfalse;
    *rect = qrect { 0, 0, 0, 0 };
    return qtrue;
}

// The result is built before dst is written, so dst may be one of the inputs. It is written even
// when the answer is false; sharing a single column or row still counts as an intersection.
qbool GDIintersectRect(qrect* dst, qrect* a, qrect* b)
{
    if (!dst || !a || !b)
        return qfalse;
    const qrect r { std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
        std::min(a->bottom, b->bottom) };
    *dst = r;
    return !(r.bottom < r.top || r.right < r.left);
}

// Empty inputs are not ignored: {0, 0, 0, 0} with {10, 10, 20, 20} gives {0, 0, 20, 20}.
qbool GDIunionRect(qrect* dst, qrect* a, qrect* b)
{
    if (!dst || !a || !b)
        return qfalse;
    const qrect r { std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
        std::max(a->bottom, b->bottom) };
    *dst = r;
    return !(r.bottom < r.top || r.right < r.left);
}

qbool GDIgetBitmapBounds(void* bitmap, qrect* rect)
{
    if (!rect)
        return qfalse;
    BITMAP info {};
    // GetObjectW fills fewer bytes when the handle is not a bitmap. The -1 edges then make a width
    // and height of 0.
    if (!bitmap || GetObjectW(static_cast<HGDIOBJ>(bitmap), sizeof info, &info) < int(sizeof info)) {
        *rect = qrect { 0, 0, -1, -1 };
        return qfalse;
    }
    *rect = qrect { 0, 0, info.bmWidth - 1, info.bmHeight - 1 };
    return qtrue;
}

qlong WNDmakeLong(qpoint* point)
{
    if (!point)
        return 0;
    // The mask keeps a negative x from spilling into y's half: x -1 and y 2 give 0x0002FFFF.
    const uint32_t value = (static_cast<uint32_t>(point->y) << 16) | (static_cast<uint32_t>(point->x) & 0xFFFFu);
    return static_cast<qlong>(value);
}

void WNDmakePoint(qlong value, qpoint* point)
{
    if (!point)
        return;
    const uint32_t bits = static_cast<uint32_t>(value);
    // The 16-bit casts bring the sign back, so 0xFFFF becomes -1.
    point->x = static_cast<int16_t>(bits & 0xFFFFu);
    point->y = static_cast<int16_t>(bits >> 16);
}

qbool GDIalignPicture(
    qrect& dest, qrect& picture, qshort align, qbool scale, qbool keepRatio, qbool fixedX, qbool fixedY)
{
    const qlong pictureWidth = width(picture);
    const qlong pictureHeight = height(picture);
    if (scale) {
        if (!keepRatio)
            return qfalse;
        if (pictureWidth != 0 && pictureHeight != 0) {
            const double fx = double(width(dest)) / pictureWidth;
            const double fy = double(height(dest)) / pictureHeight;
            // The smaller factor wins and the other side of dest shrinks. A 100 x 50 picture in a
            // 200 x 200 dest has factors 2 and 4, so the height becomes 100; left and top stay.
            if (fx > fy)
                dest.right = static_cast<qlong>(fy * pictureWidth) + dest.left - 1;
            else if (fx < fy)
                dest.bottom = static_cast<qlong>(fx * pictureHeight) + dest.top - 1;
        }
        return qtrue;
    }
    // The low four bits of align place horizontally and the next four vertically. This must come
    // before right and bottom change, as place needs the old extent of dest.
    if (!fixedX)
        dest.left = place(dest.left, width(dest), pictureWidth, signedNibble(align));
    if (!fixedY)
        dest.top = place(dest.top, height(dest), pictureHeight, signedNibble(align >> 4));
    dest.right = dest.left + pictureWidth - 1;
    dest.bottom = dest.top + pictureHeight - 1;
    return qtrue;
}

int GDIscale(int value, qshort scaleWord, qbool isFont)
{
    const ScaleWord s = decode(scaleWord);
    if (!(isFont ? s.fonts : s.rects))
        return value;
    double factor = 1;
    if (!scaleFactor(s, factor))
        return value;
    // With design 96 on a 144 dpi screen, 10 becomes 15 - 1 = 14, and the inverse word takes 14 to
    // 9 + 1 = 10.
    return roundHalfAway(value * factor) + (s.inverse ? 1 : -1);
}

void GDIscaleFont(qfnt* font, qshort scaleWord)
{
    const ScaleWord s = decode(scaleWord);
    double factor = 1;
    // Size 0 names the default size, not a size that can be scaled.
    if (!font || !s.fonts || font->size == 0 || !scaleFactor(s, factor))
        return;
    const qlong size = roundHalfAway(font->size * factor) + (s.inverse ? 1 : -1);
    // The result must fit a byte and must not become 0, the default size: size 1 at factor 0.5
    // would round to 1 and then drop to 0.
    font->size = static_cast<qbyte>(std::clamp<qlong>(size, 1, 255));
}

void GDIscaleRect(qrect* rect, qshort scaleWord)
{
    const ScaleWord s = decode(scaleWord);
    double factor = 1;
    if (!rect || !s.rects || !scaleFactor(s, factor))
        return;
    // Scales the extent, not the far edges, so rectangles of equal size stay equal wherever they
    // lie. Columns 10 to 19 at 1.5 become 15 to 29. Both extents are read before left and top
    // change.
    const qlong w = width(*rect);
    const qlong h = height(*rect);
    rect->left = roundHalfAway(rect->left * factor);
    rect->top = roundHalfAway(rect->top * factor);
    rect->right = roundHalfAway(w * factor) + rect->left - 1;
    rect->bottom = roundHalfAway(h * factor) + rect->top - 1;
}

void GDIgetScreenResolution(int* x, int* y)
{
    const HDC dc = gdi::measureDc();
    if (x)
        *x = gdi::dpiX(dc);
    if (y)
        *y = gdi::dpiY(dc);
}
