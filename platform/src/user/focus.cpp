/*
 * Keeps the focus, active and capture window handles of the process and sends the messages that go
 * with their changes. The handles are read and stored under the user lock, but hooks and window
 * procedures run with it released, so they may change the same handles again. State is therefore
 * read afresh after such calls. Focus and activation call each other: focusing inside an inactive
 * top-level window activates that window first, and activation brings the focus inside when it is
 * elsewhere. The exported functions at the end lead into these paths.
 */
#include "focus.h"

#include "hooks.h"
#include "message_queue.h"
#include "vx/win_error.h"
#include "window_pos.h"

namespace vx::user {
namespace {

// Guarded by the user lock.
HWND g_focus = nullptr;
HWND g_active = nullptr;
HWND g_capture = nullptr;

// The shared pointer keeps the window object alive after the lock is released, so messages can be
// sent to it. Callers test for null, as the window may be gone since its handle was stored.
WindowPtr lockedFind(HWND hwnd)
{
    UserLock lock;
    return findWindow(hwnd);
}

// Lock held.
bool inside(HWND hwnd, const Window& root)
{
    const Window* window = borrowWindow(hwnd);
    return window && (window == &root || isDescendant(&root, window));
}

// Returns the former focus window, or null when refused. Must run unlocked, because it calls hooks
// and window procedures.
HWND setFocusInternal(HWND hwnd)
{
    WindowPtr window;
    HWND previous = nullptr;
    {
        UserLock lock;
        previous = focusWindow();
        if (hwnd) {
            window = windowOrError(hwnd);
            if (!window)
                return nullptr;
            // Starts at the window itself and climbs, so a child of a disabled or minimized parent
            // is refused too.
            for (Window* w = window.get(); w && !w->isDesktop && !w->isMessageRoot; w = w->parent) {
                if (w->style & (WS_DISABLED | WS_MINIMIZE))
                    return nullptr;
            }
            if (previous == hwnd)
                return previous;
        }
    }
    if (callHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(previous)))
        return nullptr;
    if (window) {
        WindowPtr top;
        HWND active = nullptr;
        {
            UserLock lock;
            top = sharedFrom(topLevelOf(window.get()));
            active = activeWindow();
        }
        // Only direct children of the desktop are activated. activate() may call back here for the
        // top-level window, but g_active already names it by then, so the nested call does not
        // activate again.
        if (top && top->parent && top->parent->isDesktop && top->handle != active) {
            if (!activate(top, false))
                return nullptr;
        }
    }
    {
        UserLock lock;
        // The hook or the activation may have moved the focus, so it is read again. If it already
        // is where it should go, there are no messages left to send; clearing an empty focus also
        // ends here.
        previous = focusWindow();
        if (previous == hwnd)
            return previous;
        // Stored before the messages, so a WM_KILLFOCUS handler that asks for the focus gets the
        // new window.
        g_focus = hwnd;
    }
    if (auto old = lockedFind(previous))
        sendToWindow(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    bool stillFocused = false;
    {
        UserLock lock;
        // The WM_KILLFOCUS handler may have moved the focus on or destroyed the window, and then
        // WM_SETFOCUS would be untrue. Testing hwnd first avoids using the null window when the
        // focus is cleared.
        stillFocused = hwnd && g_focus == hwnd && window->alive();
    }
    if (stillFocused)
        sendToWindow(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

// Sends only the messages; callers have already changed g_active.
void deactivate(HWND old, HWND next)
{
    auto window = lockedFind(old);
    if (!window)
        return;
    sendToWindow(window, WM_NCACTIVATE, FALSE, 0);
    BOOL minimized = FALSE;
    {
        UserLock lock;
        minimized = (window->style & WS_MINIMIZE) ? TRUE : FALSE;
    }
    sendToWindow(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimized), reinterpret_cast<LPARAM>(next));
}

} // namespace

// A stored handle that no longer names a window reads as null. The lock is taken again by callers
// that hold it, so it has to be recursive.
HWND focusWindow()
{
    UserLock lock;
    return borrowWindow(g_focus) ? g_focus : nullptr;
}

HWND activeWindow()
{
    UserLock lock;
    return borrowWindow(g_active) ? g_active : nullptr;
}

HWND captureWindow()
{
    UserLock lock;
    return borrowWindow(g_capture) ? g_capture : nullptr;
}

// Only exact matches are cleared; a focused child needs a call of its own.
void forgetFocusState(Window& window)
{
    if (g_focus == window.handle)
        g_focus = nullptr;
    if (g_active == window.handle)
        g_active = nullptr;
    if (g_capture == window.handle)
        g_capture = nullptr;
}

// True at once, without messages, when the window is already active. False does not mean that
// nothing changed: once the hook has agreed, the old window may have been deactivated.
bool activate(const WindowPtr& window, bool byMouse)
{
    HWND previous = nullptr;
    {
        UserLock lock;
        if (!window->alive())
            return false;
        previous = activeWindow();
        if (previous == window->handle)
            return true;
    }
    CBTACTIVATESTRUCT info { byMouse ? TRUE : FALSE, previous };
    if (callHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(window->handle), reinterpret_cast<LPARAM>(&info)))
        return false;
    {
        UserLock lock;
        g_active = window->handle;
    }
    bool onTop = false;
    {
        UserLock lock;
        if (window->parent) {
            // Looks for a visible sibling in front of the window. Topmost siblings do not count
            // against an ordinary window, which cannot be raised above them: with a visible
            // topmost sibling, a hidden one and then this window, onTop becomes true.
            for (const auto& sibling : window->parent->children) {
                if (sibling == window) {
                    onTop = true;
                    break;
                }
                if (!(sibling->style & WS_VISIBLE))
                    continue;
                if (!(sibling->exStyle & WS_EX_TOPMOST) || (window->exStyle & WS_EX_TOPMOST))
                    break;
            }
        }
    }
    if (!onTop)
        setWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    deactivate(previous, window->handle);
    sendToWindow(window, WM_NCACTIVATE, TRUE, 0);
    BOOL minimized = FALSE;
    {
        UserLock lock;
        // A handler may have destroyed the window or activated another one; WM_ACTIVATE would then
        // be wrong.
        if (!window->alive() || g_active != window->handle)
            return false;
        minimized = (window->style & WS_MINIMIZE) ? TRUE : FALSE;
    }
    sendToWindow(window, WM_ACTIVATE, MAKEWPARAM(byMouse ? WA_CLICKACTIVE : WA_ACTIVE, minimized),
        reinterpret_cast<LPARAM>(previous));
    bool focusOutside = false;
    {
        UserLock lock;
        // A WM_ACTIVATE handler may have focused a child already, and that choice is kept.
        focusOutside = window->alive() && g_active == window->handle && !inside(g_focus, *window);
    }
    if (focusOutside)
        setFocusInternal(window->handle);
    return true;
}

// Takes its decisions in one locked pass and acts on them unlocked.
void moveAwayFrom(const WindowPtr& window)
{
    HWND capture = nullptr;
    HWND newFocus = nullptr;
    bool moveFocus = false;
    bool wasActive = false;
    WindowPtr next;
    {
        UserLock lock;
        if (inside(g_capture, *window))
            capture = g_capture;
        if (inside(g_focus, *window)) {
            moveFocus = true;
            if (window->parent && !window->parent->isDesktop && !window->parent->isMessageRoot)
                newFocus = window->parent->handle;
        }
        Window* top = topLevelOf(window.get());
        wasActive = top == window.get() && g_active == window->handle;
        if (wasActive) {
            for (const auto& candidate : desktop().children) {
                if (candidate != window && (candidate->style & WS_VISIBLE) && !(candidate->style & WS_DISABLED)
                    && !(candidate->exStyle & WS_EX_NOACTIVATE)) {
                    next = candidate;
                    break;
                }
            }
        }
    }
    if (capture)
        ReleaseCapture();
    if (wasActive) {
        // A successful activate() has already deactivated this window and seen to the focus.
        if (next && activate(next, false))
            return;
        {
            UserLock lock;
            // A failed activate() may have changed g_active, so it is cleared only while it still
            // names this window.
            if (g_active == window->handle)
                g_active = nullptr;
        }
        deactivate(window->handle, nullptr);
        moveFocus = true;
        newFocus = nullptr;
    }
    if (moveFocus) {
        bool stillInside = false;
        {
            UserLock lock;
            // Handlers may have moved the focus out by now, and it must not be taken from where
            // they put it.
            stillInside = inside(g_focus, *window);
        }
        if (stillInside)
            setFocusInternal(newFocus);
    }
}

} // namespace vx::user

