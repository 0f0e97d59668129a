// Floating: when a window changes size, its components are laid out again
// and its plain children follow its right and bottom edges as their float
// bits say.

#include "tulbgui/window_components.h"

#include "../window/frame_hooks.h"
#include "frames_internal.h"

#include <algorithm>
#include <vector>

namespace {

// Moves one plain child by its float bits. Its own size change becomes
// the float of its children, done when the move completes.
void floatChild(HWND child, int dx, int dy)
{
    WNDrecord* record = wnd::recordOf(child);
    if (!record || record->componentType != kWNDcomponentPlain || (record->flags & kWNDflagNoFloat))
        return;
    const qulong bits = record->flags & kWNDfloatMask;
    if (bits == 0)
        return;
    RECT area {};
    GetWindowRect(child, &area);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&area), 2);
    RECT moved = area;
    switch (bits & 0x3) {
    case kWNDfloatRight:
    case kWNDfloatRightMin:
        moved.right += dx;
        break;
    case kWNDfloatMoveRight:
        moved.left += dx;
        moved.right += dx;
        break;
    default:
        break;
    }
    switch (bits & 0xC) {
    case kWNDfloatBottom:
    case kWNDfloatBottomMin:
        moved.bottom += dy;
        break;
    case kWNDfloatMoveBottom:
        moved.top += dy;
        moved.bottom += dy;
        break;
    default:
        break;
    }
    moved.right = std::max(moved.right, moved.left);
    moved.bottom = std::max(moved.bottom, moved.top);
    const int widthChange = (moved.right - moved.left) - (area.right - area.left);
    const int heightChange = (moved.bottom - moved.top) - (area.bottom - area.top);
    const bool moves = moved.left != area.left || moved.top != area.top;
    if (!moves && widthChange == 0 && heightChange == 0)
        return;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_DEFERERASE;
    if (!moves)
        flags |= SWP_NOMOVE;
    if (widthChange == 0 && heightChange == 0)
        flags |= SWP_NOSIZE;
    // Whatever waits to be painted is painted where it is now, before the
    // pixels move.
    if (!(record->flags & kWNDflagTransparent)) {
        RedrawWindow(child, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        if (!(record = wnd::recordOf(child)))
            return;
    }
    if (widthChange != 0 || heightChange != 0) {
        record->pending |= kWNDpendingFloat;
        record->pendingDx = widthChange;
        record->pendingDy = static_cast<qshort>(heightChange);
        if (wnd::frames::invalidatesOnSize(child, record))
            InvalidateRect(child, nullptr, TRUE);
    }
    SetWindowPos(child, nullptr, moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top, flags);
}

} // namespace

namespace wnd::frames {

void floatChildren(HWND window, int dx, int dy)
{
    const WNDrecord* record = recordOf(window);
    if (!record || (record->flags & kWNDflagNoFloat))
        return;
    WindowModule& m = module();
    if (m.floatSuppressed)
        return;
    if (record->flags & kWNDflagRelayoutNoFloat) {
        // The layout runs, but nothing that it moves passes its size on.
        m.floatSuppressed = true;
        relayout(window);
        m.floatSuppressed = false;
        return;
    }
    relayout(window);
    if (dx == 0 && dy == 0)
        return;
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    for (HWND child : children) {
        if (IsWindow(child))
            floatChild(child, dx, dy);
    }
}

} // namespace wnd::frames

void WNDfloatChildren(void* window, int dx, int dy)
{
    try {
        wnd::frames::floatChildren(wnd::resolveWindow(window), dx, dy);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the children where they were.
    }
}

qulong WNDgetFloat(void* window)
{
    const WNDrecord* record = wnd::recordOf(wnd::resolveWindow(window));
    return record ? record->flags & kWNDfloatMask : 0;
}

void WNDsetFloat(void* window, qulong bits)
{
    if (WNDrecord* record = wnd::recordOf(wnd::resolveWindow(window)))
        record->flags = (record->flags & ~kWNDfloatMask) | (bits & kWNDfloatMask);
}
