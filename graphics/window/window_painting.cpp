// Painting component windows: begin and end of a paint, drawing outside
// painting, invalidation that reaches transparent windows, redrawing.

#include "window_record.h"

#include "frame_hooks.h"
#include "tulbgui/regions.h"

namespace {

// A qrect counts its right and bottom edges as inside, a RECT does not: 0, 0, 9, 9 becomes 0, 0,
// 10, 10. Code that turns a RECT back into a qrect must take the one off again.
RECT toSystem(const qrect& r)
{
    return RECT { r.left, r.top, r.right + 1, r.bottom + 1 };
}

bool isTransparent(const WNDrecord* record)
{
    return record && (record->flags & kWNDflagTransparent);
}

// A window's rectangle in its parent's client coordinates.
RECT rectInParent(HWND window, HWND parent)
{
    RECT area {};
    GetWindowRect(window, &area);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// Invalidates in each transparent child the part of the area (client
// coordinates of the parent; null: everything) that lies over it, walking
// up from the bottom of the z-order while transparent children remain.
void invalidateTransparentChildren(HWND window, const WNDrecord* record, const RECT* area)
{
    int remaining = record->transparentChildren;
    const HWND first = GetWindow(window, GW_CHILD);
    for (HWND child = first ? GetWindow(first, GW_HWNDLAST) : nullptr; child && remaining > 0;
         child = GetWindow(child, GW_HWNDPREV)) {
        if (!isTransparent(wnd::recordOf(child)))
            continue;
        --remaining;
        if (!area) {
            InvalidateRect(child, nullptr, TRUE);
            continue;
        }
        const RECT childArea = rectInParent(child, window);
        RECT overlap {};
        // A child at 40, 40 to 100, 100 and an area of 0, 0 to 50, 50 overlap in 40, 40 to 50, 50;
        // a child without a frame then invalidates 0, 0 to 10, 10 of its own. An empty overlap
        // still uses up the count.
        if (!IntersectRect(&overlap, &childArea, area))
            continue;
        MapWindowPoints(window, child, reinterpret_cast<POINT*>(&overlap), 2);
        InvalidateRect(child, &overlap, TRUE);
    }
}

// Bits 0x20 and 0x10 pick the base, and 0x20 wins when both are set; with neither, the area is
// invalidated and painted at once. The other bits only add to that base: 0x09 gives
// RDW_INVALIDATE, RDW_UPDATENOW, RDW_FRAME and RDW_ALLCHILDREN.
UINT redrawFlags(qulong flags)
{
    UINT system = 0;
    if (flags & 0x20)
        system = RDW_UPDATENOW | RDW_FRAME;
    else if (flags & 0x10)
        system = RDW_INVALIDATE;
    else
        system = RDW_INVALIDATE | RDW_UPDATENOW;
    if (flags & 0x01)
        system |= RDW_FRAME;
    if (flags & 0x04)
        system |= RDW_ERASE;
    if (flags & 0x08)
        system |= RDW_ALLCHILDREN;
    return system;
}

} // namespace

namespace wnd {

// An owner without a record or a procedure object cannot refuse, so the paint goes ahead.
// Otherwise only the low byte of the answer counts: 0x100 refuses, 1 allows.
bool paintPermitted(HWND window, WPARAM wParam, LPARAM kind)
{
    const HWND owner = module().redrawOwner;
    if (!owner)
        return true;
    const WNDrecord* ownerRecord = recordOf(owner);
    if (!ownerRecord || !ownerRecord->proc)
        return true;
    // The owner's object is asked with the painting window as the window.
    return (ownerRecord->proc->proc(window, WNDM_PAINTPERMIT, wParam, kind, nullptr) & 0xFF) != 0;
}

} // namespace wnd

// Two ways lead to a filled paint structure: the shared context of a child paint, where BeginPaint
// is not called, or the system's own BeginPaint. WNDendPaint chooses by the same childPaint field,
// so that field must not change between the two calls.
WNDprocClass* WNDbeginPaint(void* windowArgument, WNDpaintStruct* paint)
{
    if (!paint)
        return nullptr;
    try {
        const HWND window = wnd::resolveWindow(windowArgument);
        WNDrecord* record = wnd::recordOf(window);
        if (!record) {
            *paint = WNDpaintStruct {};
            return nullptr;
        }
        if (WNDchildPaint* child = record->childPaint) {
            // Painted into the parent's context: the child paint set the
            // origin and the clip.
            POINT origin {};
            GetViewportOrgEx(child->dc, &origin);
            paint->dc = child->dc;
            paint->erase = 1;
            paint->paint = child->clipRect;
            // With the viewport origin at 30, 20 a clipRect of 30, 20, 130, 70 becomes 0, 0, 100,
            // 50, counted from that origin.
            OffsetRect(&paint->paint, -origin.x, -origin.y);
            paint->restore = 0;
            paint->incUpdate = 0;
            paint->spare = 0;
            // SelectClipRgn takes device coordinates, hence the shift by the origin. The work is
            // done on a copy so that the stored clip keeps its place, and the copy can be deleted
            // at once because the context takes its own.
            const HRGN clip = CreateRectRgn(0, 0, 0, 0);
            CombineRgn(clip, child->clip, nullptr, RGN_COPY);
            OffsetRgn(clip, origin.x, origin.y);
            SelectClipRgn(child->dc, clip);
            DeleteObject(clip);
            if (!isTransparent(record))
                SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(child->dc), 0);
            // The erase message runs the object's code, which may destroy the window, so the old
            // record pointer is not used again.
            record = wnd::recordOf(window);
            return record ? record->proc : nullptr;
        }
        PAINTSTRUCT system {};
        BeginPaint(window, &system);
        paint->dc = system.hdc;
        paint->erase = system.fErase ? 1 : 0;
        paint->paint = system.rcPaint;
        paint->restore = system.fRestore ? 1 : 0;
        paint->incUpdate = system.fIncUpdate ? 1 : 0;
        paint->spare = 0;
        record = wnd::recordOf(window);
        return record ? record->proc : nullptr;
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) gives no window procedure, so nothing is painted.
        return nullptr;
    }
}

