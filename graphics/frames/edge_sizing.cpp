// Dragging the edge between two docked components: a mouse move over a
// sizeable edge shows the sizing cursor, and a press there runs a loop
// that follows the mouse until the button is released, resizing the
// component that owns the edge.

#include "../window/frame_hooks.h"

#include "../window/sizing_edge_owner.h"
#include "frames_internal.h"
#include "tulbgui/window_components.h"
#include "vx/win_input.h"

#include <algorithm>

namespace {

bool isMove(UINT message)
{
    return message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE;
}

bool isPress(UINT message)
{
    return message == WM_LBUTTONDOWN || message == WM_NCLBUTTONDOWN;
}

bool primaryButtonDown()
{
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (GetAsyncKeyState(button) & 0x8000) != 0;
}

struct Edge {
    HWND owner = nullptr;
    bool horizontal = false; // sizing across: the left or right edge
    bool leading = false; // the owner's left or top edge moves
};

// Whether the screen point lies on a sizeable edge of the window, and whose.
bool findEdge(HWND window, POINT screen, Edge& edge)
{
    const WNDrecord* record = wnd::recordOf(window);
    if (!record)
        return false;
    RECT inner {};
    GetWindowRect(window, &inner);
    wnd::frames::adjustByBorder(window, inner, record->border, false);
    // The edge reaches one pixel into the client area at the top and left
    // and two at the bottom and right (inner is exclusive there).
    inner.left += 1;
    inner.top += 1;
    inner.right -= 2;
    inner.bottom -= 2;
    const bool insideX = screen.x >= inner.left && screen.x <= inner.right;
    const bool insideY = screen.y >= inner.top && screen.y <= inner.bottom;
    if (insideX && insideY)
        return false;
    const bool horizontal = insideY;
    bool leading = horizontal ? screen.x < inner.left : screen.y < inner.top;
    HWND owner = window;
    if (!wnd::sizingEdgeOwner(owner, !horizontal, leading) || !owner)
        return false;
    edge = Edge { owner, horizontal, leading };
    return true;
}

// Follows the mouse while the primary button is down. Each step that
// changes the size is applied at once and the outermost component window
// repainted, so the user sees the components move.
void runSizingLoop(const Edge& edge, POINT start)
{
    wnd::WindowModule& m = wnd::module();
    WNDminMaxInfo limits {};
    WNDgetMinMaxInfo(edge.owner, &limits);
    RECT area {};
    GetWindowRect(edge.owner, &area);
    MapWindowPoints(nullptr, GetParent(edge.owner), reinterpret_cast<POINT*>(&area), 2);
    const int startSize = edge.horizontal ? area.right - area.left : area.bottom - area.top;
    const int minimum = edge.horizontal ? limits.minTrackSize.x : limits.minTrackSize.y;
    const int maximum = std::max(minimum, edge.horizontal ? limits.maxTrackSize.x : limits.maxTrackSize.y);
    const HCURSOR sizingCursor = GetCursor();
    int size = startSize;
    m.sizingLoop = true;
    while (primaryButtonDown()) {
        MSG message {};
        if (!PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE)
            && !PeekMessageW(&message, nullptr, WM_NCMOUSEMOVE, WM_NCLBUTTONUP, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        SetCursor(sizingCursor);
        if (message.message == WM_LBUTTONUP || message.message == WM_NCLBUTTONUP)
            break;
        const int delta = edge.horizontal ? message.pt.x - start.x : message.pt.y - start.y;
        const int wanted = std::clamp(edge.leading ? startSize - delta : startSize + delta, minimum, maximum);
        if (wanted == size || !IsWindow(edge.owner))
            continue;
        size = wanted;
        WINDOWPOS position {};
        position.hwnd = edge.owner;
        position.x = area.left;
        position.y = area.top;
        position.cx = area.right - area.left;
        position.cy = area.bottom - area.top;
        if (edge.horizontal) {
            position.cx = size;
            if (edge.leading)
                position.x = area.right - size;
        } else {
            position.cy = size;
            if (edge.leading)
                position.y = area.bottom - size;
        }
        position.flags = SWP_NOZORDER | SWP_NOACTIVATE | (edge.leading ? 0 : SWP_NOMOVE);
        WNDsetWindowPosEx(&position);
        if (const HWND outer = wnd::frames::outermostComponentWindow(edge.owner))
            RedrawWindow(outer, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        if (const WNDrecord* record = wnd::recordOf(edge.owner))
            wnd::toObject(record, edge.owner, WNDM_EDGESIZED, edge.horizontal ? 1 : 0, 0);
    }
    m.sizingLoop = false;
}

} // namespace

namespace wnd::frames {

bool edgeSizing(HWND window, UINT message, POINT screen)
{
    WindowModule& m = module();
    if (!isMove(message) && !isPress(message))
        return false;
    Edge edge;
    if (m.sizingLoop || !findEdge(window, screen, edge)) {
        m.sizingCursorShown = false;
        return false;
    }
    if (isPress(message) && !m.sizingCursorShown)
        return false;
    WNDsetCursor(edge.horizontal ? kWNDcursorSizeHorz : kWNDcursorSizeVert);
    if (isMove(message)) {
        m.sizingCursorShown = true;
        return true;
    }
    m.sizingCursorShown = false;
    runSizingLoop(edge, screen);
    return true;
}

} // namespace wnd::frames
