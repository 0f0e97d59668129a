// Window components: creating, finding, retyping and removing them, and
// the layout pass that docks them along the edges of their parent's
// client area; the grow box goes to one of them at the end of each pass.

#include "common/guarded.h"
#include "tulbgui/window_components.h"

#include "../window/frame_hooks.h"
#include "frames_internal.h"

#include <algorithm>
#include <vector>

namespace {

using wnd::frames::componentOfType;

// Types that dock at the top edge. relayout gives each a strip as tall as the component is now and
// as wide as the free area.
bool isTop(qulong type)
{
    return type == kWNDcomponentTop || type == kWNDcomponentTopBar || type == kWNDcomponentTopStrip
        || type == kWNDcomponentHorzHeading;
}

bool isBottom(qulong type)
{
    return type == kWNDcomponentBottomBar || type == kWNDcomponentBottom;
}

bool isLeft(qulong type)
{
    return type == kWNDcomponentLeft || type == kWNDcomponentVertHeading;
}

// Thickness used when the caller gives no positive size. The default of 0 for the top type yields
// an empty inclusive rectangle, for example 1 to 0, so that component starts with no extent.
qlong defaultSize(qulong type)
{
    switch (type) {
    case kWNDcomponentTop:
        return 0;
    case kWNDcomponentBottomBar:
        return wnd::version6() ? 22 : 20;
    case kWNDcomponentTopStrip:
    case kWNDcomponentHorzHeading:
    case kWNDcomponentVertHeading:
    case kWNDcomponentCorner:
        return 20;
    case kWNDcomponentMain:
        return 50;
    default:
        return 30;
    }
}

// Reads the window's own style bit rather than calling IsWindowVisible, which also answers no
// while an ancestor is hidden. Components of a parent that is not yet shown therefore still count
// in the layout.
bool isVisible(HWND window)
{
    return (static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & WS_VISIBLE) != 0;
}

// The window rectangle in its parent's client coordinates, inclusive.
qrect rectInParent(HWND window)
{
    RECT area {};
    GetWindowRect(window, &area);
    // A null source window means screen coordinates. Passing both corners as 2 points in one call
    // lets the system treat them as a rectangle.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&area), 2);
    return wnd::frames::fromSystemRect(area);
}

// Both edges belong to the rectangle: left 0 and right 99 make a width of 100. An empty one has
// right equal to left - 1.
int widthOf(const qrect& r)
{
    return r.right - r.left + 1;
}

int heightOf(const qrect& r)
{
    return r.bottom - r.top + 1;
}

// A planned position in the parent's client coordinates, with inclusive edges. relayout collects
// these first and moves windows only when the whole plan is settled.
struct Slot {
    HWND window;
    qrect rect;
};

// Moves a component to its slot; a size change becomes the pending float
// of its children, done when the move completes.
void moveToSlot(const Slot& slot)
{
    WNDrecord* record = wnd::recordOf(slot.window);
    if (!record)
        return;
    const qrect current = rectInParent(slot.window);
    const int dx = widthOf(slot.rect) - widthOf(current);
    const int dy = heightOf(slot.rect) - heightOf(current);
    // Nothing is sent to a component already in place, so a repeated layout pass costs it no move
    // or repaint.
    if (dx == 0 && dy == 0 && current.left == slot.rect.left && current.top == slot.rect.top)
        return;
    if (dx != 0 || dy != 0) {
        // The size difference has to be on the record before SetWindowPos, because the messages of
        // the move are handled inside that call. A component growing from 100 to 130 wide leaves a
        // pendingDx of 30.
        record->pending |= kWNDpendingFloat;
        record->pendingDx = dx;
        record->pendingDy = static_cast<qshort>(dy);
        if (wnd::frames::invalidatesOnSize(slot.window, record))
            InvalidateRect(slot.window, nullptr, TRUE);
    }
    // The bit is set only for the duration of SetWindowPos. The record is looked up again
    // afterwards, since the messages sent during the call may have destroyed the window.
    record->layoutBits |= kWNDlayoutMoved;
    // When docked strips use up the client area, a slot can come out with a negative width or
    // height; it is clamped to 0 here.
    SetWindowPos(slot.window, nullptr, slot.rect.left, slot.rect.top, std::max(0, widthOf(slot.rect)),
        std::max(0, heightOf(slot.rect)), SWP_NOZORDER | SWP_NOACTIVATE | SWP_DEFERERASE);
    if ((record = wnd::recordOf(slot.window)))
        record->layoutBits &= ~kWNDlayoutMoved;
}

// Clears the grow-box flag of the window and every component inside it,
// noting who had it.
void clearGrowBoxFlags(HWND window, std::vector<HWND>& holders)
{
    if (WNDrecord* record = wnd::recordOf(window)) {
        if (record->flags & kWNDflagShowsGrowBox)
            holders.push_back(window);
        record->flags &= ~kWNDflagShowsGrowBox;
    }
    // Goes down only through children that have a record, so component windows below a foreign
    // child window are not reached.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (wnd::recordOf(child))
            clearGrowBoxFlags(child, holders);
    }
}

