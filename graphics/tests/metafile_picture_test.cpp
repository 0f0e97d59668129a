// Metafile pictures (types 3 and 8): a scene recorded with the platform's
// recording contexts draws, as a shared picture, the same pixels as the
// scene drawn straight into a bitmap, and converts to PNG and to a pixel
// map without losing any; a picture with a broken record is refused
// whole, drawing nothing and leaving the handle as it was.

#include "memory_canvas.h"
#include "picture_test_support.h"

#include "tulbgui/gdi_init.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace picture_test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A scene with every kind of record the player knows: objects and their
// selection, attributes, lines, shapes, polygons, text, pixels, a pattern
// copy, a bitmap copy, clipping and a saved and restored state.
void drawScene(HDC dc)
{
    const RECT whole { 0, 0, kWidth, kHeight };
    FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HPEN bluePen = CreatePen(PS_SOLID, 2, RGB(0, 0, 255));
    HBRUSH redBrush = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, bluePen);
    HGDIOBJ oldBrush = SelectObject(dc, redBrush);
    Rectangle(dc, 2, 2, 22, 14);
    HBRUSH greenBrush = CreateSolidBrush(RGB(0, 160, 0));
    SelectObject(dc, greenBrush);
    Ellipse(dc, 26, 2, 46, 16);
    const POINT triangle[] { { 50, 14 }, { 62, 14 }, { 56, 2 } };
    Polygon(dc, triangle, 3);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, 2, 20, nullptr);
    LineTo(dc, 40, 30);
    const POINT zigzag[] { { 44, 20 }, { 50, 28 }, { 56, 20 }, { 62, 28 } };
    Polyline(dc, zigzag, 4);
    SetPixel(dc, 1, 46, RGB(200, 100, 50));
    PatBlt(dc, 2, 40, 6, 6, BLACKNESS);

    // A 4 x 2 bitmap copied in.
    HDC source = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(4, 2, 1, 32, nullptr);
    HGDIOBJ oldBitmap = SelectObject(source, bitmap);
    const COLORREF colours[] { RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255), RGB(10, 20, 30) };
    for (int x = 0; x < 4; ++x) {
        SetPixel(source, x, 0, colours[x]);
        SetPixel(source, x, 1, colours[3 - x]);
    }
    BitBlt(dc, 10, 42, 4, 2, source, 0, 0, SRCCOPY);
    SelectObject(source, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(source);

    // Text in a font of its own, clipped by a saved state.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, 18, 32, 60, 46);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(128, 0, 128));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 16, 33, u"Vimox", 5);
    RestoreDC(dc, saved);
    SelectObject(dc, oldFont);
    DeleteObject(font);

    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(bluePen);
    DeleteObject(redBrush);
    DeleteObject(greenBrush);
}

std::vector<COLORREF> pixelsOf(const test::MemoryCanvas& canvas)
{
    std::vector<COLORREF> pixels;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            pixels.push_back(canvas.at(x, y));
    return pixels;
}

std::vector<COLORREF> directScene()
{
    test::MemoryCanvas canvas(kWidth, kHeight);
    drawScene(canvas.dc());
    return pixelsOf(canvas);
}

// The blob of a metafile picture: the 16-byte head, the 16-byte header
// (anisotropic, extents as the picture's size), the metafile.
Bytes pictureBlob(uint8_t type, const Bytes& bits)
{
    Bytes blob = head(type, 32 + bits.size());
    putLE32(blob, 16, MM_ANISOTROPIC);
    putLE32(blob, 20, kWidth);
    putLE32(blob, 24, kHeight);
    std::copy(bits.begin(), bits.end(), blob.begin() + 32);
    return blob;
}

Bytes recordedWindowsMetafile()
{
    HDC dc = CreateMetaFileW(nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, kWidth, kHeight, nullptr);
    drawScene(dc);
    HMETAFILE metafile = CloseMetaFile(dc);
    Bytes bits(GetMetaFileBitsEx(metafile, 0, nullptr));
    GetMetaFileBitsEx(metafile, static_cast<UINT>(bits.size()), bits.data());
    DeleteMetaFile(metafile);
    return pictureBlob(3, bits);
}

Bytes recordedEnhancedMetafile()
{
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    drawScene(dc);
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    Bytes bits(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, static_cast<UINT>(bits.size()), bits.data());
    DeleteEnhMetaFile(metafile);
    return pictureBlob(8, bits);
}

std::vector<COLORREF> drawn(Bytes blob, qbool naturalSize = qfalse)
{
    test::MemoryCanvas canvas(kWidth, kHeight);
    qrect area { 0, 0, kWidth - 1, kHeight - 1 };
    GDIdrawPicture(canvas.dc(), blob.data(), static_cast<qlong>(blob.size()), 0, &area, naturalSize, qfalse);
    return pixelsOf(canvas);
}

