// Object lifetimes and descriptions, bitmaps, DIBs and palettes.

#include "gdi_test_support.h"

#include <cstring>

using vxtest::Canvas;

namespace {

TEST(Objects, DeleteIsDeferredWhileSelected)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
    HGDIOBJ original = SelectObject(dc, pen);
    EXPECT_EQ(original, GetStockObject(BLACK_PEN));
    // The call succeeds at once, but the handle must outlive it for as long as a context holds the
    // pen.
    EXPECT_TRUE(DeleteObject(pen));
    // Still usable and described while selected.
    LOGPEN lp {};
    EXPECT_EQ(GetObjectW(pen, sizeof(lp), &lp), static_cast<int>(sizeof(lp)));
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
    // A saved state keeps it selected too.
    SaveDC(dc);
    // The pen is now out of the current state, yet the state pushed by SaveDC still refers to it,
    // so its type must remain readable.
    EXPECT_EQ(SelectObject(dc, original), pen);
    EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
    RestoreDC(dc, -1);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
    // No current or saved state holds the pen after this, so the pending deletion takes effect and
    // the handle stops answering.
    SelectObject(dc, original);
    EXPECT_EQ(GetObjectType(pen), 0u);
    EXPECT_EQ(GetObjectW(pen, sizeof(lp), &lp), 0);

    // Deleting the context ends its selections.
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    SelectObject(dc, brush);
    DeleteObject(brush);
    EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    // The brush was never selected out; ending the context is what releases it and completes the
    // deletion asked for earlier.
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(GetObjectType(brush), 0u);
    EXPECT_FALSE(DeleteDC(dc));
}

TEST(Objects, StockObjectsAreNeverDeleted)
{
    for (int index : { WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN,
             BLACK_PEN, NULL_PEN, DEFAULT_PALETTE, DC_BRUSH, DC_PEN }) {
        HGDIOBJ object = GetStockObject(index);
        ASSERT_NE(object, nullptr) << index;
        // Deleting a stock object reports success without effect, so the same handle must come
        // back and still have a type.
        EXPECT_TRUE(DeleteObject(object));
        EXPECT_EQ(GetStockObject(index), object);
        EXPECT_NE(GetObjectType(object), 0u) << index;
    }
    // Index 9 is a gap in the stock numbering, between NULL_PEN and the first font.
    EXPECT_EQ(GetStockObject(9), nullptr);
    EXPECT_EQ(GetStockObject(STOCK_LAST + 1), nullptr);
    LOGBRUSH lb {};
    GetObjectW(GetStockObject(LTGRAY_BRUSH), sizeof(lb), &lb);
    EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(lb.lbColor, RGB(192, 192, 192));
    GetObjectW(GetStockObject(NULL_BRUSH), sizeof(lb), &lb);
    EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_NULL));
}

TEST(Objects, DcPenAndBrushFollowTheContextColours)
{
    Canvas c(4, 1);
    SelectObject(c.dc(), GetStockObject(DC_BRUSH));
    // The stock brush has no fixed colour: it is selected first and still paints with the colour
    // set on the context afterwards.
    SetDCBrushColor(c.dc(), RGB(10, 20, 30));
    PatBlt(c.dc(), 0, 0, 2, 1, PATCOPY);
    EXPECT_EQ(c.at(1, 0), RGB(10, 20, 30));
    SelectObject(c.dc(), GetStockObject(DC_PEN));
    SetDCPenColor(c.dc(), RGB(40, 50, 60));
    MoveToEx(c.dc(), 2, 0, nullptr);
    // LineTo leaves out its end point, so ending at x = 4 paints pixels 2 and 3, the last one in
    // the canvas.
    LineTo(c.dc(), 4, 0);
    EXPECT_EQ(c.at(3, 0), RGB(40, 50, 60));
}

TEST(Objects, ABitmapIsSelectedIntoOneContextAtATime)
{
    HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
    HDC a = CreateCompatibleDC(nullptr);
    HDC b = CreateCompatibleDC(nullptr);
    HGDIOBJ defaultBitmap = SelectObject(a, bitmap);
    ASSERT_NE(defaultBitmap, nullptr);
    // Selecting fails with null while the other context holds the bitmap, and b keeps its own
    // default bitmap.
    EXPECT_EQ(SelectObject(b, bitmap), nullptr);
    SelectObject(a, defaultBitmap);
    // The value returned is what b held before; it equals a's default, which shows that both
    // contexts share one default bitmap.
    EXPECT_EQ(SelectObject(b, bitmap), defaultBitmap);
    // The default bitmap may sit in many contexts.
    EXPECT_NE(SelectObject(a, defaultBitmap), nullptr);
    // The contexts go first so that the bitmap is no longer selected when it is deleted.
    DeleteDC(a);
    DeleteDC(b);
    DeleteObject(bitmap);
}

