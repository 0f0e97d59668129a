// Update regions, the order of lazy WM_PAINT, paint contexts, clipping,
// snapshots and scrolling, checked with messages and pixels.

#include "user_test_support.h"

#include "vx/screen_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace user_test;

namespace {

// These tests drive real windows through invalidation, painting, clipping and scrolling, then
// judge the result by recorded messages or by the pixels left on the screen. The message tests
// share a pattern: create windows, pump until idle so that the paints owed from creation are gone,
// start recording, act, pump again where painting is lazy, and compare. The pixel tests give
// windows a paint colour or draw through a device context, then read points chosen to fall inside
// or just outside a rectangle.
class Painting : public UserTest {
protected:
    // Filters the recorded messages down to the WM_PAINT ones, in the order they arrived. A window
    // painted twice appears twice, so comparing with an exact list also catches a repeated paint.
    std::vector<HWND> paintOrder()
    {
        std::vector<HWND> order;
        for (const auto& m : recorded()) {
            if (m.message == WM_PAINT)
                order.push_back(m.hwnd);
        }
        return order;
    }
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

TEST_F(Painting, LazyPaintGoesParentsFirstAndTransparentWindowsLast)
{
    // The parent starts hidden, so the visible children have nothing to paint yet; showing it
    // later makes the whole tree due at one moment, and the order is then the search's own choice.
    HWND top = create("top", WS_POPUP, 0, 0, 200, 200);
    HWND a = create("a", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    HWND b = create("b", WS_CHILD | WS_VISIBLE, 20, 20, 50, 50, top, WS_EX_TRANSPARENT);
    HWND c = create("c", WS_CHILD | WS_VISIBLE, 100, 0, 50, 50, top);
    HWND d = create("d", WS_CHILD | WS_VISIBLE, 60, 0, 20, 50, top, WS_EX_TRANSPARENT);
    HWND aa = create("aa", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a);
    startRecording();
    ShowWindow(top, SW_SHOWNA);
    EXPECT_EQ(paintOrder(), std::vector<HWND> {}) << "painting waits for the queue";
    vxPumpUntilIdle();
    // z-order a, b, c, d (children are created at the bottom).
    EXPECT_EQ(paintOrder(), (std::vector<HWND> { top, a, aa, c, d, b }));
}

// The search for a window to paint passes over the children it found
// painted before and over subtrees with nothing marked to paint; each row
// leaves windows to paint where that bookkeeping could lose them (a child
// invalidated again behind the search, moved up the z-order, moved to
// another parent with its update pending, or a sibling destroyed).
TEST_F(Painting, LazyPaintFindsWhatIsInvalidatedAfterTheSearchPassedIt)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    HWND other = create("other", WS_POPUP | WS_VISIBLE, 0, 100, 200, 100);
    std::vector<HWND> child;
    child.reserve(6);
    // The children stand 30 pixels apart and are 20 wide, so no child overlaps another and
    // invalidating or raising one gives no sibling a reason to paint.
    for (int i = 0; i < 6; ++i)
        child.push_back(create("child", WS_CHILD | WS_VISIBLE, i * 30, 0, 20, 20, top));
    vxPumpUntilIdle();
    struct Row {
        const char* what;
        std::function<void()> act;
        std::vector<HWND> painted; // in this order, among what is painted
    };
    // The rows run in turn on the same windows and their effects stay: after the fourth row
    // child[2] belongs to the other parent, and after the last row child[3] no longer exists.
    const std::vector<Row> rows {
        { "the first child again", [&] { InvalidateRect(child[0], nullptr, TRUE); }, { child[0] } },
        { "two children, the later first",
            [&] {
                // Child 4 is invalidated first but expected second, since the search follows the
                // z-order and child 1, made earlier, lies above it.
                InvalidateRect(child[4], nullptr, TRUE);
                InvalidateRect(child[1], nullptr, TRUE);
            },
            { child[1], child[4] } },
        { "a child raised to the top",
            [&] {
                // SWP_NOREDRAW keeps the raise itself from invalidating anything, so the call
                // after it is the sole source of the update that must be found at the new place.
                SetWindowPos(child[5], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
                InvalidateRect(child[5], nullptr, TRUE);
            },
            { child[5] } },
        { "a child moved to another parent with its update pending",
            [&] {
                // The invalidation has to come before SetParent, so that the update is already
                // pending when the child changes trees.
                InvalidateRect(child[2], nullptr, TRUE);
                SetParent(child[2], other);
            },
            { child[2] } },
        { "a sibling destroyed before the one invalidated",
            [&] {
                InvalidateRect(child[3], nullptr, TRUE);
                InvalidateRect(child[4], nullptr, TRUE);
                // The destroyed child was itself waiting to paint, so its removal takes away one
                // pending window while the next sibling must stay reachable.
                DestroyWindow(child[3]);
            },
            { child[4] } },
    };
    for (const Row& row : rows) {
        startRecording();
        row.act();
        vxPumpUntilIdle();
        std::vector<HWND> painted;
        // Parents may paint too when a child leaves or is destroyed, so windows the row doesn't
        // name are dropped. Order and repeats among the named ones still count.
        for (HWND window : paintOrder()) {
            if (std::find(row.painted.begin(), row.painted.end(), window) != row.painted.end())
                painted.push_back(window);
        }
        EXPECT_EQ(painted, row.painted) << row.what;
        // After the pump no window may hold an update that the search failed to reach. child[3] is
        // left out because the last row destroys it.
        for (HWND window : { top, other, child[0], child[1], child[2], child[4], child[5] })
            EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << row.what << ": " << m_names[window];
    }
}

TEST_F(Painting, BeginPaintSendsFrameAndEraseOnce)
{
    HWND top = create("top", WS_POPUP | WS_BORDER, 0, 0, 100, 100);
    startRecording();
    ShowWindow(top, SW_SHOWNA);
    vxPumpUntilIdle();
    // WM_PAINT stands first because the frame and the erase are sent from inside its handling, by
    // BeginPaint, and not ahead of it.
    EXPECT_EQ(compare({ { top, WM_PAINT }, { top, WM_NCPAINT, 1 }, { top, WM_ERASEBKGND } },
                  { WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED }),
        "");
    vxMessageRecorderStart();
    // With FALSE for the erase flag and the frame already drawn, BeginPaint has nothing further to
    // send.
    InvalidateRect(top, nullptr, FALSE);
    vxPumpUntilIdle();
    EXPECT_EQ(compare({ { top, WM_PAINT } }), "") << "no erase was asked for";
    RECT update {};
    // The paint validated the window, so no update region is left behind.
    EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));
}

TEST_F(Painting, UpdateRegionsAddUpAndValidate)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 50, 50, 40, 40, top);
    vxPumpUntilIdle();
    RECT r1 { 0, 0, 10, 10 };
    RECT r2 { 20, 20, 30, 30 };
    InvalidateRect(top, &r1, TRUE);
    InvalidateRect(top, &r2, TRUE);
    RECT update {};
    // GetUpdateRect gives the bounding box of the region: the squares 0 to 10 and 20 to 30
    // together give 0 to 30, though the space between them isn't part of the region.
    EXPECT_TRUE(GetUpdateRect(top, &update, FALSE));
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.bottom, 30);
    // Validating takes the first square out of the region, and the bounding box shrinks to the
    // second, 20 to 30.
    ValidateRect(top, &r1);
    GetUpdateRect(top, &update, FALSE);
    EXPECT_EQ(update.left, 20);
    EXPECT_EQ(update.right, 30);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // With one rectangle left the region is simple; the two separate squares would have made it
    // complex. The region object has to exist before the call, which fills it.
    EXPECT_EQ(GetUpdateRgn(top, region, FALSE), SIMPLEREGION);
    DeleteObject(region);

    // Without WS_CLIPCHILDREN the children take part; with it, not.
    RECT overChild { 60, 60, 70, 70 };
    // The rectangle is in the parent's client coordinates. The child starts at 50,50, so its own
    // update begins at 60 - 50 = 10.
    InvalidateRect(top, &overChild, FALSE);
    EXPECT_TRUE(GetUpdateRect(child, &update, FALSE));
    EXPECT_EQ(update.left, 10);
    // The child's update must be painted away first, or the check below for an empty region would
    // find this old one.
    vxPumpUntilIdle();
    SetWindowLongW(top, GWL_STYLE, GetWindowLongW(top, GWL_STYLE) | WS_CLIPCHILDREN);
    InvalidateRect(top, &overChild, FALSE);
    EXPECT_FALSE(GetUpdateRect(child, &update, FALSE));
    // RDW_ALLCHILDREN reaches the child in spite of the parent's WS_CLIPCHILDREN.
    RedrawWindow(top, &overChild, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    EXPECT_TRUE(GetUpdateRect(child, &update, FALSE));

    // A hidden window keeps nothing to paint.
    ShowWindow(child, SW_HIDE);
    // The update left by the RedrawWindow call above is dropped by hiding, and the next
    // invalidation of the hidden child adds none.
    EXPECT_FALSE(GetUpdateRect(child, &update, FALSE));
    InvalidateRect(child, nullptr, TRUE);
    EXPECT_FALSE(GetUpdateRect(child, &update, FALSE));
}

