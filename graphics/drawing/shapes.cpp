/*
 * Frames, fills, inverts and highlights shapes on a device context. The entries for rectangles,
 * rounded rectangles and ellipses mostly pass a Shape to frame or fill, which choose the system
 * call, while polygons have their points converted first. Callers' rectangles include their right
 * and bottom edges and are turned into the system's exclusive form before use. In option-click
 * mode the entries return without drawing.
 */
#include "tulbgui/drawing.h"

#include <new>
#include <vector>

#include "drawing_internal.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing_objects.h"

namespace {

enum class Shape { Rect, RoundRect, Ellipse };

// Selects an object for the life of the guard.
class Selected {
public:
    // A null object selects nothing and leaves m_previous null, so the destructor then leaves the
    // context alone.
    Selected(HDC dc, HGDIOBJ object)
        : m_dc(dc)
        , m_previous(object ? SelectObject(dc, object) : nullptr)
    {
    }
    ~Selected()
    {
        // Guards in one scope end in reverse order, so each puts back what it found and the
        // context ends with its first objects.
        if (m_previous)
            SelectObject(m_dc, m_previous);
    }
    // A copy would put the old object back a second time, possibly over a later selection.
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// Memory contexts compatible with the screen count as displays too; printers do not.
bool isDisplay(HDC dc)
{
    return GetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY;
}

void drawShape(HDC dc, Shape shape, const RECT& r, int cornerWidth, int cornerHeight)
{
    switch (shape) {
    case Shape::Rect:
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        break;
    case Shape::RoundRect:
        RoundRect(dc, r.left, r.top, r.right, r.bottom, cornerWidth, cornerHeight);
        break;
    case Shape::Ellipse:
        Ellipse(dc, r.left, r.top, r.right, r.bottom);
        break;
    }
}

// The caller owns the region returned and must delete it; it is null when the system cannot make
// one.
HRGN shapeRegion(Shape shape, const RECT& r, int cornerWidth, int cornerHeight)
{
    switch (shape) {
    case Shape::Rect:
        return CreateRectRgnIndirect(&r);
    case Shape::RoundRect:
        return CreateRoundRectRgn(r.left, r.top, r.right, r.bottom, cornerWidth, cornerHeight);
    case Shape::Ellipse:
        return CreateEllipticRgnIndirect(&r);
    }
    return nullptr;
}

// Fills the one-pixel outline of a shape with a brush of the pen's dash
// pattern in the pen's colour: the clip is narrowed to the shape less the
// shape inset by one pixel, the whole shape filled, and the clip put back.
void frameWithPattern(
    HDC dc, Shape shape, const qrect& rect, int cornerWidth, int cornerHeight, const gdi::PenInfo& pen)
{
    const RECT outer = gdi::toSystemRect(rect);
    // With an inclusive span of 10 to 19, outer runs from 10 to 20 and inner from 11 to 19, so
    // their difference leaves just pixels 10 and 19.
    const RECT inner { outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1 };
    // The outline in device units, as clip regions are.
    POINT corners[4] = { { outer.left, outer.top }, { outer.right, outer.bottom }, { inner.left, inner.top },
        { inner.right, inner.bottom } };
    LPtoDP(dc, corners, 4);
    const RECT outerDevice { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    const RECT innerDevice { corners[2].x, corners[2].y, corners[3].x, corners[3].y };
    const HRGN outline = shapeRegion(shape, outerDevice, cornerWidth, cornerHeight);
    const HRGN hole = shapeRegion(shape, innerDevice, cornerWidth, cornerHeight);
    const HRGN saved = CreateRectRgn(0, 0, 0, 0);
    // The system returns 1 only when the context has a clip region of its own; without one, the
    // clip is later removed rather than set to the empty saved region.
    const bool hadClip = GetClipRgn(dc, saved) == 1;
    if (outline && hole) {
        CombineRgn(outline, outline, hole, RGN_DIFF);
        // Intersecting keeps the drawing inside whatever clip the caller had set.
        ExtSelectClipRgn(dc, outline, RGN_AND);
        const HBRUSH brush = static_cast<HBRUSH>(GDIcreateBrush(pen.pattern));
        const COLORREF oldText = SetTextColor(dc, pen.color);
        if (brush) {
            // Made again from the logical rectangle, because FillRgn takes logical units while the
            // clip regions above are in device units.
            HRGN whole = shapeRegion(shape, outer, cornerWidth, cornerHeight);
            if (shape == Shape::Rect) {
                FillRect(dc, &outer, brush);
            } else if (whole) {
                FillRgn(dc, whole, brush);
            }
            if (whole)
                DeleteObject(whole);
            DeleteObject(brush);
        }
        SetTextColor(dc, oldText);
    }
    // Runs even when a region could not be made. The system copies the region it is given, so
    // saved can be deleted right after.
    SelectClipRgn(dc, hadClip ? saved : nullptr);
    for (HRGN r : { outline, hole, saved }) {
        if (r)
            DeleteObject(r);
    }
}

// The exclusive rectangle a pen of width w strokes so that the whole stroke
// lies inside the inclusive rectangle.
RECT strokeRect(const qrect& rect, int w)
{
    if (w <= 1)
        return gdi::toSystemRect(rect);
    // The pen is centred on the path, so the path moves in by half the width. For 10 to 19 and
    // width 3 the result is 11 to 19, exclusive: the path runs from 11 to 18 and the stroke covers
    // 10 to 19. An even width reaches one pixel less to the right and bottom, so width 4 gives 12
    // to 19 and again ends at 19.
    const int half = w / 2;
    const int grow = (w % 2) ? 1 : 2;
    return RECT { rect.left + half, rect.top + half, rect.right - half + grow, rect.bottom - half + grow };
}

void frame(void* dcArg, Shape shape, qrect* rect, int cornerWidth, int cornerHeight)
{
    const HDC dc = gdi::asDc(dcArg);
    if (!dc || !rect || gdi::optionClickOn())
        return;
    const gdi::PenInfo pen = gdi::currentPen(dc);
    if (pen.width == 1 && pen.handDrawn && (shape == Shape::Rect || isDisplay(dc))) {
        frameWithPattern(dc, shape, *rect, cornerWidth, cornerHeight, pen);
        return;
    }
    // The null brush keeps the system call from filling the interior, so only the pen's stroke is
    // drawn.
    Selected hollow(dc, GetStockObject(NULL_BRUSH));
    drawShape(dc, shape, strokeRect(*rect, pen.width), cornerWidth, cornerHeight);
}

void fill(void* dcArg, Shape shape, qrect* rect, int cornerWidth, int cornerHeight, void* brush)
{
    const HDC dc = gdi::asDc(dcArg);
    if (!dc || !rect || gdi::optionClickOn())
        return;
    const RECT r = gdi::toSystemRect(*rect);
    if (shape == Shape::Rect) {
        // FillRect uses no pen, so a rectangle needs neither the guards nor the extra pixel below.
        FillRect(dc, &r, static_cast<HBRUSH>(brush));
        return;
    }
    // Without an outline the system fills one pixel less to the right and
    // bottom: the shape is given one more pixel there.
    Selected noPen(dc, GetStockObject(NULL_PEN));
    // With a null brush the guard selects nothing and the context's current brush does the
    // filling.
    Selected withBrush(dc, brush);
    drawShape(dc, shape, RECT { r.left, r.top, r.right + 1, r.bottom + 1 }, cornerWidth, cornerHeight);
}

bool toSystemPoints(qpoint* points, qshort count, std::vector<POINT>& out)
{
    if (!points || count <= 0)
        return false;
    // Running out of memory becomes a false result, so that the polygon entries draw nothing
    // instead of throwing.
    try {
        out.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < count; ++i)
        out[i] = POINT { points[i].x, points[i].y };
    return true;
}

bool isPatternBrush(HGDIOBJ brush)
{
    // The style is read only after the system has filled in the whole structure.
    LOGBRUSH lb {};
    return brush && GetObjectW(brush, sizeof lb, &lb) >= int(sizeof lb) && lb.lbStyle == BS_PATTERN;
}

} // namespace

void GDIframeRect(void* dc, qrect* rect)
{
    frame(dc, Shape::Rect, rect, 0, 0);
}

void GDIframeRoundRect(void* dc, qrect* rect, int cornerWidth, int cornerHeight)
{
    frame(dc, Shape::RoundRect, rect, cornerWidth, cornerHeight);
}

void GDIframeEllipse(void* dc, qrect* rect)
{
    frame(dc, Shape::Ellipse, rect, 0, 0);
}

void GDIframePoly(void* dc, qpoint* points, qshort count)
{
    const HDC context = gdi::asDc(dc);
    std::vector<POINT> system;
    if (!context || gdi::optionClickOn() || !toSystemPoints(points, count, system))
        return;
    Selected hollow(context, GetStockObject(NULL_BRUSH));
    // The system joins the last point to the first and strokes with the context's current pen.
    Polygon(context, system.data(), count);
}

void GDIfillRect(void* dc, qrect* rect, void* brush)
{
    fill(dc, Shape::Rect, rect, 0, 0, brush);
}

void GDIfillRectEx(void* dc, qrect* rect, void* brush)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !rect || gdi::optionClickOn())
        return;
    const int mode = GetMapMode(context);
    const bool scaled = mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC;
    // Only a pattern brush on a scaled context that is not a display needs the detour through a
    // bitmap.
    if (isDisplay(context) || !scaled || !isPatternBrush(brush)) {
        GDIfillRect(dc, rect, brush);
        return;
    }
    // A pattern brush on a scaled printer page would be scaled with it:
    // fill a bitmap at device resolution and copy that into the rectangle.
    const int width = rect->right - rect->left + 1;
    // Both edges are included, so 0 to 9 gives 10; an inverted rectangle gives zero or less and is
    // dropped.
    const int height = rect->bottom - rect->top + 1;
    if (width <= 0 || height <= 0)
        return;
    const HDC memory = CreateCompatibleDC(gdi::measureDc());
    // Not made from the memory context, since a bitmap compatible with a fresh one would be
    // monochrome.
    const HBITMAP bitmap = CreateCompatibleBitmap(gdi::measureDc(), width, height);
    if (memory && bitmap) {
        const HGDIOBJ old = SelectObject(memory, bitmap);
        // A new memory context starts with black text on white, so the target's colours are
        // carried over for a monochrome pattern to use.
        SetTextColor(memory, GetTextColor(context));
        SetBkColor(memory, GetBkColor(context));
        const RECT all { 0, 0, width, height };
        FillRect(memory, &all, static_cast<HBRUSH>(brush));
        // The bitmap is taken out before it is drawn and deleted, as it can be selected into only
        // one context at a time.
        SelectObject(memory, old);
        qrect source { 0, 0, width - 1, height - 1 };
        qrect destination = *rect;
        GDIdrawBitmap(dc, bitmap, nullptr, &source, &destination, qtrue);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
}

void GDIfillRoundRect(void* dc, qrect* rect, int cornerWidth, int cornerHeight, void* brush)
{
    fill(dc, Shape::RoundRect, rect, cornerWidth, cornerHeight, brush);
}

void GDIfillEllipse(void* dc, qrect* rect, void* brush)
{
    fill(dc, Shape::Ellipse, rect, 0, 0, brush);
}

void GDIfillPoly(void* dc, qpoint* points, qshort count)
{
    const HDC context = gdi::asDc(dc);
    std::vector<POINT> system;
    if (!context || gdi::optionClickOn() || !toSystemPoints(points, count, system))
        return;
    // No brush is passed in: the context's current brush fills the polygon, and the null pen
    // leaves it without an outline.
    Selected noPen(context, GetStockObject(NULL_PEN));
    Polygon(context, system.data(), count);
}

void GDIinvertRect(void* dc, qrect* rect)
{
    if (!dc || !rect || gdi::optionClickOn())
        return;
    const RECT r = gdi::toSystemRect(*rect);
    // Inverting the same rectangle again restores the pixels.
    InvertRect(gdi::asDc(dc), &r);
}

void GDIhiliteRect(void* dc, qrect* rect)
{
    if (!dc || !rect || gdi::optionClickOn())
        return;
    const HDC context = gdi::asDc(dc);
    // The highlight colour is set as the text colour just for the fill, and the old colour is put
    // back after it.
    const COLORREF old = GDIsetTextColor(dc, kColorHighlight);
    const RECT r = gdi::toSystemRect(*rect);
    FillRect(context, &r, static_cast<HBRUSH>(GDIgetStockBrush(4)));
    SetTextColor(context, old);
}

void GDIdrawFocusRect(void* dc, qrect* rect)
{
    if (!dc || !rect || gdi::optionClickOn())
        return;
    const RECT r = gdi::toSystemRect(*rect);
    // The system draws this by exclusive or, so a second call with the same rectangle removes it.
    DrawFocusRect(gdi::asDc(dc), &r);
}

void GDIfloodFill(void* dc, int x, int y, qcol color)
{
    if (!dc || gdi::optionClickOn())
        return;
    // The colour names the area to replace, not the paint: the current brush spreads from the
    // point over adjoining pixels of that colour.
    ExtFloodFill(gdi::asDc(dc), x, y, GDIgetRealColor(color), FLOODFILLSURFACE);
}
