// Text drawn into a memory context: alignment, the current position,
// opaque cells, clipping, lines and turned text, checked with pixel probes
// and by drawing the same thing two ways.

#include "text_canvas.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using namespace fonttest;

class TextDrawing : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_canvas.valid());
        m_font = makeFont(u"Arial", -16);
        m_previous = SelectObject(dc(), m_font);
        ASSERT_TRUE(GetTextMetricsW(dc(), &m_metrics));
    }
    void TearDown() override
    {
        SelectObject(dc(), m_previous);
        DeleteObject(m_font);
    }
    HDC dc() const { return m_canvas.dc(); }
    Box draw(int x, int y, const std::u16string& text, UINT align)
    {
        m_canvas.clear();
        SetTextAlign(dc(), align);
        EXPECT_TRUE(TextOutW(dc(), x, y, text.c_str(), static_cast<int>(text.size())));
        return m_canvas.boxOf(kBlack);
    }

    TextCanvas m_canvas { 120, 100 };
    HFONT m_font = nullptr;
    HGDIOBJ m_previous = nullptr;
    TEXTMETRICW m_metrics {};
};

TEST_F(TextDrawing, AlignmentPlacesTheReferencePoint)
{
    Box top = draw(10, 40, u"Hx", TA_TOP | TA_LEFT);
    ASSERT_FALSE(top.empty());
    // The cap height sits on the baseline, ascent below the top.
    Box baseline = draw(10, 40, u"Hx", TA_BASELINE);
    EXPECT_EQ(baseline.bottom, 40);
    EXPECT_EQ(baseline.top, top.top - m_metrics.tmAscent);
    EXPECT_EQ(baseline.left, top.left);
    Box bottom = draw(10, 40, u"Hx", TA_BOTTOM);
    EXPECT_EQ(bottom.top, top.top - m_metrics.tmHeight);

    // Right and centre alignment end or centre the extent on x.
    LONG width = extentOf(dc(), u"Hx").cx;
    Box right = draw(10 + width, 40, u"Hx", TA_RIGHT | TA_TOP);
    EXPECT_EQ(right.left, top.left);
    EXPECT_EQ(right.top, top.top);
    Box centre = draw(10 + width / 2, 40, u"Hx", TA_CENTER | TA_TOP);
    EXPECT_EQ(centre.left, top.left);
    EXPECT_EQ(GetTextAlign(dc()), static_cast<UINT>(TA_CENTER | TA_TOP));
}

TEST_F(TextDrawing, UpdateCpContinuesWhereTheLastTextEnded)
{
    draw(5, 5, u"abcd", TA_TOP);
    std::string whole = m_canvas.art();

    m_canvas.clear();
    MoveToEx(dc(), 5, 5, nullptr);
    SetTextAlign(dc(), TA_UPDATECP);
    // x and y are ignored while the current position is used.
    ASSERT_TRUE(TextOutW(dc(), 70, 70, u"ab", 2));
    POINT position {};
    GetCurrentPositionEx(dc(), &position);
    EXPECT_EQ(position.x, 5 + extentOf(dc(), u"ab").cx);
    EXPECT_EQ(position.y, 5);
    ASSERT_TRUE(TextOutW(dc(), 0, 0, u"cd", 2));
    EXPECT_EQ(m_canvas.art(), whole);
    GetCurrentPositionEx(dc(), &position);
    EXPECT_EQ(position.x, 5 + extentOf(dc(), u"abcd").cx);

    // Right-aligned text ends at the position and leaves it at its start.
    SetTextAlign(dc(), TA_UPDATECP | TA_RIGHT);
    ASSERT_TRUE(TextOutW(dc(), 0, 0, u"ab", 2));
    GetCurrentPositionEx(dc(), &position);
    EXPECT_EQ(position.x, 5 + extentOf(dc(), u"abcd").cx - extentOf(dc(), u"ab").cx);
    SetTextAlign(dc(), TA_TOP);
}