// A component that had the grow box before the pass gets its flag back silently; a new holder is
// told through WNDsetWindowLong. This is why clearGrowBoxFlags notes the earlier holders before
// the search starts.
void giveGrowBox(HWND window, const std::vector<HWND>& holders)
{
    for (HWND holder : holders) {
        if (holder == window) {
            // It keeps the grow box: no change to tell it about.
            if (WNDrecord* record = wnd::recordOf(window))
                record->flags |= kWNDflagShowsGrowBox;
            return;
        }
    }
    // Setting the flag this way tells the component (WNDM_GROWBOX 2).
    WNDsetWindowLong(window, kWNDlongFlags, WNDgetWindowLong(window, kWNDlongFlags) | kWNDflagShowsGrowBox);
}

// Decided means that a visible candidate was found and the search must stop, even if that
// candidate declined the grow box.
enum class Search { Undecided, Decided };

// The first visible bottom or right component decides, each looked into
// before itself.
Search searchGrowBox(HWND window, const std::vector<HWND>& holders)
{
    // The order is the priority: bottom types come before the right one, and the main area is
    // asked last.
    for (qulong type : { kWNDcomponentBottomBar, kWNDcomponentBottom, kWNDcomponentRight, kWNDcomponentMain }) {
        const HWND component = componentOfType(window, type);
        if (!component || !isVisible(component))
            continue;
        // Undecided comes back only if the component has no visible candidate of its own inside;
        // then the component itself is considered.
        if (searchGrowBox(component, holders) == Search::Decided)
            return Search::Decided;
        const DWORD style = static_cast<DWORD>(GetWindowLongW(component, GWL_STYLE));
        // With both scroll bars there is a free corner between them, so the component gets the
        // grow box without being asked.
        if ((style & (WS_HSCROLL | WS_VSCROLL)) == (WS_HSCROLL | WS_VSCROLL)) {
            giveGrowBox(component, holders);
            return Search::Decided;
        }
        const WNDrecord* record = wnd::recordOf(component);
        if (record && record->proc && wnd::toObject(record, component, WNDM_GROWBOX, 0, 0) == 1)
            giveGrowBox(component, holders);
        // A refusal also ends the search. If a visible bottom bar does not answer 1, the right
        // component and the main area are not tried.
        return Search::Decided;
    }
    return Search::Undecided;
}

} // namespace

