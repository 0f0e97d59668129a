// Scripted mouse and key input reaching windows through the queue: hit
// testing, capture, activation, double clicks, keys and characters,
// hooks, scroll-bar tracking and dropped files.

#include "user_test_support.h"

#include "testsupport/held_input.h"

using namespace user_test;
using testsupport::HeldInput;

namespace {

class Input : public UserTest {
protected:
    // Messages that compare skips when handed this set. WM_MOUSEACTIVATE is among them, so the
    // activation test, which expects it, passes a set of its own. An expected row may leave off
    // wParam or lParam, which are then not compared, and an empty result means the lists agree.
    const std::set<UINT> m_noise = { WM_SETCURSOR, WM_NCHITTEST, WM_PAINT, WM_NCPAINT, WM_ERASEBKGND, WM_MOUSEACTIVATE,
        WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED };
};

// The input calls queue events and vxPumpUntilIdle delivers them, so recording starts once the
// windows have settled. The child lies at (10, 10), so screen (150, 150) becomes client (140,
// 140), outside its 50 by 50 area: the capture keeps it the receiver. The release carries 0
// because the button is already up by then.
TEST_F(Input, ClickAndDragReachAChildWithCapture)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
    behaviour(child).captureOnButtonDown = true;
    vxPumpUntilIdle();
    startRecording();
    vxInputMouseMove(20, 20);
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxInputMouseMove(150, 150);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    EXPECT_EQ(compare(
                  {
                      { child, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10) },
                      { child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10) },
                      { child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(140, 140) },
                      { child, WM_LBUTTONUP, 0, MAKELPARAM(140, 140) },
                      { child, WM_CAPTURECHANGED, 0, 0 },
                  },
                  m_noise),
        "");
    // The move and the press take one hit test each, the drag and the release none.
    int hitTests = 0;
    for (const auto& m : recorded())
        hitTests += m.hwnd == child && m.message == WM_NCHITTEST;
    EXPECT_EQ(hitTests, 2) << "no hit testing under the capture";
    POINT cursor {};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 150);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW)) << "the class cursor through WM_SETCURSOR";
    EXPECT_FALSE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
}

// At x 100 lies the window's one-pixel left border. The non-client message carries the hit-test
// code in wParam and keeps screen coordinates in lParam, where a client message would have client
// ones.
TEST_F(Input, NonClientAreaGetsNonClientMessages)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE | WS_BORDER, 100, 100, 50, 50);
    vxPumpUntilIdle();
    startRecording();
    vxInputMouseMove(100, 120);
    vxPumpUntilIdle();
    EXPECT_EQ(compare({ { top, WM_NCMOUSEMOVE, HTBORDER, MAKELPARAM(100, 120) } }, m_noise), "");
}

TEST_F(Input, SecondQuickClickIsADoubleClick)
{
    ASSERT_TRUE(create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100));
    vxPumpUntilIdle();
    // The pump runs after the last click, so the times compared must be those at which the clicks
    // were made, not delivered.
    vxClockSetManual(5000, 0);
    startRecording();
    for (int i = 0; i < 3; ++i)
        vxInputMouseClick(30, 30, VX_MOUSE_LEFT);
    vxClockAdvance(GetDoubleClickTime() + 1);
    vxInputMouseClick(30, 30, VX_MOUSE_LEFT);
    vxInputMouseClick(60, 60, VX_MOUSE_LEFT);
    vxPumpUntilIdle();
    std::vector<UINT> presses;
    for (const auto& m : recorded()) {
        if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK)
            presses.push_back(m.message);
    }
    // The second click completes a pair, so the third is a plain press again. The fourth comes one
    // millisecond past the limit, and the fifth is soon enough but 30 pixels away.
    EXPECT_EQ(presses,
        (std::vector<UINT> { WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDOWN }));
}

