// Shared pictures through the library's exports: every picture type round
// trips through a pixel map and PNG with identical pixels; conversions in
// place; bounds; and hostile or truncated blobs refused with a clear
// result.

#include "picture_test_support.h"

#include "tulbgui/bitmaps.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbgui/uncompress.h"
#include "vx/win_gdi.h"
#include "vx/win_memory.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

using namespace picture_test;

namespace {

// The three components differ, so swapped channels show up, and a pixel that was never drawn on
// can be told from black or white.
constexpr uint32_t kFill = 0x123456;

// A picture given as colours, top row first.
Pixels grid(int width, int height, std::vector<uint32_t> rgb)
{
    // The colours are taken as given, so the caller supplies width x height of them. Alpha is set
    // to 255 throughout; a test that needs other values replaces it afterwards.
    Pixels p;
    p.width = width;
    p.height = height;
    p.rgb = std::move(rgb);
    p.alpha.assign(p.rgb.size(), 255);
    return p;
}

// Decodes a blob to a pixel map, writes that as PNG (and as type 5 for
// palette maps), decodes those again and checks every pixel each time.
void checkRoundTrip(const std::string& name, const Bytes& blob, const Pixels& expected)
{
    SCOPED_TRACE(name);
    // The decoder takes a mutable pointer, so it gets a copy of the const blob.
    Bytes copy = blob;
    HPIXMAP map = GDIHPIXMAPfromSharedPicture(copy.data(), static_cast<qlong>(copy.size()));
    ASSERT_NE(map, nullptr);
    const Pixels decoded = readPixels(map);
    EXPECT_EQ(decoded, expected);
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(map, &info);

    for (qbool toPng : { qtrue, qfalse }) {
        // Type 5 stores palette indexes, so a map deeper than 8 bits would lose colours there and
        // is sent through PNG only.
        if (!toPng && info.bitsPerPixel > 8)
            continue;
        qHandleInfo* written = nullptr;
        ASSERT_TRUE(GDIpixmapToColorShared(map, written, toPng));
        ASSERT_NE(written, nullptr);
        handle h;
        // The writer hands back a bare record. The handle takes it over, and setSize(0) at the end
        // of the pass gives its storage back.
        h.adopt(written);
        EXPECT_EQ(h.data()[1], toPng ? 10 : 5);
        HPIXMAP again = GDIHPIXMAPfromSharedPicture(h.data(), h.len());
        ASSERT_NE(again, nullptr);
        const Pixels back = readPixels(again);
        EXPECT_EQ(back, decoded) << (toPng ? "through PNG" : "through type 5");
        // Comparing two Pixels values leaves alpha out, so it gets a check of its own.
        EXPECT_EQ(back.alpha, decoded.alpha);
        GDIdeleteHPIXMAP(again);
        h.setSize(0);
    }
    GDIdeleteHPIXMAP(map);
}

// A 32-bit memory bitmap filled with one colour, selected into a context.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    Canvas(int width, int height, uint32_t fillRgb)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = static_cast<HBITMAP>(GDIcreateBitmap(width, height, 32, nullptr));
        // The bitmap that was in the context is kept, because it must be selected back before this
        // one can be deleted.
        previous = SelectObject(dc, bitmap);
        HBRUSH brush = CreateSolidBrush(RGB(fillRgb >> 16, (fillRgb >> 8) & 0xFF, fillRgb & 0xFF));
        RECT all { 0, 0, width, height };
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~Canvas()
    {
        // The order matters: GDI does not delete a bitmap while it is selected into a context, so
        // the previous one goes back first.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Pixels pixels() const
    {
        // Reads the bitmap through a temporary pixel map, which is deleted before the colours are
        // returned.
        HPIXMAP map = GDIbitmapToPIXMAP(bitmap);
        Pixels p = readPixels(map);
        GDIdeleteHPIXMAP(map);
        return p;
    }
};

// The drawn types have no pixel map of their own: drawn at natural size
// into a bitmap, read back as a pixel map, then through PNG and back.
void checkDrawnRoundTrip(const std::string& name, const Bytes& blob, int width, int height, const Pixels& expected)
{
    SCOPED_TRACE(name);
    Canvas canvas(width, height, kFill);
    Bytes copy = blob;
    // The area is inclusive, so a picture of the given size ends at width - 1 and height - 1.
    qrect area { 0, 0, width - 1, height - 1 };
    GDIdrawPicture(canvas.dc, copy.data(), static_cast<qlong>(copy.size()), 0, &area, qtrue, qfalse);
    HPIXMAP map = GDIbitmapToPIXMAP(canvas.bitmap);
    ASSERT_NE(map, nullptr);
    const Pixels drawn = readPixels(map);
    // The canvas starts in kFill, so a picture that is not drawn, or only partly, fails here
    // before PNG comes into play.
    EXPECT_EQ(drawn, expected);
    qHandleInfo* written = nullptr;
    ASSERT_TRUE(GDIpixmapToColorShared(map, written, qtrue));
    handle h;
    h.adopt(written);
    HPIXMAP again = GDIHPIXMAPfromSharedPicture(h.data(), h.len());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(readPixels(again), drawn);
    GDIdeleteHPIXMAP(again);
    GDIdeleteHPIXMAP(map);
    h.setSize(0);
}

const uint32_t kW = 0xFFFFFF;
const uint32_t kK = 0x000000;

// The bit patterns can be read against the expected rows. For type 0, 0x81 is 1000 0001, black at
// both ends, and 0x3C is 0011 1100, black in the middle four pixels.
TEST(SharedPictureRoundTrip, TypesWithPixelMapsThroughPngAndBack)
{
    // Type 0: one byte per row (8 pixels), 2 rows, a set bit black.
    checkRoundTrip("type 0", monochromeBlob(1, 0, 0, 1, 8, { 0x81, 0x3C }),
        grid(8, 2, { kK, kW, kW, kW, kW, kW, kW, kK, kW, kW, kK, kK, kK, kK, kW, kW }));

    // Type 5, 1 bit, 5 x 2, plain rows (bottom row first), 2 bytes per row.
    PixmapFields oneBit;
    // The bottom row 0xA8 starts with the bits 1 0 1 0 1, blue first, and the top row 0x50 with 0
    // 1 0 1 0, red first. The second byte of each row is padding.
    oneBit.rowBytes = 2;
    oneBit.bottom = 2;
    oneBit.right = 5;
    oneBit.bits = oneBit.bits2 = 1;
    checkRoundTrip("type 5, 1 bit", pixmapBlob(oneBit, { 0xFF0000, 0x0000FF }, { 0xA8, 0, 0x50, 0 }),
        grid(5, 2,
            { 0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF }));

    // Type 5, 8 bits, PackBits: bottom row 1 1 1 1, top row 0 2 0 2.
    PixmapFields packed;
    // In PackBits 0xFD is -3 and repeats the next byte 1 - (-3) = 4 times, 0x03 copies the next
    // four bytes, and 0x80 does nothing.
    packed.rowBytes = 4;
    packed.bottom = 2;
    packed.right = 4;
    packed.packed = 1;
    checkRoundTrip("type 5, 8 bits packed",
        pixmapBlob(packed, { 0x102030, 0x405060, 0x708090 }, { 0xFD, 1, 0x03, 0, 2, 0, 2, 0x80 }),
        grid(4, 2, { 0x102030, 0x708090, 0x102030, 0x708090, 0x405060, 0x405060, 0x405060, 0x405060 }));

    // Type 5 without a colour table: white and black.
    PixmapFields noTable = packed;
    // The size is taken over from the packed case, while the rows are now plain. Without a table,
    // index 0 reads as white and index 1 as black.
    noTable.packed = 0;
    checkRoundTrip("type 5, no table", pixmapBlob(noTable, {}, { 1, 0, 1, 0, 0, 1, 0, 1 }),
        grid(4, 2, { kW, kK, kW, kK, kK, kW, kK, kW }));

    // Type 5, 2 bits: read as 4 bits, each byte becoming two.
    PixmapFields twoBit;
    // 0x1B holds the bits 00 01 10 11, indexes 0 to 3, and 0x40 begins with 01, so the fifth pixel
    // is red again.
    twoBit.rowBytes = 2;
    twoBit.bottom = 1;
    twoBit.right = 5;
    twoBit.bits = twoBit.bits2 = 2;
    checkRoundTrip("type 5, 2 bits", pixmapBlob(twoBit, { 0x000000, 0xFF0000, 0x00FF00, 0x0000FF }, { 0x1B, 0x40 }),
        grid(5, 1, { 0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000 }));

    // Type 10 in the forms a server may send.
    const Bytes rgbRows { 255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30 };
    // The stream's rows run from the top, unlike those of type 5. The last sample triple, 10 20
    // 30, is the colour 0x0A141E.
    checkRoundTrip("type 10 RGB", pngBlob(pngStream(2, 2, PNG_COLOR_TYPE_RGB, 8, rgbRows), 2, 2),
        grid(2, 2, { 0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E }));
    // Interlacing changes only the order in which pixels are stored, so the expected picture is
    // the same as for the plain stream.
    checkRoundTrip("type 10 RGB interlaced", pngBlob(pngStream(2, 2, PNG_COLOR_TYPE_RGB, 8, rgbRows, {}, true), 2, 2),
        grid(2, 2, { 0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E }));
    Pixels withAlpha = grid(2, 1, { 0xFF0000, 0x00FF00 });
    withAlpha.alpha = { 128, 0 };
    checkRoundTrip("type 10 RGBA",
        pngBlob(pngStream(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, { 255, 0, 0, 128, 0, 255, 0, 0 }), 1, 2), withAlpha);
    checkRoundTrip("type 10 grey", pngBlob(pngStream(3, 1, PNG_COLOR_TYPE_GRAY, 8, { 0, 128, 255 }), 1, 3),
        grid(3, 1, { 0x000000, 0x808080, 0xFFFFFF }));
    // Two-bit greys spread over the full range: 0x1B holds 0, 1, 2, 3, which become 0, 85, 170 and
    // 255.
    checkRoundTrip("type 10 grey 2 bits", pngBlob(pngStream(4, 1, PNG_COLOR_TYPE_GRAY, 2, { 0x1B }), 1, 4),
        grid(4, 1, { 0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF }));
    // Only the high byte of each 16-bit sample is kept: 0x1234, 0x5678 and 0x9ABC give 0x12, 0x56
    // and 0x9A.
    checkRoundTrip("type 10 16-bit samples",
        pngBlob(pngStream(1, 1, PNG_COLOR_TYPE_RGB, 16, { 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC }), 1, 1),
        grid(1, 1, { 0x12569A }));
    checkRoundTrip("type 10 palette",
        pngBlob(pngStream(3, 1, PNG_COLOR_TYPE_PALETTE, 8, { 2, 0, 1 }, { 0x112233, 0x445566, 0x778899 }), 1, 3),
        grid(3, 1, { 0x778899, 0x112233, 0x445566 }));
    // With both sizes in the blob's header at 0, the map takes its size from the PNG stream.
    checkRoundTrip("type 10 with empty bounds", pngBlob(pngStream(2, 2, PNG_COLOR_TYPE_RGB, 8, rgbRows), 0, 0),
        grid(2, 2, { 0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E }));
}

// Samples are stored blue, green, red, so the bytes 0 0 255 are red. Type 2 rows run from the top,
// while the type 4 data begin with the bottom row. In the 4-bit case 0x12 0x00 gives indexes 1, 2,
// 0, and the colour count of 3 is written because the table is shorter than 16.
TEST(SharedPictureRoundTrip, DrawnTypesThroughPixelMapAndPngAndBack)
{
    // Type 2, 24 bits, 2 x 2, rows from the top; the pointer field is junk
    // and never used.
    checkDrawnRoundTrip("type 2, 24 bits",
        bitmapBlob(2, 2, 8, 24, { 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 30, 20, 10, 0, 0 }), 2, 2,
        grid(2, 2, { 0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E }));
    // Type 2, monochrome: 0 black, 1 white.
    checkDrawnRoundTrip("type 2, 1 bit", bitmapBlob(3, 1, 2, 1, { 0xA0, 0 }), 3, 1, grid(3, 1, { kW, kK, kW }));
    // Type 4, 24 bits, bottom-up, 3 x 2 (rows padded to 12 bytes).
    checkDrawnRoundTrip("type 4, 24 bits",
        dibBlob(packedDib(3, 2, 24, {},
            { 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, // bottom
                1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0 })), // top
        3, 2, grid(3, 2, { 0x030201, 0x060504, 0x090807, 0x0000FF, 0x00FF00, 0xFF0000 }));
    // Type 4, 4 bits with its own colours.
    checkDrawnRoundTrip("type 4, 4 bits",
        dibBlob(packedDib(3, 1, 4, { 0x101010, 0xA0B0C0, 0x00FF00 }, { 0x12, 0x00, 0, 0 }, 3)), 3, 1,
        grid(3, 1, { 0xA0B0C0, 0x00FF00, 0x101010 }));
}

TEST(SharedPictureDrawing, PlacementByJustificationAndStretch)
{
    // A 2 x 1 picture (red, blue) as type 4 and as type 2, and a 4 x 1
    // picture (red, green, blue, white) as type 2, in a 6 x 3 area.
    const Bytes dib = dibBlob(packedDib(2, 1, 24, {}, { 0, 0, 255, 255, 0, 0, 0, 0 }));
    const Bytes ddb = bitmapBlob(2, 1, 6, 24, { 0, 0, 255, 255, 0, 0 });
    // Four distinct colours make it visible which part of the picture is shown when the area is
    // narrower than the picture.
    const Bytes wide = bitmapBlob(4, 1, 12, 24, { 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255 });
    const uint32_t R = 0xFF0000, B = 0x0000FF, G = 0x00FF00, F = kFill;
    struct Case {
        const char* name;
        const Bytes* blob;
        qrect area;
        qjst jst;
        qbool natural;
        std::vector<uint32_t> row; // the middle row (y = 1) after drawing
    };
    // Justification 0 is left, 1 right and 2 centred: two pixels in an area of six leave four
    // free, so centring starts at column 2. Stretching makes each source pixel three wide. A DIB
    // wider than its area starts at the area's left edge and runs past it, whereas a bitmap is
    // cut: with a two-pixel area over four pixels, right shows the last two and centred the middle
    // two.
    const Case cases[] = {
        { "DIB left", &dib, { 0, 1, 5, 1 }, 0, qtrue, { R, B, F, F, F, F } },
        { "DIB right", &dib, { 0, 1, 5, 1 }, 1, qtrue, { F, F, F, F, R, B } },
        { "DIB centred", &dib, { 0, 1, 5, 1 }, 2, qtrue, { F, F, R, B, F, F } },
        { "DIB stretched", &dib, { 0, 1, 5, 1 }, 0, qfalse, { R, R, R, B, B, B } },
        { "DIB larger than the area starts at its edge", &dib, { 3, 1, 3, 1 }, 1, qtrue, { F, F, F, R, B, F } },
        { "bitmap centred", &ddb, { 0, 1, 5, 1 }, 2, qtrue, { F, F, R, B, F, F } },
        { "bitmap cut to the area, end shown", &wide, { 1, 1, 2, 1 }, 1, qtrue, { F, B, kW, F, F, F } },
        { "bitmap cut to the area, middle shown", &wide, { 1, 1, 2, 1 }, 2, qtrue, { F, G, B, F, F, F } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(6, 3, kFill);
        Bytes copy = *c.blob;
        qrect area = c.area;
        GDIdrawPicture(canvas.dc, copy.data(), static_cast<qlong>(copy.size()), c.jst, &area, c.natural, qfalse);
        const Pixels drawn = canvas.pixels();
        // Elements 6 to 11 are the row y = 1 of the 6-pixel-wide canvas. The row above lies
        // outside every area and must keep the fill colour.
        EXPECT_EQ(std::vector<uint32_t>(drawn.rgb.begin() + 6, drawn.rgb.begin() + 12), c.row);
        EXPECT_EQ(std::vector<uint32_t>(drawn.rgb.begin(), drawn.rgb.begin() + 6), std::vector<uint32_t>(6, kFill));
    }
}

TEST(SharedPictureDrawing, AlphaPicturesBlendOverTheBackground)
{
    // Three red pixels with alpha 255, 128 and 0 cover the full, half and absent cases over a
    // white background.
    Bytes blob
        = pngBlob(pngStream(3, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, { 255, 0, 0, 255, 255, 0, 0, 128, 255, 0, 0, 0 }), 1, 3);
    qrect area { 0, 0, 2, 0 };
    {
        // Before the layer's start there is no image library: a plain copy.
        Canvas canvas(3, 1, 0xFFFFFF);
        GDIdrawPicture(canvas.dc, blob.data(), static_cast<qlong>(blob.size()), 0, &area, qtrue, qfalse);
        // A plain copy ignores alpha, so even the fully transparent pixel comes out red.
        EXPECT_EQ(canvas.pixels().rgb, (std::vector<uint32_t> { 0xFF0000u, 0xFF0000u, 0xFF0000u }));
    }
    GDI_init(nullptr, nullptr, nullptr, nullptr);
    Canvas canvas(3, 1, 0xFFFFFF);
    GDIdrawPicture(canvas.dc, blob.data(), static_cast<qlong>(blob.size()), 0, &area, qtrue, qfalse);
    const Pixels drawn = canvas.pixels();
    EXPECT_EQ(drawn.rgb[0], 0xFF0000u);
    EXPECT_EQ(drawn.rgb[1] >> 16, 0xFFu);
    // Red over white leaves the red channel at 255. Blue keeps 255 x (255 - 128) / 255 = 127 of
    // the background, and the tolerance of 2 allows for rounding.
    EXPECT_NEAR(static_cast<int>(drawn.rgb[1] & 0xFF), 127, 2);
    EXPECT_EQ(drawn.rgb[2], 0xFFFFFFu);
    // Pairs with GDI_init above, so the started layer is not left behind for the tests that
    // follow.
    GDI_term();
}

TEST(SharedPictureConversion, BitmapsByMode)
{
    // A 32-bit bitmap whose pixels carry alpha.
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 2;
    // A negative height asks for rows from the top.
    info.bmiHeader.biHeight = -1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    // Read as a 32-bit value a pixel is alpha, red, green, blue: the first is half-transparent red
    // and the second opaque blue.
    static_cast<uint32_t*>(bits)[0] = 0x80FF0000u;
    static_cast<uint32_t*>(bits)[1] = 0xFF0000FFu;
    struct Case {
        qshort mode;
        uint8_t type;
        bool alpha;
    };
    // Mode 0 gives type 5, mode 1 a PNG that keeps alpha, and mode 2 a PNG without it.
    for (const Case& c : { Case { 0, 5, false }, Case { 1, 10, true }, Case { 2, 10, false } }) {
        SCOPED_TRACE(c.mode);
        handle out;
        ASSERT_TRUE(GDIbitmapToColorShared(bitmap, out, c.mode));
        EXPECT_EQ(out.data()[1], c.type);
        EXPECT_EQ(GDIisAlphaImage(out.data(), out.len()) != 0, c.alpha);
        HPIXMAP map = GDIHPIXMAPfromSharedPicture(out.data(), out.len());
        const Pixels p = readPixels(map);
        // The size is asserted first because the checks below index the vectors.
        ASSERT_EQ(p.rgb.size(), 2u);
        // The opaque pixel must come out the same in all three modes; the translucent one is
        // checked for its alpha alone, and only where alpha is kept.
        EXPECT_EQ(p.rgb[1], 0x0000FFu);
        if (c.alpha) {
            EXPECT_EQ(p.alpha[0], 0x80);
        }
        GDIdeleteHPIXMAP(map);
        out.setSize(0);
    }
    DeleteObject(bitmap);
}

TEST(SharedPictureConversion, InPlaceByType)
{
    struct Case {
        const char* name;
        Bytes blob;
        qbool toPng;
        bool converts;
        // Zero skips the row-size check, for PNG results and for blobs that are not converted.
        uint16_t rowBytes; // type 5 results: the stored row size
    };
    const Bytes rgbRows { 255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30 };
    const Bytes alphaPng = pngStream(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, { 1, 2, 3, 4 });
    PixmapFields eightBit;
    eightBit.rowBytes = 2;
    eightBit.bottom = 1;
    eightBit.right = 2;
    // Stored rows have an even number of bytes. 17 pixels of 1 bit need 3 bytes and take 4. The
    // 4-bit DIB of 5 pixels takes 6, so it is stored at one byte a pixel, and so are the 24-bit
    // DIB and the RGB PNG. A blob already of the target type is not converted, nor is a PNG with
    // alpha to type 5, whose format has no place for alpha.
    const Case cases[] = {
        { "1-bit DIB 17 wide to type 5", dibBlob(packedDib(17, 1, 1, { kW, kK }, Bytes(4, 0x55))), qfalse, true, 4 },
        { "4-bit DIB 5 wide to type 5",
            dibBlob(packedDib(5, 1, 4, std::vector<uint32_t>(16, 0x808080), Bytes(4, 0x12))), qfalse, true, 6 },
        { "24-bit DIB to type 5", dibBlob(packedDib(1, 1, 24, {}, { 1, 2, 3, 0 })), qfalse, true, 2 },
        { "8-bit DIB to PNG", dibBlob(packedDib(2, 1, 8, { kW, kK }, { 0, 1, 0, 0 }, 2)), qtrue, true, 0 },
        { "type 5 to PNG", pixmapBlob(eightBit, { kW, kK }, { 1, 0 }), qtrue, true, 0 },
        { "PNG to type 5", pngBlob(pngStream(2, 2, PNG_COLOR_TYPE_RGB, 8, rgbRows), 2, 2), qfalse, true, 2 },
        { "type 5 to type 5", pixmapBlob(eightBit, { kW, kK }, { 1, 0 }), qfalse, false, 0 },
        { "PNG to PNG", pngBlob(alphaPng, 1, 1), qtrue, false, 0 },
        { "alpha PNG to type 5", pngBlob(alphaPng, 1, 1), qfalse, false, 0 },
        { "type 0", monochromeBlob(1, 0, 0, 0, 8, { 0xFF }), qtrue, false, 0 },
        { "type 2", bitmapBlob(1, 1, 4, 24, { 1, 2, 3, 0 }), qtrue, false, 0 },
        { "a 16-byte blob", head(4, 16), qtrue, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobHandle picture(c.blob);
        // The record's address is remembered because conversion in place may replace the contents
        // but not the record that the caller's handle refers to.
        qHandleInfo* record = picture.h.info();
        EXPECT_EQ(GDIconvToSharedPict(picture.h, 0, c.toPng) != 0, c.converts);
        EXPECT_EQ(picture.h.info(), record) << "the caller's record stays";
        if (!c.converts) {
            // A conversion that does not take place must leave the blob byte for byte as it was.
            EXPECT_EQ(picture.bytes(), c.blob);
            continue;
        }
        const Bytes result = picture.bytes();
        // The result must reach past the 56-byte header before its fields are read.
        ASSERT_GE(result.size(), 56u);
        EXPECT_EQ(result[1], c.toPng ? 10 : 5);
        if (c.rowBytes) {
            EXPECT_EQ(getBE16(result.data() + 20), c.rowBytes);
        }
        Bytes copy = result;
        HPIXMAP map = GDIHPIXMAPfromSharedPicture(copy.data(), static_cast<qlong>(copy.size()));
        EXPECT_NE(map, nullptr);
        GDIdeleteHPIXMAP(map);
    }
}

TEST(SharedPictureConversion, DibPixelsSurviveBothTargets)
{
    const Bytes dib
        = packedDib(3, 2, 24, {}, { 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0 });
    const Pixels expected = grid(3, 2, { 0x030201, 0x060504, 0x090807, 0x0000FF, 0x00FF00, 0xFF0000 });
    BlobHandle png(dibBlob(dib));
    ASSERT_TRUE(GDIconvToSharedPict(png.h, 0, qtrue));
    HPIXMAP map = GDIHPIXMAPfromSharedPicture(png.h.data(), png.h.len());
    EXPECT_EQ(readPixels(map), expected);
    GDIdeleteHPIXMAP(map);

    // A packed-DIB block given to the bitmap converter is kept.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    std::memcpy(GlobalLock(block), dib.data(), dib.size());
    GlobalUnlock(block);
    handle out;
    ASSERT_TRUE(GDIbitmapToColorShared(block, out, 1));
    map = GDIHPIXMAPfromSharedPicture(out.data(), out.len());
    EXPECT_EQ(readPixels(map), expected);
    GDIdeleteHPIXMAP(map);
    out.setSize(0);
    // A nonzero size shows that the block is still allocated: the converter did not take
    // ownership, so the test frees it.
    EXPECT_NE(GlobalSize(block), 0u);
    GlobalFree(block);
}

// Both pictures are 8 x 4 at 8 bits, 32 bytes of rows; they differ only in how well run-length
// packing can shorten them.
TEST(SharedPictureConversion, Type5StoresRowsPackedOnlyWhenThatIsShorter)
{
    Bytes flat(size_t { 8 } * 4, 0);
    Bytes noise;
    for (int i = 0; i < 32; ++i)
        noise.push_back(static_cast<uint8_t>(i * 37));
    // Neighbouring noise bytes differ by 37, so there are no runs, and packing a row of 8 would
    // add a count byte and make it longer. The flat picture is one long run of zeros.
    for (const Bytes* rows : { &flat, &noise }) {
        BlobHandle picture(dibBlob(packedDib(8, 4, 8, std::vector<uint32_t>(256, 0), *rows)));
        ASSERT_TRUE(GDIconvToSharedPict(picture.h, 0, qfalse));
        const Bytes result = picture.bytes();
        const uint16_t tableSize = getBE16(result.data() + 38);
        const uint32_t pixelLength = getBE32(result.data() + 40);
        // A 256-colour table takes an 8-byte header and 8 bytes per colour, 2056 bytes.
        EXPECT_EQ(tableSize, 8u + 256 * 8);
        EXPECT_EQ(result.size(), 56u + tableSize + pixelLength) << "sized exactly";
        if (rows == &flat) {
            // The field at 44 says whether the rows are packed: 1 for the flat picture, whose
            // length must be below 32, and 0 for the noise, stored at its full 32 bytes.
            EXPECT_EQ(getBE16(result.data() + 44), 1);
            EXPECT_LT(pixelLength, 32u);
        } else {
            EXPECT_EQ(getBE16(result.data() + 44), 0);
            EXPECT_EQ(pixelLength, 32u);
        }
    }
}

TEST(SharedPictureBounds, ByType)
{
    struct Case {
        const char* name;
        Bytes blob;
        qrect bounds;
    };
    // The long form of type 3 has a 32-byte header with 32-bit fields from 16 on, followed by the
    // 18-byte header of the metafile itself.
    Bytes wmfLong = head(3, 32 + 18);
    putLE32(wmfLong, 16, 8);
    // Extents count as pixels whatever the mapping mode.
    putLE32(wmfLong, 20, 96);
    putLE32(wmfLong, 24, 192);
    putLE16(wmfLong, 32, 1);
    putLE16(wmfLong, 36, 0x100);
    // The short form has a 24-byte header with 16-bit fields at 16, 18 and 20, so the metafile's
    // own header starts at 24.
    Bytes wmfShort = head(3, 24 + 18);
    putLE16(wmfShort, 16, 8);
    putLE16(wmfShort, 18, 1270);
    // An extent of 0 gives no size, and the expected result uses 96 pixels for that side, ending
    // at 95.
    putLE16(wmfShort, 20, 0);
    putLE16(wmfShort, 24, 2);
    putLE16(wmfShort, 28, 0x300);
    Bytes emfHuge = head(8, 40);
    putLE32(emfHuge, 16, 8);
    putLE32(emfHuge, 20, 0x7FFFFFFF);
    putLE32(emfHuge, 24, 100000);
    Bytes emfTwips = head(8, 40);
    putLE32(emfTwips, 16, 6);
    putLE32(emfTwips, 20, 1440);
    putLE32(emfTwips, 24, 720);
    // Negative extents give only a proportion: 200 to 100 becomes 96 wide and 48 high, so the last
    // pixel is at 95, 47.
    Bytes ratio = head(8, 40);
    putLE32(ratio, 16, 8);
    putLE32(ratio, 20, static_cast<uint32_t>(-200));
    putLE32(ratio, 24, static_cast<uint32_t>(-100));
    PixmapFields fields;
    fields.rowBytes = 4;
    fields.bottom = 3;
    fields.right = 4;
    // The stream is 5 x 7 with rows of 15 bytes, deliberately unlike the 8 x 9 put in one blob's
    // header, so the result tells which of the two was used.
    const Bytes png = pngStream(5, 7, PNG_COLOR_TYPE_RGB, 8, Bytes(size_t { 7 } * 15, 0));
    // Expected bounds are left, top, right, bottom, all inclusive, while the stored right and
    // bottom of type 0 are exclusive: 36 and 13 become 35 and 12. A DIB height of -3 counts as
    // three rows. A blob that is unknown or too short for its header gives all zeros.
    const Case cases[] = {
        { "16 bytes", head(5, 16), { 0, 0, 0, 0 } },
        { "type 0", monochromeBlob(2, 10, 20, 13, 36, Bytes(8, 0)), { 20, 10, 35, 12 } },
        { "type 2", bitmapBlob(3, 2, 4, 8, Bytes(8, 0)), { 0, 0, 2, 1 } },
        { "type 3, extents as pixels", wmfLong, { 0, 0, 95, 191 } },
        { "type 3, short form, zero extent", wmfShort, { 0, 0, 1269, 95 } },
        { "type 8 cut to the screen", emfHuge, { 0, 0, 1279, 1023 } },
        { "type 8 in twips, extents as pixels", emfTwips, { 0, 0, 1279, 719 } },
        { "type 8 aspect ratio only", ratio, { 0, 0, 95, 47 } },
        { "type 4", dibBlob(packedDib(6, -3, 24, {}, Bytes(size_t { 3 } * 20, 0))), { 0, 0, 5, 2 } },
        { "type 5", pixmapBlob(fields, {}, Bytes(12, 0)), { 0, 0, 3, 2 } },
        { "type 10 from its header", pngBlob(png, 9, 8), { 0, 0, 7, 8 } },
        { "type 10 from its stream", pngBlob(png, 0, 0), { 0, 0, 4, 6 } },
        { "unknown type", head(7, 64), { 0, 0, 0, 0 } },
        { "type 5 without its header", head(5, 40), { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        BlobHandle picture(c.blob);
        // The rectangle starts at -1, so an expected zero must have been written by the call.
        qrect bounds { -1, -1, -1, -1 };
        GDIpictGetBounds(picture.h, &bounds);
        EXPECT_EQ(bounds.left, c.bounds.left) << c.name;
        EXPECT_EQ(bounds.top, c.bounds.top) << c.name;
        EXPECT_EQ(bounds.right, c.bounds.right) << c.name;
        EXPECT_EQ(bounds.bottom, c.bounds.bottom) << c.name;
    }
}

TEST(SharedPictureHostile, RefusedWithAClearResult)
{
    const Bytes png = pngStream(2, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(12, 7));
    // A PNG that claims 30000 x 30000 pixels in a few bytes.
    Bytes bomb = png;
    // In a PNG the signature, chunk length and chunk type take 16 bytes, so the width lies at 16
    // and the height at 20.
    putBE32(bomb, 16, 30000);
    putBE32(bomb, 20, 30000);
    // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, and is stored
    // at 29. It is recomputed so that the stream is refused for its size and not for a bad
    // checksum.
    const uLong crc = crc32(crc32(0, nullptr, 0), bomb.data() + 12, 17);
    putBE32(bomb, 29, static_cast<uint32_t>(crc));
    Bytes tooWide = bomb;
    putBE32(tooWide, 16, 40000);
    putBE32(tooWide, 29, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), tooWide.data() + 12, 17)));

    PixmapFields good;
    good.rowBytes = 2;
    good.bottom = 2;
    good.right = 2;
    // Makes a 2 x 2 picture that is well formed apart from the one change passed in, so each
    // refusal can be traced to a single field or to the pixel bytes.
    auto pixmap = [&](auto change, const Bytes& pixels = Bytes(4, 1)) {
        PixmapFields f = good;
        change(f);
        return pixmapBlob(f, { kW, kK }, pixels);
    };
    struct Case {
        const char* name;
        Bytes blob;
    };
    Bytes type0Nonzero = monochromeBlob(1, 0, 0, 0, 8, { 0xFF });
    type0Nonzero[28] = 1;
    // The numbers break one rule at a time: 400 pixel bytes claimed with 4 present, 3 bytes for
    // two rows of 2, a table size of 0x8000 that is negative as a 16-bit value. In the packed
    // cases 0x81 asks for 128 copies where the rows hold 4 bytes, and 0xFE gives 3 copies where 4
    // are needed. The cut type 0 picture needs 4 x 9 = 36 bytes and has 12.
    const Case cases[] = {
        { "type 5 pixels shorter than claimed", pixmap([](PixmapFields& f) { f.pixelLengthOverride = 400; }) },
        { "type 5 rows shorter than the size", pixmap([](PixmapFields&) {}, Bytes(3, 1)) },
        { "type 5 row size bit 14", pixmap([](PixmapFields& f) { f.rowBytes |= 0x4000; }) },
        { "type 5 version byte", pixmap([](PixmapFields& f) { f.version = 0xCD; }) },
        { "type 5 planes", pixmap([](PixmapFields& f) { f.planes = 2; }) },
        { "type 5 depths differ", pixmap([](PixmapFields& f) { f.bits2 = 1; }) },
        { "type 5 depth 16", pixmap([](PixmapFields& f) { f.bits = f.bits2 = 16; }) },
        { "type 5 8-bit row shorter than width", pixmap([](PixmapFields& f) { f.right = 3; }) },
        { "type 5 negative size", pixmap([](PixmapFields& f) { f.bottom = -2; }) },
        { "type 5 table beyond the blob", pixmap([](PixmapFields& f) { f.tableSizeOverride = 30000; }) },
        { "type 5 negative table", pixmap([](PixmapFields& f) { f.tableSizeOverride = 0x8000; }) },
        { "type 5 packed run past the rows", pixmap([](PixmapFields& f) { f.packed = 1; }, { 0x81, 1, 0x80, 0 }) },
        { "type 5 packed stream too short", pixmap([](PixmapFields& f) { f.packed = 1; }, { 0xFE, 1, 0x80, 0 }) },
        { "type 5 huge rows", pixmap([](PixmapFields& f) {
             // Together these ask for 16383 x 32767 bytes of rows, about 537 million, from a blob
             // with 4 bytes of pixels.
             f.rowBytes = 0x3FFF;
             f.bottom = 0x7FFF;
         }) },
        { "type 0 must-be-zero field", type0Nonzero },
        { "type 0 rows cut short", monochromeBlob(4, 0, 0, 9, 32, Bytes(12, 0)) },
        { "type 0 bottom above top", monochromeBlob(1, 5, 0, 2, 8, Bytes(8, 0)) },
        { "type 10 truncated stream", pngBlob(Bytes(png.begin(), png.begin() + png.size() / 2), 2, 2) },
        { "type 10 not a PNG", pngBlob(Bytes(40, 0x42), 2, 2) },
        { "type 10 bomb", pngBlob(bomb, 0, 0) },
        { "type 10 over the size limit", pngBlob(tooWide, 0, 0) },
        { "type 10 header only", head(10, 56) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes copy = c.blob;
        // Refusal is checked along three paths: decoding gives null, conversion keeps the blob,
        // and drawing leaves the canvas in its fill colour.
        EXPECT_EQ(GDIHPIXMAPfromSharedPicture(copy.data(), static_cast<qlong>(copy.size())), nullptr);
        for (qbool toPng : { qfalse, qtrue }) {
            // A new handle is made for each target, so the second conversion does not depend on
            // what the first one did.
            BlobHandle picture(c.blob);
            GDIconvToSharedPict(picture.h, 0, toPng);
            if (c.blob[1] != 0) {
                EXPECT_EQ(picture.bytes(), c.blob) << "left untouched";
            }
        }
        Canvas canvas(4, 4, kFill);
        qrect area { 0, 0, 3, 3 };
        GDIdrawPicture(canvas.dc, copy.data(), static_cast<qlong>(copy.size()), 0, &area, qtrue, qfalse);
        EXPECT_EQ(canvas.pixels(), grid(4, 4, std::vector<uint32_t>(16, kFill))) << "nothing drawn";
    }
}

// A metafile picture asks for its size in a few header bytes, however
// little it draws: converting it renders at most a quarter million pixels,
// scaled down from its bounds with the aspect ratio kept; a picture within
// the cap keeps its bounds.
TEST(SharedPictureHostile, MetafileRenderingIsCapped)
{
    constexpr int64_t kCap = int64_t { 512 } * 512;
    // A well-formed metafile that draws nothing: its header and the end
    // record.
    auto metafile = [](uint32_t xExtent, uint32_t yExtent) {
        // The blob's own header takes 32 bytes, the metafile header 18 and the end record 6.
        Bytes wmf = head(3, 32 + 18 + 6);
        putLE32(wmf, 16, 8);
        putLE32(wmf, 20, xExtent);
        putLE32(wmf, 24, yExtent);
        putLE16(wmf, 32, 1); // in memory
        putLE16(wmf, 34, 9); // header words
        putLE16(wmf, 36, 0x300); // version
        // The length counts 16-bit words: 9 for the header and 3 for the end record make 12.
        putLE32(wmf, 38, 12); // words in all
        putLE32(wmf, 44, 3); // largest record, in words
        putLE32(wmf, 50, 3); // end record: 3 words, function 0
        return wmf;
    };
    struct Case {
        const char* name;
        Bytes blob;
        bool capped;
    };
    const Case cases[] = {
        { "as large as the screen", metafile(1000000, 1000000), true },
        { "small", metafile(50, 60), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobHandle original(c.blob);
        qrect bounds {};
        GDIpictGetBounds(original.h, &bounds);
        // The bounds are inclusive, hence the added 1. The 64-bit type keeps the products below
        // from overflowing.
        const int64_t width = int64_t { bounds.right } + 1;
        const int64_t height = int64_t { bounds.bottom } + 1;
        // Confirms that each case is on the side of the cap it was written for; 50 x 60 is 3000
        // pixels, far below 262,144.
        EXPECT_EQ(width * height > kCap, c.capped);
        for (qbool toPng : { qfalse, qtrue }) {
            BlobHandle picture(c.blob);
            ASSERT_NE(GDIconvToSharedPict(picture.h, 0, toPng), 0);
            qrect converted {};
            GDIpictGetBounds(picture.h, &converted);
            const int64_t convertedWidth = int64_t { converted.right } + 1;
            const int64_t convertedHeight = int64_t { converted.bottom } + 1;
            if (!c.capped) {
                EXPECT_EQ(convertedWidth, width);
                EXPECT_EQ(convertedHeight, height);
                continue;
            }
            EXPECT_LE(convertedWidth * convertedHeight, kCap);
            // The lower limit of 99 percent makes sure the picture is scaled down no further than
            // the cap requires.
            EXPECT_GT(convertedWidth * convertedHeight, kCap * 99 / 100);
            // Whole pixels cannot hit the ratio exactly, so a deviation of 0.01 is allowed.
            EXPECT_NEAR(static_cast<double>(convertedWidth) / static_cast<double>(convertedHeight),
                static_cast<double>(width) / static_cast<double>(height), 0.01);
        }
    }
}

TEST(SharedPictureHostile, BitmapDescriptionsAndDibsAreCheckedBeforeUse)
{
    struct Case {
        const char* name;
        Bytes blob;
    };
    // The header claims 300 colours, more than the 256 that 8 bits can address.
    Bytes badClrUsed = packedDib(2, 2, 8, {}, Bytes(8, 0), 300);
    // The type 2 cases have 15 of 16 bytes, a row of 2 bytes for 8 pixels, and sizes whose product
    // does not fit in 32 bits. The cut DIB needs four rows of 12 bytes and has 20 in all.
    const Case cases[] = {
        { "type 2 bits cut short", bitmapBlob(4, 4, 4, 8, Bytes(15, 0)) },
        { "type 2 row size below the width", bitmapBlob(8, 1, 2, 8, Bytes(2, 0)) },
        { "type 2 huge", bitmapBlob(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 32, Bytes(4, 0)) },
        { "type 2 depth 7", bitmapBlob(1, 1, 1, 7, Bytes(2, 0)) },
        { "type 4 colour count above the depth", dibBlob(badClrUsed) },
        { "type 4 rows cut short", dibBlob(packedDib(4, 4, 24, {}, Bytes(20, 0))) },
        { "type 4 header size beyond the blob",
            [] {
                Bytes dib = packedDib(1, 1, 24, {}, Bytes(4, 0));
                // The header size says 4000, while the whole blob is 16 + 40 + 4 = 60 bytes, so a
                // colour table or pixels looked for behind it would lie outside.
                putLE32(dib, 0, 4000);
                return dibBlob(dib);
            }() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobHandle picture(c.blob);
        EXPECT_FALSE(GDIconvToSharedPict(picture.h, 0, qtrue));
        EXPECT_EQ(picture.bytes(), c.blob);
        Canvas canvas(4, 4, kFill);
        Bytes copy = c.blob;
        qrect area { 0, 0, 3, 3 };
        // Drawn centred and stretched here, so that the checks are also exercised on the scaling
        // path.
        GDIdrawPicture(canvas.dc, copy.data(), static_cast<qlong>(copy.size()), 2, &area, qfalse, qfalse);
        EXPECT_EQ(canvas.pixels(), grid(4, 4, std::vector<uint32_t>(16, kFill)));
    }
}

// A 6 x 3 picture in four colours, top row first: 1 1 1 2 3 0 / 0 0 2 2 2 2
// / 3 1 2 0 0 0, stored plain and run-length coded at 8 and 4 bits.
const std::vector<uint32_t> kFourColors = { 0x102030, 0xFF0000, 0x00FF00, 0x0000FF };
// The rows are listed from the top, whereas the DIB data built from them start with the bottom
// row, 3 1 2 0 0 0.
const Pixels kCodedPicture = grid(6, 3,
    { 0xFF0000, 0xFF0000, 0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0x102030, 0x102030, 0x00FF00, 0x00FF00, 0x00FF00,
        0x00FF00, 0x0000FF, 0xFF0000, 0x00FF00, 0x102030, 0x102030, 0x102030 });

Bytes codedDib(uint16_t bits, uint32_t compression, const Bytes& code)
{
    // The colour count of 4 is written because the table is shorter than the depth allows.
    Bytes dib = packedDib(6, 3, bits, kFourColors, code, 4);
    // The compression field is 0 for plain rows, 1 for 8-bit and 2 for 4-bit run-length code. It
    // is independent of the depth here, so a test can pair the two wrongly.
    putLE32(dib, 16, compression);
    return dib;
}

// Every way a type 4 picture is read: converted in place to PNG and to
// type 5 and decoded again, and drawn at natural size.
struct PictureReadings {
    Pixels png;
    Pixels pixmap;
    Pixels drawn;
};

PictureReadings readAllWays(const Bytes& blob)
{
    PictureReadings readings;
    for (qbool toPng : { qtrue, qfalse }) {
        // Conversion replaces the handle's contents, so each target starts from its own copy of
        // the blob.
        BlobHandle picture(blob);
        EXPECT_TRUE(GDIconvToSharedPict(picture.h, 0, toPng));
        HPIXMAP map = GDIHPIXMAPfromSharedPicture(picture.h.data(), picture.h.len());
        // A failed decode is recorded without leaving the function, which has a value to return;
        // the reading then stays empty and fails the caller's comparison.
        EXPECT_NE(map, nullptr);
        (toPng ? readings.png : readings.pixmap) = map ? readPixels(map) : Pixels {};
        GDIdeleteHPIXMAP(map);
    }
    // The canvas and the area fit the 6 x 3 pictures of codedDib, so blobs of another size do not
    // belong here.
    Canvas canvas(6, 3, kFill);
    Bytes copy = blob;
    qrect area { 0, 0, 5, 2 };
    GDIdrawPicture(canvas.dc, copy.data(), static_cast<qlong>(copy.size()), 0, &area, qtrue, qfalse);
    readings.drawn = canvas.pixels();
    return readings;
}

TEST(SharedPictureRunLength, CodedPicturesReadAsTheirPlainTwins)
{
    struct Case {
        const char* name;
        Bytes plain;
        Bytes coded;
    };
    // In the code a nonzero count repeats the next byte, and 0 introduces an escape: 0 ends the
    // line, 1 ends the bitmap, 2 is a step right and up, and 3 or more copies that many pixels,
    // padded to an even number of bytes. So 0, 3, 3, 1, 2, 0 gives the pixels 3 1 2 and a pad
    // byte, and 0, 2, 2, 0 skips two pixels.
    const Case cases[] = {
        { "8 bits",
            codedDib(8, 0, { 3, 1, 2, 0, 0, 0, 0, 0, /**/ 0, 0, 2, 2, 2, 2, 0, 0, /**/ 1, 1, 1, 2, 3, 0, 0, 0 }),
            // Bottom row: an absolute run of three (padded), a run, end of
            // line; middle: a delta over two pixels, a run, end of line; top:
            // a run, an absolute run (padded), end of bitmap.
            codedDib(8, 1,
                { 0, 3, 3, 1, 2, 0, 3, 0, 0, 0, /**/ 0, 2, 2, 0, 4, 2, 0, 0, /**/ 3, 1, 0, 3, 2, 3, 0, 0, 0, 1 }) },
        { "4 bits", codedDib(4, 0, { 0x31, 0x20, 0, 0, /**/ 0x00, 0x22, 0x22, 0, /**/ 0x11, 0x12, 0x30, 0 }),
            // The same, with an absolute run of five pixels in three bytes and
            // its pad byte on the top row.
            codedDib(4, 2,
                { 0, 3, 0x31, 0x20, 3, 0x00, 0, 0, /**/ 0, 2, 2, 0, 4, 0x22, 0, 0,
                    /**/ 0, 5, 0x11, 0x12, 0x30, 0, 1, 0x00, 0, 1 }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureReadings plain = readAllWays(dibBlob(c.plain));
        const PictureReadings coded = readAllWays(dibBlob(c.coded));
        // The plain picture is checked against the literal colours first, so agreement between the
        // two forms cannot come from a shared mistake.
        EXPECT_EQ(plain.png, kCodedPicture);
        EXPECT_EQ(coded.png, plain.png);
        EXPECT_EQ(coded.pixmap, plain.pixmap);
        EXPECT_EQ(coded.drawn, plain.drawn);
        // The two pixels skipped by the step in the middle row must appear in colour 0, not in the
        // canvas's fill colour.
        EXPECT_EQ(coded.drawn, kCodedPicture);

        // A coded packed-DIB block given to the bitmap converter.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.coded.size());
        std::memcpy(GlobalLock(block), c.coded.data(), c.coded.size());
        GlobalUnlock(block);
        handle out;
        // The converter has to decode the run-length code here as well, since the block is passed
        // to it as it stands.
        ASSERT_TRUE(GDIbitmapToColorShared(block, out, 1));
        HPIXMAP map = GDIHPIXMAPfromSharedPicture(out.data(), out.len());
        EXPECT_EQ(readPixels(map), kCodedPicture);
        GDIdeleteHPIXMAP(map);
        out.setSize(0);
        GlobalFree(block);
    }
}

TEST(SharedPictureRunLength, RunsOutsideThePictureAreClippedAndCutCodeIsRefused)
{
    const uint32_t k0 = 0x102030;
    const uint32_t k1 = 0xFF0000;
    const uint32_t k2 = 0x00FF00;
    // The first twelve pixels are the two upper rows in colour 0; the six given ones follow as the
    // bottom row, where the code starts.
    auto bottomRow = [&](std::vector<uint32_t> bottom) {
        std::vector<uint32_t> all(12, k0);
        all.insert(all.end(), bottom.begin(), bottom.end());
        return grid(6, 3, all);
    };
    struct Clipped {
        const char* name;
        uint16_t bits;
        uint32_t compression;
        Bytes code;
        Pixels expected;
    };
    // In the first case eight pixels are cut to six, and the next line still starts at its left
    // edge. The absolute run of eight loses its last two. A 4-bit run alternates the halves of its
    // byte from the high one, wherever it starts: 0x12 after one pixel of 2 gives 2 1 2 1 2 1.
    // Moves beyond the third row drop what follows, and pixels that no code reaches stay in colour
    // 0.
    const Clipped clipped[] = {
        { "run past the line, the next line starts at its left", 8, 1, { 8, 1, 0, 0, 1, 2, 0, 1 },
            grid(6, 3, { k0, k0, k0, k0, k0, k0, k2, k0, k0, k0, k0, k0, k1, k1, k1, k1, k1, k1 }) },
        { "absolute run past the line", 8, 1, { 0, 8, 1, 1, 1, 1, 1, 1, 2, 2, 0, 1 },
            bottomRow({ k1, k1, k1, k1, k1, k1 }) },
        { "4-bit run past the line", 4, 2, { 9, 0x12, 0, 1 }, bottomRow({ k1, k2, k1, k2, k1, k2 }) },
        // Runs starting at the low half of a byte keep their order: an odd
        // run after one pixel, an even one after a delta of one.
        { "4-bit runs from an odd pixel", 4, 2, { 1, 0x20, 5, 0x12, 0, 1 }, bottomRow({ k2, k1, k2, k1, k2, k1 }) },
        { "4-bit even run from an odd pixel", 4, 2, { 0, 2, 1, 0, 4, 0x12, 0, 1 },
            bottomRow({ k0, k1, k2, k1, k2, k0 }) },
        { "delta past the picture", 8, 1, { 0, 2, 0, 9, 3, 1, 0, 1 }, bottomRow({ k0, k0, k0, k0, k0, k0 }) },
        { "lines past the picture", 8, 1, { 0, 0, 0, 0, 0, 0, 0, 0, 6, 1 }, bottomRow({ k0, k0, k0, k0, k0, k0 }) },
        { "no end of bitmap", 8, 1, { 3, 1 }, bottomRow({ k1, k1, k1, k0, k0, k0 }) },
        { "no code at all", 8, 1, {}, bottomRow({ k0, k0, k0, k0, k0, k0 }) },
    };
    for (const Clipped& c : clipped) {
        SCOPED_TRACE(c.name);
        const PictureReadings readings = readAllWays(dibBlob(codedDib(c.bits, c.compression, c.code)));
        // Two separate readings are compared with the expected picture: conversion to PNG and
        // direct drawing.
        EXPECT_EQ(readings.png, c.expected);
        EXPECT_EQ(readings.drawn, c.expected);
    }

    const Bytes topDown = [] {
        Bytes dib = codedDib(8, 1, { 3, 1, 0, 1 });
        // A negative height marks rows from the top, which run-length coded bitmaps do not allow.
        putLE32(dib, 8, static_cast<uint32_t>(-3));
        return dib;
    }();
    struct Refused {
        const char* name;
        Bytes dib;
    };
    // Clipping applies to complete code, while code that ends inside an item is refused. 3, 1, 3
    // lacks the last run's value, 0, 2, 1 lacks the upward step, and 0, 5, 1, 2 holds two of five
    // pixels. In 4 bits, 0x11 0x12 supplies four of five. The next two pair a compression with the
    // wrong depth.
    const Refused refused[] = {
        { "cut inside a run", codedDib(8, 1, { 3, 1, 3 }) },
        { "cut inside a delta", codedDib(8, 1, { 0, 2, 1 }) },
        { "cut inside an absolute run", codedDib(8, 1, { 0, 5, 1, 2 }) },
        { "cut inside a 4-bit absolute run", codedDib(4, 2, { 0, 5, 0x11, 0x12 }) },
        { "8-bit code on a 4-bit picture", codedDib(4, 1, { 3, 1, 0, 1 }) },
        { "4-bit code on an 8-bit picture", codedDib(8, 2, { 3, 1, 0, 1 }) },
        { "top-down rows", topDown },
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const Bytes blob = dibBlob(c.dib);
        for (qbool toPng : { qtrue, qfalse }) {
            BlobHandle picture(blob);
            // Both targets must refuse, and the handle must still hold the original bytes.
            EXPECT_FALSE(GDIconvToSharedPict(picture.h, 0, toPng));
            EXPECT_EQ(picture.bytes(), blob);
        }
        Bytes copy = blob;
        EXPECT_EQ(GDIHPIXMAPfromSharedPicture(copy.data(), static_cast<qlong>(copy.size())), nullptr);
        Canvas canvas(6, 3, kFill);
        qrect area { 0, 0, 5, 2 };
        GDIdrawPicture(canvas.dc, copy.data(), static_cast<qlong>(copy.size()), 0, &area, qtrue, qfalse);
        EXPECT_EQ(canvas.pixels(), grid(6, 3, std::vector<uint32_t>(18, kFill)));
    }
}

TEST(SharedPictureBitmaps, PlanesGiveOneBitOfTheIndexEach)
{
    // Four 1-bit planes of a 3 x 2 bitmap, plane 0 first, rows from the
    // top, 2 bytes per row; the same pixels as a 4-bit bitmap.
    // Indexes: top 9 12 15, bottom 0 1 8.
    const Bytes planes = { 0b10100000, 0, 0b01000000, 0, // plane 0: 9, 15 | 1
        0b00100000, 0, 0b00000000, 0, // plane 1: 15
        0b01100000, 0, 0b00000000, 0, // plane 2: 12, 15
        0b11100000, 0, 0b00100000, 0 }; // plane 3: 9, 12, 15 | 8
    // The builder writes a plane count of 1, so the field at 32 is changed afterwards. Each plane
    // takes 2 rows of 2 bytes, and the four follow one another for 16 bytes in all.
    Bytes fourPlanes = bitmapBlob(3, 2, 2, 1, planes);
    putLE16(fourPlanes, 32, 4);
    // Two pixels per byte give 9, 12, 15 in the top row and 0, 1, 8 in the bottom row. Index 9 is
    // 1001 in binary, which is why its bit is set in planes 0 and 3.
    const Bytes packed = bitmapBlob(3, 2, 2, 4, { 0x9C, 0xF0, 0x01, 0x80 });
    Canvas expected(3, 2, kFill);
    Canvas drawn(3, 2, kFill);
    qrect area { 0, 0, 2, 1 };
    Bytes copy = packed;
    GDIdrawPicture(expected.dc, copy.data(), static_cast<qlong>(copy.size()), 0, &area, qfalse, qfalse);
    copy = fourPlanes;
    GDIdrawPicture(drawn.dc, copy.data(), static_cast<qlong>(copy.size()), 0, &area, qfalse, qfalse);
    EXPECT_EQ(drawn.pixels(), expected.pixels());
    // The first comparison ties the two layouts together, and this one fixes the actual colours,
    // so both cannot be wrong in the same way.
    EXPECT_EQ(drawn.pixels(), grid(3, 2, { 0xFF0000, 0x0000FF, 0xFFFFFF, 0x000000, 0x800000, 0x808080 }));

    // Planes that are not 1 bit deep, or more than 8 of them, and plane
    // data cut short draw nothing.
    Bytes wide = bitmapBlob(3, 2, 2, 4, Bytes(16, 0));
    putLE16(wide, 32, 2);
    Bytes nine = bitmapBlob(3, 2, 2, 1, Bytes(36, 0));
    putLE16(nine, 32, 9);
    Bytes shortPlanes = bitmapBlob(3, 2, 2, 1, Bytes(15, 0));
    putLE16(shortPlanes, 32, 4);
    for (Bytes bad : { wide, nine, shortPlanes }) {
        Canvas canvas(3, 2, kFill);
        GDIdrawPicture(canvas.dc, bad.data(), static_cast<qlong>(bad.size()), 0, &area, qfalse, qfalse);
        EXPECT_EQ(canvas.pixels(), grid(3, 2, std::vector<uint32_t>(6, kFill)));
    }
}

TEST(SharedPictureQueries, AlphaMaskSettingsAndSystemPictures)
{
    Bytes rgba = pngBlob(pngStream(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, { 1, 2, 3, 4 }), 1, 1);
    Bytes rgb = pngBlob(pngStream(1, 1, PNG_COLOR_TYPE_RGB, 8, { 1, 2, 3 }), 1, 1);
    EXPECT_TRUE(GDIisAlphaImage(rgba.data(), static_cast<qlong>(rgba.size())));
    EXPECT_FALSE(GDIisAlphaImage(rgb.data(), static_cast<qlong>(rgb.size())));
    // A length of 40 ends before the 56-byte header does, so the stream is out of reach and the
    // answer is no.
    EXPECT_FALSE(GDIisAlphaImage(rgba.data(), 40));

    // The starting values differ from the expected ones, so each of the three results must have
    // been written by the call.
    qushort first = 0;
    qushort second = 1;
    qbyte level = 0;
    GDIpictGetMaskSettings(first, second, level);
    EXPECT_EQ(first, 0xFFFF);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(level, 255);

    qlong length = 99;
    EXPECT_FALSE(GDIconvToSysPict(rgb.data(), static_cast<qlong>(rgb.size()), length));
    // The length starts at 99 to show that a refusal resets it to 0.
    EXPECT_EQ(length, 0);
}

TEST(Uncompress, InflatesIntoTheCallersBufferWithinItsCapacity)
{
    const std::string text(5000, 'v');
    // compressBound gives the worst-case size for the buffer, and compress then lowers packedSize
    // to the bytes really used.
    uLongf packedSize = compressBound(text.size());
    Bytes packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    Bytes out(6000);

    // The length goes in as the buffer's capacity and comes back as the number of bytes written,
    // so it is set again before each call.
    qlong length = 6000;
    EXPECT_TRUE(GDIuncompress(out.data(), length, packed.data(), static_cast<qlong>(packedSize)));
    EXPECT_EQ(length, 5000);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 5000), text);

    // One byte too little makes the call fail with a length of 0 instead of returning a shortened
    // text.
    length = 4999;
    EXPECT_FALSE(GDIuncompress(out.data(), length, packed.data(), static_cast<qlong>(packedSize)));
    EXPECT_EQ(length, 0);
    length = 6000;
    // A zlib stream ends with a 4-byte checksum. Leaving it off keeps all the compressed data but
    // not the proper end, and that must count as a failure.
    EXPECT_FALSE(GDIuncompress(out.data(), length, packed.data(), static_cast<qlong>(packedSize) - 4));
    // The zlib header takes two bytes, so byte 3 belongs to the compressed data, and flipping its
    // bits damages the stream itself.
    packed[3] ^= 0xFF;
    length = 6000;
    EXPECT_FALSE(GDIuncompress(out.data(), length, packed.data(), static_cast<qlong>(packedSize)));
    length = kGDIuncompressMaxSize + 1;
    EXPECT_FALSE(GDIuncompress(out.data(), length, packed.data(), static_cast<qlong>(packedSize)));
    length = -1;
    EXPECT_FALSE(GDIuncompress(out.data(), length, packed.data(), static_cast<qlong>(packedSize)));
}

} // namespace