namespace wnd::frames {

bool isComponentType(qulong type)
{
    if (type == kWNDcomponentPlain)
        return true;
    for (qulong known : kComponentTypes) {
        if (type == known)
            return true;
    }
    return false;
}

HWND componentOfType(HWND parent, qulong type)
{
    return findComponent(parent, type);
}

bool invalidatesOnSize(HWND window, const WNDrecord* record)
{
    return record
        && ((record->flags & kWNDflagInvalidateOnSize) || record->transparentChildren > 0
            || hasThemedBackground(window));
}

// Starts from a clean state: all flags found in the tree are cleared first, then at most one
// component is given the grow box. Without the host flag on the outermost window, none has it
// afterwards. In legacy mode the flags are left untouched.
void placeGrowBox(HWND outermost)
{
    if (!outermost || legacyMode())
        return;
    std::vector<HWND> holders;
    clearGrowBoxFlags(outermost, holders);
    const WNDrecord* record = recordOf(outermost);
    if (record && (record->flags & kWNDflagGrowBoxHost))
        searchGrowBox(outermost, holders);
}

// Docks the components in the order of kComponentTypes, each cutting its strip from the free
// rectangle that the earlier ones left. With a client area 100 high (0 to 99), a top component of
// 20 takes 0 to 19 and a bottom bar of 22 takes 78 to 99, leaving 20 to 77. Changing the order of
// the types changes who gets the corners.
void relayout(HWND window)
{
    const WNDrecord* record = recordOf(window);
    if (!isReady(record) || (record->flags & kWNDflagLayoutSuspended))
        return;
    RECT client {};
    GetClientRect(window, &client);
    qrect free = fromSystemRect(client);
    std::vector<Slot> slots;
    qrect horizontalHeading {};
    bool hasHorizontalHeading = false;
    qrect verticalHeading {};
    bool hasVerticalHeading = false;
    for (qulong type : kComponentTypes) {
        const HWND component = componentOfType(window, type);
        // Hidden components take no space, but the main area is placed even while hidden.
        if (!component || (type != kWNDcomponentMain && !isVisible(component)))
            continue;
        // Only the current thickness across the docking edge is kept; the other dimension comes
        // from the free area.
        const qrect current = rectInParent(component);
        qrect slot = free;
        if (isTop(type)) {
            slot.bottom = free.top + heightOf(current) - 1;
            free.top = slot.bottom + 1;
        } else if (isBottom(type)) {
            slot.top = free.bottom - heightOf(current) + 1;
            free.bottom = slot.top - 1;
        } else if (isLeft(type)) {
            slot.right = free.left + widthOf(current) - 1;
            free.left = slot.right + 1;
        } else if (type == kWNDcomponentRight) {
            slot.left = free.right - widthOf(current) + 1;
            free.right = slot.left - 1;
        } else if (type == kWNDcomponentCorner) {
            // The corner sits where the headings meet: in the horizontal
            // heading's strip, as wide as the vertical heading reaches.
            if (hasHorizontalHeading) {
                slot = horizontalHeading;
            } else {
                slot.bottom = slot.top + heightOf(current) - 1;
            }
            // Without a vertical heading the corner is 50 wide, as both edges are inclusive.
            slot.right = hasVerticalHeading ? verticalHeading.right : slot.left + 49;
        }
        // The main area takes what is left: the slot as it stands.
        if (type == kWNDcomponentHorzHeading) {
            horizontalHeading = slot;
            hasHorizontalHeading = true;
        } else if (type == kWNDcomponentVertHeading) {
            verticalHeading = slot;
            hasVerticalHeading = true;
        }
        slots.push_back(Slot { component, slot });
    }
    // The horizontal heading starts where the main area starts, so that it
    // scrolls in step with it.
    for (Slot& slot : slots) {
        // This must wait until the loop above is done, because only then is free.left final. If a
        // vertical heading takes 0 to 39, the horizontal one starts at 40, while the corner keeps
        // the slot it was given.
        if (hasHorizontalHeading && recordOf(slot.window)->componentType == kWNDcomponentHorzHeading)
            slot.rect.left = free.left;
    }
    for (const Slot& slot : slots)
        moveToSlot(slot);
    // The search begins at the outermost window because the grow box is shared by the whole nested
    // tree, not by one parent.
    placeGrowBox(outermostComponentWindow(window));
}

} // namespace wnd::frames