TEST_F(Input, ClickOnAnInactiveWindowActivatesIt)
{
    HWND first = create("first", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND second = create("second", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    vxPumpUntilIdle();
    ASSERT_EQ(GetActiveWindow(), second);
    startRecording();
    vxInputMouseClick(50, 50, VX_MOUSE_LEFT);
    vxPumpUntilIdle();
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    // The order matters: the clicked window is asked first, the old one is deactivated before the
    // new one is activated, then the focus moves, and the press arrives last. WM_ACTIVATE and the
    // focus messages carry the handle of the other window.
    EXPECT_EQ(
        compare(
            {
                { first, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(first), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN) },
                { second, WM_NCACTIVATE, FALSE },
                { second, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(first) },
                { first, WM_NCACTIVATE, TRUE },
                { first, WM_ACTIVATE, WA_CLICKACTIVE, reinterpret_cast<LPARAM>(second) },
                { second, WM_KILLFOCUS, reinterpret_cast<WPARAM>(first) },
                { first, WM_SETFOCUS, reinterpret_cast<WPARAM>(second) },
                { first, WM_LBUTTONDOWN },
                { first, WM_LBUTTONUP },
            },
            { WM_SETCURSOR, WM_NCHITTEST, WM_PAINT, WM_NCPAINT, WM_ERASEBKGND, WM_WINDOWPOSCHANGING,
                WM_WINDOWPOSCHANGED, WM_MOUSEMOVE }),
        "");
}

TEST_F(Input, KeysReachTheFocusWindowAndTranslateToCharacters)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    SetFocus(child);
    vxPumpUntilIdle();
    SHORT shiftSeen = 0;
    // Shift's release is already queued when this runs, yet GetKeyState must show it down: the key
    // state follows the messages taken from the queue.
    behaviour(child).extra = [&](HWND, UINT message, WPARAM wParam, LPARAM, bool*) -> LRESULT {
        if (message == WM_KEYDOWN && wParam == 'A')
            shiftSeen = GetKeyState(VK_SHIFT);
        return 0;
    };
    startRecording();
    vxInputKey(VK_SHIFT, TRUE);
    vxInputKey('A', TRUE);
    vxInputKey('A', FALSE);
    vxInputKey(VK_SHIFT, FALSE);
    vxInputKey(VK_MENU, TRUE);
    vxInputKey('F', TRUE);
    vxInputKey('F', FALSE);
    vxInputKey(VK_MENU, FALSE);
    vxInputChar(u'x');
    vxPumpUntilIdle();
    EXPECT_LT(shiftSeen, 0);
    // The low word of lParam is the repeat count and the next byte the scan code, 0x1E for A. A
    // release adds the two top bits, was down and going up, hence 0xC01E0001. Alt sets bit 29,
    // hence 0x20210001, and turns the messages into their WM_SYS forms. The last row comes from
    // vxInputChar, which sends a character with no key messages around it.
    EXPECT_EQ(compare(
                  {
                      { child, WM_KEYDOWN, VK_SHIFT },
                      { child, WM_KEYDOWN, 'A', 0x001E0001 },
                      { child, WM_CHAR, u'A', 0x001E0001 },
                      { child, WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001u) },
                      { child, WM_KEYUP, VK_SHIFT },
                      { child, WM_SYSKEYDOWN, VK_MENU },
                      { child, WM_SYSKEYDOWN, 'F', 0x20210001 },
                      { child, WM_SYSCHAR, u'f' },
                      { child, WM_SYSKEYUP, 'F' },
                      { child, WM_SYSKEYUP, VK_MENU },
                      { child, WM_CHAR, u'x', 1 },
                  },
                  { WM_SYSCOMMAND }),
        "");
    EXPECT_FALSE(GetKeyState(VK_SHIFT) < 0);
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 1, 1) << "toggled by one press";
}

