#pragma once

// Small services around windows: the parts of the main window that
// components must leave free, the cursor position and its confinement,
// timers, callback constructors, and questions about painting.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"
#include "vx/win_user.h"

// Screen restrictions: index 1 top, 2 bottom, 3 left, 4 right, in pixels,
// initially 0. An index outside 1-4 gives 0 and changes nothing.
VX_EXPORT qlong GDIrestrictScreenRect(qshort index, qlong value);
VX_EXPORT qlong GDIgetScreenRestriction(qshort index);

// Flag 0x40 without 0x80 selects the desktop window's rectangle (made
// inclusive); otherwise the main window's client rectangle as the system
// gives it (right and bottom exclusive). Then flag 1 adds restriction 1 to
// top, 2 subtracts restriction 2 from bottom, 4 adds restriction 3 to
// left, 8 subtracts restriction 4 from right.
VX_EXPORT void GDIgetScreenRect(qulong flags, qrect* rect);
// Whether the point lies in the main window's client rectangle, with the
// restrictions of flags 1, 2, 4, 8 applied when it lies in the whole one.
VX_EXPORT qbool GDIptInScreen(qulong flags, qpoint* point);

// The cursor in screen coordinates.
VX_EXPORT void WNDgetCursorPos(qpoint* point);
VX_EXPORT void WNDsetCursorPos(qpoint* point);
// Confines the cursor to an inclusive screen rectangle; null frees it. The
// caller's rectangle is left as it is.
VX_EXPORT void WNDclipCursor(qrect* rect);

// Timers of the system; the result is the system's timer identifier.
typedef TIMERPROC WNDtimerProc;
VX_EXPORT qulong WNDsetTimer(void* window, qulong id, qulong milliseconds, WNDtimerProc proc);
VX_EXPORT qbool WNDkillTimer(void* window, qulong id);

// Callback constructors return the function unchanged; the disposers do
// nothing. They exist so that callers written for platforms that wrap
// callbacks keep one shape.
typedef qbool (*WNDcanSetCursorProc)(HWND window);
// The value is pointer-sized: callers pass pointers through it.
typedef qbool (*WNDenumWindowsProc)(void* window, intptr_t value);
VX_EXPORT WNDcanSetCursorProc WNDmakeCanSetCursorProc(WNDcanSetCursorProc proc, void* unused);
VX_EXPORT void WNDdisposeCanSetCursorProc(WNDcanSetCursorProc proc);
VX_EXPORT WNDenumWindowsProc WNDmakeEnumWindowsProc(WNDenumWindowsProc proc, void* unused);
VX_EXPORT void WNDdisposeEnumWindowsProc(WNDenumWindowsProc proc);
VX_EXPORT WNDtimerProc WNDmakeTimerProc(WNDtimerProc proc, void* unused);
VX_EXPORT void WNDdisposeTimerProc(WNDtimerProc proc);

// The window whose context this is, or null.
VX_EXPORT void* WNDwindowFromDC(void* dc);
// True while the window layer paints a window.
VX_EXPORT qbool WNDisPaintInProgress();
// Nothing to do on this platform: focus borders are drawn by the owner.
VX_EXPORT void WNDshowFocusBorder(void* window, qbool show);
