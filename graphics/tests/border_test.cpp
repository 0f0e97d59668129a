// Window borders: how much of the window each type takes, how each type
// looks (pixel probes of small bordered windows on the screen), the
// change of a border through the window's object, and the scroll-bar
// corner.

#include "frame_test_support.h"

#include <algorithm>

#include "tulbgui/drawing.h"
#include "vx/win_system.h"

#include <vector>

using namespace frame_test;

namespace {

class Borders : public FrameTest { };

// Expected colours are read from the system while the test runs, so the probes follow whatever
// colour scheme is active.
COLORREF sys(int index)
{
    return GetSysColor(index);
}

// Shrinks a 100 x 100 rect by each type's border and then grows it back. The second call works on
// the result of the first, so the two functions must be exact inverses for each row.
TEST_F(Borders, WidthOfEachType)
{
    struct Row {
        WNDborderStruct frame;
        // Inclusive coordinates: right and bottom name the last pixel inside, so an inset of 2 on
        // each side leaves (2, 2, 97, 97), which is 96 pixels wide.
        qrect inset; // of (0, 0, 99, 99)
    };
    // Where a width depends on the arguments, it can be read off the row. Types 4 and 5 with 1, 2,
    // 1 take 1 + 2 + 1 = 4 on each side. Type 8 with 3, 3 takes 1 at the top and left, and 1 + 3 =
    // 4 at the right and bottom. The sixth argument is the line width for types 1 and 36: 3 gives
    // 3 all round, while 0 leaves type 36 only its shadow, 2 at the right and 5 at the bottom.
    const Row rows[] = {
        { border(0), { 0, 0, 99, 99 } },
        { border(35), { 0, 0, 99, 99 } },
        { border(1, 0, 0, 0, 0, 3), { 3, 3, 96, 96 } },
        { border(2), { 2, 2, 97, 97 } },
        { border(3), { 2, 2, 97, 97 } },
        { border(4, 1, 2, 1), { 4, 4, 95, 95 } },
        { border(5, 1, 2, 1), { 4, 4, 95, 95 } },
        { border(6), { 2, 2, 97, 97 } },
        { border(7), { 2, 2, 97, 97 } },
        { border(8, 3, 3), { 1, 1, 95, 95 } },
        { border(36, 2, 5, 0, 0, 0), { 0, 0, 97, 94 } },
        { border(9), { 1, 1, 98, 98 } },
        { border(10), { 1, 1, 98, 98 } },
        // Themed types without a visual style.
        { border(11), { 2, 2, 97, 97 } },
        { border(12), { 2, 2, 97, 97 } },
        { border(32), { 2, 2, 97, 97 } },
        { border(33), { 2, 2, 97, 97 } },
        { border(38), { 2, 2, 97, 97 } },
        // Before version-6 systems these are as type 32.
        { border(39), { 2, 2, 97, 97 } },
        { border(40), { 2, 2, 97, 97 } },
        { border(34), { 2, 2, 97, 97 } },
        { border(99), { 2, 2, 97, 97 } },
    };
    for (const Row& row : rows) {
        // A copy, because the rows are const and the frame is passed by a non-const address.
        WNDborderStruct frame = row.frame;
        qrect rect { 0, 0, 99, 99 };
        // No window is needed for these types. Type 255 is left out of the table because its size
        // comes from the window's object.
        WNDinsetBorderRect(nullptr, &rect, &frame);
        EXPECT_EQ(rect, row.inset) << "type " << frame.type;
        WNDinflateBorderRect(nullptr, &rect, &frame);
        EXPECT_EQ(rect, (qrect { 0, 0, 99, 99 })) << "type " << frame.type << " grows back";
    }
    // Bad arguments change nothing.
    qrect rect { 0, 0, 9, 9 };
    // Only the first of these calls could alter the rect; the second has neither a rect nor a
    // frame and just has to return.
    WNDinsetBorderRect(nullptr, &rect, nullptr);
    WNDinsetBorderRect(nullptr, nullptr, nullptr);
    EXPECT_EQ(rect, (qrect { 0, 0, 9, 9 }));
}

TEST_F(Borders, TheBorderIsTakenFromTheClientArea)
{
    // The window is 50 x 40 pixels, since its edges are inclusive. Taking 1 + 4 in each direction
    // leaves a client area of 45 x 35, hence (0, 0, 44, 34).
    HWND shadowed = bordered("shadowed", nullptr, qrect { 10, 10, 59, 49 }, border(8, 3, 3, 0, 0x80000025));
    ASSERT_TRUE(shadowed);
    qrect client {};
    WNDgetClientRect(shadowed, &client);
    EXPECT_EQ(client, (qrect { 0, 0, 44, 34 })) << "1 at the top and left, 4 at the right and bottom";
    // The size alone would not show on which side the wide part lies. The client origin does: 10 +
    // 1 = 11 on the screen in both directions.
    POINT origin { 0, 0 };
    ClientToScreen(shadowed, &origin);
    EXPECT_EQ(origin.x, 11);
    EXPECT_EQ(origin.y, 11);

    // The custom type asks the window's object.
    HWND custom = bordered("custom", nullptr, qrect { 100, 10, 149, 49 }, border(0));
    // The handler is installed while the window still has border 0, so it is in place to allow the
    // change to type 255 and to give that type its size.
    object(custom).handler = [](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<qlong> {
        if (message == WNDM_BORDERCHANGING)
            return 1;
        if (message != WNDM_BORDERSIZE)
            return std::nullopt;
        RECT* rect = reinterpret_cast<RECT*>(lParam);
        // A nonzero wParam asks for the rect to grow, zero for it to shrink. All four edges move
        // by the same distance, so it makes no difference here that right and bottom are
        // inclusive.
        InflateRect(rect, wParam ? 5 : -5, wParam ? 5 : -5);
        return 0;
    };
    WNDborderStruct frame = border(255);
    WNDsetBorderSpec(custom, &frame, 1);
    WNDgetClientRect(custom, &client);
    // 5 pixels go on each side: 50 - 10 = 40 wide and 40 - 10 = 30 high.
    EXPECT_EQ(client, (qrect { 0, 0, 39, 29 }));
    qrect rect { 0, 0, 99, 99 };
    WNDinflateBorderRect(custom, &rect, &frame);
    EXPECT_EQ(rect, (qrect { -5, -5, 104, 104 }));
}

// Each border type painted in a 20 x 20 window whose client area is blue.
// Probes are in the window's coordinates; the object answers colour
// queries with a green background and a red foreground.
TEST_F(Borders, EachTypeAsPainted)
{
    const COLORREF client = RGB(0, 0, 255);
    const COLORREF shadow = sys(COLOR_BTNSHADOW);
    const COLORREF highlight = sys(COLOR_BTNHIGHLIGHT);
    const COLORREF dark = sys(COLOR_3DDKSHADOW);
    const COLORREF light = sys(COLOR_3DLIGHT);
    const COLORREF face = sys(COLOR_BTNFACE);
    const COLORREF green = RGB(0, 255, 0);
    const COLORREF red = RGB(255, 0, 0);
    // Only the handler's WNDM_BORDERPAINT uses magenta, so finding it shows that the object
    // painted the border itself.
    const COLORREF magenta = RGB(255, 0, 255);
    const COLORREF grey = RGB(128, 128, 128);
    struct Probe {
        int x;
        int y;
        COLORREF colour;
    };
    struct Row {
        WNDborderStruct frame;
        std::vector<Probe> probes;
    };
    // Corner probes settle which edge owns a shared pixel. Type 2 has shadow at (18, 0) but
    // highlight at (19, 0), so the right edge takes the top right corner. Types 6 and 38 give that
    // corner to neither edge and show the object's background, green.
    const std::vector<Row> rows = {
        { border(0), { { 0, 0, client }, { 19, 19, client } } },
        { border(35), { { 0, 0, client } } },
        { border(1, 0, 0, 0, 0, 2, RGB(255, 0, 0)),
            { { 0, 0, red }, { 1, 1, red }, { 18, 19, red }, { 2, 2, client } } },
        { border(2),
            { { 0, 0, shadow }, { 18, 0, shadow }, { 19, 0, highlight }, { 0, 19, highlight }, { 19, 19, highlight },
                { 1, 1, dark }, { 18, 18, light }, { 2, 2, client } } },
        { border(3), { { 0, 0, highlight }, { 19, 19, dark }, { 1, 1, light }, { 18, 18, shadow }, { 2, 2, client } } },
        { border(4, 1, 2, 1),
            { { 0, 0, highlight }, { 19, 19, shadow }, { 1, 1, face }, { 2, 18, face }, { 3, 3, shadow },
                { 16, 16, highlight }, { 4, 4, client } } },
        { border(5, 1, 2, 1), { { 0, 0, shadow }, { 19, 19, highlight }, { 3, 3, highlight }, { 16, 16, shadow } } },
        { border(6),
            { { 0, 0, shadow }, { 19, 0, green }, { 0, 19, green }, { 19, 19, highlight }, { 1, 1, highlight },
                { 18, 18, shadow }, { 2, 2, client } } },
        { border(7), { { 0, 0, highlight }, { 19, 19, shadow }, { 1, 1, shadow }, { 18, 18, highlight } } },
        // Pen frame on (0, 0)-(16, 16), grey shadow 3 wide, the free
        // corners in the object's colours (pattern 0: the foreground).
        { border(8, 3, 3, 0, 0x80000025, 1, 0),
            { { 0, 0, RGB(0, 0, 0) }, { 16, 16, RGB(0, 0, 0) }, { 19, 10, grey }, { 10, 19, grey }, { 19, 0, red },
                { 0, 19, red }, { 1, 1, client }, { 15, 15, client } } },
        { border(9), { { 0, 0, shadow }, { 19, 19, highlight }, { 1, 1, client } } },
        { border(10), { { 0, 0, highlight }, { 19, 19, shadow }, { 1, 1, client } } },
        { border(11), { { 0, 0, face }, { 1, 1, face }, { 19, 19, face }, { 2, 2, client } } },
        { border(12), { { 0, 0, shadow }, { 19, 19, highlight }, { 1, 1, face }, { 18, 18, face }, { 2, 2, client } } },
        { border(32), { { 0, 0, shadow }, { 1, 1, dark }, { 2, 2, client } } },
        { border(33), { { 0, 0, shadow }, { 1, 1, dark }, { 2, 2, client } } },
        { border(34), { { 0, 0, highlight }, { 1, 1, light }, { 2, 2, client } } },
        { border(38), { { 0, 0, shadow }, { 19, 0, green }, { 1, 1, highlight } } },
        { border(39), { { 0, 0, shadow }, { 1, 1, dark } } },
        { border(40), { { 19, 19, highlight }, { 18, 18, light } } },
        { border(255), { { 0, 0, magenta }, { 2, 2, magenta }, { 3, 3, client } } },
    };
    std::vector<HWND> windows;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Ten windows to a row, 30 pixels apart, so the 20 pixel windows never overlap and all can
        // be probed after a single pump. Index 12, for example, lands at (70, 40).
        const int x = 10 + static_cast<int>(i % 10) * 30;
        const int y = 10 + static_cast<int>(i / 10) * 30;
        // Created without a border; the row's own border is set below, once the handler can answer
        // the messages it causes.
        HWND window = bordered("bordered", nullptr, qrect { x, y, x + 19, y + 19 }, border(0));
        ASSERT_TRUE(window);
        object(window).handler = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<qlong> {
            switch (message) {
            case WNDM_BORDERCHANGING:
                // Answering 0 here would keep border 0 on the window, as
                // ChangingABorderAsksTheObject checks.
                return 1;
            case WNDM_COLORQUERY: {
                auto* query = reinterpret_cast<WNDcolorQuery*>(lParam);
                query->background = RGB(0, 255, 0);
                query->foreground = RGB(255, 0, 0);
                return 0;
            }
            case WNDM_BORDERSIZE:
                // The width of 3 is what the type 255 probes rely on: (2, 2) is still border and
                // (3, 3) is already client.
                InflateRect(reinterpret_cast<RECT*>(lParam), wParam ? 3 : -3, wParam ? 3 : -3);
                return 0;
            case WNDM_BORDERPAINT: {
                const HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
                const qrect* r = reinterpret_cast<const qrect*>(lParam);
                // The message carries an inclusive rect, but FillRect leaves out the right and
                // bottom edges. Without the + 1 the last column and row would stay unpainted.
                const RECT area { r->left, r->top, r->right + 1, r->bottom + 1 };
                FillRect(reinterpret_cast<HDC>(wParam), &area, brush);
                DeleteObject(brush);
                (void)w;
                return 0;
            }
            default:
                return std::nullopt;
            }
        };
        WNDborderStruct frame = rows[i].frame;
        WNDsetBorderSpec(window, &frame, 1);
        windows.push_back(window);
    }
    // The pixels are read from the screen, so pending paint messages have to be handled first.
    vxPumpUntilIdle();
    for (size_t i = 0; i < rows.size(); ++i) {
        RECT area {};
        // The border lies outside the client area, so the probes count from the corner of the
        // window rect and not from the client origin.
        GetWindowRect(windows[i], &area);
        for (const Probe& probe : rows[i].probes)
            EXPECT_EQ(pixel(area.left + probe.x, area.top + probe.y), probe.colour)
                << "type " << rows[i].frame.type << " at (" << probe.x << ", " << probe.y << ")";
    }
}

// The drop-shadow border of type 37 tells the object before it paints:
// WNDM_SHADOWBORDER with the border's rect comes first, then the colour
// query of the shadow's free corners, and the pixels are those of type 8.
// Types 8 and 36 paint the same without telling.
TEST_F(Borders, ShadowBorderTellsTheObjectBeforePainting)
{
    struct Seen {
        UINT message;
        qrect rect;
    };
    struct Row {
        qshort type;
        bool tells;
    };
    // One picture of 400 pixels for each type, in loop order: 0 is type 37, 1 is type 8, 2 is type
    // 36.
    std::vector<std::vector<COLORREF>> painted;
    for (const Row row : { Row { 37, true }, Row { 8, false }, Row { 36, false } }) {
        SCOPED_TRACE(row.type);
        HWND window = bordered("shadowed", nullptr, qrect { 10, 10, 29, 29 }, border(0));
        ASSERT_TRUE(window);
        std::vector<Seen> seen;
        object(window).handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<qlong> {
            switch (message) {
            case WNDM_BORDERCHANGING:
                return 1;
            case WNDM_SHADOWBORDER:
                EXPECT_EQ(wParam, 0u);
                // The rect is copied while the message is being handled, so the checks below do
                // not depend on the sender's pointer staying valid.
                seen.push_back({ message, *reinterpret_cast<const qrect*>(lParam) });
                return 0;
            case WNDM_COLORQUERY: {
                auto* query = reinterpret_cast<WNDcolorQuery*>(lParam);
                query->background = RGB(0, 255, 0);
                query->foreground = RGB(255, 0, 0);
                // Both messages go into one list, since their order is what is being tested. The
                // rect stays zero for a colour query.
                seen.push_back({ message, {} });
                return 0;
            }
            default:
                return std::nullopt;
            }
        };
        // The same arguments for the three types, so any difference in the pictures comes from the
        // type.
        WNDborderStruct frame = border(row.type, 3, 3, 0, 0x80000025, 1, 0);
        WNDsetBorderSpec(window, &frame, 1);
        vxPumpUntilIdle();
        // Holds for the types that do not tell as well: painting the free corners still sends a
        // colour query. It also guards the front() below.
        ASSERT_FALSE(seen.empty());
        if (row.tells) {
            EXPECT_EQ(seen.front().message, WNDM_SHADOWBORDER);
            EXPECT_EQ(seen.front().rect, (qrect { 0, 0, 19, 19 }));
            // The first entry is already known to be WNDM_SHADOWBORDER, so a query found anywhere
            // in the list came after it.
            EXPECT_NE(
                std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.message == WNDM_COLORQUERY; }),
                seen.end());
        } else {
            EXPECT_EQ(
                std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.message == WNDM_SHADOWBORDER; }),
                0);
        }
        RECT area {};
        GetWindowRect(window, &area);
        std::vector<COLORREF> pixels;
        // Stored row by row, so pixel (x, y) is at y * 20 + x. The index 19 * 20 + 10 below is
        // (10, 19), in the bottom row.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                pixels.push_back(pixel(area.left + x, area.top + y));
        painted.push_back(pixels);
        EXPECT_EQ(pixels[19 * 20 + 10], RGB(128, 128, 128)) << "the bottom shadow";
        // The handler refers to seen, which ends with this pass of the loop, so it is removed
        // while the window still exists.
        object(window).handler = nullptr;
        WNDdestroyWindow(window);
        // Lets the destruction finish before the next window is put at the same place and
        // photographed.
        vxPumpUntilIdle();
    }
    // Type 8 is the reference for both comparisons.
    EXPECT_EQ(painted[0], painted[1]);
    EXPECT_EQ(painted[2], painted[1]);
}