// Alt+F4 pressed while a child window has the focus closes the top-level
// window it lies in, as a person closing the window expects; the child
// is not closed on its own.
TEST_F(Input, AltF4InAChildClosesItsTopLevelWindow)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    SetFocus(child);
    vxPumpUntilIdle();
    startRecording();
    vxInputKey(VK_MENU, TRUE);
    vxInputKey(VK_F4, TRUE);
    vxInputKey(VK_F4, FALSE);
    vxInputKey(VK_MENU, FALSE);
    vxPumpUntilIdle();
    bool topClosed = false;
    bool childClosed = false;
    // A WM_SYSCOMMAND at the child counts against it too, since the close command itself belongs
    // to the top-level window.
    for (const auto& m : recorded()) {
        topClosed = topClosed || (m.hwnd == top && m.message == WM_CLOSE);
        childClosed = childClosed || (m.hwnd == child && (m.message == WM_CLOSE || m.message == WM_SYSCOMMAND));
    }
    EXPECT_TRUE(topClosed);
    EXPECT_FALSE(childClosed);
    EXPECT_FALSE(IsWindow(top));
}

// Bit 31 of lParam is clear on a press and set on a release, so a non-zero result drops the press
// of F5 while its release goes on to the next hook.
LRESULT CALLBACK swallowF5(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && wParam == VK_F5 && !(lParam & (1 << 31)))
        return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// With no skip set given to compare, the release must be the whole recording. The hook is tied to
// the thread and would go on dropping F5 in later tests if it stayed.
TEST_F(Input, KeyboardHookCanSwallowAKey)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    SetFocus(top);
    vxPumpUntilIdle();
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD, swallowF5, nullptr, GetCurrentThreadId());
    startRecording();
    vxInputKey(VK_F5, TRUE);
    vxInputKey(VK_F5, FALSE);
    vxPumpUntilIdle();
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(compare({ { top, WM_KEYUP, VK_F5 } }), "");
}

// The bar takes x 84 to 100 of the 100-pixel client. Its arrows use 16 pixels at each end, which
// leaves a track of 68 where a thumb of 8 can travel 60. Positions end at 99 - 10 + 1 = 90, so a
// drag from y 20 to 50 gives 30 x 90 / 60 = 45.
TEST_F(Input, ScrollBarClicksAndThumbDrag)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top);
    SCROLLINFO info { sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0 };
    SetScrollInfo(child, SB_VERT, &info, TRUE);
    int trackSeen = -1;
    // The handler sets no position, so after the line and page clicks the thumb is still at 16 to
    // 24, where the drag picks it up. It also leaves the bool untouched, so the default handling
    // that works the scroll bar still runs.
    behaviour(child).extra = [&](HWND window, UINT message, WPARAM wParam, LPARAM, bool*) -> LRESULT {
        if (message == WM_VSCROLL && LOWORD(wParam) == SB_THUMBTRACK) {
            SCROLLINFO track { sizeof(track), SIF_TRACKPOS, 0, 0, 0, 0, 0 };
            GetScrollInfo(window, SB_VERT, &track);
            trackSeen = track.nTrackPos;
        }
        return 0;
    };
    vxPumpUntilIdle();
    startRecording();
    vxInputMouseClick(92, 95, VX_MOUSE_LEFT); // down arrow
    vxInputMouseClick(92, 70, VX_MOUSE_LEFT); // page area below the thumb
    vxInputMouseMove(92, 20); // on the thumb (16 to 24)
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxInputMouseMove(92, 50);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    std::vector<Expected> expected = {
        { child, WM_VSCROLL, SB_LINEDOWN, 0 },
        { child, WM_VSCROLL, SB_ENDSCROLL, 0 },
        { child, WM_VSCROLL, SB_PAGEDOWN, 0 },
        { child, WM_VSCROLL, SB_ENDSCROLL, 0 },
        { child, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 45), 0 },
        { child, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 45), 0 },
        { child, WM_VSCROLL, SB_ENDSCROLL, 0 },
    };
    // Skips what lies below WM_USER, 0x400, except WM_VSCROLL, so the scroll codes and their order
    // are what is compared.
    std::set<UINT> others;
    for (UINT m = 0; m < 0x400; ++m) {
        if (m != WM_VSCROLL)
            others.insert(m);
    }
    EXPECT_EQ(compare(expected, others), "");
    EXPECT_EQ(trackSeen, 45);
    EXPECT_EQ(GetCapture(), nullptr);
}