TEST_F(Painting, UpdateNowPaintsBeforeReturning)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top);
    vxPumpUntilIdle();
    startRecording();
    // RDW_UPDATENOW sends the messages during the call, so no pump follows. Here each erase comes
    // before its WM_PAINT, unlike the lazy path, where BeginPaint asks for it inside the paint.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(
        compare({ { top, WM_ERASEBKGND }, { top, WM_PAINT }, { child, WM_ERASEBKGND }, { child, WM_PAINT } }), "");
    vxMessageRecorderStart();
    InvalidateRect(child, nullptr, TRUE);
    // RDW_ERASENOW sends the erase at once and leaves the paint pending, which the next step
    // relies on.
    RedrawWindow(child, nullptr, nullptr, RDW_ERASENOW);
    EXPECT_EQ(compare({ { child, WM_ERASEBKGND } }), "");
    vxMessageRecorderStart();
    // The parent has nothing to paint itself, yet updating it reaches the pending child below it.
    UpdateWindow(top);
    EXPECT_EQ(compare({ { child, WM_PAINT } }), "") << "the erase is done; only the paint is left";
}

TEST_F(Painting, NestedWindowsOnTheScreenAndInASnapshot)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 300, 300, 100, 80);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 10, 10, 50, 40, top);
    HWND grandchild = create("grandchild", WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, child);
    behaviour(top).paintColour = kRed;
    behaviour(child).paintColour = kGreen;
    behaviour(grandchild).paintColour = kBlue;
    // None of the windows clips its children, so the parent's fill covers them. The nested colours
    // come out right because the children are invalidated too and paint after their parent.
    InvalidateRect(top, nullptr, TRUE);
    vxPumpUntilIdle();
    // The corners nest by addition: the child starts at 300 + 10 = 310 and the grandchild at 310 +
    // 5 = 315. Each point lies one pixel inside its window, and 299 lies one pixel outside the
    // outermost.
    EXPECT_EQ(pixel(301, 301), kRed);
    EXPECT_EQ(pixel(311, 311), kGreen);
    EXPECT_EQ(pixel(316, 316), kBlue);
    EXPECT_EQ(pixel(299, 299), GetSysColor(COLOR_BACKGROUND));

    // The environment variable chooses where the image goes; without it the current directory is
    // used.
    const char* dataFolder = std::getenv("VIMOX_DATA_DIR");
    std::filesystem::path folder = dataFolder ? dataFolder : ".";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "nested.png").string();
    std::u16string widePath(path.begin(), path.end());
    ASSERT_TRUE(vxWindowSnapshotPNG(top, widePath.c_str()));
    HBITMAP image = vxLoadPNGBitmap(widePath.c_str());
    ASSERT_TRUE(image);
    BITMAP info {};
    GetObjectW(image, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 100);
    EXPECT_EQ(info.bmHeight, 80);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memory, image);
    // Points in the image count from the window's corner, so screen point 311 becomes 311 - 300 =
    // 11.
    EXPECT_EQ(GetPixel(memory, 1, 1), kRed);
    EXPECT_EQ(GetPixel(memory, 11, 11), kGreen);
    EXPECT_EQ(GetPixel(memory, 16, 16), kBlue);
    // A bitmap can't be deleted while it is selected into a device context, so the earlier object
    // goes back first.
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(image);

    // Moving the window keeps its pixels and shows the desktop behind.
    startRecording();
    // The window goes 200 pixels to the right and is 100 wide, so the old and new places don't
    // overlap. The pixels are read before the pump, which shows that they were carried along and
    // not painted again.
    SetWindowPos(top, nullptr, 500, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(pixel(501, 301), kRed);
    EXPECT_EQ(pixel(516, 316), kBlue);
    EXPECT_EQ(pixel(301, 301), GetSysColor(COLOR_BACKGROUND));
    vxPumpUntilIdle();
    EXPECT_EQ(paintOrder(), std::vector<HWND> {}) << "nothing was exposed";
}

