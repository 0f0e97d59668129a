// Region arithmetic and the clip region of a context.

#include "gdi_test_support.h"

using vxtest::Canvas;

namespace {

const COLORREF black = RGB(0, 0, 0);

// Draws a region as text by asking PtInRegion for each pixel, so two shapes compare as string
// lists and a failed comparison prints a picture. Pixels outside 0..width-1 and 0..height-1 are
// not sampled; a caller that cares about them has to check the region's box as well.
std::vector<std::string> regionRows(HRGN region, int width, int height)
{
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x)
            row.push_back(PtInRegion(region, x, y) ? '#' : '.');
        rows.push_back(row);
    }
    return rows;
}

// Runs each combine mode on the same two overlapping squares. The 5 by 4 grid is the exact
// bounding box of their union, so each result fits the pictures.
TEST(Regions, CombineTable)
{
    struct Case {
        int mode;
        // Expected both from CombineRgn and from GetRgnBox, which have to agree on the complexity
        // of the result.
        int type;
        RECT box;
        std::vector<std::string> rows;
    };
    // a = (0, 0, 3, 3), b = (2, 1, 5, 4).
    const Case cases[] = {
        { RGN_AND, SIMPLEREGION, { 2, 1, 3, 3 }, { ".....", "..#..", "..#..", "....." } },
        { RGN_OR, COMPLEXREGION, { 0, 0, 5, 4 }, { "###..", "#####", "#####", "..###" } },
        { RGN_XOR, COMPLEXREGION, { 0, 0, 5, 4 }, { "###..", "##.##", "##.##", "..###" } },
        { RGN_DIFF, COMPLEXREGION, { 0, 0, 3, 3 }, { "###..", "##...", "##...", "....." } },
        { RGN_COPY, SIMPLEREGION, { 0, 0, 3, 3 }, { "###..", "###..", "###..", "....." } },
    };
    HRGN a = CreateRectRgn(0, 0, 3, 3);
    HRGN b = CreateRectRgn(2, 1, 5, 4);
    HRGN d = CreateRectRgn(0, 0, 0, 0);
    for (const Case& k : cases) {
        // d is reused from mode to mode: each combination replaces what the last one left there.
        EXPECT_EQ(CombineRgn(d, a, b, k.mode), k.type) << "mode " << k.mode;
        RECT box {};
        EXPECT_EQ(GetRgnBox(d, &box), k.type);
        EXPECT_EQ(box, k.box) << "mode " << k.mode;
        EXPECT_EQ(regionRows(d, 5, 4), k.rows) << "mode " << k.mode;
    }
    HRGN far = CreateRectRgn(10, 10, 12, 12);
    // Sources with nothing in common give an empty region, which is a success with its own type
    // and not ERROR.
    EXPECT_EQ(CombineRgn(d, a, far, RGN_AND), NULLREGION);
    // The modes run from RGN_AND (1) to RGN_COPY (5), so 0 is none of them.
    EXPECT_EQ(CombineRgn(d, a, b, 0), ERROR);
    // The destination may be a source.
    EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), COMPLEXREGION);
    // Pixel (4, 3) is the last one of b and lies outside the old a, so finding it in a shows that
    // the union was stored over its own source.
    EXPECT_TRUE(PtInRegion(a, 4, 3));
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(d);
    DeleteObject(far);
}