// A person holds the down arrow: one step at the press, the next after a
// pause, then steps at a steady beat while the pointer stays on the arrow,
// none while it is off it; the release ends the scroll.
TEST_F(Input, HeldScrollArrowAndTrackRepeatOnTheClock)
{
    vxClockSetManual(1000, 0);
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    // A bar of 0 to 99 with a page of 10, scrolled as an application does:
    // lines by 1, pages by 10; the codes it gets are counted.
    struct {
        HWND window = nullptr;
        std::map<int, int> codes;
    } child;
    child.window = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top);
    SCROLLINFO info { sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0 };
    SetScrollInfo(child.window, SB_VERT, &info, TRUE);
    behaviour(child.window).extra = [&](HWND window, UINT message, WPARAM wParam, LPARAM, bool*) -> LRESULT {
        if (message != WM_VSCROLL)
            return 0;
        const int code = LOWORD(wParam);
        ++child.codes[code];
        // Indexed by scroll code, SB_LINEUP to SB_PAGEDOWN being 0 to 3. The check below keeps
        // SB_ENDSCROLL and the thumb codes, which are larger, from reading past the end.
        const int steps[] = { -1, 1, -10, 10 };
        if (code <= SB_PAGEDOWN)
            SetScrollPos(window, SB_VERT, GetScrollPos(window, SB_VERT) + steps[code], TRUE);
        return 0;
    };
    vxPumpUntilIdle();
    // The arrow's inner light edge (white) shows while it stands out; held
    // under the pointer it is pushed in, a flat frame with the face inside.
    const auto arrowPushed = [&] { return pixel(85, 85) != RGB(255, 255, 255); };
    EXPECT_FALSE(arrowPushed());
    std::vector<bool> pushed;
    {
        // The steps are played in turn while the button is held, and the scroll ends at the
        // release, so that has to be the last one. The block ends this object's life before the
        // next script is made.
        HeldInput hand({
            [&] {
                pushed.push_back(arrowPushed());
                vxClockAdvance(249); // no repeat yet
            },
            [] { vxClockAdvance(1); }, // the first repeat
            [] { vxClockAdvance(50); }, // and the next
            [] { vxInputMouseMove(92, 40); }, // off the arrow: the steps stop
            [&] {
                pushed.push_back(arrowPushed());
                vxClockAdvance(200);
            },
            [] { vxInputMouseMove(92, 95); }, // back on it
            [] { vxClockAdvance(50); },
            [] { vxInputMouseButton(VX_MOUSE_LEFT, FALSE); },
        });
        vxInputMouseMove(92, 95); // the down arrow
        vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
        vxPumpUntilIdle();
        EXPECT_EQ(hand.played(), 8u);
    }
    EXPECT_EQ(pushed, (std::vector<bool> { true, false }));
    EXPECT_FALSE(arrowPushed()) << "let go, the arrow stands out again";
    // One step comes at the press, one after 250 ms, one after 300 and one when the pointer is
    // back; the 200 ms off the arrow add none. Each moves by 1, so the position is 4 too.
    EXPECT_EQ(child.codes[SB_LINEDOWN], 4);
    EXPECT_EQ(child.codes[SB_ENDSCROLL], 1);
    EXPECT_EQ(GetScrollPos(child.window, SB_VERT), 4);
    EXPECT_EQ(GetCapture(), nullptr);

    // Held on the track below the thumb, the bar pages down until the thumb
    // comes under the pointer, and no further however long it is held.
    child.codes.clear();
    SetScrollPos(child.window, SB_VERT, 0, TRUE);
    {
        // Forty beats make 2000 ms, while the press and seven repeats need just 250 + 6 x 50 =
        // 550, so paging is seen to stop by itself.
        std::vector<std::function<void()>> steps(40, [] { vxClockAdvance(50); });
        steps.push_back([] { vxInputMouseButton(VX_MOUSE_LEFT, FALSE); });
        HeldInput hand(std::move(steps));
        vxInputMouseMove(92, 70);
        vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
        vxPumpUntilIdle();
    }
    // The track runs from 16 to 84 with a thumb of 8: at position 80 its top
    // is at 69, so the pointer at 70 is on it.
    EXPECT_EQ(GetScrollPos(child.window, SB_VERT), 80);
    // At position 70 the thumb starts at 16 + 60 x 70 / 90 = 62, rounded down, and ends at 69. The
    // pointer at 70 is still below it, so an eighth page follows.
    EXPECT_EQ(child.codes[SB_PAGEDOWN], 8);
    EXPECT_EQ(child.codes[SB_LINEDOWN], 0);
}