TEST_F(Painting, ClipChildrenKeepsChildPixels)
{
    // The same fill runs without and with WS_CLIPCHILDREN. It covers 0 to 100, so whether the
    // point 15,15 inside the child turns blue depends on the style alone.
    for (DWORD clip : { 0u, static_cast<DWORD>(WS_CLIPCHILDREN) }) {
        HWND top = create("top", WS_POPUP | WS_VISIBLE | clip, 0, 0, 100, 100);
        HWND child = create("child", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top);
        behaviour(child).paintColour = kGreen;
        // The child must have painted itself green before the fill, or there would be no child
        // pixels to keep.
        vxPumpUntilIdle();
        HDC dc = GetDC(top);
        RECT all { 0, 0, 100, 100 };
        HBRUSH brush = CreateSolidBrush(kBlue);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        EXPECT_EQ(WindowFromDC(dc), top);
        EXPECT_EQ(ReleaseDC(top, dc), 1);
        EXPECT_EQ(pixel(15, 15), clip ? kGreen : kBlue);
        EXPECT_EQ(pixel(5, 5), kBlue);
        // Destroying the parent takes the child with it, so the second pass doesn't find the first
        // pass's windows on the screen.
        DestroyWindow(top);
    }
}

// A window that clips its siblings gives way to each visible sibling above
// it only where they overlap; a hidden sibling and the siblings elsewhere
// take nothing from it. With many siblings (one-pixel strips across the
// lowest window's lower edge) the answer comes from the parent's grid of
// its children once it is asked more than once.
TEST_F(Painting, SiblingsAboveClipOnlyWhereTheyOverlap)
{
    for (const int strips : { 0, 70 }) {
        HWND top = create("top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 100, 100);
        const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        // Children are linked below the ones made before them.
        HWND above = create("above", style, 10, 10, 40, 40, top);
        create("hidden", WS_CHILD | WS_CLIPSIBLINGS, 40, 40, 20, 20, top);
        HWND distant = create("distant", style, 80, 0, 20, 20, top);
        // The strips lie in rows of 20, on even columns from 30 and rows from 60. Strip 21 lands
        // at 30 + 2 * 1 = 32 and 60 + 1 = 61, the covered point tested below, while column 33
        // stays free between two strips.
        for (int strip = 0; strip < strips; ++strip)
            create("strip", style, 30 + 2 * (strip % 20), 60 + strip / 20, 1, 1, top);
        HWND below = create("below", style, 30, 30, 40, 40, top);
        vxPumpUntilIdle();
        // The lowest window is drawn last, so a failure to clip would overwrite the red of the
        // sibling above it. The fill is larger than the windows and relies on clipping for its
        // edges.
        for (const auto& [window, colour] : { std::pair { above, kRed }, { distant, kBlue }, { below, kGreen } }) {
            HDC dc = GetDC(window);
            RECT all { 0, 0, 100, 100 };
            HBRUSH brush = CreateSolidBrush(colour);
            FillRect(dc, &all, brush);
            DeleteObject(brush);
            ReleaseDC(window, dc);
        }
        // This point lies in both the upper window (10 to 50) and the lowest one (30 to 70), so
        // the upper one's red must survive. The next two lie in the lowest alone, one of them
        // under the hidden sibling, which spans 40 to 60.
        EXPECT_EQ(pixel(35, 35), kRed) << strips;
        EXPECT_EQ(pixel(55, 55), kGreen) << strips;
        EXPECT_EQ(pixel(65, 35), kGreen) << strips;
        EXPECT_EQ(pixel(85, 5), kBlue) << strips;
        // No child covers either point, so both must show the parent's own background; a fill that
        // escaped its window would make them differ.
        EXPECT_EQ(pixel(75, 75), pixel(95, 95)) << strips;
        // Under a strip, and beside one.
        EXPECT_EQ(pixel(32, 61) == kGreen, strips == 0) << strips;
        EXPECT_EQ(pixel(33, 61), kGreen) << strips;
        DestroyWindow(top);
    }
}

TEST_F(Painting, PaintContextIsClippedToTheUpdateRegion)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    behaviour(top).paintColour = kRed;
    vxPumpUntilIdle();
    ASSERT_EQ(pixel(50, 50), kRed);
    // Changing the colour paints nothing by itself. The next paint uses green, and just the
    // invalidated 10 by 10 corner may take it, while the rest keeps the red of the first paint.
    behaviour(top).paintColour = kGreen;
    RECT part { 0, 0, 10, 10 };
    InvalidateRect(top, &part, FALSE);
    vxPumpUntilIdle();
    EXPECT_EQ(pixel(5, 5), kGreen);
    EXPECT_EQ(pixel(50, 50), kRed);
}

