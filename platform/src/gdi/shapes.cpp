// Lines and closed shapes drawn with the selected pen and brush.
//
// Closed shapes follow the rules of the interface: a one-pixel pen draws
// the outline on the rectangle with its right and bottom edges left out,
// the brush fills the inside, and without a pen the filled area is one
// pixel smaller on the right and bottom. Wider pens are centred on the
// outline (PS_INSIDEFRAME keeps them inside the rectangle). The brush and
// the pen use the context's ROP2 mode.

#include "brush.h"
#include "common/guarded.h"
#include "dc.h"
#include "metafile_recording.h"
#include "scan_convert.h"
#include "stroke.h"

#include "vx/win_error.h"

#include <algorithm>
#include <cmath>

using namespace vx::gdi;

namespace {

constexpr double pi = 3.14159265358979323846;

// Looks up the context and runs f on it with the GDI lock held throughout, so f can use the Dc
// reference without locking again. A handle that finds no context fails with ERROR_INVALID_HANDLE
// before f runs, and otherwise the result of f is the result of the call.
template <typename F> BOOL withDc(HDC dc, F&& f)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            GdiLock lock(gdiMutex());
            Dc* context = lockedDc(dc);
            if (!context) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            return f(*context);
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

// Maps logical points to device points. The count must not be negative, since the cast would turn
// it into a huge size for reserve; the callers check it first.
std::vector<POINT> devicePoints(Dc& dc, const POINT* points, int count)
{
    std::vector<POINT> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back(toDevice(dc, points[i].x, points[i].y));
    return out;
}

// Takes points already in device coordinates. Without a pen nothing is drawn, and callers still
// move the current position afterwards.
void strokePolyline(Dc& dc, std::span<const POINT> points, bool closed)
{
    StrokePen pen = realizePen(dc);
    if (pen.none)
        return;
    // A solid one-pixel line along a row or a column (grid and frame
    // lines) is a rectangle one pixel thick: from the first point up to,
    // not including, the last.
    if (!closed && points.size() == 2 && pen.width == 1 && pen.dashes.empty()) {
        const POINT a = points[0];
        const POINT b = points[1];
        // The limit keeps the + 1 below from overflowing and the length of the line under 2^30,
        // which fits a LONG. Lines that reach further go through the builder.
        constexpr LONG kFar = 1 << 29;
        auto near = [](LONG v) { return v > -kFar && v < kFar; };
        // Exactly one coordinate must match: a diagonal matches in neither, and a line whose two
        // points coincide matches in both. Those two cases are left to the builder.
        if ((a.x == b.x) != (a.y == b.y) && near(a.x) && near(a.y) && near(b.x) && near(b.y)) {
            RECT r {};
            // The last point is left out in either direction. From (2, 5) to (6, 5) the rectangle
            // is {2, 5, 6, 6}, pixels 2 to 5; drawn backwards it is {3, 5, 7, 6}, pixels 6 down to
            // 3.
            if (a.y == b.y)
                r = a.x < b.x ? RECT { a.x, a.y, b.x, a.y + 1 } : RECT { b.x + 1, a.y, a.x + 1, a.y + 1 };
            else
                r = a.y < b.y ? RECT { a.x, a.y, a.x + 1, b.y } : RECT { a.x, b.y + 1, a.x + 1, a.y + 1 };
            fillRect(dc, r, pen.paint, dc.state().rop2);
            return;
        }
    }
    StrokeBuilder builder(pen);
    builder.polyline(points, closed);
    drawStroke(dc, pen, builder);
}

// The shapes call this before they draw the stroke, so the pen goes on after the brush.
void fillWithBrush(Dc& dc, std::vector<DeviceSpan>& spans)
{
    Paint brush = realizeBrush(dc, dc.state().brush.as<Brush>());
    fillSpans(dc, spans, brush, dc.state().rop2);
}

// The rows of [top, bottom) inside the band.
int firstRow(int top, const RECT& band)
{
    return std::max<int>(top, band.top);
}
int endRow(int bottom, const RECT& band)
{
    return std::min<int>(bottom, band.bottom);
}

// A run cut to the band's columns (rows are cut by the loops).
void pushSpan(std::vector<DeviceSpan>& spans, const RECT& band, int y, int x0, int x1)
{
    x0 = std::max<int>(x0, band.left);
    x1 = std::min<int>(x1, band.right);
    if (x1 > x0)
        spans.push_back(DeviceSpan { y, x0, x1 });
}

// An empty width returns at once; an empty height needs no test because the row loop does not run.
void addRect(std::vector<DeviceSpan>& spans, const RECT& band, int left, int top, int right, int bottom)
{
    if (right <= left)
        return;
    for (int y = firstRow(top, band); y < endRow(bottom, band); ++y)
        pushSpan(spans, band, y, left, right);
}

// A shape given row by row: a rounded rectangle, an ellipse when the
// corners are the whole size, a rectangle without corners.
struct RowShape {
    RECT rect;
    int ew;
    int eh;
    // Gives the run of one row, or false when the row lies outside. Rows beyond the rectangle may
    // be asked for, as thinOutline does for the neighbours of the first and last row.
    bool row(int y, int& x0, int& x1) const
    {
        if (rectEmpty(rect))
            return false;
        // One zero corner axis is enough to make the corners square.
        if (ew <= 0 || eh <= 0) {
            if (y < rect.top || y >= rect.bottom)
                return false;
            x0 = rect.left;
            x1 = rect.right;
            return true;
        }
        return roundRectRow(rect, ew, eh, y, x0, x1);
    }
};

// The outline of a shape one pixel wide (pixels with a neighbour outside)
// and its inside.
void thinOutline(
    const RowShape& shape, const RECT& band, std::vector<DeviceSpan>& outline, std::vector<DeviceSpan>& inside)
{
    for (int y = firstRow(shape.rect.top, band); y < endRow(shape.rect.bottom, band); ++y) {
        int x0, x1;
        if (!shape.row(y, x0, x1))
            continue;
        int a0, a1, b0, b1;
        int i0 = x0 + 1;
        int i1 = x1 - 1;
        // The inside is the part of the row that is covered by the rows above and below too and is
        // one pixel away from both ends. A 4 x 4 circle has [0, 4) in row 1 and [1, 3) above it,
        // so [1, 3) is inside and pixels 0 and 3 are outline. The neighbours come from the shape
        // and not from the band, so a shape cut by the band gets no false outline along the cut.
        if (shape.row(y - 1, a0, a1) && shape.row(y + 1, b0, b1)) {
            i0 = std::max({ i0, a0, b0 });
            i1 = std::min({ i1, a1, b1 });
        } else {
            // A first or last row has no neighbour on one side, so the whole of it becomes
            // outline.
            i1 = i0;
        }
        if (i1 > i0) {
            pushSpan(outline, band, y, x0, i0);
            pushSpan(outline, band, y, i1, x1);
            pushSpan(inside, band, y, i0, i1);
        } else {
            pushSpan(outline, band, y, x0, x1);
        }
    }
}

// outer minus inner, row by row.
void ring(const RowShape& outer, const RowShape& inner, const RECT& band, std::vector<DeviceSpan>& out)
{
    for (int y = firstRow(outer.rect.top, band); y < endRow(outer.rect.bottom, band); ++y) {
        int x0, x1, i0, i1;
        if (!outer.row(y, x0, x1))
            continue;
        // Where the inner shape has no pixels in this row, as above its top or when the pen is
        // wider than the shape, the whole outer run belongs to the ring.
        if (!inner.row(y, i0, i1) || i1 <= i0) {
            pushSpan(out, band, y, x0, x1);
            continue;
        }
        // The clamps keep both pieces within the outer run; a piece that comes out empty is
        // dropped by pushSpan.
        pushSpan(out, band, y, x0, std::max(x0, i0));
        pushSpan(out, band, y, std::min(x1, i1), x1);
    }
}

void rowShapeSpans(const RowShape& shape, const RECT& band, std::vector<DeviceSpan>& out)
{
    for (int y = firstRow(shape.rect.top, band); y < endRow(shape.rect.bottom, band); ++y) {
        int x0, x1;
        if (shape.row(y, x0, x1))
            pushSpan(out, band, y, x0, x1);
    }
}

// The stroke's outer and inner outlines of a shape on a device rectangle
// for a pen of width w (> 1).
void wideOutlines(const RECT& r, int ew, int eh, int w, RowShape& outer, RowShape& inner)
{
    // The outline runs through the pixels left and right - 1, and the pen reaches w / 2 pixels
    // before them. For a rectangle from 0 to 10 and w = 3, outer is -1 to 11 and inner is 2 to 8,
    // so the pen covers -1 to 1 and 8 to 10. An even width puts its extra pixel on the left and
    // top side.
    int low = w / 2;
    outer = RowShape { RECT { r.left - low, r.top - low, r.right - 1 - low + w, r.bottom - 1 - low + w },
        ew > 0 ? ew + w - 1 : 0, eh > 0 ? eh + w - 1 : 0 };
    // The corners change by as much as the rectangles do, w - 1 wider outside and w + 1 narrower
    // inside, so an ellipse whose corners equal its size stays an ellipse in both outlines. With
    // size 10 and w = 3 that is 12 and 6.
    inner = RowShape { RECT { r.left - low + w, r.top - low + w, r.right - 1 - low, r.bottom - 1 - low },
        ew > 0 ? std::max(ew - w - 1, 0) : 0, eh > 0 ? std::max(eh - w - 1, 0) : 0 };
    if (ew > 0 && eh > 0 && (inner.ew == 0 || inner.eh == 0))
        inner.ew = inner.eh = 0;
}

// Pixels of a spans list sorted around a centre, for styled outlines.
std::vector<POINT> orderAround(const std::vector<DeviceSpan>& spans, double cx, double cy)
{
    std::vector<std::pair<double, POINT>> list;
    for (const DeviceSpan& s : spans)
        for (int x = s.x0; x < s.x1; ++x) {
            // Device y grows downwards, so it is negated to make angles grow counterclockwise from
            // the right. Adding 2 pi to negative results gives one rising order from 0 at the
            // right, through pi / 2 at the top, and round again.
            double angle = std::atan2(-(s.y + 0.5 - cy), x + 0.5 - cx);
            if (angle < 0)
                angle += 2 * pi;
            list.emplace_back(angle, POINT { x, s.y });
        }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<POINT> out;
    out.reserve(list.size());
    for (auto& entry : list)
        out.push_back(entry.second);
    return out;
}

// Draws a closed shape. For a pie or chord, keep filters the pixels of the
// shape and extraOutline adds the straight edges.
template <typename Keep>
void drawShape(Dc& dc, RECT r, int ew, int eh, Keep&& keep, const std::vector<POINT>& extraOutline, bool closedExtra)
{
    // The order is: find the inside and outline runs, let keep remove pixels from both, fill with
    // the brush, then stroke the outline together with the extra edges. The rectangle is a copy
    // because an inside-frame pen shrinks it.
    StrokePen pen = realizePen(dc);
    std::vector<DeviceSpan> inside;
    std::vector<DeviceSpan> outline;
    auto filter = [&](std::vector<DeviceSpan>& spans) {
        std::vector<DeviceSpan> kept;
        for (const DeviceSpan& s : spans) {
            int start = -1;
            // The loop runs one column past the run, where in is false, so a piece still open at
            // the end gets closed. A run [2, 8) where keep refuses 4 and 5 splits into [2, 4) and
            // [6, 8).
            for (int x = s.x0; x <= s.x1; ++x) {
                bool in = x < s.x1 && keep(x, s.y);
                if (in && start < 0)
                    start = x;
                if (!in && start >= 0) {
                    kept.push_back(DeviceSpan { s.y, start, x });
                    start = -1;
                }
            }
        }
        spans.swap(kept);
    };
    if (pen.none) {
        // The corner sizes stay as they are although the rectangle loses a pixel: roundRectRow
        // cuts them to the new size, so an ellipse remains an ellipse.
        RowShape shape { RECT { r.left, r.top, r.right - 1, r.bottom - 1 }, ew, eh };
        rowShapeSpans(shape, pen.band, inside);
        filter(inside);
        fillWithBrush(dc, inside);
        return;
    }
    int w = pen.width;
    // Moves the outline inwards so that the outer edge of the pen lands on the given rectangle.
    // From 0 to 10 with w = 3 it becomes 1 to 9, and wideOutlines widens that back to 0 to 10. A
    // one-pixel pen lies inside already.
    if (pen.insideFrame && w > 1) {
        r.left += w / 2;
        r.top += w / 2;
        r.right = r.right + 1 + w / 2 - w;
        r.bottom = r.bottom + 1 + w / 2 - w;
    }
    if (w == 1) {
        thinOutline(RowShape { r, ew, eh }, pen.band, outline, inside);
    } else {
        RowShape outer, inner;
        wideOutlines(r, ew, eh, w, outer, inner);
        ring(outer, inner, pen.band, outline);
        rowShapeSpans(inner, pen.band, inside);
    }
    filter(inside);
    filter(outline);
    fillWithBrush(dc, inside);
    StrokeBuilder builder(pen);
    // Dashes need the pixels in order along the outline, so they are handed over sorted by angle.
    // A solid pen has no use for an order and takes the runs directly.
    if (!pen.dashes.empty())
        builder.pixels(orderAround(outline, (r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0));
    else
        builder.on = std::move(outline);
    // The straight edges join the same builder, so one drawStroke call draws the curve and the
    // edges.
    if (!extraOutline.empty())
        builder.polyline(extraOutline, closedExtra);
    drawStroke(dc, pen, builder);
}

void drawShape(Dc& dc, const RECT& r, int ew, int eh)
{
    drawShape(
        dc, r, ew, eh, [](int, int) { return true; }, {}, false);
}

// Arc, pie and chord: the part of the ellipse from the start radial to the
// end radial, counterclockwise (or clockwise with AD_CLOCKWISE).
enum class ArcKind { Arc, Pie, Chord };

// Shared by the four arc calls. Angles and end points are worked out once in device coordinates,
// then each kind picks its pixels from the full ellipse. With moveTo a line from the current
// position leads to the arc and the position ends at its end point.
BOOL arcShape(
    HDC handle, ArcKind kind, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye, bool moveTo)
{
    return withDc(handle, [&](Dc& dc) {
        RECT r = rectToDevice(dc, RECT { left, top, right, bottom });
        POINT s = toDevice(dc, xs, ys);
        POINT e = toDevice(dc, xe, ye);
        double cx = (r.left + r.right) / 2.0;
        double cy = (r.top + r.bottom) / 2.0;
        double a = std::max(1.0, (r.right - r.left) / 2.0);
        double b = std::max(1.0, (r.bottom - r.top) / 2.0);
        // The start and end points only give directions from the centre; they need not lie on the
        // ellipse.
        double start = std::atan2(-(s.y - cy), s.x - cx);
        double end = std::atan2(-(e.y - cy), e.x - cx);
        // A clockwise arc covers the same pixels as the counterclockwise one from its end to its
        // start. After the swap the code below handles counterclockwise arcs only.
        if (dc.state().arcDirection == AD_CLOCKWISE)
            std::swap(start, end);
        auto norm = [](double v) {
            v = std::fmod(v, 2 * pi);
            return v < 0 ? v + 2 * pi : v;
        };
        // Bringing the difference into 0 to 2 pi handles arcs that pass angle 0: from 350 to 10
        // degrees the sweep is 20. Equal directions give 0, which stands for the whole ellipse.
        double sweep = norm(end - start);
        bool full = sweep < 1e-9;
        auto onArc = [&](double x, double y) {
            if (full)
                return true;
            // Measures from the start of the arc, so the wrap at angle 0 needs no special case.
            // With start 350 and sweep 20 degrees, a pixel at 5 lies 15 along and is kept, while
            // one at 340 lies 350 along and is not.
            return norm(std::atan2(-(y - cy), x - cx) - start) <= sweep;
        };
        // The ends of the arc on the ellipse, in pixels.
        auto pointAt = [&](double angle) {
            // Pixel n has its centre at n + 0.5, hence the 0.5 taken off before rounding.
            return POINT { static_cast<LONG>(std::lround(cx + a * std::cos(angle) - 0.5)),
                static_cast<LONG>(std::lround(cy - b * std::sin(angle) - 0.5)) };
        };
        POINT p0 = pointAt(start);
        POINT p1 = pointAt(start + sweep);
        // Undoes the swap of the angles for the end points, so p0 is where the caller's arc starts
        // and p1 where it ends. The lead-in line and the new current position rely on this.
        if (dc.state().arcDirection == AD_CLOCKWISE)
            std::swap(p0, p1);
        if (moveTo) {
            std::vector<POINT> line { toDevice(dc, dc.state().currentPosition.x, dc.state().currentPosition.y), p0 };
            strokePolyline(dc, line, false);
        }
        int ew = r.right - r.left;
        int eh = r.bottom - r.top;
        if (kind == ArcKind::Arc) {
            // An arc has no area, so the inside runs are thrown away and the brush is not used.
            StrokePen pen = realizePen(dc);
            if (!pen.none) {
                std::vector<DeviceSpan> outline, inside;
                if (pen.width == 1) {
                    thinOutline(RowShape { r, ew, eh }, pen.band, outline, inside);
                } else {
                    RowShape outer, inner;
                    wideOutlines(r, ew, eh, pen.width, outer, inner);
                    ring(outer, inner, pen.band, outline);
                }
                StrokeBuilder builder(pen);
                for (POINT p : orderAround(outline, cx, cy))
                    if (onArc(p.x + 0.5, p.y + 0.5))
                        builder.pixels({ p });
                drawStroke(dc, pen, builder);
            }
        } else if (kind == ArcKind::Pie) {
            // The two radii form an open path through the centre; the arc itself closes the pie. A
            // full ellipse gets no radii.
            POINT centre { static_cast<LONG>(std::floor(cx)), static_cast<LONG>(std::floor(cy)) };
            std::vector<POINT> edges = full ? std::vector<POINT> {} : std::vector<POINT> { p1, centre, p0 };
            drawShape(
                dc, r, ew, eh, [&](int x, int y) { return onArc(x + 0.5, y + 0.5); }, edges, false);
        } else {
            // Keep the side of the chord that the arc bulges into.
            double mid = start + sweep / 2;
            double mx = cx + a * std::cos(mid), my = cy - b * std::sin(mid);
            double lx = p1.x - p0.x, ly = p1.y - p0.y;
            // The sign of this cross product tells on which side of the line p0 to p1 the middle
            // of the arc lies. With p0 (9, 5), p1 (5, 0) and the middle at (8.5, 1.5) side is 11,
            // so pixel (8, 1), also 11, stays and pixel (5, 5), at -20, goes.
            double side = lx * (my - (p0.y + 0.5)) - ly * (mx - (p0.x + 0.5));
            auto keep = [&](int x, int y) {
                if (full)
                    return true;
                double v = lx * (y + 0.5 - (p0.y + 0.5)) - ly * (x + 0.5 - (p0.x + 0.5));
                return (v >= 0) == (side >= 0);
            };
            std::vector<POINT> edges = full ? std::vector<POINT> {} : std::vector<POINT> { p0, p1 };
            drawShape(dc, r, ew, eh, keep, edges, false);
        }
        // p1 is a device point, while the current position is kept in logical units.
        if (moveTo)
            dc.state().currentPosition = toLogical(dc, p1.x, p1.y);
        return TRUE;
    });
}

} // namespace

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous)
{
    // The record takes the caller's logical coordinates, before any mapping to the device.
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::MoveTo, x, y));
    return withDc(dc, [&](Dc& context) {
        // The old position is handed out before it is overwritten; previous may be null.
        if (previous)
            *previous = context.state().currentPosition;
        // Stored unmapped: drawing calls convert it when they use it, so a later change of the
        // mapping applies to it as well.
        context.state().currentPosition = POINT { x, y };
        return TRUE;
    });
}

