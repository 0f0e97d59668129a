// The reader's units and page ranges, and item drawing on a memory context
// with a report made in memory: a font named by a font-list row is looked
// up by name once, then by the number written back; parts outside a page
// are its first or last part.

#include <gtest/gtest.h>

#include <vector>

#include "component_host.h"
#include "report_data.h"
#include "report_drawing.h"
#include "vx/clock.h"
#include "vx/win_gdi.h"

using namespace plintor;

namespace {

class MemorySheet {
public:
    MemorySheet(int width, int height)
    {
        m_dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_old = SelectObject(m_dc, m_bitmap);
        PatBlt(m_dc, 0, 0, width, height, WHITENESS);
    }
    ~MemorySheet()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    HDC dc() const { return m_dc; }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

Report textReport()
{
    Report report;
    Page page;
    for (Rect& area : page.areas)
        area = Rect { 0, 0, 99999, 99999 };
    Item item;
    item.kind = 101;
    item.part = 1;
    item.page = 1;
    item.mode = 2;
    item.rect = Rect { 1000, 1000, 50000, 10000 };
    item.text = U"Named";
    item.font = -1;
    item.fontSize = 10;
    page.items = { item, item };
    report.pages.push_back(page);
    FontRow font;
    font.flags = 1 << 1;
    font.name = U"Liberation Serif";
    report.fonts.push_back(font);
    return report;
}

} // namespace

TEST(ReportUnits, RoundingAndRectangles)
{
    struct Case {
        int64_t micrometres;
        int dpi;
        int32_t pixels;
    } cases[]
        = { { 25400, 150, 150 }, { 84, 150, 0 }, { 85, 150, 1 }, { -85, 150, -1 }, { -84, 150, 0 }, { 12700, 1, 1 } };
    for (const Case& c : cases)
        EXPECT_EQ(toPixels(c.micrometres, c.dpi), c.pixels) << c.micrometres;
    EXPECT_EQ(toMicrometres(150, 150), 25400);
    EXPECT_EQ(toMicrometres(-1, 150), -169);
    const Rect square = toPixels(Rect { 25400, 25400, 50799, 50799 }, 150, 150);
    EXPECT_EQ(square.left, 150);
    EXPECT_EQ(square.right, 299);
    EXPECT_EQ(square.right - square.left + 1, 150);
    Pen points;
    points.width = 1;
    EXPECT_EQ(penPixels(points, 150), 2); // 353 micrometres
    Pen micrometres;
    micrometres.width = -10;
    EXPECT_EQ(penPixels(micrometres, 150), 1);
    int32_t w = 0;
    int32_t l = 0;
    paperSize(300, w, l);
    EXPECT_EQ(w, 215900);
    paperSize(100, w, l);
    EXPECT_EQ(w, 0);
    paperSize(254, w, l);
    EXPECT_EQ(l, 279400);
}

TEST(ReportRanges, ElementsAndFilters)
{
    struct Case {
        const char32_t* text;
        std::vector<int> pages;
    } cases[] = {
        { U"", { 1, 2, 3, 4, 5 } },
        { U"7-20", { 5 } },
        { U"5-3", { 5, 4, 3 } },
        { U"E2-5, 1", { 2, 4, 1 } },
        { U"c", { 2 } },
        // Page 0 stays in the range; drawing it fails.
        { U"0-2", { 0, 1, 2 } },
    };
    for (const Case& c : cases) {
        std::vector<int> pages;
        ASSERT_TRUE(pageRange(c.text, 5, 2, pages)) << c.pages.size();
        EXPECT_EQ(pages, c.pages);
    }
    std::vector<int> pages;
    EXPECT_FALSE(pageRange(U"1-x", 5, 1, pages));
}

TEST(ReportDrawing, FontNamedByRowIsLookedUpOnce)
{
    // The session stays for the process, as the web client's instance does.
    static auto* session = new componenthost::HostSession(64, 48);
    ASSERT_TRUE(session->ready());
    Report report = textReport();
    MemorySheet sheet(400, 100);
    EXPECT_EQ(drawPage(DrawTarget { sheet.dc(), 96, 96 }, report, 1, 1), kOk);
    EXPECT_EQ(report.fontLookups, 1);
    EXPECT_NE(report.fonts[0].flags & (1 << 2), 0);
    EXPECT_NE(report.fonts[0].number, 0);
    EXPECT_EQ(drawPage(DrawTarget { sheet.dc(), 96, 96 }, report, 1, 1), kOk);
    EXPECT_EQ(report.fontLookups, 1);
    // A part beyond the page's parts is its last part; a page outside the
    // report is refused.
    EXPECT_EQ(drawPage(DrawTarget { sheet.dc(), 96, 96 }, report, 1, 9), kOk);
    EXPECT_EQ(drawPage(DrawTarget { sheet.dc(), 96, 96 }, report, 0, 1), kBufferRead);
    EXPECT_EQ(drawPage(DrawTarget { sheet.dc(), 96, 96 }, report, 2, 1), kBufferRead);
}

TEST(ReportDrawing, AnEmptyFontNameGivesTheDefaultFont)
{
    static auto* session = new componenthost::HostSession(64, 48);
    ASSERT_TRUE(session->ready());
    Report named = textReport();
    named.fonts[0].name = U"Liberation Serif";
    Report empty = textReport();
    empty.fonts[0].name.clear();
    // An item with column 19 at 0 takes the default font directly.
    Report plain = textReport();
    for (Item& item : plain.pages[0].items)
        item.font = 0;
    MemorySheet namedSheet(400, 100);
    MemorySheet emptySheet(400, 100);
    MemorySheet plainSheet(400, 100);
    ASSERT_EQ(drawPage(DrawTarget { namedSheet.dc(), 96, 96 }, named, 1, 1), kOk);
    ASSERT_EQ(drawPage(DrawTarget { emptySheet.dc(), 96, 96 }, empty, 1, 1), kOk);
    ASSERT_EQ(drawPage(DrawTarget { plainSheet.dc(), 96, 96 }, plain, 1, 1), kOk);
    // The looked-up number is written back for the next item.
    EXPECT_EQ(empty.fontLookups, 1);
    EXPECT_NE(empty.fonts[0].flags & (1 << 2), 0);
    EXPECT_NE(empty.fonts[0].number, named.fonts[0].number);
    int differentFromNamed = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 400; ++x) {
            ASSERT_EQ(GetPixel(emptySheet.dc(), x, y), GetPixel(plainSheet.dc(), x, y)) << x << "," << y;
            differentFromNamed += GetPixel(emptySheet.dc(), x, y) != GetPixel(namedSheet.dc(), x, y);
        }
    }
    EXPECT_GT(differentFromNamed, 0);
}

