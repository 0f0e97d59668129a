#include "tulbgui/clipping.h"

#include "child_paint.h"
#include "drawing_internal.h"

namespace {

bool g_childPaintActive = false;
gdi::ChildPaint g_childPaint;

POINT viewportOrigin(HDC dc)
{
    POINT p { 0, 0 };
    GetViewportOrgEx(dc, &p);
    return p;
}

// The origin that logical rectangles are moved by: the viewport origin, or
// the one that a child paint saved.
POINT clipOrigin(HDC dc)
{
    if (const gdi::ChildPaint* child = gdi::childPaintFor(dc))
        return child->origin;
    return viewportOrigin(dc);
}

// An inclusive logical rectangle as an exclusive device rectangle.
RECT deviceRect(HDC dc, const qrect& rect)
{
    RECT r = gdi::toSystemRect(rect);
    if (const gdi::ChildPaint* child = gdi::childPaintFor(dc)) {
        OffsetRect(&r, child->origin.x, child->origin.y);
        return r;
    }
    // Scale by the mapping mode, then move by the viewport origin.
    POINT corners[2] = { { r.left, r.top }, { r.right, r.bottom } };
    LPtoDP(dc, corners, 2);
    return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
}

// A device rectangle back in the context's logical units.
RECT logicalRect(HDC dc, const RECT& device)
{
    POINT corners[2] = { { device.left, device.top }, { device.right, device.bottom } };
    DPtoLP(dc, corners, 2);
    return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
}

// The clip box in device units: the current clip box moved from logical
// units by the difference between the viewport origin and clip origin.
RECT clipBoxDevice(HDC dc)
{
    RECT box {};
    GetClipBox(dc, &box);
    POINT corners[2] = { { box.left, box.top }, { box.right, box.bottom } };
    LPtoDP(dc, corners, 2);
    return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
}

// During a child paint the clip stays inside the child's region, moved by
// the current viewport origin.
void limitToChild(HDC dc, HRGN region)
{
    const gdi::ChildPaint* child = gdi::childPaintFor(dc);
    if (!child || !child->region)
        return;
    const HRGN limit = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(limit, child->region, nullptr, RGN_COPY);
    const POINT origin = viewportOrigin(dc);
    OffsetRgn(limit, origin.x, origin.y);
    CombineRgn(region, region, limit, RGN_AND);
    DeleteObject(limit);
}

void selectClip(HDC dc, HRGN region)
{
    limitToChild(dc, region);
    SelectClipRgn(dc, region);
}

// A copy of a logical region moved into device units.
HRGN movedRegion(HDC dc, qrgn* rgn)
{
    const HRGN moved = CreateRectRgn(0, 0, 0, 0);
    if (rgn && rgn->rgn)
        CombineRgn(moved, rgn->rgn, nullptr, RGN_COPY);
    const POINT origin = clipOrigin(dc);
    if (origin.x || origin.y)
        OffsetRgn(moved, origin.x, origin.y);
    return moved;
}

void combineWithClipBox(HDC dc, HRGN other, int mode)
{
    const RECT box = clipBoxDevice(dc);
    const HRGN clip = CreateRectRgnIndirect(&box);
    CombineRgn(clip, clip, other, mode);
    selectClip(dc, clip);
    DeleteObject(clip);
}

} // namespace

namespace gdi {

void setChildPaint(const ChildPaint* paint)
{
    g_childPaintActive = paint != nullptr;
    if (paint)
        g_childPaint = *paint;
}

const ChildPaint* childPaintFor(HDC dc)
{
    return g_childPaintActive && g_childPaint.dc == dc ? &g_childPaint : nullptr;
}

} // namespace gdi

void GDIsetClipRect(void* dc, qrect* rect)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !rect)
        return;
    const RECT r = deviceRect(context, *rect);
    const HRGN region = CreateRectRgnIndirect(&r);
    selectClip(context, region);
    DeleteObject(region);
}

void GDIexcludeClipRect(void* dc, qrect* rect)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !rect)
        return;
    const RECT r = logicalRect(context, deviceRect(context, *rect));
    ExcludeClipRect(context, r.left, r.top, r.right, r.bottom);
}

void GDIintersectClipRect(void* dc, qrect* rect)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !rect)
        return;
    const RECT r = logicalRect(context, deviceRect(context, *rect));
    IntersectClipRect(context, r.left, r.top, r.right, r.bottom);
}

void GDIunionClipRect(void* dc, qrect* rect)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !rect)
        return;
    const RECT r = deviceRect(context, *rect);
    const HRGN region = CreateRectRgnIndirect(&r);
    combineWithClipBox(context, region, RGN_OR);
    DeleteObject(region);
}

void GDIgetClipRect(void* dc, qrect* rect)
{
    const HDC context = gdi::asDc(dc);
    if (!rect)
        return;
    if (!context) {
        *rect = qrect { 0, 0, 0, 0 };
        return;
    }
    const RECT box = clipBoxDevice(context);
    const POINT origin = clipOrigin(context);
    *rect = qrect { box.left - origin.x, box.top - origin.y, box.right - origin.x, box.bottom - origin.y };
}

void GDIsetClipRgn(void* dc, qrgn* rgn)
{
    const HDC context = gdi::asDc(dc);
    if (!context)
        return;
    if (!rgn) {
        if (gdi::childPaintFor(context)) {
            // Without a clip of its own a child still draws only inside
            // its region.
            const HRGN whole = CreateRectRgn(-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF);
            selectClip(context, whole);
            DeleteObject(whole);
        } else {
            SelectClipRgn(context, nullptr);
        }
        return;
    }
    const HRGN moved = movedRegion(context, rgn);
    selectClip(context, moved);
    DeleteObject(moved);
}

void GDIgetClipRgn(void* dc, qrgn* rgn)
{
    if (!rgn)
        return;
    qrect box {};
    GDIgetClipRect(dc, &box);
    if (!rgn->rgn)
        rgn->rgn = CreateRectRgn(0, 0, 0, 0);
    if (rgn->rgn)
        SetRectRgn(rgn->rgn, box.left, box.top, box.right, box.bottom);
}

void GDIexcludeClipRgn(void* dc, qrgn* rgn)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !rgn)
        return;
    const HRGN moved = movedRegion(context, rgn);
    combineWithClipBox(context, moved, RGN_DIFF);
    DeleteObject(moved);
}

void GDIunionClipRgn(void* dc, qrgn* rgn)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !rgn)
        return;
    const HRGN moved = movedRegion(context, rgn);
    combineWithClipBox(context, moved, RGN_OR);
    DeleteObject(moved);
}

void GDIintersectClipRgn(void* dc, qrgn* rgn)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !rgn)
        return;
    const HRGN moved = movedRegion(context, rgn);
    combineWithClipBox(context, moved, RGN_AND);
    DeleteObject(moved);
}
