// Layered windows are reported absent, so callers take the path that does
// without them.

#include "../gdi/unimplemented.h"
#include "vx/win_user.h"

BOOL SetLayeredWindowAttributes(HWND, COLORREF, BYTE, DWORD)
{
    vx::gdi::notImplemented("SetLayeredWindowAttributes");
    return FALSE;
}

BOOL UpdateLayeredWindow(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, const BLENDFUNCTION*, DWORD)
{
    vx::gdi::notImplemented("UpdateLayeredWindow");
    return FALSE;
}
