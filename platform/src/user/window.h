#pragma once

// The window record and the window tree.
//
// Locking: one recursive lock (UserLock) guards every window, class, queue
// and the input state of the layer. It is never held while a window
// procedure, a hook or a timer procedure runs, nor while a thread waits:
// code that sends a message first collects what it needs under the lock,
// lets go of it, then calls. Functions below that touch windows expect the
// lock to be held unless they say otherwise.
//
// Geometry: a window's rectangle and its client rectangle are kept in its
// parent's client coordinates; the desktop's client area is the screen.

#include "vx/win_error.h"
#include "vx/win_input.h"
#include "vx/win_user.h"

#include "../futex_lock.h"
#include "../gdi/region.h"
#include "../handle_table.h"
#include "common/guarded.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::user {

// Handle kinds of the window layer (the drawing layer uses 16-23).
constexpr uint32_t kWindowKind = 24;
constexpr uint32_t kHookKind = 25;
constexpr uint32_t kCursorKind = 26;

// The window lock; made before any code runs and never destroyed.
extern constinit FutexRecursiveMutex g_userMutex;

class UserLock {
public:
    UserLock() { g_userMutex.lock(); }
    ~UserLock() { g_userMutex.unlock(); }
    UserLock(const UserLock&) = delete;
    UserLock& operator=(const UserLock&) = delete;
};

struct WindowClass {
    ATOM atom = 0;
    std::u16string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int windowExtraBytes = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    LPCWSTR menuName = nullptr; // an integer resource, or points into menuNameText
    std::u16string menuNameText;
    std::vector<uint8_t> extra;
    int windows = 0;
};

struct Property {
    std::u16string name; // empty for an atom
    ATOM atom = 0;
    HANDLE data = nullptr;
};

struct ScrollBar {
    int minimum = 0;
    int maximum = 100;
    int page = 0;
    int position = 0;
    int trackPosition = 0;
    UINT disabledArrows = 0; // ESB_DISABLE_*
    bool tracking = false;
    bool used = false; // set or shown at least once
    // The arrow held down under the pointer, drawn pushed in: 0 none, 1 the
    // up or left one, 2 the down or right one.
    int pushedArrow = 0;
};

class Window final : public KernelObject {
public:
    enum class State { Creating, Alive, Destroying, Destroyed };

    HWND handle = nullptr;
    DWORD threadId = 0;
    State state = State::Creating;
    bool isDesktop = false;
    bool isMessageRoot = false;

    std::shared_ptr<WindowClass> windowClass;
    Window* parent = nullptr;
    HWND owner = nullptr;
    // Top of the z-order first.
    std::vector<std::shared_ptr<Window>> children;

    DWORD style = 0;
    DWORD exStyle = 0;
    RECT windowRect { 0, 0, 0, 0 };
    RECT clientRect { 0, 0, 0, 0 };
    RECT normalRect { 0, 0, 0, 0 }; // the rectangle to restore after min/max

    WNDPROC procedure = nullptr;
    LONG_PTR userData = 0;
    UINT_PTR id = 0;
    HINSTANCE instance = nullptr;
    std::vector<uint8_t> extra;
    std::u16string text;
    std::vector<Property> properties;

    // Painting: the update region in client coordinates, and what else is
    // pending.
    gdi::Region update;
    bool erase = false;
    bool eraseFailed = false; // WM_ERASEBKGND answered 0 before BeginPaint
    bool frame = false;
    bool internalPaint = false;

    // What the search for a window to paint may skip. A window is marked
    // when it is given something to paint, and unmarked when the search
    // finds it has nothing left; paintPending counts the marked windows of
    // its subtree (itself included), so a subtree of none is passed over.
    // Every child before paintScanFrom has none; indexInParent is where the
    // window was last seen among its parent's children (checked before
    // use: siblings come and go).
    bool paintMarked = false;
    int paintPending = 0;
    uint32_t paintScanFrom = 0;
    uint32_t indexInParent = 0;

    ScrollBar scrollBars[2];
    bool ncActive = false; // the caption is drawn active (WM_NCACTIVATE)

    bool alive() const { return state == State::Creating || state == State::Alive || state == State::Destroying; }
};

using WindowPtr = std::shared_ptr<Window>;

// ---- lookup

// The live window of a handle (the desktop included), or null.
WindowPtr findWindow(HWND handle);
// As findWindow, setting ERROR_INVALID_WINDOW_HANDLE when there is none.
WindowPtr windowOrError(HWND handle);
// As findWindow and windowOrError, without taking a reference: the
// window stays valid only while the caller holds the user lock (a window
// leaves the handle table only under it).
Window* borrowWindow(HWND handle);
Window* borrowWindowOrError(HWND handle);
Window& desktop();
Window& messageRoot();
// Puts a new window into the handle table; false when it is full.
bool registerHandle(const WindowPtr& window);
void unregisterHandle(Window& window);
WindowPtr sharedFrom(Window* window);

// ---- tree

bool isTopLevel(const Window& window);
Window* topLevelOf(Window* window);
bool isDescendant(const Window* ancestor, const Window* window);
// Links at the top (insertAfter null), the bottom (HWND_BOTTOM) or after a
// sibling; a top-level window stays below the topmost ones unless it is
// topmost itself.
void linkWindow(const WindowPtr& window, Window& parent, HWND insertAfter);
void unlinkWindow(Window& window);
// Marks a window that now has something to paint (see paintMarked), and
// unmarks one that has nothing left.
void markPaintPending(Window& window);
void unmarkPaintPending(Window& window);
// Every descendant in tree order (a window before its children, each level
// from the top of the z-order).
void collectDescendants(Window& window, std::vector<WindowPtr>& out);

// ---- geometry

// A count that moves whenever a window's place among what clips it can
// change: its rectangle, its visible or transparent style, its parent or its
// place in the z-order. What is worked out from those (the siblings that
// clip a window) is kept while the count stands.
uint64_t geometrySerial();
void geometryChanged();

// The window and all its ancestors have WS_VISIBLE.
bool reallyVisible(const Window& window);
// The screen position of the client area's origin.
POINT clientOrigin(const Window& window);
RECT screenWindowRect(const Window& window);
RECT screenClientRect(const Window& window);
// The client rectangle relative to the window's own top-left.
RECT clientInWindow(const Window& window);
RECT offsetRect(RECT rect, int dx, int dy);

// ---- text helpers

bool equalNoCase(std::u16string_view a, std::u16string_view b);

// A class or property name as the caller gave it to a search: an atom, or
// a string whose length is counted once for the whole search.
struct AtomOrName {
    explicit AtomOrName(LPCWSTR name)
        : isAtom(IS_INTRESOURCE(name))
    {
        if (isAtom)
            atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        else
            text = name;
    }

    bool isAtom;
    ATOM atom = 0;
    std::u16string_view text;
};

std::u16string toU16(LPCWSTR text);
std::string toUtf8(std::u16string_view text);

// Runs f and turns an escaping exception (out of memory) into the
// failure value with ERROR_NOT_ENOUGH_MEMORY.
template <typename Result, typename Function> Result guarded(Result failure, Function&& function)
{
    return vxguard::guarded(failure, std::forward<Function>(function), [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

} // namespace vx::user
