// Window backgrounds: plain and system colours by kind, the background of
// an owning window shown through its children (patterns aligned to the
// owner), and skin bitmaps tiled, stretched or aligned over the owner.

#include "tulbgui/backgrounds.h"
#include "common/guarded.h"

#include "../drawing/drawing_internal.h"
#include "../window/frame_hooks.h"
#include "../window/offscreen_paint_state.h"
#include "frames_internal.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/geometry.h"
#include "tulbgui/window_components.h"

#include <algorithm>

namespace {
constexpr qcol kEntryMenu = kColorMenu;
constexpr qcol kWhiteColor = 0x00FFFFFF;

qulong kindOf(const WNDrecord* record)
{
    return record ? static_cast<qulong>(record->userValue) : 0;
}

// The window whose background shows through: up through parents of the
// parent-background kind, to the first that has another kind (or the
// outermost). An outermost owner that is not a main area lends the job to
// its main area.
HWND findOwner(HWND window)
{
    HWND owner = window;
    while (kindOf(wnd::recordOf(owner)) == kWNDbackgroundParent) {
        const HWND parent = wnd::componentParent(owner);
        if (!parent)
            break;
        owner = parent;
    }
    const WNDrecord* record = wnd::recordOf(owner);
    if (record && !wnd::componentParent(owner) && record->componentType != kWNDcomponentMain) {
        if (const HWND main = wnd::findComponent(owner, kWNDcomponentMain))
            owner = main;
    }
    return owner;
}

// The owner's client area in the coordinates of the window's context.
qrect ownerArea(HWND window, HWND owner, bool nonClientContext)
{
    RECT client {};
    GetClientRect(owner, &client);
    MapWindowPoints(owner, window, reinterpret_cast<POINT*>(&client), 2);
    if (nonClientContext) {
        // A window context starts at the frame, not at the client area.
        POINT origin { 0, 0 };
        ClientToScreen(window, &origin);
        RECT area {};
        GetWindowRect(window, &area);
        OffsetRect(&client, origin.x - area.left, origin.y - area.top);
    }
    qrect paint {};
    if (gdi::currentPaintRect(paint))
        OffsetRect(&client, -paint.left, -paint.top);
    return wnd::frames::fromSystemRect(client);
}

// True for a context whose origin is the window's frame (the non-client
// painting context) rather than its client area.
bool isWindowContext(HWND window, HDC dc)
{
    POINT origin {};
    if (!GetDCOrgEx(dc, &origin))
        return false;
    RECT area {};
    GetWindowRect(window, &area);
    POINT client { 0, 0 };
    ClientToScreen(window, &client);
    return origin.x == area.left && origin.y == area.top && (client.x != area.left || client.y != area.top);
}

int positiveModulo(int value, int by)
{
    const int m = value % by;
    return m < 0 ? m + by : m;
}

void drawSkin(HDC dc, HBITMAP bitmap, HBITMAP mask, qbyte mode, const qrect& area, const qrect& rect)
{
    BITMAP info {};
    if (!GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, rect.left, rect.top, rect.right + 1, rect.bottom + 1);
    qrect source { 0, 0, info.bmWidth - 1, info.bmHeight - 1 };
    if (mode == kWNDskinTile) {
        // Tiles start at the owner's origin; only those over the rect are
        // drawn.
        const int firstX = area.left + ((std::max(rect.left, area.left) - area.left) / info.bmWidth) * info.bmWidth;
        const int firstY = area.top + ((std::max(rect.top, area.top) - area.top) / info.bmHeight) * info.bmHeight;
        for (int y = firstY; y <= std::min(rect.bottom, area.bottom); y += info.bmHeight) {
            for (int x = firstX; x <= std::min(rect.right, area.right); x += info.bmWidth) {
                qrect tile { x, y, x + info.bmWidth - 1, y + info.bmHeight - 1 };
                GDIdrawBitmap(dc, bitmap, mask, &source, &tile, qfalse);
            }
        }
    } else if (mode == kWNDskinStretch) {
        qrect target = area;
        GDIdrawBitmap(dc, bitmap, mask, &source, &target, qtrue);
    } else {
        qrect target = area;
        GDIalignPicture(target, source, mode, qfalse, qfalse, qfalse, qfalse);
        GDIdrawBitmap(dc, bitmap, mask, &source, &target, qfalse);
    }
    RestoreDC(dc, saved);
}

// The colour a kind fills with, or false for a kind that draws nothing.
bool kindColor(const WNDrecord* record, qulong kind, HDC dc, qcol& color)
{
    if (kind >= 1 && kind <= 4) {
        color = kColorButtonFace;
    } else if (kind == kWNDbackgroundWindow) {
        color = kColorWindow;
    } else if (kind == 6 || kind == 7) {
        color = kEntryMenu;
    } else if (kind == kWNDbackgroundExtraColor) {
        color = record && record->extraValue ? record->extraValue : kColorHighlight;
    } else if (kind >= kWNDbackgroundTextColor && kind < kWNDbackgroundExtraColor) {
        color = dc ? GetTextColor(dc) : 0;
    } else {
        return false;
    }
    return true;
}

qbool drawBackground(HWND window, HDC dc, qrect* rect, qulong kind)
{
    const WNDrecord* record = wnd::recordOf(window);
    qulong query = 0;
    if (kind == kWNDbackgroundQueryKind || kind == kWNDbackgroundQuerySkin)
        query = kind;
    if (kind >= kWNDbackgroundOwn && kind <= kWNDbackgroundQuerySkin)
        kind = kindOf(record);
    if (gdi::optionClickOn() && !query)
        query = kWNDbackgroundQueryKind;
    if (!query && (!dc || !rect))
        return qfalse;
    if (kind == kWNDbackgroundParent || (record && record->skinBitmap)) {
        const HWND owner = findOwner(window);
        const WNDrecord* ownerRecord = wnd::recordOf(owner);
        const bool ownerSkin = ownerRecord && ownerRecord->skinBitmap;
        kind = ownerSkin ? 0 : kindOf(ownerRecord);
        if (kind == 0) {
            const bool skinned = ownerSkin || (record && record->skinBitmap);
            if (query == kWNDbackgroundQuerySkin)
                return skinned ? qtrue : qfalse;
            if (query)
                return qtrue;
            WNDcolorQuery colors {};
            colors.background = kWhiteColor;
            colors.foreground = kWhiteColor;
            colors = wnd::frames::colorQuery(owner, 1, colors);
            GDIsetTextColor(dc, colors.foreground);
            GDIsetBkColor(dc, colors.background);
            const qrect area = ownerArea(window, owner, isWindowContext(window, dc));
            if (colors.pattern != 0 && colors.pattern != 1) {
                // The pattern lines up with the owner's origin, whichever
                // child paints it.
                POINT previous {};
                SetBrushOrgEx(dc, positiveModulo(area.left, 8), positiveModulo(area.top, 8), &previous);
                void* brush = GDIcreateBrush(colors.pattern < kGDIpatternCount ? colors.pattern : 0);
                GDIfillRect(dc, rect, brush);
                GDIdeleteObject(brush);
                SetBrushOrgEx(dc, previous.x, previous.y, nullptr);
            }
            const WNDrecord* skinRecord = ownerSkin ? ownerRecord : record;
            if (skinRecord && skinRecord->skinBitmap)
                drawSkin(dc, skinRecord->skinBitmap, skinRecord->skinMask, skinRecord->skinMode, area, *rect);
            return qtrue;
        }
        record = ownerRecord;
    }
    if (query == kWNDbackgroundQuerySkin)
        return qfalse;
    qcol color = 0;
    const bool draws = kindColor(record, kind, dc, color);
    if (query)
        return draws ? qtrue : qfalse;
    if (!draws)
        return qfalse;
    const qulong previous = GDIsetTextColor(dc, color);
    GDIfillRect(dc, rect, GDIgetStockBrush(4));
    SetTextColor(dc, previous);
    return qtrue;
}

} // namespace

namespace wnd::frames {

bool hasThemedBackground(HWND window)
{
    const WNDrecord* record = recordOf(window);
    if (!record)
        return false;
    return record->userValue == static_cast<qlong>(kWNDbackgroundParent) || record->skinBitmap;
}

} // namespace wnd::frames

qbool WNDdrawThemeBackground(void* window, void* dc, qrect* rect, qulong kind)
{
    return vxguard::guarded<qbool>(qfalse,
        [&]() -> qbool { return drawBackground(wnd::resolveWindow(window), static_cast<HDC>(dc), rect, kind); });
}
