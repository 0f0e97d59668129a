/*
 * Finds which component grows or shrinks when an edge of a component window is dragged. Components
 * are treated as stacked around the main area, so an edge between two neighbours belongs to the
 * one farther from the main area. sizingEdgeOwner first turns a corner into an equivalent heading
 * or main area, then asks the function for the drag's axis, and finally checks the owner's
 * sizeable flag.
 */
#include "sizing_edge_owner.h"

#include "window_record.h"

#include <initializer_list>

namespace {

// The first of the types that exists among the parent's children and is
// visible.
HWND firstVisible(HWND parent, std::initializer_list<qulong> types)
{
    // The order of the list is the order of preference, so callers name the nearest neighbour
    // first and a hidden one is passed over for the next.
    for (qulong type : types) {
        const HWND component = wnd::findComponent(parent, type);
        if (component && IsWindowVisible(component))
            return component;
    }
    return nullptr;
}

// A null window means that no component's size depends on the edge; leading names the edge of the
// owner that moves.
struct Owner {
    HWND window = nullptr;
    bool leading = false;
};

// From top to bottom the order is top, top bar, top strip, heading, main, bottom, bottom bar.
// Those above main are sized by their trailing edge, those below by their leading edge. Dragging
// main's lower edge therefore moves the upper edge of the bottom component, or of the bottom bar
// when the former is hidden.
Owner verticalOwner(HWND window, qulong type, HWND parent, bool leading)
{
    switch (type) {
    case kWNDcomponentTop:
    case kWNDcomponentTopBar:
    case kWNDcomponentTopStrip:
    case kWNDcomponentHorzHeading:
        if (!leading)
            return { window, false };
        // The top edge belongs to the bar above, which moves its bottom.
        switch (type) {
        case kWNDcomponentTopBar:
            return { firstVisible(parent, { kWNDcomponentTop }), false };
        case kWNDcomponentTopStrip:
            return { firstVisible(parent, { kWNDcomponentTopBar, kWNDcomponentTop }), false };
        case kWNDcomponentHorzHeading:
            return { firstVisible(parent, { kWNDcomponentTopStrip, kWNDcomponentTopBar, kWNDcomponentTop }), false };
        default:
            return {};
        }
    case kWNDcomponentMain:
        if (leading)
            return { firstVisible(parent,
                         { kWNDcomponentHorzHeading, kWNDcomponentTopStrip, kWNDcomponentTopBar, kWNDcomponentTop }),
                false };
        return { firstVisible(parent, { kWNDcomponentBottom, kWNDcomponentBottomBar }), true };
    case kWNDcomponentBottomBar:
    case kWNDcomponentBottom:
        if (leading)
            return { window, true };
        if (type == kWNDcomponentBottom)
            return { firstVisible(parent, { kWNDcomponentBottomBar }), true };
        // The bottom bar has no component beneath it to resize.
        return {};
    default:
        return {};
    }
}

// The same scheme across: left, heading, main, right.
Owner horizontalOwner(HWND window, qulong type, HWND parent, bool leading)
{
    switch (type) {
    case kWNDcomponentLeft:
        return leading ? Owner {} : Owner { window, false };
    case kWNDcomponentVertHeading:
        if (!leading)
            return { window, false };
        return { firstVisible(parent, { kWNDcomponentLeft }), false };
    case kWNDcomponentMain:
        if (leading)
            return { firstVisible(parent, { kWNDcomponentVertHeading, kWNDcomponentLeft }), false };
        return { firstVisible(parent, { kWNDcomponentRight }), true };
    case kWNDcomponentRight:
        return leading ? Owner { window, true } : Owner {};
    default:
        return {};
    }
}

} // namespace

namespace wnd {

bool sizingEdgeOwner(HWND& window, bool vertical, bool& leading)
{
    const WNDrecord* record = recordOf(window);
    const HWND parent = componentParent(window);
    if (!record || !parent) {
        window = nullptr;
        return false;
    }
    qulong type = record->componentType;
    HWND subject = window;
    bool edge = leading;
    if (type == kWNDcomponentCorner) {
        // The corner's leading edge is that of the heading across the same
        // axis; its trailing edge is the main area's leading edge.
        const qulong heading = vertical ? kWNDcomponentHorzHeading : kWNDcomponentVertHeading;
        // Example: on the vertical axis a corner's lower edge becomes main's upper edge, which
        // then resolves to the horizontal heading if that is visible.
        subject = findComponent(parent, edge ? heading : kWNDcomponentMain);
        type = edge ? heading : kWNDcomponentMain;
        edge = true;
        if (!subject) {
            window = nullptr;
            return false;
        }
    }
    const Owner owner
        = vertical ? verticalOwner(subject, type, parent, edge) : horizontalOwner(subject, type, parent, edge);
    // The window is replaced even when the result is false, so a non-null window with false means
    // an owner that lacks the sizeable flag. Without an owner, leading keeps the caller's value.
    window = owner.window;
    if (!owner.window)
        return false;
    leading = owner.leading;
    const WNDrecord* ownerRecord = recordOf(owner.window);
    return ownerRecord && (ownerRecord->flags & kWNDflagSizeable);
}

} // namespace wnd
