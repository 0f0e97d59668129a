/*
 * Keeps the window tree: it resolves handles to windows, links and unlinks windows in z-order,
 * tracks which subtrees still need painting and works out screen positions. Two root windows, the
 * desktop and the message root, are made on first use, and other windows hang below a parent's
 * ChildList. linkWindow and unlinkWindow change that list and keep the paint counts of the
 * ancestors and the geometry count in step with it. A long list also maintains a SiblingGrid,
 * which orders its entries by the slot numbers the list hands out, so slots must be right before
 * the grid is told of a child.
 */
#include "window.h"

#include "../utf.h"
#include "vx/win_system.h"

#include <algorithm>
#include <cstdint>

namespace vx::user {
namespace {

// A root starts out Alive with thread id 0 and DefWindowProcW as its procedure, and has no parent,
// so walks up the tree end at it.
WindowPtr makeRootWindow(const char16_t* className, bool isDesktop)
{
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = className;
    windowClass->procedure = DefWindowProcW;
    auto window = std::make_shared<Window>();
    window->windowClass = windowClass;
    window->procedure = DefWindowProcW;
    window->state = Window::State::Alive;
    window->threadId = 0;
    if (isDesktop) {
        window->isDesktop = true;
        window->style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        // The screen size is read once, when the desktop is first asked for. Window and client
        // rectangle are equal, so the desktop adds no offset to its children's coordinates.
        RECT screen { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
        window->windowRect = screen;
        window->clientRect = screen;
        geometryChanged();
    } else {
        window->isMessageRoot = true;
        window->style = WS_POPUP | WS_CLIPSIBLINGS;
        window->windowRect = RECT { 0, 0, 100, 100 };
        window->clientRect = window->windowRect;
    }
    window->text = className;
    registerHandle(window);
    return window;
}

} // namespace

constinit FutexRecursiveMutex g_userMutex;

WindowPtr findWindow(HWND handle)
{
    if (!handle)
        return nullptr;
    auto object = handles::find(kWindowKind, vxHandleId(handle));
    if (!object)
        return nullptr;
    auto window = std::static_pointer_cast<Window>(std::move(object));
    // The table may still hold a window whose state is Destroyed; it is treated as absent.
    // Creating and Destroying windows are still found.
    if (!window->alive())
        return nullptr;
    return window;
}

WindowPtr windowOrError(HWND handle)
{
    auto window = findWindow(handle);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

Window* borrowWindow(HWND handle)
{
    if (!handle)
        return nullptr;
    auto* window = static_cast<Window*>(handles::findBorrowed(kWindowKind, vxHandleId(handle)));
    return window && window->alive() ? window : nullptr;
}

Window* borrowWindowOrError(HWND handle)
{
    auto* window = borrowWindow(handle);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

Window& desktop()
{
    // The pointer is never deleted, so the desktop outlives static destruction and references to
    // it stay good until the process ends.
    static WindowPtr* window = new WindowPtr(makeRootWindow(u"#32769", true));
    return **window;
}

Window& messageRoot()
{
    static WindowPtr* window = new WindowPtr(makeRootWindow(u"Message", false));
    return **window;
}

bool registerHandle(const WindowPtr& window)
{
    uint32_t id = handles::insert(kWindowKind, window);
    if (id == 0)
        return false;
    // The handle is written only on success. After a failed insert it keeps its earlier value,
    // null for a new window, and unregisterHandle then does nothing.
    window->handle = reinterpret_cast<HWND>(vxHandleFromId(id));
    return true;
}

void unregisterHandle(Window& window)
{
    if (window.handle)
        handles::remove(kWindowKind, vxHandleId(window.handle));
}

// Gets an owning pointer back from a raw one through the handle table, so it gives null for a
// window that is no longer registered. Unlike findWindow it does not check alive().
WindowPtr sharedFrom(Window* window)
{
    if (!window)
        return nullptr;
    auto object = handles::find(kWindowKind, vxHandleId(window->handle));
    if (!object)
        return nullptr;
    return std::static_pointer_cast<Window>(std::move(object));
}

bool isTopLevel(const Window& window)
{
    return window.parent && window.parent->isDesktop;
}

// Climbs until the parent is the desktop or the message root. A window without a parent is
// returned as it is, and null gives null.
Window* topLevelOf(Window* window)
{
    while (window && window->parent && !window->parent->isDesktop && !window->parent->isMessageRoot)
        window = window->parent;
    return window;
}

// The walk starts at the parent, so a window is not its own descendant.
bool isDescendant(const Window* ancestor, const Window* window)
{
    for (const Window* w = window ? window->parent : nullptr; w; w = w->parent) {
        if (w == ancestor)
            return true;
    }
    return false;
}

namespace {
uint64_t g_geometrySerial = 1;
} // namespace

uint64_t geometrySerial()
{
    return g_geometrySerial;
}

// childChanged updates the grid but does not move this count, so code that changes a rectangle or
// a visible or transparent style has to see to both.
void geometryChanged()
{
    ++g_geometrySerial;
}

namespace {

// Adds count to the pending paints of every ancestor of the window; where
// marks arrive, a parent's scan starts no later than the child they come
// through (a scan that starts at the first child already does).
void addPendingAbove(Window& window, int count)
{
    // With a positive count each child on the way up must already be in its parent's list, because
    // indexOf reads its slot. Taking marks away leaves paintScanFrom alone: the children before it
    // still have none.
    for (Window* child = &window; child->parent; child = child->parent) {
        Window& parent = *child->parent;
        parent.paintPending += count;
        if (count > 0 && parent.paintScanFrom != 0)
            parent.paintScanFrom
                = std::min(parent.paintScanFrom, static_cast<uint32_t>(parent.children.indexOf(*child)));
    }
}

} // namespace

void markPaintPending(Window& window)
{
    // The flag makes repeated marking harmless: a window counts once in its own paintPending and
    // once in that of each ancestor.
    if (window.paintMarked)
        return;
    window.paintMarked = true;
    ++window.paintPending;
    addPendingAbove(window, 1);
}

void unmarkPaintPending(Window& window)
{
    if (!window.paintMarked)
        return;
    window.paintMarked = false;
    --window.paintPending;
    addPendingAbove(window, -1);
}

void linkWindow(const WindowPtr& window, Window& parent, HWND insertAfter)
{
    geometryChanged();
    auto& list = parent.children;
    window->parent = &parent;
    size_t position = 0;
    // Null, HWND_TOPMOST and HWND_NOTOPMOST leave the position at 0, the top. So does a handle
    // that names no sibling.
    if (insertAfter == HWND_BOTTOM) {
        position = list.size();
    } else if (insertAfter && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
        const Window* after = borrowWindow(insertAfter);
        // The parent was set above, so the window itself would pass the parent test although it is
        // not in the list yet and its slot means nothing; hence the last condition.
        if (after && after->parent == &parent && after != window.get())
            position = list.indexOf(*after) + 1;
    }
    if (parent.isDesktop) {
        // Topmost windows stay above the others.
        const auto firstNormal = static_cast<size_t>(std::find_if(list.begin(), list.end(), [](const WindowPtr& w) {
            return !(w->exStyle & WS_EX_TOPMOST);
        }) - list.begin());
        // The topmost windows form the front of the desktop's list. With two of them firstNormal
        // is 2: a normal window asked to the top lands at 2, and a topmost one asked to the bottom
        // of five also lands at 2.
        if (window->exStyle & WS_EX_TOPMOST) {
            if (position > firstNormal)
                position = firstNormal;
        } else if (position < firstNormal) {
            position = firstNormal;
        }
    }
    list.insert(position, window);
    parent.paintScanFrom = std::min(parent.paintScanFrom, static_cast<uint32_t>(position));
    // A subtree may arrive with marks made while it was unlinked. They are added after the insert,
    // when the window's slot is valid.
    if (window->paintPending > 0)
        addPendingAbove(*window, window->paintPending);
}

void unlinkWindow(Window& window)
{
    if (!window.parent)
        return;
    geometryChanged();
    // Must run while the parent pointer is still set, since the climb goes through it.
    if (window.paintPending > 0)
        addPendingAbove(window, -window.paintPending);
    auto& list = window.parent->children;
    const size_t index = list.indexOf(window);
    // If the slot does not point at this window, nothing is erased. A slot below the list's head
    // wraps to a huge index and fails the size test.
    if (index < list.size() && list[index].get() == &window) {
        // Later children move up one place. With a scan start of 5 and index 2 erased, the child
        // at 5 becomes 4 and would be skipped, so the start drops to 2.
        window.parent->paintScanFrom = std::min(window.parent->paintScanFrom, static_cast<uint32_t>(index));
        // The list gives up its reference here, yet the window is written to below, so something
        // else must own it during the call.
        list.erase(index);
    }
    window.parent = nullptr;
}

// Slots count from the start of the storage, not from m_head, and the range excludes `to`.
void ChildList::renumber(size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        m_slots[i]->slot = i;
}

// Picks the cheapest way to make a gap: append, use the free slot in front, make new room in
// front, or shift the shorter upper part or the lower part. Whichever is taken, siblings keep
// their relative slot order, so the sorted cells of a grid stay valid without being rebuilt.
void ChildList::insertElsewhere(size_t index, std::shared_ptr<Window> child)
{
    const size_t count = size();
    index = std::min(index, count);
    if (index == count) {
        child->slot = m_slots.size();
        m_slots.push_back(std::move(child));
    } else if (index == 0 && m_head > 0) {
        --m_head;
        child->slot = m_head;
        m_slots[m_head] = std::move(child);
    } else if (index == 0) {
        // Room at the front for as many children as there are, so that
        // children put on top one after another move the others seldom.
        const size_t room = std::max<size_t>(count, 8);
        // With 100 children and no room, 100 null slots go in front, the new child takes slot 99
        // and the others become 100 to 199. The next 99 inserts at the top move nothing.
        m_slots.insert(m_slots.begin(), room, nullptr);
        m_head = room - 1;
        m_slots[m_head] = std::move(child);
        renumber(m_head, m_slots.size());
    } else if (index < count / 2 && m_head > 0) {
        // The children above move up by one.
        std::move(begin(), begin() + index, begin() - 1);
        // With the head at 4 and index 2, slots 4 and 5 have moved to 3 and 4; the head becomes 3
        // and the child takes slot 5.
        --m_head;
        m_slots[m_head + index] = std::move(child);
        renumber(m_head, m_head + index + 1);
    } else {
        m_slots.insert(m_slots.begin() + static_cast<std::ptrdiff_t>(m_head + index), std::move(child));
        renumber(m_head + index, m_slots.size());
    }
    // Done last because the grid sorts by slot. The distance between kGridChildren and kDropGrid
    // keeps a list that hovers around one size from building and dropping its grid repeatedly.
    if (m_grid)
        m_grid->add(*m_slots[m_head + index]);
    else if (size() > kGridChildren)
        m_grid = std::make_unique<SiblingGrid>(*this);
}

void ChildList::eraseElsewhere(size_t index)
{
    const size_t count = size();
    if (index >= count)
        return;
    // The grid looks the child up by its slot, so it is told before any slot changes.
    if (m_grid)
        m_grid->remove(*m_slots[m_head + index]);
    if (index == count - 1) {
        m_slots.pop_back();
    } else if (index < count / 2) {
        // The children above move down by one.
        std::move_backward(begin(), begin() + index, begin() + index + 1);
        // At index 0 nothing was moved, and this is what releases the child. Otherwise the slot
        // was already emptied by the move.
        m_slots[m_head].reset();
        ++m_head;
        renumber(m_head, m_head + index);
    } else {
        m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(m_head + index));
        renumber(m_head + index, m_slots.size());
    }
    if (empty()) {
        m_slots.clear();
        m_head = 0;
    } else if (m_head > 16 && m_head > size()) {
        // More free slots in front than children: give them back. All slots fall by the same
        // amount, which keeps the grid's order.
        m_slots.erase(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
        renumber(0, m_slots.size());
    }
    if (m_grid && size() < kDropGrid)
        m_grid.reset();
}

void ChildList::regrid(Window& child)
{
    if (SiblingGrid::holdsAsIs(child))
        return;
    // remove goes by the rectangle and flag stored at the last add, so it finds the old cells
    // although the window has already changed.
    m_grid->remove(child);
    m_grid->add(child);
}

namespace {

constexpr long kGridCell = 64;
constexpr long kMaxCellsPerChild = 64;

long cellOf(long value)
{
    // Rounds down rather than toward zero, so cells left of or above the origin are full size too:
    // -1 and -64 give -1, -65 gives -2.
    return value >= 0 ? value / kGridCell : -((-value + kGridCell - 1) / kGridCell);
}

bool rectsMeet(const RECT& a, const RECT& b)
{
    // Right and bottom edges are exclusive, so rectangles that only touch do not meet.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

SiblingGrid::SiblingGrid(const ChildList& children)
    : m_children(children)
{
    // Going from the top down gives rising slots, so each insert is a plain append.
    for (const auto& child : children)
        add(*child);
}

SiblingGrid::Span SiblingGrid::spanOf(const RECT& rect)
{
    // The last pixel lies one before the exclusive edge: left 60 and right 130 cover columns 0 to
    // 2, and a rectangle from 0 to 64 stays in column 0. The rectangle must not be empty.
    return Span { cellOf(rect.left), cellOf(rect.top), cellOf(static_cast<long>(rect.right) - 1),
        cellOf(static_cast<long>(rect.bottom) - 1) };
}

uint64_t SiblingGrid::keyOf(long column, long row)
{
    // The row goes through 32 unsigned bits first; a negative one would otherwise be sign-extended
    // over the column's half.
    return (static_cast<uint64_t>(static_cast<uint32_t>(column)) << 32) | static_cast<uint32_t>(row);
}

void SiblingGrid::insertSorted(std::vector<Window*>& cell, Window& child)
{
    // Children mostly join at the bottom: look at the end first.
    if (cell.empty() || cell.back()->slot < child.slot) {
        cell.push_back(&child);
        return;
    }
    const auto place = std::upper_bound(
        cell.begin(), cell.end(), child.slot, [](size_t slot, const Window* w) { return slot < w->slot; });
    cell.insert(place, &child);
}

void SiblingGrid::eraseSorted(std::vector<Window*>& cell, Window& child)
{
    // Children mostly leave from the bottom too (a form takes its fields
    // down newest first): look at the end first, without the search, whose
    // every step reads another window.
    if (!cell.empty() && cell.back() == &child) {
        cell.pop_back();
        return;
    }
    const auto place = std::lower_bound(
        cell.begin(), cell.end(), child.slot, [](const Window* w, size_t slot) { return w->slot < slot; });
    // When the child is not where its slot says, the whole cell is searched, so that no pointer to
    // it stays behind.
    if (place != cell.end() && *place == &child)
        cell.erase(place);
    else if (const auto found = std::find(cell.begin(), cell.end(), &child); found != cell.end())
        cell.erase(found);
}

bool SiblingGrid::clips(const Window& child)
{
    return (child.style & WS_VISIBLE) && !(child.exStyle & WS_EX_TRANSPARENT) && !gdi::rectEmpty(child.windowRect);
}

bool SiblingGrid::holdsAsIs(const Window& child)
{
    if (clips(child) != child.gridClips)
        return false;
    const RECT& now = child.windowRect;
    const RECT& held = child.gridRect;
    // The rectangle of a child that does not clip is not compared: m_others is not ordered by
    // place, and meeting reads the current rectangle.
    return !child.gridClips
        || (held.left == now.left && held.top == now.top && held.right == now.right && held.bottom == now.bottom);
}

void SiblingGrid::add(Window& child)
{
    child.gridRect = child.windowRect;
    child.gridClips = clips(child);
    if (!child.gridClips) {
        child.gridPlace = m_others.size();
        m_others.push_back(&child);
        return;
    }
    const Span span = spanOf(child.gridRect);
    // A 640 by 480 child at the origin covers 10 by 8 cells, 80 in all, and goes to m_wide instead
    // of into each cell.
    if (span.count() > kMaxCellsPerChild) {
        insertSorted(m_wide, child);
        return;
    }
    for (long row = span.top; row <= span.bottom; ++row)
        for (long column = span.left; column <= span.right; ++column)
            insertSorted(m_cells[keyOf(column, row)], child);
}

void SiblingGrid::remove(Window& child)
{
    if (!child.gridClips) {
        const size_t place = child.gridPlace;
        if (place < m_others.size() && m_others[place] == &child) {
            // The last entry fills the gap, so removal needs no search or shifting. m_others is
            // therefore in no particular order.
            m_others[place] = m_others.back();
            m_others[place]->gridPlace = place;
            m_others.pop_back();
        }
        return;
    }
    const Span span = spanOf(child.gridRect);
    if (span.count() > kMaxCellsPerChild) {
        eraseSorted(m_wide, child);
        return;
    }
    for (long row = span.top; row <= span.bottom; ++row) {
        for (long column = span.left; column <= span.right; ++column) {
            const auto cell = m_cells.find(keyOf(column, row));
            if (cell == m_cells.end())
                continue;
            eraseSorted(cell->second, child);
            // Emptied cells are dropped, or moving children would leave a trail of them in the
            // map.
            if (cell->second.empty())
                m_cells.erase(cell);
        }
    }
}

bool SiblingGrid::meeting(const RECT& area, bool clipping, const Window* below, std::vector<Window*>& out) const
{
    if (gdi::rectEmpty(area))
        return true;
    const Span span = spanOf(area);
    // Returns before anything is added to out, so the caller can start its own walk. An area of
    // 1920 by 1080 from the origin spans 30 by 17 cells, 510, and is refused for 100 children.
    if (span.count() > static_cast<long>(m_children.size()))
        return false;
    const size_t first = out.size();
    // Slots are compared directly, so `below` has to be a child of this same list.
    const size_t limit = below ? below->slot : SIZE_MAX;
    auto take = [&](const std::vector<Window*>& cell) {
        for (Window* child : cell) {
            // Cells and m_wide are in slot order, so the rest lie at or below the limit as well.
            // m_others has no order and is walked to its end.
            if (child->slot >= limit)
                break;
            if (rectsMeet(child->windowRect, area))
                out.push_back(child);
        }
    };
    take(m_wide);
    for (long row = span.top; row <= span.bottom; ++row) {
        for (long column = span.left; column <= span.right; ++column) {
            const auto cell = m_cells.find(keyOf(column, row));
            if (cell != m_cells.end())
                take(cell->second);
        }
    }
    if (!clipping) {
        for (Window* child : m_others) {
            if (child->slot < limit && rectsMeet(child->windowRect, area))
                out.push_back(child);
        }
    }
    const auto from = out.begin() + static_cast<std::ptrdiff_t>(first);
    // A child that spans several cells was taken from each; sorting by slot puts the copies side
    // by side for unique and restores z-order. Entries that were in out before the call are not
    // touched.
    std::sort(from, out.end(), [](const Window* a, const Window* b) { return a->slot < b->slot; });
    out.erase(std::unique(from, out.end()), out.end());
    return true;
}

void collectDescendants(Window& window, std::vector<WindowPtr>& out)
{
    for (const auto& child : window.children) {
        // The entries own their windows, so the collected ones stay valid even if the tree changes
        // afterwards. The starting window is not included.
        out.push_back(child);
        collectDescendants(*child, out);
    }
}

bool reallyVisible(const Window& window)
{
    for (const Window* w = &window; w && !w->isDesktop; w = w->parent) {
        // The desktop's own style is not looked at, and whatever hangs below the message root
        // counts as hidden.
        if (!(w->style & WS_VISIBLE) || w->isMessageRoot)
            return false;
    }
    return true;
}

POINT clientOrigin(const Window& window)
{
    POINT origin { 0, 0 };
    // Each client rectangle is relative to the parent's client area, so the offsets add up: a
    // child at 10,20 in a top-level window whose client area starts at 108,130 gives 118,150.
    for (const Window* w = &window; w && !w->isDesktop; w = w->parent) {
        origin.x += w->clientRect.left;
        origin.y += w->clientRect.top;
    }
    return origin;
}

RECT offsetRect(RECT rect, int dx, int dy)
{
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
    return rect;
}

RECT screenWindowRect(const Window& window)
{
    if (window.isDesktop || !window.parent)
        return window.windowRect;
    // The rectangle is in the parent's client coordinates, so the parent's origin is added, not
    // the window's own.
    POINT origin = clientOrigin(*window.parent);
    return offsetRect(window.windowRect, origin.x, origin.y);
}

RECT screenClientRect(const Window& window)
{
    if (window.isDesktop || !window.parent)
        return window.clientRect;
    POINT origin = clientOrigin(*window.parent);
    return offsetRect(window.clientRect, origin.x, origin.y);
}

RECT clientInWindow(const Window& window)
{
    // Both rectangles share the parent's coordinates: a window at left 100 with its client area at
    // 108 gives 8.
    return offsetRect(window.clientRect, -window.windowRect.left, -window.windowRect.top);
}

namespace {
char16_t foldCase(char16_t c)
{
    // Folds A to Z and the Latin-1 capitals by adding 32; other characters compare exactly. 0xD7
    // is the multiplication sign, which would otherwise equal the division sign at 0xF7.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 32);
    return c;
}
} // namespace

bool equalNoCase(std::u16string_view a, std::u16string_view b)
{
    // Folding maps one unit to one unit, so names of different length cannot match.
    if (a.size() != b.size())
        return false;
    // Names are mostly looked up as they were written: one block compare.
    if (a == b)
        return true;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    }
    return true;
}

std::u16string toU16(LPCWSTR text)
{
    return text ? std::u16string(text) : std::u16string();
}

std::string toUtf8(std::u16string_view text)
{
    // The length is passed along because a view need not end in a null.
    return utf16ToUtf8(text.data(), static_cast<long>(text.size()));
}

} // namespace vx::user