// The object is asked before a border changes. An answer of 0 leaves the old border and nothing
// further is sent; with 1 the new border is applied, the client area shrinks and the object is
// told at the end.
TEST_F(Borders, ChangingABorderAsksTheObject)
{
    HWND window = bordered("window", nullptr, qrect { 10, 10, 49, 49 }, border(0));
    ASSERT_TRUE(window);
    // Captured by reference, so the same handler first refuses and later allows.
    qlong answer = 0;
    object(window).handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<qlong> {
        if (message == WNDM_BORDERCHANGING)
            return answer;
        return std::nullopt;
    };
    WNDborderStruct frame = border(3);
    m_log.start();
    WNDsetBorderSpec(window, &frame, 0);
    WNDborderStruct now {};
    WNDgetBorderSpec(window, &now);
    EXPECT_EQ(now.type, 0) << "refused";
    // The question is the only message expected: a refused change sends no WNDM_BORDERCHANGED.
    EXPECT_EQ(compare({ { window, WNDM_BORDERCHANGING, 0 } }), "");

    answer = 1;
    m_log.start();
    WNDsetBorderSpec(window, &frame, 0);
    WNDgetBorderSpec(window, &now);
    EXPECT_EQ(now.type, 3);
    qrect client {};
    WNDgetClientRect(window, &client);
    // Type 3 takes 2 pixels on each side, so 40 - 4 = 36 remain.
    EXPECT_EQ(client, (qrect { 0, 0, 35, 35 }));
    const auto seen = delivered({ WM_NCCALCSIZE, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE });
    // At least two entries, so that the first and the last are different messages. What lies
    // between them is left open.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().message, WNDM_BORDERCHANGING);
    EXPECT_EQ(seen.back().message, WNDM_BORDERCHANGED);

    // Nothing is painted in option-click mode.
    vxPumpUntilIdle();
    // Switched on only after the pump, so that painting still due from the border change is not
    // affected by the mode.
    GDIsetOptionClick(nullptr, 1);
    const HDC screen = GetDC(nullptr);
    const RECT spot { 0, 0, 5, 5 };
    // The fill covers pixels 0 to 4, the same square as the inclusive rect passed to
    // WNDpaintBorder.
    FillRect(screen, &spot, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    qrect rect { 0, 0, 4, 4 };
    WNDpaintBorder(window, screen, &rect, &frame);
    // Turned off straight after the one call it is meant for, so later painting works normally.
    GDIsetOptionClick(nullptr, 0);
    // Type 3 would have put the highlight colour at this pixel, so black shows that the call
    // painted nothing.
    EXPECT_EQ(GetPixel(screen, 0, 0), RGB(0, 0, 0));
    ReleaseDC(nullptr, screen);
}

// The square between two system scroll bars lies inside the border, at
// the bottom right, or at the bottom left with the scroll bars on the left.
TEST_F(Borders, ScrollBarCornerInsideTheBorder)
{
    // Both bars are needed: the square exists only where a horizontal and a vertical one meet.
    const DWORD style = kVisibleChild | WS_HSCROLL | WS_VSCROLL;
    HWND right = bordered("right", nullptr, qrect { 10, 10, 109, 89 }, border(2), 0, style);
    HWND left = bordered("left", nullptr, qrect { 150, 10, 249, 89 }, border(2), kWNDflagLeftScrollBar, style);
    ASSERT_TRUE(right && left);
    for (HWND window : { right, left }) {
        object(window).handler = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<qlong> {
            if (message != WNDM_COLORQUERY)
                return std::nullopt;
            // Only the foreground is set, and the probes expect it to fill the square.
            reinterpret_cast<WNDcolorQuery*>(lParam)->foreground = RGB(255, 0, 0);
            return 0;
        };
        // A range that is not empty keeps the bars shown. FALSE holds back the redraw, because the
        // frame is repainted in one go below.
        SetScrollRange(window, SB_HORZ, 0, 100, FALSE);
        SetScrollRange(window, SB_VERT, 0, 100, FALSE);
        // The handler came after the window was created, so the frame is painted again to be sure
        // the square uses its colours. RDW_FRAME is what includes the non-client area.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    }
    vxPumpUntilIdle();
    const int cx = GetSystemMetrics(SM_CXHSCROLL);
    const int cy = GetSystemMetrics(SM_CYHSCROLL);
    // Right: the square ends 2 pixels inside the window's bottom-right.
    EXPECT_EQ(pixel(109 - 2, 89 - 2), RGB(255, 0, 0));
    // The opposite corner of the square. With cx = 17, for example, its columns run from 107 - 17
    // + 1 = 91 to 107, and the next check finds column 90 outside it.
    EXPECT_EQ(pixel(109 - 2 - cx + 1, 89 - 2 - cy + 1), RGB(255, 0, 0));
    EXPECT_NE(pixel(109 - 2 - cx, 89 - 2), RGB(255, 0, 0));
    // Type 2 has the highlight in its outermost bottom right pixel, so the square has not run over
    // the border.
    EXPECT_EQ(pixel(109, 89), sys(COLOR_BTNHIGHLIGHT)) << "the border stays outside";
    // Left: the square starts 2 pixels inside the bottom-left.
    EXPECT_EQ(pixel(150 + 2, 89 - 2), RGB(255, 0, 0));
    EXPECT_EQ(pixel(150 + 2 + cx - 1, 89 - 2 - cy + 1), RGB(255, 0, 0));
    // With the bars on the left, this spot belongs to the horizontal scroll bar, not to the
    // square.
    EXPECT_NE(pixel(249 - 2, 89 - 2), RGB(255, 0, 0));
}

// A window whose object answers the colour query with the default colour
// (0x80000031, which a field given no colours of its own keeps) has the
// square between its scroll bars in the button face, the square's own
// default, and not in the colour table's entry 49, which is black.
TEST_F(Borders, ScrollBarCornerOfTheDefaultColourIsTheButtonFace)
{
    const DWORD style = kVisibleChild | WS_HSCROLL | WS_VSCROLL;
    HWND window = bordered("default", nullptr, qrect { 10, 10, 109, 89 }, border(2), 0, style);
    ASSERT_TRUE(window);
    object(window).handler = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<qlong> {
        if (message != WNDM_COLORQUERY)
            return std::nullopt;
        auto* query = reinterpret_cast<WNDcolorQuery*>(lParam);
        // The low byte 0x31 is 49, so a plain table lookup would end at the black entry.
        query->background = 0x80000031;
        query->foreground = 0x80000031;
        // Pattern 0 selects the foreground; both colours hold the default value, so neither can
        // supply another colour.
        query->pattern = 0;
        return 1;
    };
    SetScrollRange(window, SB_HORZ, 0, 100, FALSE);
    SetScrollRange(window, SB_VERT, 0, 100, FALSE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    vxPumpUntilIdle();
    const int cx = GetSystemMetrics(SM_CXHSCROLL);
    const int cy = GetSystemMetrics(SM_CYHSCROLL);
    // Two opposite corners of the square are probed, as in the test above, so a square only partly
    // in the button face would fail.
    EXPECT_EQ(pixel(109 - 2, 89 - 2), sys(COLOR_BTNFACE));
    EXPECT_EQ(pixel(109 - 2 - cx + 1, 89 - 2 - cy + 1), sys(COLOR_BTNFACE));
}

} // namespace
