// Moving and sizing windows, coordinates, hit testing and scroll bars.

#include "user_test_support.h"

using namespace user_test;

namespace {

// Places windows and checks where they end up, what they are told, and which of them a point
// belongs to. The tests work on children of a popup at a known position, so the expected numbers
// follow from adding frame widths and offsets. Position changes are checked through the recorded
// messages, and scroll bars through the style bit, the client width and the values read back,
// since showing a bar also changes the frame. Several tests build on earlier steps in the same
// body, so the order of their calls matters.
class WindowPosition : public UserTest { };

// Three changes show when each message is due: a move with a new size sends all five, a move alone
// skips WM_NCCALCSIZE and WM_SIZE, and SWP_FRAMECHANGED forces WM_NCCALCSIZE although nothing
// moves.
TEST_F(WindowPosition, SetWindowPosSendsChangingCalcSizeChangedThenMoveAndSize)
{
    HWND top = create("top", WS_POPUP, 0, 0, 200, 200);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, top);
    startRecording();
    SetWindowPos(child, nullptr, 5, 6, 30, 40, SWP_NOZORDER);
    EXPECT_EQ(compare({
                  { child, WM_WINDOWPOSCHANGING },
                  { child, WM_NCCALCSIZE, TRUE },
                  { child, WM_WINDOWPOSCHANGED },
                  { child, WM_MOVE, 0, MAKELPARAM(5, 6) },
                  { child, WM_SIZE, SIZE_RESTORED, MAKELPARAM(30, 40) },
              }),
        "");
    // Starts the record afresh, so the next table holds only the messages of the next call.
    vxMessageRecorderStart();
    MoveWindow(child, 7, 6, 30, 40, TRUE);
    EXPECT_EQ(compare({
                  { child, WM_WINDOWPOSCHANGING },
                  { child, WM_WINDOWPOSCHANGED },
                  { child, WM_MOVE, 0, MAKELPARAM(7, 6) },
              }),
        "");
    vxMessageRecorderStart();
    SetWindowPos(child, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    EXPECT_EQ(
        compare({ { child, WM_WINDOWPOSCHANGING }, { child, WM_NCCALCSIZE, TRUE }, { child, WM_WINDOWPOSCHANGED } }),
        "");
}

TEST_F(WindowPosition, ChangingMayAlterThePosition)
{
    HWND top = create("top", WS_POPUP, 0, 0, 200, 200);
    HWND child = create("child", WS_CHILD, 0, 0, 20, 20, top);
    // Edits the WINDOWPOS in place and leaves the message unhandled. The changed width must still
    // be used: 10 by 10 is asked for and 55 by 10 results.
    behaviour(child).extra = [](HWND, UINT message, WPARAM, LPARAM lParam, bool*) -> LRESULT {
        if (message == WM_WINDOWPOSCHANGING)
            reinterpret_cast<WINDOWPOS*>(lParam)->cx = 55;
        return 0;
    };
    SetWindowPos(child, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOMOVE);
    RECT rect {};
    GetClientRect(child, &rect);
    EXPECT_EQ(rect.right, 55);
    EXPECT_EQ(rect.bottom, 10);
}

// Follows one point through two frames. The client area of top starts at 100 + 1, 50 + 1, so the
// child's corner is at 101 + 10, 51 + 20, which is 111, 71. The child's border of 1 and client
// edge of 2 put its client area at 114, 74.
TEST_F(WindowPosition, CoordinatesThroughFrames)
{
    HWND top = create("top", WS_POPUP | WS_BORDER, 100, 50, 200, 200);
    HWND child = create("child", WS_CHILD | WS_BORDER, 10, 20, 50, 50, top, WS_EX_CLIENTEDGE);
    RECT rect {};
    GetWindowRect(child, &rect);
    EXPECT_EQ(rect.left, 111);
    EXPECT_EQ(rect.top, 71);
    GetClientRect(child, &rect);
    EXPECT_EQ(rect.right, 50 - 2 * 3);
    POINT point { 0, 0 };
    ClientToScreen(child, &point);
    EXPECT_EQ(point.x, 114);
    EXPECT_EQ(point.y, 74);
    ScreenToClient(top, &point);
    EXPECT_EQ(point.x, 13);
    POINT points[2] { { 0, 0 }, { 1, 1 } };
    // The return value packs the shift applied to the points, x in the low word and y in the high
    // word: 114 - 101 = 13 and 74 - 51 = 23.
    EXPECT_EQ(MapWindowPoints(child, top, points, 2), MAKELONG(13, 23));
    EXPECT_EQ(points[1].x, 14);
    RECT adjusted { 0, 0, 10, 10 };
    AdjustWindowRectEx(&adjusted, WS_CHILD | WS_BORDER, FALSE, WS_EX_CLIENTEDGE);
    EXPECT_EQ(adjusted.left, -3);
    EXPECT_EQ(adjusted.right, 13);
}

// Compares WindowFromPoint, which asks windows by WM_NCHITTEST and passes over transparent and
// disabled ones, with the ChildWindowFromPoint calls, which go by rectangle and flags.
TEST_F(WindowPosition, HitTestingAndWindowFromPoint)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND below = create("below", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
    HWND glass = create("glass", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top);
    HWND disabled = create("disabled", WS_CHILD | WS_VISIBLE | WS_DISABLED, 120, 120, 20, 20, top);
    HWND framed = create("framed", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 150, 0, 40, 40, top);
    // glass is below "below" in the z-order; raise it and let it pass
    // the point on.
    SetWindowPos(glass, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint(POINT { 20, 20 }), glass);
    behaviour(glass).hitTransparent = true;
    EXPECT_EQ(WindowFromPoint(POINT { 20, 20 }), below);
    // At 80, 80 only glass covers the parent, so when it lets the point through, the parent itself
    // is found.
    EXPECT_EQ(WindowFromPoint(POINT { 80, 80 }), top);
    EXPECT_EQ(WindowFromPoint(POINT { 125, 125 }), top) << "a disabled child passes the point on";
    EXPECT_EQ(ChildWindowFromPointEx(top, POINT { 125, 125 }, CWP_ALL), disabled);
    // With the disabled child skipped, the point still lies in the parent, so the parent is
    // returned. Null is kept for a point outside the parent, as in the next check.
    EXPECT_EQ(ChildWindowFromPointEx(top, POINT { 125, 125 }, CWP_SKIPDISABLED), top);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT { 500, 500 }), nullptr);
    // The framed window spans x from 150 to 189. Column 150 is its border, the 16-pixel bar takes
    // 173 to 188 inside the right border, and the client area lies between. A point at x 5 is
    // outside the window altogether.
    EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(150, 10)), HTBORDER);
    EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(185, 10)), HTVSCROLL);
    EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(160, 10)), HTCLIENT);
    EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(5, 10)), HTNOWHERE);
}