void WNDendPaint(void* windowArgument, WNDpaintStruct* paint)
{
    if (!paint)
        return;
    try {
        const HWND window = wnd::resolveWindow(windowArgument);
        const WNDrecord* record = wnd::recordOf(window);
        if (record && record->childPaint)
            return;
        if (record)
            wnd::frames::drawHostedGrowBox(window, paint->dc);
        // Only the context and the rectangle travel back in the caller's structure; paint->dc must
        // therefore still be the one that BeginPaint gave.
        PAINTSTRUCT system {};
        system.hdc = paint->dc;
        system.rcPaint = paint->paint;
        EndPaint(window, &system);
    } catch (...) {
        // Nothing leaves the entry; a throw leaves the paint unended.
    }
}

HDC WNDstartDraw(void* window)
{
    return GetDC(wnd::resolveWindow(window));
}

void WNDendDraw(void* windowArgument, HDC dc)
{
    try {
        const HWND window = wnd::resolveWindow(windowArgument);
        const WNDrecord* record = wnd::recordOf(window);
        if (record && (record->flags & kWNDflagShowsGrowBox))
            wnd::frames::drawHostedGrowBox(window, dc);
        ReleaseDC(window, dc);
    } catch (...) {
        // Nothing leaves the entry; a throw leaves the drawing context unreleased.
    }
}

void WNDgetWindowOrg(HDC dc, int* x, int* y)
{
    POINT origin {};
    GetWindowOrgEx(dc, &origin);
    if (x)
        *x = origin.x;
    if (y)
        *y = origin.y;
}

// A region takes precedence: RedrawWindow ignores the rectangle when it gets one. With neither,
// the whole client area is meant.
void WNDredrawWindow(void* windowArgument, qrect* rect, qrgn* region, qulong flags)
{
    const HWND window = wnd::resolveWindow(windowArgument);
    RECT area {};
    if (rect)
        area = toSystem(*rect);
    RedrawWindow(window, rect ? &area : nullptr, region ? region->rgn : nullptr, redrawFlags(flags));
}

void WNDredrawWindowCO(void* windowArgument, qrect* rect, qrgn* region, qulong flags, qulong)
{
    const HWND window = wnd::resolveWindow(windowArgument);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const WNDrecord* record = wnd::recordOf(child);
        // The same rectangle and region go to each component child and are read in that child's
        // own client coordinates, not the parent's.
        if (record && record->componentType != kWNDcomponentPlain)
            WNDredrawWindow(child, rect, region, flags);
    }
}

void WNDupdateWindowCO(void* windowArgument, qulong types)
{
    const HWND window = wnd::resolveWindow(windowArgument);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const WNDrecord* record = wnd::recordOf(child);
        if (record && (record->componentType & types))
            UpdateWindow(child);
    }
}

