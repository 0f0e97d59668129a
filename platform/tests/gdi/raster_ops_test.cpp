// Raster operations and the colour rules of copies.

#include "gdi_test_support.h"

#include <cstdlib>

using vxtest::Canvas;

namespace {

// Pure black has no colour bits and pure white has all 24, so a bitwise operation on these two
// gives one of them again. The truth table tests can therefore read a pixel as a single bit.
const COLORREF black = RGB(0, 0, 0);
const COLORREF white = RGB(255, 255, 255);
const COLORREF red = RGB(255, 0, 0);
const COLORREF green = RGB(0, 255, 0);
const COLORREF blue = RGB(0, 0, 255);

// A 32-bit DIB section of one row with the given colours.
HBITMAP rowBitmap(const std::vector<COLORREF>& colours)
{
    // Zeroing the header leaves biCompression at BI_RGB, so the 32-bit pixels need no colour
    // masks.
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(colours.size());
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // The section owns the pixel memory that bits points to. It goes away with the bitmap, which
    // the caller has to delete.
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    // COLORREF keeps red in the low byte, a DIB pixel keeps blue there, so red and blue change
    // places: red 0x000000FF is stored as 0x00FF0000. The top byte stays 0.
    for (size_t i = 0; i < colours.size(); ++i)
        pixels[i]
            = (uint32_t(GetRValue(colours[i])) << 16) | (uint32_t(GetGValue(colours[i])) << 8) | GetBValue(colours[i]);
    return bitmap;
}

// Pixel i of the 8 has pattern bit i >> 2, source bit (i >> 1) & 1 and
// destination bit i & 1 (bit 1 = white): the result must be bit i of the
// operation's truth table.
TEST(RasterOperations, EveryTernaryCodeFollowsItsTruthTable)
{
    std::vector<COLORREF> pattern, source, destination;
    for (int i = 0; i < 8; ++i) {
        // Pixel 6 is binary 110: pattern white, source white, destination black. SRCCOPY has index
        // 0xCC = 11001100, whose bit 6 is 1, so that pixel must come out white like its source.
        pattern.push_back((i >> 2) & 1 ? white : black);
        source.push_back((i >> 1) & 1 ? white : black);
        destination.push_back(i & 1 ? white : black);
    }
    HBITMAP patternBitmap = rowBitmap(pattern);
    // The pattern is as wide as the canvas, so with the brush origin at 0 pixel i gets pattern
    // entry i.
    HBRUSH brush = CreatePatternBrush(patternBitmap);
    HBITMAP sourceBitmap = rowBitmap(source);
    HDC sourceDc = CreateCompatibleDC(nullptr);
    SelectObject(sourceDc, sourceBitmap);
    Canvas c(8, 1);
    SelectObject(c.dc(), brush);

    // The truth table index of a named operation sits in bits 16 to 23. This check ties the public
    // constants to the bare indices that the loop below uses.
    const DWORD named[] = { SRCCOPY, SRCPAINT, SRCAND, SRCINVERT, SRCERASE, NOTSRCCOPY, NOTSRCERASE, MERGECOPY,
        MERGEPAINT, PATCOPY, PATPAINT, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS, 0x00B8074Au, 0x005F00E9u };
    const uint8_t expectedIndex[]
        = { 0xCC, 0xEE, 0x88, 0x66, 0x44, 0x33, 0x11, 0xC0, 0xBB, 0xF0, 0xFB, 0x5A, 0x55, 0x00, 0xFF, 0xB8, 0x5F };
    for (size_t n = 0; n < std::size(named); ++n)
        EXPECT_EQ(named[n] >> 16, expectedIndex[n]);

    for (int code = 0; code < 256; ++code) {
        // The previous operation overwrote the row, so the destination bits are set again for each
        // code.
        for (int i = 0; i < 8; ++i)
            SetPixelV(c.dc(), i, 0, destination[static_cast<size_t>(i)]);
        // The low word is left 0, so the operation has to be chosen from the index alone.
        ASSERT_TRUE(BitBlt(c.dc(), 0, 0, 8, 1, sourceDc, 0, 0, static_cast<DWORD>(code) << 16));
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(c.at(i, 0), ((code >> i) & 1) ? white : black) << "code " << code << " pixel " << i;
    }
    DeleteDC(sourceDc);
    DeleteObject(sourceBitmap);
    // A brush still selected in a context cannot be deleted, so a stock brush takes its place
    // first.
    SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    DeleteObject(patternBitmap);
}

// 32-bit copies run each operation over whole rows, MaskBlt goes pixel by
// pixel: with a mask of all ones both must give the same pixels, alpha
// bytes included (the source's for operations that read it, else 0).
TEST(RasterOperations, RowLoopsEqualThePixelPathAlphaIncluded)
{
    // A width of 37 is no multiple of 2, 4, 8 or 16, so a loop that handles pixels in groups has a
    // remainder to finish.
    constexpr int width = 37, height = 3;
    Canvas source(width, height), start(width, height);
    // A fixed seed repeats the same pixels on each run with the same library, so a failing code
    // and position can be reproduced.
    std::srand(5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            source.setRaw(x, y, (static_cast<uint32_t>(std::rand()) << 8) ^ static_cast<uint32_t>(std::rand()));
            start.setRaw(x, y, (static_cast<uint32_t>(std::rand()) << 8) ^ static_cast<uint32_t>(std::rand()));
        }
    // CreateBitmap expects rows padded to 16 bits: (37 + 15) / 16 = 3 words, 6 bytes a row and 18
    // bytes for the 3 rows.
    std::vector<uint8_t> ones(static_cast<size_t>((width + 15) / 16 * 2) * height, 0xFF);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, ones.data());
    // The three components differ, so a mix-up of colour channels in either path would show.
    HBRUSH brush = CreateSolidBrush(RGB(0x5A, 0xC3, 0x81));
    Canvas rows(width, height), pixels(width, height);
    SelectObject(rows.dc(), brush);
    SelectObject(pixels.dc(), brush);
    for (int code = 0; code < 256; ++code) {
        // Both canvases return to the same start pixels before each code, otherwise a difference
        // would carry over into later codes.
        BitBlt(rows.dc(), 0, 0, width, height, start.dc(), 0, 0, SRCCOPY);
        BitBlt(pixels.dc(), 0, 0, width, height, start.dc(), 0, 0, SRCCOPY);
        DWORD rop = static_cast<DWORD>(code) << 16;
        ASSERT_TRUE(BitBlt(rows.dc(), 0, 0, width, height, source.dc(), 0, 0, rop));
        // MAKEROP4 takes a foreground and a background operation. Both are the same here, so the
        // mask sends the call down the masked path without changing what is computed.
        ASSERT_TRUE(MaskBlt(pixels.dc(), 0, 0, width, height, source.dc(), 0, 0, mask, 0, 0, MAKEROP4(rop, rop)));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(rows.raw(x, y), pixels.raw(x, y)) << "code " << code << " at " << x << ", " << y;
    }
    SelectObject(rows.dc(), GetStockObject(WHITE_BRUSH));
    SelectObject(pixels.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    DeleteObject(mask);
}

// The same table on monochrome bitmaps, whose bits take the operation
// directly: the pattern bits are 0xF0, the source 0xCC, the destination
// 0xAA, so the result byte is the code itself.
TEST(RasterOperations, MonochromeBitsTakeTheCodeDirectly)
{
    // These are the bytes 0xF0, 0xCC and 0xAA with their bits reversed. The second byte only pads
    // the row to 16 bits.
    const uint8_t patternBits[2] = { 0x0F, 0 };
    const uint8_t sourceBits[2] = { 0x33, 0 };
    const uint8_t destinationBits[2] = { 0x55, 0 };
    // Bit 7 is pixel 0, so pixel i's bits sit at 7 - i: reversed tables.
    HBITMAP patternBitmap = CreateBitmap(8, 1, 1, 1, patternBits);
    HBRUSH brush = CreatePatternBrush(patternBitmap);
    HBITMAP sourceBitmap = CreateBitmap(8, 1, 1, 1, sourceBits);
    HBITMAP destination = CreateBitmap(8, 1, 1, 1, nullptr);
    HDC sourceDc = CreateCompatibleDC(nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(sourceDc, sourceBitmap);
    SelectObject(dc, destination);
    SelectObject(dc, brush);
    for (int code = 0; code < 256; ++code) {
        // The destination is refilled through its handle while it stays selected in dc, since the
        // last operation changed it.
        SetBitmapBits(destination, 2, destinationBits);
        ASSERT_TRUE(BitBlt(dc, 0, 0, 8, 1, sourceDc, 0, 0, static_cast<DWORD>(code) << 16));
        uint8_t out[2] {};
        GetBitmapBits(destination, 2, out);
        // Bit i of the code moves to bit 7 - i: code 0xB8 = 10111000 becomes 00011101 = 0x1D, and
        // the source's own code 0xCC becomes 0x33, the source byte.
        uint8_t reversed = 0;
        for (int i = 0; i < 8; ++i)
            reversed |= static_cast<uint8_t>(((code >> i) & 1) << (7 - i));
        ASSERT_EQ(out[0], reversed) << "code " << code;
    }
    // The contexts go first, which releases the bitmaps and the brush selected in them for
    // deletion.
    DeleteDC(dc);
    DeleteDC(sourceDc);
    DeleteObject(destination);
    DeleteObject(sourceBitmap);
    DeleteObject(brush);
    DeleteObject(patternBitmap);
}

// Pixel i of 4 has pen bit i >> 1 and destination bit i & 1.
TEST(RasterOperations, EveryBinaryModeFollowsItsTruthTable)
{
    // The index is the pen bit: 0 draws black, 1 draws white.
    HPEN pens[2] = { CreatePen(PS_SOLID, 1, black), CreatePen(PS_SOLID, 1, white) };
    Canvas c(4, 1);
    // Binary modes count from 1, so mode - 1 is the truth table. R2_COPYPEN is 13, and 12 = 1100
    // makes pixels 2 and 3 white, just where the pen is white.
    for (int mode = R2_BLACK; mode <= R2_WHITE; ++mode) {
        SetROP2(c.dc(), mode);
        for (int i = 0; i < 4; ++i) {
            // SetPixelV ignores the ROP2 mode, so the destination bit is stored as given even
            // though the mode is already set.
            SetPixelV(c.dc(), i, 0, i & 1 ? white : black);
            SelectObject(c.dc(), pens[i >> 1]);
            MoveToEx(c.dc(), i, 0, nullptr);
            // LineTo leaves out its end point, so this draws pixel i alone and does not touch its
            // neighbour.
            LineTo(c.dc(), i + 1, 0);
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.at(i, 0), ((mode - 1) >> i) & 1 ? white : black) << "mode " << mode << " pixel " << i;
    }
    EXPECT_EQ(GetROP2(c.dc()), R2_WHITE);
    // 0 is no valid mode, and SetROP2 reports failure by returning 0 instead of the previous mode.
    EXPECT_EQ(SetROP2(c.dc(), 0), 0);
    SelectObject(c.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pens[0]);
    DeleteObject(pens[1]);
}

// Expansion from one bit to colour uses the colours of the destination context, which is why they
// are set on c and not on monoDc.
TEST(MonochromeRules, OneBitSourceTakesTextAndBackgroundColours)
{
    // Bits 0 1 1 0: 0 becomes the text colour, 1 the background colour.
    const uint8_t bits[2] = { 0x60, 0x00 };
    HBITMAP mono = CreateBitmap(4, 1, 1, 1, bits);
    HDC monoDc = CreateCompatibleDC(nullptr);
    SelectObject(monoDc, mono);
    Canvas c(4, 1);
    SetTextColor(c.dc(), red);
    SetBkColor(c.dc(), blue);
    ASSERT_TRUE(BitBlt(c.dc(), 0, 0, 4, 1, monoDc, 0, 0, SRCCOPY));
    EXPECT_EQ(c.at(0, 0), red);
    EXPECT_EQ(c.at(1, 0), blue);
    EXPECT_EQ(c.at(2, 0), blue);
    EXPECT_EQ(c.at(3, 0), red);

    // A pattern brush from it follows the same rule.
    HBRUSH brush = CreatePatternBrush(mono);
    // The colours change after the brush was made, so the checks below pass only if the brush
    // looks them up when it fills, not when it is created.
    SetTextColor(c.dc(), green);
    SetBkColor(c.dc(), black);
    RECT r { 0, 0, 4, 1 };
    FillRect(c.dc(), &r, brush);
    EXPECT_EQ(c.at(0, 0), green);
    EXPECT_EQ(c.at(1, 0), black);
    DeleteObject(brush);
    DeleteDC(monoDc);
    DeleteObject(mono);
}

TEST(MonochromeRules, CopyToOneBitMakesTheBackgroundColourWhite)
{
    Canvas c(4, 1);
    // The last colour is one step of green away from the background colour: only an exact match
    // may become 1.
    const COLORREF colours[4] = { green, blue, green, RGB(0, 254, 0) };
    for (int i = 0; i < 4; ++i)
        SetPixelV(c.dc(), i, 0, colours[i]);
    // For a copy from colour to one bit the background colour of the source context decides, so it
    // is set on c.
    SetBkColor(c.dc(), green);
    HBITMAP mono = CreateBitmap(4, 1, 1, 1, nullptr);
    HDC monoDc = CreateCompatibleDC(nullptr);
    SelectObject(monoDc, mono);
    ASSERT_TRUE(BitBlt(monoDc, 0, 0, 4, 1, c.dc(), 0, 0, SRCCOPY));
    // Starting from all ones, the two expected 0 bits can only come from the bitmap.
    uint8_t bits[2] = { 0xFF, 0xFF };
    // Four pixels fit in half a byte, but rows are padded to 16 bits, hence 2 bytes.
    ASSERT_EQ(GetBitmapBits(mono, 2, bits), 2);
    // Only the upper four bits are pixels; the mask drops the padding.
    EXPECT_EQ(bits[0] & 0xF0, 0xA0); // 1 0 1 0
    DeleteDC(monoDc);
    DeleteObject(mono);
}

TEST(MonochromeRules, MemoryContextStartsWithAOneByOneMonochromeBitmap)
{
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAP b {};
    ASSERT_EQ(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof(b), &b), static_cast<int>(sizeof(b)));
    EXPECT_EQ(b.bmWidth, 1);
    EXPECT_EQ(b.bmHeight, 1);
    EXPECT_EQ(b.bmBitsPixel, 1);
    // A compatible bitmap takes the format of the bitmap selected in the context. A fresh memory
    // context therefore gives one bit per pixel, and 10 pixels round up to 16 bits, 2 bytes a row.
    HBITMAP made = CreateCompatibleBitmap(dc, 10, 10);
    GetObjectW(made, sizeof(b), &b);
    EXPECT_EQ(b.bmBitsPixel, 1);
    EXPECT_EQ(b.bmWidthBytes, 2);
    DeleteObject(made);
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    // The same call on a screen context gives 32 bits, so a colour surface has to be made from the
    // screen and not from a new memory context.
    made = CreateCompatibleBitmap(screen, 10, 10);
    GetObjectW(made, sizeof(b), &b);
    EXPECT_EQ(b.bmBitsPixel, 32);
    DeleteObject(made);
    DeleteDC(screen);
    DeleteDC(dc);
}

TEST(Copies, StretchMirrorsAndHalftoneAverages)
{
    HBITMAP source = rowBitmap({ red, blue });
    HDC sourceDc = CreateCompatibleDC(nullptr);
    SelectObject(sourceDc, source);
    Canvas c(4, 2);
    // Doubling both sides turns each source pixel into a block of 2 by 2.
    ASSERT_TRUE(StretchBlt(c.dc(), 0, 0, 4, 2, sourceDc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(c.rows(red), (std::vector<std::string> { "##..", "##.." }));
    EXPECT_EQ(c.rows(blue), (std::vector<std::string> { "..##", "..##" }));
    // A width of -4 from x = 4 covers the same columns 0 to 3 but runs leftwards, so red, the
    // first source pixel, lands on the right.
    ASSERT_TRUE(StretchBlt(c.dc(), 4, 0, -4, 2, sourceDc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(c.rows(red), (std::vector<std::string> { "..##", "..##" }));

    HBITMAP pair = rowBitmap({ black, white });
    SelectObject(sourceDc, pair);
    // HALFTONE averages the source pixels that fall on one destination pixel: (0 + 255) / 2 =
    // 127.5, rounded up to 128.
    SetStretchBltMode(c.dc(), HALFTONE);
    StretchBlt(c.dc(), 0, 0, 1, 1, sourceDc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(c.at(0, 0), RGB(128, 128, 128));
    // COLORONCOLOR drops pixels instead of mixing them; of this pair the second one, white, is
    // kept.
    SetStretchBltMode(c.dc(), COLORONCOLOR);
    StretchBlt(c.dc(), 0, 0, 1, 1, sourceDc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(c.at(0, 0), white);
    DeleteDC(sourceDc);
    DeleteObject(source);
    DeleteObject(pair);
}

TEST(Copies, OverlappingCopyWithinOneSurface)
{
    Canvas c(6, 1);
    // Reds 0, 10, 20 up to 50 tell the pixels apart, so each one's origin can be read after the
    // copies.
    for (int i = 0; i < 6; ++i)
        SetPixelV(c.dc(), i, 0, RGB(i * 10, 0, 0));
    // Copying in place from left to right would read pixels already overwritten and smear pixel 0
    // along the row. The result must be as if the source had been read first: 0, 0, 10, 20, 30,
    // 40.
    BitBlt(c.dc(), 1, 0, 5, 1, c.dc(), 0, 0, SRCCOPY);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(c.at(i, 0), RGB((i - 1) * 10, 0, 0));
    // The opposite direction, with an operation that inverts. Pixel 4 takes the 40 from pixel 5
    // and becomes 255 - 40; green and blue go from 0 to 255.
    BitBlt(c.dc(), 0, 0, 5, 1, c.dc(), 1, 0, NOTSRCCOPY);
    EXPECT_EQ(c.at(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(c.at(4, 0), RGB(255 - 40, 255, 255));
}

TEST(Copies, MaskBltAndTransparentBlt)
{
    HBITMAP source = rowBitmap({ red, green, red, green });
    HDC sourceDc = CreateCompatibleDC(nullptr);
    SelectObject(sourceDc, source);
    const uint8_t maskBits[2] = { 0x50, 0x00 }; // 0 1 0 1
    HBITMAP mask = CreateBitmap(4, 1, 1, 1, maskBits);
    Canvas c(4, 1, blue);
    // Mask bit 1 selects the foreground operation SRCCOPY, bit 0 the background operation with
    // index 0xAA, which keeps the destination. Green thus arrives at pixels 1 and 3, and blue
    // stays at 0 and 2.
    ASSERT_TRUE(MaskBlt(c.dc(), 0, 0, 4, 1, sourceDc, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029u)));
    EXPECT_EQ(c.rows(green), (std::vector<std::string> { ".#.#" }));
    EXPECT_EQ(c.rows(blue), (std::vector<std::string> { "#.#." }));

    c.fill(blue);
    // Here red is the colour to skip, which leaves out the same pixels 0 and 2 without a mask.
    ASSERT_TRUE(TransparentBlt(c.dc(), 0, 0, 4, 1, sourceDc, 0, 0, 4, 1, red));
    EXPECT_EQ(c.rows(green), (std::vector<std::string> { ".#.#" }));
    EXPECT_EQ(c.rows(blue), (std::vector<std::string> { "#.#." }));
    DeleteObject(mask);
    DeleteDC(sourceDc);
    DeleteObject(source);
}

// Source-over with a premultiplied source: d' = s + d * (255 - a) / 255.
TEST(Copies, AlphaBlendIsSourceOverWithPremultipliedSource)
{
    Canvas source(3, 1);
    // The bytes are alpha 0x80, red 0x40, green 0, blue 0x80. Being premultiplied, no colour
    // exceeds the alpha.
    source.setRaw(0, 0, 0x80400080u); // alpha 128, premultiplied colour
    source.setRaw(1, 0, 0xFF102030u); // opaque
    source.setRaw(2, 0, 0x00000000u); // transparent
    Canvas c(3, 1, RGB(200, 100, 0));
    // A constant alpha of 255 changes nothing, so the alpha of each pixel alone decides.
    BLENDFUNCTION blend { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA };
    ASSERT_TRUE(AlphaBlend(c.dc(), 0, 0, 3, 1, source.dc(), 0, 0, 3, 1, blend));
    // One step of tolerance, so that the test does not depend on how the division by 255 is
    // rounded.
    auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    COLORREF p = c.at(0, 0);
    // 200 * 127 / 255 is 99 in whole numbers, so red should be near 64 + 99 = 163; green is near
    // 49 by the same rule.
    EXPECT_TRUE(near(GetRValue(p), 0x40 + 200 * 127 / 255)) << GetRValue(p);
    EXPECT_TRUE(near(GetGValue(p), 0x00 + 100 * 127 / 255)) << GetGValue(p);
    EXPECT_TRUE(near(GetBValue(p), 0x80)) << GetBValue(p);
    EXPECT_EQ(c.at(1, 0), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(c.at(2, 0), RGB(200, 100, 0));

    // A constant alpha alone mixes the colours.
    c.fill(RGB(200, 100, 0));
    // Without AC_SRC_ALPHA the alpha bytes of the source are ignored and 128 weighs the whole
    // source. Red becomes (16 * 128 + 200 * 127) / 255 = 107.
    BLENDFUNCTION half { AC_SRC_OVER, 0, 128, 0 };
    ASSERT_TRUE(GdiAlphaBlend(c.dc(), 1, 0, 1, 1, source.dc(), 1, 0, 1, 1, half));
    p = c.at(1, 0);
    EXPECT_TRUE(near(GetRValue(p), (0x10 * 128 + 200 * 127) / 255)) << GetRValue(p);

    // A source rectangle outside the source fails.
    EXPECT_FALSE(AlphaBlend(c.dc(), 0, 0, 3, 1, source.dc(), 1, 0, 3, 1, blend));
}

TEST(Brushes, HatchAndStyledPensHonourTheBackgroundMode)
{
    Canvas c(12, 8, blue);
    HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, black);
    SetBkColor(c.dc(), white);
    // In transparent mode a hatch draws only its lines, so the gaps keep the blue surface.
    SetBkMode(c.dc(), TRANSPARENT);
    RECT r { 0, 0, 8, 8 };
    FillRect(c.dc(), &r, hatch);
    EXPECT_EQ(c.rows(black)[3], "########....");
    EXPECT_EQ(c.at(0, 0), blue);
    SetBkMode(c.dc(), OPAQUE);
    FillRect(c.dc(), &r, hatch);
    EXPECT_EQ(c.at(0, 0), white);
    // The brush origin moves the pattern.
    POINT previous {};
    // An origin of (2, 1) lowers the line from row 3 to row 4. The shift of 2 in x cannot be seen
    // in a horizontal hatch.
    SetBrushOrgEx(c.dc(), 2, 1, &previous);
    EXPECT_EQ(previous.x, 0);
    FillRect(c.dc(), &r, hatch);
    EXPECT_EQ(c.rows(black)[4], "########....");
    SetBrushOrgEx(c.dc(), 0, 0, nullptr);
    DeleteObject(hatch);

    c.fill(blue);
    HPEN dotted = CreatePen(PS_DOT, 1, black);
    SelectObject(c.dc(), dotted);
    SetBkMode(c.dc(), TRANSPARENT);
    MoveToEx(c.dc(), 0, 0, nullptr);
    LineTo(c.dc(), 12, 0);
    // The dotted pen draws 3 pixels and skips 3. The end point 12 is excluded, so the pattern
    // covers columns 0 to 11.
    EXPECT_EQ(c.rows(black)[0], "###...###...");
    EXPECT_EQ(c.at(4, 0), blue);
    // In opaque mode the gaps of a styled pen are filled too, with the white background colour set
    // at the top.
    SetBkMode(c.dc(), OPAQUE);
    MoveToEx(c.dc(), 0, 1, nullptr);
    LineTo(c.dc(), 12, 1);
    EXPECT_EQ(c.rows(white)[1], "...###...###");
    SelectObject(c.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(dotted);
}

// A pattern brush of a size that does not divide the surface, from any
// brush origin, tiles the surface from that origin under every mix of
// pattern and screen.
TEST(Brushes, PatternBrushTilesFromItsOriginUnderEveryMix)
{
    Canvas tile(3, 2);
    // The factors 1 to 6 give each pixel of the tile its own value, so a tile shifted by even one
    // pixel is noticed.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            tile.setRaw(x, y, 0x00102030u * static_cast<uint32_t>(1 + x + 3 * y));
    SelectObject(tile.dc(), GetStockObject(BLACK_BRUSH));
    HBRUSH brush = CreatePatternBrush(tile.bitmap());
    ASSERT_NE(brush, nullptr);
    const DWORD mixes[] = { PATCOPY, PATINVERT, 0x00A000C9 /* pattern and screen */, 0x005F00E9 /* not both */ };
    // The last origin is negative in x and larger than the tile in y, so it works only if the
    // offset wraps in both directions.
    const POINT origins[] = { { 0, 0 }, { 2, 1 }, { -4, 5 } };
    for (const DWORD mix : mixes)
        for (const POINT origin : origins) {
            Canvas c(11, 7);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 11; ++x)
                    c.setRaw(x, y, 0x00050A0Fu * static_cast<uint32_t>(x + y));
            // The origin applies to the next brush selected into the context, so it is set before
            // SelectObject.
            SetBrushOrgEx(c.dc(), origin.x, origin.y, nullptr);
            SelectObject(c.dc(), brush);
            // The rectangle leaves a border of one pixel on each side, where the screen must stay
            // unchanged.
            ASSERT_TRUE(PatBlt(c.dc(), 1, 1, 9, 5, mix));
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 11; ++x) {
                    const uint32_t screen = 0x00050A0Fu * static_cast<uint32_t>(x + y);
                    // In C++ the remainder keeps the sign of the dividend, so the size is added
                    // before a second remainder. With x = 0 and origin 2, -2 % 3 = -2, and -2 + 3
                    // = 1 is the tile column.
                    const int px = ((x - origin.x) % 3 + 3) % 3;
                    const int py = ((y - origin.y) % 2 + 2) % 2;
                    const uint32_t pattern = 0x00102030u * static_cast<uint32_t>(1 + px + 3 * py);
                    uint32_t expected = screen;
                    if (x >= 1 && x < 10 && y >= 1 && y < 6) {
                        if (mix == PATCOPY)
                            expected = pattern;
                        else if (mix == PATINVERT)
                            expected = pattern ^ screen;
                        else if (mix == 0x00A000C9)
                            expected = pattern & screen;
                        else
                            expected = ~(pattern & screen);
                    }
                    // Only the colour bits are compared: the inversion for "not both" also sets
                    // the top byte of the expected value.
                    ASSERT_EQ(c.raw(x, y) & 0x00FFFFFFu, expected & 0x00FFFFFFu)
                        << "mix " << std::hex << mix << std::dec << " origin " << origin.x << "," << origin.y << " at "
                        << x << "," << y;
                }
            // The brush is shared by all the rounds, so each canvas lets go of it before it is
            // destroyed.
            SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
        }
    DeleteObject(brush);
}

TEST(Brushes, FillRectTakesASystemColourIndex)
{
    Canvas c(2, 2);
    RECT r { 0, 0, 2, 2 };
    // FillRect accepts a system colour index plus 1 in place of a handle; the 1 keeps index 0
    // apart from a null brush.
    ASSERT_TRUE(FillRect(c.dc(), &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1))));
    EXPECT_EQ(c.at(1, 1), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), GetSysColorBrush(COLOR_BTNFACE));
    // System colour brushes belong to the system: deleting one reports success but has no effect,
    // and the GetObjectW call below shows that the brush is still there.
    EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_BTNFACE)));
    LOGBRUSH lb {};
    EXPECT_EQ(GetObjectW(GetSysColorBrush(COLOR_BTNFACE), sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
}

} // namespace