// A line that ends on the last unit of part 1 does not reach part 2: the
// clip's tolerance lies on its right and bottom edges only, so no stray
// dot shows at part 2's left edge.
TEST(ReportDrawing, ALineEndingBeforeAPartIsNotDrawnOnIt)
{
    Report report;
    Page page;
    page.extraParts = 1;
    for (Rect& area : page.areas)
        area = Rect { 0, 0, 99999, 99999 };
    Item line;
    line.kind = 1;
    line.page = 1;
    line.mode = 3;
    line.part = 1;
    line.pen.width = 1;
    line.pen.pattern = 0;
    line.rect = Rect { 60000, 13000, 99999, 13000 };
    page.items = { line };
    report.pages.push_back(page);
    auto inkAtLeftEdge = [&report] {
        MemorySheet sheet(400, 100);
        EXPECT_EQ(drawPage(DrawTarget { sheet.dc(), 96, 96 }, report, 1, 2), kOk);
        int ink = 0;
        for (int y = 0; y < 100; ++y)
            ink += GetPixel(sheet.dc(), 0, y) != RGB(255, 255, 255) ? 1 : 0;
        return ink;
    };
    EXPECT_EQ(inkAtLeftEdge(), 0);
    // Reaching into part 2, it is drawn there.
    report.pages[0].items[0].rect.right = 100600;
    EXPECT_GT(inkAtLeftEdge(), 0);
}