// The thumb follows a hand whose moves come while the button is held, one
// after another, instead of all being queued at the press: each move
// tracks, the release sets the position.
TEST_F(Input, ThumbFollowsMovesThatComeWhileTheButtonIsHeld)
{
    vxClockSetManual(1000, 0);
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top);
    SCROLLINFO info { sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0 };
    SetScrollInfo(child, SB_VERT, &info, TRUE);
    std::vector<std::pair<int, int>> seen;
    behaviour(child).extra = [&](HWND window, UINT message, WPARAM wParam, LPARAM, bool*) -> LRESULT {
        // The position is stored at the release alone. During the drag it stays 0, so the tracked
        // values come from the distance since the press.
        if (message == WM_VSCROLL && (LOWORD(wParam) == SB_THUMBTRACK || LOWORD(wParam) == SB_THUMBPOSITION)) {
            seen.emplace_back(LOWORD(wParam), HIWORD(wParam));
            if (LOWORD(wParam) == SB_THUMBPOSITION)
                SetScrollPos(window, SB_VERT, HIWORD(wParam), TRUE);
        }
        return 0;
    };
    vxPumpUntilIdle();
    // Bare track before the drag, compared later with the thumb's old place to show that it was
    // repainted.
    const COLORREF track = pixel(92, 60);
    {
        HeldInput hand({
            [] { vxInputMouseMove(92, 35); },
            [] { vxClockAdvance(500); }, // held still: nothing repeats
            [] { vxInputMouseMove(92, 50); },
            [] { vxInputMouseButton(VX_MOUSE_LEFT, FALSE); },
        });
        vxInputMouseMove(92, 20); // on the thumb (16 to 24)
        vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
        vxPumpUntilIdle();
    }
    // The first move is 15 pixels, 15 x 90 / 60 = 22.5, rounded to 23; the second makes it 30,
    // which gives 45.
    const std::vector<std::pair<int, int>> expected
        = { { SB_THUMBTRACK, 23 }, { SB_THUMBTRACK, 45 }, { SB_THUMBPOSITION, 45 } };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(GetScrollPos(child, SB_VERT), 45);
    // The thumb is drawn where it was let go: it starts at
    // 16 + 60 x 45 / 90 = 46, its white inner edge one pixel below.
    EXPECT_EQ(pixel(92, 17), track);
    EXPECT_EQ(pixel(92, 47), RGB(255, 255, 255));
}

