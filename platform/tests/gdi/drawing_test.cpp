// Shapes, flood fill, focus rectangles, snapshots and a golden scene.

#include "gdi_test_support.h"

#include <climits>
#include <cstdio>

using vxtest::Canvas;

namespace {

const COLORREF black = RGB(0, 0, 0);
const COLORREF white = RGB(255, 255, 255);
const COLORREF red = RGB(255, 0, 0);
const COLORREF blue = RGB(0, 0, 255);

// Drawn first without a pen and then with one. With NULL_PEN the fill covers columns and rows 1 to
// 4, so the exclusive box ends at 5. The pen also covers column and row 5, which moves the end to
// 6.
TEST(Drawing, PolygonFillLeavesOutRightAndBottomButTheOutlineDoesNot)
{
    Canvas c(8, 8);
    const POINT square[] = { { 1, 1 }, { 5, 1 }, { 5, 5 }, { 1, 5 } };
    SelectObject(c.dc(), GetStockObject(BLACK_BRUSH));
    SelectObject(c.dc(), GetStockObject(NULL_PEN));
    ASSERT_TRUE(Polygon(c.dc(), square, 4));
    EXPECT_EQ(c.boxOf(black), (RECT { 1, 1, 5, 5 }));
    c.fill(white);
    HPEN pen = CreatePen(PS_SOLID, 1, red);
    SelectObject(c.dc(), pen);
    Polygon(c.dc(), square, 4);
    EXPECT_EQ(c.boxOf(red), (RECT { 1, 1, 6, 6 }));
    // The red outline has replaced the fill in columns and rows 1 and 5, so black is left in 2 to
    // 4.
    EXPECT_EQ(c.boxOf(black), (RECT { 2, 2, 5, 5 }));
    // Polyline leaves out the last point, Polygon closes the outline.
    c.fill(white);
    // The path runs right, down and then left along row 5, stopping short of (1, 5). The last
    // pixel drawn is therefore (2, 5), and (1, 4) would belong to the closing side that only
    // Polygon adds.
    Polyline(c.dc(), square, 4);
    EXPECT_EQ(c.at(1, 5), white);
    EXPECT_EQ(c.at(1, 4), white);
    EXPECT_EQ(c.at(2, 5), red);
    // A pen that is still selected into a device context must not be deleted, so a stock pen takes
    // its place first.
    SelectObject(c.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

// Relies on (d ^ p) ^ p == d: the second pass must hit exactly the pixels of the first, with the
// same pen and brush colours. Shapes may overlap, because each one is still applied twice in
// total.
TEST(Drawing, XorDrawingTwiceRestores)
{
    Canvas c(20, 20, RGB(10, 200, 30));
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 0, 255));
    SelectObject(c.dc(), pen);
    SelectObject(c.dc(), GetStockObject(GRAY_BRUSH));
    SetROP2(c.dc(), R2_XORPEN);
    const POINT zigzag[] = { { 2, 2 }, { 17, 5 }, { 3, 12 }, { 16, 17 } };
    for (int pass = 0; pass < 2; ++pass) {
        Polyline(c.dc(), zigzag, 4);
        Ellipse(c.dc(), 4, 4, 15, 12);
        RoundRect(c.dc(), 1, 1, 19, 19, 6, 6);
        // Arcs run counterclockwise by default, from the ray through (18, 10) to the ray through
        // (10, 2). Around the centre (10, 10) that is the upper right quarter.
        Pie(c.dc(), 2, 2, 18, 18, 18, 10, 10, 2);
        RECT r { 3, 3, 9, 9 };
        // DrawFocusRect inverts by itself, whatever SetROP2 has chosen, so a second call takes it
        // away again.
        DrawFocusRect(c.dc(), &r);
        // Without this check, calls that draw nothing at all would pass the comparison below.
        if (pass == 0) {
            EXPECT_NE(c.at(3, 3), RGB(10, 200, 30));
        }
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(c.at(x, y), RGB(10, 200, 30)) << x << "," << y;
    SelectObject(c.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

// A one-pixel solid line along a row or a column, in any direction, leaves
// out its end point and goes through a complex clip and the mixing modes
// like the same line drawn as two pieces.
TEST(Drawing, AxisLinesMatchTheSameLineInTwoPieces)
{
    struct Case {
        POINT from;
        POINT to;
    };
    const Case cases[] = {
        { { 1, 5 }, { 18, 5 } }, // right
        { { 18, 6 }, { 1, 6 } }, // left
        { { 4, 1 }, { 4, 18 } }, // down
        { { 5, 18 }, { 5, 1 } }, // up
        { { -30, 9 }, { 50, 9 } }, // beyond both edges
        { { 12, 40 }, { 12, -40 } },
    };
    // R2_COPYPEN gives the same pixel however often it is drawn. R2_XORPEN and R2_NOT undo
    // themselves on a second hit, so they show a join pixel that is drawn twice.
    const int modes[] = { R2_COPYPEN, R2_XORPEN, R2_NOT };
    for (int mode : modes) {
        for (const Case& line : cases) {
            Canvas whole(20, 20, RGB(10, 200, 30));
            Canvas pieces(20, 20, RGB(10, 200, 30));
            HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 255));
            // Two pieces, so the clip is no longer a single rectangle.
            HRGN clip = CreateRectRgn(0, 0, 8, 8);
            HRGN other = CreateRectRgn(10, 3, 20, 20);
            // The clip is now columns 0 to 7 of rows 0 to 7 plus columns 10 to 19 of rows 3 to 19.
            // A line along row 5 has to stop at column 8 and go on at column 10.
            CombineRgn(clip, clip, other, RGN_OR);
            for (Canvas* c : { &whole, &pieces }) {
                SelectObject(c->dc(), pen);
                SetROP2(c->dc(), mode);
                // Selecting a clip region copies it, so one region serves both canvases and still
                // has to be deleted below.
                SelectClipRgn(c->dc(), clip);
            }
            MoveToEx(whole.dc(), line.from.x, line.from.y, nullptr);
            LineTo(whole.dc(), line.to.x, line.to.y);
            // The first piece leaves out this point and the second starts on it, so it should be
            // drawn once. For the line from -30 to 50 it is (10, 9), a join that lies inside the
            // clip; for the line from 1 to 18 it is column 9, in the gap.
            const POINT middle { (line.from.x + line.to.x) / 2, (line.from.y + line.to.y) / 2 };
            const POINT path[] = { line.from, middle, line.to };
            Polyline(pieces.dc(), path, 3);
            int drawn = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    // raw() compares all 32 bits, including the top byte that at() drops.
                    ASSERT_EQ(whole.raw(x, y), pieces.raw(x, y))
                        << "mode " << mode << " from " << line.from.x << "," << line.from.y << " at " << x << "," << y;
                    drawn += whole.at(x, y) != RGB(10, 200, 30);
                }
            // Guards against two canvases that match because both are empty. The upward line in
            // column 5 shows the fewest pixels, rows 7 to 2, which makes 6 and just passes.
            EXPECT_GT(drawn, 5) << "mode " << mode << " from " << line.from.x << "," << line.from.y;
            // Both device contexts hold the pen, so both must let go of it before it is deleted.
            for (Canvas* c : { &whole, &pieces })
                SelectObject(c->dc(), GetStockObject(BLACK_PEN));
            DeleteObject(pen);
            DeleteObject(clip);
            DeleteObject(other);
        }
    }
}

// A dot falls where x + y is even: row 0 starts with one at column 0, row 3 has its first at
// column 1, and on the right side only (5, 1) is hit. Inverting the white background gives black.
TEST(Drawing, FocusRectangleIsDotted)
{
    Canvas c(6, 4);
    RECT r { 0, 0, 6, 4 };
    DrawFocusRect(c.dc(), &r);
    EXPECT_EQ(c.rows(black), (std::vector<std::string> { "#.#.#.", ".....#", "#.....", ".#.#.#" }));
}

// A focus frame that reaches past the surface or the clip (a list row's
// frame is as wide as its scroll range) inverts the dots of the frame that
// can be seen, each where the whole frame would have it, and nothing else.
TEST(Drawing, FocusRectangleBeyondTheSurfaceAndTheClipKeepsItsDots)
{
    struct Case {
        RECT frame;
        bool clipped;
    };
    // In the last frame right - left is INT_MAX + 5, which does not fit an int, although both
    // edges do. The frames that start at negative positions begin their dots off the surface.
    const Case cases[] = {
        { { 2, 3, 9, 8 }, false },
        { { -5, -4, 20000, 9 }, false },
        { { -7, 2, 5, 30000 }, false },
        { { 3, -1, 11, 11 }, true },
        { { -20001, 1, 20000, 8 }, true },
        { { -5, 2, INT_MAX, 6 }, true },
    };
    for (const Case& test : cases) {
        Canvas c(12, 10);
        const RECT pieces[] = { { 0, 0, 5, 4 }, { 7, 5, 12, 9 } };
        HRGN clip = CreateRectRgnIndirect(&pieces[0]);
        HRGN second = CreateRectRgnIndirect(&pieces[1]);
        CombineRgn(clip, clip, second, RGN_OR);
        // The region exists in both kinds of case, but it limits the drawing, and the expectation
        // below, only when clipped is set.
        if (test.clipped)
            SelectClipRgn(c.dc(), clip);
        DrawFocusRect(c.dc(), &test.frame);
        const RECT& f = test.frame;
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x) {
                // Works out the expected picture pixel by pixel from the frame's own edges. Right
                // and bottom are exclusive, so the last column is f.right - 1, which also stays in
                // range for INT_MAX.
                const bool onFrame = x >= f.left && x < f.right && y >= f.top && y < f.bottom
                    && (x == f.left || x == f.right - 1 || y == f.top || y == f.bottom - 1);
                const bool seen = !test.clipped || PtInRegion(clip, x, y);
                // The dots follow the position on the surface, not the distance from the frame's
                // corner: the frame at (2, 3) has an odd sum there, so its corner stays white.
                const bool inverted = onFrame && seen && ((x + y) & 1) == 0;
                ASSERT_EQ(c.at(x, y), inverted ? black : RGB(255, 255, 255))
                    << "frame " << f.left << "," << f.top << "," << f.right << "," << f.bottom << " at " << x << ","
                    << y;
            }
        DeleteObject(clip);
        DeleteObject(second);
    }
}

