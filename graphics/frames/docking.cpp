// Moving, showing and sizing component windows: a docked component keeps
// the dimensions its docking fixes, and a size change along its docked
// dimension lays out its parent again.

#include "common/guarded.h"
#include "tulbgui/window_components.h"

#include "../window/frame_hooks.h"
#include "frames_internal.h"

namespace {

// Corrects a requested position, size or visibility for the way a window is docked, then has the
// surrounding layout catch up. Each moving entry reads the current placement before the system
// call, because applyDocking and the size differences are measured against it. WNDmoveWindow and
// WNDshowWindow do the follow-up themselves once the system call returns. The two WINDOWPOS
// entries share setWindowPos, which leaves that work in the window's record before SetWindowPos
// runs. Windows without a record are passed to the system as asked.
struct Placement {
    int x;
    int y;
    int width;
    int height;
};

// The window rectangle in its parent's client coordinates.
Placement currentPlacement(HWND window)
{
    RECT area {};
    GetWindowRect(window, &area);
    // The RECT is mapped as its two corner points; without a parent the coordinates stay those of
    // the screen.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&area), 2);
    return Placement { area.left, area.top, area.right - area.left, area.bottom - area.top };
}

bool docksHeight(qulong type)
{
    return type == kWNDcomponentTop || type == kWNDcomponentTopBar || type == kWNDcomponentBottomBar
        || type == kWNDcomponentBottom || type == kWNDcomponentTopStrip || type == kWNDcomponentHorzHeading;
}

bool docksWidth(qulong type)
{
    return type == kWNDcomponentLeft || type == kWNDcomponentRight || type == kWNDcomponentVertHeading;
}

bool isDocked(qulong type)
{
    // Plain is ruled out on its own, so a plain window never causes a relayout, whatever the mask
    // holds.
    return type != kWNDcomponentPlain && (type & kWNDcomponentDocked);
}

// Keeps what the docking of a component fixes; plain windows are left as
// asked. True when the change lies along the docked dimension, so that the
// parent must be laid out again.
bool applyDocking(qulong type, const Placement& current, Placement& wanted)
{
    switch (type) {
    case kWNDcomponentTop:
    case kWNDcomponentTopBar:
    case kWNDcomponentTopStrip:
    case kWNDcomponentHorzHeading:
        wanted.x = current.x;
        wanted.y = current.y;
        wanted.width = current.width;
        break;
    // The top edge may move only together with a height change. With y 100 and height 20, a
    // request for y 90 and height 30 keeps its y, while y 90 with height 20 is put back to 100.
    case kWNDcomponentBottomBar:
    case kWNDcomponentBottom:
        wanted.x = current.x;
        wanted.width = current.width;
        if (wanted.height == current.height)
            wanted.y = current.y;
        break;
    case kWNDcomponentLeft:
    case kWNDcomponentVertHeading:
        wanted.x = current.x;
        wanted.y = current.y;
        wanted.height = current.height;
        break;
    // The same rule turned sideways: x is free only when the width changes.
    case kWNDcomponentRight:
        wanted.y = current.y;
        wanted.height = current.height;
        if (wanted.width == current.width)
            wanted.x = current.x;
        break;
    // Corner and main take their whole rectangle from the layout, so the request is dropped and no
    // size difference remains to pass on.
    case kWNDcomponentCorner:
    case kWNDcomponentMain:
        wanted = current;
        break;
    default:
        break;
    }
    return (docksWidth(type) && wanted.width != current.width)
        || (docksHeight(type) && wanted.height != current.height);
}

// The docking adjustment and the follow-up work of a position change that
// goes through the system: recorded in the window's record and done when
// the system reports the completed move.
void prepareWindowPos(HWND window, WINDOWPOS& position, bool adjust)
{
    WNDrecord* record = wnd::recordOf(window);
    if (!record)
        return;
    const Placement current = currentPlacement(window);
    Placement wanted { position.x, position.y, position.cx, position.cy };
    // Coordinates under SWP_NOMOVE carry no meaning, so the current ones stand in for them in the
    // comparisons.
    if (position.flags & SWP_NOMOVE) {
        wanted.x = current.x;
        wanted.y = current.y;
    }
    // Without this, a request with cx and cy left at 0 would count as shrinking the window to
    // nothing.
    if (position.flags & SWP_NOSIZE) {
        wanted.width = current.width;
        wanted.height = current.height;
    }
    bool relayout = false;
    if (adjust) {
        relayout = applyDocking(record->componentType, current, wanted);
        if (!(position.flags & SWP_NOMOVE)) {
            position.x = wanted.x;
            position.y = wanted.y;
        }
        if (!(position.flags & SWP_NOSIZE)) {
            position.cx = wanted.width;
            position.cy = wanted.height;
        }
    }
    // Showing or hiding a docked component changes the room left for its siblings, even at the
    // same size.
    const bool showing = (position.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) != 0;
    const HWND parent = wnd::componentParent(window);
    if (parent && isDocked(record->componentType) && (relayout || showing)) {
        record->pending |= kWNDpendingRelayout;
        record->relayoutTarget = parent;
    }
    // Taken after docking, so a change that docking refused is not passed on to the children.
    const int dx = wanted.width - current.width;
    const int dy = wanted.height - current.height;
    if (dx != 0 || dy != 0) {
        record->pending |= kWNDpendingFloat;
        record->pendingDx = dx;
        record->pendingDy = static_cast<qshort>(dy);
    }
    if (!(position.flags & (SWP_NOSIZE | SWP_NOREDRAW)) && wnd::frames::invalidatesOnSize(window, record))
        InvalidateRect(window, nullptr, TRUE);
}

// The position is taken by value: the docking corrections never reach the caller's WINDOWPOS.
qbool setWindowPos(WINDOWPOS position, bool adjust)
{
    const HWND window = position.hwnd;
    // Must come first, since SetWindowPos reports the completed move before it returns and the
    // record has to be filled by then.
    prepareWindowPos(window, position, adjust);
    return SetWindowPos(window, position.hwndInsertAfter, position.x, position.y, position.cx, position.cy,
               position.flags | SWP_DEFERERASE)
        ? qtrue
        : qfalse;
}

} // namespace