class MetafilePictures : public ::testing::Test {
protected:
    void SetUp() override { GDI_init(nullptr, nullptr, nullptr, nullptr); }
    void TearDown() override { GDI_term(); }
};

TEST_F(MetafilePictures, DrawTheSamePixelsAsDrawingDirectly)
{
    const std::vector<COLORREF> direct = directScene();
    // Probes of the direct scene, so that a scene that draws nothing
    // cannot pass.
    EXPECT_EQ(direct[5 * kWidth + 10], RGB(255, 0, 0)) << "inside the rectangle";
    EXPECT_EQ(direct[2 * kWidth + 10], RGB(0, 0, 255)) << "its pen";
    EXPECT_EQ(direct[9 * kWidth + 36], RGB(0, 160, 0)) << "inside the ellipse";
    EXPECT_EQ(direct[42 * kWidth + 4], RGB(0, 0, 0)) << "the pattern copy";
    EXPECT_EQ(direct[42 * kWidth + 11], RGB(0, 255, 255)) << "the bitmap copy";
    EXPECT_EQ(direct[46 * kWidth + 1], RGB(200, 100, 50)) << "the pixel";

    struct Case {
        const char* name;
        Bytes blob;
    };
    const Case cases[] { { "type 3", recordedWindowsMetafile() }, { "type 8", recordedEnhancedMetafile() } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobHandle picture(c.blob);
        qrect bounds {};
        GDIpictGetBounds(picture.h, &bounds);
        EXPECT_EQ(bounds.right, kWidth - 1);
        EXPECT_EQ(bounds.bottom, kHeight - 1);
        EXPECT_EQ(drawn(c.blob), direct);

        // To PNG and to a pixel map: no pixel lost.
        BlobHandle png(c.blob);
        ASSERT_TRUE(GDIconvToSharedPict(png.h, 0, qtrue));
        EXPECT_EQ(png.h.data()[1], 10);
        EXPECT_EQ(drawn(png.bytes(), qtrue), direct);
        BlobHandle pixmap(c.blob);
        ASSERT_TRUE(GDIconvToSharedPict(pixmap.h, 0, qfalse));
        EXPECT_EQ(pixmap.h.data()[1], 5);
        HPIXMAP map = GDIHPIXMAPfromSharedPicture(pixmap.h.data(), pixmap.h.len());
        ASSERT_NE(map, nullptr);
        HPIXMAPinfo info {};
        GDIgetHPIXMAPinfo(map, &info);
        EXPECT_EQ(info.width, kWidth);
        EXPECT_EQ(info.height, kHeight);
        GDIdeleteHPIXMAP(map);
    }
}

TEST_F(MetafilePictures, BrokenRecordsAreRefusedWhole)
{
    const Bytes wmf = recordedWindowsMetafile();
    const Bytes emf = recordedEnhancedMetafile();
    // The first record after the 16-bit header claims more words than
    // there are; an enhanced record claims a size that is not a multiple
    // of 4; a metafile cut before its end record.
    Bytes wmfOverlong = wmf;
    putLE32(wmfOverlong, 32 + 18, 0x00FFFFFF);
    Bytes emfMisaligned = emf;
    const size_t firstRecord = 32 + 88;
    putLE32(emfMisaligned, firstRecord + 4, 13);
    Bytes wmfCut(wmf.begin(), wmf.end() - 6);
    Bytes wmfSelectsNothing = pictureBlob(3, {});
    // A header, a select of slot 0 that no create record filled, the end.
    const uint8_t selectOfEmptySlot[] { 1, 0, 9, 0, 0, 3, 15, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x2D, 0x01,
        0, 0, 3, 0, 0, 0, 0, 0 };
    wmfSelectsNothing.insert(wmfSelectsNothing.end(), std::begin(selectOfEmptySlot), std::end(selectOfEmptySlot));
    struct Case {
        const char* name;
        Bytes blob;
    };
    const Case cases[] { { "overlong record", wmfOverlong }, { "misaligned enhanced record", emfMisaligned },
        { "no end record", wmfCut }, { "select of an empty slot", wmfSelectsNothing } };
    const std::vector<COLORREF> blank(size_t { kWidth } * kHeight, RGB(255, 255, 255));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drawn(c.blob), blank);
        for (qbool toPng : { qfalse, qtrue }) {
            BlobHandle picture(c.blob);
            EXPECT_FALSE(GDIconvToSharedPict(picture.h, 0, toPng));
            EXPECT_EQ(picture.bytes(), c.blob) << "the handle is left as it was";
        }
    }
}

} // namespace