TEST(Drawing, FloodFill)
{
    Canvas c(8, 6);
    HPEN pen = CreatePen(PS_SOLID, 1, red);
    SelectObject(c.dc(), pen);
    SelectObject(c.dc(), GetStockObject(NULL_BRUSH));
    Rectangle(c.dc(), 1, 1, 6, 5);
    HBRUSH brush = CreateSolidBrush(blue);
    SelectObject(c.dc(), brush);
    // Bounded by red: the inside only.
    ASSERT_TRUE(ExtFloodFill(c.dc(), 3, 2, red, FLOODFILLBORDER));
    // The frame occupies columns 1 to 5 and rows 1 to 4, which leaves columns 2 to 4 and rows 2 to
    // 3 inside.
    EXPECT_EQ(c.boxOf(blue), (RECT { 2, 2, 5, 4 }));
    EXPECT_EQ(c.at(0, 0), white);
    // The white surface outside, which connects around the frame.
    ASSERT_TRUE(ExtFloodFill(c.dc(), 0, 0, white, FLOODFILLSURFACE));
    // No white is left: the inside was already blue, the frame is red, and the fill from (0, 0)
    // got round the frame through the free rows and columns at the edges.
    EXPECT_EQ(c.rows(white), std::vector<std::string>(6, "........"));
    EXPECT_EQ(c.at(7, 5), blue);
    // Starting on the border colour fails.
    EXPECT_FALSE(FloodFill(c.dc(), 1, 1, red));
    SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
    SelectObject(c.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(brush);
    DeleteObject(pen);
}

TEST(Drawing, WidePenEllipseAndRoundRectStayInsideWithInsideFrame)
{
    Canvas c(30, 30);
    HPEN pen = CreatePen(PS_INSIDEFRAME, 5, black);
    SelectObject(c.dc(), pen);
    SelectObject(c.dc(), GetStockObject(NULL_BRUSH));
    Ellipse(c.dc(), 3, 4, 27, 25);
    EXPECT_EQ(c.boxOf(black), (RECT { 3, 4, 27, 25 }));
    // The centre stays white because there is no brush and the 5 pixel band, which grows inwards,
    // does not reach it.
    EXPECT_EQ(c.at(15, 14), white);
    c.fill(white);
    RoundRect(c.dc(), 2, 2, 20, 16, 8, 8);
    EXPECT_EQ(c.boxOf(black), (RECT { 2, 2, 20, 16 }));
    // The box touches all four sides, yet the corner pixel itself is cut away by the rounding.
    EXPECT_EQ(c.at(2, 2), white);
    SelectObject(c.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST(Drawing, GradientFillRunsFromColourToColour)
{
    Canvas c(4, 2);
    // TRIVERTEX channels have 16 bits with the 8-bit colour in the high byte, so 0xFF00 is full
    // red. Halfway, at column 2 of 4, it is 0x7F80, whose high byte is the 127 expected below.
    TRIVERTEX v[2] = { { 0, 0, 0, 0, 0, 0 }, { 4, 2, 0xFF00, 0, 0, 0 } };
    GRADIENT_RECT g { 0, 1 };
    ASSERT_TRUE(GradientFill(c.dc(), v, 2, &g, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(c.at(0, 0), black);
    EXPECT_EQ(c.at(2, 1), RGB(127, 0, 0));
    EXPECT_GT(GetRValue(c.at(3, 0)), GetRValue(c.at(2, 0)));
}

// A scene with most primitives, compared with a stored picture: any change
// in the rasterisation shows here.
TEST(Drawing, GoldenScene)
{
    Canvas c(96, 64, RGB(240, 240, 240));
    HDC dc = c.dc();
    HPEN thick = CreatePen(PS_SOLID, 3, RGB(0, 0, 128));
    HPEN dashed = CreatePen(PS_DASHDOT, 1, RGB(128, 0, 0));
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 128, 0));
    HBRUSH solid = CreateSolidBrush(RGB(255, 200, 0));
    SelectObject(dc, thick);
    SelectObject(dc, solid);
    Rectangle(dc, 4, 4, 30, 24);
    Ellipse(dc, 34, 4, 62, 30);
    SelectObject(dc, dashed);
    SelectObject(dc, hatch);
    // The background mode is opaque by default, so this colour fills the gaps of the dashed pen
    // and the space between the hatch lines.
    SetBkColor(dc, RGB(220, 220, 255));
    RoundRect(dc, 66, 4, 92, 30, 10, 10);
    const POINT star[] = { { 16, 34 }, { 22, 60 }, { 4, 44 }, { 28, 44 }, { 10, 60 } };
    // The sides of the star cross each other. WINDING fills its middle too, where ALTERNATE would
    // leave a hole.
    SetPolyFillMode(dc, WINDING);
    Polygon(dc, star, 5);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    // Runs counterclockwise from the right end of row 48 to the left end, so the upper half is
    // drawn, still filled with the hatch.
    Chord(dc, 34, 34, 62, 62, 62, 48, 34, 48);
    Arc(dc, 66, 34, 92, 62, 92, 34, 66, 62);
    MoveToEx(dc, 66, 62, nullptr);
    LineTo(dc, 92, 36);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(thick);
    DeleteObject(dashed);
    DeleteObject(hatch);
    DeleteObject(solid);
    EXPECT_TRUE(vxtest::matchesGolden(c.bitmap(), "scene"));
}

TEST(Snapshots, WrittenPicturesReadBackTheSame)
{
    Canvas c(5, 3, RGB(1, 2, 3));
    // The changed pixel is in the corner opposite (0, 0), and its three channels differ, so
    // swapped rows or swapped colour channels would show.
    SetPixelV(c.dc(), 4, 2, RGB(250, 128, 7));
    std::string path = vxtest::dataFolder() + "/snapshot_roundtrip.png";
    ASSERT_TRUE(vxSnapshotPNG(c.dc(), vxtest::widen(path).c_str()));
    HBITMAP loaded = vxLoadPNGBitmap(vxtest::widen(path).c_str());
    ASSERT_NE(loaded, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, loaded);
    EXPECT_EQ(GetPixel(dc, 4, 2), RGB(250, 128, 7));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(1, 2, 3));
    // Deleting the device context also releases the loaded bitmap, which can then be deleted
    // further down.
    DeleteDC(dc);

    // Alpha survives the round trip too.
    c.setRaw(0, 0, 0x80402010u);
    ASSERT_TRUE(vxBitmapSnapshotPNG(c.bitmap(), vxtest::widen(path).c_str()));
    HBITMAP withAlpha = vxLoadPNGBitmap(vxtest::widen(path).c_str());
    DIBSECTION ds {};
    // GetObjectW returns the full DIBSECTION size only for a DIB section, so this also makes sure
    // that bmBits can be read below.
    ASSERT_EQ(GetObjectW(withAlpha, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(static_cast<uint32_t*>(ds.dsBm.bmBits)[0], 0x80402010u);
    // This neighbour has a top byte of 0, as Canvas fills it, and must come back with its colour
    // kept and that byte still 0.
    EXPECT_EQ(static_cast<uint32_t*>(ds.dsBm.bmBits)[1], 0x00010203u);
    DeleteObject(withAlpha);
    DeleteObject(loaded);
    std::remove(path.c_str());
    EXPECT_EQ(vxLoadPNGBitmap(u"/nonexistent/file.png"), nullptr);
}

} // namespace

// Shapes and lines make pixels only near the clip: a part of a shape far
// larger than the picture looks as it does on a picture that holds the
// whole shape, and shapes millions of pixels across (as a metafile or
// picture from outside may give) draw in the time and memory of their
// visible part.
TEST(Drawing, ShapesFarBeyondTheClipKeepTheirVisiblePixels)
{
    struct Case {
        const char* name;
        int penStyle;
        int penWidth;
        // Draws the shape in a square of the given size, moved up and left by offset. The lambdas
        // capture nothing, so they convert to this plain function pointer.
        void (*draw)(HDC dc, int offset, int size);
    };
    const Case cases[] = {
        { "ellipse", PS_SOLID, 1, [](HDC dc, int o, int s) { Ellipse(dc, -o, -o, s - o, s - o); } },
        { "ellipse, wide pen", PS_SOLID, 5, [](HDC dc, int o, int s) { Ellipse(dc, -o, -o, s - o, s - o); } },
        { "pie", PS_SOLID, 1, [](HDC dc, int o, int s) { Pie(dc, -o, -o, s - o, s - o, -o, -o, s - o, s / 2 - o); } },
        { "rectangle", PS_SOLID, 3, [](HDC dc, int o, int s) { Rectangle(dc, -o, -o, s - 60 - o, s - 60 - o); } },
        { "polygon", PS_SOLID, 1,
            [](HDC dc, int o, int s) {
                const POINT corners[] = { { -o, -o }, { s - o, s / 3 - o }, { s / 10 * 9 - o, s - o } };
                Polygon(dc, corners, 3);
            } },
        { "dotted line", PS_DOT, 1,
            [](HDC dc, int o, int s) {
                const POINT line[] = { { -o, -o + 3 }, { s - o, s - o - 3 }, { -o, s - o } };
                Polyline(dc, line, 3);
            } },
    };
    // The ellipse has centre and radius 1000, so its outline crosses the lower right diagonal near
    // 1000 + 707 = 1707. The window covers 1680 to 1727 and therefore holds that crossing.
    constexpr int kSize = 2000;
    constexpr int kWindow = 48;
    // Where the outline of the ellipse passes, lower right.
    constexpr int kOffset = 1680;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HPEN pen = CreatePen(c.penStyle, c.penWidth, red);
        Canvas whole(kSize, kSize);
        Canvas part(kWindow, kWindow);
        for (const Canvas* canvas : { &whole, &part }) {
            SelectObject(canvas->dc(), pen);
            SelectObject(canvas->dc(), GetStockObject(GRAY_BRUSH));
        }
        c.draw(whole.dc(), 0, kSize);
        // Moving the shape by kOffset puts its pixel (1680, 1680) at the window's (0, 0). The
        // dotted line starts far outside the window, so its dots match only if the pattern is
        // still counted from that start.
        c.draw(part.dc(), kOffset, kSize);
        int differing = 0;
        int drawn = 0;
        for (int y = 0; y < kWindow; ++y)
            for (int x = 0; x < kWindow; ++x) {
                differing += part.raw(x, y) != whole.raw(kOffset + x, kOffset + y);
                drawn += part.at(x, y) != white;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(drawn, 0) << "the window shows a part of the shape";
        // The same shape a million times larger ends and draws only inside.
        c.draw(part.dc(), kOffset * 1000, kSize * 1000);
        SelectObject(whole.dc(), GetStockObject(BLACK_PEN));
        SelectObject(part.dc(), GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
}
