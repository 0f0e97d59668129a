// Region arithmetic through the drawing layer's regions, on inclusive
// rectangles.

#include <gtest/gtest.h>

#include <string>

#include "tulbgui/regions.h"

namespace {

qrect boxOf(qrgn& rgn)
{
    qrect box {};
    GDIgetRgnBox(&rgn, &box);
    return box;
}

// The pixels of a 12 x 12 area as a picture: '#' inside, '.' outside.
std::string picture(qrgn& rgn)
{
    // Makes 12 lines of 12 characters, each ended by a newline, so a region can be compared with a
    // drawing in the test's source.
    std::string out;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x)
            out += GDIptInRegion(&rgn, x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

// Right and bottom belong to the region: 0 to 9 covers ten pixels a side, so (9, 9) is inside and
// (10, 9) is not.
TEST(Regions, InclusiveRectangleRegion)
{
    qrgn rgn;
    GDIsetRectRgn(&rgn, 0, 0, 9, 9);
    const qrect box = boxOf(rgn);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 9);
    EXPECT_EQ(box.bottom, 9);
    EXPECT_TRUE(GDIptInRegion(&rgn, 9, 9));
    EXPECT_FALSE(GDIptInRegion(&rgn, 10, 9));
    qpoint p { 0, 0 };
    EXPECT_TRUE(GDIptInRegion(&rgn, &p));

    // The first rectangle shares only the pixel (9, 9) with the region. The second begins one
    // column beyond it, so it has none in common.
    qrect touching { 9, 9, 20, 20 }, apart { 10, 0, 20, 9 };
    EXPECT_TRUE(GDIrectInRegion(&rgn, &touching));
    EXPECT_FALSE(GDIrectInRegion(&rgn, &apart));

    GDIoffsetRgn(&rgn, 5, -2);
    const qrect moved = boxOf(rgn);
    EXPECT_EQ(moved.left, 5);
    EXPECT_EQ(moved.top, -2);
    EXPECT_EQ(moved.right, 14);
    EXPECT_EQ(moved.bottom, 7);
}

TEST(Regions, CombinationsPixelByPixel)
{
    qrgn a, b, out;
    qrect ra { 1, 1, 6, 6 }, rb { 4, 4, 9, 9 };
    GDIsetRectRgn(&a, &ra);
    GDIsetRectRgn(&b, &rb);

    GDIrgnAnd(&out, &a, &b);
    EXPECT_EQ(boxOf(out).left, 4);
    EXPECT_EQ(boxOf(out).right, 6);
    GDIrgnOr(&out, &a, &b);
    const std::string unionPicture = picture(out);
    EXPECT_EQ(unionPicture,
        "............\n"
        ".######.....\n"
        ".######.....\n"
        ".######.....\n"
        ".#########..\n"
        ".#########..\n"
        ".#########..\n"
        "....######..\n"
        "....######..\n"
        "....######..\n"
        "............\n"
        "............\n");
    // The sources overlap in columns and rows 4 to 6. Exclusive or drops that square, so (5, 5) is
    // out while the far corners of both sources stay in.
    GDIrgnXor(&out, &a, &b);
    EXPECT_FALSE(GDIptInRegion(&out, 5, 5));
    EXPECT_TRUE(GDIptInRegion(&out, 1, 1));
    EXPECT_TRUE(GDIptInRegion(&out, 9, 9));
    // The difference keeps what is in a but not in b: (3, 6) lies left of b, (4, 4) is in both,
    // and (9, 9) is in b alone.
    GDIrgnDiff(&out, &a, &b);
    EXPECT_TRUE(GDIptInRegion(&out, 3, 6));
    EXPECT_FALSE(GDIptInRegion(&out, 4, 4));
    EXPECT_FALSE(GDIptInRegion(&out, 9, 9));

    // The destination may be a source.
    GDIrgnOr(&a, &a, &b);
    EXPECT_EQ(picture(a), unionPicture);

    qrgn copy;
    GDIrgnCopy(&copy, &a);
    // By now a holds the union, so the copy equals a and differs from b.
    EXPECT_TRUE(GDIequalRgn(&copy, &a));
    EXPECT_FALSE(GDIequalRgn(&copy, &b));
}

TEST(Regions, WrappersWithoutRegionAreEmpty)
{
    qrgn empty, filled, out;
    GDIsetRectRgn(&filled, 0, 0, 3, 3);
    EXPECT_FALSE(GDIptInRegion(&empty, 0, 0));
    GDIrgnOr(&out, &empty, &filled);
    EXPECT_TRUE(GDIequalRgn(&out, &filled));
    GDIrgnAnd(&out, &empty, &filled);
    EXPECT_FALSE(GDIptInRegion(&out, 0, 0));
    // With inclusive edges, equal left and right would still mean one column, so an empty box has
    // its right edge below its left.
    const qrect box = boxOf(empty);
    EXPECT_LT(box.right, box.left);

    // Null pointers are ignored.
    GDIrgnAnd(nullptr, &filled, &filled);
    GDIoffsetRgn(nullptr, 1, 1);
    GDIdeleteRgn(nullptr);
    EXPECT_FALSE(GDIequalRgn(nullptr, &filled));
}

TEST(Regions, CreatedRegions)
{
    // The long side runs along x + y = 10: (1, 1) lies within it and (8, 8) beyond.
    qpoint triangle[] = { { 0, 0 }, { 10, 0 }, { 0, 10 } };
    qrgn* poly = GDIcreatePolyRgn(triangle, 3);
    ASSERT_NE(poly, nullptr);
    EXPECT_TRUE(GDIptInRegion(poly, 1, 1));
    EXPECT_FALSE(GDIptInRegion(poly, 8, 8));
    GDIdeleteRgn(poly);

    // The corner ellipse is as large as the rectangle, so the shape is round and its corner pixel
    // falls outside.
    qrgn* round = GDIcreateRoundRectRgn(0, 0, 10, 10, 10, 10);
    ASSERT_NE(round, nullptr);
    EXPECT_TRUE(GDIptInRegion(round, 5, 5));
    EXPECT_FALSE(GDIptInRegion(round, 0, 0));
    GDIdeleteRgn(round);

    // Two points enclose no area. The result is an empty region rather than null, and it still has
    // to be deleted; a null point array gives null.
    qrgn* none = GDIcreatePolyRgn(triangle, 2);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(GDIptInRegion(none, 0, 0));
    GDIdeleteRgn(none);
    EXPECT_EQ(GDIcreatePolyRgn(nullptr, 3), nullptr);
}

} // namespace