TEST_F(WindowPosition, ScrollRangeShowsAndHidesTheBar)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top);
    startRecording();
    SCROLLINFO info { sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 95, 0 };
    // The highest position is 99 - 10 + 1 = 90, so the 95 asked for is cut to 90, and the call
    // returns the position actually set.
    EXPECT_EQ(SetScrollInfo(child, SB_VERT, &info, TRUE), 90) << "kept within max - page + 1";
    EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_VSCROLL);
    RECT client {};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 100 - GetSystemMetrics(SM_CXVSCROLL));
    // Showing the bar is a frame change: the client width falls from 100 to 84, which brings
    // WM_SIZE but no WM_MOVE.
    EXPECT_EQ(compare({ { child, WM_WINDOWPOSCHANGING }, { child, WM_NCCALCSIZE, TRUE }, { child, WM_WINDOWPOSCHANGED },
                          { child, WM_SIZE, SIZE_RESTORED, MAKELPARAM(84, 100) } },
                  { WM_NCPAINT, WM_ERASEBKGND, WM_PAINT }),
        "");
    SCROLLINFO read { sizeof(read), SIF_ALL, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(GetScrollInfo(child, SB_VERT, &read));
    EXPECT_EQ(read.nMax, 99);
    EXPECT_EQ(read.nPage, 10u);
    EXPECT_EQ(read.nPos, 90);
    EXPECT_EQ(SetScrollPos(child, SB_VERT, 3, TRUE), 90);
    EXPECT_EQ(GetScrollPos(child, SB_VERT), 3);

    // A page larger than the range hides the bar, or disables it.
    SCROLLINFO big { sizeof(big), SIF_PAGE | SIF_DISABLENOSCROLL, 0, 0, 200, 0, 0 };
    SetScrollInfo(child, SB_VERT, &big, TRUE);
    EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(GetScrollPos(child, SB_VERT), 0);
    big.fMask = SIF_PAGE;
    SetScrollInfo(child, SB_VERT, &big, TRUE);
    EXPECT_FALSE(GetWindowLongW(child, GWL_STYLE) & WS_VSCROLL);
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 100);

    EXPECT_TRUE(SetScrollRange(child, SB_HORZ, 0, 50, FALSE));
    int minimum = -1;
    int maximum = -1;
    EXPECT_TRUE(GetScrollRange(child, SB_HORZ, &minimum, &maximum));
    EXPECT_EQ(maximum, 50);
    EXPECT_FALSE(SetScrollRange(child, SB_HORZ, 5, 1, FALSE));
    EXPECT_TRUE(GetScrollRange(child, SB_HORZ, &minimum, &maximum));
    EXPECT_EQ(maximum, 50) << "SetScrollRange refuses a range that is no range";
    // Through SetScrollInfo such a range (a list of no lines asks for 1 to
    // 0) leaves nothing to scroll, not the range the bar had before.
    SCROLLINFO lines { sizeof(lines), SIF_RANGE | SIF_PAGE | SIF_POS, 1, 50, 5, 30, 0 };
    EXPECT_EQ(SetScrollInfo(child, SB_VERT, &lines, FALSE), 30);
    SCROLLINFO none { sizeof(none), SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 1, 0, 5, 0, 0 };
    EXPECT_EQ(SetScrollInfo(child, SB_VERT, &none, FALSE), 0);
    ASSERT_TRUE(GetScrollInfo(child, SB_VERT, &read));
    EXPECT_EQ(read.nMin, 0);
    EXPECT_EQ(read.nMax, 0);
    EXPECT_EQ(read.nPos, 0);
    EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_VSCROLL) << "shown disabled";
    EXPECT_TRUE(ShowScrollBar(child, SB_HORZ, FALSE));
    EXPECT_FALSE(GetWindowLongW(child, GWL_STYLE) & WS_HSCROLL);
    HWND plain = create("plain", WS_CHILD, 0, 0, 10, 10, top);
    EXPECT_FALSE(GetScrollInfo(plain, SB_VERT, &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SCROLLBARS));
}

// Takes a child through maximised, restored and minimised, and checks that its first rectangle
// survives the trip.
TEST_F(WindowPosition, MinimiseMaximiseRestore)
{
    HWND top = create("top", WS_POPUP, 0, 0, 300, 300);
    HWND child = create("child", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 50, 50, top);
    startRecording();
    ShowWindow(child, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(child));
    RECT rect {};
    GetClientRect(child, &rect);
    // The client area, not the outer rectangle, matches the parent's 300, so the child's border
    // lies outside the visible part of the parent.
    EXPECT_EQ(rect.right, 300);
    const auto messages = recorded();
    // Searches for the maximised WM_SIZE instead of comparing a table, so the other messages of
    // the change stay open.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
        [&](const VxRecordedMessage& m) { return m.message == WM_SIZE && m.wParam == SIZE_MAXIMIZED; }));
    ShowWindow(child, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(child));
    GetWindowRect(child, &rect);
    // The parent sits at 0, 0 without a border, so these screen coordinates equal the child's
    // position in the parent: 10, and 10 + 50 = 60.
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right, 60);
    WINDOWPLACEMENT placement {};
    EXPECT_TRUE(GetWindowPlacement(child, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    ShowWindow(child, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(child));
}

} // namespace