TEST(ReportDrawing, ScreenViewLaysPartsSideBySideInEightPartWidths)
{
    // Parts 100 mm wide (378 pixels at 96 dpi); a black box of part 1
    // reaching 10 mm over its edge, and one of part 2.
    Report report;
    Page page;
    page.extraParts = 1;
    for (Rect& area : page.areas)
        area = Rect { 0, 0, 99999, 99999 };
    Item box;
    box.kind = 2;
    box.page = 1;
    box.mode = 3;
    box.part = 1;
    box.fillPattern = 0;
    box.pen.pattern = 15;
    box.rect = Rect { 90000, 10000, 110000, 20000 };
    Item second = box;
    second.part = 2;
    second.rect = Rect { 10000, 30000, 20000, 40000 };
    page.items = { box, second };
    report.pages.push_back(page);

    const COLORREF black = RGB(0, 0, 0);
    {
        // A part on its own is cut at its edge.
        MemorySheet sheet(800, 200);
        EXPECT_EQ(drawPage(DrawTarget { sheet.dc(), 96, 96 }, report, 1, 1), kOk);
        EXPECT_EQ(GetPixel(sheet.dc(), 360, 50), black);
        EXPECT_NE(GetPixel(sheet.dc(), 390, 50), black);
    }
    {
        // The screen view draws every part in one pass: the box crosses
        // the edge, part 2's box lies one part width to the right.
        MemorySheet sheet(800, 200);
        DrawTarget screen { sheet.dc(), 96, 96 };
        screen.screen = true;
        EXPECT_EQ(drawPage(screen, report, 1, 2), kOk);
        EXPECT_EQ(GetPixel(sheet.dc(), 360, 50), black);
        EXPECT_EQ(GetPixel(sheet.dc(), 390, 50), black);
        EXPECT_EQ(GetPixel(sheet.dc(), 410, 50), black);
        EXPECT_NE(GetPixel(sheet.dc(), 430, 50), black);
        EXPECT_EQ(GetPixel(sheet.dc(), 430, 130), black);
        EXPECT_NE(GetPixel(sheet.dc(), 30, 130), black);
    }
}

// Part offsets and page positions run in 64 bits: an item of a part 42,950
// parts away, or of a part 42,950 widths to the left of the one drawn, is
// more than 2^32 units away and must not wrap into the part on show.
TEST(ReportDrawing, AnItemMoreThanTwoToThe32UnitsAwayIsNotDrawn)
{
    struct Case {
        const char* name;
        int mode;
        int itemPart;
        int extraParts;
        int drawnPart;
        bool drawn;
    };
    const Case cases[] = {
        { "same part", 3, 1, 0, 1, true },
        { "part 42951 drawn on part 1", 3, 42951, 0, 1, false },
        { "page position drawn on part 1", 0, 1, 42950, 1, true },
        { "page position drawn on part 42951", 0, 1, 42950, 42951, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        Page page;
        page.extraParts = c.extraParts;
        for (Rect& area : page.areas)
            area = Rect { 0, 0, 99999, 99999 };
        Item box;
        box.kind = 2;
        box.page = 1;
        box.mode = c.mode;
        box.part = c.itemPart;
        box.fillPattern = 0;
        box.pen.pattern = 15;
        box.rect = Rect { 40000, 10000, 60000, 20000 };
        page.items = { box };
        report.pages.push_back(page);
        MemorySheet sheet(400, 100);
        ASSERT_EQ(drawPage(DrawTarget { sheet.dc(), 96, 96 }, report, 1, c.drawnPart), kOk);
        int ink = 0;
        for (int x = 0; x < 400; ++x)
            ink += GetPixel(sheet.dc(), x, 57) != RGB(255, 255, 255) ? 1 : 0;
        EXPECT_EQ(ink > 0, c.drawn) << ink;
    }
}
