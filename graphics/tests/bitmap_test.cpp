// Bitmaps, masks, alpha, palettes and cursors, probed pixel by pixel on
// tiny bitmaps.

#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/geometry.h"
#include "vx/win_gdi.h"
#include "vx/win_input.h"
#include "vx/win_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// COLORREF keeps red in the low byte, so 0xRRGGBB has to be swapped: 0xFF0000 becomes 0x000000FF.
COLORREF rgb(uint32_t value)
{
    return RGB(value >> 16, (value >> 8) & 0xFF, value & 0xFF);
}

// A 32-bit bitmap of one colour selected into its own memory context.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    // With bits at 1 the bitmap is monochrome, which is how the tests build their masks.
    Surface(int width, int height, uint32_t fill, int bits = 32)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = static_cast<HBITMAP>(GDIcreateBitmap(width, height, bits, nullptr));
        previous = SelectObject(dc, bitmap);
        HBRUSH brush = CreateSolidBrush(rgb(fill));
        RECT all { 0, 0, width, height };
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~Surface()
    {
        // Selecting the previous bitmap again after release() changes nothing, so the destructor
        // works either way. The bitmap must be out of the context before it is deleted.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    uint32_t at(int x, int y) const
    {
        const COLORREF c = GetPixel(dc, x, y);
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    void set(int x, int y, uint32_t value) const { SetPixel(dc, x, y, rgb(value)); }
    // Takes the bitmap out of the context so that the services can select
    // it (a bitmap is selected into one context at a time).
    HBITMAP release()
    {
        // The Surface still owns the bitmap and deletes it at the end. From here on set() and at()
        // no longer reach it, so pixels have to be prepared before this call.
        SelectObject(dc, previous);
        return bitmap;
    }
};

// A 32-bit DIB section with the given pixels (0xAARRGGBB, top row first).
HBITMAP alphaBitmap(int width, int height, const std::vector<uint32_t>& argb)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so the first pixel in memory is the top left
    // one.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* out = static_cast<uint32_t*>(bits);
    // Rows of 32-bit pixels have no padding, so one running index fills the bitmap row by row. The
    // list may hold at most width * height pixels.
    for (size_t i = 0; i < argb.size(); ++i)
        out[i] = argb[i];
    return bitmap;
}

TEST(Bitmaps, DrawingWithoutStretchSetsTheDestinationToTheAreaDrawn)
{
    Surface source(16, 16, 0xFF0000);
    source.set(0, 0, 0x00FF00);
    source.release();
    Surface target(120, 120, 0xFFFFFF);
    // Rectangles include their last row and column. The 16 x 16 source drawn at 10, 20 therefore
    // ends at 10 + 15 = 25 and 20 + 15 = 35, and the larger rectangle passed in is cut to that.
    qrect destination { 10, 20, 100, 100 };
    GDIdrawBitmap(target.dc, source.bitmap, nullptr, nullptr, &destination, qfalse);
    EXPECT_EQ(destination.left, 10);
    EXPECT_EQ(destination.top, 20);
    EXPECT_EQ(destination.right, 25);
    EXPECT_EQ(destination.bottom, 35);
    EXPECT_EQ(target.at(10, 20), 0x00FF00u);
    EXPECT_EQ(target.at(25, 35), 0xFF0000u);
    EXPECT_EQ(target.at(26, 35), 0xFFFFFFu);

    qrect stretched { 0, 0, 31, 31 };
    // An inclusive rectangle of four zeros is one pixel, the green one at the top left, not an
    // empty area.
    qrect part { 0, 0, 0, 0 };
    Surface big(40, 40, 0xFFFFFF);
    GDIdrawBitmap(big.dc, source.bitmap, nullptr, &part, &stretched, qtrue);
    EXPECT_EQ(big.at(31, 31), 0x00FF00u) << "one pixel stretched over the rect";
    EXPECT_EQ(big.at(32, 32), 0xFFFFFFu);
}

TEST(Bitmaps, MaskKeepsTheDestinationWhereItIsWhite)
{
    Surface image(2, 1, 0xFF0000);
    image.set(1, 0, 0x0000FF);
    Surface mask(2, 1, 0x000000, 1);
    // Pixel 0 of the mask is white, so the target stays green there; pixel 1 stays black, so the
    // image's blue comes through.
    mask.set(0, 0, 0xFFFFFF);
    image.release();
    mask.release();
    Surface target(2, 1, 0x00FF00);
    qrect destination { 0, 0, 1, 0 };
    GDIdrawBitmap(target.dc, image.bitmap, mask.bitmap, nullptr, &destination, qfalse);
    EXPECT_EQ(target.at(0, 0), 0x00FF00u);
    EXPECT_EQ(target.at(1, 0), 0x0000FFu);
}

