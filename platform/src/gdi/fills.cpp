// Rectangle and region fills, PatBlt, pixels and flood fill.

#include "brush.h"
#include "common/guarded.h"
#include "dc.h"
#include "metafile_recording.h"
#include "region_object.h"

#include "vx/win_error.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace vx::gdi;

namespace {

// Fills, frames, inverts and flood-fills areas of a device context, and reads or writes single
// pixels. The area calls go through withDc, which holds the drawing lock while their lambda runs
// on the resolved context. They turn logical coordinates into device ones, get a Paint from a
// brush where one is needed, and hand rectangles, a region or spans to patternRect, fillRegion or
// fillSpans. GetPixel and SetPixel take the lock themselves and work on the surface directly.
// Calls that are recorded into a metafile are recorded before the lock is taken.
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

// A brush handle, or a system colour index + 1 in its place.
std::shared_ptr<Brush> brushArgument(HBRUSH brush)
{
    // A live brush handle wins; the number is read as a colour index only when the lookup fails.
    // COLOR_WINDOW is 5, so a caller passes 6 and gets GetSysColorBrush(5).
    if (auto object = findBrush(brush))
        return object;
    uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    if (value >= 1 && value <= COLOR_MENUBAR + 1)
        return findBrush(GetSysColorBrush(static_cast<int>(value - 1)));
    return nullptr;
}

// A region in logical units as device units.
Region deviceRegion(Dc& dc, const Region& region)
{
    const DcState& s = dc.state();
    // Equal extents mean a scale of one, so a shift is enough: window origin 10 and viewport
    // origin 30 move the region by 20.
    if (s.windowExtent.cx == s.viewportExtent.cx && s.windowExtent.cy == s.viewportExtent.cy) {
        Region copy = region;
        copy.offset(s.viewportOrigin.x - s.windowOrigin.x, s.viewportOrigin.y - s.windowOrigin.y);
        return copy;
    }
    std::vector<RECT> rects;
    for (const RECT& r : region.rects())
        rects.push_back(rectToDevice(dc, r));
    return Region::fromRects(rects);
}

// For DSTINVERT the rectangles must not overlap, since a pixel covered twice would be inverted
// back.
void patternRegion(Dc& dc, const Region& region, const Paint& paint, DWORD rop)
{
    for (const RECT& r : region.rects())
        patternRect(dc, r, paint, rop);
}

Region offsetCopy(const Region& r, int dx, int dy)
{
    Region copy = r;
    copy.offset(dx, dy);
    return copy;
}

} // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    // The null test is needed here as well, because the record takes the rectangle by reference
    // before the check below.
    if (metafile::recording())
        if (rect)
            metafile::recordFill(dc, *rect, brush);
    if (!rect)
        return FALSE;
    return withDc(dc, [&](Dc& context) {
        auto object = brushArgument(brush);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        RECT r = *rect;
        // Tested in logical units, before mapping. An empty or reversed rectangle succeeds without
        // drawing, but a bad brush has already failed the call.
        if (r.right <= r.left || r.bottom <= r.top)
            return TRUE;
        // PATCOPY is passed whatever the context's mix mode, unlike FillRgn, which uses rop2.
        patternRect(context, rectToDevice(context, r), realizeBrush(context, object.get()), PATCOPY);
        return TRUE;
    });
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    if (!rect)
        return FALSE;
    return withDc(dc, [&](Dc& context) {
        auto object = brushArgument(brush);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (rect->right <= rect->left || rect->bottom <= rect->top)
            return TRUE;
        RECT r = rectToDevice(context, *rect);
        // The border is one logical unit thick, but at least one pixel. A mapped length of 3 gives
        // 3, a mirrored axis giving -2 gives 2, and a length that shrinks to 0 gives 1.
        int bx = std::max(1, std::abs(lengthToDeviceX(context, 1)));
        int by = std::max(1, std::abs(lengthToDeviceY(context, 1)));
        Region outer(r);
        // With one-pixel borders, a 10 by 6 rectangle at 0,0 loses the inner part 1,1 to 9,5,
        // which leaves a ring of 28 pixels.
        Region frame = outer.subtracted(Region(RECT { r.left + bx, r.top + by, r.right - bx, r.bottom - by }));
        patternRegion(context, frame, realizeBrush(context, object.get()), PATCOPY);
        return TRUE;
    });
}

BOOL InvertRect(HDC dc, const RECT* rect)
{
    if (!rect)
        return FALSE;
    return withDc(dc, [&](Dc& context) {
        // DSTINVERT reads only the destination, so an empty Paint will do and a second call
        // restores the pixels.
        patternRect(context, rectToDevice(context, *rect), Paint {}, DSTINVERT);
        return TRUE;
    });
}

