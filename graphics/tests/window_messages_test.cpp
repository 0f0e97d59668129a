// Message sequences that reach the procedure objects of component windows
// when they are created, moved, sized, painted and destroyed, and the
// routing rules of the layer's window procedure.

#include "window_test_support.h"

#include "tulbgui/regions.h"
#include "tulbgui/window_components.h"
#include "tulbgui/window_services.h"

using namespace window_test;

namespace {

// Drives component windows through creation, moving, painting, key input and destruction, and
// checks which messages their procedure objects get and in what order. A test starts the log,
// triggers something, usually pumps the queue so that posted input and pending paints arrive, and
// then expects compare to return an empty string. Messages in the set passed to compare are left
// out of the comparison. Handlers installed on an object can answer a message or return nullopt to
// leave it to the usual handling. Because the log restarts before each step, the steps of a test
// build on the windows left by the earlier ones.
class WindowMessages : public WindowLayerTest { };

TEST_F(WindowMessages, LifecycleOfAComponentWindow)
{
    m_log.start();
    // The qrect edges are inclusive, so 10 to 109 by 10 to 59 makes a window of 100 by 50.
    HWND a = component("a", nullptr, qrect { 10, 10, 109, 59 });
    ASSERT_TRUE(a);
    // Before the window is ready only WM_CREATE and WM_SHOWWINDOW reach the
    // object: the creation's WM_SIZE and WM_MOVE go to the default
    // procedure.
    EXPECT_EQ(compare({ { a, WM_CREATE }, { a, WM_SHOWWINDOW, 1, 0 } }), "");

    m_log.start();
    // Creation only leaves the window in need of painting; WM_PAINT arrives when the queue runs.
    vxPumpUntilIdle();
    EXPECT_EQ(compare({ { a, WM_PAINT }, { a, WM_ERASEBKGND } }), "");
    EXPECT_TRUE(object(a).paintInProgressSeen);
    EXPECT_FALSE(WNDisPaintInProgress());
    EXPECT_EQ(object(a).lastPaint.paint.right, 100) << "the paint rect is the system's, right exclusive";
    // The two opposite corners are the first and last pixels inside the window, and (110, 60) is
    // the first one diagonally outside.
    EXPECT_EQ(pixel(10, 10), RGB(0, 0, 255));
    EXPECT_EQ(pixel(109, 59), RGB(0, 0, 255));
    EXPECT_NE(pixel(110, 60), RGB(0, 0, 255));

    m_log.start();
    // Only the position changes, so WM_MOVE comes without WM_SIZE. The resize below is the reverse
    // case.
    SetWindowPos(a, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(
        compare({ { a, WM_WINDOWPOSCHANGING }, { a, WM_WINDOWPOSCHANGED }, { a, WM_MOVE, 0, MAKELPARAM(20, 30) } }),
        "");

    m_log.start();
    SetWindowPos(a, nullptr, 0, 0, 150, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    vxPumpUntilIdle();
    EXPECT_EQ(compare({ { a, WM_WINDOWPOSCHANGING }, { a, WM_WINDOWPOSCHANGED },
                  { a, WM_SIZE, SIZE_RESTORED, MAKELPARAM(150, 40) }, { a, WM_PAINT }, { a, WM_ERASEBKGND } }),
        "");
    qrect rect {};
    WNDgetWindowRect(a, &rect);
    EXPECT_EQ(rect.left, 20);
    // Left 20 from the earlier move and width 150 give 20 + 150 - 1 = 169.
    EXPECT_EQ(rect.right, 169) << "inclusive";

    m_log.start();
    EXPECT_TRUE(WNDdestroyWindow(a));
    // The position messages come first because destroying a visible window hides it before
    // WM_DESTROY is sent.
    EXPECT_EQ(compare({ { a, WM_WINDOWPOSCHANGING }, { a, WM_WINDOWPOSCHANGED }, { a, WM_DESTROY } }), "");
    EXPECT_EQ(WNDgetProcInst(a), nullptr);
}

TEST_F(WindowMessages, NestedComponentsAndTheirRecords)
{
    HWND outer = component("outer", nullptr, qrect { 0, 0, 199, 199 }, 0x5 | kWNDflagKeyObserver);
    HWND inner = component("inner", outer, qrect { 5, 5, 54, 54 }, kWNDflagTransparent);
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(WNDgetParent(inner), outer);
    EXPECT_EQ(WNDgetParent(outer), nullptr) << "the host is not a component window";
    EXPECT_EQ(WNDgetProcInst(inner), &object(inner));
    EXPECT_EQ(WNDgetProcInst(m_host), nullptr);
    EXPECT_EQ(WNDgetWindowLong(outer, kWNDlongComponentType), kWNDcomponentPlain);
    // The flags read back as they were passed, plus the ready flag, which the layer sets itself.
    EXPECT_EQ(WNDgetWindowLong(outer, kWNDlongFlags), 0x5 | kWNDflagKeyObserver | kWNDflagReady);
    // The layer's transparent flag also shows up as the system's extended style.
    EXPECT_EQ(GetWindowLongW(inner, GWL_EXSTYLE) & WS_EX_TRANSPARENT, static_cast<LONG>(WS_EX_TRANSPARENT));
    EXPECT_EQ(GetDlgCtrlID(inner), GetDlgCtrlID(outer) + 1) << "one control id after the other";

    // Mapping through the pseudo-handle 1, the host window.
    qpoint point { 7, 8 };
    // The inner window lies at (5, 5) in the outer one, which lies at (0, 0) in the host, so (7,
    // 8) becomes (12, 13).
    WNDmapWindowPoint(inner, reinterpret_cast<void*>(1), &point);
    EXPECT_EQ(point.x, 12);
    EXPECT_EQ(point.y, 13);
}

TEST_F(WindowMessages, RoutingOfOtherMessages)
{
    HWND a = component("a", nullptr, qrect { 0, 0, 49, 49 });
    HWND routed = component("routed", nullptr, qrect { 50, 0, 99, 49 }, kWNDflagRouteAll);
    vxPumpUntilIdle();
    m_log.start();
    // Messages from 0x401 up always reach the object; others that the
    // layer does not name only with the route-all flag.
    SendMessageW(a, WM_USER + 1, 1, 2);
    // Missing from the expected list below: without the route-all flag this message never reaches
    // the object of a.
    SendMessageW(a, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x"));
    SendMessageW(routed, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"y"));
    // WM_COMMAND lies below 0x401 but reaches the object without the route-all flag.
    SendMessageW(a, WM_COMMAND, 3, 0);
    EXPECT_EQ(WNDsendMessage(a, WNDM_COLORQUERY, 0, 0), 0);
    EXPECT_EQ(
        compare({ { a, WM_USER + 1, 1, 2 }, { routed, WM_SETTEXT }, { a, WM_COMMAND, 3, 0 }, { a, WNDM_COLORQUERY } }),
        "");

    // A transparent window erases nothing and the object is not asked.
    WNDsetWindowLong(a, kWNDlongFlags, kWNDflagTransparent);
    m_log.start();
    // The result 1 tells the system that the background is dealt with, although nothing was drawn.
    EXPECT_EQ(SendMessageW(a, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(compare({}), "");
}

TEST_F(WindowMessages, KeysPassObservingAncestorsFirst)
{
    HWND outer = component("outer", nullptr, qrect { 0, 0, 199, 199 }, kWNDflagKeyObserver);
    HWND middle = component("middle", outer, qrect { 0, 0, 99, 99 }, kWNDflagKeyObserver);
    HWND focus = component("focus", middle, qrect { 0, 0, 49, 49 });
    vxPumpUntilIdle();
    SetFocus(focus);
    bool swallow = false;
    // Holds swallow by reference, so the test can change the answer between keys without a new
    // handler.
    object(outer).handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<qlong> {
        // Returning 1 lets the key travel on to the next observer and then to the focus window; 0
        // stops it here.
        if (message == WNDM_ANCESTORKEYDOWN)
            return swallow ? 0 : 1;
        return std::nullopt;
    };
    object(middle).handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<qlong> {
        if (message == WNDM_ANCESTORKEYDOWN || message == WNDM_ANCESTORKEYUP)
            return 1;
        return std::nullopt;
    };
    // Only the way of the key press is compared. Releases and the characters made from presses
    // would add entries that say nothing about it.
    const std::set<UINT> noise { WM_CHAR, WM_KEYUP, WNDM_ANCESTORKEYUP };
    m_log.start();
    vxInputKey('A', TRUE);
    vxInputKey('A', FALSE);
    vxPumpUntilIdle();
    // The nearest observing ancestor is asked first, then the one further out, and the focus
    // window gets the key last.
    EXPECT_EQ(compare({ { middle, WNDM_ANCESTORKEYDOWN, 'A' }, { outer, WNDM_ANCESTORKEYDOWN, 'A' },
                          { focus, WM_KEYDOWN, 'A' } },
                  noise),
        "");

    swallow = true;
    m_log.start();
    EXPECT_EQ(SendMessageW(focus, WM_KEYDOWN, 'B', 0), 1) << "swallowed";
    // Middle had already been asked when outer refused, so both appear, but the focus window gets
    // no WM_KEYDOWN.
    EXPECT_EQ(compare({ { middle, WNDM_ANCESTORKEYDOWN, 'B' }, { outer, WNDM_ANCESTORKEYDOWN, 'B' } }, noise), "");

    // The keyboard capture takes keys meant for the focus window.
    WNDsetCapture(middle, kWNDcaptureKeyboard);
    swallow = false;
    m_log.start();
    SendMessageW(focus, WM_KEYDOWN, 'C', 0);
    // The key now belongs to middle, so only the ancestors above it are asked. Middle gets it as
    // an ordinary WM_KEYDOWN, not as an observer.
    EXPECT_EQ(compare({ { outer, WNDM_ANCESTORKEYDOWN, 'C' }, { middle, WM_KEYDOWN, 'C' } }, noise), "");
    EXPECT_TRUE(WNDhasCapture(middle, kWNDcaptureKeyboard));
    WNDdestroyWindow(middle);
    EXPECT_EQ(WNDgetCapture(kWNDcaptureKeyboard), nullptr) << "destroying the holder ends the capture";
}

TEST_F(WindowMessages, TransparentWindowsPaintWithTheirSiblings)
{
    HWND parent = component(
        "parent", nullptr, qrect { 0, 0, 199, 99 }, 0, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, RGB(255, 255, 255));
    // Low and high overlap from 30 to 59 in both directions, so the colour there shows which one
    // painted last.
    HWND low = component(
        "low", parent, qrect { 10, 10, 59, 59 }, kWNDflagTransparent, WS_CHILD | WS_VISIBLE, RGB(255, 0, 0));
    HWND high = component(
        "high", parent, qrect { 30, 30, 89, 89 }, kWNDflagTransparent, WS_CHILD | WS_VISIBLE, RGB(0, 255, 0));
    vxPumpUntilIdle();
    // The later window is on top (creation moves it to the top).
    EXPECT_EQ(GetWindow(parent, GW_CHILD), high);

    // Invalidating a transparent window repaints its parent there, and the
    // parent's transparent children over the area paint bottom up.
    m_log.start();
    // In the coordinates of high. In the parent this is 30 to 39, which low covers too, so both
    // children have to paint.
    qrect area { 0, 0, 9, 9 };
    WNDinvalidateRect(high, &area);
    vxPumpUntilIdle();
    // The children have no WM_ERASEBKGND entries, because transparent windows are not asked to
    // erase.
    EXPECT_EQ(compare({ { parent, WM_PAINT }, { parent, WM_ERASEBKGND }, { low, WM_PAINT }, { high, WM_PAINT } },
                  { WM_NCPAINT }),
        "");
    EXPECT_EQ(pixel(35, 35), RGB(0, 255, 0)) << "the higher one painted last";
    // This point lies in low alone, so it stays red whatever the order.
    EXPECT_EQ(pixel(15, 15), RGB(255, 0, 0));

    // Destroying a transparent child lowers the parent's count; later
    // invalidation reaches only the one left.
    WNDdestroyWindow(high);
    vxPumpUntilIdle();
    m_log.start();
    WNDinvalidateRect(parent, nullptr);
    vxPumpUntilIdle();
    EXPECT_EQ(compare({ { parent, WM_PAINT }, { parent, WM_ERASEBKGND }, { low, WM_PAINT } }, { WM_NCPAINT }), "");
}

TEST_F(WindowMessages, RedrawChildrenAsksTheOwner)
{
    HWND parent = component("parent", nullptr, qrect { 0, 0, 199, 99 });
    HWND child = component("child", parent, qrect { 10, 10, 59, 59 });
    vxPumpUntilIdle();
    bool allow = true;
    std::vector<HWND> asked;
    // Records the window passed with the question. It is the painting child, although the object
    // asked is the parent's.
    object(parent).handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<qlong> {
        if (message != WNDM_PAINTPERMIT)
            return std::nullopt;
        asked.push_back(window);
        return allow ? 1 : 0;
    };
    // The owner itself is validated; its children repaint now, each after
    // the owner's object (asked with the painting window) allowed it.
    m_log.start();
    WNDredrawChildren(parent, nullptr);
    // The background is erased before the owner is asked, so permission decides only about
    // WM_PAINT.
    EXPECT_EQ(
        compare({ { child, WM_ERASEBKGND }, { child, WNDM_PAINTPERMIT, 0, 3 }, { child, WM_PAINT } }, { WM_NCPAINT }),
        "");
    EXPECT_EQ(asked, std::vector<HWND> { child });

    allow = false;
    m_log.start();
    WNDredrawChildren(parent, nullptr);
    // The refusal comes after the erase, so WM_ERASEBKGND is still logged and only WM_PAINT is
    // missing.
    EXPECT_EQ(compare({ { child, WM_ERASEBKGND }, { child, WNDM_PAINTPERMIT, 0, 3 } }, { WM_NCPAINT }), "");
    RECT pending {};
    EXPECT_FALSE(GetUpdateRect(child, &pending, FALSE)) << "a refused paint is validated";
    m_log.start();
    vxPumpUntilIdle();
    EXPECT_EQ(compare({}), "") << "no paint is left over after the redraw";
}

TEST_F(WindowMessages, RedrawFlags)
{
    HWND a = component("a", nullptr, qrect { 0, 0, 49, 49 });
    vxPumpUntilIdle();
    // Looks only at what was logged since the last start. Called before the queue is pumped, it
    // tells a paint made inside the redraw call from one left pending.
    const auto paintedNow = [&] {
        for (const Delivered& entry : m_log.entries()) {
            if (entry.message == WM_PAINT)
                return true;
        }
        return false;
    };
    struct Case {
        qulong flags;
        bool paintedNow;
    };
    // The rows with 0x10 leave the paint pending, and the others paint before the call returns.
    const Case cases[] = { { 0x10, false }, { 0x00, true }, { 0x04 | 0x01, true }, { 0x10 | 0x08, false } };
    for (const Case& c : cases) {
        m_log.start();
        WNDredrawWindow(a, nullptr, nullptr, c.flags);
        EXPECT_EQ(paintedNow(), c.paintedNow) << c.flags;
        RECT pending {};
        // The window has an update area exactly when it has not painted yet, so each case is
        // checked from both sides.
        EXPECT_EQ(GetUpdateRect(a, &pending, FALSE) != 0, !c.paintedNow) << c.flags;
        // Delivers the paint that a case left pending, so that the next one starts with nothing to
        // paint.
        vxPumpUntilIdle();
    }
    // 0x20 paints what is pending now and invalidates nothing itself.
    qrect corner { 0, 0, 4, 4 };
    WNDinvalidateRect(a, &corner);
    m_log.start();
    WNDredrawWindow(a, nullptr, nullptr, 0x20);
    EXPECT_TRUE(paintedNow());
    m_log.start();
    // The call before used up the pending corner, so the same flag now finds nothing to paint.
    WNDredrawWindow(a, nullptr, nullptr, 0x20);
    EXPECT_FALSE(paintedNow());

    // Redrawing off holds painting back until it is on again.
    WNDsetRedraw(a, 0);
    m_log.start();
    // Flags 0 painted at once in the table above. With redrawing off neither the call nor the
    // queue brings a paint.
    WNDredrawWindow(a, nullptr, nullptr, 0);
    vxPumpUntilIdle();
    EXPECT_FALSE(paintedNow());
    WNDsetRedraw(a, 1);
    // The paint is asked for anew here; the check does not rely on the held-back one returning by
    // itself.
    WNDredrawWindow(a, nullptr, nullptr, 0);
    EXPECT_TRUE(paintedNow());
}

} // namespace