TEST(Regions, EqualityDoesNotDependOnHowTheRegionWasBuilt)
{
    HRGN whole = CreateRectRgn(0, 0, 4, 4);
    HRGN pieces = CreateRectRgn(0, 0, 4, 2);
    HRGN lower = CreateRectRgn(0, 2, 2, 4);
    HRGN corner = CreateRectRgn(2, 2, 4, 4);
    // Gives an L: the top half and the lower left quarter, which is whole without its corner.
    CombineRgn(pieces, pieces, lower, RGN_OR);
    EXPECT_FALSE(EqualRgn(whole, pieces));
    // Filling the corner must merge the bands back into one rectangle. If they stayed split, the
    // type would be COMPLEXREGION and EqualRgn would see a different list for the same pixels.
    EXPECT_EQ(CombineRgn(pieces, pieces, corner, RGN_OR), SIMPLEREGION);
    EXPECT_TRUE(EqualRgn(whole, pieces));
    EXPECT_EQ(OffsetRgn(pieces, 3, -1), SIMPLEREGION);
    RECT box {};
    GetRgnBox(pieces, &box);
    EXPECT_EQ(box, (RECT { 3, -1, 7, 3 }));
    // Overlaps the moved square (3, -1, 7, 3) in a single pixel, (6, 2).
    RECT probe { 6, 2, 9, 9 };
    EXPECT_TRUE(RectInRegion(pieces, &probe));
    // Starts at x = 7, the square's right edge. That edge is exclusive, so touching it is no
    // overlap.
    probe = RECT { 7, 0, 9, 9 };
    EXPECT_FALSE(RectInRegion(pieces, &probe));
    for (HRGN r : { whole, pieces, lower, corner })
        DeleteObject(r);
}

TEST(Regions, PolygonFillModesAndRegionData)
{
    // A square drawn twice around: alternate leaves a hole, winding not.
    const POINT loops[]
        = { { 0, 0 }, { 6, 0 }, { 6, 6 }, { 0, 6 }, { 0, 0 }, { 2, 2 }, { 4, 2 }, { 4, 4 }, { 2, 4 }, { 2, 2 } };
    HRGN alternate = CreatePolygonRgn(loops, 10, ALTERNATE);
    HRGN winding = CreatePolygonRgn(loops, 10, WINDING);
    // The point lies inside both loops. Alternate counts two crossings, an even number, and leaves
    // it out; winding adds two turns in the same direction and keeps it.
    EXPECT_FALSE(PtInRegion(alternate, 3, 3));
    EXPECT_TRUE(PtInRegion(winding, 3, 3));
    EXPECT_TRUE(PtInRegion(alternate, 1, 1));
    // The polygon's right edge at x = 6 is exclusive, as a rectangle's is.
    EXPECT_FALSE(PtInRegion(alternate, 6, 1));
    RECT box {};
    // With the hole filled, nothing is left but the 6 by 6 square, which must come out as one
    // rectangle.
    EXPECT_EQ(GetRgnBox(winding, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT { 0, 0, 6, 6 }));

    // A null buffer asks for the size needed, header and rectangles together; the second call then
    // fills a buffer of exactly that size.
    DWORD size = GetRegionData(alternate, 0, nullptr);
    ASSERT_GT(size, sizeof(RGNDATAHEADER));
    std::vector<char> data(size);
    auto* rgnData = reinterpret_cast<RGNDATA*>(data.data());
    ASSERT_EQ(GetRegionData(alternate, size, rgnData), size);
    EXPECT_EQ(rgnData->rdh.nCount, 4u); // top band, two sides, bottom band
    // A null transform takes the rectangles as they are, so the round trip must give an equal
    // region.
    HRGN copy = ExtCreateRegion(nullptr, size, rgnData);
    EXPECT_TRUE(EqualRgn(copy, alternate));
    for (HRGN r : { alternate, winding, copy })
        DeleteObject(r);
}

// Compares each pixel with its mirror through the centre. A box of width w covers x from 0 to w -
// 1, so the mirror of x is w - 1 - x: 8 - x for the ellipse, 9 - x for the rounded rectangle.
TEST(Regions, EllipticAndRoundRegionsAreSymmetric)
{
    HRGN ellipse = CreateEllipticRgn(0, 0, 9, 7);
    HRGN round = CreateRoundRectRgn(0, 0, 10, 8, 4, 4);
    // The loops are sized for the rounded rectangle and run one column and one row past the
    // ellipse. There x = 9 is paired with -1, so both points must lie outside.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(PtInRegion(ellipse, x, y), PtInRegion(ellipse, 8 - x, 6 - y)) << x << "," << y;
            EXPECT_EQ(PtInRegion(round, x, y), PtInRegion(round, 9 - x, 7 - y)) << x << "," << y;
        }
    // The rounding cuts off the corner pixel, while (5, 0) is on the straight part of the top
    // edge.
    EXPECT_FALSE(PtInRegion(round, 0, 0));
    EXPECT_TRUE(PtInRegion(round, 5, 0));
    DeleteObject(ellipse);
    DeleteObject(round);
}

