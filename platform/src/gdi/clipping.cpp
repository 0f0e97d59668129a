// The clip region of a device context, kept in device units.

#include "common/guarded.h"
#include "dc.h"
#include "metafile_recording.h"
#include "region_object.h"

#include "vx/win_error.h"

using namespace vx::gdi;

namespace {

// The whole drawing surface in device units: what "no clip region"
// stands for when a clip operation needs a starting region.
RECT wholeSurfaceRect(Dc& dc)
{
    // Device point (0, 0) lies at surface pixel o, so the surface begins at -o in device units. An
    // 800 by 600 surface with origin (10, 20) gives { -10, -20, 790, 580 }.
    const Surface* s = dc.surface();
    POINT o = dc.origin();
    return RECT { -o.x, -o.y, s->width() - o.x, s->height() - o.y };
}

Region wholeSurface(Dc& dc)
{
    return Region(wholeSurfaceRect(dc));
}

// Reports the effective clip and not just the selected region, so callers must invalidate or
// narrow the clip before asking.
int clipType(Dc& dc)
{
    return dc.effectiveClip().type();
}

// Runs f with the lock held for its whole length. An unknown context and an exception both come
// back as ERROR, with different last errors.
template <typename F> int withDc(HDC dc, F&& f)
{
    return vxguard::guarded<int>(
        ERROR,
        [&]() -> int {
            GdiLock lock(gdiMutex());
            Dc* context = lockedDc(dc);
            if (!context) {
                SetLastError(ERROR_INVALID_HANDLE);
                return ERROR;
            }
            return f(*context);
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

} // namespace

int ExtSelectClipRgn(HDC dc, HRGN region, int mode)
{
    return withDc(dc, [&](Dc& context) {
        DcState& s = context.state();
        // A null region is accepted only with RGN_COPY, where it removes the clip region; the
        // other modes need a second operand.
        if (!region) {
            if (mode != RGN_COPY) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return ERROR;
            }
            s.clip.reset();
            context.invalidateClip();
            return clipType(context);
        }
        auto object = findRegion(region);
        if (!object || mode < RGN_MIN || mode > RGN_MAX) {
            SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
            return ERROR;
        }
        // RGN_COPY needs no starting region. The other modes combine with the present clip or,
        // without one, with the whole surface, so RGN_DIFF on an unclipped context leaves the
        // surface minus the region.
        if (mode == RGN_COPY)
            s.clip = object->region;
        else
            s.clip = Region::combine(s.clip ? *s.clip : wholeSurface(context), object->region, mode);
        context.invalidateClip();
        return clipType(context);
    });
}

int SelectClipRgn(HDC dc, HRGN region)
{
    return ExtSelectClipRgn(dc, region, RGN_COPY);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    // The record takes the caller's logical coordinates, before rectToDevice maps them.
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::IntersectClip, left, top, right, bottom));
    return withDc(dc, [&](Dc& context) {
        DcState& s = context.state();
        RECT r = rectToDevice(context, RECT { left, top, right, bottom });
        // Without a clip region the rectangle is cut to the surface as it
        // stands, with no region for the whole surface made first.
        s.clip = s.clip ? s.clip->intersected(r) : Region(intersectRects(wholeSurfaceRect(context), r));
        // An intersection can only shrink the clip, so the effective clip is cut by the same
        // rectangle and not invalidated as in the other calls.
        context.narrowClip(r);
        return clipType(context);
    });
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::ExcludeClip, left, top, right, bottom));
    return withDc(dc, [&](Dc& context) {
        DcState& s = context.state();
        RECT r = rectToDevice(context, RECT { left, top, right, bottom });
        // Subtraction needs something to subtract from. On an unclipped 100 by 100 surface at
        // origin (0, 0), excluding device rectangle { 0, 0, 100, 50 } leaves { 0, 50, 100, 100 }.
        s.clip = (s.clip ? *s.clip : wholeSurface(context)).subtracted(Region(r));
        context.invalidateClip();
        return clipType(context);
    });
}

int OffsetClipRgn(HDC dc, int dx, int dy)
{
    return withDc(dc, [&](Dc& context) {
        DcState& s = context.state();
        // With no clip region there is nothing to move, and the call still returns the clip type.
        // The distances are scaled as lengths, so the window and viewport origins play no part.
        if (s.clip) {
            s.clip->offset(lengthToDeviceX(context, dx), lengthToDeviceY(context, dy));
            context.invalidateClip();
        }
        return clipType(context);
    });
}

int GetClipBox(HDC dc, LPRECT rect)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    return withDc(dc, [&](Dc& context) {
        const Region& clip = context.effectiveClip();
        if (clip.empty()) {
            *rect = RECT { 0, 0, 0, 0 };
            return NULLREGION;
        }
        const RECT& b = clip.bounds();
        // With a negative extent an axis runs the other way and the converted corners swap, so
        // they are put back in order below.
        POINT a = toLogical(context, b.left, b.top);
        POINT c = toLogical(context, b.right, b.bottom);
        *rect = RECT { std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y) };
        return clip.type();
    });
}

// Returns 1 when a clip region was handed over, 0 when none is selected (the caller's region is
// then left as it was) and -1 on failure. Only the selected region counts here, not the effective
// clip.
int GetClipRgn(HDC dc, HRGN region)
{
    return vxguard::guarded<int>(
        -1,
        [&]() -> int {
            GdiLock lock(gdiMutex());
            Dc* context = lockedDc(dc);
            auto object = findRegion(region);
            if (!context || !object) {
                SetLastError(ERROR_INVALID_HANDLE);
                return -1;
            }
            if (!context->state().clip)
                return 0;
            object->region = *context->state().clip;
            return 1;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

BOOL PtVisible(HDC dc, int x, int y)
{
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        // An unknown context gives -1, distinct from both TRUE and FALSE.
        return -1;
    }
    POINT p = toDevice(*context, x, y);
    return context->effectiveClip().contains(p.x, p.y);
}

BOOL RectVisible(HDC dc, const RECT* rect)
{
    // A null rectangle gives FALSE without setting an error.
    if (!rect)
        return FALSE;
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return context->effectiveClip().intersects(rectToDevice(*context, *rect));
}
