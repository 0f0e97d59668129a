// Image effects on pixel maps and bitmaps, read back through pixel maps.

#include <gtest/gtest.h>

#include <vector>

#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/image_effects.h"
#include "tulbgui/pixmap.h"

namespace {

// A one-row map with the given pixels (3 or 4 bytes each).
HPIXMAP oneRow(int bitsPerPixel, const std::vector<qbyte>& bytes)
{
    // The width follows from the byte count: 6 bytes at 24 bits make 2 pixels. With a single row,
    // padding at the row's end never matters.
    const int width = static_cast<int>(bytes.size()) / (bitsPerPixel / 8);
    HPIXMAP map = GDIcreateHPIXMAP(width, 1, static_cast<qbyte>(bitsPerPixel), qfalse);
    if (!map)
        return nullptr;
    qbyte* row = GDIlockHPIXMAP(map);
    for (size_t i = 0; i < bytes.size(); ++i)
        row[i] = bytes[i];
    GDIunlockHPIXMAP(map);
    return map;
}

// The count is in bytes, not pixels. A map that can't be locked gives an empty vector.
std::vector<qbyte> rowOf(HPIXMAP map, size_t count)
{
    std::vector<qbyte> out;
    if (const qbyte* row = GDIlockHPIXMAP(map)) {
        out.assign(row, row + count);
        GDIunlockHPIXMAP(map);
    }
    return out;
}

// Reads a bitmap through a temporary pixel map, which is deleted here; the bitmap stays with the
// caller. The tests index the result at 4 bytes a pixel, with alpha last.
std::vector<qbyte> bitmapRow(void* bitmap, size_t count)
{
    HPIXMAP map = GDIalphaBitmapToPIXMAP(bitmap);
    std::vector<qbyte> out = rowOf(map, count);
    GDIdeleteHPIXMAP(map);
    return out;
}

class ImageEffects : public ::testing::Test {
protected:
    void SetUp() override { GDI_init(nullptr, nullptr, nullptr, nullptr); }
    void TearDown() override { GDI_term(); }
};

// The effect must change the map itself and also return a bitmap, so both are checked and both are
// deleted. The bytes are blue, green, red: the usual brightness weights give 0.114 * 50 + 0.587 *
// 100 + 0.299 * 200 = 124, where a plain average would give 116.
TEST_F(ImageEffects, GreyScaleInPlace)
{
    HPIXMAP map = oneRow(24, { 50, 100, 200, 255, 255, 255 });
    ASSERT_NE(map, nullptr);
    void* bitmap = GDImakeGrayScale(map);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(rowOf(map, 6), (std::vector<qbyte> { 124, 124, 124, 255, 255, 255 }));
    const std::vector<qbyte> drawn = bitmapRow(bitmap, 8);
    EXPECT_EQ(drawn[0], 124);
    EXPECT_EQ(drawn[4], 255);
    GDIdeleteBitmap(bitmap);
    GDIdeleteHPIXMAP(map);
}

// The middle pixel has alpha 0 and must come back untouched, while the black one beside it has the
// same colour but is opaque and is tinted. For the grey pixel, red is (32640 + 25400) / 256 = 226
// and the other channels are 25400 / 256 = 99, rounded down.
TEST_F(ImageEffects, HighlightSkipsTransparentPixels)
{
    HPIXMAP map = oneRow(32, { 0, 0, 0, 255, 0, 0, 0, 0, 200, 200, 200, 255 });
    void* bitmap = GDImakeHilited(map, 128, kRed);
    ASSERT_NE(bitmap, nullptr);
    // Red: (255 * 128 + c * 127) / 256.
    EXPECT_EQ(rowOf(map, 12), (std::vector<qbyte> { 0, 0, 127, 255, 0, 0, 0, 0, 99, 99, 226, 255 }));
    GDIdeleteBitmap(bitmap);
    GDIdeleteHPIXMAP(map);
}

TEST_F(ImageEffects, ReplaceColorsAndAlphaLevel)
{
    HPIXMAP map = oneRow(32, { 0, 0, 255, 255, 255, 0, 0, 255 }); // red, blue
    void* source = GDIalphaPixmapToBitmap(map);
    // The map is deleted before the bitmap is used, so the bitmap has to hold pixels of its own.
    GDIdeleteHPIXMAP(map);
    ASSERT_NE(source, nullptr);

    // Red becomes green; blue is kept; alphas set either way.
    void* kept = GDIreplaceColors(source, kRed, kGreen, 255, 128, qfalse, 0x80000031);
    ASSERT_NE(kept, nullptr);
    const std::vector<qbyte> keptRow = bitmapRow(kept, 8);
    // Byte 1 is green and byte 2 is red. The replaced pixel takes the first alpha argument, 255,
    // and the kept one the second, 128.
    EXPECT_EQ(keptRow[1], 255);
    EXPECT_EQ(keptRow[2], 0);
    EXPECT_EQ(keptRow[3], 255);
    EXPECT_EQ(keptRow[7], 128);

    // Without alpha, every other pixel becomes `other`.
    void* flat = GDIreplaceColors(source, kRed, kGreen, 0, 0, qtrue, kWhite);
    ASSERT_NE(flat, nullptr);
    const std::vector<qbyte> flatRow = bitmapRow(flat, 8);
    // Only the three colour bytes are compared, as this call asks for no alpha.
    EXPECT_EQ((std::vector<qbyte> { flatRow[0], flatRow[1], flatRow[2] }), (std::vector<qbyte> { 0, 255, 0 }));
    EXPECT_EQ((std::vector<qbyte> { flatRow[4], flatRow[5], flatRow[6] }), (std::vector<qbyte> { 255, 255, 255 }));

    // (255 - 56) * 255 / 256 = 198.
    void* faded = GDIsetAlphaLevel(source, 56);
    ASSERT_NE(faded, nullptr);
    const std::vector<qbyte> fadedRow = bitmapRow(faded, 8);
    // Both pixels started at alpha 255, so they fade alike; a higher level leaves less alpha.
    EXPECT_EQ(fadedRow[3], 198);
    EXPECT_EQ(fadedRow[7], 198);

    EXPECT_EQ(GDIsetAlphaLevel(nullptr, 10), nullptr);
    EXPECT_EQ(GDImakeGrayScale(nullptr), nullptr);
    // Each effect returned a new bitmap and left the source usable for the next call, so all four
    // are deleted.
    for (void* b : { source, kept, flat, faded })
        GDIdeleteBitmap(b);
}

} // namespace