TEST(Bitmaps, MasksFromAColour)
{
    Surface source(3, 2, 0x336699);
    // The surface's 0x336699 and this 0x00996633 are the same colour in the two byte orders. Every
    // pixel matches, so the whole mask comes out white.
    void* allClear = GDImaskFromBitmap(source.dc, 3, 2, 0x00996633); // qcol is 0x00BBGGRR
    ASSERT_NE(allClear, nullptr);
    // One pixel now differs from the colour, and only that one turns black in the second mask.
    source.set(2, 1, 0x000000);
    void* oneSet = GDImaskFromBitmap(source.dc, 3, 2, 0x00996633);
    for (void* mask : { allClear, oneSet }) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, mask);
        EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
        EXPECT_EQ(GetPixel(dc, 2, 1), mask == allClear ? RGB(255, 255, 255) : RGB(0, 0, 0));
        // The mask has to leave the context before it is deleted.
        SelectObject(dc, previous);
        DeleteDC(dc);
        GDIdeleteBitmapMask(mask);
    }
}

TEST(Bitmaps, CreateMaskSizesAndSelection)
{
    qrect rect { 0, 0, 15, 15 };
    void* mask = GDIcreateBitmapMask(nullptr, nullptr, &rect, qfalse);
    qrect bounds {};
    ASSERT_TRUE(GDIgetBitmapBounds(mask, &bounds));
    // The bounds give the size itself, not the last column: the inclusive 0 to 15 is 16 pixels
    // wide. The chisel below adds one, giving 17.
    EXPECT_EQ(bounds.right, 16);
    EXPECT_EQ(bounds.bottom, 16);
    // A mask passed in at the size already wanted comes back as the same handle, so the single
    // delete further down covers both calls.
    EXPECT_EQ(GDIcreateBitmapMask(nullptr, mask, &rect, qfalse), mask);
    void* chisel = GDIcreateBitmapChisel(mask, nullptr, nullptr);
    ASSERT_TRUE(GDIgetBitmapBounds(chisel, &bounds));
    EXPECT_EQ(bounds.right, 17) << "one wider than the bitmap";
    GDIdeleteBitmapMask(chisel);

    HDC dc = CreateCompatibleDC(nullptr);
    void* original = GDIselectBitmap(dc, mask);
    // Selecting returns the bitmap that was replaced, so this both checks the selection and takes
    // the mask out before the context goes.
    EXPECT_EQ(GDIselectBitmap(dc, original), mask);
    DeleteDC(dc);
    GDIdeleteBitmapMask(mask);

    EXPECT_EQ(GDIcreateBitmap(0, 5, 32, nullptr), nullptr);
}

TEST(Bitmaps, AlphaDrawingBlendsByEachPixelsAlpha)
{
    // Red at alpha 255, 128 and 0: opaque, about half, and invisible.
    HBITMAP bitmap = alphaBitmap(3, 1, { 0xFFFF0000u, 0x80FF0000u, 0x00FF0000u });
    Surface target(3, 1, 0xFFFFFF);
    qrect destination { 0, 0, 9, 9 };
    // Alpha blending comes from the image library that the layer's start
    // loads by name, and goes with its end.
    EXPECT_FALSE(GDIhasAlphaSupport());
    // This has to run before GDI_init, as the draw is expected to fail while the layer is not
    // started. GDI_term at the end puts that state back, and the module checks depend on the two
    // calls staying paired.
    EXPECT_FALSE(GDIdrawAlphaBitmap(target.dc, bitmap, nullptr, &destination, qfalse));
    EXPECT_EQ(GetModuleHandleW(u"msimg32.dll"), nullptr);
    GDI_init(nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(GetModuleHandleW(u"msimg32.dll"), nullptr);
    ASSERT_TRUE(GDIhasAlphaSupport());
    ASSERT_TRUE(GDIdrawAlphaBitmap(target.dc, bitmap, nullptr, &destination, qfalse));
    // The 10 x 10 destination is cut to the 3 x 1 bitmap, whose last column is 2 and last row 0.
    EXPECT_EQ(destination.right, 2);
    EXPECT_EQ(destination.bottom, 0);
    EXPECT_EQ(target.at(0, 0), 0xFF0000u);
    const uint32_t half = target.at(1, 0);
    EXPECT_EQ(half >> 16, 0xFFu);
    // White keeps 255 - 128 = 127 of its blue under red at alpha 128; the tolerance of 2 allows
    // for rounding.
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 127, 2);
    EXPECT_EQ(target.at(2, 0), 0xFFFFFFu);
    DeleteObject(bitmap);
    GDI_term();
    EXPECT_EQ(GetModuleHandleW(u"msimg32.dll"), nullptr);
    EXPECT_FALSE(GDIhasAlphaSupport());
}

