// Drawing around windows: off-screen painting, dragging a bitmap over the
// screen, and painting a child window into its parent's context.

#include "window_test_support.h"

#include "tulbgui/drag_bitmap.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/offscreen_paint.h"
#include "vx/handles.h"

using namespace window_test;

namespace {

class WindowDrawing : public WindowLayerTest {
protected:
    void fill(HDC dc, const RECT& area, COLORREF colour)
    {
        const HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &area, brush);
        DeleteObject(brush);
    }
};

TEST_F(WindowDrawing, OffscreenPaintReachesTheWindowAtTheEnd)
{
    HWND a = component("a", nullptr, qrect { 0, 0, 199, 99 }, 0, WS_CHILD | WS_VISIBLE, RGB(255, 255, 255));
    vxPumpUntilIdle();
    HDC windowDc = WNDstartDraw(a);
    void* dc = windowDc;
    qrect paint { 20, 10, 69, 39 };
    qrect clip { 0, 0, 39, 99 };
    void* state = GDIoffscreenPaintBegin(nullptr, dc, paint, clip);
    ASSERT_TRUE(state);
    EXPECT_NE(dc, windowDc) << "the caller draws into the memory context";
    EXPECT_EQ(paint.left, 0);
    EXPECT_EQ(paint.right, 49) << "moved to (0, 0)";
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.right, 19) << "clip cut to the paint rectangle, then moved";
    fill(static_cast<HDC>(dc), RECT { 0, 0, 50, 30 }, RGB(255, 0, 0));
    EXPECT_EQ(pixel(25, 15), RGB(255, 255, 255)) << "nothing on the window yet";

    // Handing the state back flushes it and continues with a new area.
    qrect next { 100, 50, 119, 59 };
    qrect nextClip = next;
    EXPECT_EQ(GDIoffscreenPaintBegin(state, dc, next, nextClip), state);
    EXPECT_EQ(pixel(25, 15), RGB(255, 0, 0));
    EXPECT_EQ(pixel(45, 15), RGB(255, 255, 255)) << "outside the clip";
    fill(static_cast<HDC>(dc), RECT { 0, 0, 20, 10 }, RGB(0, 128, 0));
    GDIoffscreenPaintEnd(state);
    EXPECT_EQ(pixel(100, 50), RGB(0, 128, 0));
    EXPECT_EQ(pixel(119, 59), RGB(0, 128, 0));
    EXPECT_EQ(pixel(120, 60), RGB(255, 255, 255));

    // A clip that misses the paint rectangle gives nothing.
    dc = windowDc;
    qrect far { 300, 300, 310, 310 };
    qrect area { 0, 0, 9, 9 };
    EXPECT_EQ(GDIoffscreenPaintBegin(nullptr, dc, area, far), nullptr);
    EXPECT_EQ(dc, windowDc);
    WNDendDraw(a, windowDc);
}

// The shared off-screen bitmap lives from its first use to the end of the
// graphics layer, whatever happens to the window layer.
TEST(OffscreenBitmap, KeptUntilTheGraphicsLayerEnds)
{
    // Bitmaps are drawing objects of kind 17.
    constexpr uint32_t kBitmapKind = 17;
    // The first memory context of the process makes the default bitmap
    // that every later one starts with; it is kept for the process.
    DeleteDC(CreateCompatibleDC(nullptr));
    const uint32_t unstarted = vxHandleCountLive(kBitmapKind);
    GDI_init(nullptr, nullptr, nullptr, nullptr);
    WND_init(nullptr, nullptr, nullptr);
    const uint32_t before = vxHandleCountLive(kBitmapKind);
    HDC screen = GetDC(nullptr);
    void* dc = screen;
    qrect paint { 0, 0, 9, 9 };
    qrect clip = paint;
    void* state = GDIoffscreenPaintBegin(nullptr, dc, paint, clip);
    ASSERT_TRUE(state);
    GDIoffscreenPaintEnd(state);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(vxHandleCountLive(kBitmapKind), before + 1) << "the shared bitmap stays";
    WND_term();
    // The window layer's own bitmap (the grow box) is made only when a
    // grow box is first shown, which this run never does.
    EXPECT_EQ(vxHandleCountLive(kBitmapKind), before + 1) << "the shared bitmap outlives the window layer";
    const uint32_t afterWindows = vxHandleCountLive(kBitmapKind);
    // A pattern no stock brush uses gets its bitmap when first asked for.
    GDIdeleteObject(GDIcreateBrush(2));
    EXPECT_EQ(vxHandleCountLive(kBitmapKind), afterWindows + 1);
    GDI_init(nullptr, nullptr, nullptr, nullptr); // a second user: nothing is freed yet
    GDI_term();
    EXPECT_EQ(vxHandleCountLive(kBitmapKind), afterWindows + 1);
    GDI_term();
    // The pattern bitmaps made so far and the shared one.
    EXPECT_EQ(vxHandleCountLive(kBitmapKind), unstarted) << "freed with the graphics layer";
}

