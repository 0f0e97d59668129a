// Window values, timers on the stepped clock, the caret, the small window
// services (screen areas, cursor confinement), the main window of several
// instances, and that windows leave nothing behind.

#include "window_test_support.h"

#include "tulbgui/gdi_init.h"
#include "tulbgui/window_components.h"
#include "tulbgui/window_services.h"
#include "vx/handles.h"
#include "vx/win_time.h"

#include <memory>
#include <vector>

using namespace window_test;

namespace {

// Adds nothing to the base fixture but a suite name; the host window, the message log and the
// component helper come from there.
class WindowServices : public WindowLayerTest { };

// Asks without erasing or validating, so the question leaves the update area as it was and can be
// repeated.
bool pendingPaint(HWND window)
{
    RECT area {};
    return GetUpdateRect(window, &area, FALSE) != 0;
}

TEST_F(WindowServices, WindowValues)
{
    HWND plain = component("plain", nullptr, qrect { 0, 0, 49, 49 }, 0x3);
    HWND frame = component("frame", nullptr, qrect { 50, 0, 199, 149 });
    HWND other = component("other", frame, qrect { 0, 0, 49, 49 });
    // Paints left over from creation must be gone, or the pendingPaint checks below would see them
    // instead of the effect of a value.
    vxPumpUntilIdle();

    // -28 is written here and read by the themed background only.
    EXPECT_EQ(WNDsetWindowLong(plain, kWNDlongExtra, 77), 0u);
    // The returned 77 shows that the first write was stored, although reading the same index gives
    // 0.
    EXPECT_EQ(WNDsetWindowLong(plain, kWNDlongExtra, 78), 77u);
    EXPECT_EQ(WNDgetWindowLong(plain, kWNDlongExtra), 0u);

    // -25 stores the user value quietly, -22 repaints when it changes.
    EXPECT_EQ(WNDsetWindowLong(plain, kWNDlongUserQuiet, 5), 0u);
    EXPECT_FALSE(pendingPaint(plain));
    // Both indexes share one stored value: the 5 written quietly is read here, and writing 5 again
    // counts as no change and asks for no repaint. Only the 6 does.
    EXPECT_EQ(WNDgetWindowLong(plain, kWNDlongUser), 5u);
    EXPECT_EQ(WNDsetWindowLong(plain, kWNDlongUser, 5), 5u);
    EXPECT_FALSE(pendingPaint(plain));
    EXPECT_EQ(WNDsetWindowLong(plain, kWNDlongUser, 6), 5u);
    EXPECT_TRUE(pendingPaint(plain));
    vxPumpUntilIdle();

    // -20 on a plain window takes the float bits and returns the previous
    // flags; on a component it returns 0 and keeps its float bits.
    EXPECT_EQ(WNDsetWindowLong(plain, kWNDlongFlags, 0xC | kWNDflagSizeable), 0x3 | kWNDflagReady);
    EXPECT_EQ(WNDgetWindowLong(plain, kWNDlongFlags), 0xC | kWNDflagSizeable | kWNDflagReady)
        << "the ready flag cannot be cleared";
    // Makes the window a top bar first, so that the flag write below takes the component's path:
    // the 0x5 is dropped, while the transparent flag gets through to the system's extended style.
    EXPECT_TRUE(WNDchangeComponentId(other, kWNDcomponentTopBar));
    EXPECT_EQ(WNDgetWindowLong(other, kWNDlongComponentType), kWNDcomponentTopBar);
    EXPECT_EQ(WNDsetWindowLong(other, kWNDlongFlags, 0x5 | kWNDflagTransparent), 0u);
    EXPECT_EQ(WNDgetWindowLong(other, kWNDlongFlags) & kWNDfloatMask, 0u);
    EXPECT_EQ(GetWindowLongW(other, GWL_EXSTYLE) & WS_EX_TRANSPARENT, static_cast<LONG>(WS_EX_TRANSPARENT));
    EXPECT_EQ(WNDsetWindowLong(other, kWNDlongComponentType, 0x10), 0u) << "-21 cannot be set";

    // -36 keeps the border in the client area; -27 stores the skin mode.
    EXPECT_EQ(WNDsetWindowLong(plain, kWNDlongNoBorderInset, 9), 0u);
    // The 9 reads back as 1: the value is kept as a yes or no, not as a number.
    EXPECT_EQ(WNDgetWindowLong(plain, kWNDlongNoBorderInset), 1u);
    EXPECT_EQ(WNDsetWindowLong(plain, kWNDlongSkinMode, 128), 0u);
    EXPECT_EQ(WNDgetWindowLong(plain, kWNDlongSkinMode), 128u);
    // An unknown index reads as 0.
    EXPECT_EQ(WNDgetWindowLong(plain, -99), 0u);

    // -16 replaces the system style.
    const qulong style = WNDgetWindowLong(plain, kWNDlongStyle);
    // The old bits are passed along with the new one, because the value replaces the style as a
    // whole; WS_VSCROLL alone would drop the others.
    EXPECT_EQ(WNDsetWindowLong(plain, kWNDlongStyle, style | WS_VSCROLL), style);
    EXPECT_EQ(GetWindowLongW(plain, GWL_STYLE) & WS_VSCROLL, static_cast<LONG>(WS_VSCROLL));

    // A window that is not a component window has no record.
    EXPECT_EQ(WNDsetWindowLong(m_host, kWNDlongUser, 3), 0u);
    EXPECT_EQ(WNDgetWindowLong(m_host, kWNDlongUser), 0u);
}

TEST_F(WindowServices, TimersFireOnTheSteppedClock)
{
    // The clock must be stepped before the timers are set, so that their periods count from 1000
    // and time passes only through vxClockAdvance.
    vxClockSetManual(1000, 0);
    HWND a = component("a", nullptr, qrect { 0, 0, 49, 49 });
    vxPumpUntilIdle();
    // Static, so that the lambda can reach it without a capture, and set to 0 separately because a
    // repeated run in the same process would find the old count.
    static int procCalls = 0;
    procCalls = 0;
    const WNDtimerProc counting = WNDmakeTimerProc([](HWND, UINT, UINT_PTR, DWORD) { ++procCalls; }, nullptr);
    // Without a procedure this timer arrives as WM_TIMER in the window's log. The second timer has
    // neither window nor number, so the returned number is the only way to kill it.
    EXPECT_NE(WNDsetTimer(a, 7, 100, nullptr), 0u);
    const qulong anonymous = WNDsetTimer(nullptr, 0, 250, counting);
    EXPECT_NE(anonymous, 0u);
    m_log.start();
    // One millisecond short of the first period: nothing may fire yet.
    vxClockAdvance(99);
    vxPumpUntilIdle();
    EXPECT_EQ(compare({}), "");
    vxClockAdvance(1);
    vxPumpUntilIdle();
    vxClockAdvance(150);
    vxPumpUntilIdle();
    // Timer 7 fired at 100 and 200 milliseconds, the procedure once at 250. The pump between the
    // steps takes the first message out before the second one is due.
    EXPECT_EQ(compare({ { a, WM_TIMER, 7 }, { a, WM_TIMER, 7 } }), "");
    EXPECT_EQ(procCalls, 1);
    EXPECT_TRUE(WNDkillTimer(a, 7));
    EXPECT_FALSE(WNDkillTimer(a, 7));
    EXPECT_TRUE(WNDkillTimer(nullptr, anonymous));
    // Disposed of only after its timer is killed, since a running timer could still call it.
    WNDdisposeTimerProc(counting);
    m_log.start();
    // Long enough for ten periods of one timer and four of the other, so a timer that survived its
    // kill would show.
    vxClockAdvance(1000);
    vxPumpUntilIdle();
    EXPECT_EQ(compare({}), "");
    EXPECT_EQ(procCalls, 1);
}

TEST_F(WindowServices, CaretHasOneOwner)
{
    HWND a = component("a", nullptr, qrect { 0, 0, 49, 49 });
    HWND b = component("b", nullptr, qrect { 50, 0, 99, 49 });
    WNDcreateCaret(a, 1, 12);
    qpoint at { 4, 5 };
    WNDsetCaretPos(&at);
    qpoint read {};
    WNDgetCaretPos(&read);
    EXPECT_EQ(read.x, 4);
    EXPECT_EQ(read.y, 5);
    // Called with a window that does not own the caret, so it must have no effect. The result of
    // GetCaretPos tells whether a caret still exists.
    WNDdestroyCaret(b);
    POINT system {};
    EXPECT_TRUE(GetCaretPos(&system)) << "only the owner's caret is destroyed";
    // Takes the caret over while a is still alive; destroying a afterwards must not remove what is
    // now b's.
    WNDcreateCaret(b, 1, 12);
    WNDdestroyWindow(a);
    EXPECT_TRUE(GetCaretPos(&system)) << "b owns it now";
    WNDdestroyWindow(b);
    EXPECT_FALSE(GetCaretPos(&system)) << "destroying the owner destroys the caret";
}

TEST_F(WindowServices, ClipCursorLeavesTheCallersRectangle)
{
    qrect area { 10, 20, 109, 119 };
    // Repeated because the system's rectangle excludes its right and bottom edges and 109 must
    // become 110. If the call adjusted the caller's rectangle in place, the second round would
    // give 111.
    for (int i = 0; i < 3; ++i) {
        WNDclipCursor(&area);
        RECT clip {};
        GetClipCursor(&clip);
        EXPECT_EQ(clip.right, 110) << "call " << i;
        EXPECT_EQ(clip.bottom, 120) << "call " << i;
    }
    EXPECT_EQ(area.right, 109);
    EXPECT_EQ(area.bottom, 119);
    qpoint outside { 300, 300 };
    WNDsetCursorPos(&outside);
    qpoint at {};
    WNDgetCursorPos(&at);
    EXPECT_EQ(at.x, 109) << "pulled into the inclusive rectangle";
    // Null lifts the confinement, so the same position that was pulled to 109 is now reached at
    // 300.
    WNDclipCursor(nullptr);
    WNDsetCursorPos(&outside);
    WNDgetCursorPos(&at);
    EXPECT_EQ(at.x, 300);
}

TEST_F(WindowServices, ScreenRestrictions)
{
    // Valid indexes run from 1 to 4. The accepted calls below return 0 as well, so the return
    // value does not tell them apart; GDIgetScreenRestriction does.
    EXPECT_EQ(GDIrestrictScreenRect(0, 5), 0);
    EXPECT_EQ(GDIrestrictScreenRect(5, 5), 0);
    EXPECT_EQ(GDIgetScreenRestriction(5), 0);
    EXPECT_EQ(GDIrestrictScreenRect(1, 10), 0);
    EXPECT_EQ(GDIrestrictScreenRect(2, 20), 0);
    EXPECT_EQ(GDIrestrictScreenRect(3, 30), 0);
    EXPECT_EQ(GDIrestrictScreenRect(4, 40), 0);
    EXPECT_EQ(GDIgetScreenRestriction(3), 30);

    struct Case {
        qulong flags;
        qrect expected;
    };
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The bands are 10 at the top, 20 at the bottom, 30 at the left and 40 at the right, and the
    // low four flags choose among them. 0xF turns 400 by 300 into 30, 10, 360, 280. With 0x40 the
    // area is the whole screen with inclusive edges, so a bottom band of 20 ends at height - 21;
    // adding 0x80 returns to the host.
    const Case cases[] = {
        { 0, { 0, 0, 400, 300 } }, // the host's client rectangle, right and bottom exclusive
        { 0xF, { 30, 10, 360, 280 } },
        { 0x1 | 0x8, { 0, 10, 360, 300 } },
        { 0x40, { 0, 0, screenWidth - 1, screenHeight - 1 } },
        { 0x40 | 0x80, { 0, 0, 400, 300 } },
        { 0x40 | 0x2, { 0, 0, screenWidth - 1, screenHeight - 21 } },
    };
    for (const Case& c : cases) {
        qrect rect {};
        GDIgetScreenRect(c.flags, &rect);
        EXPECT_EQ(rect.left, c.expected.left) << c.flags;
        EXPECT_EQ(rect.top, c.expected.top) << c.flags;
        EXPECT_EQ(rect.right, c.expected.right) << c.flags;
        EXPECT_EQ(rect.bottom, c.expected.bottom) << c.flags;
    }
    // Five pixels down lies within the top band of 10, so the point is outside only when flag 1
    // applies that band.
    qpoint inTopBand { 100, 5 };
    EXPECT_TRUE(GDIptInScreen(0, &inTopBand));
    EXPECT_FALSE(GDIptInScreen(1, &inTopBand));
    qpoint outside { 500, 5 };
    EXPECT_FALSE(GDIptInScreen(0, &outside));
    // The restrictions belong to the layer, not to a window, and would otherwise stay in force for
    // later callers.
    for (qshort index = 1; index <= 4; ++index)
        GDIrestrictScreenRect(index, 0);
}

TEST_F(WindowServices, SmallQuestions)
{
    qulong value = 0;
    EXPECT_TRUE(WNDgetOS(nullptr, 0x50000, &value));
    // Width in the high word with its top bit set, height in the low word: a 32 by 32 cursor gives
    // 0x80200020. Questions from 0x50000 to 0x5FFFF are answered; the neighbours on both sides and
    // a null result pointer are refused.
    EXPECT_EQ(value >> 16, static_cast<qulong>(GetSystemMetrics(SM_CXCURSOR)) | 0x8000);
    EXPECT_EQ(value & 0xFFFF, static_cast<qulong>(GetSystemMetrics(SM_CYCURSOR)));
    EXPECT_TRUE(WNDgetOS(nullptr, 0x5FFFF, &value));
    EXPECT_FALSE(WNDgetOS(nullptr, 0x4FFFF, &value));
    EXPECT_FALSE(WNDgetOS(nullptr, 0x60000, &value));
    EXPECT_FALSE(WNDgetOS(nullptr, 0x50000, nullptr));

    vxClockSetManual(500, 0);
    WNDdelay(0);
    EXPECT_EQ(GetTickCount(), 500u);
    WNDdelay(200);
    EXPECT_GE(GetTickCount(), 700u) << "waits on the clock, which a stepped clock lets pass";

    HWND a = component("a", nullptr, qrect { 10, 10, 109, 109 });
    HWND b = component("b", a, qrect { 5, 5, 24, 24 });
    // The enumeration reaches every descendant; the value carries a
    // pointer whole, and an enumeration may run inside another.
    struct Visit {
        std::vector<void*> seen;
        std::vector<void*> nested;
    };
    // Each visited window starts an enumeration of its own with the same parameter. From the host
    // the outer one sees a and b, and the inner one finds b under a and nothing under b. Returning
    // 1 carries on to the next window.
    const auto collect = WNDmakeEnumWindowsProc(
        [](void* window, intptr_t parameter) -> qbool {
            Visit* visit = reinterpret_cast<Visit*>(parameter);
            visit->seen.push_back(window);
            WNDenumChildWindows(
                window,
                [](void* child, intptr_t inner) -> qbool {
                    reinterpret_cast<Visit*>(inner)->nested.push_back(child);
                    return 1;
                },
                parameter);
            return 1;
        },
        nullptr);
    // On the heap, where an address may need more than 32 bits; a parameter cut to a long would
    // not lead back to it.
    auto visit = std::make_unique<Visit>();
    EXPECT_TRUE(WNDenumChildWindows(m_host, collect, reinterpret_cast<intptr_t>(visit.get())));
    EXPECT_EQ(visit->seen, (std::vector<void*> { a, b }));
    EXPECT_EQ(visit->nested, (std::vector<void*> { b }));
    visit->seen.clear();
    EXPECT_TRUE(WNDenumChildWindows(b, collect, reinterpret_cast<intptr_t>(visit.get()))) << "no child: true at once";
    EXPECT_TRUE(visit->seen.empty());

    void* found = nullptr;
    qushort hit = 0;
    // Inside both windows, as b starts at 10 + 5 = 15 and ends at 34; the innermost one has to be
    // found.
    qpoint overChild { 20, 20 };
    EXPECT_TRUE(WNDgetWindowFromPt(&found, &hit, &overChild));
    EXPECT_EQ(found, b);
    EXPECT_EQ(hit, HTCLIENT);
    qpoint overHost { 300, 250 };
    EXPECT_FALSE(WNDgetWindowFromPt(&found, &hit, &overHost)) << "the host is not a component window";

    HDC dc = WNDstartDraw(b);
    // Asked while the drawing is open, since the context belongs to b only until WNDendDraw.
    EXPECT_EQ(WNDwindowFromDC(dc), b);
    WNDendDraw(b, dc);
}

// Each plug-in instance starts the layers with its own main window; the
// first one may be deleted while a second one runs.
TEST_F(WindowServices, MainWindowOfTheInstanceThatRemains)
{
    // Both orders are needed: a layer that kept just the latest window would pass when the first
    // one goes, and one that kept just the first would pass when the second goes.
    for (bool firstGoesFirst : { true, false }) {
        HWND first = createHostWindow(100, 100, 200, 150);
        GDI_init(nullptr, nullptr, first, nullptr);
        WND_init(nullptr, nullptr, first);
        HWND second = createHostWindow(50, 60, 320, 240);
        GDI_init(nullptr, nullptr, second, nullptr);
        WND_init(nullptr, nullptr, second);

        HWND gone = firstGoesFirst ? first : second;
        HWND remaining = firstGoesFirst ? second : first;
        // The window is gone before the layers are told, and the term calls take no window, so the
        // layers have to find out for themselves which instance ended. One term call per layer
        // matches one of the two starts.
        DestroyWindow(gone);
        WND_term();
        GDI_term();

        RECT client {};
        GetClientRect(remaining, &client);
        qrect screen {};
        GDIgetScreenRect(0, &screen);
        EXPECT_EQ(screen.right, client.right) << firstGoesFirst;
        EXPECT_EQ(screen.bottom, client.bottom) << firstGoesFirst;
        qpoint origin { 0, 0 };
        // The value 1 stands for the main window and null for the screen here, so the origin maps
        // to the remaining window's place. Comparing with GetWindowRect works because the host's
        // client area begins at its window corner.
        WNDmapWindowPoint(reinterpret_cast<void*>(1), nullptr, &origin);
        RECT placed {};
        GetWindowRect(remaining, &placed);
        EXPECT_EQ(origin.x, placed.left) << firstGoesFirst;
        EXPECT_EQ(origin.y, placed.top) << firstGoesFirst;

        DestroyWindow(remaining);
        WND_term();
        GDI_term();
    }
    // The fixture's own main window is the one left.
    qrect screen {};
    GDIgetScreenRect(0, &screen);
    EXPECT_EQ(screen.right, 400);

    // The graphics layer alone keeps its instances' windows the same way.
    WND_term();
    HWND first = createHostWindow(100, 100, 200, 150);
    GDI_init(nullptr, nullptr, first, nullptr);
    DestroyWindow(first);
    GDI_term();
    GDIgetScreenRect(0, &screen);
    EXPECT_EQ(screen.right, 400) << "the fixture's window, not the deleted instance's";
    WND_init(nullptr, nullptr, m_host);
}

TEST_F(WindowServices, ThousandsOfWindowsLeaveNothingBehind)
{
    HWND parent = component("parent", nullptr, qrect { 0, 0, 299, 199 });
    vxPumpUntilIdle();
    // Counted after the parent exists and its messages are handled, so that the difference at the
    // end comes from the loop alone.
    const uint32_t before = vxHandleCountLive(VX_HANDLE_KIND_NONE);
    // One procedure object serves all the windows and is declared outside the loop, so it outlives
    // each of them.
    RecordingProc proc(m_log, RGB(0, 0, 0));
    for (int round = 0; round < 3000; ++round) {
        qrect area { round % 200, round % 100, round % 200 + 30, round % 100 + 20 };
        // The intervals 2, 3, 7 and 11 share no factor, so each combination of transparency,
        // caret, capture and pumping comes up within 462 rounds, and 3000 rounds go through them
        // more than six times.
        const qulong flags = (round % 3 == 0) ? kWNDflagTransparent : 0;
        void* window = WNDcreateWindow(parent, WS_CHILD | WS_VISIBLE, flags, &proc, &area, nullptr);
        ASSERT_TRUE(window) << round;
        void* inner = WNDcreateWindow(window, WS_CHILD | WS_VISIBLE, 0, &proc, &area, nullptr);
        ASSERT_TRUE(inner) << round;
        if (round % 7 == 0)
            WNDcreateCaret(inner, 1, 10);
        if (round % 11 == 0)
            WNDsetCapture(window, kWNDcaptureMouse | kWNDcaptureKeyboard);
        // On odd rounds the windows are destroyed with their messages still waiting, which must
        // not keep anything alive either.
        if (round % 2 == 0)
            vxPumpUntilIdle();
        // Only the outer window is destroyed by name. The inner one goes with it, along with a
        // caret it owns and a capture the outer one holds.
        ASSERT_TRUE(WNDdestroyWindow(window)) << round;
    }
    // Lets work that is still queued finish before the handles are counted.
    vxPumpUntilIdle();
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
    EXPECT_EQ(WNDgetCapture(kWNDcaptureMouse), nullptr);
    EXPECT_EQ(vxHandleCountLive(VX_HANDLE_KIND_NONE), before);
}

} // namespace
