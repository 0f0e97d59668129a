// The window tree: parents, owners, siblings, enumeration and search.

#include "message_queue.h"
#include "vx/win_error.h"
#include "vx/win_thread.h"
#include "window_pos.h"

#include <algorithm>

using namespace vx;
using namespace vx::user;

namespace {

// Runs on a copied list without the lock, so the callback may create, destroy or restack windows.
// Each handle is checked just before its turn, as an earlier callback may have destroyed it.
// Returns FALSE as soon as the callback does, and TRUE for an empty list.
BOOL enumerate(const std::vector<HWND>& windows, WNDENUMPROC callback, LPARAM parameter)
{
    for (HWND hwnd : windows) {
        if (!IsWindow(hwnd))
            continue;
        if (!callback(hwnd, parameter))
            return FALSE;
    }
    return TRUE;
}

// Each child comes before its own descendants: for A holding A1, followed by B, the order is A,
// A1, B. The lock must be held throughout, as the live lists are walked.
void collectHandles(Window& window, std::vector<HWND>& out)
{
    for (const auto& child : window.children) {
        out.push_back(child->handle);
        collectHandles(*child, out);
    }
}

// A null filter accepts anything. The class may be given as an atom packed into the pointer, which
// must be recognized first because it can't be read as a string.
bool textMatches(const Window& window, LPCWSTR className, LPCWSTR windowName)
{
    if (className) {
        if (IS_INTRESOURCE(className)) {
            if (!window.windowClass
                || window.windowClass->atom != static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className)))
                return false;
        } else if (!window.windowClass || !equalNoCase(window.windowClass->name, className)) {
            return false;
        }
    }
    return !windowName || window.text == windowName;
}

} // namespace

HWND GetDesktopWindow(void)
{
    UserLock lock;
    return desktop().handle;
}

