/*
 * Lets child objects without a window of their own live inside a parent's window, which each one
 * stores in m_window. Painting and resizing start at the parent, which picks the children that are
 * windowless and bound to the window in question. Rectangles are kept unscrolled, so the scroll
 * offset is subtracted before invalidating or painting.
 */
#include "forms/form_object.h"

#include "components/component_link.h"
#include "forms/form_definition.h"
#include "tulbgui/window.h"
#include "tulbmain/extcomp.h"
#include "vx/win_user.h"

using namespace form_definition;

void tTULBobj::invalidateWindowless()
{
    if (!m_window)
        return;
    const POINT scrolled = scrollOffset(m_window);
    // The right and bottom edges are inclusive, hence the + 1: left 10, right 19, scrolled by 5,
    // gives 5 to 15, ten pixels wide.
    RECT own { m_rect.left - scrolled.x, m_rect.top - scrolled.y, m_rect.right + 1 - scrolled.x,
        m_rect.bottom + 1 - scrolled.y };
    InvalidateRect(m_window, &own, TRUE);
}

void tTULBobj::unbindWindowlessChildren(HWND window)
{
    // Their components go while the library is surely still there, as the
    // components of windowed children do with their windows.
    for (tTULBobj* child : m_children) {
        if (child->m_type == kObjWindowless && child->m_window == window) {
            // Unbinding comes first, while the child still has its window.
            child->unbind();
            child->m_window = nullptr;
        }
    }
}

void tTULBobj::followResize(qlong dx, qlong dy)
{
    const qlong floats = m_extras.edgeFloats;
    if (m_type != kObjWindowless || !(floats & 0x0F) || (dx == 0 && dy == 0))
        return;
    const bool shown = isVisible();
    // Both the old and the new area need repainting, so it invalidates before and after the move.
    if (shown)
        invalidateWindowless();
    if (floats & kEdgeLeft)
        m_rect.left += dx;
    if (floats & kEdgeRight)
        m_rect.right += dx;
    if (floats & kEdgeTop)
        m_rect.top += dy;
    if (floats & kEdgeBottom)
        m_rect.bottom += dy;
    if (shown)
        invalidateWindowless();
}

void tTULBobj::windowlessChildrenFollow(HWND window, LPARAM windowPos)
{
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(windowPos);
    if (!pos || (pos->flags & SWP_NOSIZE) || !window)
        return;
    RECT now {};
    if (!GetWindowRect(window, &now))
        return;
    // The window must still have its old size here; once resized, the difference would be 0. With
    // dx 10, a child floating only its right edge widens by 10; floating left and right, it
    // shifts.
    const qlong dx = pos->cx - (now.right - now.left);
    const qlong dy = pos->cy - (now.bottom - now.top);
    for (tTULBobj* child : m_children) {
        if (child->m_type == kObjWindowless && child->m_window == window)
            child->followResize(dx, dy);
    }
}

void tTULBobj::paintPart(HWND window, const WNDpaintStruct& paint)
{
    if (!isVisible() || !m_link)
        return;
    WNDpaintStruct copy = paint;
    const POINT scrolled = scrollOffset(window);
    RECT own { m_rect.left - scrolled.x, m_rect.top - scrolled.y, m_rect.right + 1 - scrolled.x,
        m_rect.bottom + 1 - scrolled.y };
    RECT meet {};
    if (!IntersectRect(&meet, &own, &paint.paint))
        return;
    // The intersection only decides whether to paint; the component gets its whole rectangle, in a
    // copy, so siblings still test against the original.
    copy.paint = own;
    m_link->sendToComponent(window, ECM_PAINTWINDOWLESS, 0, reinterpret_cast<LPARAM>(&copy), nullptr, false);
}

void tTULBobj::paintWindowlessChildren(HWND window)
{
    WNDpaintStruct paint {};
    if (!WNDbeginPaint(window, &paint))
        return;
    for (tTULBobj* child : m_children) {
        if (child->m_type == kObjWindowless && child->m_window == window)
            child->paintPart(window, paint);
    }
    WNDendPaint(window, &paint);
}
