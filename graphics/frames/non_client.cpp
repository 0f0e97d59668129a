// The non-client area of component windows: the border, the square
// between two system scroll bars, and the grow box, which either sits in
// that square or is hosted by one of the components at the bottom right.

#include "common/guarded.h"
#include "tulbgui/borders.h"
#include "tulbgui/colors.h"

#include "frames_internal.h"

#include "../drawing/drawing_internal.h"
#include "../window/frame_hooks.h"
#include "tulbgui/theme.h"
#include "vx/win_system.h"

namespace {
constexpr DWORD kBothScrollBars = WS_HSCROLL | WS_VSCROLL;

bool hasBothScrollBars(HWND window)
{
    return (static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & kBothScrollBars) == kBothScrollBars;
}

// The client area's origin in window coordinates.
POINT clientOrigin(HWND window)
{
    POINT origin { 0, 0 };
    ClientToScreen(window, &origin);
    RECT area {};
    GetWindowRect(window, &area);
    return POINT { origin.x - area.left, origin.y - area.top };
}

qrect offset(const qrect& r, int dx, int dy)
{
    return qrect { r.left + dx, r.top + dy, r.right + dx, r.bottom + dy };
}

enum class GrowBox { None, ScrollCorner, Hosted };

// Whether and where the window shows its grow box; the rect comes back in
// window coordinates.
GrowBox growBoxOf(HWND window, qrect& windowRect)
{
    const WNDrecord* record = wnd::recordOf(window);
    if (!record || !wnd::isReady(record) || !(record->flags & kWNDflagShowsGrowBox) || wnd::legacyMode())
        return GrowBox::None;
    RECT inner = wnd::frames::toSystemRect(wnd::frames::windowArea(window));
    wnd::frames::adjustByBorder(window, inner, record->border, false);
    const wnd::WindowModule& m = wnd::loadGrowBox();
    windowRect = qrect { inner.right - 1 - m.growBoxWidth + 3, inner.bottom - 1 - m.growBoxHeight + 3, inner.right - 1,
        inner.bottom - 1 };
    if (hasBothScrollBars(window))
        return GrowBox::ScrollCorner;
    // The component decides whether it shows the grow box in its client
    // area, and may move it.
    const POINT origin = clientOrigin(window);
    qrect client = offset(windowRect, -origin.x, -origin.y);
    if (wnd::toObject(record, window, WNDM_GROWBOX, 1, reinterpret_cast<LPARAM>(&client)) != 1)
        return GrowBox::None;
    windowRect = offset(client, origin.x, origin.y);
    return GrowBox::Hosted;
}

// The square between the two system scroll bars, inside the border, in
// the frame's coordinates; at the bottom left with scroll bars on the left.
qrect scrollCorner(HWND window, const WNDrecord& record, const qrect& area)
{
    RECT inner = wnd::frames::toSystemRect(area);
    wnd::frames::adjustByBorder(window, inner, record.border, false);
    const qrect in = wnd::frames::fromSystemRect(inner);
    const int width = GetSystemMetrics(SM_CXHSCROLL);
    const int height = GetSystemMetrics(SM_CYHSCROLL);
    if (record.flags & kWNDflagLeftScrollBar)
        return qrect { in.left, in.bottom - height + 1, in.left + width - 1, in.bottom };
    return qrect { in.right - width + 1, in.bottom - height + 1, in.right, in.bottom };
}

// Paints the frame of a window at the area of the context: the border,
// the scroll-bar corner and a grow box there.
void paintFrame(HWND window, HDC dc, const qrect& area)
{
    const WNDrecord* record = wnd::recordOf(window);
    if (!record)
        return;
    const bool bothBars = hasBothScrollBars(window);
    if (record->border.type == kWNDborderNone && !bothBars)
        return;
    wnd::frames::paintBorder(window, dc, area, record->border);
    if (!(record = wnd::recordOf(window)) || !bothBars)
        return;
    const qrect corner = scrollCorner(window, *record, area);
    qrect growBox {};
    const GrowBox shown = growBoxOf(window, growBox);
    if (shown != GrowBox::None) {
        wnd::frames::fillWithColor(dc, corner, kColorButtonFace);
    } else {
        WNDcolorQuery defaults {};
        defaults.background = kColorButtonFace;
        defaults.foreground = kColorButtonFace;
        WNDcolorQuery colours = wnd::frames::colorQuery(window, 0, defaults);
        // An object that keeps the default colour (a field given no colours
        // of its own) leaves the square its default, the button face.
        if (colours.background == kColorDefault)
            colours.background = kColorButtonFace;
        if (colours.foreground == kColorDefault)
            colours.foreground = kColorButtonFace;
        wnd::frames::fillWithPattern(dc, corner, colours);
    }
    if (shown == GrowBox::ScrollCorner)
        wnd::frames::drawGrowBox(window, dc, offset(growBox, area.left, area.top));
}

} // namespace

