// Rectangles, mapping between windows, finding windows, and two small
// system questions.

#include "window_record.h"

#include "main_window.h"
#include "vx/win_system.h"
#include "vx/win_thread.h"
#include "vx/win_time.h"

namespace {

qrect inclusive(const RECT& r)
{
    return qrect { r.left, r.top, r.right - 1, r.bottom - 1 };
}

HWND orDesktop(void* window)
{
    const HWND resolved = wnd::resolveWindow(window);
    return resolved ? resolved : GetDesktopWindow();
}

// The mapping pair: 1 as from, or else as to, is the main window.
void resolvePair(void* from, void* to, HWND& fromWindow, HWND& toWindow)
{
    const bool fromMain = reinterpret_cast<uintptr_t>(from) == 1;
    fromWindow = fromMain ? wnd::mainWindow() : static_cast<HWND>(from);
    toWindow = !fromMain && reinterpret_cast<uintptr_t>(to) == 1 ? wnd::mainWindow() : static_cast<HWND>(to);
}

// The caller's procedure and value travel through the enumeration's
// parameter, so nested enumerations each keep their own.
struct EnumCall {
    WNDenumWindowsProc proc;
    intptr_t value;
};

BOOL CALLBACK enumThunk(HWND window, LPARAM parameter)
{
    const EnumCall* call = reinterpret_cast<const EnumCall*>(parameter);
    return call->proc(window, call->value) ? TRUE : FALSE;
}

} // namespace

void WNDgetWindowRect(void* window, qrect* rect)
{
    if (!rect)
        return;
    RECT area {};
    GetWindowRect(orDesktop(window), &area);
    *rect = inclusive(area);
}

void WNDgetClientRect(void* window, qrect* rect)
{
    if (!rect)
        return;
    RECT area {};
    GetClientRect(orDesktop(window), &area);
    *rect = inclusive(area);
}

void WNDmapWindowPoint(void* from, void* to, qpoint* point)
{
    if (!point)
        return;
    HWND fromWindow = nullptr;
    HWND toWindow = nullptr;
    resolvePair(from, to, fromWindow, toWindow);
    POINT p { point->x, point->y };
    MapWindowPoints(fromWindow, toWindow, &p, 1);
    *point = qpoint { p.x, p.y };
}

void WNDmapWindowRect(void* from, void* to, qrect* rect)
{
    if (!rect)
        return;
    HWND fromWindow = nullptr;
    HWND toWindow = nullptr;
    resolvePair(from, to, fromWindow, toWindow);
    // Mapping moves both corners alike, so the inclusive corners map as
    // they are.
    POINT corners[2] = { { rect->left, rect->top }, { rect->right, rect->bottom } };
    MapWindowPoints(fromWindow, toWindow, corners, 2);
    *rect = qrect { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
}

void* WNDgetParent(void* window)
{
    return wnd::componentParent(wnd::resolveWindow(window));
}

qbool WNDgetWindowFromPt(void** window, qushort* hitCode, qpoint* screenPoint)
{
    if (!screenPoint)
        return 0;
    const POINT point { screenPoint->x, screenPoint->y };
    HWND found = WindowFromPoint(point);
    while (found && !wnd::recordOf(found))
        found = GetParent(found);
    if (!found)
        return 0;
    if (window)
        *window = found;
    if (hitCode) {
        const LRESULT code = DefWindowProcW(found, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
        *hitCode = static_cast<qushort>(code);
    }
    return 1;
}

qbool WNDenumChildWindows(void* windowArgument, WNDenumWindowsProc proc, intptr_t value)
{
    const HWND window = wnd::resolveWindow(windowArgument);
    if (!GetWindow(window, GW_CHILD))
        return 1;
    if (!proc)
        return 0;
    EnumCall call { proc, value };
    const BOOL result = EnumChildWindows(window, enumThunk, reinterpret_cast<LPARAM>(&call));
    return result ? 1 : 0;
}

void WNDdelay(qulong milliseconds)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD now = GetTickCount();
        const DWORD passed = now - start;
        if (passed >= milliseconds)
            return;
        // A tick count that went back by more than the delay ends it too.
        if (now < start && start - now > milliseconds)
            return;
        // Waiting through the platform's sleep lets a stepped test clock
        // move on instead of spinning.
        Sleep(milliseconds - passed);
    }
}

qbool WNDgetOS(void*, qulong selector, qulong* value)
{
    if ((selector >> 16) != 5 || !value)
        return 0;
    const qulong width = static_cast<qulong>(GetSystemMetrics(SM_CXCURSOR)) | 0x8000;
    const qulong height = static_cast<qulong>(GetSystemMetrics(SM_CYCURSOR)) & 0xFFFF;
    *value = (width << 16) | height;
    return 1;
}