TEST_F(Painting, LockWindowUpdateHoldsPaintingBack)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    vxPumpUntilIdle();
    ASSERT_TRUE(LockWindowUpdate(top));
    // One window at a time can be locked, so a second request fails while the first one holds.
    EXPECT_FALSE(LockWindowUpdate(top));
    startRecording();
    InvalidateRect(top, nullptr, TRUE);
    vxPumpUntilIdle();
    EXPECT_EQ(paintOrder(), std::vector<HWND> {});
    // Unlocking releases the invalidation made under the lock: it was held back, not lost, and the
    // window paints once on the next pump.
    LockWindowUpdate(nullptr);
    vxPumpUntilIdle();
    EXPECT_EQ(paintOrder(), std::vector<HWND> { top });
}

TEST_F(Painting, ScrollWindowMovesPixelsAndInvalidatesWhatIsUncovered)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 20, 10, 10, top);
    vxPumpUntilIdle();
    HDC dc = GetDC(top);
    // The bands alternate red, green, red, green, 10 pixels each, drawn directly and not by the
    // paint handler. They cover the child too, as the parent doesn't clip its children.
    for (int band = 0; band < 4; ++band) {
        RECT r { 0, band * 10, 40, band * 10 + 10 };
        HBRUSH brush = CreateSolidBrush(band % 2 ? kGreen : kRed);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    ReleaseDC(top, dc);
    RECT update {};
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // Scrolling up by 10 brings old row 10, green, to row 0 and old row 25, red, to row 15. The
    // bottom 10 rows have no source and become the uncovered area, 30 to 40.
    EXPECT_EQ(ScrollWindowEx(top, 0, -10, nullptr, nullptr, region, &update, SW_INVALIDATE | SW_SCROLLCHILDREN),
        SIMPLEREGION);
    DeleteObject(region);
    EXPECT_EQ(update.top, 30);
    EXPECT_EQ(update.bottom, 40);
    // Column 20 lies outside the child, which is 10 wide, so these reads see the parent's bands.
    // They come before any pump, so a repaint can't hide a wrong move.
    EXPECT_EQ(pixel(20, 0), kGreen);
    EXPECT_EQ(pixel(20, 15), kRed);
    RECT pending {};
    // SW_INVALIDATE also adds the uncovered strip to the window's own update region, not just to
    // the results handed back.
    EXPECT_TRUE(GetUpdateRect(top, &pending, FALSE));
    EXPECT_EQ(pending.top, 30);
    RECT childRect {};
    GetWindowRect(child, &childRect);
    // The child began at row 20 and moves up 10 with the scroll. The parent sits at the screen's
    // origin without a border, so screen and client rows are equal.
    EXPECT_EQ(childRect.top, 10) << "the child moved with the pixels";

    // ScrollWindow without a rectangle also scrolls the children.
    ASSERT_TRUE(ScrollWindow(top, 0, 5, nullptr, nullptr));
    GetWindowRect(child, &childRect);
    EXPECT_EQ(childRect.top, 15);
}

