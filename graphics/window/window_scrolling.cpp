// Scroll ranges and positions of component windows, and scrolling their
// client area. Headings scroll with the main area beside them and take its
// ranges.

#include "window_record.h"

#include "frame_hooks.h"
#include "tulbgui/theme.h"

#include <algorithm>

namespace {

bool isHeading(const WNDrecord* record)
{
    return record->componentType == kWNDcomponentHorzHeading || record->componentType == kWNDcomponentVertHeading;
}

int systemBar(qshort bar)
{
    return bar == 1 ? SB_VERT : SB_HORZ;
}

DWORD barStyle(qshort bar)
{
    return bar == 1 ? WS_VSCROLL : WS_HSCROLL;
}

DWORD styleOf(HWND window)
{
    return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
}

int currentPosition(HWND window, const WNDrecord* record, qshort bar)
{
    if (wnd::legacyMode())
        return record->legacyPos[bar == 1];
    return GetScrollPos(window, systemBar(bar));
}

// Setting scroll information may give a window a scroll bar that its style
// did not ask for; the layer takes such a bar away again so that only the
// window's own style decides whether a bar shows.
void undoStyleChange(HWND window, qshort bar, DWORD before, bool suspendRedraw)
{
    const DWORD after = styleOf(window);
    if (after == before)
        return;
    const bool suspend = suspendRedraw && wnd::version6();
    if (suspend)
        SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    if (WNDrecord* record = wnd::recordOf(window))
        record->hidingScrollBar = 1;
    if (!(before & barStyle(bar)))
        ShowScrollBar(window, systemBar(bar), FALSE);
    // A visual style may keep other style bits that the bar brought; the
    // previous style is applied again.
    if (WNDgetThemeState(window))
        SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(before));
    if (WNDrecord* record = wnd::recordOf(window))
        record->hidingScrollBar = 0;
    if (suspend) {
        SendMessageW(window, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE | RDW_FRAME);
    }
}

struct ScrollState {
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    int position = 0;
};

ScrollState readState(HWND window, const WNDrecord* record, qshort bar)
{
    ScrollState state;
    const int index = bar == 1;
    if (wnd::legacyMode()) {
        state.minimum = record->legacyMin[index];
        state.page = record->legacyPage[index];
        state.maximum = record->legacyMax[index] + state.page - 1;
        state.position = record->legacyPos[index];
        return state;
    }
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (GetScrollInfo(window, systemBar(bar), &info)) {
        state.minimum = info.nMin;
        state.maximum = info.nMax;
        state.page = static_cast<int>(info.nPage);
        state.position = info.nPos;
    }
    return state;
}

// The state a window reports: a heading in a component window reports the
// main area's, with the other bar's maximum (or position) as its minimum.
bool reportedState(HWND window, qshort bar, ScrollState& state)
{
    const WNDrecord* record = wnd::recordOf(window);
    if (!record)
        return false;
    if (isHeading(record)) {
        const HWND parent = wnd::componentParent(window);
        const HWND main = wnd::findComponent(parent, kWNDcomponentMain);
        if (const WNDrecord* mainRecord = wnd::recordOf(main)) {
            state = readState(main, mainRecord, bar);
            const ScrollState other
                = readState(main, mainRecord, record->componentType == kWNDcomponentHorzHeading ? 1 : 0);
            state.minimum = other.maximum;
            return true;
        }
    }
    state = readState(window, record, bar);
    return true;
}

} // namespace

