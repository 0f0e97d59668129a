// ScrollWindowEx, ScrollWindow and ScrollDC: moving pixels and finding what
// the move uncovered.

#include "../gdi/dc.h"
#include "../gdi/region_object.h"
#include "caret.h"
#include "common/guarded.h"
#include "painting.h"
#include "vx/win_error.h"
#include "window_pos.h"

#include <cstring>

using namespace vx;
using namespace vx::user;

namespace {

// Replaces the contents of the caller's region object and keeps its handle; false if the handle
// names no region.
bool storeRegion(HRGN handle, const gdi::Region& region)
{
    gdi::GdiLock lock(gdi::gdiMutex());
    auto object = gdi::findRegion(handle);
    if (!object)
        return false;
    object->region = region;
    return true;
}

// Moves pixels of any surface within the region (surface coordinates):
// each destination pixel takes the one at (x - dx, y - dy).
void movePixels(gdi::Surface& surface, const gdi::Region& destination, int dx, int dy)
{
    const RECT bounds { 0, 0, surface.width(), surface.height() };
    struct Block {
        RECT rect;
        std::vector<uint32_t> pixels;
    };
    // All source pixels are read before the first is written. Source and destination usually
    // overlap, and so can different rectangles of the region, so writing at once would copy pixels
    // that had already been replaced.
    std::vector<Block> blocks;
    for (const RECT& r : destination.rects()) {
        // The source is cut to the surface first, then shifted back to give the target. On a
        // surface 100 high with dy = -10, a destination of rows 0 to 100 reads rows 10 to 100 and
        // so writes only rows 0 to 90.
        RECT source = gdi::intersectRects(RECT { r.left - dx, r.top - dy, r.right - dx, r.bottom - dy }, bounds);
        RECT target { source.left + dx, source.top + dy, source.right + dx, source.bottom + dy };
        target = gdi::intersectRects(target, bounds);
        if (gdi::rectEmpty(target))
            continue;
        Block block { target, {} };
        for (int y = target.top; y < target.bottom; ++y) {
            for (int x = target.left; x < target.right; ++x)
                block.pixels.push_back(surface.pixel(x - dx, y - dy));
        }
        blocks.push_back(std::move(block));
    }
    for (const auto& block : blocks) {
        size_t i = 0;
        for (int y = block.rect.top; y < block.rect.bottom; ++y) {
            for (int x = block.rect.left; x < block.rect.right; ++x)
                surface.setPixel(x, y, block.pixels[i++]);
        }
    }
    surface.touch();
}

} // namespace

