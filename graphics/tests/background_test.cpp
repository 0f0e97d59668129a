// Themed borders with the visual style on and off, backgrounds in their
// colours, skins shared by key and drawn from their owner's origin, and
// the selection overlay.

#include "frame_test_support.h"

#include "tulbgui/backgrounds.h"
#include "tulbgui/drawing.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/selection_overlay.h"
#include "tulbgui/theme.h"
#include "vx/system_settings.h"

#include <vector>

using namespace frame_test;

namespace {

// A small memory context to paint backgrounds into.
class Surface {
public:
    Surface(int width, int height)
    {
        const HDC screen = GetDC(nullptr);
        m_dc = CreateCompatibleDC(screen);
        m_bitmap = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        m_previous = SelectObject(m_dc, m_bitmap);
        clear();
    }
    ~Surface()
    {
        SelectObject(m_dc, m_previous);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void clear()
    {
        const RECT all { 0, 0, 100, 100 };
        FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    HDC dc() const { return m_dc; }
    COLORREF at(int x, int y) const { return GetPixel(m_dc, x, y); }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
};

// A bitmap of one row of colours.
HBITMAP rowBitmap(std::initializer_list<COLORREF> colours)
{
    const HDC screen = GetDC(nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, static_cast<int>(colours.size()), 1);
    const HDC dc = CreateCompatibleDC(screen);
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    int x = 0;
    for (COLORREF colour : colours)
        SetPixel(dc, x++, 0, colour);
    SelectObject(dc, previous);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

class Backgrounds : public FrameTest { };

// The themed border types take the content margins of the themed edit
// field or list view and draw its frame while the visual style is on, and
// their classic sunken edge of 2 while it is off.
TEST_F(Backgrounds, ThemedBordersFollowTheVisualStyle)
{
    struct Row {
        qshort type;
        qrect classic;
        qrect themed;
    };
    const Row rows[] = {
        { 32, { 2, 2, 97, 97 }, { 1, 1, 98, 98 } },
        { 33, { 2, 2, 97, 97 }, { 1, 1, 98, 98 } },
        { 12, { 2, 2, 97, 97 }, { 1, 1, 98, 98 } },
        { 11, { 2, 2, 97, 97 }, { 1, 1, 98, 98 } },
        { 38, { 2, 2, 97, 97 }, { 1, 3, 98, 96 } }, // a margin of 1 counts as 3 at top and bottom
        { 39, { 2, 2, 97, 97 }, { 1, 1, 98, 98 } },
    };
    for (const bool on : { false, true }) {
        vxVisualStylesSetEnabled(on ? TRUE : FALSE);
        for (const Row& row : rows) {
            WNDborderStruct frame = border(row.type);
            qrect rect { 0, 0, 99, 99 };
            WNDinsetBorderRect(nullptr, &rect, &frame);
            EXPECT_EQ(rect, on ? row.themed : row.classic) << "type " << row.type << (on ? " themed" : "");
        }
        // Painted: the edit field's frame, or the classic shadow.
        Surface surface(10, 10);
        WNDborderStruct frame = border(32);
        qrect rect { 0, 0, 9, 9 };
        WNDpaintBorder(nullptr, surface.dc(), &rect, &frame);
        EXPECT_EQ(surface.at(0, 0), on ? RGB(122, 122, 122) : GetSysColor(COLOR_BTNSHADOW));
        EXPECT_EQ(surface.at(5, 5), RGB(0, 0, 0)) << "the content is left alone";
    }
    vxVisualStylesSetEnabled(FALSE);
}

TEST_F(Backgrounds, EachKindPaintsItsColour)
{
    HWND window = component("window", nullptr, qrect { 0, 0, 19, 19 });
    ASSERT_TRUE(window);
    Surface surface(10, 10);
    const COLORREF black = RGB(0, 0, 0);
    struct Row {
        qulong own; // the window's kind (index -22)
        qulong extra; // index -28
        qulong kind;
        bool drawn;
        COLORREF colour;
    };
    const Row rows[] = {
        { 0, 0, 0, false, black },
        { 0, 0, 1, true, GetSysColor(COLOR_BTNFACE) },
        { 0, 0, 4, true, GetSysColor(COLOR_BTNFACE) },
        { 0, 0, 5, true, GetSysColor(COLOR_WINDOW) },
        { 0, 0, 7, true, GetSysColor(COLOR_MENU) },
        { 0, 0, 100, true, RGB(1, 2, 3) }, // the context's text colour
        { 0, 0, 253, true, GetSysColor(COLOR_HIGHLIGHT) },
        { 0, RGB(200, 0, 0), 253, true, RGB(200, 0, 0) },
        { 6, 0, 255, true, GetSysColor(COLOR_MENU) },
        { 0, 0, 255, false, black },
        { 5, 0, 256, true, black }, // a query draws nothing
        { 0, 0, 256, false, black },
        { 5, 0, 257, false, black }, // no skin
        { 0, 0, 300, false, black },
    };
    for (const Row& row : rows) {
        WNDsetWindowLong(window, kWNDlongUserQuiet, row.own);
        WNDsetWindowLong(window, kWNDlongExtra, row.extra);
        surface.clear();
        SetTextColor(surface.dc(), RGB(1, 2, 3));
        qrect rect { 2, 2, 7, 7 };
        EXPECT_EQ(WNDdrawThemeBackground(window, surface.dc(), &rect, row.kind) != 0, row.drawn) << "kind " << row.kind;
        EXPECT_EQ(surface.at(2, 2), row.colour) << "kind " << row.kind;
        EXPECT_EQ(surface.at(7, 7), row.colour) << "kind " << row.kind;
        EXPECT_EQ(surface.at(8, 8), black) << "kind " << row.kind << " stays inside";
        EXPECT_EQ(GetTextColor(surface.dc()), RGB(1, 2, 3)) << "kind " << row.kind;
    }
}

TEST_F(Backgrounds, ParentBackgroundComesFromTheFirstOwnerOfAnotherKind)
{
    HWND outer = component("outer", nullptr, qrect { 0, 0, 99, 99 });
    HWND middle = component("middle", outer, qrect { 10, 10, 89, 89 });
    HWND inner = component("inner", middle, qrect { 3, 0, 52, 49 });
    ASSERT_TRUE(outer && middle && inner);
    Surface surface(10, 10);
    WNDsetWindowLong(outer, kWNDlongUserQuiet, kWNDbackgroundMenu);
    WNDsetWindowLong(middle, kWNDlongUserQuiet, kWNDbackgroundParent);
    WNDsetWindowLong(inner, kWNDlongUserQuiet, kWNDbackgroundParent);
    qrect rect { 0, 0, 3, 0 };
    EXPECT_TRUE(WNDdrawThemeBackground(inner, surface.dc(), &rect, kWNDbackgroundOwn));
    EXPECT_EQ(surface.at(0, 0), GetSysColor(COLOR_MENU));

    // With every window of the parent kind the outermost one is the owner;
    // its skin is tiled from its own origin, so the inner window, 13 pixels
    // into the outer one, starts on the skin's second column.
    WNDsetWindowLong(outer, kWNDlongUserQuiet, kWNDbackgroundParent);
    HBITMAP skin = rowBitmap({ RGB(255, 0, 0), RGB(0, 255, 0) });
    ASSERT_TRUE(WNDsetSkin(outer, skin, nullptr, 42, kWNDskinTile));
    EXPECT_TRUE(WNDdrawThemeBackground(inner, nullptr, nullptr, kWNDbackgroundQuerySkin));
    surface.clear();
    EXPECT_TRUE(WNDdrawThemeBackground(inner, surface.dc(), &rect, kWNDbackgroundOwn));
    EXPECT_EQ(surface.at(0, 0), RGB(0, 255, 0)) << "outer x 13";
    EXPECT_EQ(surface.at(1, 0), RGB(255, 0, 0));
    EXPECT_EQ(surface.at(2, 0), RGB(0, 255, 0));
    EXPECT_EQ(surface.at(3, 0), RGB(255, 0, 0));
    EXPECT_EQ(surface.at(4, 0), RGB(0, 0, 0)) << "clipped to the rect";
}

TEST_F(Backgrounds, SkinsAreSharedByKey)
{
    HWND a = component("a", nullptr, qrect { 0, 0, 9, 9 });
    HWND b = component("b", nullptr, qrect { 20, 0, 29, 9 });
    HWND c = component("c", nullptr, qrect { 40, 0, 49, 9 });
    ASSERT_TRUE(a && b && c);
    HBITMAP first = rowBitmap({ RGB(1, 1, 1) });
    HBITMAP second = rowBitmap({ RGB(2, 2, 2) });
    EXPECT_FALSE(WNDsetSkin(m_host, first, nullptr, 7, kWNDskinTile)) << "not a component window";
    EXPECT_TRUE(WNDsetSkin(a, first, nullptr, 7, kWNDskinTile));
    EXPECT_TRUE(WNDsetSkin(b, second, nullptr, 7, kWNDskinStretch));
    EXPECT_EQ(WNDfindSkin(7), first) << "the key keeps its first bitmap";
    EXPECT_EQ(WNDfindSkin(8), nullptr);
    EXPECT_EQ(WNDgetWindowLong(a, kWNDlongSkinKey), 7u);
    EXPECT_EQ(WNDgetWindowLong(b, kWNDlongSkinKey), 7u);
    EXPECT_EQ(WNDgetWindowLong(b, kWNDlongSkinMode), kWNDskinStretch);
    EXPECT_EQ(WNDgetWindowLong(c, kWNDlongSkinKey), 0u);

    EXPECT_TRUE(WNDsetSkin(a, nullptr, nullptr, 0, 0));
    EXPECT_NE(GetObjectType(first), 0u) << "b still uses it";
    EXPECT_TRUE(WNDsetSkin(b, nullptr, nullptr, 7, 0));
    EXPECT_EQ(GetObjectType(first), 0u) << "the last use deletes it";
    EXPECT_EQ(WNDfindSkin(7), nullptr);
    EXPECT_NE(GetObjectType(second), 0u) << "never registered, still the caller's";
    DeleteObject(second);

    // A destroyed window gives its skin up.
    HBITMAP third = rowBitmap({ RGB(3, 3, 3) });
    EXPECT_TRUE(WNDsetSkin(c, third, nullptr, 9, kWNDskinTile));
    EXPECT_TRUE(WNDdestroyWindow(c));
    EXPECT_EQ(GetObjectType(third), 0u);
}

// The selection overlay: a layered window whose image (the highlight colour
// at alpha 64, framed at full alpha) is blended over the window below; hiding
// it leaves the screen as it was. A rect outside the bounds shows nothing.
TEST_F(Backgrounds, SelectionOverlayOverAWindowAndRemoved)
{
    HWND below = bordered("below", nullptr, qrect { 20, 20, 119, 99 }, border(0), 0, kVisibleChild, RGB(0, 0, 255));
    ASSERT_TRUE(below);
    vxPumpUntilIdle();
    const HWND overlayWindow = FindWindowW(u"VIMOX_CHILD_LAYERED", nullptr);
    ASSERT_NE(overlayWindow, nullptr) << "made by the graphics layer's start";
    EXPECT_FALSE(IsWindowVisible(overlayWindow));

    auto screenRow = [](int y) {
        std::vector<COLORREF> row;
        row.reserve(140);
        const HDC screen = GetDC(nullptr);
        for (int x = 0; x < 140; ++x)
            row.push_back(GetPixel(screen, x, y));
        ReleaseDC(nullptr, screen);
        return row;
    };
    std::vector<std::vector<COLORREF>> before;
    before.reserve(110);
    for (int y = 0; y < 110; ++y)
        before.push_back(screenRow(y));

    qrect rect { 30, 30, 69, 59 };
    qrect bounds { 0, 0, 399, 299 };
    GDIdrawDragSelectRect(&rect, &bounds, 0);
    EXPECT_TRUE(IsWindowVisible(overlayWindow));
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    auto mixed = [&](int component, int under) { return (component * 64 / 255) + (under * 191 + 127) / 255; };
    const COLORREF inside
        = RGB(mixed(GetRValue(highlight), 0), mixed(GetGValue(highlight), 0), mixed(GetBValue(highlight), 255));
    const HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetPixel(screen, 30, 30), highlight) << "the frame";
    EXPECT_EQ(GetPixel(screen, 69, 59), highlight);
    EXPECT_EQ(GetPixel(screen, 50, 45), inside) << "the blended inside";
    EXPECT_EQ(GetPixel(screen, 70, 45), RGB(0, 0, 255)) << "beside the overlay";
    ReleaseDC(nullptr, screen);

    // Moved and shrunk: the old place is as it was.
    qrect smaller { 100, 80, 109, 89 };
    GDIdrawDragSelectRect(&smaller, &bounds, 0);
    EXPECT_EQ(screenRow(45), before[45]);
    // Outside the bounds: nothing changes.
    qrect outside { 500, 500, 520, 520 };
    GDIdrawDragSelectRect(&outside, &bounds, 0);
    EXPECT_TRUE(IsWindowVisible(overlayWindow));

    GDIdrawDragSelectRect(nullptr, nullptr, 1);
    EXPECT_FALSE(IsWindowVisible(overlayWindow));
    vxPumpUntilIdle();
    for (int y = 0; y < 110; ++y)
        EXPECT_EQ(screenRow(y), before[y]) << "row " << y;

    // A second user's end keeps the overlay for the first.
    GDI_init(nullptr, nullptr, nullptr, nullptr);
    GDI_term();
    EXPECT_TRUE(IsWindow(overlayWindow));
}

// The item overlay with the caller's bitmap: through a 1-bit mask the
// bitmap shows where the mask is black and the item image stays where it is
// white; without a mask the bitmap covers its whole size; mask 2 blends by
// the bitmap's own alpha.
TEST_F(Backgrounds, ItemOverlayDrawsTheBitmapThroughTheCallersMask)
{
    HWND below = bordered("below", nullptr, qrect { 20, 20, 119, 99 }, border(0), 0, kVisibleChild, RGB(0, 0, 255));
    ASSERT_TRUE(below);
    vxPumpUntilIdle();
    qrect rect { 30, 30, 45, 41 };
    qrect bounds { 0, 0, 399, 299 };
    auto overlayPixels = [&](void* bitmap, void* mask) {
        GDIdrawDragSelectRectEx(&rect, &bounds, 0, bitmap, mask);
        std::vector<COLORREF> pixels;
        const HDC screen = GetDC(nullptr);
        for (int y = 30; y < 42; ++y)
            for (int x = 30; x < 46; ++x)
                pixels.push_back(GetPixel(screen, x, y));
        ReleaseDC(nullptr, screen);
        return pixels;
    };
    auto at = [](const std::vector<COLORREF>& pixels, int x, int y) { return pixels[static_cast<size_t>(y) * 16 + x]; };
    const std::vector<COLORREF> item = overlayPixels(nullptr, nullptr);

    // A 4 x 2 red bitmap whose mask is black (shown) on the left half and
    // white (transparent) on the right.
    HBITMAP red = rowBitmap({ RGB(200, 0, 0), RGB(200, 0, 0), RGB(200, 0, 0), RGB(200, 0, 0) });
    HBITMAP twoRows = CreateBitmap(4, 2, 1, 32, nullptr);
    {
        HDC from = CreateCompatibleDC(nullptr);
        HDC to = CreateCompatibleDC(nullptr);
        HGDIOBJ oldFrom = SelectObject(from, red);
        HGDIOBJ oldTo = SelectObject(to, twoRows);
        BitBlt(to, 0, 0, 4, 1, from, 0, 0, SRCCOPY);
        BitBlt(to, 0, 1, 4, 1, from, 0, 0, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
        DeleteDC(from);
        DeleteDC(to);
    }
    const uint8_t maskRows[] = { 0x30, 0, 0x30, 0 };
    HBITMAP mask = CreateBitmap(4, 2, 1, 1, maskRows);

    const std::vector<COLORREF> masked = overlayPixels(twoRows, mask);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool shown = y < 2 && x < 2;
            EXPECT_EQ(at(masked, x, y), shown ? RGB(200, 0, 0) : at(item, x, y)) << x << "," << y;
        }
    }
    const std::vector<COLORREF> unmasked = overlayPixels(twoRows, nullptr);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool shown = y < 2 && x < 4;
            EXPECT_EQ(at(unmasked, x, y), shown ? RGB(200, 0, 0) : at(item, x, y)) << x << "," << y;
        }
    }

    // Mask 2: a half-transparent white pixel over the item.
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = -1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP alpha = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    *static_cast<uint32_t*>(bits) = 0x80808080u; // premultiplied white at alpha 128
    const std::vector<COLORREF> blended = overlayPixels(alpha, reinterpret_cast<void*>(uintptr_t { 2 }));
    EXPECT_NE(at(blended, 0, 0), at(item, 0, 0));
    EXPECT_NE(at(blended, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(at(blended, 1, 0), at(item, 1, 0));

    GDIdrawDragSelectRect(nullptr, nullptr, 1);
    DeleteObject(alpha);
    DeleteObject(mask);
    DeleteObject(twoRows);
    DeleteObject(red);
}

} // namespace