TEST(Regions, FrameInvertAndPaint)
{
    Canvas c(8, 7);
    HRGN region = CreateRectRgn(1, 1, 7, 6);
    HRGN hole = CreateRectRgn(3, 3, 4, 4);
    CombineRgn(region, region, hole, RGN_DIFF);
    HBRUSH brush = CreateSolidBrush(black);
    // The frame follows the edge of the hole too: the four pixels beside (3, 3) are inked, and its
    // diagonal neighbours stay clear.
    ASSERT_TRUE(FrameRgn(c.dc(), region, brush, 1, 1));
    EXPECT_EQ(c.rows(black),
        (std::vector<std::string> {
            "........",
            ".######.",
            ".#.#..#.",
            ".##.#.#.",
            ".#.#..#.",
            ".######.",
            "........",
        }));
    ASSERT_TRUE(InvertRgn(c.dc(), region));
    // (1, 1) was framed black and turns white; (2, 2) was inside the region but not on the frame,
    // so it goes from white to black.
    EXPECT_EQ(c.at(1, 1), RGB(255, 255, 255));
    EXPECT_EQ(c.at(2, 2), black);
    SelectObject(c.dc(), brush);
    SetROP2(c.dc(), R2_NOT);
    // The hole is not part of region, so InvertRgn left (3, 3) white. R2_NOT now flips it to
    // black.
    ASSERT_TRUE(PaintRgn(c.dc(), hole));
    EXPECT_EQ(c.at(3, 3), black);
    // The brush must be out of the context before it is deleted.
    SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    DeleteObject(hole);
    DeleteObject(region);
}

// A brush fill of a region mixes with the screen in the context's mix mode,
// as a drag outline relies on: an R2_NOT frame or fill drawn twice leaves
// the pixels as they were, and R2_XORPEN mixes the brush's colour in.
TEST(Regions, FillAndFrameMixInTheContextsMode)
{
    Canvas c(8, 7);
    HRGN region = CreateRectRgn(1, 1, 7, 6);
    HBRUSH brush = CreateSolidBrush(black);
    const std::vector<std::string> clear(7, "........");
    // R2_NOT inverts what is on the surface and takes no account of the brush's colour.
    SetROP2(c.dc(), R2_NOT);
    ASSERT_TRUE(FrameRgn(c.dc(), region, brush, 1, 1));
    EXPECT_EQ(c.rows(black),
        (std::vector<std::string> {
            "........",
            ".######.",
            ".#....#.",
            ".#....#.",
            ".#....#.",
            ".######.",
            "........",
        }));
    ASSERT_TRUE(FrameRgn(c.dc(), region, brush, 1, 1));
    EXPECT_EQ(c.rows(black), clear);
    ASSERT_TRUE(FillRgn(c.dc(), region, brush));
    EXPECT_EQ(c.at(3, 3), black);
    EXPECT_EQ(c.at(0, 0), RGB(255, 255, 255));
    ASSERT_TRUE(FillRgn(c.dc(), region, brush));
    EXPECT_EQ(c.rows(black), clear);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SetROP2(c.dc(), R2_XORPEN);
    ASSERT_TRUE(FillRgn(c.dc(), region, red));
    // White XOR red, channel by channel: 255 ^ 255 = 0 for red, 255 ^ 0 = 255 for green and blue.
    EXPECT_EQ(c.at(3, 3), RGB(0, 255, 255));
    SetROP2(c.dc(), R2_COPYPEN);
    ASSERT_TRUE(FillRgn(c.dc(), region, red));
    // R2_COPYPEN replaces the pixel, so the cyan left by the XOR fill does not show in the result.
    EXPECT_EQ(c.at(3, 3), RGB(255, 0, 0));
    DeleteObject(red);
    DeleteObject(brush);
    DeleteObject(region);
}

