// Inclusive rectangle arithmetic, points, picture alignment, resolution
// scaling and the rounding of reals.

#include <gtest/gtest.h>

#include <cmath>

#include "tulbgui/geometry.h"
#include "tulbgui/real_rounding.h"

namespace {

::testing::AssertionResult rectIs(const qrect& r, qlong left, qlong top, qlong right, qlong bottom)
{
    // Returns a message with both rectangles, so a failing table row shows the actual and the
    // expected edges together.
    if (r.left == left && r.top == top && r.right == right && r.bottom == bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom
                                         << ") instead of (" << left << ", " << top << ", " << right << ", " << bottom
                                         << ")";
}

TEST(Rectangles, IntersectAndUnionAreInclusive)
{
    // The intersection takes the larger left and top and the smaller right and bottom, and it is
    // stored even when the answer is false: the second row yields { 10, 10, 9, 9 }. Rectangles
    // that share only the pixel (9, 9) do intersect, because the edges belong to them.
    struct Case {
        qrect a, b;
        qrect intersection;
        bool intersects;
        qrect unionRect;
    };
    const Case cases[] = {
        { { 0, 0, 9, 9 }, { 9, 9, 20, 20 }, { 9, 9, 9, 9 }, true, { 0, 0, 20, 20 } },
        { { 0, 0, 9, 9 }, { 10, 10, 20, 20 }, { 10, 10, 9, 9 }, false, { 0, 0, 20, 20 } },
        { { 0, 0, 9, 9 }, { 2, 3, 4, 5 }, { 2, 3, 4, 5 }, true, { 0, 0, 9, 9 } },
        { { -5, -5, -1, -1 }, { -3, -10, 7, -2 }, { -3, -5, -1, -2 }, true, { -5, -10, 7, -1 } },
        // A left-inverted rectangle unites into an inverted result: false.
        { { 5, 0, 4, 9 }, { 5, 0, 4, 9 }, { 5, 0, 4, 9 }, false, { 5, 0, 4, 9 } },
    };
    for (const Case& c : cases) {
        qrect a = c.a, b = c.b, out {};
        EXPECT_EQ(GDIintersectRect(&out, &a, &b) != 0, c.intersects);
        EXPECT_TRUE(rectIs(out, c.intersection.left, c.intersection.top, c.intersection.right, c.intersection.bottom));
        // The union answers by its width alone: the last row gives left 5 and right 4, hence
        // false.
        EXPECT_EQ(GDIunionRect(&out, &a, &b) != 0, c.unionRect.right >= c.unionRect.left);
        EXPECT_TRUE(rectIs(out, c.unionRect.left, c.unionRect.top, c.unionRect.right, c.unionRect.bottom));
    }
    // The destination may be one of the sources.
    qrect a { 0, 0, 9, 9 }, b { 5, 5, 15, 15 };
    // Works only if both sources are read before the destination is written.
    EXPECT_TRUE(GDIintersectRect(&a, &a, &b));
    EXPECT_TRUE(rectIs(a, 5, 5, 9, 9));
}

TEST(Rectangles, EmptinessAndPointTestsUseRawValues)
{
    qrect r { 0, 0, 9, 9 };
    // The point test leaves out the right and bottom edges, so (9, 9) is outside although the
    // other functions count that pixel in.
    qpoint inside { 8, 8 }, corner { 9, 9 }, origin { 0, 0 };
    EXPECT_TRUE(GDIptInRect(&r, &inside));
    EXPECT_FALSE(GDIptInRect(&r, &corner));
    EXPECT_TRUE(GDIptInRect(&r, &origin));

    // Emptiness compares the raw edges too: { 5, 5, 5, 5 } counts as empty, even though it covers
    // one pixel when edges are inclusive.
    qrect pixel { 5, 5, 5, 5 }, wide { 0, 0, 1, 1 }, inverted { 3, 0, 2, 9 };
    EXPECT_TRUE(GDIisRectEmpty(&pixel));
    EXPECT_FALSE(GDIisRectEmpty(&wide));
    EXPECT_TRUE(GDIisRectEmpty(&inverted));

    qrect copy {};
    EXPECT_TRUE(GDIcopyRect(&copy, &r));
    EXPECT_TRUE(GDIequalRect(&copy, &r));
    EXPECT_TRUE(GDIsetRectEmpty(&copy));
    EXPECT_TRUE(rectIs(copy, 0, 0, 0, 0));
    EXPECT_FALSE(GDIequalRect(&copy, &r));

    // Null arguments answer false and touch nothing.
    EXPECT_FALSE(GDIintersectRect(nullptr, &r, &r));
    EXPECT_FALSE(GDIcopyRect(&copy, nullptr));
    EXPECT_FALSE(GDIptInRect(nullptr, &inside));
    EXPECT_FALSE(GDIgetBitmapBounds(nullptr, &copy));
}

TEST(Points, LongPackingSignExtendsBothHalves)
{
    qpoint p {};
    // The low half is x and the high half is y, each read as signed 16 bits: 0x0001 gives 1 and
    // 0xFFFF gives -1.
    WNDmakePoint(static_cast<qlong>(0xFFFF0001u), &p);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, -1);
    WNDmakePoint(static_cast<qlong>(0x7FFF8000u), &p);
    EXPECT_EQ(p.x, -32768);
    EXPECT_EQ(p.y, 32767);

    qpoint q { -2, 3 };
    // -2 becomes 0xFFFE in the low half and must not spill its sign into the high half, which
    // holds 3.
    EXPECT_EQ(static_cast<uint32_t>(WNDmakeLong(&q)), 0x0003FFFEu);
    WNDmakePoint(WNDmakeLong(&q), &p);
    EXPECT_EQ(p.x, -2);
    EXPECT_EQ(p.y, 3);
}

TEST(PictureAlignment, PlacesOrScalesTheDestination)
{
    // The low hex digit of align places the picture across and the high digit down: 0 is the near
    // edge, 1 the centre, 2 the far edge. A fixed axis stays at the destination's near edge
    // whatever the digit says.
    struct Case {
        qshort align;
        bool scale, keepRatio, fixedX, fixedY;
        qrect dest, picture;
        bool result;
        qrect expected;
    };
    const qrect pict { 0, 0, 99, 49 }; // 100 x 50
    // With scaling and ratio, 100 x 50 in 200 x 200 becomes 200 x 100, limited by the width.
    // Scaling without the ratio answers false and leaves the destination alone. Centring 100 x 50
    // in 200 x 200 gives left (200 - 100) / 2 = 50 and top (200 - 50) / 2 = 75. In a width of 50
    // the left becomes (50 - 100) / 2 = -25.
    const Case cases[] = {
        { 0, true, true, false, false, { 0, 0, 199, 199 }, pict, true, { 0, 0, 199, 99 } },
        { 0, true, true, false, false, { 10, 10, 59, 209 }, pict, true, { 10, 10, 59, 34 } },
        { 0, true, true, false, false, { 0, 0, 399, 99 }, { 0, 0, 199, 49 }, true, { 0, 0, 399, 99 } },
        { 0, true, false, false, false, { 0, 0, 199, 199 }, pict, false, { 0, 0, 199, 199 } },
        { 0x11, false, false, false, false, { 0, 0, 199, 199 }, pict, true, { 50, 75, 149, 124 } },
        { 0x22, false, false, false, false, { 0, 0, 199, 199 }, pict, true, { 100, 150, 199, 199 } },
        { 0x00, false, false, false, false, { 5, 5, 199, 199 }, pict, true, { 5, 5, 104, 54 } },
        { 0x11, false, false, true, false, { 0, 0, 199, 199 }, pict, true, { 0, 75, 99, 124 } },
        { 0x11, false, false, false, true, { 0, 0, 199, 199 }, pict, true, { 50, 0, 149, 49 } },
        // Odd differences: half of the difference, rounded toward zero.
        { 0x11, false, false, false, false, { 0, 0, 100, 50 }, pict, true, { 0, 0, 99, 49 } },
        // A destination smaller than the picture: centring moves it back.
        { 0x01, false, false, false, false, { 0, 0, 49, 49 }, pict, true, { -25, 0, 74, 49 } },
    };
    for (const Case& c : cases) {
        qrect dest = c.dest, picture = c.picture;
        EXPECT_EQ(GDIalignPicture(dest, picture, c.align, c.scale, c.keepRatio, c.fixedX, c.fixedY) != 0, c.result)
            << "align " << c.align;
        EXPECT_TRUE(rectIs(dest, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom))
            << "align " << c.align;
    }
}

TEST(ResolutionScaling, ScalesByTheScreenOverTheDesignResolution)
{
    int x = 0, y = 0;
    GDIgetScreenResolution(&x, &y);
    // The figures below are worked out for 96 DPI, so any other resolution has to end the test
    // here.
    ASSERT_EQ(x, 96);
    ASSERT_EQ(y, 96);
    // The low bits hold the design resolution, 0x4000 turns on scaling for coordinates and 0x2000
    // for fonts; the last argument says which of the two is asked for.
    EXPECT_EQ(GDIscale(100, 72 | 0x4000, qfalse), 132); // 133.3 rounded, minus 1
    EXPECT_EQ(GDIscale(100, 72 | 0x4000, qtrue), 100); // font bit not set
    EXPECT_EQ(GDIscale(100, 72 | 0x2000, qtrue), 132);
    // Equal resolutions return the value itself, without the 1 taken off.
    EXPECT_EQ(GDIscale(100, 96 | 0x6000, qfalse), 100); // factor 1
    EXPECT_EQ(GDIscale(-3, 72 | 0x4000, qfalse), -5); // -4 rounded away from zero, minus 1
    // Bit 15: from the screen back to the design resolution, plus 1.
    const qshort inverse = static_cast<qshort>(-(72 | 0x4000));
    // 100 * 72 / 96 = 75, and the 1 is added here instead of taken off.
    EXPECT_EQ(GDIscale(100, inverse, qfalse), 76); // 75 + 1

    qfnt font {};
    font.size = 9;
    // 9 * 96 / 72 = 12, less 1. The second call below sets only the coordinate bit, so the font
    // keeps its size.
    GDIscaleFont(&font, 72 | 0x2000);
    EXPECT_EQ(font.size, 11); // 12 - 1
    font.size = 9;
    GDIscaleFont(&font, 72 | 0x4000);
    EXPECT_EQ(font.size, 9);

    qrect r { 3, 6, 12, 20 }; // 10 x 15
    // The width 10 scales to 13.3, rounded to 13, and the height 15 to 20. The inclusive edges
    // follow as 4 + 13 - 1 = 16 and 8 + 20 - 1 = 27.
    GDIscaleRect(&r, 72 | 0x4000);
    EXPECT_TRUE(rectIs(r, 4, 8, 16, 27)); // left 4, top 8, width 13, height 20
    qrect same { 3, 6, 12, 20 };
    GDIscaleRect(&same, 72 | 0x2000);
    EXPECT_TRUE(rectIs(same, 3, 6, 12, 20));
}

TEST(RealRounding, RoundsHalvesAwayFromZero)
{
    struct Case {
        double value;
        qshort places;
        double expected;
    };
    // As a double, 1.005 lies slightly below its decimal value, so simply multiplying by 100 and
    // rounding could give 1.00; the table expects 1.01. A negative half moves away from zero as
    // well, so -2.5 gives -3.
    const Case cases[] = {
        { 2.5, 0, 3 },
        { -2.5, 0, -3 },
        { 2.4999, 0, 2 },
        { 1.005, 2, 1.01 },
        { -1.005, 2, -1.01 },
        { 1234.5, -1, 1235 },
        { 1250, -2, 1300 },
        { 0.125, 2, 0.13 },
        { 7, 3, 7 },
        { 0, 4, 0 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GDIroundReal(c.value, c.places), c.expected) << c.value << " to " << c.places;

    double v = 1.5;
    // Changes the value in place by ten to the power of the second argument minus the third: 1.5 *
    // 10^2 = 150. The next call takes that result back by 10^-2, and equal arguments change
    // nothing.
    GDInormReal(v, 3, 1);
    EXPECT_DOUBLE_EQ(v, 150);
    GDInormReal(v, 0, 2);
    EXPECT_DOUBLE_EQ(v, 1.5);
    GDInormReal(v, 4, 4);
    EXPECT_DOUBLE_EQ(v, 1.5);
}

} // namespace