// Solid fills on the screen may wait until its pixels are looked at. The
// same drawing on the screen and on a memory bitmap, which writes every fill
// at once, must give the same pixels: fills over fills, over other drawing
// and under it, a run of fills longer than what waits, and reads between.
TEST_F(Painting, ScreenFillsEndAsTheyWouldBeWrittenAtOnce)
{
    // Three times the rectangles below: large enough that the covering fills
    // drop what they cover.
    constexpr int kScale = 3;
    constexpr int kSide = 48 * kScale;
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kSide, kSide);
    HGDIOBJ old = SelectObject(memory, bitmap);
    std::vector<COLORREF> readsOnScreen;
    std::vector<COLORREF> readsInMemory;
    // The drawing is one function run on both targets, so the two can't differ in what was asked.
    // Points read midway are collected, because a read in the middle must already see the fills
    // before it.
    auto draw = [&](HDC dc, std::vector<COLORREF>& reads) {
        auto fill = [dc](int left, int top, int right, int bottom, COLORREF colour) {
            HBRUSH brush = CreateSolidBrush(colour);
            RECT r { left * kScale, top * kScale, right * kScale, bottom * kScale };
            FillRect(dc, &r, brush);
            DeleteObject(brush);
        };
        fill(0, 0, 48, 48, kRed);
        fill(4, 4, 20, 20, kGreen); // inside the first
        fill(10, 10, 30, 30, kBlue); // over part of the second
        RECT inverted { 8 * kScale, 8 * kScale, 16 * kScale, 40 * kScale };
        InvertRect(dc, &inverted); // reads what the fills left
        fill(2, 2, 26, 26, RGB(9, 8, 7)); // covers the second, not the third
        // This point is outside the blue fill, whose bottom edge 30 is exclusive, and outside the
        // fill just made, which ends at 26. It lies in the inverted strip over the first red, so
        // the value is RGB(0, 255, 255).
        reads.push_back(GetPixel(dc, 12 * kScale, 30 * kScale));
        fill(0, 0, 12, 12, RGB(1, 2, 3));
        SetPixel(dc, 5 * kScale, 5 * kScale, kGreen); // a write over a waiting fill
        // These are 40 fills one unit wide with heights from 1 to 7. For i = 39 the remainder is
        // 4, so the fill spans 39 to 40 across and 40 to 45 down.
        for (int i = 0; i < 40; ++i)
            fill(i, 40, i + 1, 41 + i % 7, RGB(i, 255 - i, i * 3));
        fill(30, 30, 40, 46, kBlue);
        fill(42, 10, 47, 25, RGB(200, 100, 50)); // partly under the next
        fill(20, 20, 44, 47, kGreen); // over the whole of the blue one
        // The last green fill spans 20 to 44 and 20 to 47, so this read must give green although
        // strips and a blue fill were drawn there before.
        reads.push_back(GetPixel(dc, 33 * kScale, 44 * kScale));
    };
    draw(memory, readsInMemory);
    draw(screen, readsOnScreen);
    EXPECT_EQ(readsOnScreen, readsInMemory);
    int differences = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // The counter advances at each differing pixel, because it is reached after the
            // comparison fails, but just the first five are reported, to keep a broad failure
            // readable.
            if (GetPixel(screen, x, y) != GetPixel(memory, x, y) && ++differences <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(differences, 0);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// The screen's change count grows when drawing stores pixels on the
// screen, and stays when every piece of the drawing is clipped away.
TEST_F(Painting, DrawingClippedAwayLeavesTheScreenChangeCount)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // Wholly outside its parent: nothing it draws reaches the screen.
    HWND outside = create("outside", WS_CHILD | WS_VISIBLE, -60, -60, 40, 40, top);
    // Paints still owed from creation would raise the count in the middle of a measurement, so
    // they are finished first.
    vxPumpUntilIdle();
    const RECT rect { 0, 0, 40, 40 };
    HBRUSH brush = CreateSolidBrush(kRed);
    HRGN region = CreateRectRgn(0, 0, 30, 30);
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, 40, 40);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    // The drawings hold the rectangle, brush, region and memory context by reference, so those are
    // released after the loop that uses them.
    const std::vector<std::pair<const char*, std::function<void(HDC)>>> drawings {
        { "FillRect", [&](HDC dc) { FillRect(dc, &rect, brush); } },
        { "PatBlt", [&](HDC dc) { PatBlt(dc, 0, 0, 40, 40, BLACKNESS); } },
        { "BitBlt", [&](HDC dc) { BitBlt(dc, 0, 0, 40, 40, memory, 0, 0, SRCCOPY); } },
        { "FillRgn", [&](HDC dc) { FillRgn(dc, region, brush); } },
        { "Ellipse", [&](HDC dc) { Ellipse(dc, 0, 0, 40, 40); } },
        { "LineTo",
            [&](HDC dc) {
                MoveToEx(dc, 0, 5, nullptr);
                LineTo(dc, 40, 5);
            } },
    };
    // Each drawing runs twice with the same coordinates, first clipped away and then on the
    // visible parent. The second run shows that the call really draws, so an unchanged count in
    // the first means clipping and not an empty operation.
    for (const auto& [name, draw] : drawings) {
        HDC dc = GetDC(outside);
        const ULONGLONG before = vxScreenChangeCount();
        draw(dc);
        EXPECT_EQ(vxScreenChangeCount(), before) << name;
        ReleaseDC(outside, dc);
        dc = GetDC(top);
        draw(dc);
        EXPECT_GT(vxScreenChangeCount(), before) << name;
        ReleaseDC(top, dc);
    }
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    DeleteObject(region);
    DeleteObject(brush);
}