using namespace vx;
using namespace vx::user;

HWND SetFocus(HWND window)
{
    return guarded<HWND>(nullptr, [&] { return setFocusInternal(window); });
}

HWND GetFocus(void)
{
    UserLock lock;
    return focusWindow();
}

HWND SetActiveWindow(HWND hwnd)
{
    WindowPtr window;
    HWND previous = nullptr;
    {
        UserLock lock;
        previous = activeWindow();
        if (!hwnd) {
            g_active = nullptr;
        } else {
            window = windowOrError(hwnd);
            if (!window)
                return nullptr;
            if (window->style & WS_CHILD) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        }
    }
    if (!window) {
        deactivate(previous, nullptr);
        return previous;
    }
    // Null means either a refusal or that no window was active before.
    return guarded<HWND>(nullptr, [&] { return activate(window, false) ? previous : nullptr; });
}

HWND GetActiveWindow(void)
{
    UserLock lock;
    return activeWindow();
}

// A child handle is accepted and stands for its top-level window, whereas SetActiveWindow rejects
// children.
BOOL SetForegroundWindow(HWND hwnd)
{
    WindowPtr top;
    {
        UserLock lock;
        auto window = windowOrError(hwnd);
        if (!window)
            return FALSE;
        top = sharedFrom(topLevelOf(window.get()));
    }
    if (!top || !top->parent || !top->parent->isDesktop)
        return FALSE;
    return guarded<BOOL>(FALSE, [&] { return activate(top, false) ? TRUE : FALSE; });
}

HWND GetForegroundWindow(void)
{
    return GetActiveWindow();
}

HWND SetCapture(HWND hwnd)
{
    HWND previous = nullptr;
    {
        UserLock lock;
        if (hwnd && !windowOrError(hwnd))
            return nullptr;
        previous = captureWindow();
        g_capture = hwnd;
    }
    // Capturing again for the same window sends no message.
    if (previous && previous != hwnd) {
        if (auto old = lockedFind(previous))
            sendToWindow(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    }
    return previous;
}

BOOL ReleaseCapture(void)
{
    HWND previous = nullptr;
    {
        UserLock lock;
        previous = captureWindow();
        g_capture = nullptr;
    }
    if (auto old = lockedFind(previous))
        sendToWindow(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture(void)
{
    UserLock lock;
    return captureWindow();
}