namespace {

void* addComponent(
    void* parent, qulong type, qulong style, qulong flags, WNDprocClass* proc, qrect area, WNDborderStruct* border)
{
    const HWND parentWindow = wnd::resolveWindow(parent);
    const WNDrecord* parentRecord = wnd::recordOf(parentWindow);
    if (!parentRecord || type == kWNDcomponentPlain || !wnd::frames::isComponentType(type))
        return nullptr;
    // A parent holds at most one component of each type. Both the bit in its flags and the actual
    // children are checked, and either one refuses the new component.
    if ((parentRecord->flags & type) || componentOfType(parentWindow, type))
        return nullptr;
    // A component never floats and names exactly its own type.
    const qulong componentFlags = (flags & ~(kWNDflagGrowBoxHost | kWNDcomponentMask | kWNDfloatMask)) | type;
    const HWND window = wnd::createComponentWindow(parentWindow, style, componentFlags, proc, area, border);
    if (!window)
        return nullptr;
    // The parent is looked up again because creating a window runs message handlers. Its type bit
    // is set only after creation succeeded, so a failure leaves the parent unchanged.
    if (WNDrecord* record = wnd::recordOf(parentWindow)) {
        record->flags |= type;
        wnd::frames::relayout(parentWindow);
    }
    return window;
}

} // namespace

void* WNDaddWindowComponent(
    void* parent, qulong type, qulong style, qulong flags, WNDprocClass* proc, qlong size, WNDborderStruct* border)
{
    return vxguard::guarded<void*>(nullptr, [&]() -> void* {
        if (size <= 0)
            size = defaultSize(type);
        // The square from 1 to size is exactly size wide and high. Only the thickness matters for
        // a docked type, since relayout stretches the other dimension.
        return addComponent(parent, type, style, flags, proc, qrect { 1, 1, size, size }, border);
    });
}

void* WNDaddWindowComponent(
    void* parent, qulong type, qulong style, qulong flags, WNDprocClass* proc, qrect* rect, WNDborderStruct* border)
{
    return vxguard::guarded<void*>(nullptr, [&]() -> void* {
        if (!rect)
            return nullptr;
        // An empty or reversed side is replaced by the default size, and the result is written to
        // the caller's rectangle: left 10 with a default of 30 gives right 39.
        if (rect->right - rect->left + 1 <= 0)
            rect->right = rect->left + defaultSize(type) - 1;
        if (rect->bottom - rect->top + 1 <= 0)
            rect->bottom = rect->top + defaultSize(type) - 1;
        return addComponent(parent, type, style, flags, proc, *rect, border);
    });
}