TEST(Bitmaps, ChiselPaintsBlackPixelsInHighlightAndShadow)
{
    Surface image(2, 2, 0xFFFFFF, 1);
    image.set(0, 0, 0x000000);
    image.release();
    Surface target(4, 4, 0x00FF00);
    qrect destination { 0, 0, 0, 0 };
    GDIdrawBitmapChisel(target.dc, image.bitmap, nullptr, &destination, qfalse);
    // The 2 x 2 image covers 3 x 3 pixels, 0 to 2 inclusive, because the highlight lies one pixel
    // right of and below the shadow.
    EXPECT_EQ(destination.right, 2);
    EXPECT_EQ(destination.bottom, 2);
    // The mask drops the top byte, so the value can be compared with what GetPixel returns.
    const COLORREF shadow = GDIgetRealColor(0x80000010u) & 0xFFFFFF;
    const COLORREF highlight = GDIgetRealColor(0x80000014u) & 0xFFFFFF;
    EXPECT_EQ(GetPixel(target.dc, 0, 0), shadow);
    // The single black pixel at 0, 0 gives its shadow there and its highlight at 1, 1. The white
    // pixels paint nothing, so 1, 0 stays green.
    EXPECT_EQ(GetPixel(target.dc, 1, 1), highlight);
    EXPECT_EQ(target.at(1, 0), 0x00FF00u);
    EXPECT_EQ(target.at(2, 2), 0x00FF00u);
}

TEST(Bitmaps, HiliteLaysACheckerboardOfTheColour)
{
    Surface target(4, 4, 0xFFFFFF);
    qrect source { 0, 0, 3, 3 };
    qrect destination { 0, 0, 3, 3 };
    // The colour is in 0x00BBGGRR order, so 0x000000FF is red and at() reads it back as 0xFF0000.
    GDIhiliteBitmap(target.dc, nullptr, &source, &destination, 0x000000FF, qfalse);
    int coloured = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint32_t pixel = target.at(x, y);
            EXPECT_TRUE(pixel == 0xFF0000u || pixel == 0xFFFFFFu);
            coloured += pixel == 0xFF0000u;
            if (x > 0) {
                EXPECT_NE(pixel, target.at(x - 1, y)) << "neighbours differ";
            }
        }
    }
    // Half of the 4 x 4 pixels are coloured. Together with the neighbour check this fixes the
    // pattern without saying which corner starts it.
    EXPECT_EQ(coloured, 8);

    // With a bitmap only its black pixels get the checkerboard.
    Surface image(4, 4, 0xFFFFFF);
    image.set(0, 0, 0x000000);
    image.set(1, 0, 0x000000);
    image.release();
    Surface second(4, 4, 0xFFFFFF);
    GDIhiliteBitmap(second.dc, image.bitmap, &source, &destination, 0x000000FF, qfalse);
    // Of two adjacent black pixels exactly one is coloured. Comparing the two results for
    // inequality holds for either phase of the checkerboard.
    EXPECT_NE(second.at(0, 0) == 0xFF0000u, second.at(1, 0) == 0xFF0000u);
    for (int y = 1; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(second.at(x, y), 0xFFFFFFu);
        }
    }
}

