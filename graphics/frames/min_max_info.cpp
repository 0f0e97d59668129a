// The minimum and maximum track sizes of a component window: what its
// scroll bars, frame, docked components and edge-following children need,
// and what its parent leaves it.

#include "tulbgui/window_components.h"

#include "frames_internal.h"

#include <algorithm>

namespace {

constexpr int kMinimumSide = 4;
constexpr int kScrollBarAllowance = 16 + 4;
constexpr int kUnboundedTrack = 15000;

// True while the maximum of a window is being worked out from its parent:
// the children asked meanwhile answer the unbounded maximum, which ends
// the recursion.
bool g_computingForParent = false;

struct Need {
    int width = 0;
    int height = 0;
};

qulong typeOf(HWND window)
{
    const WNDrecord* record = wnd::recordOf(window);
    return record ? record->componentType : 0;
}

qpoint minimumTrackSize(HWND window);

// What a window's client area must hold for its visible children other
// than the excluded one.
Need childrenNeed(HWND window, HWND excluded)
{
    RECT client {};
    GetClientRect(window, &client);
    int plainWidth = 0;
    int plainHeight = 0;
    int sideWidths = 0;
    int stripHeights = 0;
    int widestMinimum = 0;
    int tallestMinimum = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (child == excluded || !(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE))
            continue;
        // A component window's own minimum is the answer unless its object
        // says otherwise.
        MINMAXINFO info {};
        info.ptMaxTrackSize = POINT { kUnboundedTrack, kUnboundedTrack };
        if (wnd::recordOf(child)) {
            const qpoint minimum = minimumTrackSize(child);
            info.ptMinTrackSize = POINT { minimum.x, minimum.y };
        }
        SendMessageW(child, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        RECT area {};
        GetWindowRect(child, &area);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
        const qulong type = typeOf(child);
        const WNDrecord* record = wnd::recordOf(child);
        if (type == kWNDcomponentPlain && record) {
            const qulong bits = record->flags & kWNDfloatMask;
            if ((bits & 0x3) == kWNDfloatRightMin)
                plainWidth = std::max<int>(plainWidth, area.left + info.ptMinTrackSize.x + (client.right - area.right));
            if ((bits & 0xC) == kWNDfloatBottomMin)
                plainHeight
                    = std::max<int>(plainHeight, area.top + info.ptMinTrackSize.y + (client.bottom - area.bottom));
            continue;
        }
        switch (type) {
        case kWNDcomponentLeft:
        case kWNDcomponentRight:
        case kWNDcomponentVertHeading:
            sideWidths += area.right - area.left;
            tallestMinimum = std::max<int>(tallestMinimum, info.ptMinTrackSize.y);
            break;
        case kWNDcomponentMain:
            widestMinimum = std::max<int>(widestMinimum, info.ptMinTrackSize.x);
            tallestMinimum = std::max<int>(tallestMinimum, info.ptMinTrackSize.y);
            break;
        case kWNDcomponentTop:
        case kWNDcomponentTopBar:
        case kWNDcomponentBottomBar:
        case kWNDcomponentBottom:
        case kWNDcomponentTopStrip:
        case kWNDcomponentHorzHeading:
            widestMinimum = std::max<int>(widestMinimum, info.ptMinTrackSize.x);
            stripHeights += area.bottom - area.top;
            break;
        default:
            break;
        }
    }
    return Need { std::max(plainWidth, sideWidths + widestMinimum),
        std::max(plainHeight, stripHeights + tallestMinimum) };
}

qpoint minimumTrackSize(HWND window)
{
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    RECT area {};
    GetWindowRect(window, &area);
    RECT client {};
    GetClientRect(window, &client);
    const int frameWidth = (area.right - area.left) - client.right;
    const int frameHeight = (area.bottom - area.top) - client.bottom;
    const Need need = childrenNeed(window, nullptr);
    return qpoint { kMinimumSide + ((style & WS_VSCROLL) ? kScrollBarAllowance : 0) + frameWidth + need.width,
        kMinimumSide + ((style & WS_HSCROLL) ? kScrollBarAllowance : 0) + frameHeight + need.height };
}

void computeMinMax(HWND window, WNDminMaxInfo& info)
{
    info.minTrackSize = minimumTrackSize(window);
    const HWND parent = wnd::componentParent(window);
    if (!parent || g_computingForParent) {
        info.maxTrackSize = qpoint { kUnboundedTrack, kUnboundedTrack };
        return;
    }
    // What the parent's client area leaves after its other children.
    g_computingForParent = true;
    const Need others = childrenNeed(parent, window);
    g_computingForParent = false;
    RECT parentClient {};
    GetClientRect(parent, &parentClient);
    info.maxTrackSize.x = std::max<qlong>(info.minTrackSize.x, parentClient.right - others.width);
    info.maxTrackSize.y = std::max<qlong>(info.minTrackSize.y, parentClient.bottom - others.height);
}

} // namespace

void WNDgetMinMaxInfo(void* window, WNDminMaxInfo* info)
{
    if (!info)
        return;
    try {
        const HWND target = wnd::resolveWindow(window);
        if (!IsWindow(target))
            return;
        computeMinMax(target, *info);
    } catch (...) {
        // Nothing leaves the entry; a throw leaves the caller's limits as filled so far and clears the reentry flag.
        g_computingForParent = false;
    }
}
