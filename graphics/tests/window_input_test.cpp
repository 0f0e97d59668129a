// Scripted input reaching the procedure objects of component windows:
// clicks and drags with the layer's mouse capture, its timer on the
// stepped clock, scroll bars, dropped files and cursors.

#include "window_test_support.h"

#include "tulbgui/window_services.h"
#include "vx/handles.h"

#include <tuple>
#include <utility>

using namespace window_test;

namespace {

class WindowInput : public WindowLayerTest {
protected:
    const std::set<UINT> m_noise { WM_SETCURSOR, WM_PAINT, WM_ERASEBKGND, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
        WM_NCHITTEST, WM_MOUSEACTIVATE, WM_NCMOUSEMOVE };
};

TEST_F(WindowInput, ClickAndDragReachTheChildWithCapture)
{
    vxClockSetManual(10000, 0);
    HWND parent = component("parent", nullptr, qrect { 0, 0, 299, 199 });
    HWND child = component("child", parent, qrect { 20, 20, 69, 69 });
    vxPumpUntilIdle();
    object(child).handler = [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<qlong> {
        if (message == WM_LBUTTONDOWN)
            WNDsetCapture(window, kWNDcaptureMouse);
        else if (message == WM_LBUTTONUP)
            WNDreleaseCapture(kWNDcaptureMouse);
        return std::nullopt;
    };
    m_log.start();
    vxInputMouseMove(30, 30);
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxPumpUntilIdle();
    EXPECT_TRUE(WNDhasCapture(child, kWNDcaptureMouse));
    EXPECT_EQ(GetCapture(), child);
    EXPECT_TRUE(WNDmouseLeftButtonDown());

    // While the button is held and the mouse rests, the capture timer
    // reports it as WM_NULL (its 1 ms are the system's shortest period).
    vxClockAdvance(USER_TIMER_MINIMUM);
    vxPumpUntilIdle();
    // Dragged outside the child (and its parent's right half): still the
    // child's.
    vxInputMouseMove(250, 150);
    vxPumpUntilIdle();
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    EXPECT_EQ(
        compare(
            { { child, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10) }, { child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10) },
                { child, WM_NULL, 1, MAKELPARAM(10, 10) }, { child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(230, 130) },
                { child, WM_LBUTTONUP, 0, MAKELPARAM(230, 130) } },
            m_noise),
        "");
    EXPECT_EQ(WNDgetCapture(kWNDcaptureMouse), nullptr);
    EXPECT_FALSE(WNDmouseLeftButtonDown());
    m_log.start();
    vxClockAdvance(5);
    vxPumpUntilIdle();
    EXPECT_EQ(compare({}, m_noise), "") << "the timer stopped with the capture";
}

TEST_F(WindowInput, CaptureOfAHiddenWindowEndsAtTheNextMouseMessage)
{
    HWND a = component("a", nullptr, qrect { 0, 0, 99, 99 });
    vxPumpUntilIdle();
    WNDsetCapture(a, kWNDcaptureMouse);
    ShowWindow(a, SW_HIDE);
    m_log.start();
    EXPECT_EQ(SendMessageW(a, WM_LBUTTONUP, 0, 0), 0);
    EXPECT_EQ(compare({}, m_noise), "") << "released instead of delivered";
    EXPECT_EQ(WNDgetCapture(kWNDcaptureMouse), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowInput, ScrollBarScrollsTheWindow)
{
    HWND list = component("list", nullptr, qrect { 0, 0, 199, 99 }, 0, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    ASSERT_TRUE(list);
    WNDsetScrollRange(list, 1, 0, 99, 10, 1);
    // The object scrolls its contents by what the scroll bar asks.
    object(list).handler = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<qlong> {
        if (message != WM_VSCROLL)
            return std::nullopt;
        int position = 0;
        WNDgetScrollPos(window, 1, &position);
        int target = position;
        if (wParam == SB_LINEDOWN)
            target = position + 1;
        else if (wParam == SB_THUMBTRACK || wParam == SB_THUMBPOSITION)
            target = static_cast<int>(lParam);
        if (target != position) {
            WNDsetScrollPos(window, 1, target, 1);
            WNDscrollWindow(window, 0, position - target);
        }
        return 0;
    };
    vxPumpUntilIdle();
    RECT client {};
    GetClientRect(list, &client);
    const int barLeft = client.right;
    // A mark in the contents, to see them move.
    const HDC dc = WNDstartDraw(list);
    const RECT mark { 5, 20, 15, 21 };
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &mark, red);
    DeleteObject(red);
    WNDendDraw(list, dc);
    m_log.start();
    // The down arrow at the bottom of the bar.
    vxInputMouseClick(barLeft + 8, 99 - 4, VX_MOUSE_LEFT);
    vxPumpUntilIdle();
    int position = -1;
    WNDgetScrollPos(list, 1, &position);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(pixel(10, 19), RGB(255, 0, 0)) << "the contents moved up by the line";
    EXPECT_NE(pixel(10, 20), RGB(255, 0, 0));
    // The object sees the press first and hands it to the default
    // procedure, whose scroll bar sends the scroll codes with positions.
    EXPECT_EQ(
        compare({ { list, WM_NCLBUTTONDOWN, HTVSCROLL }, { list, WM_VSCROLL, SB_LINEDOWN, 0 },
                    { list, WM_VSCROLL, SB_ENDSCROLL, 1 } },
            { WM_SETCURSOR, WM_PAINT, WM_ERASEBKGND, WM_NCHITTEST, WM_MOUSEACTIVATE, WM_NCMOUSEMOVE, WM_MOUSEMOVE }),
        "");

    // A range whose last position lies below the current one pulls the
    // position back with a thumb-position scroll.
    WNDsetScrollPos(list, 1, 80, 1);
    m_log.start();
    WNDsetScrollRange(list, 1, 0, 49, 10, 1);
    EXPECT_EQ(compare({ { list, WM_VSCROLL, SB_THUMBPOSITION, 40 } }, m_noise), "");
    WNDgetScrollPos(list, 1, &position);
    EXPECT_EQ(position, 40);
    int minimum = -1, maximum = -1, page = -1;
    WNDgetScrollRange(list, 1, &minimum, &maximum, &page);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 49);
    EXPECT_EQ(page, 10);

    // A page larger than the range: the last position is the minimum.
    m_log.start();
    WNDsetScrollRange(list, 1, 5, 20, 50, 1);
    EXPECT_EQ(compare({ { list, WM_VSCROLL, SB_THUMBPOSITION, 5 } }, m_noise), "");
}