BOOL GetCurrentPositionEx(HDC dc, LPPOINT position)
{
    return withDc(dc, [&](Dc& context) {
        if (!position)
            return FALSE;
        *position = context.state().currentPosition;
        return TRUE;
    });
}

BOOL LineTo(HDC dc, int x, int y)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::LineTo, x, y));
    return withDc(dc, [&](Dc& context) {
        POINT from = context.state().currentPosition;
        const POINT points[] { toDevice(context, from.x, from.y), toDevice(context, x, y) };
        strokePolyline(context, points, false);
        // The position moves even when the context has no pen and nothing was drawn.
        context.state().currentPosition = POINT { x, y };
        return TRUE;
    });
}

BOOL Polyline(HDC dc, const POINT* points, int count)
{
    if (metafile::recording())
        metafile::recordPoints(dc, metafile::Op::Polyline, points, count);
    // A line needs two points. The test also keeps negative counts away from devicePoints.
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withDc(dc, [&](Dc& context) {
        strokePolyline(context, devicePoints(context, points, count), false);
        return TRUE;
    });
}

BOOL PolylineTo(HDC dc, const POINT* points, int count)
{
    // One point is enough here because the current position serves as the first vertex.
    if (!points || count < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withDc(dc, [&](Dc& context) {
        POINT from = context.state().currentPosition;
        std::vector<POINT> list { toDevice(context, from.x, from.y) };
        for (POINT p : devicePoints(context, points, count))
            list.push_back(p);
        strokePolyline(context, list, false);
        // The last point is taken from the caller's array and not from list, which holds device
        // coordinates.
        context.state().currentPosition = points[count - 1];
        return TRUE;
    });
}

BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines)
{
    if (!points || !counts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withDc(dc, [&](Dc& context) {
        const POINT* p = points;
        for (DWORD i = 0; i < polylines; ++i) {
            // The upper limit keeps the cast to int below from turning negative. With zero
            // polylines the loop is skipped and the call succeeds.
            if (counts[i] < 2 || counts[i] > 0x7FFFFFFF) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            strokePolyline(context, devicePoints(context, p, static_cast<int>(counts[i])), false);
            p += counts[i];
        }
        return TRUE;
    });
}

BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons)
{
    if (metafile::recording())
        metafile::recordPolyPolygon(dc, points, counts, polygons);
    if (!points || !counts || polygons <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withDc(dc, [&](Dc& context) {
        std::vector<std::vector<POINT>> list;
        const POINT* p = points;
        for (int i = 0; i < polygons; ++i) {
            // All counts are checked while the list is built, so a bad one fails the call before
            // anything is drawn.
            if (counts[i] < 2) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            list.push_back(devicePoints(context, p, counts[i]));
            p += counts[i];
        }
        const RECT band = drawingBand(context);
        // The polygons are filled in one pass so that the fill mode sees their overlaps. With
        // ALTERNATE, a square from 3 to 6 inside one from 0 to 10 gives crossings 0, 3, 6 and 10
        // in a shared row, and the runs [0, 3) and [6, 10) leave a hole.
        std::vector<DeviceSpan> inside = polygonSpans(list, context.state().polyFillMode, &band);
        fillWithBrush(context, inside);
        StrokePen pen = realizePen(context);
        if (!pen.none) {
            StrokeBuilder builder(pen);
            // Each polygon is closed on its own, with no line from one to the next, and all are
            // drawn as one stroke.
            for (const auto& poly : list)
                builder.polyline(poly, true);
            drawStroke(context, pen, builder);
        }
        return TRUE;
    });
}

BOOL Polygon(HDC dc, const POINT* points, int count)
{
    if (metafile::recording())
        metafile::recordPoints(dc, metafile::Op::Polygon, points, count);
    // A single polygon is a list of one, with the address of count as its array of counts. The
    // checks for null points and too few points are made there.
    return PolyPolygon(dc, points, &count, 1);
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::Rectangle, left, top, right, bottom));
    return withDc(dc, [&](Dc& context) {
        RECT r = rectToDevice(context, RECT { left, top, right, bottom });
        StrokePen pen = realizePen(context);
        std::vector<DeviceSpan> inside;
        if (pen.none) {
            addRect(inside, pen.band, r.left, r.top, r.right - 1, r.bottom - 1);
            fillWithBrush(context, inside);
            return TRUE;
        }
        int w = pen.width;
        if (pen.insideFrame && w > 1) {
            r.left += w / 2;
            r.top += w / 2;
            r.right = r.right + 1 + w / 2 - w;
            r.bottom = r.bottom + 1 + w / 2 - w;
        }
        // The same outlines as in wideOutlines, without corners. A one-pixel pen has low 0: a
        // rectangle {0, 0, 10, 6} is its own outer, and inner is {1, 1, 9, 5}.
        int low = w / 2;
        RECT outer { r.left - low, r.top - low, r.right - 1 - low + w, r.bottom - 1 - low + w };
        RECT inner { r.left - low + w, r.top - low + w, r.right - 1 - low, r.bottom - 1 - low };
        addRect(inside, pen.band, inner.left, inner.top, inner.right, inner.bottom);
        fillWithBrush(context, inside);
        StrokeBuilder builder(pen);
        // A thin dashed frame is walked as a closed line so that the dashes follow it round. The
        // corners use right - 1 and bottom - 1, the last pixels inside the rectangle.
        if (w == 1 && !pen.dashes.empty()) {
            std::vector<POINT> corners { { r.left, r.top }, { r.right - 1, r.top }, { r.right - 1, r.bottom - 1 },
                { r.left, r.bottom - 1 } };
            builder.polyline(corners, true);
        } else if (rectEmpty(inner)) {
            addRect(builder.on, pen.band, outer.left, outer.top, outer.right, outer.bottom);
        } else {
            // Top and bottom strips take the full width and the side strips only the rows between
            // them, so no corner pixel is listed twice.
            addRect(builder.on, pen.band, outer.left, outer.top, outer.right, inner.top);
            addRect(builder.on, pen.band, outer.left, inner.bottom, outer.right, outer.bottom);
            addRect(builder.on, pen.band, outer.left, inner.top, inner.left, inner.bottom);
            addRect(builder.on, pen.band, inner.right, inner.top, outer.right, inner.bottom);
        }
        drawStroke(context, pen, builder);
        return TRUE;
    });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::Ellipse, left, top, right, bottom));
    return withDc(dc, [&](Dc& context) {
        RECT r = rectToDevice(context, RECT { left, top, right, bottom });
        // Corners as large as the whole rectangle turn the rounded rectangle into an ellipse.
        drawShape(context, r, r.right - r.left, r.bottom - r.top);
        return TRUE;
    });
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::RoundRect, left, top, right, bottom, width, height));
    return withDc(dc, [&](Dc& context) {
        RECT r = rectToDevice(context, RECT { left, top, right, bottom });
        // The mapping can flip an axis and make a length negative, so only its size is used. A
        // width or height of 0 gives square corners.
        int ew = std::abs(lengthToDeviceX(context, width));
        int eh = std::abs(lengthToDeviceY(context, height));
        // Corners larger than the rectangle are cut to its size, which then draws the same as
        // Ellipse.
        drawShape(context, r, std::min<int>(ew, r.right - r.left), std::min<int>(eh, r.bottom - r.top));
        return TRUE;
    });
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    return arcShape(dc, ArcKind::Arc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, false);
}

BOOL ArcTo(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    // Only this call passes true for moveTo; Arc, Pie and Chord neither read nor change the
    // current position.
    return arcShape(dc, ArcKind::Arc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, true);
}

BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    return arcShape(dc, ArcKind::Pie, left, top, right, bottom, xStart, yStart, xEnd, yEnd, false);
}

BOOL Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    return arcShape(dc, ArcKind::Chord, left, top, right, bottom, xStart, yStart, xEnd, yEnd, false);
}
