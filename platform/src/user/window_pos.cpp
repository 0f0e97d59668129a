/*
 * Carries out moving, sizing, restacking, showing and hiding of windows, and answers where a
 * window lies or which one lies under a point. ShowWindow turns a command into a target rectangle
 * and flags through showWindow, which ends, as SetWindowPos does, in setWindowPos. That function
 * alternates locked sections, which read or write the window record, with unlocked stretches that
 * send messages, so it checks again that the window is alive before it goes on. Stored window and
 * client rectangles are relative to the parent's client area and are converted when a screen
 * position is needed. Point searches walk the children from the front, the top of the z-order, so
 * the first match wins.
 */
#include "window_pos.h"

#include "focus.h"
#include "layered_windows.h"
#include "message_queue.h"
#include "nonclient.h"
#include "painting.h"
#include "vx/win_error.h"
#include "vx/win_system.h"
#include "vx/win_thread.h"

#include <algorithm>

namespace vx::user {
namespace {

// The right and bottom edges are outside: a rectangle from 0 to 10 holds 0 and 9 but not 10. Two
// windows side by side therefore never both claim a point, and an empty rectangle holds none.
bool contains(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The deepest visible window under the point below `parent`, skipping the
// windows (and their children) that answered HTTRANSPARENT. Lock held.
Window* deepestAt(Window& parent, POINT point, const std::vector<Window*>& skip, bool* blocked)
{
    // Children are stored topmost first, so the first one that passes the tests below decides the
    // result, and siblings under it are not looked at.
    for (const auto& child : parent.children) {
        if (!(child->style & WS_VISIBLE) || std::find(skip.begin(), skip.end(), child.get()) != skip.end())
            continue;
        if (!contains(screenWindowRect(*child), point))
            continue;
        // Directly under the desktop there is no parent window to take the point, so a disabled
        // top-level window falls through and is itself returned.
        if ((child->style & WS_DISABLED) && !parent.isDesktop) {
            // A disabled child hands the point to its parent.
            *blocked = true;
            return nullptr;
        }
        // A point on the child's frame belongs to the child itself, so its own children are
        // searched only when the point is in its client area. A disabled top-level window is not
        // searched either.
        if (contains(screenClientRect(*child), point) && !(child->style & WS_DISABLED)) {
            bool childBlocked = false;
            // A null result, whether nothing was hit or a disabled grandchild stopped the search,
            // makes this child the answer.
            if (Window* deeper = deepestAt(*child, point, skip, &childBlocked))
                return deeper;
        }
        return child.get();
    }
    return nullptr;
}

int width(const RECT& r)
{
    return r.right - r.left;
}

int height(const RECT& r)
{
    return r.bottom - r.top;
}

// Moves the window among its siblings by unlinking and relinking it. The caller holds the lock. An
// anchor that can't be used leaves the order as it was.
void reorder(const WindowPtr& window, HWND insertAfter)
{
    Window* parent = window->parent;
    if (!parent)
        return;
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        // Only top-level windows carry the topmost bit; for a child, both special handles just
        // mean the top of its siblings.
        if (parent->isDesktop) {
            if (insertAfter == HWND_TOPMOST)
                window->exStyle |= WS_EX_TOPMOST;
            else
                window->exStyle &= ~WS_EX_TOPMOST;
        }
        insertAfter = HWND_TOP;
    } else if (insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM) {
        // The anchor is checked before anything is unlinked: it must share this parent and must
        // not be the window itself, which would no longer be in the list when linkWindow needs its
        // place.
        auto sibling = findWindow(insertAfter);
        if (!sibling || sibling->parent != parent || sibling == window)
            return;
    }
    unlinkWindow(*window);
    linkWindow(window, *parent, insertAfter);
}

} // namespace

// Repeats the search, each time leaving out the windows that answered HTTRANSPARENT. If a child
// covering its parent does so, the next round finds a sibling beneath it or, failing that, the
// parent.
PointHit windowFromScreenPoint(POINT point, bool sendHitTest)
{
    // These pointers are only compared during the search, never followed.
    std::vector<Window*> skip;
    // The limit bounds how many windows may pass the point on; after 64 transparent answers the
    // result is empty.
    for (int attempt = 0; attempt < 64; ++attempt) {
        WindowPtr candidate;
        {
            // The lock covers only the search. The shared pointer keeps the record alive after it
            // is released, since WM_NCHITTEST below runs the window's own procedure.
            UserLock lock;
            bool blocked = false;
            Window* found = deepestAt(desktop(), point, skip, &blocked);
            candidate = sharedFrom(found);
        }
        if (!candidate)
            return {};
        if (!sendHitTest || candidate->threadId != GetCurrentThreadId())
            return { candidate, HTCLIENT };
        LRESULT hit = sendToWindow(candidate, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
        if (hit != HTTRANSPARENT)
            return { candidate, hit };
        skip.push_back(candidate.get());
    }
    return {};
}

// The order is WM_WINDOWPOSCHANGING, WM_NCCALCSIZE if the size or frame changes, then the new
// state and its repainting under one lock, then activation and WM_WINDOWPOSCHANGED. The flags in
// wp are rewritten on the way to tell what really changes, and later steps rely on them. Returns
// false for a dead window, the desktop or the message root, and also when a message destroys the
// window before its new state is stored.
bool setWindowPos(const WindowPtr& window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    // The two client flags are results, set further down once the new client area is known, so a
    // caller's values for them are dropped.
    WINDOWPOS wp { window->handle, insertAfter, keptCoordinate(x), keptCoordinate(y), keptSize(cx), keptSize(cy),
        flags & ~(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE) };
    bool topLevel = false;
    {
        UserLock lock;
        if (!window->alive() || window->isDesktop || window->isMessageRoot) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        topLevel = isTopLevel(*window);
        // With SWP_NOMOVE or SWP_NOSIZE the caller's numbers mean nothing, so the current ones are
        // filled in and the window's procedure sees real values in WM_WINDOWPOSCHANGING.
        if (wp.flags & SWP_NOMOVE) {
            wp.x = window->windowRect.left;
            wp.y = window->windowRect.top;
        }
        if (wp.flags & SWP_NOSIZE) {
            wp.cx = width(window->windowRect);
            wp.cy = height(window->windowRect);
        }
        // Showing a visible window or hiding a hidden one is no change, so the flag is cleared and
        // the steps below don't act on it.
        const bool visible = (window->style & WS_VISIBLE) != 0;
        if (visible)
            wp.flags &= ~SWP_SHOWWINDOW;
        else
            wp.flags &= ~SWP_HIDEWINDOW;
        // A window can't be placed behind itself, so this request keeps the order.
        if (wp.hwndInsertAfter == window->handle)
            wp.flags |= SWP_NOZORDER;
    }
    if (!(wp.flags & SWP_NOSENDCHANGING)) {
        // Sent without the lock, with a pointer to wp itself, so the procedure can alter the
        // position, size, order and flags before they are used.
        sendToWindow(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
        // What the window's procedure changed is kept in range too.
        wp.x = keptCoordinate(wp.x);
        wp.y = keptCoordinate(wp.y);
        wp.cx = keptSize(wp.cx);
        wp.cy = keptSize(wp.cy);
    }
    // A layered window's image leaves the screen while it moves or hides.
    layeredBeforeChange(wp.hwnd);

    RECT oldWindow {};
    RECT oldClient {};
    RECT newWindow {};
    {
        // The rectangles are read afresh, as the message above may have moved or destroyed the
        // window.
        UserLock lock;
        if (!window->alive())
            return false;
        oldWindow = window->windowRect;
        oldClient = window->clientRect;
        newWindow = oldWindow;
        if (!(wp.flags & SWP_NOMOVE))
            newWindow = offsetRect(newWindow, wp.x - oldWindow.left, wp.y - oldWindow.top);
        if (!(wp.flags & SWP_NOSIZE)) {
            newWindow.right = newWindow.left + std::max(wp.cx, 0);
            newWindow.bottom = newWindow.top + std::max(wp.cy, 0);
        }
        // A flag is added when the result equals the old state, even if the caller asked for a
        // move or size. Moving a window from (10, 10) to (10, 10) thus counts as SWP_NOMOVE.
        if (width(newWindow) == width(oldWindow) && height(newWindow) == height(oldWindow))
            wp.flags |= SWP_NOSIZE;
        if (newWindow.left == oldWindow.left && newWindow.top == oldWindow.top)
            wp.flags |= SWP_NOMOVE;
    }
    // For a plain move the client area shifts by the same distance as the window, and the
    // procedure need not be asked.
    RECT newClient = offsetRect(oldClient, newWindow.left - oldWindow.left, newWindow.top - oldWindow.top);
    if (!(wp.flags & SWP_NOSIZE) || (wp.flags & SWP_FRAMECHANGED)) {
        NCCALCSIZE_PARAMS params {};
        // On the way in the three rectangles are the new window, the old window and the old client
        // area; on the way out the first one holds the new client area, in the same parent
        // coordinates.
        params.rgrc[0] = newWindow;
        params.rgrc[1] = oldWindow;
        params.rgrc[2] = oldClient;
        params.lppos = &wp;
        sendToWindow(window, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
        newClient = params.rgrc[0];
        // A window smaller than its frame can come back with its edges crossed; the client area is
        // then made empty instead of negative in size.
        newClient.right = std::max(newClient.right, newClient.left);
        newClient.bottom = std::max(newClient.bottom, newClient.top);
    }

    bool visibleNow = false;
    {
        UserLock lock;
        if (!window->alive())
            return false;
        // The old visibility, region and screen positions must be taken before the record is
        // overwritten, because the repainting below compares them with the new ones.
        const bool wasVisible = reallyVisible(*window);
        const gdi::Region oldVisible = visibleRegion(*window, false, false, true);
        const RECT oldScreenWindow = screenWindowRect(*window);
        const RECT oldScreenClient = screenClientRect(*window);

        geometryChanged();
        window->windowRect = newWindow;
        window->clientRect = newClient;
        if (!(wp.flags & SWP_NOZORDER))
            reorder(window, wp.hwndInsertAfter);
        if (wp.flags & SWP_SHOWWINDOW)
            window->style |= WS_VISIBLE;
        if (wp.flags & SWP_HIDEWINDOW)
            window->style &= ~WS_VISIBLE;
        childChanged(*window);
        if (width(newClient) == width(oldClient) && height(newClient) == height(oldClient))
            wp.flags |= SWP_NOCLIENTSIZE;
        if (newClient.left == oldClient.left && newClient.top == oldClient.top)
            wp.flags |= SWP_NOCLIENTMOVE;
        visibleNow = reallyVisible(*window);

        if (!(wp.flags & SWP_NOREDRAW)) {
            const gdi::Region newVisible = visibleRegion(*window, false, false, true);
            const RECT newScreenWindow = screenWindowRect(*window);
            const RECT newScreenClient = screenClientRect(*window);
            const bool widthChanged = width(newWindow) != width(oldWindow);
            const bool heightChanged = height(newWindow) != height(oldWindow);
            const UINT classStyle = window->windowClass ? window->windowClass->style : 0;
            // Old pixels are not reused if the caller forbids it, the frame changed, or the class
            // asks for a full redraw when that dimension changes.
            const bool redrawAll = (wp.flags & (SWP_NOCOPYBITS | SWP_FRAMECHANGED))
                || ((classStyle & CS_HREDRAW) && widthChanged) || ((classStyle & CS_VREDRAW) && heightChanged);
            // The part of the screen that is already right after the change. It stays empty when
            // nothing can be reused, so the whole visible area is then invalidated.
            gdi::Region valid;
            // A layered window's area shows its image, not what it paints.
            const bool layered = (window->exStyle & WS_EX_LAYERED) != 0;
            if (wasVisible && visibleNow && !redrawAll && !layered) {
                int dx = newScreenWindow.left - oldScreenWindow.left;
                int dy = newScreenWindow.top - oldScreenWindow.top;
                if (widthChanged || heightChanged) {
                    // Only the client area keeps its pixels; the frame moves.
                    dx = newScreenClient.left - oldScreenClient.left;
                    dy = newScreenClient.top - oldScreenClient.top;
                    // The old client pixels are shifted to their new place and cut to what is
                    // visible there. If a client area of 100 by 100 grows to 150 by 100 with its
                    // corner fixed, the shift is 0 and the old square is kept; the new strip 50
                    // wide and the frame are redrawn.
                    valid = oldVisible.intersected(oldScreenClient);
                    valid.offset(dx, dy);
                    valid = valid.intersected(newVisible).intersected(newScreenClient);
                } else {
                    // With the size unchanged, the frame is reused along with the client area.
                    valid = oldVisible;
                    valid.offset(dx, dy);
                    valid = valid.intersected(newVisible);
                }
                moveScreenPixels(valid, dx, dy);
            }
            if (visibleNow && !layered) {
                gdi::Region invalid = newVisible.subtracted(valid);
                if (!invalid.empty()) {
                    // The regions so far are in screen coordinates, while redrawRegion gets client
                    // ones. With the client origin at (100, 200), screen point (110, 220) becomes
                    // (10, 20).
                    POINT origin = clientOrigin(*window);
                    invalid.offset(-origin.x, -origin.y);
                    redrawRegion(*window, &invalid, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
                }
            }
            // What the window covered before and no longer covers is handed to the parent, as
            // windows beneath now show there.
            if (wasVisible && window->parent)
                exposeArea(*window->parent, oldVisible.subtracted(newVisible));
        }
        // A window hidden on its way out leaves its children's update
        // regions to be emptied as each child is released, soon after,
        // rather than walking them all here too: nothing paints a child of
        // a hidden window meanwhile.
        if (!visibleNow)
            validateAll(*window, window->state != Window::State::Destroying);
    }
    // A hidden window is never activated, whatever the flags say; activation is for visible
    // top-level windows that neither the caller nor the extended style exempts.
    if (wp.flags & SWP_HIDEWINDOW) {
        moveAwayFrom(window);
    } else if (topLevel && visibleNow && !(wp.flags & SWP_NOACTIVATE) && !(window->exStyle & WS_EX_NOACTIVATE)
        && !(window->style & WS_CHILD)) {
        activate(window, false);
    }
    layeredAfterChange(wp.hwnd);
    // Sent last and without the lock, so the procedure finds the new state in place and reads from
    // the flags what actually changed.
    sendToWindow(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    return true;
}

// Returns whether the window was visible before, not whether the call worked. The minimize and
// maximize bits are changed here first; setWindowPos then brings the rectangle and visibility into
// line.
bool showWindow(const WindowPtr& window, int command)
{
    if (command < 0 || command > SW_MAX) {
        SetLastError(ERROR_INVALID_SHOWWIN_COMMAND);
        return false;
    }
    bool wasVisible = false;
    bool show = command != SW_HIDE;
    UINT swp = SWP_NOSIZE | SWP_NOMOVE;
    RECT target {};
    bool stateChange = false;
    {
        UserLock lock;
        if (!window->alive())
            return false;
        wasVisible = (window->style & WS_VISIBLE) != 0;
        const bool child = (window->style & WS_CHILD) != 0;
        const bool minimized = (window->style & WS_MINIMIZE) != 0;
        const bool maximized = (window->style & WS_MAXIMIZE) != 0;
        // The normal rectangle is saved only from the normal state. Going from maximized to
        // minimized keeps the older one, so a later restore doesn't bring back the maximized size.
        auto remember = [&] {
            if (!minimized && !maximized)
                window->normalRect = window->windowRect;
        };
        switch (command) {
        case SW_HIDE:
            swp |= SWP_NOACTIVATE | SWP_NOZORDER;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE:
            if (!minimized) {
                remember();
                stateChange = true;
                window->style = (window->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
                const int w = GetSystemMetrics(SM_CXMINIMIZED);
                const int h = GetSystemMetrics(SM_CYMINIMIZED);
                // A minimized child sits in the bottom left corner of its parent: with a client
                // height of 400 and a minimized height of 30 it spans 370 to 400.
                if (child && window->parent) {
                    const int parentHeight = height(window->parent->clientRect);
                    target = RECT { 0, parentHeight - h, w, parentHeight };
                } else {
                    // Minimized top-level windows are parked far off the screen; -32000 still fits
                    // the range that keptCoordinate allows.
                    target = RECT { -32000, -32000, -32000 + w, -32000 + h };
                }
            }
            if (command != SW_SHOWMINIMIZED)
                swp |= SWP_NOACTIVATE;
            break;
        case SW_SHOWMAXIMIZED:
            if (!maximized) {
                remember();
                stateChange = true;
                window->style = (window->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
                const RECT insets = nonclient::frameInsets(window->style, window->exStyle);
                if (child && window->parent) {
                    const RECT& p = window->parent->clientRect;
                    // The frame hangs outside the parent's client area on all sides, so the space
                    // inside it covers that area exactly.
                    target = RECT { -insets.left, -insets.top, width(p) + insets.right, height(p) + insets.bottom };
                } else {
                    // The left inset is used for the top as well, because the top inset may
                    // include the caption, which must stay on the screen. The size still equals
                    // the metrics: with an inset of 8 and a width of 1936, the edges are -8 and
                    // 1928.
                    target = RECT { -insets.left, -insets.left, GetSystemMetrics(SM_CXMAXIMIZED) - insets.left,
                        GetSystemMetrics(SM_CYMAXIMIZED) - insets.left };
                }
            }
            break;
        case SW_SHOWNA:
            swp |= SWP_NOACTIVATE | SWP_NOZORDER;
            break;
        case SW_SHOWNOACTIVATE:
            swp |= SWP_NOACTIVATE | SWP_NOZORDER;
            [[fallthrough]];
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
        case SW_RESTORE:
            if (minimized || maximized) {
                stateChange = true;
                window->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                target = window->normalRect;
            }
            break;
        case SW_SHOW:
        default:
            break;
        }
        if (child)
            swp |= SWP_NOACTIVATE | SWP_NOZORDER;
        // A state change needs the target rectangle, so the two flags that would ignore it are
        // removed, and SWP_FRAMECHANGED forces a new client area even if the size happens to
        // match.
        if (stateChange)
            swp = (swp & ~(SWP_NOSIZE | SWP_NOMOVE)) | SWP_FRAMECHANGED | SWP_STATECHANGED;
        // With neither visibility nor state to change, nothing is sent, and the window is neither
        // raised nor activated.
        if (show == wasVisible && !stateChange)
            return wasVisible;
    }
    if (show != wasVisible)
        sendToWindow(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    swp |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    {
        // The procedure may have destroyed the window while handling WM_SHOWWINDOW.
        UserLock lock;
        if (!window->alive())
            return wasVisible;
    }
    setWindowPos(window, HWND_TOP, target.left, target.top, width(target), height(target), swp);
    return wasVisible;
}

} // namespace vx::user

using namespace vx;
using namespace vx::user;

namespace {

WindowPtr lockedFind(HWND hwnd)
{
    UserLock lock;
    return windowOrError(hwnd);
}

} // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    auto window = lockedFind(hwnd);
    if (!window)
        return FALSE;
    return guarded<BOOL>(
        FALSE, [&] { return setWindowPos(window, insertAfter, x, y, width, height, flags) ? TRUE : FALSE; });
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(
        hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd)
{
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ShowWindow(HWND hwnd, int command)
{
    auto window = lockedFind(hwnd);
    if (!window)
        return FALSE;
    return guarded<BOOL>(FALSE, [&] { return showWindow(window, command) ? TRUE : FALSE; });
}

// Hidden takes precedence over minimized and maximized in showCmd. The normal position is the
// rectangle saved by showWindow while either state bit is set, and the current one otherwise.
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    if (!placement) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return FALSE;
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    placement->showCmd = !(window->style & WS_VISIBLE) ? SW_HIDE
        : (window->style & WS_MINIMIZE)                ? SW_SHOWMINIMIZED
        : (window->style & WS_MAXIMIZE)                ? SW_SHOWMAXIMIZED
                                                       : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT { -1, -1 };
    placement->ptMaxPosition = POINT { -1, -1 };
    placement->rcNormalPosition
        = (window->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? window->normalRect : window->windowRect;
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    UserLock lock;
    auto* window = borrowWindow(hwnd);
    return window && reallyVisible(*window) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    UserLock lock;
    auto* window = borrowWindow(hwnd);
    return window && (window->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    UserLock lock;
    auto* window = borrowWindow(hwnd);
    return window && (window->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return FALSE;
    *rect = screenWindowRect(*window);
    return TRUE;
}

// The stored client area is relative to the parent, so only its size is used and the corner is
// always (0, 0).
BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return FALSE;
    *rect = RECT { 0, 0, width(window->clientRect), height(window->clientRect) };
    return TRUE;
}

// A null handle stands for the screen, whose origin is (0, 0). From a client origin of (100, 50)
// to one of (30, 20), each point moves by (70, 30). A null array still yields the offset.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    UserLock lock;
    POINT fromOrigin { 0, 0 };
    POINT toOrigin { 0, 0 };
    if (from) {
        auto* window = borrowWindowOrError(from);
        if (!window)
            return 0;
        fromOrigin = clientOrigin(*window);
    }
    if (to) {
        auto* window = borrowWindowOrError(to);
        if (!window)
            return 0;
        toOrigin = clientOrigin(*window);
    }
    const int dx = fromOrigin.x - toOrigin.x;
    const int dy = fromOrigin.y - toOrigin.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // An offset of zero is returned as 0, just like a failure; clearing the last error lets the
    // caller tell them apart.
    SetLastError(ERROR_SUCCESS);
    return MAKELONG(dx, dy);
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    if (!point)
        return FALSE;
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return FALSE;
    POINT origin = clientOrigin(*window);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    if (!point)
        return FALSE;
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return FALSE;
    POINT origin = clientOrigin(*window);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// The search sends messages, so the lock is taken only afterwards, to read the style and handle.
HWND WindowFromPoint(POINT point)
{
    return guarded<HWND>(nullptr, [&]() -> HWND {
        PointHit hit = windowFromScreenPoint(point, true);
        if (!hit.window)
            return nullptr;
        UserLock lock;
        // Disabled top-level windows are not reported.
        return (hit.window->style & WS_DISABLED) ? nullptr : hit.window->handle;
    });
}

// Takes a point in the parent's client coordinates and tests direct children only. A point outside
// the client area gives null; one inside that meets no accepted child gives the parent itself.
HWND ChildWindowFromPointEx(HWND hwnd, POINT point, UINT flags)
{
    UserLock lock;
    auto parent = windowOrError(hwnd);
    if (!parent)
        return nullptr;
    const RECT client { 0, 0, width(parent->clientRect), height(parent->clientRect) };
    if (!contains(client, point))
        return nullptr;
    for (const auto& child : parent->children) {
        if ((flags & CWP_SKIPINVISIBLE) && !(child->style & WS_VISIBLE))
            continue;
        if ((flags & CWP_SKIPDISABLED) && (child->style & WS_DISABLED))
            continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (child->exStyle & WS_EX_TRANSPARENT))
            continue;
        if (contains(child->windowRect, point))
            return child->handle;
    }
    return hwnd;
}

HWND ChildWindowFromPoint(HWND parent, POINT point)
{
    return ChildWindowFromPointEx(parent, point, CWP_ALL);
}

HWND RealChildWindowFromPoint(HWND parent, POINT point)
{
    return ChildWindowFromPointEx(parent, point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
}

// Grows a client rectangle outwards into a window rectangle. With insets of 8, 31, 8 and 8, (0, 0,
// 400, 300) becomes (-8, -31, 408, 308); a menu 20 high moves the top on to -51.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A window that is neither child nor popup is an overlapped one, which has a caption even if
    // the style leaves it out.
    if (!(style & (WS_CHILD | WS_POPUP)))
        style |= WS_CAPTION;
    const RECT insets = nonclient::frameInsets(style, exStyle);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    if (menu)
        rect->top -= GetSystemMetrics(SM_CYMENU);
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu)
{
    return AdjustWindowRectEx(rect, style, menu, 0);
}