void WNDsetScrollRange(void* windowArgument, qshort bar, qlong minimum, qlong maximum, qlong page, qbool redraw)
{
    try {
        const HWND window = wnd::resolveWindow(windowArgument);
        WNDrecord* record = wnd::recordOf(window);
        if (!record || isHeading(record))
            return;
        const int last = std::max<qlong>(minimum, maximum - page + 1);
        const int position = currentPosition(window, record, bar);
        if (position < minimum || position > last) {
            // The object is told of the clamped position as if the thumb
            // had been dropped there.
            const int clamped = std::clamp<int>(position, minimum, last);
            const UINT message = bar == 1 ? WM_VSCROLL : WM_HSCROLL;
            WNDsendMessage(window, message, MAKEWPARAM(SB_THUMBPOSITION, clamped), 0);
            if (!(record = wnd::recordOf(window)))
                return;
        }
        if (wnd::legacyMode()) {
            const int index = bar == 1;
            record->legacyMin[index] = minimum;
            record->legacyMax[index] = maximum;
            record->legacyPage[index] = page;
            record->legacyPos[index] = std::clamp<int>(record->legacyPos[index], minimum, last);
            return;
        }
        const DWORD before = styleOf(window);
        const BOOL redrawBar = redraw && (before & barStyle(bar));
        SCROLLINFO info {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
        info.nMin = minimum;
        info.nMax = maximum;
        info.nPage = static_cast<UINT>(std::max<qlong>(page, 0));
        if (!(before & barStyle(bar))) {
            // A bar the window does not show takes the range without being
            // shown and hidden again, which would lay out and repaint the
            // whole window for nothing.
            vxSetScrollInfoKeepStyle(window, systemBar(bar), &info, FALSE);
            return;
        }
        SetScrollInfo(window, systemBar(bar), &info, redrawBar);
        undoStyleChange(window, bar, before, true);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the scroll bar as it was.
    }
}

void WNDsetScrollPos(void* windowArgument, qshort bar, qlong position, qbool redraw)
{
    try {
        const HWND window = wnd::resolveWindow(windowArgument);
        WNDrecord* record = wnd::recordOf(window);
        if (!record || isHeading(record))
            return;
        if (wnd::legacyMode()) {
            record->legacyPos[bar == 1] = position;
            return;
        }
        const DWORD before = styleOf(window);
        const BOOL redrawBar = redraw && (before & barStyle(bar));
        SCROLLINFO info {};
        info.cbSize = sizeof info;
        info.fMask = SIF_POS | SIF_DISABLENOSCROLL;
        info.nPos = position;
        SetScrollInfo(window, systemBar(bar), &info, redrawBar);
        undoStyleChange(window, bar, before, false);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the scroll bar as it was.
    }
}

void WNDgetScrollRange(void* window, qshort bar, int* minimum, int* maximum, int* page)
{
    ScrollState state;
    if (!reportedState(wnd::resolveWindow(window), bar, state))
        return;
    if (minimum)
        *minimum = state.minimum;
    if (maximum)
        *maximum = state.maximum;
    if (page)
        *page = state.page;
}

void WNDgetScrollPos(void* window, qshort bar, int* position)
{
    ScrollState state;
    if (position && reportedState(wnd::resolveWindow(window), bar, state))
        *position = state.position;
}

void WNDscrollWindow(void* windowArgument, int dx, int dy)
{
    try {
        const HWND window = wnd::resolveWindow(windowArgument);
        const WNDrecord* record = wnd::recordOf(window);
        if (!record)
            return;
        if (wnd::frames::hasThemedBackground(window)) {
            // A themed background is aligned to the window, so the moved
            // pixels are wrong: repaint everything instead.
            SendMessageW(window, WM_SETREDRAW, FALSE, 0);
            ScrollWindowEx(window, dx, dy, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN);
            SendMessageW(window, WM_SETREDRAW, TRUE, 0);
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
        } else {
            ScrollWindowEx(
                window, dx, dy, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
        }
        if (!(record = wnd::recordOf(window)))
            return;
        const bool update = !(record->flags & kWNDflagNoScrollUpdate);
        const bool isMain = record->componentType == kWNDcomponentMain;
        if (update)
            UpdateWindow(window);
        if (!isMain)
            return;
        const HWND parent = wnd::componentParent(window);
        if (dx)
            if (const HWND heading = wnd::findComponent(parent, kWNDcomponentHorzHeading))
                WNDscrollWindow(heading, dx, 0);
        if (dy)
            if (const HWND heading = wnd::findComponent(parent, kWNDcomponentVertHeading))
                WNDscrollWindow(heading, 0, dy);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the window unscrolled.
    }
}