TEST_F(Painting, WindowTreeDump)
{
    HWND top = create("top", WS_POPUP, 1, 2, 30, 40);
    create("kid", WS_CHILD | WS_VISIBLE | WS_DISABLED, 3, 4, 5, 6, top, 0, 9);
    char buffer[512];
    DWORD length = vxDumpWindowTree(top, buffer, sizeof(buffer));
    // The top window's style is WS_POPUP with WS_CLIPSIBLINGS (0x04000000) added at creation. Its
    // rectangle ends at 1 + 30 and 2 + 40. The child's is relative to its parent, 3,4 and not 4,6,
    // and it reads as visible from its own style although the parent is hidden.
    EXPECT_EQ(std::string(buffer, length),
        "VxTest \"top\" id=0 style=0x84000000 ex=0x00000000 rect=(1,2)-(31,42) hidden enabled\n"
        "  VxTest \"kid\" id=9 style=0x58000000 ex=0x00000000 rect=(3,4)-(8,10) visible disabled\n");
    // A buffer that is too small still returns the full length, so a caller can learn the size
    // needed. Of the 10 bytes, 9 hold text and the last holds the terminator.
    EXPECT_EQ(vxDumpWindowTree(top, buffer, 10), length);
    EXPECT_EQ(std::strlen(buffer), 9u);
}

} // namespace

namespace {

TEST_F(Painting, DefaultNonClientDrawing)
{
    HWND top = create("Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 600, 100, 160, 120, nullptr,
        WS_EX_CLIENTEDGE);
    // The range 0 to 99 has 100 steps and the page 25, so there is something to scroll and both
    // bars are needed.
    SCROLLINFO info { sizeof(info), SIF_RANGE | SIF_PAGE, 0, 99, 25, 0, 0 };
    SetScrollInfo(top, SB_VERT, &info, TRUE);
    SetScrollInfo(top, SB_HORZ, &info, TRUE);
    vxPumpUntilIdle();
    RECT window {};
    GetWindowRect(top, &window);
    RECT client {};
    GetClientRect(top, &client);
    POINT origin { 0, 0 };
    // pixel() takes screen coordinates, so the client origin is converted before offsets are added
    // to it.
    ClientToScreen(top, &origin);
    const int scroll = GetSystemMetrics(SM_CXVSCROLL);
    // The client area is erased with the class brush; the size box and the
    // scroll arrows are button face; the caption is the active caption.
    EXPECT_EQ(pixel(origin.x + 5, origin.y + 5), GetSysColor(COLOR_WINDOW));
    // Both bars lie outside the client area, so the point half a bar beyond its right and bottom
    // edges falls in the corner where they meet.
    EXPECT_EQ(
        pixel(origin.x + client.right + scroll / 2, origin.y + client.bottom + scroll / 2), GetSysColor(COLOR_3DFACE));
    EXPECT_EQ(pixel(origin.x + client.right + 3, origin.y + 3), GetSysColor(COLOR_3DFACE));
    EXPECT_EQ(pixel(window.left + 40, window.top + 8), GetSysColor(COLOR_ACTIVECAPTION));
    const char* dataFolder = std::getenv("VIMOX_DATA_DIR");
    std::filesystem::path folder = dataFolder ? dataFolder : ".";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "frame.png").string();
    std::u16string widePath(path.begin(), path.end());
    EXPECT_TRUE(vxWindowSnapshotPNG(top, widePath.c_str()));
}

} // namespace

