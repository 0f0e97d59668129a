/*
 * Ties pixels to scroll bar positions for forms and their objects, mostly at 8 pixels a position.
 * setScrollRanges measures the children and sets range and page of each bar, scrollForm turns a
 * scroll message into a new position and shifts the content, and scrollIntoView climbs the parent
 * windows, sending scroll messages where a rectangle lies outside the page. The scroll bars hold
 * the current position, so it is read from them each time.
 */
#include "forms/remote_form.h"

#include <algorithm>

#include "forms/form_definition.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

using namespace form_definition;

POINT tTULBobj::scrollOffset(HWND window)
{
    POINT offset { 0, 0 };
    if (!window)
        return offset;
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    if (style & WS_HSCROLL)
        offset.x = GetScrollPos(window, SB_HORZ) * 8;
    if (style & WS_VSCROLL)
        offset.y = GetScrollPos(window, SB_VERT) * 8;
    return offset;
}

void tTULBobj::scrollIntoView(HWND window, RECT rect)
{
    if (!isSetup() || !m_parent)
        return;
    for (HWND w = window; w; w = GetParent(w)) {
        const LONG style = GetWindowLongW(w, GWL_STYLE);
        for (const int bar : { SB_VERT, SB_HORZ }) {
            if (!(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
                continue;
            SCROLLINFO info {};
            info.cbSize = sizeof info;
            info.fMask = SIF_ALL;
            if (!GetScrollInfo(w, bar, &info))
                continue;
            const qlong minimum = info.nMin;
            const qlong position = info.nPos;
            const qlong page = static_cast<qlong>(info.nPage);
            const qlong start = bar == SB_VERT ? rect.top : rect.left;
            // Inclusive end, as the rectangles of objects are.
            const qlong end = (bar == SB_VERT ? rect.bottom : rect.right) - 1;
            // Adding the scrolled distance before dividing keeps a start just above the visible
            // area from rounding to the current position: at position 5 with minimum 0, start -4
            // gives 36 / 8 = 4.
            const qlong first = minimum + (start + 8 * (position - minimum)) / 8;
            const qlong last = minimum + (end + 8 * (position - minimum)) / 8;
            // Scrolls just far enough to show the end, but not past the start when the rectangle
            // is larger than the page. With position 0, page 10, top 100 and bottom 140, first is
            // 12 and last 17, so wanted is min(8, 12) = 8.
            qlong wanted = position;
            if (first < position)
                wanted = first;
            else if (last < position + page)
                wanted = position;
            else
                wanted = std::min(last + 1 - page, first);
            if (wanted == position)
                continue;
            const qulong message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
            m_parent->proc(w, message, 4, wanted, nullptr);
            m_parent->proc(w, message, 8, 0, nullptr);
            // The position is read back because the window may have limited the request. Going
            // from 0 to 8 makes moved -64, which keeps the rectangle right for the other bar and
            // the parents.
            const qlong now = GetScrollPos(w, bar);
            const qlong moved = 8 * (position - now);
            if (bar == SB_VERT)
                OffsetRect(&rect, 0, moved);
            else
                OffsetRect(&rect, moved, 0);
        }
        HWND parent = GetParent(w);
        if (!parent)
            break;
        MapWindowPoints(w, parent, reinterpret_cast<LPPOINT>(&rect), 2);
    }
}

void tTULBform::setScrollRanges()
{
    if (!m_window)
        return;
    const LONG style = GetWindowLongW(m_window, GWL_STYLE);
    const bool vertical = (m_windowOptions & kFormOptionVertical) || (style & WS_VSCROLL);
    const bool horizontal = (m_windowOptions & kFormOptionHorizontal) || (style & WS_HSCROLL);
    if (!vertical && !horizontal)
        return;
    const POINT scrolled = scrollOffset(m_window);
    qlong right = 0;
    qlong bottom = 0;
    for (tTULBobj* child : m_children) {
        RECT rect = child->rectInParent();
        // Children move with the scroll position; the range is of the
        // content.
        if (child->objectType() != kObjWindowless)
            OffsetRect(&rect, scrolled.x, scrolled.y);
        right = std::max<qlong>(right, rect.right - 1);
        bottom = std::max<qlong>(bottom, rect.bottom - 1);
    }
    RECT client {};
    GetClientRect(m_window, &client);
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    if (vertical) {
        // bottom is the last pixel inside the content, so a height of 400 arrives as 399 and gives
        // nMax 50. A client height of 200 gives page 201 / 8 = 25, and scrollForm then allows
        // positions up to 50 - 25 + 1 = 26.
        info.nMax = static_cast<int>((bottom + 1) / 8);
        info.nPage = static_cast<UINT>(std::max<qlong>(1, (client.bottom - client.top + 1) / 8));
        SetScrollInfo(m_window, SB_VERT, &info, TRUE);
    }
    if (horizontal) {
        info.nMax = static_cast<int>((right + 1) / 8);
        info.nPage = static_cast<UINT>(std::max<qlong>(1, (client.right - client.left + 1) / 8));
        SetScrollInfo(m_window, SB_HORZ, &info, TRUE);
    }
}

// False means not handled, as for a code outside 0 to 7; a request that leaves the position
// unchanged still counts as handled.
bool tTULBform::scrollForm(HWND window, qulong message, WPARAM code, LPARAM position)
{
    if (!window)
        return false;
    const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(window, bar, &info))
        return false;
    // The window may ask for another step than 8 pixels.
    qlong step = static_cast<qlong>(SendMessageW(window, kMsgScrollStep, static_cast<WPARAM>(bar), 0));
    if (step <= 0)
        step = 8;
    RECT client {};
    GetClientRect(window, &client);
    const qlong extent = bar == SB_VERT ? client.bottom - client.top : client.right - client.left;
    const qlong pageUnits = std::max<qlong>(1, extent / step);
    qlong wanted = info.nPos;
    switch (code) {
    case 0:
        wanted -= 1;
        break;
    case 1:
        wanted += 1;
        break;
    case 2:
        wanted -= pageUnits;
        break;
    case 3:
        wanted += pageUnits;
        break;
    case 4:
    case 5:
        wanted = static_cast<qlong>(position);
        break;
    case 6:
        wanted = info.nMin;
        break;
    case 7:
        wanted = info.nMax;
        break;
    default:
        return false;
    }
    // The last position keeps a full page in view, so code 7, which asks for nMax, is cut back
    // here. The outer max covers content shorter than the page, since std::clamp needs a low bound
    // no higher than the high one.
    const qlong highest = std::max<qlong>(info.nMin, info.nMax - static_cast<qlong>(info.nPage) + 1);
    wanted = std::clamp<qlong>(wanted, info.nMin, highest);
    if (wanted == info.nPos)
        return true;
    SetScrollPos(window, bar, static_cast<int>(wanted), TRUE);
    // Content moves against the position: from 10 to 12 at step 8 gives -16, a shift up or left.
    const qlong moved = (info.nPos - wanted) * step;
    WNDscrollWindow(window, bar == SB_HORZ ? static_cast<int>(moved) : 0, bar == SB_VERT ? static_cast<int>(moved) : 0);
    return true;
}
