// AlphaBlend between 32-bit surfaces: the unstretched copy takes whole
// rows at a time, a stretched one goes pixel by pixel. Both must give the
// same pixels, so each case draws the same thing both ways: a source
// stretched to twice its width, and the same source with every pixel
// doubled copied without stretching.

#include "gdi_test_support.h"

#include <random>

using vxtest::Canvas;

namespace {

constexpr int kWidth = 67; // not a multiple of the four pixels done at once
constexpr int kHeight = 40;

// Random colours with every alpha value, not necessarily premultiplied,
// and rows that are wholly opaque or wholly zero.
void fillSource(Canvas& source)
{
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint32_t alpha = static_cast<uint32_t>((y * kWidth + x) * 73) & 0xFF;
            uint32_t colour = static_cast<uint32_t>(random()) & 0x00FFFFFFu;
            if (y == 3)
                alpha = 0xFF;
            if (y == 4)
                alpha = colour = 0;
            source.setRaw(x, y, (alpha << 24) | colour);
        }
}

void fillRandom(Canvas& canvas, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            canvas.setRaw(x, y, static_cast<uint32_t>(random()));
}

struct BlendCase {
    BYTE constant;
    BYTE format;
};

// The first differing pixel, or an empty string.
std::string firstDifference(const Canvas& a, const Canvas& b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.raw(x, y) != b.raw(x, y)) {
                char text[96];
                std::snprintf(
                    text, sizeof(text), "pixel (%d, %d): rows %08x, pixels %08x", x, y, a.raw(x, y), b.raw(x, y));
                return text;
            }
    return {};
}

TEST(AlphaBlend, UnstretchedRowsEqualThePixelByPixelPath)
{
    Canvas source(kWidth, kHeight);
    fillSource(source);
    Canvas doubled(2 * kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < 2 * kWidth; ++x)
            doubled.setRaw(x, y, source.raw(x / 2, y));

    const BlendCase cases[] = { { 255, AC_SRC_ALPHA }, { 254, AC_SRC_ALPHA }, { 128, AC_SRC_ALPHA },
        { 1, AC_SRC_ALPHA }, { 0, AC_SRC_ALPHA }, { 255, 0 }, { 128, 0 }, { 127, 0 }, { 1, 0 }, { 0, 0 } };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "constant " << int(c.constant) << " format " << int(c.format));
        BLENDFUNCTION blend { AC_SRC_OVER, 0, c.constant, c.format };

        // The whole source.
        Canvas rows(2 * kWidth, kHeight), pixels(2 * kWidth, kHeight);
        fillRandom(rows, 11);
        fillRandom(pixels, 11);
        ASSERT_TRUE(AlphaBlend(rows.dc(), 0, 0, 2 * kWidth, kHeight, doubled.dc(), 0, 0, 2 * kWidth, kHeight, blend));
        ASSERT_TRUE(AlphaBlend(pixels.dc(), 0, 0, 2 * kWidth, kHeight, source.dc(), 0, 0, kWidth, kHeight, blend));
        EXPECT_EQ(firstDifference(rows, pixels), "");

        // Part of the source, placed elsewhere, through a clip.
        fillRandom(rows, 12);
        fillRandom(pixels, 12);
        IntersectClipRect(rows.dc(), 4, 1, 101, 38);
        IntersectClipRect(pixels.dc(), 4, 1, 101, 38);
        ASSERT_TRUE(AlphaBlend(
            rows.dc(), 3, 2, 2 * (kWidth - 5), kHeight - 3, doubled.dc(), 10, 1, 2 * (kWidth - 5), kHeight - 3, blend));
        ASSERT_TRUE(AlphaBlend(
            pixels.dc(), 3, 2, 2 * (kWidth - 5), kHeight - 3, source.dc(), 5, 1, kWidth - 5, kHeight - 3, blend));
        EXPECT_EQ(firstDifference(rows, pixels), "");
    }
}

// A blend of a surface onto itself reads the pixels as they were before.
TEST(AlphaBlend, OntoItsOwnSurfaceReadsTheOriginal)
{
    Canvas c(8, 1);
    for (int x = 0; x < 8; ++x)
        c.setRaw(x, 0, 0xFF000000u | static_cast<uint32_t>(x * 0x101010));
    BLENDFUNCTION blend { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA };
    ASSERT_TRUE(AlphaBlend(c.dc(), 1, 0, 7, 1, c.dc(), 0, 0, 7, 1, blend));
    for (int x = 1; x < 8; ++x)
        EXPECT_EQ(c.raw(x, 0), 0xFF000000u | static_cast<uint32_t>((x - 1) * 0x101010)) << x;
}

} // namespace
