// Colours, pens, brushes, lines, frames, fills and clipping, checked by
// pixel probes on tiny memory contexts.

#include "memory_canvas.h"
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/geometry.h"
#include "tulbgui/text_highlight.h"
#include "vx/win_gdi.h"

namespace {

// A COLORREF keeps red in its lowest byte and blue in its third, so the probes below expect
// 0x0000FF for red and 0xFF0000 for blue.
constexpr COLORREF kWhiteRgb = 0xFFFFFF;
constexpr COLORREF kBlackRgb = 0x000000;

// A memory context with a white 32-bit bitmap of the given size.
class Canvas : public test::MemoryCanvas {
public:
    using MemoryCanvas::MemoryCanvas;
    // White is the blank canvas, so a pixel painted white counts as not inked, while red or blue
    // counts just like black.
    bool inked(int x, int y) const { return at(x, y) != kWhiteRgb; }

    // One text row per pixel row: '#' for any pixel that is not white.
    std::string rows(int left, int top, int right, int bottom) const
    {
        // Both ends are inclusive: rows(0, 1, 19, 1) gives one line of 20 characters. The last row
        // gets its newline too, so expected strings must end in one.
        std::string out;
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x)
                out += inked(x, y) ? '#' : '.';
            out += '\n';
        }
        return out;
    }
};

// Starts the layer before a test and ends it afterwards. A test that calls GDI_term itself must
// call GDI_init again, so that the end in TearDown still has a start to match.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override { GDI_init(nullptr, nullptr, nullptr, nullptr); }
    void TearDown() override { GDI_term(); }
};