// Works in client coordinates under UserLock: moves the visible pixels, works out what they
// uncovered, and shifts the pending update region and the caret. Child windows are moved after the
// lock is released, and the uncovered area is handed out last.
int ScrollWindowEx(
    HWND hwnd, int dx, int dy, const RECT* scrollRect, const RECT* clipRect, HRGN update, LPRECT updateRect, UINT flags)
{
    return guarded<int>(ERROR, [&]() -> int {
        std::vector<std::pair<WindowPtr, RECT>> children;
        gdi::Region uncovered;
        {
            UserLock lock;
            auto window = windowOrError(hwnd);
            if (!window)
                return ERROR;
            const RECT client { 0, 0, window->clientRect.right - window->clientRect.left,
                window->clientRect.bottom - window->clientRect.top };
            const RECT scroll = scrollRect ? gdi::intersectRects(*scrollRect, client) : client;
            const RECT clip = clipRect ? gdi::intersectRects(*clipRect, client) : client;
            // When the children scroll along, their pixels must move with the rest, so they are
            // not cut out of the visible region even under WS_CLIPCHILDREN.
            const bool clipChildren = (window->style & WS_CLIPCHILDREN) && !(flags & SW_SCROLLCHILDREN);
            const POINT origin = clientOrigin(*window);
            gdi::Region visible = visibleRegion(*window, true, clipChildren, (window->style & WS_CLIPSIBLINGS) != 0);
            visible.offset(-origin.x, -origin.y);
            // With updates locked no pixels move and nothing counts as uncovered, but the update
            // region, caret and children below are still shifted.
            if (updateLocked(*window))
                visible = gdi::Region();

            // Only pixels visible now can be moved, and only to places that are visible and inside
            // the clip. In a client area 100 high with dy = -10, rows 0 to 100 shift to -10 to 90
            // and are cut to 0 to 90.
            gdi::Region source = visible.intersected(scroll);
            gdi::Region moved = source;
            moved.offset(dx, dy);
            moved = moved.intersected(clip).intersected(visible);
            gdi::Region screenMoved = moved;
            screenMoved.offset(origin.x, origin.y);
            moveScreenPixels(screenMoved, dx, dy);
            // Whatever received no moved pixel needs painting: rows 90 to 100 in that example, and
            // also places whose source was hidden behind another window.
            uncovered = gdi::Region(gdi::intersectRects(scroll, clip)).intersected(visible).subtracted(moved);

            // The pending update region moves with the pixels.
            if (!window->update.empty()) {
                // Only the part inside the scrolled area moves; the rest stays pending where it
                // is. With dy = -10, pending rows 50 to 60 become rows 40 to 50, since the
                // unpainted pixels now sit there.
                gdi::Region inside = window->update.intersected(scroll);
                gdi::Region shifted = inside;
                shifted.offset(dx, dy);
                window->update = window->update.subtracted(inside).united(shifted.intersected(clip));
            }
            if (flags & SW_INVALIDATE) {
                redrawRegion(*window, &uncovered,
                    RDW_INVALIDATE | ((flags & SW_ERASE) ? RDW_ERASE : 0)
                        | ((flags & SW_SCROLLCHILDREN) ? RDW_ALLCHILDREN : 0));
            }
            // The caret follows the content it stands in, provided this window owns it and its
            // position lies inside the scrolled area.
            if (caretOwner() == hwnd) {
                POINT caret {};
                if (GetCaretPos(&caret) && caret.x >= scroll.left && caret.x < scroll.right && caret.y >= scroll.top
                    && caret.y < scroll.bottom)
                    SetCaretPos(caret.x + dx, caret.y + dy);
            }
            if (flags & SW_SCROLLCHILDREN) {
                for (const auto& child : window->children) {
                    // Given a scroll rectangle, only children that touch it move; without one, all
                    // of them do. Their rectangles are noted before any child moves.
                    const RECT& r = child->windowRect;
                    if (scrollRect && gdi::rectEmpty(gdi::intersectRects(r, scroll)))
                        continue;
                    children.emplace_back(child, r);
                }
            }
        }
        // No redraw is asked for, because the children's pixels were already moved together with
        // those of the parent.
        for (const auto& [child, rect] : children)
            setWindowPos(child, nullptr, rect.left + dx, rect.top + dy, 0, 0,
                SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
        // The pixels and children have moved by now, so ERROR from here does not mean that nothing
        // was scrolled.
        if (update && !storeRegion(update, uncovered)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return ERROR;
        }
        if (updateRect)
            *updateRect = uncovered.bounds();
        return uncovered.type();
    });
}

// Without a scroll rectangle the whole client area moves and takes the child windows along; with
// one, the children stay where they are.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip)
{
    const UINT flags = SW_INVALIDATE | SW_ERASE | (scroll ? 0u : SW_SCROLLCHILDREN);
    return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr, flags) != ERROR ? TRUE : FALSE;
}

// Only moves pixels and reports what was uncovered; it invalidates nothing, so painting that area
// is left to the caller.
BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scrollRect, const RECT* clipRect, HRGN update, LPRECT updateRect)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            gdi::Region uncovered;
            {
                gdi::GdiLock lock(gdi::gdiMutex());
                auto context = gdi::findDc(dc);
                if (!context) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return FALSE;
                }
                const gdi::Region& drawable = context->effectiveClip();
                // Rectangles and distances arrive in logical units and are converted to device
                // units, in which the clip region is kept. A missing rectangle stands for the
                // bounds of the drawable area.
                const RECT scroll = scrollRect ? gdi::rectToDevice(*context, *scrollRect) : drawable.bounds();
                const RECT clip = clipRect ? gdi::rectToDevice(*context, *clipRect) : drawable.bounds();
                const int ddx = gdi::lengthToDeviceX(*context, dx);
                const int ddy = gdi::lengthToDeviceY(*context, dy);
                gdi::Region source = drawable.intersected(scroll);
                gdi::Region moved = source;
                moved.offset(ddx, ddy);
                moved = moved.intersected(clip).intersected(drawable);
                // A context without a surface has no pixels to move, yet the uncovered area is
                // still worked out and reported.
                if (gdi::Surface* surface = context->surface()) {
                    // The clip is relative to the context's origin, while movePixels counts from
                    // the surface's corner, so the region is shifted by that origin.
                    gdi::Region onSurface = moved;
                    onSurface.offset(context->origin().x, context->origin().y);
                    movePixels(*surface, onSurface, ddx, ddy);
                }
                // For a drawable area 200 wide and a shift of 30 to the right, columns 30 to 200
                // were filled and columns 0 to 30 remain.
                uncovered = gdi::Region(gdi::intersectRects(scroll, clip)).intersected(drawable).subtracted(moved);
            }
            // storeRegion takes the GDI lock itself, so it is called after the block above has
            // released it.
            if (update && !storeRegion(update, uncovered)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            if (updateRect)
                *updateRect = uncovered.bounds();
            return TRUE;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}