BOOL DrawFocusRect(HDC dc, const RECT* rect)
{
    if (!rect)
        return FALSE;
    return withDc(dc, [&](Dc& context) {
        RECT r = rectToDevice(context, *rect);
        const Region& clip = context.effectiveClip();
        if (rectEmpty(r) || clip.empty())
            return TRUE;
        // Every other pixel of the one-pixel frame is inverted, so drawing
        // the rectangle again puts the pixels back. Only the dots within
        // the clip's bounds are made, row by row in order: a frame as wide
        // as a list's whole scroll range costs what can be seen of it.
        const RECT& bounds = clip.bounds();
        const int left = std::max(r.left, bounds.left);
        const int right = std::min(r.right, bounds.right);
        const auto within = [&](int value, int low, int high) { return value >= low && value < high; };
        // Room for every dot at once: two rows of every other pixel and the
        // two sides, rather than growing the list dot by dot.
        std::vector<DeviceSpan> spans;
        const int64_t rows = std::max<int64_t>(0, std::min(r.bottom, bounds.bottom) - std::max(r.top, bounds.top));
        // An upper bound: 100 visible columns and 20 visible rows reserve (50 + 1) * 2 + 40 = 142
        // spans.
        spans.reserve(static_cast<size_t>(std::max(0, right - left) / 2 + 1) * 2 + static_cast<size_t>(rows) * 2);
        const auto row = [&](int y) {
            if (!within(y, bounds.top, bounds.bottom))
                return;
            // Starts at the first column where x + y is even: left 3 on row 4 starts at 4. The
            // pattern hangs on device coordinates, not on the clipped edge, so a different clip
            // leaves the dots in the same places.
            for (int x = left + ((left + y) & 1); x < right; x += 2)
                spans.push_back(DeviceSpan { y, x, x + 1 });
        };
        // Checks only the column, as the loop that calls it already keeps y within the clip's
        // bounds.
        const auto dot = [&](int x, int y) {
            if (within(x, bounds.left, bounds.right) && ((x + y) & 1) == 0)
                spans.push_back(DeviceSpan { y, x, x + 1 });
        };
        row(r.top);
        // Stops before the bottom row, which is drawn by row() below; a corner handled by both
        // would be inverted twice and vanish.
        const int last = std::min(r.bottom - 1, bounds.bottom);
        for (int y = std::max(r.top + 1, bounds.top); y < last; ++y) {
            dot(r.left, y);
            // In a frame one pixel wide both sides are the same column, and a second dot would
            // undo the first. The bottom row has the same guard for a frame one pixel high.
            if (r.right - 1 > r.left)
                dot(r.right - 1, y);
        }
        if (r.bottom - 1 > r.top)
            row(r.bottom - 1);
        // R2_NOT takes no account of the paint, so the value 0 has no effect on the result.
        fillSpans(context, spans, Paint::solidValue(0), R2_NOT);
        return TRUE;
    });
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    return withDc(dc, [&](Dc& context) {
        auto r = findRegion(region);
        auto object = brushArgument(brush);
        if (!r || !object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Like every brush fill, the region is filled in the context's mix
        // mode: R2_NOT inverts it whatever the brush.
        fillRegion(
            context, deviceRegion(context, r->region), realizeBrush(context, object.get()), context.state().rop2);
        return TRUE;
    });
}

BOOL PaintRgn(HDC dc, HRGN region)
{
    return withDc(dc, [&](Dc& context) {
        auto r = findRegion(region);
        if (!r) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Uses the brush selected into the context, so the region is the only handle to check.
        Paint paint = realizeBrush(context, context.state().brush.as<Brush>());
        fillRegion(context, deviceRegion(context, r->region), paint, context.state().rop2);
        return TRUE;
    });
}

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height)
{
    return withDc(dc, [&](Dc& context) {
        auto r = findRegion(region);
        auto object = brushArgument(brush);
        if (!r || !object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Mapped first, so the frame is worked out in device pixels. For columns 0 to 9 and w = 2,
        // the copies shifted by 2 and -2 leave 2 to 7 in common, and the frame keeps 0, 1, 8 and
        // 9.
        Region d = deviceRegion(context, r->region);
        int w = std::max(1, std::abs(lengthToDeviceX(context, width)));
        int h = std::max(1, std::abs(lengthToDeviceY(context, height)));
        // The frame is what the region loses when every pixel must have
        // the region w pixels to each side and h above and below.
        Region inner = d.intersected(offsetCopy(d, w, 0))
                           .intersected(offsetCopy(d, -w, 0))
                           .intersected(offsetCopy(d, 0, h))
                           .intersected(offsetCopy(d, 0, -h));
        // In the mix mode, as FillRgn: an R2_NOT frame drawn twice is gone.
        fillRegion(context, d.subtracted(inner), realizeBrush(context, object.get()), context.state().rop2);
        return TRUE;
    });
}

BOOL InvertRgn(HDC dc, HRGN region)
{
    return withDc(dc, [&](Dc& context) {
        auto r = findRegion(region);
        if (!r) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Goes by raster operation instead of fillRegion, so the context's mix mode plays no part.
        patternRegion(context, deviceRegion(context, r->region), Paint {}, DSTINVERT);
        return TRUE;
    });
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    if (metafile::recording())
        metafile::recordBlit(dc, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
    return withDc(dc, [&](Dc& context) {
        RECT r = rectToDevice(context, RECT { x, y, x + width, y + height });
        Paint paint;
        // The brush is realized only for operations that read a pattern; DSTINVERT or BLACKNESS,
        // for example, run with the empty Paint.
        if (rop3UsesPattern(rop3Index(rop)))
            paint = realizeBrush(context, context.state().brush.as<Brush>());
        patternRect(context, r, paint, rop);
        return TRUE;
    });
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return CLR_INVALID;
    }
    POINT p = toDevice(*context, x, y);
    // The clip is tested in the context's device coordinates, before the origin is added to reach
    // the surface. A point outside returns CLR_INVALID without setting an error here.
    if (!context->effectiveClip().contains(p.x, p.y))
        return CLR_INVALID;
    const Surface* s = context->surface();
    POINT o = context->origin();
    return s->colourOf(s->pixel(p.x + o.x, p.y + o.y));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour)
{
    if (metafile::recording()) {
        auto r = metafile::op(metafile::Op::SetPixel, x, y);
        r.colour = colour;
        metafile::record(dc, std::move(r));
    }
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return CLR_INVALID;
    }
    POINT p = toDevice(*context, x, y);
    if (!context->effectiveClip().contains(p.x, p.y))
        return CLR_INVALID;
    Surface* s = context->surface();
    POINT o = context->origin();
    uint32_t value = pixelValue(*context, colour);
    s->setPixel(p.x + o.x, p.y + o.y, value);
    s->touch();
    // Returns the colour of the value that was stored, which can differ from the requested one
    // when the surface cannot hold it exactly.
    return s->colourOf(value);
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF colour)
{
    return SetPixel(dc, x, y, colour) != CLR_INVALID;
}

BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF colour, UINT type)
{
    if (type != FLOODFILLBORDER && type != FLOODFILLSURFACE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withDc(dc, [&](Dc& context) {
        POINT start = toDevice(context, x, y);
        const Region& clip = context.effectiveClip();
        if (!clip.contains(start.x, start.y))
            return FALSE;
        Surface& s = *context.surface();
        POINT o = context.origin();
        // At 32 bits the top byte is left out of the comparison, so 0xFF112233 and 0x00112233
        // count as the same colour.
        uint32_t mask = s.bitsPerPixel() == 32 ? 0x00FFFFFFu : s.valueMask();
        uint32_t target = pixelValue(context, colour) & mask;
        bool surfaceFill = type == FLOODFILLSURFACE;
        // A surface fill spreads over pixels equal to the given colour; a border fill spreads over
        // everything else and stops at that colour.
        auto fillable = [&](int dx, int dy) {
            uint32_t v = s.pixel(dx + o.x, dy + o.y) & mask;
            return surfaceFill ? v == target : v != target;
        };
        if (!fillable(start.x, start.y))
            return FALSE;
        const RECT& bounds = clip.bounds();
        int width = bounds.right - bounds.left;
        int height = bounds.bottom - bounds.top;
        // One byte per pixel of the clip's bounds. The cast comes before the multiplication so
        // that the product is not computed in int.
        std::vector<uint8_t> seen(static_cast<size_t>(width) * height, 0);
        auto mark = [&](int px, int py) -> uint8_t& {
            return seen[static_cast<size_t>(py - bounds.top) * width + (px - bounds.left)];
        };
        auto open = [&](int px, int py) {
            // The bounds tests must come first, because mark() indexes the array unchecked and the
            // surface is read only for points inside the clip.
            return px >= bounds.left && px < bounds.right && py >= bounds.top && py < bounds.bottom && !mark(px, py)
                && clip.contains(px, py) && fillable(px, py);
        };
        std::vector<DeviceSpan> spans;
        std::vector<POINT> stack { start };
        while (!stack.empty()) {
            POINT p = stack.back();
            stack.pop_back();
            // Checked again after popping, since a run filled in the meantime may already have
            // covered this seed.
            if (!open(p.x, p.y))
                continue;
            int left = p.x;
            int right = p.x;
            while (open(left - 1, p.y))
                --left;
            while (open(right + 1, p.y))
                ++right;
            for (int i = left; i <= right; ++i)
                mark(i, p.y) = 1;
            spans.push_back(DeviceSpan { p.y, left, right + 1 });
            // Pushes one seed for each unbroken stretch in the rows above and below: open columns
            // 3, 4, 6 and 7 push only 3 and 6, and each seed later widens to its full run.
            for (int ny : { p.y - 1, p.y + 1 }) {
                bool inRun = false;
                for (int i = left; i <= right; ++i) {
                    bool candidate = open(i, ny);
                    if (candidate && !inRun)
                        stack.push_back(POINT { i, ny });
                    inRun = candidate;
                }
            }
        }
        // Painting waits until the search is over, because fillable() reads the surface and must
        // see the pixels as they were before the fill.
        Paint paint = realizeBrush(context, context.state().brush.as<Brush>());
        fillSpans(context, spans, paint, R2_COPYPEN);
        return TRUE;
    });
}

BOOL FloodFill(HDC dc, int x, int y, COLORREF colour)
{
    return ExtFloodFill(dc, x, y, colour, FLOODFILLBORDER);
}