// With the top bit set, the low part of a value is an index into the colour table; otherwise the
// value is the colour itself. A plain colour comes back with 0x02 in its top byte, the mark
// PALETTERGB sets, so 0x00123456 becomes 0x02123456.
TEST_F(Drawing, ColorTableResolvesIndexes)
{
    struct Case {
        qcol value;
        COLORREF expected;
    };
    // System colours are read with GetSysColor at run time because they depend on the user's
    // theme; the fixed entries can be written as numbers. Index 0x38 is 56, the last one before
    // the black range, and must give the same colour as index 13, COLOR_HIGHLIGHT.
    const Case cases[] = {
        { 0x80000033, GetSysColor(COLOR_BTNFACE) },
        { 0x800000FF, 0x000000 }, // above 56: black
        { 0x00123456, 0x02123456 },
        { kRed, 0x0000FF },
        { kDarkBlue, 0x800000 },
        { kGray, 0xC0C0C0 },
        { kWhite, 0xFFFFFF },
        { 0x8000002E, 0xFFFFFF },
        { 0x80000031, 0x000000 },
        { 0x80000000 | COLOR_HIGHLIGHT, GetSysColor(COLOR_HIGHLIGHT) },
        { 0x80000038, GetSysColor(COLOR_HIGHLIGHT) }, // 56 follows 13
        { 0x80000032, GetSysColor(COLOR_BACKGROUND) },
        { 0x80000035, GetSysColor(COLOR_BTNHIGHLIGHT) },
        { 0x8000001D, 0x000000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GDIgetRealColor(c.value), c.expected) << std::hex << c.value;
    // Entries 26 to 28 fall back when the system gives 0.
    for (int i = 26; i <= 28; ++i)
        EXPECT_NE(GDIgetRealColor(0x80000000u | i), 0u) << i;
}

TEST_F(Drawing, ColorsOfAContext)
{
    Canvas canvas(4, 4);
    GDIsetTextColor(canvas.dc(), kRed);
    GDIsetBkColor(canvas.dc(), 0x00112233);
    // The top byte is masked off because it can hold the palette mark rather than part of the
    // colour.
    EXPECT_EQ(GDIgetTextColor(canvas.dc()) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(GDIgetBkColor(canvas.dc()) & 0xFFFFFF, 0x112233u);
    GDIsetPixel(canvas.dc(), 1, 2, kBlue);
    EXPECT_EQ(GDIgetPixel(canvas.dc(), 1, 2) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(Drawing, StockObjects)
{
    // These indexes have no stock pen, and the negative one checks the lower end of the range.
    for (int index : { 5, 8, 9, 10, -1 })
        EXPECT_EQ(GDIgetStockPen(index), nullptr) << index;
    EXPECT_EQ(GDIgetStockBrush(10), nullptr);
    // Index 3 must give the same answer whether it is asked for as a brush or as a pen.
    EXPECT_EQ(GDIgetStockBrush(3), GDIgetStockPen(3));
    LOGPEN black {};
    ASSERT_GT(GetObjectW(GDIgetStockPen(7), sizeof black, &black), 0);
    EXPECT_EQ(black.lopnColor & 0xFFFFFF, 0u);
    EXPECT_EQ(black.lopnWidth.x, 1);
    LOGPEN white {};
    ASSERT_GT(GetObjectW(GDIgetStockPen(6), sizeof white, &white), 0);
    EXPECT_EQ(white.lopnColor & 0xFFFFFF, 0xFFFFFFu);

    // Brush 4 is solid in the text colour, brush 0 solid in the background.
    Canvas canvas(8, 8);
    GDIsetTextColor(canvas.dc(), kRed);
    GDIsetBkColor(canvas.dc(), kBlue);
    // Edges are inclusive, so the halves meet between columns 3 and 4 without overlap. The probes
    // at (3, 7) and (4, 0) sit on both sides of that seam, and a rectangle one pixel too wide or
    // too narrow would show there.
    qrect left { 0, 0, 3, 7 }, right { 4, 0, 7, 7 };
    GDIfillRect(canvas.dc(), &left, GDIgetStockBrush(4));
    GDIfillRect(canvas.dc(), &right, GDIgetStockBrush(0));
    EXPECT_EQ(canvas.at(3, 7), 0x0000FFu);
    EXPECT_EQ(canvas.at(4, 0), 0xFF0000u);
    // Deleting a stock object through the library keeps it.
    GDIdeleteObject(GDIgetStockBrush(4));
    EXPECT_NE(GetObjectType(GDIgetStockBrush(4)), 0u);
}

// The stock objects and the temporary context are made when first asked
// for, go with the last user of the layer, and a later start hands out new
// ones that work: nothing of the ended run is handed out again.
TEST_F(Drawing, StockObjectsAndTemporaryContextGoWithTheLastEnd)
{
    // The handles are kept across the restart so that GetObjectType can be asked about them
    // afterwards; it gives 0 for a handle whose object is gone.
    void* brush = GDIgetStockBrush(4);
    void* pen = GDIgetStockPen(7);
    void* context = GDIgetTempDC();
    ASSERT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    ASSERT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
    ASSERT_EQ(GetObjectType(context), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GDIgetStockBrush(4), brush) << "one object for the whole run";
    EXPECT_EQ(GDIgetTempDC(), context);

    // The fixture's start is the one being ended here, so this call is the last end and must
    // release the objects. The GDI_init that follows also restores the balance for TearDown.
    GDI_term();
    EXPECT_EQ(GetObjectType(brush), 0u);
    EXPECT_EQ(GetObjectType(pen), 0u);
    EXPECT_EQ(GetObjectType(context), 0u);
    GDI_init(nullptr, nullptr, nullptr, nullptr);

    // The new handles are checked by their type and by drawing with them, not by differing from
    // the old ones, since the system may use a handle value again.
    void* again = GDIgetTempDC();
    EXPECT_EQ(GetObjectType(again), static_cast<DWORD>(OBJ_MEMDC));
    Canvas canvas(4, 1);
    GDIsetTextColor(canvas.dc(), kRed);
    qrect all { 0, 0, 3, 0 };
    GDIfillRect(canvas.dc(), &all, GDIgetStockBrush(4));
    EXPECT_EQ(canvas.at(3, 0), 0x0000FFu);
    EXPECT_EQ(GetObjectType(GDIgetStockPen(7)), static_cast<DWORD>(OBJ_PEN));
}

// The pattern bitmaps go with the last user of the layer; a later start
// makes them again, so a brush of the same pattern still draws it.
TEST_F(Drawing, FillPatternsDrawOneBitsInTheTextColour)
{
    // Round 0 draws with the patterns of the first start, round 1 with those made after a full end
    // and restart. Both must give the same picture.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            GDI_term();
            GDI_init(nullptr, nullptr, nullptr, nullptr);
        }
        Canvas canvas(8, 8);
        SetTextColor(canvas.dc(), kBlackRgb);
        SetBkColor(canvas.dc(), kWhiteRgb);
        // The highest bit of a row byte is the leftmost pixel: the first row, 01, inks x 7, and
        // the last, 80, inks x 0. This gives the rising diagonal below.
        void* brush = GDIcreateBrush(2); // rows 01 02 04 08 10 20 40 80
        qrect all { 0, 0, 7, 7 };
        GDIfillRect(canvas.dc(), &all, brush);
        GDIdeleteObject(brush);
        EXPECT_EQ(canvas.rows(0, 0, 7, 7),
            ".......#\n"
            "......#.\n"
            ".....#..\n"
            "....#...\n"
            "...#....\n"
            "..#.....\n"
            ".#......\n"
            "#.......\n")
            << "round " << round;
    }
    // Pattern number 32 is out of range and yields null instead of a brush.
    EXPECT_EQ(GDIcreateBrush(32), nullptr);
}

TEST_F(Drawing, PenPatterns)
{
    // What the system pen behind a library pen must look like when width 2 is asked for. Pattern
    // 16 is grey whatever colour is passed, and pattern 19 becomes a dotted pen of width 1.
    struct Case {
        qushort pattern;
        qcol color;
        UINT style;
        COLORREF expectedColor;
        LONG width;
    };
    const Case cases[] = {
        { 0, kRed, PS_SOLID, 0x0000FF, 2 },
        { 15, kRed, PS_NULL, 0, -1 },
        { 16, kRed, PS_SOLID, 0xC0C0C0, 2 },
        { 19, kRed, PS_DOT, 0x0000FF, 1 },
        { 21, kRed, PS_INSIDEFRAME, 0x0000FF, 2 },
        { 27, kRed, PS_SOLID, 0x0000FF, 2 },
    };
    for (const Case& c : cases) {
        void* pen = GDIcreatePen(2, c.color, c.pattern);
        ASSERT_NE(pen, nullptr) << c.pattern;
        LOGPEN lp {};
        ASSERT_GT(GetObjectW(pen, sizeof lp, &lp), 0);
        EXPECT_EQ(lp.lopnStyle & PS_STYLE_MASK, c.style) << c.pattern;
        // A null pen draws nothing, so its colour and width are not compared; the 0 and -1 in its
        // case are fillers.
        if (c.style != PS_NULL) {
            EXPECT_EQ(lp.lopnColor & 0xFFFFFF, c.expectedColor) << c.pattern;
            EXPECT_EQ(lp.lopnWidth.x, c.width) << c.pattern;
        }
        GDIdeleteObject(pen);
    }
}

TEST_F(Drawing, DashedLinesFollowTheirMask)
{
    Canvas canvas(20, 4);
    void* pen = GDIcreatePen(1, kBlack, 21); // mask F0
    // Only this first call returns the context's original pen. It is put back before the deletes
    // at the end, because a pen should not be deleted while it is selected.
    HGDIOBJ old = SelectObject(canvas.dc(), pen);
    MoveToEx(canvas.dc(), 0, 1, nullptr);
    // Mask F0 is read from its high bit: four pixels on, four off, repeated every eight. Pixels 12
    // to 15 fall in a gap, so the end point at 15 stays white although the current position moves
    // there.
    GDIlineTo(canvas.dc(), 15, 1);
    EXPECT_EQ(canvas.rows(0, 1, 19, 1), "####....####........\n");
    POINT at {};
    GetCurrentPositionEx(canvas.dc(), &at);
    EXPECT_EQ(at.x, 15);

    // The counter runs over the end point: with mask AA it is set.
    void* dotted = GDIcreatePen(1, kBlack, 18);
    SelectObject(canvas.dc(), dotted);
    MoveToEx(canvas.dc(), 0, 2, nullptr);
    // Pixels 0 to 6 take bits 1010101 of the mask, so the end point at 6 is inked.
    GDIlineTo(canvas.dc(), 6, 2);
    EXPECT_EQ(canvas.rows(0, 2, 7, 2), "#.#.#.#.\n");

    // A solid one-pixel line includes its end point.
    void* solid = GDIcreatePen(1, kBlack, 0);
    SelectObject(canvas.dc(), solid);
    MoveToEx(canvas.dc(), 0, 3, nullptr);
    // The system's LineTo stops one pixel before its end point, whereas here 0 to 4 must give five
    // pixels.
    GDIlineTo(canvas.dc(), 4, 3);
    EXPECT_EQ(canvas.rows(0, 3, 7, 3), "#####...\n");

    SelectObject(canvas.dc(), old);
    GDIdeleteObject(pen);
    GDIdeleteObject(dotted);
    GDIdeleteObject(solid);
}

TEST_F(Drawing, PatternedPenTableHoldsEightPens)
{
    // One pen more than the table holds, so that the last must do without a slot.
    void* pens[9];
    for (void*& p : pens)
        p = GDIcreatePen(1, kBlack, 21);
    Canvas canvas(12, 3);
    // The ninth pen found no slot: it draws as a plain line.
    HGDIOBJ old = SelectObject(canvas.dc(), pens[8]);
    MoveToEx(canvas.dc(), 0, 1, nullptr);
    GDIlineTo(canvas.dc(), 9, 1);
    EXPECT_EQ(canvas.rows(0, 1, 11, 1), "##########..\n");
    // Deleting a pen frees its slot for the next one.
    GDIdeleteObject(pens[0]);
    // Takes the slot freed by pens[0], so the line is dashed again: four on, four off, then x 8
    // and 9 on.
    void* next = GDIcreatePen(1, kBlack, 21);
    SelectObject(canvas.dc(), next);
    MoveToEx(canvas.dc(), 0, 2, nullptr);
    GDIlineTo(canvas.dc(), 9, 2);
    EXPECT_EQ(canvas.rows(0, 2, 11, 2), "####....##..\n");
    SelectObject(canvas.dc(), old);
    GDIdeleteObject(next);
    // Starts at 1 because pens[0] is already deleted.
    for (int i = 1; i < 9; ++i)
        GDIdeleteObject(pens[i]);
}

TEST_F(Drawing, FramesKeepWidePensInside)
{
    struct Case {
        int width;
        int firstInked; // left edge of the stroke
    };
    // Odd and even widths are both tried, as a centred stroke divides differently around its line.
    // Width 4 inks columns 10 to 13 and 16 to 19; a width of 5 would meet in the middle and break
    // the probes at x 15.
    for (const Case& c : { Case { 1, 10 }, Case { 3, 10 }, Case { 4, 10 } }) {
        Canvas canvas(30, 30);
        void* pen = GDIcreatePen(c.width, kBlack, 0);
        HGDIOBJ old = SelectObject(canvas.dc(), pen);
        qrect r { 10, 10, 19, 19 };
        GDIframeRect(canvas.dc(), &r);
        SelectObject(canvas.dc(), old);
        GDIdeleteObject(pen);
        // The whole stroke lies inside the inclusive rectangle.
        EXPECT_FALSE(canvas.inked(c.firstInked - 1, 15)) << c.width;
        EXPECT_TRUE(canvas.inked(c.firstInked, 15)) << c.width;
        EXPECT_TRUE(canvas.inked(19, 15)) << c.width;
        EXPECT_FALSE(canvas.inked(20, 15)) << c.width;
        EXPECT_TRUE(canvas.inked(15, 19)) << c.width;
        EXPECT_FALSE(canvas.inked(15, 20)) << c.width;
        EXPECT_TRUE(canvas.inked(10 + c.width - 1, 15)) << c.width;
        EXPECT_FALSE(canvas.inked(10 + c.width, 15)) << c.width;
        // Nothing is filled inside.
        EXPECT_FALSE(canvas.inked(15, 15)) << c.width;
    }
}

TEST_F(Drawing, PatternedFrameIsFilledWithThePenPattern)
{
    Canvas canvas(10, 10);
    SetBkMode(canvas.dc(), TRANSPARENT);
    // Rows alternate between AA and 55. On even rows the left edge is inked and the right one is
    // not, on odd rows the reverse, so the side edges appear as alternating single pixels.
    void* pen = GDIcreatePen(1, kBlack, 18); // pattern AA 55 ...
    HGDIOBJ old = SelectObject(canvas.dc(), pen);
    qrect r { 0, 0, 7, 7 };
    GDIframeRect(canvas.dc(), &r);
    SelectObject(canvas.dc(), old);
    GDIdeleteObject(pen);
    EXPECT_EQ(canvas.rows(0, 0, 8, 8),
        "#.#.#.#..\n"
        ".......#.\n"
        "#........\n"
        ".......#.\n"
        "#........\n"
        ".......#.\n"
        "#........\n"
        ".#.#.#.#.\n"
        ".........\n");
}

TEST_F(Drawing, FillsCoverTheInclusiveRectangle)
{
    Canvas canvas(12, 12);
    SetTextColor(canvas.dc(), kBlackRgb);
    qrect r { 2, 2, 4, 4 };
    GDIfillRect(canvas.dc(), &r, GDIgetStockBrush(4));
    EXPECT_EQ(canvas.rows(1, 1, 5, 5),
        ".....\n"
        ".###.\n"
        ".###.\n"
        ".###.\n"
        ".....\n");
    // The ellipse must touch the middle of its inclusive edges, such as (10, 8) on the right,
    // while leaving the corner (6, 6) blank and column 11 untouched.
    qrect e { 6, 6, 10, 10 };
    GDIfillEllipse(canvas.dc(), &e, GDIgetStockBrush(4));
    EXPECT_TRUE(canvas.inked(8, 6));
    EXPECT_TRUE(canvas.inked(10, 8));
    EXPECT_TRUE(canvas.inked(8, 10));
    EXPECT_FALSE(canvas.inked(6, 6));
    EXPECT_FALSE(canvas.inked(11, 8));

    // Inverting black gives white, which reads as not inked.
    GDIinvertRect(canvas.dc(), &r);
    EXPECT_FALSE(canvas.inked(3, 3));
}

TEST_F(Drawing, RectanglesReachingTheLastUnitFillAndClip)
{
    // Right and bottom at the last 32-bit unit: the fill covers the
    // surface from its corner and a clip to such a rectangle keeps it.
    Canvas canvas(8, 8);
    SetTextColor(canvas.dc(), kBlackRgb);
    // One more than this does not fit in a qlong, so an exclusive edge cannot be formed from it by
    // simply adding 1.
    constexpr qlong kLast = std::numeric_limits<qlong>::max();
    qrect far { 4, 4, kLast, kLast };
    GDIsetClipRect(canvas.dc(), &far);
    qrect clip {};
    GDIgetClipRect(canvas.dc(), &clip);
    // The clip box read back is cut to the 8-pixel surface and its right edge is exclusive, hence
    // 8.
    EXPECT_EQ(clip.right, 8);
    GDIfillRect(canvas.dc(), &far, GDIgetStockBrush(4));
    EXPECT_EQ(canvas.rows(2, 2, 7, 7),
        "......\n"
        "......\n"
        "..####\n"
        "..####\n"
        "..####\n"
        "..####\n");
}

TEST_F(Drawing, HighlightKeepsTheTextColour)
{
    Canvas canvas(6, 6);
    GDIsetTextColor(canvas.dc(), kRed);
    qrect r { 1, 1, 3, 3 };
    GDIhiliteRect(canvas.dc(), &r);
    EXPECT_EQ(canvas.at(2, 2), GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF);
    EXPECT_EQ(GDIgetTextColor(canvas.dc()) & 0xFFFFFF, 0x0000FFu);

    // Unlike GDIhiliteRect, this changes the context's text colour, to the system's highlighted
    // text colour.
    GDIhiliteTextStart(canvas.dc(), &r, 0);
    EXPECT_EQ(GDIgetTextColor(canvas.dc()) & 0xFFFFFF, GetSysColor(COLOR_HIGHLIGHTTEXT) & 0xFFFFFF);
    qrect s { 4, 4, 5, 5 };
    // This variant fills with the button face colour here and takes the text colour from its last
    // argument.
    GDIhiliteTextStartEx(canvas.dc(), &s, 0, kBlue);
    EXPECT_EQ(canvas.at(4, 4), GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
    EXPECT_EQ(GDIgetTextColor(canvas.dc()) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(Drawing, OptionClickModeDrawsNothing)
{
    Canvas canvas(6, 6);
    // Set before the mode is on, this pixel is the one mark that must survive, and it gives the
    // reader below something to find.
    GDIsetPixel(canvas.dc(), 0, 0, kBlack);
    GDIsetOptionClick(nullptr, qtrue);
    EXPECT_TRUE(GDIisOptionClick());
    qrect r { 0, 0, 5, 5 };
    GDIfillRect(canvas.dc(), &r, GDIgetStockBrush(4));
    GDIframeRect(canvas.dc(), &r);
    GDIsetPixel(canvas.dc(), 3, 3, kBlack);
    GDIlineTo(canvas.dc(), 5, 5);
    // The readers still answer.
    EXPECT_EQ(GDIgetPixel(canvas.dc(), 0, 0) & 0xFFFFFF, 0u);
    GDIoptionClickProc proc = nullptr;
    // Starts as 0 so that a true value proves the getter wrote it.
    qbool on = 0;
    GDIgetOptionClick(&proc, &on);
    EXPECT_TRUE(on);
    // The mode is set without naming a context, so it is not tied to this canvas and is switched
    // off before the test ends.
    GDIsetOptionClick(nullptr, qfalse);
    EXPECT_EQ(canvas.rows(0, 0, 5, 5),
        "#.....\n"
        "......\n"
        "......\n"
        "......\n"
        "......\n"
        "......\n");
}

TEST_F(Drawing, UnknownHandlesDrawNothing)
{
    // Handles that arrive in data are looked up, never trusted.
    void* forged = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7FFF1234));
    Canvas canvas(4, 4);
    qrect r { 0, 0, 3, 3 };
    GDIfillRect(canvas.dc(), &r, forged);
    EXPECT_EQ(canvas.rows(0, 0, 3, 3), "....\n....\n....\n....\n");
    EXPECT_EQ(GDIselectObject(canvas.dc(), forged), nullptr);
    GDIdeleteObject(forged);
    qrect bounds {};
    EXPECT_FALSE(GDIgetBitmapBounds(forged, &bounds));
    // Made by the system rather than the library, and still accepted. Bounds are inclusive, so 5
    // by 3 pixels give right 4 and bottom 2.
    const HBITMAP real = CreateBitmap(5, 3, 1, 32, nullptr);
    EXPECT_TRUE(GDIgetBitmapBounds(real, &bounds));
    EXPECT_EQ(bounds.right, 4);
    EXPECT_EQ(bounds.bottom, 2);
    DeleteObject(real);
    // Here the context itself is the unknown handle: the fill must simply return, and reading a
    // pixel reports CLR_INVALID.
    GDIfillRect(forged, &r, GDIgetStockBrush(4));
    EXPECT_EQ(GDIgetPixel(forged, 0, 0), CLR_INVALID);
}

// Rectangles passed in are inclusive, but the box read back has exclusive right and bottom edges:
// setting 2 to 5 reads back as 2 to 6.
TEST_F(Drawing, ClippingWithInclusiveRectangles)
{
    Canvas canvas(100, 50);
    qrect clip {};
    GDIgetClipRect(canvas.dc(), &clip);
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.top, 0);
    EXPECT_EQ(clip.right, 100);
    EXPECT_EQ(clip.bottom, 50);

    qrect inside { 2, 2, 5, 5 };
    GDIsetClipRect(canvas.dc(), &inside);
    GDIgetClipRect(canvas.dc(), &clip);
    EXPECT_EQ(clip.right, 6);
    EXPECT_EQ(clip.bottom, 6);
    // Equal corners still cover one pixel, the gap at (3, 3) in the picture below.
    qrect hole { 3, 3, 3, 3 };
    GDIexcludeClipRect(canvas.dc(), &hole);
    qrect all { 0, 0, 99, 49 };
    SetTextColor(canvas.dc(), kBlackRgb);
    GDIfillRect(canvas.dc(), &all, GDIgetStockBrush(4));
    EXPECT_EQ(canvas.rows(1, 1, 6, 6),
        "......\n"
        ".####.\n"
        ".#.##.\n"
        ".####.\n"
        ".####.\n"
        "......\n");

    // With the viewport origin moved, rectangles stay logical.
    SetViewportOrgEx(canvas.dc(), 20, 10, nullptr);
    // Setting a clip replaces the old one. The new area is device pixels 22 to 25 by 12 to 15,
    // away from the earlier clip and its ink, so an intersection would be empty and the probes
    // below see new ink alone.
    GDIsetClipRect(canvas.dc(), &inside);
    GDIgetClipRect(canvas.dc(), &clip);
    EXPECT_EQ(clip.left, 2);
    EXPECT_EQ(clip.right, 6);
    GDIfillRect(canvas.dc(), &all, GDIgetStockBrush(4));
    // Probes are logical too: (2, 2) is the device pixel (22, 12).
    EXPECT_TRUE(canvas.inked(2, 2));
    EXPECT_FALSE(canvas.inked(6, 2));
    EXPECT_FALSE(canvas.inked(1, 2));

    qrgn region;
    GDIgetClipRgn(canvas.dc(), &region);
    // A null region removes the clip, so the box is the whole surface in logical units: 0 - 20 =
    // -20 and 100 - 20 = 80.
    GDIsetClipRgn(canvas.dc(), nullptr);
    GDIgetClipRect(canvas.dc(), &clip);
    EXPECT_EQ(clip.left, -20);
    EXPECT_EQ(clip.right, 80);
    // Restores the saved region; the viewport origin has not moved since, so it reads back with
    // the same logical edges.
    GDIsetClipRgn(canvas.dc(), &region);
    GDIgetClipRect(canvas.dc(), &clip);
    EXPECT_EQ(clip.left, 2);
    EXPECT_EQ(clip.bottom, 6);
    // The added rectangle does not touch the first one. The box read back spans both, so its right
    // edge becomes 12 + 1 = 13, and intersecting with the first rectangle brings it back to 6.
    qrect more { 10, 2, 12, 5 };
    GDIunionClipRect(canvas.dc(), &more);
    GDIgetClipRect(canvas.dc(), &clip);
    EXPECT_EQ(clip.right, 13);
    GDIintersectClipRect(canvas.dc(), &inside);
    GDIgetClipRect(canvas.dc(), &clip);
    EXPECT_EQ(clip.right, 6);
}

} // namespace
