/*
 * Holds the state of the single caret and answers where it is on the screen; nothing here draws
 * it. CreateCaret sets the owner and size, Show and Hide move a counter, and vxScreenCaret turns
 * the result into a screen rectangle. The functions hold the user lock while ownedBy takes it
 * again, so that lock has to be recursive.
 */
#include "caret.h"

#include "vx/screen_view.h"
#include "vx/win_error.h"
#include "vx/win_gdi.h"
#include "vx/win_thread.h"
#include "vx/win_user.h"

using namespace vx;
using namespace vx::user;

namespace {

// Guarded by the user lock.
struct Caret {
    HWND owner = nullptr;
    int width = 0;
    int height = 0;
    POINT position { 0, 0 };
    int hideCount = 1; // a new caret is hidden
    UINT blinkTime = 530;
};

Caret& caret()
{
    static auto* instance = new Caret;
    return *instance;
}

// A null window asks only whether there is a live owner. An owner that borrowWindow no longer
// finds counts as no caret.
bool ownedBy(HWND window)
{
    Caret& c = caret();
    UserLock lock;
    return c.owner && borrowWindow(c.owner) && (!window || window == c.owner);
}

} // namespace

namespace vx::user {

HWND caretOwner()
{
    UserLock lock;
    return borrowWindow(caret().owner) ? caret().owner : nullptr;
}

} // namespace vx::user

BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height)
{
    UserLock lock;
    if (!windowOrError(window))
        return FALSE;
    Caret& c = caret();
    c.owner = window;
    c.width = width;
    c.height = height;
    // The value 1 is the Windows convention for a grey caret, not a bitmap handle, so the given
    // size is kept; a real bitmap's own size replaces it.
    if (bitmap && reinterpret_cast<INT_PTR>(bitmap) != 1) {
        BITMAP info {};
        if (GetObjectW(bitmap, sizeof(info), &info)) {
            c.width = info.bmWidth;
            c.height = info.bmHeight;
        }
    }
    if (c.width == 0)
        c.width = GetSystemMetrics(SM_CXBORDER);
    if (c.height == 0)
        c.height = GetSystemMetrics(SM_CYBORDER);
    c.position = POINT { 0, 0 };
    c.hideCount = 1;
    return TRUE;
}

BOOL DestroyCaret(void)
{
    UserLock lock;
    Caret& c = caret();
    if (!c.owner)
        return FALSE;
    c.owner = nullptr;
    c.hideCount = 1;
    return TRUE;
}

BOOL ShowCaret(HWND window)
{
    UserLock lock;
    if (!ownedBy(window)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Caret& c = caret();
    // Stops at 0, so extra shows are not saved up, while hides add up: after create (1) and one
    // hide (2), it takes two shows to reach 0 and be visible.
    if (c.hideCount > 0)
        --c.hideCount;
    return TRUE;
}

BOOL HideCaret(HWND window)
{
    UserLock lock;
    if (!ownedBy(window)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ++caret().hideCount;
    return TRUE;
}

BOOL SetCaretPos(int x, int y)
{
    UserLock lock;
    if (!ownedBy(nullptr))
        return FALSE;
    caret().position = POINT { x, y };
    return TRUE;
}

BOOL GetCaretPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    UserLock lock;
    if (!ownedBy(nullptr))
        return FALSE;
    *point = caret().position;
    return TRUE;
}

UINT GetCaretBlinkTime(void)
{
    UserLock lock;
    return caret().blinkTime;
}

BOOL SetCaretBlinkTime(UINT milliseconds)
{
    UserLock lock;
    caret().blinkTime = milliseconds;
    return TRUE;
}

BOOL vxScreenCaret(RECT* rect)
{
    if (!rect)
        return FALSE;
    HWND owner = nullptr;
    RECT shown {};
    {
        // The state is copied under the lock, and the window calls below run after it is released.
        UserLock lock;
        Caret& c = caret();
        if (!ownedBy(nullptr) || c.hideCount > 0)
            return FALSE;
        owner = c.owner;
        // Right and bottom are exclusive: a 1 by 16 caret at (10, 20) gives (10, 20, 11, 36).
        shown = RECT { c.position.x, c.position.y, c.position.x + c.width, c.position.y + c.height };
    }
    RECT client {};
    // Clips to the client area; a caret wholly outside it leaves an empty intersection and counts
    // as not shown.
    if (!IsWindowVisible(owner) || !GetClientRect(owner, &client) || !IntersectRect(&shown, &shown, &client))
        return FALSE;
    // The rectangle is passed as its two corner points, mapped from client to screen coordinates.
    MapWindowPoints(owner, nullptr, reinterpret_cast<POINT*>(&shown), 2);
    *rect = shown;
    return TRUE;
}