// Walks the stack of saved states up and down. SaveDC returns the number of the state it stored;
// RestoreDC takes such a number, or a negative count back from the top, and drops the restored
// state and those above it.
TEST(Clipping, SaveAndRestoreBringBackTheClip)
{
    Canvas c(10, 10);
    RECT box {};
    EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT { 0, 0, 10, 10 }));
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    // 0 means that no clip region is set, even though the clip box reports the bounds of the
    // surface.
    EXPECT_EQ(GetClipRgn(c.dc(), probe), 0);

    EXPECT_EQ(SaveDC(c.dc()), 1);
    IntersectClipRect(c.dc(), 2, 2, 8, 8);
    EXPECT_EQ(SaveDC(c.dc()), 2);
    // Cutting columns 4 and 5 out of the full height leaves two rectangles, (2, 2, 4, 8) and (6,
    // 2, 8, 8).
    EXPECT_EQ(ExcludeClipRect(c.dc(), 4, 2, 6, 8), COMPLEXREGION);
    EXPECT_EQ(SaveDC(c.dc()), 3);
    HRGN small = CreateRectRgn(0, 0, 1, 1);
    // Selecting replaces the clip and does not narrow it: (0, 0, 1, 1) lies wholly outside the
    // clip in force before.
    SelectClipRgn(c.dc(), small);
    GetClipBox(c.dc(), &box);
    EXPECT_EQ(box, (RECT { 0, 0, 1, 1 }));

    // -2 goes back two saves: the state of SaveDC number 2.
    ASSERT_TRUE(RestoreDC(c.dc(), -2));
    // State 2 was saved before the exclusion, so the clip is one rectangle again.
    EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT { 2, 2, 8, 8 }));
    EXPECT_EQ(GetClipRgn(c.dc(), probe), 1);
    // Restoring state 2 took states 2 and 3 off the stack. Only state 1 is left, which is why the
    // next SaveDC answers 2 again.
    EXPECT_FALSE(RestoreDC(c.dc(), 2));
    EXPECT_EQ(SaveDC(c.dc()), 2);
    ASSERT_TRUE(RestoreDC(c.dc(), 1));
    GetClipBox(c.dc(), &box);
    EXPECT_EQ(box, (RECT { 0, 0, 10, 10 }));
    // Restoring state 1 emptied the stack, so there is nothing to go back to.
    EXPECT_FALSE(RestoreDC(c.dc(), -1));

    // A clip region with a hole, then none.
    IntersectClipRect(c.dc(), 1, 1, 9, 9);
    ExcludeClipRect(c.dc(), 3, 3, 7, 7);
    RECT all { 0, 0, 10, 10 };
    FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The three probes lie in the ring, in its hole and outside its outer edge.
    EXPECT_EQ(c.at(1, 1), black);
    EXPECT_NE(c.at(5, 5), black);
    EXPECT_NE(c.at(0, 0), black);
    EXPECT_EQ(SelectClipRgn(c.dc(), nullptr), SIMPLEREGION);
    // A null region is accepted with RGN_COPY alone, where it removes the clip; there is nothing
    // to intersect with here.
    EXPECT_EQ(ExtSelectClipRgn(c.dc(), nullptr, RGN_AND), ERROR);
    FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(c.at(5, 5), black);
    DeleteObject(small);
    DeleteObject(probe);
}

// What can be drawn comes back with a saved state only for the bitmap it
// was worked out for: restoring a state that selects another bitmap gives
// that bitmap's bounds.
TEST(Clipping, RestoredStatesClipToTheirOwnBitmap)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP small = CreateBitmap(10, 10, 1, 32, nullptr);
    HBITMAP large = CreateBitmap(20, 30, 1, 32, nullptr);
    HGDIOBJ original = SelectObject(dc, small);
    RECT box {};
    ASSERT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT { 0, 0, 10, 10 }));
    // State 1 holds the small bitmap without a clip; state 2 will hold the large one with a clip.
    ASSERT_EQ(SaveDC(dc), 1);
    SelectObject(dc, large);
    GetClipBox(dc, &box);
    EXPECT_EQ(box, (RECT { 0, 0, 20, 30 }));
    // The rectangle reaches beyond the bitmap, so the box is cut to 20 by 30.
    IntersectClipRect(dc, 5, 5, 50, 50);
    GetClipBox(dc, &box);
    EXPECT_EQ(box, (RECT { 5, 5, 20, 30 }));
    ASSERT_EQ(SaveDC(dc), 2);
    SelectObject(dc, small);
    GetClipBox(dc, &box);
    // The clip region outlives the change of bitmap; its box is now cut to 10 by 10.
    EXPECT_EQ(box, (RECT { 5, 5, 10, 10 }));
    // Back to the large bitmap with its narrowed clip, then to the small
    // one with none.
    ASSERT_TRUE(RestoreDC(dc, -1));
    GetClipBox(dc, &box);
    EXPECT_EQ(box, (RECT { 5, 5, 20, 30 }));
    ASSERT_TRUE(RestoreDC(dc, 1));
    GetClipBox(dc, &box);
    EXPECT_EQ(box, (RECT { 0, 0, 10, 10 }));
    SelectObject(dc, original);
    DeleteDC(dc);
    DeleteObject(small);
    DeleteObject(large);
}

