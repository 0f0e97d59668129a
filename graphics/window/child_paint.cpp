// Painting a child window into its parent's device context: the context's
// origin moves to the child and the clip stays inside the child, so that
// the child's own painting code runs unchanged.

#include "window_record.h"

#include "../drawing/child_paint.h"
#include "frame_hooks.h"

#include <new>

namespace {

RECT toSystem(const qrect& r)
{
    return RECT { r.left, r.top, r.right + 1, r.bottom + 1 };
}

// The child's client area within its window rectangle placed at area.
RECT clientPart(HWND child, const RECT& area)
{
    RECT window {};
    RECT client {};
    GetWindowRect(child, &window);
    GetClientRect(child, &client);
    MapWindowPoints(child, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return RECT { area.left + client.left - window.left, area.top + client.top - window.top,
        area.left + client.right - window.left, area.top + client.bottom - window.top };
}

void unlinkChild(WNDchildPaint* paint)
{
    if (WNDrecord* record = wnd::recordOf(paint->child)) {
        if (record->childPaint == paint)
            record->childPaint = nullptr;
    }
}

void publish(WNDchildPaint* paint)
{
    wnd::module().childPaint = paint;
    if (!paint) {
        gdi::setChildPaint(nullptr);
        return;
    }
    gdi::ChildPaint shared;
    shared.dc = paint->dc;
    GetViewportOrgEx(paint->dc, &shared.origin);
    shared.region = paint->clip;
    gdi::setChildPaint(&shared);
}

} // namespace

WNDchildPaint* WNDchildPaintBegin(
    WNDchildPaint* previous, void* owner, void* dcArgument, void* childArgument, qrect* childRect, qrect* clipRect)
{
    const HDC dc = static_cast<HDC>(dcArgument);
    const HWND child = wnd::resolveWindow(childArgument);
    WNDrecord* record = wnd::recordOf(child);
    if (!dc || !record || !childRect || !clipRect)
        return nullptr;
    try {
        const RECT whole = toSystem(*childRect);
        const RECT clip = toSystem(*clipRect);
        const RECT client = clientPart(child, whole);
        const bool hasFrame = !EqualRect(&client, &whole);
        RECT united {};
        UnionRect(&united, &whole, &client);
        RECT area {};
        if (!IntersectRect(&area, &united, &clip))
            return nullptr;

        WNDchildPaint* paint = previous;
        if (paint) {
            unlinkChild(paint);
            SetViewportOrgEx(paint->dc, paint->originX, paint->originY, nullptr);
        } else {
            paint = new (std::nothrow) WNDchildPaint {};
            if (!paint)
                return nullptr;
            POINT origin {};
            GetViewportOrgEx(dc, &origin);
            paint->originX = origin.x;
            paint->originY = origin.y;
            paint->clip = CreateRectRgnIndirect(&clip);
        }
        // The context's clip is copied first; a context without one keeps
        // the clip rectangle.
        if (GetClipRgn(dc, paint->clip) != 1)
            SetRectRgn(paint->clip, clip.left, clip.top, clip.right, clip.bottom);
        paint->owner = owner;
        paint->dc = dc;
        paint->child = child;
        paint->childRect = whole;
        paint->clipRect = clip;
        record->childPaint = paint;

        RECT frameMeets {};
        if (hasFrame && IntersectRect(&frameMeets, &whole, &clip)) {
            SetViewportOrgEx(dc, 0, 0, nullptr);
            wnd::frames::paintChildFrame(child, paint);
            RECT inside {};
            if (!IntersectRect(&inside, &client, &clip)) {
                // Only the frame was to be painted. A record the caller
                // handed back stays the caller's to end.
                if (paint == previous) {
                    unlinkChild(paint);
                    SetViewportOrgEx(dc, paint->originX, paint->originY, nullptr);
                } else {
                    WNDchildPaintEnd(paint);
                }
                return nullptr;
            }
            paint->childRect = client;
        }
        SetViewportOrgEx(dc, paint->childRect.left + paint->originX, paint->childRect.top + paint->originY, nullptr);
        // The child draws only inside what it shows of itself, in its own
        // coordinates.
        RECT inChild {};
        IntersectRect(&inChild, &area, &paint->childRect);
        OffsetRect(&inChild, -paint->childRect.left, -paint->childRect.top);
        SetRectRgn(paint->clip, inChild.left, inChild.top, inChild.right, inChild.bottom);
        SelectClipRgn(dc, nullptr);
        publish(paint);
        return paint;
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) gives no paint record, which the caller treats as nothing
        // to paint.
        return nullptr;
    }
}

void WNDchildPaintEnd(WNDchildPaint* paint)
{
    if (!paint)
        return;
    try {
        SetViewportOrgEx(paint->dc, paint->originX, paint->originY, nullptr);
        SelectClipRgn(paint->dc, nullptr);
        if (wnd::module().childPaint == paint)
            publish(nullptr);
        unlinkChild(paint);
        if (paint->clip)
            DeleteObject(paint->clip);
    } catch (...) {
        // Nothing leaves the entry; a throw during the tidy-up leaves the rest of it undone.
    }
    delete paint;
}