TEST_F(Input, DroppedFilesArriveAsAnHdrop)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 10, 20, 50, 50, top);
    const LPCWSTR paths[] = { u"/tmp/a.txt", u"/tmp/folder/b" };
    // Neither the child nor its parent accepts files yet, so the drop is refused.
    EXPECT_FALSE(vxInputDropFiles(child, POINT { 1, 2 }, paths, 2));
    DragAcceptFiles(top, TRUE);
    std::vector<std::u16string> names;
    POINT point {};
    BOOL inClient = FALSE;
    behaviour(top).extra = [&](HWND, UINT message, WPARAM wParam, LPARAM, bool* handled) -> LRESULT {
        if (message != WM_DROPFILES)
            return 0;
        auto drop = reinterpret_cast<HDROP>(wParam);
        // 0xFFFFFFFF asks for the number of files, and a null buffer for a name's length without
        // the terminator. DragFinish frees the handle, so it must come after the last query.
        UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            WCHAR buffer[64] {};
            EXPECT_EQ(DragQueryFileW(drop, i, nullptr, 0), DragQueryFileW(drop, i, buffer, 64));
            names.emplace_back(buffer);
        }
        inClient = DragQueryPoint(drop, &point);
        DragFinish(drop);
        *handled = true;
        return 0;
    };
    ASSERT_TRUE(vxInputDropFiles(child, POINT { 1, 2 }, paths, 2));
    vxPumpUntilIdle();
    EXPECT_EQ(names, (std::vector<std::u16string> { u"/tmp/a.txt", u"/tmp/folder/b" }));
    // The child does not accept files, so the drop goes up to its parent and the point is turned
    // into the parent's coordinates: 10 + 1 = 11 and 20 + 2 = 22.
    EXPECT_EQ(point.x, 11);
    EXPECT_EQ(point.y, 22);
    EXPECT_TRUE(inClient);
}

TEST_F(Input, ClipCursorConfinesScriptedMoves)
{
    RECT clip { 10, 10, 20, 20 };
    ASSERT_TRUE(ClipCursor(&clip));
    vxInputMouseMove(100, 5);
    MSG m {};
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) { }
    POINT cursor {};
    GetCursorPos(&cursor);
    // The right and bottom edges are exclusive, so x 100 is held at 19, while y 5 is raised to 10.
    EXPECT_EQ(cursor.x, 19);
    EXPECT_EQ(cursor.y, 10);
    RECT read {};
    GetClipCursor(&read);
    EXPECT_EQ(read.right, 20);
    ClipCursor(nullptr);
    SetCursorPos(300, 301);
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.y, 301);
}

} // namespace

namespace {

// The pointer at (50, 50) is over the parent and outside the 10 by 10 child, yet the wheel goes to
// the child because it has the focus. The child leaves it unhandled, so default handling passes it
// to the parent with the same parameters, the point in screen coordinates.
TEST_F(Input, WheelGoesToTheFocusAndUpToItsParent)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    SetFocus(child);
    vxPumpUntilIdle();
    startRecording();
    vxInputMouseMove(50, 50);
    vxInputMouseWheel(-WHEEL_DELTA);
    vxPumpUntilIdle();
    const WPARAM wheel = MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA));
    EXPECT_EQ(compare({ { top, WM_MOUSEMOVE }, { child, WM_MOUSEWHEEL, wheel, MAKELPARAM(50, 50) },
                          { top, WM_MOUSEWHEEL, wheel, MAKELPARAM(50, 50) } },
                  m_noise),
        "");
}

// A non-zero result refuses the focus change; other hook codes get 0 and go ahead.
LRESULT CALLBACK refuseFocus(int code, WPARAM, LPARAM)
{
    return code == HCBT_SETFOCUS ? 1 : 0;
}

TEST_F(Input, CbtHookCanRefuseTheFocus)
{
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    ASSERT_EQ(GetFocus(), top);
    HHOOK hook = SetWindowsHookExW(WH_CBT, refuseFocus, nullptr, GetCurrentThreadId());
    // A refused SetFocus returns null and leaves the focus where it was. Once the hook is gone the
    // same call returns the previous focus window, top.
    EXPECT_EQ(SetFocus(child), nullptr);
    EXPECT_EQ(GetFocus(), top);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(SetFocus(child), top);
    EXPECT_EQ(GetFocus(), child);
    EnableWindow(child, FALSE);
    EXPECT_EQ(GetFocus(), nullptr) << "disabling the focus window drops the focus";
}

} // namespace