// Excluding a rectangle from a clip takes the shortcut for one rectangle
// less another; the clip must be the very region that the general
// combination gives (regions compare by their banded rectangle lists), for
// every way two rectangles can lie on a small grid, and for a clip of two
// rectangles, which takes the general way.
TEST(Clipping, ExcludingARectangleGivesTheCombinedDifference)
{
    // Ten spans fit in 0..4 on each axis, which makes 100 rectangles and 10,000 ordered pairs,
    // including equal, nested, touching and separate ones.
    std::vector<RECT> rects;
    for (int left = 0; left < 4; ++left)
        for (int right = left + 1; right <= 4; ++right)
            for (int top = 0; top < 4; ++top)
                for (int bottom = top + 1; bottom <= 4; ++bottom)
                    rects.push_back(RECT { left, top, right, bottom });
    Canvas c(8, 8);
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    HRGN expected = CreateRectRgn(0, 0, 0, 0);
    HRGN two = CreateRectRgn(0, 0, 2, 1);
    HRGN lower = CreateRectRgn(1, 3, 4, 4);
    CombineRgn(two, two, lower, RGN_OR);
    int failures = 0;
    // Takes b from the clip through the context and from the same region through CombineRgn, then
    // compares the two. The rectangle a serves the failure message alone; the clip itself comes
    // from `from`.
    auto check = [&](HRGN from, const RECT& a, const RECT& b) {
        SelectClipRgn(c.dc(), from);
        ExcludeClipRect(c.dc(), b.left, b.top, b.right, b.bottom);
        HRGN excluded = CreateRectRgnIndirect(&b);
        CombineRgn(expected, from, excluded, RGN_DIFF);
        DeleteObject(excluded);
        // GetClipRgn must answer 1 even if b covers the whole clip: an empty clip region is still
        // set, unlike no clip at all.
        const bool same = GetClipRgn(c.dc(), clip) == 1 && EqualRgn(clip, expected);
        // Counts each mismatch but reports the first five, so that a broken shortcut does not
        // flood the log.
        if (!same && ++failures <= 5)
            ADD_FAILURE() << "clip (" << a.left << "," << a.top << "," << a.right << "," << a.bottom << ") less ("
                          << b.left << "," << b.top << "," << b.right << "," << b.bottom << ")";
    };
    for (const RECT& a : rects) {
        HRGN from = CreateRectRgnIndirect(&a);
        for (const RECT& b : rects)
            check(from, a, b);
        DeleteObject(from);
    }
    for (const RECT& b : rects)
        check(two, RECT { 0, 0, 4, 4 }, b);
    EXPECT_EQ(failures, 0);
    for (HRGN r : { clip, expected, two, lower })
        DeleteObject(r);
}