TEST(Objects, DescriptionsOfPensBrushesAndBitmaps)
{
    LOGBRUSH solid { BS_SOLID, RGB(1, 2, 3), 0 };
    const DWORD dashes[] = { 2, 3 };
    HPEN ext = ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &solid, 2, dashes);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(GetObjectType(ext), static_cast<DWORD>(OBJ_EXTPEN));
    // EXTLOGPEN ends in a style array of variable length, so the size is asked for with a null
    // buffer before anything is read.
    int size = GetObjectW(ext, 0, nullptr);
    std::vector<char> buffer(static_cast<size_t>(size));
    ASSERT_EQ(GetObjectW(ext, size, buffer.data()), size);
    auto* elp = reinterpret_cast<EXTLOGPEN*>(buffer.data());
    EXPECT_EQ(elp->elpNumEntries, 2u);
    // The structure declares a single style entry; the second is readable because the buffer was
    // sized by the query above.
    EXPECT_EQ(elp->elpStyleEntry[1], 3u);
    EXPECT_EQ(elp->elpColor, RGB(1, 2, 3));
    // Cosmetic pens must be one unit wide, so a width of 3 is refused.
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_SOLID, 3, &solid, 0, nullptr), nullptr);

    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(4, 5, 6));
    LOGBRUSH lb {};
    ASSERT_EQ(GetObjectW(hatch, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
    EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_HATCHED));
    EXPECT_EQ(lb.lbHatch, static_cast<ULONG_PTR>(HS_DIAGCROSS));

    BITMAPINFO info {};
    // Five pixels of 24 bits take 15 bytes, padded to a 4-byte boundary as 16; three rows make 48.
    // The header passes an image size of 0, so the 48 checked below has to be worked out by the
    // call.
    info.bmiHeader = { sizeof(BITMAPINFOHEADER), 5, 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0 };
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    DIBSECTION ds {};
    ASSERT_EQ(GetObjectW(dib, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biHeight, 3);
    EXPECT_EQ(ds.dsBmih.biSizeImage, 48u);
    BITMAP bm {};
    // A DIB section also answers with the shorter BITMAP when the buffer is that size; 4 bytes
    // hold neither form and give 0.
    EXPECT_EQ(GetObjectW(dib, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(GetObjectW(dib, 4, &bm), 0);

    HRGN region = CreateRectRgn(0, 0, 1, 1);
    EXPECT_EQ(GetObjectType(region), static_cast<DWORD>(OBJ_REGION));
    EXPECT_EQ(GetObjectW(region, sizeof(bm), &bm), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
    // A device context is not released by DeleteObject; the DeleteDC that follows is needed.
    EXPECT_FALSE(DeleteObject(dc));
    DeleteDC(dc);
    for (HGDIOBJ o : std::initializer_list<HGDIOBJ> { ext, hatch, dib, region })
        EXPECT_TRUE(DeleteObject(o));
}

TEST(Bitmaps, DeviceBitsArePaddedToTwoBytes)
{
    // Twelve 1-bit pixels need a byte and a half, padded to two bytes a row, so three rows take 6.
    // The low four bits of each second byte are padding, and the comparison expects them back
    // unchanged too.
    const uint8_t bits[6] = { 0xF0, 0x0F, 0x0F, 0xF0, 0xAA, 0x55 };
    HBITMAP mono = CreateBitmap(12, 3, 1, 1, bits);
    EXPECT_EQ(GetBitmapBits(mono, 0, nullptr), 6);
    uint8_t out[6] {};
    EXPECT_EQ(GetBitmapBits(mono, 6, out), 6);
    EXPECT_EQ(std::memcmp(out, bits, 6), 0);
    const uint8_t change[2] = { 0x12, 0x34 };
    // Two bytes cover just the first row; out[2], the start of the second row, must keep its old
    // value.
    EXPECT_EQ(SetBitmapBits(mono, 2, change), 2);
    GetBitmapBits(mono, 6, out);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[2], 0x0F);
    DeleteObject(mono);
}

TEST(Bitmaps, DibRowsGoBothWays)
{
    // A 2x2 bitmap: top row red, green; bottom row blue, white.
    Canvas c(2, 2);
    SetPixelV(c.dc(), 0, 0, RGB(255, 0, 0));
    SetPixelV(c.dc(), 1, 0, RGB(0, 255, 0));
    SetPixelV(c.dc(), 0, 1, RGB(0, 0, 255));
    SetPixelV(c.dc(), 1, 1, RGB(255, 255, 255));
    BITMAPINFO info {};
    info.bmiHeader = { sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0 };
    // Two 24-bit pixels take 6 bytes, padded to 8 a row, so the second row starts at offset 8.
    uint8_t bottomUp[16] {};
    ASSERT_EQ(GetDIBits(c.dc(), c.bitmap(), 0, 2, bottomUp, &info, DIB_RGB_COLORS), 2);
    // First row in memory is the bottom one: blue (B G R) then white.
    EXPECT_EQ(bottomUp[0], 255);
    EXPECT_EQ(bottomUp[2], 0);
    EXPECT_EQ(bottomUp[3], 255);
    EXPECT_EQ(bottomUp[8 + 2], 255); // red
    // A negative height asks for the same image with its top row first in memory.
    info.bmiHeader.biHeight = -2;
    uint8_t topDown[16] {};
    ASSERT_EQ(GetDIBits(c.dc(), c.bitmap(), 0, 2, topDown, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(topDown[2], 255); // red first
    // One scan line from the bottom.
    uint8_t one[8] {};
    info.bmiHeader.biHeight = 2;
    ASSERT_EQ(GetDIBits(c.dc(), c.bitmap(), 1, 1, one, &info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(one[2], 255);

    // Header query.
    BITMAPINFO query {};
    // With a bit count of 0 and no buffer, GetDIBits fills in the header alone. The negative
    // height it gives back reflects the canvas's top-down section.
    query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    ASSERT_NE(GetDIBits(c.dc(), c.bitmap(), 0, 0, nullptr, &query, DIB_RGB_COLORS), 0);
    EXPECT_EQ(query.bmiHeader.biBitCount, 32);
    EXPECT_EQ(query.bmiHeader.biHeight, -2);

    // Write back swapped: the bottom-up rows drawn top-down.
    Canvas d(2, 2);
    info.bmiHeader.biHeight = -2;
    // The negative height makes the first row in memory, blue and white, the top one, which turns
    // the picture upside down.
    ASSERT_EQ(SetDIBitsToDevice(d.dc(), 0, 0, 2, 2, 0, 0, 0, 2, bottomUp, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(d.at(0, 0), RGB(0, 0, 255));
    info.bmiHeader.biHeight = 2;
    // The image is doubled to 4 x 4 but the canvas holds 2 x 2, so all that shows is the enlarged
    // top-left source pixel, red. The return value counts source lines, not drawn ones.
    ASSERT_EQ(StretchDIBits(d.dc(), 0, 0, 4, 4, 0, 0, 2, 2, bottomUp, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(d.at(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(d.at(1, 1), RGB(255, 0, 0));
    // The lower-left corner of a bottom-up DIB is its origin.
    ASSERT_NE(StretchDIBits(d.dc(), 0, 0, 1, 1, 1, 0, 1, 1, bottomUp, &info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(d.at(0, 0), RGB(255, 255, 255));
    // Here the mismatch is reversed: top-down bytes under a positive height put the red and green
    // row at the bottom, leaving blue at the top left.
    ASSERT_EQ(SetDIBits(d.dc(), c.bitmap(), 0, 2, topDown, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(c.at(0, 0), RGB(0, 0, 255));
}

TEST(Bitmaps, IndexedDibSectionsUseTheirColourTable)
{
    // BITMAPINFO declares a single colour, so this layout supplies room for a full 8-bit table;
    // the header then says that 3 entries are used.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info {};
    info.header = { sizeof(BITMAPINFOHEADER), 4, 1, 1, 8, BI_RGB, 0, 0, 0, 3, 0 };
    info.colours[0] = RGBQUAD { 0, 0, 0, 0 };
    info.colours[1] = RGBQUAD { 0, 0, 255, 0 }; // red
    info.colours[2] = RGBQUAD { 255, 0, 0, 0 }; // blue
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, dib);
    // Neither colour is in the table, so the nearest entry is stored: 250 red becomes index 1 and
    // 200 blue index 2. Reading back gives the table's full blue, not the 200 asked for.
    SetPixelV(dc, 0, 0, RGB(250, 0, 0));
    SetPixelV(dc, 1, 0, RGB(0, 0, 200));
    auto* index = static_cast<uint8_t*>(bits);
    EXPECT_EQ(index[0], 1);
    EXPECT_EQ(index[1], 2);
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 255));
    const RGBQUAD green { 0, 255, 0, 0 };
    // The pixel keeps index 2; changing that entry alone turns it from blue to green.
    EXPECT_EQ(SetDIBColorTable(dc, 2, 1, &green), 1u);
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
    RGBQUAD table[4] {};
    // Four entries are asked for from index 1, but the table has three, so 2 come back. Starting
    // at 3, past the end, changes nothing and returns 0.
    EXPECT_EQ(GetDIBColorTable(dc, 1, 4, table), 2u);
    EXPECT_EQ(table[0].rgbRed, 255);
    EXPECT_EQ(SetDIBColorTable(dc, 3, 1, &green), 0u);
    // A copy to a 32-bit context maps through the table.
    Canvas c(4, 1);
    BitBlt(c.dc(), 0, 0, 4, 1, dc, 0, 0, SRCCOPY);
    EXPECT_EQ(c.at(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(c.at(1, 0), RGB(0, 255, 0));
    // The section is still selected, so the context is deleted before it.
    DeleteDC(dc);
    DeleteObject(dib);
}

TEST(Palettes, EntriesAndPaletteIndexColours)
{
    // LOGPALETTE declares one entry; this layout has the same start with room for 256.
    struct {
        WORD version;
        WORD count;
        PALETTEENTRY entries[256];
    } logical { 0x300, 256, {} };
    for (int i = 0; i < 256; ++i)
        logical.entries[i] = PALETTEENTRY { static_cast<BYTE>(i), 0, static_cast<BYTE>(255 - i), 0 };
    HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logical));
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY out[8] {};
    // Only entries 250 to 255 exist from there on, so 6 of the 8 requested are returned.
    EXPECT_EQ(GetPaletteEntries(palette, 250, 8, out), 6u);
    EXPECT_EQ(out[0].peRed, 250);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(100, 0, 155)), 100u);
    const PALETTEENTRY changed { 1, 2, 3, 0 };
    // The count of 4 is cut to the one entry left at 255, so the single source entry is enough.
    EXPECT_EQ(SetPaletteEntries(palette, 255, 4, &changed), 1u);
    WORD count = 0;
    // GetObjectW describes a palette by its entry count alone, a 2-byte WORD.
    EXPECT_EQ(GetObjectW(palette, sizeof(count), &count), 2);
    EXPECT_EQ(count, 256);

    Canvas c(2, 1);
    HPALETTE previous = SelectPalette(c.dc(), palette, FALSE);
    EXPECT_EQ(previous, GetStockObject(DEFAULT_PALETTE));
    RealizePalette(c.dc());
    // PALETTEINDEX looks the colour up in the selected palette, so this draws entry 255 as changed
    // above.
    SetPixelV(c.dc(), 0, 0, PALETTEINDEX(255));
    EXPECT_EQ(c.at(0, 0), RGB(1, 2, 3));
    // The exact colour is expected, not the nearest palette entry, because the canvas holds 32-bit
    // pixels.
    SetPixelV(c.dc(), 1, 0, PALETTERGB(7, 8, 9));
    EXPECT_EQ(c.at(1, 0), RGB(7, 8, 9));
    // The palette is selected out before it is deleted.
    SelectPalette(c.dc(), previous, FALSE);
    DeleteObject(palette);
}

TEST(DeviceCaps, DisplayAnswers)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // The context still has its monochrome bitmap.
    EXPECT_EQ(GetNearestColor(dc, RGB(200, 210, 220)), RGB(255, 255, 255));
    // With one bit a pixel there is just black or white to choose from, and this dark colour falls
    // to black.
    EXPECT_EQ(GetNearestColor(dc, RGB(20, 10, 90)), RGB(0, 0, 0));
    // What is not implemented fails the usual way.
    BITMAPINFO info {};
    info.bmiHeader = { sizeof(BITMAPINFOHEADER), 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0 };
    // Clearing the error first shows that the code read below was set by this call. The non-null
    // section handle is what asks for the unsupported case.
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(dc, &info, DIB_RGB_COLORS, nullptr, reinterpret_cast<HANDLE>(1), 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    // The capabilities describe the display, so 32 bits are reported even though the selected
    // bitmap is monochrome.
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), -1);
    EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHBLT);
    EXPECT_FALSE(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE);
    DeleteDC(dc);
    // After DeleteDC the handle is dead, and the query returns 0 instead of the 32 it gave before.
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 0);
}

} // namespace