qbool WNDmoveWindow(void* window, int left, int top, int width, int height, qbool repaint)
{
    return vxguard::guarded<qbool>(qfalse, [&]() -> qbool {
        const HWND target = wnd::resolveWindow(window);
        WNDrecord* record = wnd::recordOf(target);
        if (!record)
            return MoveWindow(target, left, top, width, height, repaint) ? qtrue : qfalse;
        const Placement current = currentPlacement(target);
        Placement wanted { left, top, width, height };
        const bool relayout = applyDocking(record->componentType, current, wanted);
        const int dx = wanted.width - current.width;
        const int dy = wanted.height - current.height;
        if ((dx != 0 || dy != 0) && wnd::frames::invalidatesOnSize(target, record))
            InvalidateRect(target, nullptr, TRUE);
        const qbool result
            = MoveWindow(target, wanted.x, wanted.y, wanted.width, wanted.height, repaint) ? qtrue : qfalse;
        if (dx != 0 || dy != 0) {
            // A relayout implies that dx or dy is not zero, so nesting it here misses no case.
            if (relayout) {
                if (const HWND parent = wnd::componentParent(target))
                    wnd::frames::relayout(parent);
            }
            // Passes on the docked differences: a top component 200 wide that is asked for 300
            // keeps 200, giving dx 0.
            wnd::frames::floatChildren(target, dx, dy);
        }
        return result;
    });
}

qbool WNDshowWindow(void* window, int command)
{
    return vxguard::guarded<qbool>(qfalse, [&]() -> qbool {
        const HWND target = wnd::resolveWindow(window);
        // ShowWindow tells whether the window was visible before, so qfalse here does not mean
        // failure.
        const qbool result = ShowWindow(target, command) ? qtrue : qfalse;
        const WNDrecord* record = wnd::recordOf(target);
        if (record && isDocked(record->componentType)) {
            if (const HWND parent = wnd::componentParent(target))
                wnd::frames::relayout(parent);
        }
        return result;
    });
}

qbool WNDsetWindowPos(void* window, void* insertAfter, int x, int y, int width, int height, qulong flags)
{
    return vxguard::guarded<qbool>(qfalse, [&]() -> qbool {
        WINDOWPOS position {};
        position.hwnd = wnd::resolveWindow(window);
        position.hwndInsertAfter = static_cast<HWND>(insertAfter);
        position.x = x;
        position.y = y;
        position.cx = width;
        position.cy = height;
        position.flags = flags;
        // Adjusts only when the size may change; a pure move of a docked component goes through as
        // asked, unlike in WNDsetWindowPosEx, which also adjusts moves.
        return setWindowPos(position, !(flags & SWP_NOSIZE));
    });
}

// Uses the record's hwnd as it stands, without resolveWindow.
qbool WNDsetWindowPosEx(tagWINDOWPOS* position)
{
    if (!position)
        return qfalse;
    try {
        // The record form adjusts unless it neither moves nor sizes.
        return setWindowPos(*position, (position->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE));
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) reports that the window did not move.
        return qfalse;
    }
}
