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

#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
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

class Window;
class SiblingGrid;

// A window's update region. The areas added to it are kept aside and
// merged in one go when the region is next read (or when they outnumber
// its rectangles), so that many small areas added one after another, as
// the fields of a closing form hand theirs back, cost one merge rather
// than a walk of the whole region each.
class UpdateRegion {
public:
    bool empty() const { return m_region.empty() && m_added.empty(); }
    void add(const gdi::Region& area)
    {
        if (area.empty())
            return;
        if (empty()) {
            m_region = area;
            return;
        }
        m_added.insert(m_added.end(), area.rects().begin(), area.rects().end());
        if (m_added.size() > 2 * m_region.rects().size() + 64)
            merge();
    }
    UpdateRegion& operator=(const gdi::Region& region)
    {
        m_region = region;
        m_added.clear();
        return *this;
    }
    UpdateRegion& operator=(gdi::Region&& region)
    {
        m_region = std::move(region);
        m_added.clear();
        return *this;
    }
    const gdi::Region& region() const
    {
        merge();
        return m_region;
    }
    operator const gdi::Region&() const { return region(); }
    const RECT& bounds() const { return region().bounds(); }
    gdi::Region intersected(const RECT& rect) const { return region().intersected(rect); }
    gdi::Region intersected(const gdi::Region& other) const { return region().intersected(other); }
    gdi::Region subtracted(const gdi::Region& other) const { return region().subtracted(other); }
    gdi::Region united(const gdi::Region& other) const { return region().united(other); }

private:
    void merge() const
    {
        if (m_added.empty())
            return;
        m_added.insert(m_added.end(), m_region.rects().begin(), m_region.rects().end());
        m_region = gdi::Region::fromRects(m_added);
        m_added.clear();
    }

    mutable gdi::Region m_region;
    mutable std::vector<RECT> m_added;
};

// A window's children, top of the z-order first: a vector with room kept
// at its front, so that a child leaves or joins at either end without
// moving the others (a form closing takes its fields down from one end).
// Each child knows its slot in the storage, so its place among its
// siblings and which of two siblings is above the other are read without
// a search. Of many children, a grid (SiblingGrid) finds those that meet
// an area; it follows every change of the list and, through
// childChanged, of a child's rectangle and of its visible and transparent
// styles.
class ChildList {
public:
    using iterator = std::shared_ptr<Window>*;
    using const_iterator = const std::shared_ptr<Window>*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    // More children than this get a grid; fewer than kDropGrid lose it.
    static constexpr size_t kGridChildren = 64;
    static constexpr size_t kDropGrid = 32;

    ChildList() = default;
    ~ChildList();
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;

    iterator begin() { return m_slots.data() + m_head; }
    iterator end() { return m_slots.data() + m_slots.size(); }
    const_iterator begin() const { return m_slots.data() + m_head; }
    const_iterator end() const { return m_slots.data() + m_slots.size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    size_t size() const { return m_slots.size() - m_head; }
    bool empty() const { return size() == 0; }
    const std::shared_ptr<Window>& operator[](size_t index) const { return m_slots[m_head + index]; }
    const std::shared_ptr<Window>& front() const { return m_slots[m_head]; }
    const std::shared_ptr<Window>& back() const { return m_slots.back(); }

    // The place of a child of this list among its siblings.
    size_t indexOf(const Window& child) const;
    // Puts a child at a place (0 the top, size() the bottom).
    void insert(size_t index, std::shared_ptr<Window> child);
    void erase(size_t index);
    // The child's rectangle or its visible or transparent style may have
    // changed: the grid follows.
    void childChanged(Window& child)
    {
        if (m_grid)
            regrid(child);
    }

    // The grid of the children's rectangles, or null while they are few.
    SiblingGrid* grid() const { return m_grid.get(); }
    void dropGrid() { m_grid.reset(); }

private:
    void renumber(size_t from, size_t to);
    // insert and erase other than at the bottom of a list without a grid.
    void insertElsewhere(size_t index, std::shared_ptr<Window> child);
    void eraseElsewhere(size_t index);
    void regrid(Window& child);

    std::vector<std::shared_ptr<Window>> m_slots;
    size_t m_head = 0;
    std::unique_ptr<SiblingGrid> m_grid;
};

class Window final : public KernelObject {
public:
    enum class State { Creating, Alive, Destroying, Destroyed };