void WNDredrawChildren(void* windowArgument, qrgn* region)
{
    try {
        const HWND window = wnd::resolveWindow(windowArgument);
        if (!wnd::recordOf(window))
            return;
        wnd::WindowModule& m = wnd::module();
        const HWND previous = m.redrawOwner;
        // paintPermitted reads the owner for each paint sent below, so it is set before the first
        // RedrawWindow. The old value is kept for a redraw that starts inside another.
        m.redrawOwner = window;
        RedrawWindow(
            window, nullptr, region ? region->rgn : nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE);
        // The first call marks the window and its descendants; this one clears the window's own
        // client area again, so the last call paints the children without it.
        RedrawWindow(window, nullptr, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
        RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        m.redrawOwner = previous;
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) stops the redraw and clears the redraw owner.
        wnd::module().redrawOwner = nullptr;
    }
}

void WNDinvalidateRect(void* windowArgument, qrect* rect)
{
    try {
        const HWND window = wnd::resolveWindow(windowArgument);
        const WNDrecord* record = wnd::recordOf(window);
        if (isTransparent(record)) {
            if (const HWND parent = wnd::componentParent(window)) {
                // A transparent window shows its parent through it: the
                // parent repaints the area, and this window with it.
                RECT area {};
                if (rect) {
                    area = toSystem(*rect);
                    MapWindowPoints(window, parent, reinterpret_cast<POINT*>(&area), 2);
                } else {
                    area = rectInParent(window, parent);
                }
                // For a transparent window at 10, 20 in its parent, the qrect 0, 0, 4, 4 turns
                // into the RECT 0, 0, 5, 5, then 10, 20, 15, 25, and goes up as 10, 20, 14, 24.
                // The call climbs on until a window is opaque or has no component parent.
                qrect inParent { area.left, area.top, area.right - 1, area.bottom - 1 };
                WNDinvalidateRect(parent, &inParent);
                return;
            }
        }
        RECT area {};
        if (rect)
            area = toSystem(*rect);
        InvalidateRect(window, rect ? &area : nullptr, TRUE);
        if (record && record->transparentChildren > 0)
            invalidateTransparentChildren(window, record, rect ? &area : nullptr);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the area valid.
    }
}

void WNDinvalidateRgn(void* windowArgument, qrgn* region)
{
    try {
        const HWND window = wnd::resolveWindow(windowArgument);
        const WNDrecord* record = wnd::recordOf(window);
        RECT box {};
        const bool hasRegion = region && region->rgn;
        // GetRgnBox already gives exclusive edges, so no conversion is needed. The box stands in
        // for the region towards the parent and the transparent children, which may thus repaint
        // more than the region covers.
        if (hasRegion)
            GetRgnBox(region->rgn, &box);
        if (isTransparent(record)) {
            if (const HWND parent = wnd::componentParent(window)) {
                RECT area = box;
                if (hasRegion)
                    MapWindowPoints(window, parent, reinterpret_cast<POINT*>(&area), 2);
                else
                    area = rectInParent(window, parent);
                qrect inParent { area.left, area.top, area.right - 1, area.bottom - 1 };
                WNDinvalidateRect(parent, &inParent);
                return;
            }
        }
        InvalidateRgn(window, hasRegion ? region->rgn : nullptr, TRUE);
        if (record && record->transparentChildren > 0)
            invalidateTransparentChildren(window, record, hasRegion ? &box : nullptr);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the region valid.
    }
}

void WNDinvalidateFrame(void* window)
{
    RedrawWindow(wnd::resolveWindow(window), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

void WNDgetUpdateRgn(void* window, qrgn* region)
{
    if (!region)
        return;
    // GetUpdateRgn fills an existing region and cannot make one; a region made here stays in the
    // caller's qrgn.
    if (!region->rgn)
        region->rgn = CreateRectRgn(0, 0, 0, 0);
    if (region->rgn)
        GetUpdateRgn(wnd::resolveWindow(window), region->rgn, FALSE);
}

void WNDsetRedraw(void* windowArgument, qbool on)
{
    const HWND window = wnd::resolveWindow(windowArgument);
    WNDrecord* record = wnd::recordOf(window);
    if (!record)
        return;
    if (!on) {
        // WM_SETREDRAW with TRUE makes a window visible, so a hidden one must not be switched off
        // here, or switching on would show it. Switching off also makes the window fail this test,
        // so a second call changes nothing.
        if (!IsWindowVisible(window))
            return;
        record->state |= kWNDstateRedrawOff;
        SendMessageW(window, WM_SETREDRAW, FALSE, 0);
        return;
    }
    if (!(record->state & kWNDstateRedrawOff))
        return;
    record->state &= ~kWNDstateRedrawOff;
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
}