// The types are a bit mask, so one call can remove several components.
void WNDremoveWindowComponents(void* parent, qulong types)
{
    try {
        const HWND parentWindow = wnd::resolveWindow(parent);
        if (!wnd::recordOf(parentWindow))
            return;
        // The windows are collected before any is destroyed, because destroying one during the
        // walk would break the sibling chain that GetWindow follows.
        std::vector<HWND> doomed;
        for (HWND child = GetWindow(parentWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            const WNDrecord* record = wnd::recordOf(child);
            if (record && (record->componentType & types))
                doomed.push_back(child);
        }
        for (HWND child : doomed)
            DestroyWindow(child);
        if (WNDrecord* record = wnd::recordOf(parentWindow)) {
            // The mask keeps the parent's other flags intact even if the caller passes bits that
            // are not component types.
            record->flags &= ~(types & kWNDcomponentMask);
            wnd::frames::relayout(parentWindow);
        }
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the components as they were.
    }
}

// Continues after the previous component in sibling order, or starts at the first child if
// previous is null. To list all matches, pass each result back in until null is returned; a
// previous window with a different parent ends the search at once.
void* WNDnextWindowComponent(void* parent, void* previous, qulong types)
{
    return vxguard::guarded<void*>(nullptr, [&]() -> void* {
        const HWND parentWindow = wnd::resolveWindow(parent);
        HWND child = nullptr;
        if (previous) {
            const HWND after = static_cast<HWND>(previous);
            if (GetParent(after) != parentWindow)
                return nullptr;
            child = GetWindow(after, GW_HWNDNEXT);
        } else {
            child = GetWindow(parentWindow, GW_CHILD);
        }
        for (; child; child = GetWindow(child, GW_HWNDNEXT)) {
            const WNDrecord* record = wnd::recordOf(child);
            if (record && (record->componentType & types))
                return child;
        }
        return nullptr;
    });
}

void* WNDgetWindowComponent(void* window, qulong types)
{
    return WNDnextWindowComponent(window, nullptr, types);
}

// All refusals come before the first change in the parent, so a false result leaves the old type
// and its bit in place. Retyping a component to the type it already has is accepted and lays the
// parent out again.
qbool WNDchangeComponentId(void* window, qulong type)
{
    return vxguard::guarded<qbool>(qfalse, [&]() -> qbool {
        const HWND target = wnd::resolveWindow(window);
        WNDrecord* record = wnd::recordOf(target);
        if (!record)
            return qfalse;
        const HWND parent = wnd::componentParent(target);
        // A window without a component parent only loses its grow box flag; the requested type is
        // not stored, although the call reports success.
        if (!parent) {
            record->flags &= ~kWNDflagShowsGrowBox;
            return qtrue;
        }
        WNDrecord* parentRecord = wnd::recordOf(parent);
        const qulong old = record->componentType;
        if (type == kWNDcomponentPlain) {
            if (old != kWNDcomponentPlain)
                parentRecord->flags &= ~old;
        } else {
            if (!wnd::frames::isComponentType(type))
                return qfalse;
            const HWND holder = componentOfType(parent, type);
            if (holder && holder != target)
                return qfalse;
            // A corner needs at least one heading in the same parent, since relayout derives its
            // place from them.
            if (type == kWNDcomponentCorner && !componentOfType(parent, kWNDcomponentHorzHeading)
                && !componentOfType(parent, kWNDcomponentVertHeading))
                return qfalse;
            if (old != kWNDcomponentPlain)
                parentRecord->flags &= ~old;
            parentRecord->flags |= type;
        }
        record->componentType = type;
        // A docked component gets its place from the layout, so the float bits go, as they do in
        // addComponent. The grow box is assigned anew by the relayout that follows.
        record->flags &= ~(kWNDfloatMask | kWNDflagShowsGrowBox);
        wnd::frames::relayout(parent);
        return qtrue;
    });
}

// Returns the former parent. Null means that nothing was moved, or that the window had no parent
// before.
void* WNDsetParent(void* window, void* parent)
{
    return vxguard::guarded<void*>(nullptr, [&]() -> void* {
        const HWND target = wnd::resolveWindow(window);
        const HWND newParent = wnd::resolveWindow(parent);
        const HWND oldParent = GetParent(target);
        if (!IsWindow(target) || oldParent == newParent)
            return nullptr;
        WNDrecord* record = wnd::recordOf(target);
        qulong type = kWNDcomponentPlain;
        if (record) {
            const HWND oldComponentParent = wnd::componentParent(target);
            WNDrecord* oldRecord = wnd::recordOf(oldComponentParent);
            WNDrecord* newRecord = wnd::recordOf(newParent);
            // The count of transparent children moves along with the window, because
            // invalidatesOnSize reads it to decide whether a parent must be repainted when its
            // size changes.
            if (record->flags & kWNDflagTransparent) {
                if (oldRecord)
                    --oldRecord->transparentChildren;
                if (newRecord)
                    ++newRecord->transparentChildren;
            }
            type = record->componentType;
            if (type != kWNDcomponentPlain) {
                // It leaves as a plain window and is registered again in
                // the new parent, which may refuse its type.
                record->componentType = kWNDcomponentPlain;
                if (oldRecord) {
                    // Releasing the bit lets the old parent accept another component of this type.
                    oldRecord->flags &= ~type;
                    wnd::frames::relayout(oldComponentParent);
                }
            }
        }
        SetParent(target, newParent);
        // This has to follow SetParent, as the parent is looked up from the window itself. The
        // result is not checked: if the type is refused, the window stays in the new parent as a
        // plain one.
        if (type != kWNDcomponentPlain)
            WNDchangeComponentId(target, type);
        return oldParent;
    });
}