namespace wnd::frames {

qrect windowArea(HWND window)
{
    RECT area {};
    GetWindowRect(window, &area);
    return qrect { 0, 0, area.right - area.left - 1, area.bottom - area.top - 1 };
}

HWND outermostComponentWindow(HWND window)
{
    if (!recordOf(window))
        return nullptr;
    while (const HWND parent = componentParent(window))
        window = parent;
    return window;
}

bool hostMaximised(HWND window)
{
    const HWND outer = outermostComponentWindow(window);
    const HWND host = outer ? GetParent(outer) : nullptr;
    return host && IsZoomed(host);
}

bool growBoxWindowRect(HWND window, qrect& rect)
{
    return growBoxOf(window, rect) != GrowBox::None;
}

void drawGrowBox(HWND window, HDC dc, const qrect& rect)
{
    if (hostMaximised(window) || gdi::optionClickOn())
        return;
    qrect themed = rect;
    if (WNDdrawThemeControl(window, dc, kThemeSizeBox, 0, &themed))
        return;
    fillWithColor(dc, rect, kColorButtonFace);
    const WindowModule& m = loadGrowBox();
    if (!m.growBox)
        return;
    // The size-box bitmap's grip starts 3 pixels in.
    const HDC source = CreateCompatibleDC(dc);
    const HGDIOBJ previous = SelectObject(source, m.growBox);
    BitBlt(dc, rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, source, 3, 3, SRCCOPY);
    SelectObject(source, previous);
    DeleteDC(source);
}

LRESULT paintNonClient(HWND window, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    if (gdi::optionClickOn())
        return 0;
    DefWindowProcW(window, WM_NCPAINT, 1, 0);
    if (!recordOf(window))
        return 0;
    const HDC dc = GetWindowDC(window);
    if (!dc)
        return 0;
    paintFrame(window, dc, windowArea(window));
    ReleaseDC(window, dc);
    return 0;
}

void paintChildFrame(HWND child, WNDchildPaint* paint)
{
    if (!paint || !paint->dc || gdi::optionClickOn())
        return;
    paintFrame(child, paint->dc, fromSystemRect(paint->childRect));
}

bool growBoxHit(HWND window, POINT screen)
{
    qrect box {};
    if (hostMaximised(window) || !growBoxWindowRect(window, box))
        return false;
    RECT area {};
    GetWindowRect(window, &area);
    const int x = screen.x - area.left;
    const int y = screen.y - area.top;
    return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

void drawHostedGrowBox(HWND window, HDC dc)
{
    qrect box {};
    if (!dc || growBoxOf(window, box) != GrowBox::Hosted)
        return;
    const POINT origin = clientOrigin(window);
    drawGrowBox(window, dc, offset(box, -origin.x, -origin.y));
}

} // namespace wnd::frames

qbool WNDgetGrowBoxRect(void* window, qrect* rect)
{
    return vxguard::guarded<qbool>(qfalse, [&]() -> qbool {
        const HWND target = wnd::resolveWindow(window);
        qrect box {};
        const GrowBox shown = growBoxOf(target, box);
        if (shown == GrowBox::None)
            return qfalse;
        if (rect) {
            const POINT origin = clientOrigin(target);
            *rect = offset(box, -origin.x, -origin.y);
        }
        return shown == GrowBox::Hosted ? qtrue : qfalse;
    });
}
