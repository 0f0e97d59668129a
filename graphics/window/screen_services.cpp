// The small window services: screen restrictions and screen rectangles,
// the cursor position and its confinement, timers, callback constructors
// and questions about painting.

#include "tulbgui/window_services.h"

#include "main_window.h"
#include "vx/win_input.h"
#include "window_record.h"

namespace {

// The parts of the main window that components must leave free: index 1
// top, 2 bottom, 3 left, 4 right.
qlong g_restrictions[4] = { 0, 0, 0, 0 };

bool validIndex(qshort index)
{
    return index >= 1 && index <= 4;
}

void applyRestrictions(qulong flags, RECT& rect)
{
    if (flags & 1)
        rect.top += g_restrictions[0];
    if (flags & 2)
        rect.bottom -= g_restrictions[1];
    if (flags & 4)
        rect.left += g_restrictions[2];
    if (flags & 8)
        rect.right -= g_restrictions[3];
}

} // namespace

qlong GDIrestrictScreenRect(qshort index, qlong value)
{
    if (!validIndex(index))
        return 0;
    const qlong previous = g_restrictions[index - 1];
    g_restrictions[index - 1] = value;
    return previous;
}

qlong GDIgetScreenRestriction(qshort index)
{
    return validIndex(index) ? g_restrictions[index - 1] : 0;
}

void GDIgetScreenRect(qulong flags, qrect* rect)
{
    if (!rect)
        return;
    RECT area {};
    if ((flags & 0x40) && !(flags & 0x80)) {
        GetWindowRect(GetDesktopWindow(), &area);
        --area.right;
        --area.bottom;
    } else {
        // The main window's client rectangle as the system gives it.
        GetClientRect(wnd::mainWindow(), &area);
    }
    applyRestrictions(flags, area);
    *rect = qrect { area.left, area.top, area.right, area.bottom };
}

qbool GDIptInScreen(qulong flags, qpoint* point)
{
    if (!point)
        return 0;
    RECT area {};
    GetClientRect(wnd::mainWindow(), &area);
    const POINT p { point->x, point->y };
    if (PtInRect(&area, p))
        applyRestrictions(flags, area);
    return PtInRect(&area, p) ? 1 : 0;
}

void WNDgetCursorPos(qpoint* point)
{
    if (!point)
        return;
    POINT p {};
    GetCursorPos(&p);
    *point = qpoint { p.x, p.y };
}

void WNDsetCursorPos(qpoint* point)
{
    if (point)
        SetCursorPos(point->x, point->y);
}

void WNDclipCursor(qrect* rect)
{
    if (!rect) {
        ClipCursor(nullptr);
        return;
    }
    // The system takes right and bottom exclusive; the caller's rectangle
    // stays inclusive, so repeated calls confine to the same area.
    const RECT area { rect->left, rect->top, rect->right + 1, rect->bottom + 1 };
    ClipCursor(&area);
}

qulong WNDsetTimer(void* window, qulong id, qulong milliseconds, WNDtimerProc proc)
{
    return static_cast<qulong>(SetTimer(wnd::resolveWindow(window), id, milliseconds, proc));
}

qbool WNDkillTimer(void* window, qulong id)
{
    return KillTimer(wnd::resolveWindow(window), id) ? 1 : 0;
}

WNDcanSetCursorProc WNDmakeCanSetCursorProc(WNDcanSetCursorProc proc, void*)
{
    return proc;
}

void WNDdisposeCanSetCursorProc(WNDcanSetCursorProc)
{
}

WNDenumWindowsProc WNDmakeEnumWindowsProc(WNDenumWindowsProc proc, void*)
{
    return proc;
}

void WNDdisposeEnumWindowsProc(WNDenumWindowsProc)
{
}

WNDtimerProc WNDmakeTimerProc(WNDtimerProc proc, void*)
{
    return proc;
}

void WNDdisposeTimerProc(WNDtimerProc)
{
}

void* WNDwindowFromDC(void* dc)
{
    return WindowFromDC(static_cast<HDC>(dc));
}

qbool WNDisPaintInProgress()
{
    return wnd::module().painting ? 1 : 0;
}

void WNDshowFocusBorder(void*, qbool)
{
}