// WS_CHILD is tested first, so a child always reports its parent. A popup reports its owner, which
// is stored as a handle and looked up here because the owner may be gone. Other windows give null.
HWND GetParent(HWND hwnd)
{
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return nullptr;
    if (window->style & WS_CHILD)
        return window->parent ? window->parent->handle : nullptr;
    if (window->style & WS_POPUP)
        return borrowWindow(window->owner) ? window->owner : nullptr;
    return nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window || window->isDesktop)
        return nullptr;
    switch (flags) {
    case GA_PARENT:
        return window->parent ? window->parent->handle : nullptr;
    case GA_ROOT:
        return topLevelOf(window)->handle;
    case GA_ROOTOWNER: {
        Window* root = topLevelOf(window);
        // Climbs by turns from a top-level window to its owner and from there to the owner's
        // top-level window. For a dialog owned by a window that is itself owned by a main window,
        // the main window results.
        while (root && borrowWindow(root->owner)) {
            auto* owner = borrowWindow(root->owner);
            root = topLevelOf(owner);
        }
        return root ? root->handle : nullptr;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    UserLock lock;
    auto* p = borrowWindow(parent);
    auto* w = borrowWindow(hwnd);
    if (!p || !w)
        return FALSE;
    // Only a chain of child windows counts.
    for (Window* x = w; x && (x->style & WS_CHILD); x = x->parent) {
        if (x->parent == p)
            return TRUE;
    }
    return FALSE;
}

// Hides the window under its old parent, relinks it, and shows it again if it was visible, so both
// areas are repainted by the usual path. Returns the former parent, or null on failure. The style
// bits for child and popup are not touched.
HWND SetParent(HWND hwnd, HWND newParent)
{
    return guarded<HWND>(nullptr, [&]() -> HWND {
        WindowPtr window;
        HWND previous = nullptr;
        bool wasVisible = false;
        {
            UserLock lock;
            window = windowOrError(hwnd);
            if (!window || window->isDesktop)
                return nullptr;
            if (newParent && newParent != HWND_MESSAGE) {
                auto p = windowOrError(newParent);
                if (!p)
                    return nullptr;
                // A window placed under itself or its own descendant would make the tree a loop,
                // and the walks up and down it would not end.
                if (p == window || isDescendant(window.get(), p.get())) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return nullptr;
                }
            }
            previous = window->parent ? window->parent->handle : nullptr;
            wasVisible = (window->style & WS_VISIBLE) != 0;
        }
        if (wasVisible)
            setWindowPos(
                window, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
        {
            UserLock lock;
            // Hiding sent messages, which may have destroyed the window.
            if (!window->alive())
                return nullptr;
            // The new parent is looked up again for the same reason. The desktop stays the target
            // if the lookup finds nothing.
            Window* target = &desktop();
            if (newParent == HWND_MESSAGE)
                target = &messageRoot();
            else if (auto p = findWindow(newParent))
                target = p.get();
            // The window keeps its position relative to its parent's client
            // area and goes to the top of its new siblings.
            unlinkWindow(*window);
            linkWindow(window, *target, HWND_TOP);
            window->owner = nullptr;
        }
        setWindowPos(window, HWND_TOP, 0, 0, 0, 0,
            SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (wasVisible ? SWP_SHOWWINDOW : 0u));
        return previous;
    });
}

// A null handle asks about the desktop, so the result is then the topmost top-level window.
HWND GetTopWindow(HWND hwnd)
{
    UserLock lock;
    WindowPtr window = hwnd ? windowOrError(hwnd) : sharedFrom(&desktop());
    if (!window || window->children.empty())
        return nullptr;
    return window->children.front()->handle;
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return nullptr;
    // Child and owner don't depend on siblings, so they are answered before the parent is
    // required.
    if (relation == GW_CHILD)
        return window->children.empty() ? nullptr : window->children.front()->handle;
    if (relation == GW_OWNER)
        return borrowWindow(window->owner) ? window->owner : nullptr;
    if (relation == GW_ENABLEDPOPUP)
        return nullptr;
    if (!window->parent) {
        return nullptr;
    }
    const auto& siblings = window->parent->children;
    const size_t index = siblings.indexOf(*window);
    // The index is used only if it really leads back to this window; otherwise a neighbour of some
    // other window would be returned.
    if (index >= siblings.size() || siblings[index].get() != window)
        return nullptr;
    const auto it = siblings.begin() + index;
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front()->handle;
    case GW_HWNDLAST:
        return siblings.back()->handle;
    case GW_HWNDNEXT:
        // Next means further back in the z-order and previous means nearer the front; at either
        // end the result is null.
        return it + 1 == siblings.end() ? nullptr : (*(it + 1))->handle;
    case GW_HWNDPREV:
        return it == siblings.begin() ? nullptr : (*(it - 1))->handle;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// The handles are copied under the lock and the callback runs after its release. Windows created
// meanwhile are not visited.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter)
{
    if (!callback)
        return FALSE;
    std::vector<HWND> windows;
    {
        UserLock lock;
        for (const auto& top : desktop().children)
            windows.push_back(top->handle);
    }
    return enumerate(windows, callback, parameter);
}

// Covers all descendants, not only direct children. With a null parent it lists just the top-level
// windows.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM parameter)
{
    if (!callback)
        return FALSE;
    if (!parent)
        return EnumWindows(callback, parameter);
    std::vector<HWND> windows;
    {
        UserLock lock;
        WindowPtr root = windowOrError(parent);
        if (!root)
            return FALSE;
        collectHandles(*root, windows);
    }
    return enumerate(windows, callback, parameter);
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM parameter)
{
    if (!callback)
        return FALSE;
    std::vector<HWND> windows;
    {
        UserLock lock;
        for (const auto& top : desktop().children) {
            if (top->threadId == threadId)
                windows.push_back(top->handle);
        }
    }
    return enumerate(windows, callback, parameter);
}

// Searches direct children only, from front to back, and starts just behind childAfter. With A, B,
// C and childAfter B, the loop passes A, starts at B and tests C first. If childAfter is not among
// the children, the search never starts and nothing is found.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName)
{
    UserLock lock;
    Window* root = parent == HWND_MESSAGE ? &messageRoot() : parent ? borrowWindowOrError(parent) : &desktop();
    if (!root)
        return nullptr;
    bool started = childAfter == nullptr;
    for (const auto& child : root->children) {
        if (!started) {
            started = child->handle == childAfter;
            continue;
        }
        if (textMatches(*child, className, windowName))
            return child->handle;
    }
    SetLastError(ERROR_NOT_FOUND);
    return nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

// Every window is reported as belonging to the current process. For an unknown handle the result
// is 0 and processId is not written.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return 0;
    if (processId)
        *processId = GetCurrentProcessId();
    return window->threadId;
}

int GetDlgCtrlID(HWND hwnd)
{
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    return window && (window->style & WS_CHILD) ? static_cast<int>(window->id) : 0;
}

// Looks at direct children only. If several share an id, the one nearest the front wins.
HWND GetDlgItem(HWND dialog, int id)
{
    UserLock lock;
    auto* window = borrowWindowOrError(dialog);
    if (!window)
        return nullptr;
    for (const auto& child : window->children) {
        if (static_cast<int>(child->id) == id)
            return child->handle;
    }
    SetLastError(ERROR_NOT_FOUND);
    return nullptr;
}