    // What a message sent to the window and a walk of the tree read are
    // kept together at the front, so that a walk of many windows (the
    // children of one destroyed) reads few memory lines of each.
    HWND handle = nullptr;
    DWORD threadId = 0;
    State state = State::Creating;
    bool isDesktop = false;
    bool isMessageRoot = false;
    WNDPROC procedure = nullptr;
    Window* parent = nullptr;
    // Top of the z-order first.
    ChildList children;
    // The window's slot in its parent's children (see ChildList), and how
    // its parent's grid holds it: the rectangle, whether it clips its
    // siblings, and otherwise its place among the others.
    size_t slot = 0;

    std::shared_ptr<WindowClass> windowClass;
    HWND owner = nullptr;
    RECT gridRect { 0, 0, 0, 0 };
    bool gridClips = false;
    size_t gridPlace = 0;

    DWORD style = 0;
    DWORD exStyle = 0;
    RECT windowRect { 0, 0, 0, 0 };
    RECT clientRect { 0, 0, 0, 0 };
    RECT normalRect { 0, 0, 0, 0 }; // the rectangle to restore after min/max

    LONG_PTR userData = 0;
    UINT_PTR id = 0;
    HINSTANCE instance = nullptr;
    std::vector<uint8_t> extra;
    std::u16string text;
    std::vector<Property> properties;

    // Painting: the update region in client coordinates, and what else is
    // pending.
    UpdateRegion update;
    bool erase = false;
    bool eraseFailed = false; // WM_ERASEBKGND answered 0 before BeginPaint
    bool frame = false;
    bool internalPaint = false;

    // What the search for a window to paint may skip. A window is marked
    // when it is given something to paint, and unmarked when the search
    // finds it has nothing left; paintPending counts the marked windows of
    // its subtree (itself included), so a subtree of none is passed over.
    // Every child before paintScanFrom has none.
    bool paintMarked = false;
    int paintPending = 0;
    uint32_t paintScanFrom = 0;

    ScrollBar scrollBars[2];
    bool ncActive = false; // the caption is drawn active (WM_NCACTIVATE)

    bool alive() const { return state == State::Creating || state == State::Alive || state == State::Destroying; }
};

using WindowPtr = std::shared_ptr<Window>;

inline size_t ChildList::indexOf(const Window& child) const
{
    return child.slot - m_head;
}

inline void ChildList::insert(size_t index, std::shared_ptr<Window> child)
{
    if (m_grid || index < size() || size() >= kGridChildren) {
        insertElsewhere(index, std::move(child));
        return;
    }
    child->slot = m_slots.size();
    m_slots.push_back(std::move(child));
}

inline void ChildList::erase(size_t index)
{
    if (m_grid || index + 1 != size()) {
        eraseElsewhere(index);
        return;
    }
    m_slots.pop_back();
    if (m_slots.size() == m_head) {
        m_slots.clear();
        m_head = 0;
    }
}

// The children of one parent, when it has many. Those that clip their
// siblings (visible, not transparent, not empty) are kept by the 64-pixel
// cells of the parent's client area their rectangles meet (one that
// spans many cells is kept apart, with the others of its kind); each cell,
// and the list of wide children, is in z-order, so that the siblings above
// a child are read from the front of each cell up to the child's own
// place. The other children (hidden ones, say) are kept in a list of their
// own, for the walks that take every child.
class SiblingGrid {
public:
    explicit SiblingGrid(const ChildList& children);
    void add(Window& child);
    void remove(Window& child);
    // Whether the grid holds the child as it is now.
    static bool holdsAsIs(const Window& child);
    // The children whose rectangle meets the area (in the parent's client
    // coordinates), each once, top of the z-order first: with `clipping`
    // those that clip alone, and then those above `below` alone unless it
    // is null. False when the area spans more cells than there are
    // children: a walk of the children is then cheaper.
    bool meeting(const RECT& area, bool clipping, const Window* below, std::vector<Window*>& out) const;

private:
    struct Span {
        long left, top, right, bottom;
        long count() const { return (right - left + 1) * (bottom - top + 1); }
    };
    static bool clips(const Window& child);
    static Span spanOf(const RECT& rect);
    static uint64_t keyOf(long column, long row);
    static void insertSorted(std::vector<Window*>& cell, Window& child);
    static void eraseSorted(std::vector<Window*>& cell, Window& child);

    const ChildList& m_children;
    std::unordered_map<uint64_t, std::vector<Window*>> m_cells;
    std::vector<Window*> m_wide;
    std::vector<Window*> m_others;
};

inline ChildList::~ChildList() = default;

// Tells the window's parent that its rectangle or its visible or
// transparent style may have changed.
inline void childChanged(Window& window)
{
    if (window.parent)
        window.parent->children.childChanged(window);
}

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
