// CreateWindowExW and DestroyWindow: the messages of a window's birth and
// death, in the order the interface gives them.

#include "caret.h"
#include "focus.h"
#include "hooks.h"
#include "input.h"
#include "layered_windows.h"
#include "message_queue.h"
#include "nonclient.h"
#include "painting.h"
#include "vx/win_error.h"
#include "vx/win_system.h"
#include "vx/win_thread.h"
#include "window_class.h"
#include "window_pos.h"

#include <algorithm>

namespace vx::user {
namespace {

// Takes a window out of the tree and the handle table (lock held).
void release(Window& window)
{
    // Has to run just once for a window: a second run would lower the class's window count twice
    // and let UnregisterClassW remove a class still in use.
    purgeWindowMessages(window);
    window.properties.clear();
    forgetFocusState(window);
    input::forgetWindow(window.handle);
    validateAll(window, false);
    unlinkWindow(window);
    unregisterHandle(window);
    if (window.windowClass)
        --window.windowClass->windows;
    window.state = Window::State::Destroyed;
}

// WM_PARENTNOTIFY to the parent and on up while the windows are children
// that want it.
void notifyParents(const WindowPtr& window, UINT event)
{
    // window stays the one reported while child climbs. For a button in a panel in a frame, the
    // panel is told, then the frame, both with the button's id and handle; the frame is no child,
    // so the walk ends.
    WindowPtr child = window;
    for (;;) {
        WindowPtr parent;
        WPARAM wParam = 0;
        {
            UserLock lock;
            if (!child->alive() || !(child->style & WS_CHILD) || (child->exStyle & WS_EX_NOPARENTNOTIFY))
                return;
            if (!child->parent || child->parent->isDesktop || child->parent->isMessageRoot)
                return;
            parent = sharedFrom(child->parent);
            wParam = MAKEWPARAM(event, static_cast<WORD>(window->id));
        }
        if (!parent)
            return;
        sendToWindow(parent, WM_PARENTNOTIFY, wParam, reinterpret_cast<LPARAM>(window->handle));
        child = parent;
    }
}

// WM_DESTROY to the window, then to each of its children in turn, top
// first, and on down. The children are read from the list as it stands at
// each one's turn rather than from a copy: a child's own handling may
// destroy or move a sibling, and one no longer there is passed over.
void sendDestroy(const WindowPtr& window)
{
    sendToWindow(window, WM_DESTROY, 0, 0);
    size_t next = 0;
    for (;;) {
        WindowPtr child;
        {
            UserLock lock;
            const auto& children = window->children;
            // Children already being destroyed or gone are skipped, which also lets a walk
            // restarted at 0 pass over those already told.
            while (next < children.size() && children[next]->state != Window::State::Alive
                && children[next]->state != Window::State::Creating)
                ++next;
            if (next >= children.size())
                return;
            child = children[next];
            // Marked before the message goes out, so a DestroyWindow call on the child from a
            // handler returns at once and WM_DESTROY is not sent twice.
            child->state = Window::State::Destroying;
        }
        sendDestroy(child);
        UserLock lock;
        // Where the child is now: its place moves when a sibling above it
        // comes or goes; one taken from the list starts the walk again.
        if (child->parent == window.get())
            next = window->children.indexOf(*child) + 1;
        else
            next = 0;
    }
}

// The children first, each with its own children, from the top, then
// WM_NCDESTROY to the window and its release. Each child is taken from the
// front of the list as it stands, since the one before has left it; a
// child made meanwhile goes with the others.
void finalDestroy(const WindowPtr& window)
{
    for (bool first = true;; first = false) {
        WindowPtr child;
        {
            UserLock lock;
            if (window->children.empty())
                break;
            // The children leave one after another: the grid would only
            // follow each out.
            if (first)
                window->children.dropGrid();
            child = window->children.front();
        }
        finalDestroy(child);
        UserLock lock;
        // A child still linked here after its own finalDestroy would be taken from the front again
        // without end, so the loop stops.
        if (child->parent == window.get())
            break;
    }
    layeredForget(window->handle);
    // The handle is released only after this message, so the procedure can still use it. The
    // handler may have brought about the release itself, hence the alive() check below.
    sendToWindow(window, WM_NCDESTROY, 0, 0);
    UserLock lock;
    if (window->alive())
        release(*window);
}

// Builds the window under the lock, then sends its creation messages with the lock released. A
// hook or handler may destroy the window in between, so alive() is checked again before its
// rectangles or state are changed.
HWND create(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
    HWND parentHandle, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    currentQueue();
    WindowPtr window;
    CREATESTRUCTW cs {};
    // The style as asked for is kept because style gains bits below. The procedure sees the
    // request in cs, and the final show is chosen from it.
    const DWORD requestedStyle = style;
    {
        UserLock lock;
        auto windowClass = findClass(className, instance);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* parent = nullptr;
        HWND owner = nullptr;
        // parentHandle is read in three ways: HWND_MESSAGE puts the window under the message root,
        // with WS_CHILD it is the parent, and otherwise it leads to the owner of a window placed
        // under the desktop. Only in the last case may it be null.
        if (parentHandle == HWND_MESSAGE) {
            parent = &messageRoot();
        } else if (style & WS_CHILD) {
            if (!parentHandle) {
                SetLastError(ERROR_TLW_WITH_WSCHILD);
                return nullptr;
            }
            auto p = windowOrError(parentHandle);
            if (!p)
                return nullptr;
            parent = p.get();
        } else {
            parent = &desktop();
            if (parentHandle) {
                auto p = windowOrError(parentHandle);
                if (!p)
                    return nullptr;
                owner = topLevelOf(p.get())->handle;
            }
        }
        const bool topLevel = parent->isDesktop;
        // CW_USEDEFAULT in x also replaces y, and in cx also replaces cy, whatever they hold. On a
        // 1920 by 1080 screen a default top-level window is 1440 by 810; a child gets 0 by 0.
        if (x == CW_USEDEFAULT) {
            x = 0;
            y = 0;
        }
        if (cx == CW_USEDEFAULT) {
            cx = topLevel ? GetSystemMetrics(SM_CXSCREEN) * 3 / 4 : 0;
            cy = topLevel ? GetSystemMetrics(SM_CYSCREEN) * 3 / 4 : 0;
        }
        if (cy == CW_USEDEFAULT)
            cy = topLevel ? GetSystemMetrics(SM_CYSCREEN) * 3 / 4 : 0;
        x = keptCoordinate(x);
        y = keptCoordinate(y);
        cx = keptSize(cx);
        cy = keptSize(cy);
        if (topLevel) {
            style |= WS_CLIPSIBLINGS;
            if (!(style & WS_POPUP)) {
                style |= WS_CAPTION;
                exStyle |= WS_EX_WINDOWEDGE;
            }
        }
        if (exStyle & WS_EX_DLGMODALFRAME)
            exStyle |= WS_EX_WINDOWEDGE;

        window = std::make_shared<Window>();
        window->threadId = GetCurrentThreadId();
        window->windowClass = windowClass;
        window->owner = owner;
        // The window is built hidden and in its normal state. showWindow applies what was asked
        // for at the end, once WM_CREATE has succeeded.
        window->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        window->exStyle = exStyle;
        window->windowRect = RECT { x, y, x + cx, y + cy };
        window->clientRect = window->windowRect;
        geometryChanged();
        window->normalRect = window->windowRect;
        window->procedure = windowClass->procedure;
        window->id = reinterpret_cast<UINT_PTR>(menu);
        window->instance = instance;
        window->extra.assign(static_cast<size_t>(windowClass->windowExtraBytes), 0);
        if (!registerHandle(window)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        ++windowClass->windows;
        linkWindow(window, *parent, (style & WS_CHILD) ? HWND_BOTTOM : HWND_TOP);

        cs.lpCreateParams = parameter;
        cs.hInstance = instance;
        cs.hMenu = menu;
        cs.hwndParent = parentHandle;
        cs.cy = cy;
        cs.cx = cx;
        cs.y = y;
        cs.x = x;
        cs.style = static_cast<LONG>(requestedStyle);
        cs.lpszName = windowName;
        cs.lpszClass = className;
        cs.dwExStyle = exStyle;
    }
    const HWND hwnd = window->handle;
    CBT_CREATEWNDW cbt { &cs, (style & WS_CHILD) ? HWND_BOTTOM : HWND_TOP };
    if (callHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt))) {
        UserLock lock;
        release(*window);
        return nullptr;
    }
    if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
        const RECT insets = nonclient::frameInsets(style, exStyle);
        MINMAXINFO info {};
        // The default maximised window hangs its frame over the screen edges: with insets of 8 and
        // a screen 1920 wide it is 1936 wide and starts at -8.
        info.ptMaxSize = POINT { GetSystemMetrics(SM_CXSCREEN) + insets.left + insets.right,
            GetSystemMetrics(SM_CYSCREEN) + insets.top + insets.bottom };
        info.ptMaxPosition = POINT { -insets.left, -insets.top };
        info.ptMinTrackSize = POINT { GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK) };
        info.ptMaxTrackSize = POINT { GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK) };
        sendToWindow(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        // std::clamp needs its upper bound to be no less than its lower, and the handler may have
        // set them the other way round. The minimum then wins: minimum 200, maximum 100 and a
        // width of 500 give 200.
        cs.cx = std::clamp(cs.cx, static_cast<int>(info.ptMinTrackSize.x),
            std::max(static_cast<int>(info.ptMinTrackSize.x), static_cast<int>(info.ptMaxTrackSize.x)));
        cs.cy = std::clamp(cs.cy, static_cast<int>(info.ptMinTrackSize.y),
            std::max(static_cast<int>(info.ptMinTrackSize.y), static_cast<int>(info.ptMaxTrackSize.y)));
    }
    {
        UserLock lock;
        if (!window->alive())
            return nullptr;
        // Read back from cs, because the hook could change it through cbt and the limits above may
        // have changed the size.
        cs.x = keptCoordinate(cs.x);
        cs.y = keptCoordinate(cs.y);
        window->windowRect = RECT { cs.x, cs.y, cs.x + keptSize(cs.cx), cs.y + keptSize(cs.cy) };
        window->clientRect = window->windowRect;
        childChanged(*window);
        geometryChanged();
        window->normalRect = window->windowRect;
    }
    if (!sendToWindow(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        // A refusal of WM_NCCREATE is answered by WM_NCDESTROY alone; WM_DESTROY is not sent here,
        // as WM_CREATE never was.
        sendToWindow(window, WM_NCDESTROY, 0, 0);
        UserLock lock;
        if (window->alive())
            release(*window);
        return nullptr;
    }
    RECT client {};
    {
        UserLock lock;
        if (!window->alive())
            return nullptr;
        client = window->windowRect;
    }
    sendToWindow(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    {
        UserLock lock;
        if (!window->alive())
            return nullptr;
        // The procedure receives the window rectangle and turns it into the client rectangle. A
        // frame larger than the window could leave right below left: left 10 and right 4 become 10
        // and 10, a width of 0.
        client.right = std::max(client.right, client.left);
        client.bottom = std::max(client.bottom, client.top);
        window->clientRect = client;
    }
    // -1 refuses the window at a stage where it may already have children, so the full
    // DestroyWindow path is taken rather than a bare release.
    if (sendToWindow(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        {
            UserLock lock;
            if (window->alive())
                window->state = Window::State::Alive;
        }
        DestroyWindow(hwnd);
        return nullptr;
    }
    {
        UserLock lock;
        if (!window->alive())
            return nullptr;
        window->state = Window::State::Alive;
        client = window->clientRect;
    }
    sendToWindow(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
    sendToWindow(window, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    notifyParents(window, WM_CREATE);
    if (requestedStyle & WS_VISIBLE) {
        int command = SW_SHOW;
        if (requestedStyle & WS_MAXIMIZE)
            command = SW_SHOWMAXIMIZED;
        else if (requestedStyle & WS_MINIMIZE)
            command = SW_SHOWMINIMIZED;
        showWindow(window, command);
    }
    UserLock lock;
    return window->alive() ? hwnd : nullptr;
}

} // namespace

} // namespace vx::user

using namespace vx;
using namespace vx::user;

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    return guarded<HWND>(nullptr, [&] {
        return create(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, parameter);
    });
}

BOOL DestroyWindow(HWND hwnd)
{
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        WindowPtr window;
        bool visible = false;
        {
            UserLock lock;
            window = windowOrError(hwnd);
            if (!window)
                return FALSE;
            if (window->isDesktop || window->isMessageRoot || window->threadId != GetCurrentThreadId()) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            // A handler may call DestroyWindow on a window already on its way out; the call then
            // counts as done.
            if (window->state == Window::State::Destroying)
                return TRUE;
        }
        if (callHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0))
            return FALSE;
        {
            UserLock lock;
            // The hook ran without this lock and may have destroyed the window itself, so the
            // state is tested anew before it is set.
            if (!window->alive() || window->state == Window::State::Destroying)
                return TRUE;
            window->state = Window::State::Destroying;
        }
        notifyParents(window, WM_DESTROY);
        {
            UserLock lock;
            visible = (window->style & WS_VISIBLE) != 0;
        }
        if (visible)
            setWindowPos(
                window, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
        else
            moveAwayFrom(window);
        // Handles are collected first because the DestroyWindow calls below take windows out of
        // the desktop's list. Owned windows go before this one gets its WM_DESTROY.
        std::vector<HWND> owned;
        bool caret = false;
        {
            UserLock lock;
            for (const auto& top : desktop().children) {
                if (top->owner == hwnd)
                    owned.push_back(top->handle);
            }
            const Window* caretWindow = borrowWindow(caretOwner());
            caret = caretWindow && (caretWindow == window.get() || isDescendant(window.get(), caretWindow));
        }
        for (HWND w : owned)
            DestroyWindow(w);
        if (caret)
            DestroyCaret();
        // Two passes: WM_DESTROY runs from parent to children before this window is released, then
        // WM_NCDESTROY runs from the innermost children outward, with each window's release
        // following its message.
        sendDestroy(window);
        finalDestroy(window);
        return TRUE;
    });
}

BOOL IsWindow(HWND hwnd)
{
    UserLock lock;
    // The answer may be out of date once the lock is released, as another thread can destroy its
    // window at any time.
    return borrowWindow(hwnd) ? TRUE : FALSE;
}