TEST_F(TextDrawing, OpaqueBackgroundFillsTheTextCell)
{
    SetBkColor(dc(), RGB(255, 0, 0));
    SetBkMode(dc(), OPAQUE);
    draw(4, 3, u"Hi!", TA_TOP);
    SetBkMode(dc(), TRANSPARENT);
    SIZE cell = extentOf(dc(), u"Hi!");
    ASSERT_EQ(cell.cy, m_metrics.tmHeight);
    for (int y = 0; y < m_canvas.height(); ++y) {
        for (int x = 0; x < m_canvas.width(); ++x) {
            bool inside = x >= 4 && x < 4 + cell.cx && y >= 3 && y < 3 + cell.cy;
            uint32_t p = m_canvas.pixel(x, y);
            if (inside)
                ASSERT_TRUE(p == kRed || p == kBlack) << x << "," << y;
            else
                ASSERT_EQ(p, kWhite) << x << "," << y;
        }
    }
    EXPECT_GT(m_canvas.count(kBlack), 20);

    // The transparent mode leaves the background alone.
    draw(4, 3, u"Hi!", TA_TOP);
    EXPECT_EQ(m_canvas.count(kRed), 0);
}

TEST_F(TextDrawing, ExtTextOutOpaqueRectangleAndClipping)
{
    m_canvas.clear();
    SetBkColor(dc(), RGB(255, 0, 0));
    SetTextAlign(dc(), TA_TOP);
    RECT rect { 10, 10, 30, 22 };
    ASSERT_TRUE(ExtTextOutW(dc(), 12, 8, ETO_OPAQUE | ETO_CLIPPED, &rect, u"WWWW", 4, nullptr));
    Box red = m_canvas.boxOf(kRed);
    Box black = m_canvas.boxOf(kBlack);
    EXPECT_EQ(red.left, 10);
    EXPECT_EQ(red.top, 10);
    EXPECT_EQ(red.right, 30);
    EXPECT_EQ(red.bottom, 22);
    ASSERT_FALSE(black.empty());
    EXPECT_GE(black.left, 10);
    EXPECT_GE(black.top, 10);
    EXPECT_LE(black.right, 30);
    EXPECT_LE(black.bottom, 22);

    // A dx array sets each advance: wide spacing moves the second glyph.
    m_canvas.clear();
    INT dx[2] = { 40, 40 };
    ASSERT_TRUE(ExtTextOutW(dc(), 10, 10, 0, nullptr, u"ll", 2, dx));
    Box spaced = m_canvas.boxOf(kBlack);
    m_canvas.clear();
    ASSERT_TRUE(ExtTextOutW(dc(), 10, 10, 0, nullptr, u"l", 1, nullptr));
    Box single = m_canvas.boxOf(kBlack);
    EXPECT_EQ(spaced.right, single.right + 40);

    // The clip region of the context limits text like anything else.
    m_canvas.clear();
    SaveDC(dc());
    IntersectClipRect(dc(), 0, 0, 15, 100);
    TextOutW(dc(), 10, 10, u"WWWW", 4);
    RestoreDC(dc(), -1);
    EXPECT_LE(m_canvas.boxOf(kBlack).right, 15);
}

TEST_F(TextDrawing, UnderlineAndStrikeOutSpanTheExtent)
{
    HFONT lined = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, TRUE, TRUE, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    SelectObject(dc(), lined);
    SIZE size = extentOf(dc(), u"a a");
    draw(10, 10, u"a a", TA_TOP);
    // Rows that are inked across the whole extent, the space included.
    std::set<int> fullRows;
    for (int y = 10; y < 10 + size.cy; ++y) {
        bool full = true;
        for (int x = 10; x < 10 + size.cx; ++x)
            full = full && m_canvas.pixel(x, y) == kBlack;
        if (full)
            fullRows.insert(y);
    }
    int baseline = 10 + m_metrics.tmAscent;
    ASSERT_EQ(fullRows.size(), 2u);
    EXPECT_GT(*fullRows.rbegin(), baseline - 1); // underline below the baseline
    EXPECT_LT(*fullRows.begin(), baseline - 1); // strike-out above it
    SelectObject(dc(), m_font);
    DeleteObject(lined);
}