// Clips of several bands (steps whose bands differ only on one side, a
// ring, two blocks apart) narrowed by every rectangle in and around them:
// the clip is the combined intersection, in the one banded form (EqualRgn
// compares the lists), and drawing goes through exactly its pixels.
TEST(Clipping, IntersectingAClipOfSeveralBandsGivesTheCombinedIntersection)
{
    // 21 spans on each axis make 441 rectangles, tried on each of the three shapes.
    std::vector<RECT> rects;
    for (int left = 0; left < 6; ++left)
        for (int right = left + 1; right <= 6; ++right)
            for (int top = 0; top < 6; ++top)
                for (int bottom = top + 1; bottom <= 6; ++bottom)
                    rects.push_back(RECT { left, top, right, bottom });
    // Unites the parts, starting from an empty region. The caller owns the handle that is
    // returned.
    auto shape = [](std::initializer_list<RECT> parts) {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        for (const RECT& r : parts) {
            HRGN part = CreateRectRgnIndirect(&r);
            CombineRgn(region, region, part, RGN_OR);
            DeleteObject(part);
        }
        return region;
    };
    const HRGN shapes[] = {
        shape({ { 0, 0, 2, 1 }, { 0, 1, 3, 2 }, { 0, 2, 4, 3 }, { 0, 3, 5, 5 } }),
        shape({ { 1, 0, 5, 1 }, { 1, 1, 2, 4 }, { 4, 1, 5, 4 }, { 1, 4, 5, 5 } }),
        shape({ { 0, 0, 2, 2 }, { 3, 3, 6, 6 }, { 4, 0, 6, 1 } }),
    };
    Canvas c(8, 8);
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    HRGN expected = CreateRectRgn(0, 0, 0, 0);
    int failures = 0;
    for (size_t index = 0; index < std::size(shapes); ++index) {
        for (const RECT& r : rects) {
            SelectClipRgn(c.dc(), shapes[index]);
            IntersectClipRect(c.dc(), r.left, r.top, r.right, r.bottom);
            HRGN narrow = CreateRectRgnIndirect(&r);
            // The type is kept for the clip box check below. It is NULLREGION where the rectangle
            // misses the shape, as (2, 2, 3, 3) does between the two blocks.
            const int type = CombineRgn(expected, shapes[index], narrow, RGN_AND);
            DeleteObject(narrow);
            // Ink from the previous rectangle has to go, since the black pixels are compared with
            // this intersection alone.
            c.fill(RGB(255, 255, 255));
            RECT all { 0, 0, 8, 8 };
            FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            // The shapes end at 6 and the canvas at 8, so ink that spills past the clip on the
            // right or below shows up in the rows. `all` is reused to receive the clip box once
            // the fill is done.
            const bool same = GetClipRgn(c.dc(), clip) == 1 && EqualRgn(clip, expected)
                && GetClipBox(c.dc(), &all) == type && c.rows(black) == regionRows(expected, 8, 8);
            if (!same && ++failures <= 5)
                ADD_FAILURE() << "shape " << index << " narrowed to (" << r.left << "," << r.top << "," << r.right
                              << "," << r.bottom << ")";
        }
    }
    EXPECT_EQ(failures, 0);
    for (HRGN r : shapes)
        DeleteObject(r);
    DeleteObject(clip);
    DeleteObject(expected);
}

TEST(Clipping, ClipRegionIsInDeviceUnits)
{
    Canvas c(10, 10);
    // Device x is now logical x + 3. The region is taken in device units, while GetClipBox answers
    // in logical ones: device 0..2 reads as -3..-1.
    SetViewportOrgEx(c.dc(), 3, 0, nullptr);
    HRGN region = CreateRectRgn(0, 0, 2, 10);
    SelectClipRgn(c.dc(), region);
    RECT box {};
    GetClipBox(c.dc(), &box);
    EXPECT_EQ(box, (RECT { -3, 0, -1, 10 }));
    // Moves the clip to device 4..6, which is logical 1..3.
    EXPECT_EQ(OffsetClipRgn(c.dc(), 4, 0), SIMPLEREGION);
    GetClipBox(c.dc(), &box);
    EXPECT_EQ(box, (RECT { 1, 0, 3, 10 }));
    EXPECT_TRUE(PtVisible(c.dc(), 1, 5));
    EXPECT_FALSE(PtVisible(c.dc(), 3, 5));
    // Logical 3 is device 6: on the surface, but at the clip's exclusive right edge, so the pixel
    // cannot be read.
    EXPECT_EQ(GetPixel(c.dc(), 3, 5), CLR_INVALID);
    DeleteObject(region);
}

} // namespace
