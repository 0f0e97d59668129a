// Glyph masks drawn into surfaces: through clip regions of many
// rectangles, on surfaces that are not 32-bit, and whatever the context's
// ROP2 mode. Each case draws the same text two ways and compares.

#include "gdi_test_support.h"

#include "vx/win_font.h"

using vxtest::Canvas;

namespace {

const COLORREF black = RGB(0, 0, 0);
const COLORREF white = RGB(255, 255, 255);
const char16_t kText[] = u"Quick 0123 \u00C5\u00DF\u0141\u20AC gy|";

HFONT arial(int pixels)
{
    LOGFONTW logFont {};
    logFont.lfHeight = -pixels;
    logFont.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Arial";
    std::copy(std::begin(face), std::end(face), logFont.lfFaceName);
    return CreateFontIndirectW(&logFont);
}

void drawText(HDC dc)
{
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, black);
    TextOutW(dc, 2, 3, reinterpret_cast<LPCWSTR>(kText), static_cast<int>(std::size(kText) - 1));
}

// A region of stripes and a hole: glyphs cross many of its rectangles.
HRGN stripes(int width, int height)
{
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (int x = 0; x < width; x += 7) {
        HRGN stripe = CreateRectRgn(x, 0, x + 4, height);
        CombineRgn(region, region, stripe, RGN_OR);
        DeleteObject(stripe);
    }
    HRGN hole = CreateRectRgn(20, 8, 60, 14);
    CombineRgn(region, region, hole, RGN_DIFF);
    DeleteObject(hole);
    return region;
}

TEST(TextMasks, ClipRegionCutsTheGlyphsAsDrawnWithoutIt)
{
    constexpr int width = 200, height = 24;
    HFONT font = arial(16);
    Canvas clipped(width, height), whole(width, height);
    SelectObject(clipped.dc(), font);
    SelectObject(whole.dc(), font);
    HRGN region = stripes(width, height);
    SelectClipRgn(clipped.dc(), region);
    drawText(clipped.dc());
    drawText(whole.dc());
    int inked = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            COLORREF expected = PtInRegion(region, x, y) ? whole.at(x, y) : white;
            ASSERT_EQ(clipped.at(x, y), expected) << "(" << x << ", " << y << ")";
            inked += expected == black ? 1 : 0;
        }
    EXPECT_GT(inked, 50);
    SelectClipRgn(clipped.dc(), nullptr);
    DeleteObject(region);
    SelectObject(clipped.dc(), GetStockObject(SYSTEM_FONT));
    SelectObject(whole.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(TextMasks, MonochromeSurfaceAndRop2ModesGetTheSameShape)
{
    constexpr int width = 200, height = 24;
    HFONT font = arial(16);
    Canvas colour(width, height);
    SelectObject(colour.dc(), font);
    drawText(colour.dc());

    // A 1-bit bitmap, white to begin with.
    HBITMAP mono = CreateBitmap(width, height, 1, 1, nullptr);
    HDC monoDc = CreateCompatibleDC(nullptr);
    SelectObject(monoDc, mono);
    PatBlt(monoDc, 0, 0, width, height, WHITENESS);
    SelectObject(monoDc, font);
    drawText(monoDc);

    // Text does not use the ROP2 mode: drawn twice in XOR mode it stays.
    Canvas xored(width, height);
    SelectObject(xored.dc(), font);
    SetROP2(xored.dc(), R2_XORPEN);
    drawText(xored.dc());
    drawText(xored.dc());
    EXPECT_EQ(SetROP2(xored.dc(), R2_COPYPEN), R2_XORPEN);

    int inked = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(GetPixel(monoDc, x, y), colour.at(x, y)) << "(" << x << ", " << y << ")";
            ASSERT_EQ(xored.at(x, y), colour.at(x, y)) << "(" << x << ", " << y << ")";
            inked += colour.at(x, y) == black ? 1 : 0;
        }
    EXPECT_GT(inked, 100);
    SelectObject(monoDc, GetStockObject(SYSTEM_FONT));
    DeleteDC(monoDc);
    DeleteObject(mono);
    SelectObject(colour.dc(), GetStockObject(SYSTEM_FONT));
    SelectObject(xored.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

} // namespace