TEST(Bitmaps, OptionClickModeDrawsNothing)
{
    Surface source(2, 2, 0xFF0000);
    source.release();
    Surface target(2, 2, 0xFFFFFF);
    HBITMAP alpha = alphaBitmap(1, 1, { 0xFF00FF00u });
    GDIsetOptionClick(nullptr, qtrue);
    qrect destination { 0, 0, 1, 1 };
    GDIdrawBitmap(target.dc, source.bitmap, nullptr, nullptr, &destination, qfalse);
    EXPECT_FALSE(GDIdrawAlphaBitmap(target.dc, alpha, nullptr, &destination, qfalse));
    // The mode outlasts the calls made under it, so it has to be switched off again here or later
    // drawing would be affected too.
    GDIsetOptionClick(nullptr, qfalse);
    EXPECT_EQ(target.at(0, 0), 0xFFFFFFu);
    EXPECT_TRUE(GDIdrawIcon(target.dc, 1, &destination, 0, qfalse));
    EXPECT_TRUE(GDIdrawIcon(target.dc, 1, &destination, 0, qtrue));
    EXPECT_EQ(target.at(0, 0), 0xFFFFFFu);
    DeleteObject(alpha);
}

TEST(Palettes, EntriesAreCutToThePalette)
{
    std::vector<qColorEntry> entries(256);
    for (int i = 0; i < 256; ++i)
        entries[i] = qColorEntry { static_cast<qbyte>(i), static_cast<qbyte>(255 - i), 7, 0 };
    void* palette = GDIcreatePalette(256, entries.data());
    ASSERT_NE(palette, nullptr);
    std::vector<qColorEntry> back(8);
    // Eight entries are asked for from 250, but only 250 to 255 exist, so 6 are returned.
    EXPECT_EQ(GDIgetPaletteEntries(palette, 250, 8, back.data()), 6);
    EXPECT_EQ(back[0].blue, 250);
    EXPECT_EQ(back[0].green, 5);
    EXPECT_EQ(back[0].red, 7);

    const qColorEntry changed[2] { { 1, 2, 3, 0 }, { 4, 5, 6, 0 } };
    EXPECT_EQ(GDIsetPaletteEntries(palette, 10, 2, const_cast<qColorEntry*>(changed)), 2);
    EXPECT_EQ(GDIgetPaletteEntries(palette, 10, 2, back.data()), 2);
    EXPECT_EQ(back[1].red, 6);
    GDIanimatePalette(palette, 10, 2, const_cast<qColorEntry*>(changed));
    GDIdeletePalette(palette);
    EXPECT_EQ(GDIcreatePalette(0, entries.data()), nullptr);
}

TEST(Cursors, ColourWhereTheMaskIsBlackAndTheScreenWhereItIsWhite)
{
    // A red 32 x 32 colour bitmap; the mask is black on the left half and
    // white on the right half.
    Surface color(32, 32, 0xFF0000);
    Surface mask(32, 32, 0x000000, 1);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    // A RECT leaves out its right and bottom edges, unlike qrect, so this fills columns 16 to 31.
    RECT right { 16, 0, 32, 32 };
    FillRect(mask.dc, &right, white);
    DeleteObject(white);
    color.release();
    mask.release();
    qpoint hot { 3, 4 };
    void* cursor = GDIcreateCursor(&hot, color.bitmap, mask.bitmap);
    ASSERT_NE(cursor, nullptr);

    ICONINFO info {};
    // GetIconInfo creates new bitmaps for the mask and the colour, which the caller has to delete,
    // as is done below.
    ASSERT_TRUE(GetIconInfo(static_cast<HCURSOR>(cursor), &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 3u);
    EXPECT_EQ(info.yHotspot, 4u);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, info.hbmMask);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 31, 31), RGB(255, 255, 255));
    // This replaces the mask in the context. The return value can be ignored because previous
    // still holds the context's original bitmap.
    SelectObject(dc, info.hbmColor);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    // The source bitmap was red here too, so the cursor's colour was blackened where the mask is
    // white. Windows ANDs the screen with the mask and XORs the colour in, so only black leaves
    // the screen unchanged.
    EXPECT_EQ(GetPixel(dc, 31, 31), RGB(0, 0, 0));
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);

    GDIdeleteCursor(cursor);
    EXPECT_FALSE(GetIconInfo(static_cast<HCURSOR>(cursor), &info)) << "destroyed";
    GDIdeleteCursor(cursor); // deleting again, or a bitmap, does nothing
    // The mask bitmap has to survive this call: the next line passes it on, and its Surface
    // deletes it at the end.
    GDIdeleteCursor(mask.bitmap);
    EXPECT_EQ(GDIcreateCursor(&hot, nullptr, mask.bitmap), nullptr);
}

} // namespace