TEST_F(TextDrawing, TurnedTextOccupiesTheTurnedBox)
{
    const std::u16string text = u"Tilt";
    LONG width = extentOf(dc(), text).cx;
    LONG height = m_metrics.tmHeight;
    const int rx = 60, ry = 50;
    draw(rx, ry, text, TA_TOP);
    std::set<std::pair<int, int>> upright;
    for (int y = 0; y < m_canvas.height(); ++y)
        for (int x = 0; x < m_canvas.width(); ++x)
            if (m_canvas.pixel(x, y) == kBlack)
                upright.insert({ x, y });

    struct Case {
        int escapement;
        // The box the cell turns into, relative to the reference point.
        int left, top, right, bottom;
    } cases[] = {
        { 900, 0, -width, height, 0 },
        { 1800, -width, -height, 0, 0 },
        { 2700, -height, 0, 0, width },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escapement);
        HFONT turned = makeFont(u"Arial", -16, FW_NORMAL, false, c.escapement);
        SelectObject(dc(), turned);
        Box ink = draw(rx, ry, text, TA_TOP);
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.left, rx + c.left);
        EXPECT_GE(ink.top, ry + c.top);
        EXPECT_LE(ink.right, rx + c.right);
        EXPECT_LE(ink.bottom, ry + c.bottom);
        if (c.escapement == 900) {
            // A quarter turn moves each upright pixel (x, y) to
            // (rx + y - ry, ry - 1 - (x - rx)): the same glyphs, turned.
            std::set<std::pair<int, int>> expected;
            for (auto [x, y] : upright)
                expected.insert({ rx + y - ry, ry - 1 - (x - rx) });
            std::set<std::pair<int, int>> actual;
            for (int y = 0; y < m_canvas.height(); ++y)
                for (int x = 0; x < m_canvas.width(); ++x)
                    if (m_canvas.pixel(x, y) == kBlack)
                        actual.insert({ x, y });
            EXPECT_EQ(actual, expected);
        }
        SelectObject(dc(), m_font);
        DeleteObject(turned);
    }

    // The opaque cell turns with the text.
    HFONT turned = makeFont(u"Arial", -16, FW_NORMAL, false, 900);
    SelectObject(dc(), turned);
    SetBkColor(dc(), RGB(255, 0, 0));
    SetBkMode(dc(), OPAQUE);
    draw(rx, ry, text, TA_TOP);
    SetBkMode(dc(), TRANSPARENT);
    Box cell = m_canvas.boxOf(kRed);
    EXPECT_EQ(cell.left, rx);
    EXPECT_EQ(cell.right, rx + height);
    EXPECT_EQ(cell.top, ry - width);
    EXPECT_EQ(cell.bottom, ry);
    SelectObject(dc(), m_font);
    DeleteObject(turned);
}

TEST(TextPixels, SmallTextIsPixelExact)
{
    // Hinted monochrome glyphs: these pixels must not change from machine
    // to machine.
    TextCanvas canvas(26, 16);
    HFONT font = makeFont(u"Arial", -13);
    SelectObject(canvas.dc(), font);
    ASSERT_TRUE(TextOutW(canvas.dc(), 1, 0, u"Ag?", 3));
    const char* expected = "..........................\n"
                           "..........................\n"
                           ".....#............####....\n"
                           "....#.#...........#...#...\n"
                           "....#.#...............##..\n"
                           "....#.##...###.#......##..\n"
                           "...#...#...#..##......#...\n"
                           "...#...#...#...#.....#....\n"
                           "..#######..#...#....#.....\n"
                           "..#.....#..#...#....#.....\n"
                           "..#.....#..#..##..........\n"
                           ".#.......#.###.#....#.....\n"
                           "...............#..........\n"
                           "...........#...#..........\n"
                           "............###...........\n"
                           "..........................\n";
    EXPECT_EQ(canvas.art(), expected) << canvas.art();
    SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);

    // A character that neither the face nor any installed font has draws
    // the face's missing glyph.
    TextCanvas missing(20, 20);
    ASSERT_TRUE(TextOutW(missing.dc(), 2, 2, u"\U0010FFFD\uE000", 3));
    EXPECT_GT(missing.count(kBlack), 10);
}

} // namespace