// Moving a dragged bitmap by a small step (the places overlap) and by a
// large one (they do not) must leave the same screen: the background back
// where the bitmap was, the bitmap where it is now.
TEST_F(WindowDrawing, DraggedBitmapMovesWithoutLeavingTraces)
{
    HWND a = component("a", nullptr, qrect { 0, 0, 299, 199 }, 0, WS_CHILD | WS_VISIBLE, RGB(255, 255, 255));
    vxPumpUntilIdle();
    // A background with detail: a stripe through the drag path.
    HDC windowDc = GetDC(a);
    fill(windowDc, RECT { 0, 40, 300, 45 }, RGB(0, 0, 128));
    ReleaseDC(a, windowDc);

    const HDC screen = GetDC(nullptr);
    const HBITMAP dragged = CreateCompatibleBitmap(screen, 20, 20);
    const HBITMAP saved = CreateCompatibleBitmap(screen, 20, 20);
    ReleaseDC(nullptr, screen);
    {
        const HDC memory = CreateCompatibleDC(nullptr);
        const HGDIOBJ previous = SelectObject(memory, dragged);
        fill(memory, RECT { 0, 0, 20, 20 }, RGB(255, 0, 0));
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    qrect at { 30, 30, 49, 49 };
    GDIdragBitmapFromScreen(saved, &at);
    GDIdragBitmapToScreen(dragged, nullptr, &at);
    EXPECT_EQ(pixel(35, 42), RGB(255, 0, 0));

    qrect stepped { 40, 35, 59, 54 }; // overlaps
    GDIdragBitmapMove(dragged, nullptr, saved, &at, &stepped);
    EXPECT_EQ(pixel(32, 42), RGB(0, 0, 128)) << "stripe restored";
    EXPECT_EQ(pixel(32, 32), RGB(255, 255, 255));
    EXPECT_EQ(pixel(45, 42), RGB(255, 0, 0));
    qrect jumped { 200, 100, 219, 119 }; // does not overlap
    GDIdragBitmapMove(dragged, nullptr, saved, &stepped, &jumped);
    EXPECT_EQ(pixel(45, 42), RGB(0, 0, 128));
    EXPECT_EQ(pixel(45, 50), RGB(255, 255, 255));
    EXPECT_EQ(pixel(210, 110), RGB(255, 0, 0));
    // Restoring from the saved background leaves the window as it was.
    {
        const HDC memory = CreateCompatibleDC(nullptr);
        const HGDIOBJ previous = SelectObject(memory, saved);
        const HDC whole = GetDC(nullptr);
        BitBlt(whole, 200, 100, 20, 20, memory, 0, 0, SRCCOPY);
        ReleaseDC(nullptr, whole);
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    for (int x = 0; x < 300; x += 7)
        for (int y = 0; y < 200; y += 7)
            ASSERT_EQ(pixel(x, y), (y >= 40 && y < 45) ? RGB(0, 0, 128) : RGB(255, 255, 255)) << x << "," << y;
    DeleteObject(dragged);
    DeleteObject(saved);
}

// A hidden child painted into its parent's context paints at its place
// there, clipped to what the parent asked for, with its own code.
TEST_F(WindowDrawing, ChildPaintsIntoItsParentsContext)
{
    HWND parent = component("parent", nullptr, qrect { 0, 0, 199, 99 }, 0, WS_CHILD | WS_VISIBLE, RGB(255, 255, 255));
    HWND child = component("child", parent, qrect { 20, 10, 59, 39 }, 0, WS_CHILD, RGB(255, 0, 0));
    vxPumpUntilIdle();
    EXPECT_EQ(pixel(30, 20), RGB(255, 255, 255)) << "the child is hidden";

    HDC dc = WNDstartDraw(parent);
    qrect childRect { 20, 10, 59, 39 };
    qrect clipRect { 0, 0, 39, 99 };
    WNDchildPaint* paint = WNDchildPaintBegin(nullptr, this, dc, child, &childRect, &clipRect);
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->child, child);
    m_log.start();
    SendMessageW(child, WM_PAINT, 0, 0);
    EXPECT_EQ(compare({ { child, WM_PAINT }, { child, WM_ERASEBKGND } }), "");
    EXPECT_EQ(object(child).lastPaint.dc, dc);
    WNDchildPaintEnd(paint);
    WNDendDraw(parent, dc);

    EXPECT_EQ(pixel(20, 10), RGB(255, 0, 0));
    EXPECT_EQ(pixel(39, 39), RGB(255, 0, 0));
    EXPECT_EQ(pixel(40, 20), RGB(255, 255, 255)) << "clipped";
    EXPECT_EQ(pixel(19, 20), RGB(255, 255, 255));

    // Nothing of the child inside the clip: no record.
    qrect away { 100, 0, 199, 99 };
    dc = WNDstartDraw(parent);
    EXPECT_EQ(WNDchildPaintBegin(nullptr, this, dc, child, &childRect, &away), nullptr);
    WNDendDraw(parent, dc);
}

} // namespace