namespace {

// Scroll information that leaves a bar as it was does not draw the bar
// again; a bar kept hidden takes its range without the frame changing.
TEST_F(Painting, ScrollBarsAreDrawnOnlyWhenTheyChange)
{
    HWND top = create("Bars", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 300, 300, 120, 100);
    // SIF_DISABLENOSCROLL disables a bar that isn't needed instead of removing it, so the flag
    // itself never takes the bar from the window.
    SCROLLINFO info { sizeof(info), SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 99, 25, 0, 0 };
    SetScrollInfo(top, SB_VERT, &info, TRUE);
    vxPumpUntilIdle();
    RECT client {};
    GetClientRect(top, &client);
    POINT origin { 0, 0 };
    ClientToScreen(top, &origin);
    const POINT arrow { origin.x + client.right + 3, origin.y + 3 };
    ASSERT_EQ(pixel(arrow.x, arrow.y), GetSysColor(COLOR_3DFACE));
    // A client context can't draw on the bar, so a window context is used. The window has no
    // border or caption, so its client and window origins agree and client.right is also the bar's
    // left edge here.
    HDC dc = GetWindowDC(top);
    const RECT bar { client.right, 0, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom };
    // Blackening the bar leaves a mark: black at the arrow afterwards means the bar wasn't drawn
    // again, and button face means it was.
    FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(top, dc);

    const ULONGLONG before = vxScreenChangeCount();
    SetScrollInfo(top, SB_VERT, &info, TRUE);
    EXPECT_EQ(vxScreenChangeCount(), before) << "the same range and page";
    EXPECT_EQ(pixel(arrow.x, arrow.y), RGB(0, 0, 0));
    // Changing the page from 25 to 30 alters the thumb, so the bar is drawn during the call and
    // the black is gone before any pump.
    info.nPage = 30;
    SetScrollInfo(top, SB_VERT, &info, TRUE);
    EXPECT_EQ(pixel(arrow.x, arrow.y), GetSysColor(COLOR_3DFACE)) << "a new page";

    // The horizontal bar stays hidden: the client area keeps its size and
    // the window is not painted again.
    vxPumpUntilIdle();
    startRecording();
    info.nPage = 10;
    EXPECT_EQ(vxSetScrollInfoKeepStyle(top, SB_HORZ, &info, TRUE), 0);
    vxPumpUntilIdle();
    EXPECT_EQ(paintOrder(), std::vector<HWND> {});
    // The style bit stays clear, and the client height below stays the same, because a shown
    // horizontal bar would take its height from the bottom.
    EXPECT_EQ(GetWindowLongW(top, GWL_STYLE) & WS_HSCROLL, 0);
    RECT after {};
    GetClientRect(top, &after);
    EXPECT_EQ(after.bottom, client.bottom);
    // Reading the values back shows that the hidden bar did store its range and page, and didn't
    // merely ignore the call.
    SCROLLINFO kept { sizeof(kept), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(GetScrollInfo(top, SB_HORZ, &kept));
    EXPECT_EQ(kept.nMax, 99);
    EXPECT_EQ(kept.nPage, 10u);
    // Plain SetScrollInfo shows it.
    SetScrollInfo(top, SB_HORZ, &info, TRUE);
    EXPECT_NE(GetWindowLongW(top, GWL_STYLE) & WS_HSCROLL, 0);
}

TEST_F(Painting, SetRedrawFalseStopsPaintingUntilTurnedBackOn)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    vxPumpUntilIdle();
    // WM_SETREDRAW with FALSE makes the window count as not visible, so the invalidation below
    // leaves nothing to paint.
    SendMessageW(top, WM_SETREDRAW, FALSE, 0);
    EXPECT_FALSE(IsWindowVisible(top));
    startRecording();
    InvalidateRect(top, nullptr, TRUE);
    vxPumpUntilIdle();
    EXPECT_EQ(paintOrder(), std::vector<HWND> {});
    SendMessageW(top, WM_SETREDRAW, TRUE, 0);
    EXPECT_TRUE(IsWindowVisible(top));
    // Turning redraw on again doesn't paint by itself, so the test asks for it. RDW_UPDATENOW
    // paints inside the call, and the single expected entry shows that no earlier paint was
    // queued.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(paintOrder(), std::vector<HWND> { top });
}

TEST_F(Painting, ScrollDcMovesBitmapPixelsAndReportsTheUncoveredArea)
{
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(20, 20, 1, 32, nullptr);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    SetPixel(memory, 5, 5, kRed);
    RECT update {};
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // A shift of 3 to the right takes the pixel from column 5 to 8. Columns 0 to 3 are uncovered
    // over the full height of 20, which is the update rectangle.
    ASSERT_TRUE(ScrollDC(memory, 3, 0, nullptr, nullptr, region, &update));
    EXPECT_EQ(GetPixel(memory, 8, 5), kRed);
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.right, 3);
    EXPECT_EQ(update.bottom, 20);
    DeleteObject(region);
    EXPECT_FALSE(ScrollDC(nullptr, 1, 1, nullptr, nullptr, nullptr, nullptr));
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

} // namespace

