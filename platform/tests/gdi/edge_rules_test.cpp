// Which pixels a primitive touches: right and bottom edges are exclusive,
// LineTo leaves out its last pixel, wide pens are centred with w/2 pixels
// on the low side.

#include "gdi_test_support.h"

using vxtest::Canvas;

namespace {

const COLORREF black = RGB(0, 0, 0);
const COLORREF red = RGB(255, 0, 0);
const COLORREF white = RGB(255, 255, 255);

// The rectangle { 1, 1, 4, 3 } is 4 - 1 = 3 pixels wide and 3 - 1 = 2 high.
TEST(EdgeRules, FillRectLeavesOutRightAndBottom)
{
    Canvas c(6, 5);
    HBRUSH brush = CreateSolidBrush(black);
    RECT r { 1, 1, 4, 3 };
    ASSERT_TRUE(FillRect(c.dc(), &r, brush));
    EXPECT_EQ(c.rows(black),
        (std::vector<std::string> {
            "......",
            ".###..",
            ".###..",
            "......",
            "......",
        }));
    DeleteObject(brush);
}

TEST(EdgeRules, RectangleOutlineAndNullPenFill)
{
    Canvas c(6, 6);
    HGDIOBJ oldBrush = SelectObject(c.dc(), GetStockObject(BLACK_BRUSH));
    HPEN pen = CreatePen(PS_SOLID, 1, red);
    HGDIOBJ oldPen = SelectObject(c.dc(), pen);
    ASSERT_TRUE(Rectangle(c.dc(), 0, 0, 5, 4));
    EXPECT_EQ(c.rows(red),
        (std::vector<std::string> {
            "#####.",
            "#...#.",
            "#...#.",
            "#####.",
            "......",
            "......",
        }));
    // The outline takes columns 0 and 4 and rows 0 and 3, so the brush shows in columns 1 to 3 and
    // rows 1 to 2.
    EXPECT_EQ(c.boxOf(black), (RECT { 1, 1, 4, 3 }));

    // Without a pen the brush covers one pixel less to the right and below.
    c.fill(white);
    SelectObject(c.dc(), GetStockObject(NULL_PEN));
    Rectangle(c.dc(), 0, 0, 5, 4);
    EXPECT_EQ(c.boxOf(black), (RECT { 0, 0, 4, 3 }));
    // The original objects go back first, because the pen must not be selected when it is deleted.
    SelectObject(c.dc(), oldPen);
    SelectObject(c.dc(), oldBrush);
    DeleteObject(pen);
}

TEST(EdgeRules, LineToLeavesOutItsLastPixel)
{
    struct Case {
        POINT from;
        POINT to;
        std::vector<std::string> rows;
    };
    // The first two lines share a row but lose opposite ends: columns 0 to 3 going right, 4 to 1
    // going left. A line whose end is its start draws nothing.
    const Case cases[] = {
        { { 0, 1 }, { 4, 1 }, { ".....", "####.", ".....", ".....", "....." } },
        { { 4, 1 }, { 0, 1 }, { ".....", ".####", ".....", ".....", "....." } },
        { { 2, 0 }, { 2, 4 }, { "..#..", "..#..", "..#..", "..#..", "....." } },
        { { 0, 0 }, { 4, 4 }, { "#....", ".#...", "..#..", "...#.", "....." } },
        { { 4, 0 }, { 0, 4 }, { "....#", "...#.", "..#..", ".#...", "....." } },
        { { 1, 1 }, { 1, 1 }, { ".....", ".....", ".....", ".....", "....." } },
    };
    for (const Case& k : cases) {
        Canvas c(5, 5);
        MoveToEx(c.dc(), k.from.x, k.from.y, nullptr);
        ASSERT_TRUE(LineTo(c.dc(), k.to.x, k.to.y));
        EXPECT_EQ(c.rows(black), k.rows) << "from " << k.from.x << "," << k.from.y;
        POINT p {};
        // The position moves to the end point although that pixel was not drawn. The next LineTo
        // then starts on it, so joined lines draw the shared pixel once.
        GetCurrentPositionEx(c.dc(), &p);
        EXPECT_EQ(p.x, k.to.x);
        EXPECT_EQ(p.y, k.to.y);
    }
}

TEST(EdgeRules, WidePensAreCentredWithHalfOnTheLowSide)
{
    // A horizontal line along y = 10 and a frame around (10, 10, 20, 20):
    // a pen of width w covers rows 10 - w/2 to 10 - w/2 + w - 1.
    for (int w = 1; w <= 4; ++w) {
        Canvas c(32, 32);
        HPEN pen = CreatePen(PS_SOLID, w, black);
        HGDIOBJ old = SelectObject(c.dc(), pen);
        MoveToEx(c.dc(), 4, 10, nullptr);
        LineTo(c.dc(), 8, 10);
        // Integer division puts the extra row of an even width on the low side: width 2 covers
        // rows 9 to 10, width 3 rows 9 to 11, width 4 rows 8 to 11.
        int low = 10 - w / 2;
        for (int y = 0; y < 32; ++y)
            EXPECT_EQ(c.at(6, y) == black, y >= low && y < low + w) << "width " << w << " row " << y;

        c.fill(white);
        SelectObject(c.dc(), GetStockObject(NULL_BRUSH));
        Rectangle(c.dc(), 10, 10, 20, 20);
        // The outline runs through columns 10 and 19.
        EXPECT_EQ(c.boxOf(black), (RECT { 10 - w / 2, 10 - w / 2, 19 - w / 2 + w, 19 - w / 2 + w })) << "width " << w;
        EXPECT_EQ(c.at(15, 15), white);
        SelectObject(c.dc(), old);
        DeleteObject(pen);
    }
}

TEST(EdgeRules, InsideFramePenStaysInsideTheRectangle)
{
    Canvas c(20, 20);
    HPEN pen = CreatePen(PS_INSIDEFRAME, 4, black);
    HGDIOBJ old = SelectObject(c.dc(), pen);
    SelectObject(c.dc(), GetStockObject(NULL_BRUSH));
    Rectangle(c.dc(), 2, 3, 15, 17);
    EXPECT_EQ(c.boxOf(black), (RECT { 2, 3, 15, 17 }));
    // The 4 pixel band covers columns 2 to 5 and rows 3 to 6, so (5, 6) is its innermost corner
    // pixel and (6, 7) the first one inside.
    EXPECT_EQ(c.at(5, 6), black);
    EXPECT_EQ(c.at(6, 7), white);
    SelectObject(c.dc(), old);
    DeleteObject(pen);
}

TEST(EdgeRules, RegionsAndClipRectanglesAreExclusive)
{
    Canvas c(8, 8);
    HRGN region = CreateRectRgn(2, 2, 5, 4);
    EXPECT_TRUE(PtInRegion(region, 2, 2));
    EXPECT_TRUE(PtInRegion(region, 4, 3));
    EXPECT_FALSE(PtInRegion(region, 5, 3));
    EXPECT_FALSE(PtInRegion(region, 4, 4));
    HBRUSH brush = CreateSolidBrush(black);
    FillRgn(c.dc(), region, brush);
    EXPECT_EQ(c.boxOf(black), (RECT { 2, 2, 5, 4 }));

    // This writes to the pixels directly, so later calls to fill() would clear the whole canvas
    // even with a clip set.
    c.fill(white);
    IntersectClipRect(c.dc(), 1, 1, 3, 6);
    RECT box {};
    // SIMPLEREGION means that the clip is one rectangle, so the box describes it completely.
    EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT { 1, 1, 3, 6 }));
    // The fill asks for the whole canvas, so the black box that remains is the clip itself.
    RECT all { 0, 0, 8, 8 };
    FillRect(c.dc(), &all, brush);
    EXPECT_EQ(c.boxOf(black), (RECT { 1, 1, 3, 6 }));
    DeleteObject(brush);
    DeleteObject(region);
}

// The shape covers columns 2 to 11 and rows 3 to 10. Since 2 + 11 and 3 + 10 are both 13, (13 - x,
// 13 - y) is the pixel opposite (x, y) through the centre, for example (2, 3) and (11, 10).
TEST(EdgeRules, EllipseStaysInItsRectangle)
{
    Canvas c(16, 16);
    SelectObject(c.dc(), GetStockObject(BLACK_BRUSH));
    Ellipse(c.dc(), 2, 3, 12, 11);
    EXPECT_EQ(c.boxOf(black), (RECT { 2, 3, 12, 11 }));
    // Symmetric about its centre.
    for (int y = 3; y < 11; ++y)
        for (int x = 2; x < 12; ++x)
            EXPECT_EQ(c.at(x, y), c.at(13 - x, 13 - y)) << x << "," << y;
}

} // namespace