// A thumb dragged and let go: the object gets the thumb's position with
// both thumb codes, so one that moves only when the thumb is let go (as a
// view that shows one page per position does) moves to where it was let
// go, not back to where it was.
TEST_F(WindowInput, ThumbLetGoGivesTheObjectWhereItWasLetGo)
{
    HWND list = component("list", nullptr, qrect { 0, 0, 199, 99 }, 0, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    ASSERT_TRUE(list);
    WNDsetScrollRange(list, 1, 0, 99, 10, 1);
    std::vector<std::pair<WPARAM, LPARAM>> thumb;
    object(list).handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<qlong> {
        if (message != WM_VSCROLL)
            return std::nullopt;
        if (wParam == SB_THUMBTRACK || wParam == SB_THUMBPOSITION)
            thumb.emplace_back(wParam, lParam);
        if (wParam == SB_THUMBPOSITION)
            WNDsetScrollPos(window, 1, static_cast<int>(lParam), 1);
        return 0;
    };
    vxPumpUntilIdle();
    RECT client {};
    GetClientRect(list, &client);
    const int x = client.right + 8;
    // The track runs from 16 to 83 with a thumb of 8 at its top.
    vxInputMouseMove(x, 20);
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxInputMouseMove(x, 50);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    ASSERT_EQ(thumb.size(), 2u);
    EXPECT_EQ(thumb[0].first, WPARAM { SB_THUMBTRACK });
    EXPECT_EQ(thumb[1], std::make_pair(WPARAM { SB_THUMBPOSITION }, thumb[0].second));
    EXPECT_GT(thumb[1].second, 40);
    int position = -1;
    WNDgetScrollPos(list, 1, &position);
    EXPECT_EQ(position, thumb[1].second);
}

TEST_F(WindowInput, ScrollRangeDoesNotGiveAWindowABar)
{
    HWND plain = component("plain", nullptr, qrect { 0, 0, 99, 99 });
    vxPumpUntilIdle();
    // The bar is not shown and hidden again on the way: the window is
    // neither laid out nor painted again, now or when the queue runs.
    m_log.start();
    WNDsetScrollRange(plain, 0, 0, 500, 100, 1);
    WNDsetScrollRange(plain, 1, 0, 40, 10, 1);
    vxPumpUntilIdle();
    EXPECT_EQ(compare({}), "");
    EXPECT_EQ(GetWindowLongW(plain, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);
    int minimum = -1, maximum = 0, page = 0;
    WNDgetScrollRange(plain, 0, &minimum, &maximum, &page);
    EXPECT_EQ(std::make_tuple(minimum, maximum, page), std::make_tuple(0, 500, 100))
        << "the range is kept without the bar";
    WNDgetScrollRange(plain, 1, &minimum, &maximum, &page);
    EXPECT_EQ(std::make_tuple(minimum, maximum, page), std::make_tuple(0, 40, 10));

    // A narrower range still pulls the position back, with the object told.
    WNDsetScrollPos(plain, 0, 350, 1);
    m_log.start();
    WNDsetScrollRange(plain, 0, 0, 300, 100, 1);
    EXPECT_EQ(compare({ { plain, WM_HSCROLL, SB_THUMBPOSITION, 201 } }, m_noise), "");
    int position = -1;
    WNDgetScrollPos(plain, 0, &position);
    EXPECT_EQ(position, 201);
}

TEST_F(WindowInput, DroppedFilesAreOfferedThenGiven)
{
    HWND target = component("target", nullptr, qrect { 0, 0, 99, 99 });
    WNDdragAcceptFiles(target, 1);
    std::vector<std::u16string> extensions;
    std::vector<std::u16string> paths;
    qlong count = 0;
    POINT point {};
    object(target).handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<qlong> {
        if (message != WNDM_DROPFILES)
            return std::nullopt;
        const auto* info = reinterpret_cast<const WNDdropInfo*>(lParam);
        if (wParam == 1)
            return 1;
        count = info->count;
        point = info->point;
        const char16_t* path = info->paths;
        const char16_t* extension = info->extensions;
        for (qlong i = 0; i < info->count; ++i) {
            paths.emplace_back(path);
            path += paths.back().size() + 1;
            extensions.emplace_back(extension);
            extension += extensions.back().size() + 1;
        }
        return 0;
    };
    const LPCWSTR files[] = { u"C:\\data\\report.txt", u"C:\\my.dir\\README", u"/tmp/photo.final.png" };
    m_log.start();
    ASSERT_TRUE(vxInputDropFiles(target, POINT { 7, 9 }, files, 3));
    vxPumpUntilIdle();
    EXPECT_EQ(compare({ { target, WNDM_DROPFILES, 1 }, { target, WNDM_DROPFILES, 2 } }, m_noise), "");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(point.x, 7);
    EXPECT_EQ(point.y, 9);
    EXPECT_EQ(paths, (std::vector<std::u16string> { files[0], files[1], files[2] }));
    EXPECT_EQ(extensions, (std::vector<std::u16string> { u"txt", u"", u"png" }));
}

TEST_F(WindowInput, CursorIds)
{
    const HCURSOR custom = LoadCursorW(nullptr, IDC_HAND);
    // Live handles that are no cursors count as unknown ids.
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    struct Case {
        qulong id;
        HCURSOR shown;
        qulong current;
    };
    const Case cases[] = {
        { 3, LoadCursorW(nullptr, IDC_WAIT), 3 },
        { 26, LoadCursorW(nullptr, IDC_WAIT), 3 }, // keeps cursor and id
        { 2, LoadCursorW(nullptr, IDC_IBEAM), 2 },
        { 0, LoadCursorW(nullptr, IDC_ARROW), 0 },
        { 16, LoadCursorW(nullptr, IDC_SIZEWE), 16 }, // without the resource: the system's
        { 99, LoadCursorW(nullptr, IDC_ARROW), 0 }, // above 27 but no handle
        { static_cast<qulong>(vxHandleId(custom)), custom, static_cast<qulong>(vxHandleId(custom)) },
        { static_cast<qulong>(vxHandleId(pen)), LoadCursorW(nullptr, IDC_ARROW), 0 },
        { static_cast<qulong>(vxHandleId(icon)), LoadCursorW(nullptr, IDC_ARROW), 0 },
    };
    WNDsetCursor(1);
    for (const Case& c : cases) {
        const qulong previous = WNDgetCursor();
        EXPECT_EQ(WNDsetCursor(c.id), previous) << c.id;
        EXPECT_EQ(GetCursor(), c.shown) << c.id;
        EXPECT_EQ(WNDgetCursor(), c.current) << c.id;
    }
    DeleteObject(pen);

    // The client area shows the nearest component's own cursor.
    HWND outer = component("outer", nullptr, qrect { 0, 0, 99, 99 });
    HWND inner = component("inner", outer, qrect { 0, 0, 49, 49 });
    WNDsetWindowCursor(outer, 2);
    WNDcheckCursor(inner, HTCLIENT);
    EXPECT_EQ(WNDgetCursor(), 2u);
    WNDcheckCursor(inner, HTBOTTOMRIGHT);
    EXPECT_EQ(WNDgetCursor(), kWNDcursorSizeNWSE);
    WNDcheckCursor(inner, HTCAPTION);
    EXPECT_EQ(WNDgetCursor(), 0u);
}

} // namespace