// A window of many children keeps their order and clips and repaints them
// as one of few does, through every change a child can go through: made,
// raised, lowered, put after a sibling, moved, hidden, shown, destroyed at
// either end or in the middle. A model list in z-order gives the expected
// order and, at every sampled point, the colour of the topmost visible
// child there (or the parent's white), after only the repainting the
// changes themselves caused.
TEST_F(Painting, ManyChildrenKeepTheirOrderAndPaintAsTheyLie)
{
    // The window sits at the screen's origin without a border, so the model's client rectangles
    // can be compared with screen pixels directly.
    HWND top = create("top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 300, 200);
    // The model's record of one child: its place in the vector is its z-order, and the rectangle
    // is in the parent's client coordinates with exclusive right and bottom edges.
    struct Child {
        HWND window;
        COLORREF colour;
        RECT rect;
        bool visible;
    };
    std::vector<Child> model; // top of the z-order first
    int made = 0;
    // The test makes 190 children, numbered below 256, so the red part alone gives each its own
    // colour, and none equals the parent's white. Child 5 is RGB(5, 20, 160).
    auto colourOf = [](int n) { return RGB(n & 0xFF, 20 + (n >> 8) * 40, 160); };
    auto make = [&] {
        const int n = made++;
        // The multipliers scatter the children so that many overlap. Child 10 gets left 370 % 280
        // = 90 and top 230 % 180 = 50, and is 12 + 1 wide and 10 + 3 high.
        const RECT rect { (n * 37) % 280, (n * 23) % 180, (n * 37) % 280 + 12 + n % 9, (n * 23) % 180 + 10 + n % 7 };
        HWND window = create("child", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect.left, rect.top,
            rect.right - rect.left, rect.bottom - rect.top, top);
        behaviour(window).paintColour = colourOf(n);
        // New children go to the bottom of the z-order, so the model appends them.
        model.push_back(Child { window, colourOf(n), rect, true });
    };
    // Gives a window's index in the model. A window that isn't there would give the model's size,
    // so callers pass windows they know are present.
    auto place = [&](HWND window) {
        return static_cast<size_t>(std::find_if(model.begin(), model.end(), [&](const Child& c) {
            return c.window == window;
        }) - model.begin());
    };
    // Compares the real windows with the model after pumping. It invalidates nothing itself, so a
    // missed repaint shows up as wrong pixels. The ASSERT leaves this lambda and not the test, so
    // later steps still run after a wrong order.
    auto check = [&](const char* step) {
        vxPumpUntilIdle();
        std::vector<HWND> order;
        for (HWND w = GetWindow(top, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            order.push_back(w);
        std::vector<HWND> expected;
        expected.reserve(model.size());
        for (const Child& c : model)
            expected.push_back(c.window);
        ASSERT_EQ(order, expected) << step;
        if (!model.empty()) {
            // Reaching each end from the opposite one checks the first and last links, which the
            // forward walk above doesn't use.
            EXPECT_EQ(GetWindow(model.back().window, GW_HWNDFIRST), model.front().window) << step;
            EXPECT_EQ(GetWindow(model.front().window, GW_HWNDLAST), model.back().window) << step;
        }
        int wrong = 0;
        for (int y = 1; y < 200; y += 3) {
            for (int x = 1; x < 300; x += 3) {
                COLORREF colour = RGB(255, 255, 255);
                // The model is topmost first, so the first visible child that contains the point
                // decides its colour.
                for (const Child& c : model) {
                    if (c.visible && x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom) {
                        colour = c.colour;
                        break;
                    }
                }
                if (pixel(x, y) != colour && ++wrong <= 3)
                    ADD_FAILURE() << step << ": pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(wrong, 0) << step;
    };

    for (int i = 0; i < 150; ++i)
        make();
    check("made");
    for (int i = 0; i < 150; i += 7) {
        // The child is copied, because the erase and insert below shift the elements and a
        // reference would then name another one. Moving it to the front leaves the places after i
        // as they were, so the next index still meets a child not yet raised.
        const Child child = model[static_cast<size_t>(i)];
        SetWindowPos(child.window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(place(child.window)));
        model.insert(model.begin(), child);
    }
    check("raised");
    for (int i = 0; i < 150; i += 11) {
        // Moving a child to the end shifts those behind it up by one, so index 11 then names the
        // child that was at 12. By i = 143 the last 13 places hold lowered children, and one is
        // lowered again.
        const Child child = model[static_cast<size_t>(i)];
        SetWindowPos(child.window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(place(child.window)));
        model.push_back(child);
    }
    check("lowered");
    for (int i = 3; i < 140; i += 13) {
        const Child child = model[static_cast<size_t>(i)];
        const HWND after = model[static_cast<size_t>(i + 5)].window;
        SetWindowPos(child.window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(place(child.window)));
        // The new place is looked up after the erase, since the sibling has moved up by one. For i
        // = 3 the sibling goes from 8 to 7 and the child is put back at 8, directly below it.
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(place(after)) + 1, child);
    }
    check("put after a sibling");
    for (int i = 0; i < 150; i += 5) {
        // A reference is enough here, as SWP_NOZORDER keeps the order and the model's elements
        // don't move. For i = 10 the offsets are (1 - 1) * 17 = 0 and (2 - 1) * 13 = 13.
        Child& child = model[static_cast<size_t>(i)];
        const int dx = (i % 3 - 1) * 17;
        const int dy = (i % 4 - 1) * 13;
        child.rect
            = RECT { child.rect.left + dx, child.rect.top + dy, child.rect.right + dx + i % 5, child.rect.bottom + dy };
        SetWindowPos(child.window, nullptr, child.rect.left, child.rect.top, child.rect.right - child.rect.left,
            child.rect.bottom - child.rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    check("moved");
    for (int i = 1; i < 150; i += 4) {
        // A hidden child stays in the model, because it keeps its place in the z-order; the pixel
        // check merely passes over it.
        model[static_cast<size_t>(i)].visible = false;
        ShowWindow(model[static_cast<size_t>(i)].window, SW_HIDE);
    }
    check("hidden");
    // The step is twice that of the hiding loop, so every second hidden child returns and the rest
    // stay hidden through the destructions that follow.
    for (int i = 1; i < 150; i += 8) {
        model[static_cast<size_t>(i)].visible = true;
        ShowWindow(model[static_cast<size_t>(i)].window, SW_SHOWNA);
    }
    check("shown again");
    for (int i = 0; i < 20; ++i) {
        DestroyWindow(model.front().window);
        model.erase(model.begin());
        DestroyWindow(model.back().window);
        model.pop_back();
        // The middle is worked out after both ends are gone: in the first round 148 / 3 = 49.
        // Twenty rounds of three take the model from 150 to 90.
        const size_t middle = model.size() / 3;
        DestroyWindow(model[middle].window);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(middle));
    }
    check("destroyed at both ends and in the middle");
    for (int i = 0; i < 40; ++i)
        make();
    check("made again");
    // Destroying from the bottom leaves the ten topmost children, which takes the window from many
    // children back to few.
    while (model.size() > 10) {
        DestroyWindow(model.back().window);
        model.pop_back();
    }
    check("down to a few");
}
