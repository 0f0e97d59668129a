// How wide each border type is: the non-client area that a window's border
// takes from its client area, also used to inset or inflate rectangles.

#include "tulbgui/borders.h"

#include "frames_internal.h"

#include "../window/frame_hooks.h"
#include "tulbgui/theme.h"
#include "vx/win_system.h"

#include <algorithm>

namespace {

// Widths come from caller data: keep them within what a window can have.
constexpr int kMaxSide = 0x7FFF;

int clampSide(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, 0, kMaxSide));
}

wnd::frames::BorderInsets uniform(int width)
{
    return wnd::frames::BorderInsets { width, width, width, width };
}

// With a visual style the themed types take the margins of the content
// rect of a themed edit field or list view (a group box counts a top or
// bottom margin of 1 as 3); without one the classic 2.
wnd::frames::BorderInsets themedInsets(int controlType, bool groupBox)
{
    const qrect outer { 0, 0, 99, 99 };
    qrect content {};
    if (!WNDgetThemeState(nullptr) || !WNDgetThemeContentRect(controlType, 0, &outer, &content))
        return uniform(2);
    wnd::frames::BorderInsets insets { clampSide(content.left - outer.left), clampSide(content.top - outer.top),
        clampSide(outer.right - content.right), clampSide(outer.bottom - content.bottom) };
    if (groupBox) {
        if (insets.top == 1)
            insets.top = 3;
        if (insets.bottom == 1)
            insets.bottom = 3;
    }
    return insets;
}

} // namespace

namespace wnd::frames {

BorderInsets borderInsets(const WNDborderStruct& border)
{
    switch (border.type) {
    case kWNDborderNone:
    case kWNDborderInvisible:
        return {};
    case kWNDborderPen:
        return uniform(clampSide(border.pen.width));
    case kWNDborderRaisedRings:
    case kWNDborderSunkenRings:
        return uniform(clampSide(static_cast<long long>(border.value1) + border.value2 + border.value3));
    case kWNDborderShadow:
    case kWNDborderShadow2:
    case kWNDborderShadowNotify: {
        const int pen = clampSide(border.pen.width);
        return BorderInsets { pen, pen, clampSide(static_cast<long long>(pen) + border.value1),
            clampSide(static_cast<long long>(pen) + border.value2) };
    }
    case kWNDborderThinSunken:
    case kWNDborderThinRaised:
        return uniform(1);
    case kWNDborderEdit:
    case kWNDborderThemedEdit:
        return themedInsets(kThemeEdit, false);
    case kWNDborderButtonFace:
    case kWNDborderThemedList:
        return themedInsets(kThemeListView, false);
    case kWNDborderGroupBox:
        return themedInsets(kThemeListView, true);
    case kWNDborderThemedEdit2:
    case kWNDborderThemedEdit3:
        if (version6())
            return {};
        return themedInsets(kThemeEdit, false);
    default:
        // 2, 3, 6, 7, 34 and every type not named.
        return uniform(2);
    }
}

void adjustByBorder(HWND window, RECT& rect, const WNDborderStruct& border, bool inflate)
{
    if (border.type == kWNDborderCustom) {
        // Only the window's object knows this border; it adjusts the rect.
        toObject(recordOf(window), window, WNDM_BORDERSIZE, inflate ? 1 : 0, reinterpret_cast<LPARAM>(&rect));
        return;
    }
    const BorderInsets insets = borderInsets(border);
    if (inflate) {
        rect.left -= insets.left;
        rect.top -= insets.top;
        rect.right += insets.right;
        rect.bottom += insets.bottom;
        return;
    }
    rect.left += insets.left;
    rect.top += insets.top;
    rect.right -= insets.right;
    rect.bottom -= insets.bottom;
}

void deflateByBorder(HWND window, WNDrecord& record, RECT& rect)
{
    if (record.state & kWNDstateNoBorderInset)
        return;
    adjustByBorder(window, rect, record.border, false);
    // A frame wider than the window leaves an empty client area, never one
    // turned inside out.
    rect.right = std::max(rect.right, rect.left);
    rect.bottom = std::max(rect.bottom, rect.top);
    // In legacy mode the layer keeps the scroll bars itself: they are drawn
    // in the non-client area too.
    if (legacyMode()) {
        if (record.style & WS_VSCROLL)
            rect.right = std::max(rect.left, rect.right - GetSystemMetrics(SM_CXVSCROLL));
        if (record.style & WS_HSCROLL)
            rect.bottom = std::max(rect.top, rect.bottom - GetSystemMetrics(SM_CYHSCROLL));
    }
}

} // namespace wnd::frames

namespace {

void adjustQrect(void* window, qrect* rect, WNDborderStruct* border, bool inflate)
{
    if (!rect || !border)
        return;
    RECT system = wnd::frames::toSystemRect(*rect);
    wnd::frames::adjustByBorder(wnd::resolveWindow(window), system, *border, inflate);
    *rect = wnd::frames::fromSystemRect(system);
}

} // namespace

void WNDinsetBorderRect(void* window, qrect* rect, WNDborderStruct* border)
{
    try {
        adjustQrect(window, rect, border, false);
    } catch (...) {
        // Nothing leaves the entry; a throw leaves the caller's rectangle as it was.
    }
}

void WNDinflateBorderRect(void* window, qrect* rect, WNDborderStruct* border)
{
    try {
        adjustQrect(window, rect, border, true);
    } catch (...) {
        // Nothing leaves the entry; a throw leaves the caller's rectangle as it was.
    }
}

qbool WNDisBorderExternal(void*, qshort)
{
    return qfalse;
}
