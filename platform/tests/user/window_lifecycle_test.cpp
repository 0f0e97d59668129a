// Creating and destroying windows: message orders, refusals, the tree, and
// nothing left behind.

#include "user_test_support.h"

#if defined(__has_include) && __has_include(<sanitizer/allocator_interface.h>) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/allocator_interface.h>
// Drives windows from creation to destruction and checks the messages sent, the return values and
// last errors, and the state left behind. Where message order matters, a test builds its tree
// through the fixture's create(), starts recording, acts, and then compares the record with a
// table or searches a copy of it. Windows that exist only as background are made before recording
// starts, so their own creation stays out of the record. Tests that need a window to be refused,
// or thousands of windows, call CreateWindowExW directly, because the fixture keeps a name and a
// behaviour for each window until the test ends.
#define VX_TEST_HAS_ALLOCATOR_STATS 1
#endif

using namespace user_test;

namespace {

class WindowLifecycle : public UserTest { };

// Passed as the ignore set where a visible top-level window is made, so that the table there fixes
// the order of creation, showing and activation without depending on when painting takes place.
const std::set<UINT> kPaintMessages = { WM_PAINT, WM_NCPAINT, WM_ERASEBKGND, WM_GETTEXT };

// Covers a child that is visible by style under a hidden parent. WM_SIZE and WM_MOVE come before
// the parent hears of the child, and the show messages come last, although nothing reaches the
// screen.
TEST_F(WindowLifecycle, VisibleChildCreationSendsMessagesInOrder)
{
    HWND top = create("top", WS_POPUP, 0, 0, 200, 200);
    startRecording();
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, top, 0, 7);
    ASSERT_TRUE(child);
    // The notification packs the event into the low word of wParam and the child id into the high
    // word, so id 7 arrives as MAKEWPARAM(WM_CREATE, 7). WM_SIZE and WM_MOVE carry the client size
    // 30 by 40 and the position 10, 20 in the parent's client area.
    EXPECT_EQ(compare({
                  { child, WM_NCCREATE },
                  { child, WM_NCCALCSIZE, FALSE },
                  { child, WM_CREATE },
                  { child, WM_SIZE, SIZE_RESTORED, MAKELPARAM(30, 40) },
                  { child, WM_MOVE, 0, MAKELPARAM(10, 20) },
                  { top, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, 7), reinterpret_cast<LPARAM>(child) },
                  { child, WM_SHOWWINDOW, TRUE, 0 },
                  { child, WM_WINDOWPOSCHANGING },
                  { child, WM_WINDOWPOSCHANGED },
              }),
        "");
    EXPECT_TRUE(IsWindowVisible(child) == FALSE); // the parent is hidden
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetDlgCtrlID(child), 7);
}

// A sizable top-level window is asked for its size limits before WM_NCCREATE, so a procedure can
// receive WM_GETMINMAXINFO before it has set up any state of its own for the window.
TEST_F(WindowLifecycle, OverlappedWindowAsksMinMaxAndIsActivated)
{
    startRecording();
    HWND top = create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200);
    ASSERT_TRUE(top);
    // Activation and focus fall between WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED: the window
    // is already active and focused when it is told that its position has changed.
    EXPECT_EQ(compare(
                  {
                      { top, WM_GETMINMAXINFO },
                      { top, WM_NCCREATE },
                      { top, WM_NCCALCSIZE, FALSE },
                      { top, WM_CREATE },
                      { top, WM_SIZE },
                      { top, WM_MOVE },
                      { top, WM_SHOWWINDOW, TRUE },
                      { top, WM_WINDOWPOSCHANGING },
                      { top, WM_NCACTIVATE, TRUE },
                      { top, WM_ACTIVATE, WA_ACTIVE },
                      { top, WM_SETFOCUS },
                      { top, WM_WINDOWPOSCHANGED },
                  },
                  kPaintMessages),
        "");
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(GetFocus(), top);
    // The style passed to create() has no WS_CLIPSIBLINGS; creation adds it to a top-level window.
    EXPECT_EQ(GetWindowLongW(top, GWL_STYLE) & WS_CLIPSIBLINGS, static_cast<LONG>(WS_CLIPSIBLINGS));
    RECT client {};
    GetClientRect(top, &client);
    // Goes round trip: growing the client rectangle by the frame for the same style must give back
    // the 300 by 200 the window was created with. This fails if WM_NCCALCSIZE and
    // AdjustWindowRectEx disagree on the frame.
    RECT expected = client;
    AdjustWindowRectEx(&expected, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(expected.right - expected.left, 300);
    EXPECT_EQ(expected.bottom - expected.top, 200);
}

// The window being destroyed notifies its parent and is hidden while its whole subtree still
// exists. WM_DESTROY then runs from parent to child, but WM_NCDESTROY from child to parent, so a
// parent's last message comes after its children are gone.
TEST_F(WindowLifecycle, DestroyGoesParentFirstThenChildrenFirst)
{
    HWND top = create("top", WS_POPUP, 0, 0, 200, 200);
    HWND parent = create("parent", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, 0, 3);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent);
    startRecording();
    ASSERT_TRUE(DestroyWindow(parent));
    // Only the window passed to DestroyWindow notifies its parent and goes through the hiding
    // pair; the child inside it gets just its two destroy messages. Id 3 sits in the high word of
    // the notification.
    EXPECT_EQ(compare({
                  { top, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, 3), reinterpret_cast<LPARAM>(parent) },
                  { parent, WM_WINDOWPOSCHANGING },
                  { parent, WM_WINDOWPOSCHANGED },
                  { parent, WM_DESTROY },
                  { child, WM_DESTROY },
                  { child, WM_NCDESTROY },
                  { parent, WM_NCDESTROY },
              }),
        "");
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetWindow(top, GW_CHILD), nullptr);
}

// A destroyed window's children are taken as they stand when their turn
// comes: one that a sibling's WM_DESTROY moved to another window stays
// there, alive, and one that a sibling's WM_NCDESTROY made in the window
// goes with it instead of being left with a parent that is gone.
TEST_F(WindowLifecycle, DestroyTakesTheChildrenThereWhenTheirTurnComes)
{
    HWND top = create("top", WS_POPUP, 0, 0, 200, 200);
    HWND other = create("other", WS_POPUP, 0, 0, 100, 100);
    // The three children below are taken in creation order, because each new child goes to the
    // bottom of the z-order. That is why "first" can move its sibling away before the sibling's
    // turn, and "last" can add a window once the others are done.
    HWND parent = create("parent", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top);
    HWND first = create("first", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent);
    HWND moved = create("moved", WS_CHILD | WS_VISIBLE, 10, 0, 10, 10, parent);
    HWND last = create("last", WS_CHILD | WS_VISIBLE, 20, 0, 10, 10, parent);
    HWND made = nullptr;
    // Returns without setting *handled, so the test procedure goes on with its usual handling of
    // the message after the sibling has been moved.
    behaviour(first).extra = [&](HWND, UINT message, WPARAM, LPARAM, bool*) -> LRESULT {
        if (message == WM_DESTROY)
            SetParent(moved, other);
        return 0;
    };
    // Creates a child in a parent that has already had its WM_DESTROY. The variable is captured by
    // reference because the assertions below need the handle that is made here.
    behaviour(last).extra = [&](HWND, UINT message, WPARAM, LPARAM, bool*) -> LRESULT {
        if (message == WM_NCDESTROY && !made)
            made = create("made", WS_CHILD, 0, 0, 10, 10, parent);
        return 0;
    };
    startRecording();
    ASSERT_TRUE(DestroyWindow(parent));
    // Creation inside the dying parent has to succeed, otherwise the loop below would examine a
    // null handle and prove nothing about late children.
    ASSERT_TRUE(made);
    // One copy is taken after the destruction and all the counts use it. Handles of destroyed
    // windows serve here only as keys for comparison with the recorded entries.
    const auto messages = recorded();
    auto count = [&](HWND w, UINT m) {
        return std::count_if(messages.begin(), messages.end(),
            [&](const VxRecordedMessage& r) { return r.hwnd == w && r.message == m; });
    };
    EXPECT_TRUE(IsWindow(moved));
    EXPECT_EQ(GetParent(moved), other);
    EXPECT_EQ(count(moved, WM_DESTROY), 0);
    EXPECT_EQ(count(moved, WM_NCDESTROY), 0);
    // A count of exactly one catches both a window that was skipped and one that was torn down
    // twice, for example a late child reached by two passes over the children.
    for (HWND gone : { parent, first, last, made }) {
        EXPECT_FALSE(IsWindow(gone)) << m_names[gone];
        EXPECT_EQ(count(gone, WM_NCDESTROY), 1) << m_names[gone];
    }
    EXPECT_EQ(GetWindow(top, GW_CHILD), nullptr);
}

// Destroying a child that holds both focus and capture must release both. The focus goes to its
// parent and the capture goes to no window, and the child is told of each loss.
TEST_F(WindowLifecycle, FocusAndCaptureLeaveADestroyedWindow)
{
    HWND top = create("top", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    SetFocus(child);
    SetCapture(child);
    // A precondition for the checks below: if the child never had the focus, finding it on the
    // parent afterwards would say nothing about DestroyWindow.
    ASSERT_EQ(GetFocus(), child);
    startRecording();
    DestroyWindow(child);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetFocus(), top);
    const auto messages = recorded();
    // Looks for a message anywhere in the copy, because this test fixes that the messages are sent
    // and leaves their order open.
    auto has = [&](HWND w, UINT m) {
        return std::any_of(messages.begin(), messages.end(),
            [&](const VxRecordedMessage& r) { return r.hwnd == w && r.message == m; });
    };
    EXPECT_TRUE(has(child, WM_CAPTURECHANGED));
    EXPECT_TRUE(has(child, WM_KILLFOCUS));
    EXPECT_TRUE(has(top, WM_SETFOCUS));
}

// Tries refusal at WM_CREATE, at WM_NCCREATE, for an unknown class and for a child without a
// parent. The live handle count must end where it began, so a window that got halfway has to give
// its handle back.
TEST_F(WindowLifecycle, RefusedCreationLeavesNothing)
{
    const uint32_t before = vxHandleCountLive(VX_HANDLE_KIND_NONE);
    {
        // The behaviour is handed over as the creation parameter, since behaviour() can only look
        // up a window that already exists and the answer is needed during creation. It must
        // outlive the call, so it is declared before it in the same block.
        Behaviour refuse;
        refuse.createResult = -1;
        HWND window = CreateWindowExW(0, kClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, &refuse);
        EXPECT_EQ(window, nullptr);
    }
    {
        Behaviour refuse;
        // Claims only WM_NCCREATE as handled and answers it with FALSE, which ends creation before
        // WM_CREATE. Other messages fall through to the usual handling, and their return value
        // here does not count.
        refuse.extra = [](HWND, UINT message, WPARAM, LPARAM, bool* handled) -> LRESULT {
            *handled = message == WM_NCCREATE;
            return FALSE;
        };
        EXPECT_EQ(
            CreateWindowExW(0, kClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, &refuse), nullptr);
    }
    EXPECT_EQ(
        CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    // The last error is read directly after the failing call, before another call can replace it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    EXPECT_EQ(CreateWindowExW(0, kClassName, u"", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
    EXPECT_EQ(vxHandleCountLive(VX_HANDLE_KIND_NONE), before);
}

// A nonzero answer to HCBT_CREATEWND refuses the window; every other hook code gets 0 and goes
// ahead.
LRESULT CALLBACK cbtRefusingCreation(int code, WPARAM, LPARAM)
{
    return code == HCBT_CREATEWND ? 1 : 0;
}

// The hook is asked before the window's procedure hears anything, so a refused window leaves the
// record empty, without even a WM_NCCREATE. Once the hook is removed, the same kind of creation
// succeeds.
TEST_F(WindowLifecycle, CbtHookCanRefuseCreation)
{
    HHOOK hook = SetWindowsHookExW(WH_CBT, cbtRefusingCreation, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(hook);
    startRecording();
    EXPECT_EQ(create("refused", WS_POPUP, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(vxMessageRecorderCount(), 0u);
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    // The hook handle is used up by the first removal, so a second one must report failure.
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
    EXPECT_TRUE(create("accepted", WS_POPUP, 0, 0, 10, 10));
}

// Makes and destroys windows that still own a property, a timer, a posted message and a child, and
// checks that live handles, and heap bytes where they can be measured, do not grow.
TEST_F(WindowLifecycle, ThousandsOfWindowsLeaveNoHandleOrMemory)
{
    // Calls CreateWindowExW rather than create(), whose name and behaviour entries would stay
    // until the end of the test and be counted as growth. An ASSERT inside the lambda leaves only
    // the current round, not the test.
    auto round = [&](int count) {
        for (int i = 0; i < count; ++i) {
            HWND top = CreateWindowExW(0, kClassName, u"t", WS_POPUP | WS_VISIBLE, i % 300, i % 200, 50, 40, nullptr,
                nullptr, nullptr, nullptr);
            ASSERT_TRUE(top);
            HWND child = CreateWindowExW(
                0, kClassName, u"c", WS_CHILD | WS_VISIBLE, 1, 1, 10, 10, top, nullptr, nullptr, nullptr);
            ASSERT_TRUE(child);
            // The property, the timer and the posted message are never removed by hand; destroying
            // the parent has to clear them along with the child.
            SetPropW(child, u"p", reinterpret_cast<HANDLE>(1));
            SetTimer(child, 1, 100, nullptr);
            PostMessageW(child, WM_USER, 0, 0);
            HDC dc = GetDC(child);
            ReleaseDC(child, dc);
            // Odd passes handle the waiting messages before the destruction. Even passes destroy
            // the windows while the messages are still queued, so both the delivered and the
            // discarded path are exercised.
            if (i % 2)
                vxPumpUntilIdle();
            ASSERT_TRUE(DestroyWindow(top));
        }
        vxPumpUntilIdle();
    };
    // A warm-up round before the baselines are taken, so that storage allocated once and kept for
    // reuse is not mistaken for a leak.
    round(100);
    const uint32_t handlesBefore = vxHandleCountLive(VX_HANDLE_KIND_NONE);
#ifdef VX_TEST_HAS_ALLOCATOR_STATS
    const size_t bytesBefore = __sanitizer_get_current_allocated_bytes();
#endif
    round(3000);
    EXPECT_EQ(vxHandleCountLive(VX_HANDLE_KIND_NONE), handlesBefore);
#ifdef VX_TEST_HAS_ALLOCATOR_STATS
    const size_t bytesAfter = __sanitizer_get_current_allocated_bytes();
    // The allowance is 65,536 bytes for 3000 passes, a little under 22 bytes per pass, so even a
    // small block lost on each pass goes over it.
    EXPECT_LT(bytesAfter, bytesBefore + 64 * 1024) << bytesAfter - bytesBefore << " bytes more";
#endif
}

// Builds top with the children first and second, and a grandchild under second, then checks the
// same tree through sibling links, ancestors, ids and enumeration, before and after the z-order
// and a parent change.
TEST_F(WindowLifecycle, TreeRelationsAndZOrder)
{
    HWND top = create("top", WS_POPUP, 0, 0, 200, 200);
    HWND first = create("first", WS_CHILD, 0, 0, 10, 10, top, 0, 1);
    HWND second = create("second", WS_CHILD, 0, 0, 10, 10, top, 0, 2);
    HWND grandchild = create("grandchild", WS_CHILD, 0, 0, 5, 5, second);
    // Children are created at the bottom of the z-order.
    EXPECT_EQ(GetWindow(top, GW_CHILD), first);
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);
    EXPECT_EQ(GetWindow(first, GW_HWNDLAST), second);
    EXPECT_EQ(GetTopWindow(top), first);
    EXPECT_TRUE(IsChild(top, grandchild));
    EXPECT_FALSE(IsChild(grandchild, top));
    EXPECT_EQ(GetAncestor(grandchild, GA_PARENT), second);
    EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), top);
    EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
    EXPECT_EQ(GetDlgItem(top, 2), second);

    // Changes only the z-order; the zero position and size are ignored because of the two flags.
    SetWindowPos(second, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(top, GW_CHILD), second);

    std::vector<HWND> all;
    EnumChildWindows(
        top,
        [](HWND w, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    // Enumeration goes top to bottom in z-order and visits a child's own children before its next
    // sibling. With second raised, the grandchild therefore comes between second and first.
    EXPECT_EQ(all, (std::vector<HWND> { second, grandchild, first }));

    HWND other = create("other", WS_POPUP, 0, 0, 10, 10);
    // SetParent returns the former parent, here top, and not the new one.
    EXPECT_EQ(SetParent(first, other), top);
    EXPECT_EQ(GetParent(first), other);
    EXPECT_EQ(FindWindowW(kClassName, u"other"), other);
    EXPECT_EQ(FindWindowW(nullptr, u"nothing"), nullptr);
    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(top, &process), GetCurrentThreadId());
    EXPECT_EQ(process, GetCurrentProcessId());
}

// Answers one private message itself and passes the rest to the procedure it replaced, which it
// finds in the window's "previous" property.
LRESULT CALLBACK subclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, u"previous"));
    if (message == WM_USER + 5)
        return 1234;
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

TEST_F(WindowLifecycle, WindowValuesSubclassingAndProperties)
{
    HWND window = create("window", WS_POPUP, 0, 0, 10, 10, nullptr, 0, 0);
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProcedure)));
    EXPECT_EQ(previous, testProcedure);
    // Follows the replacement at once, because subclassProcedure reads this property on each
    // message to know where to forward it.
    SetPropW(window, u"previous", reinterpret_cast<HANDLE>(previous));
    EXPECT_EQ(SendMessageW(window, WM_USER + 5, 0, 0), 1234);
    EXPECT_EQ(GetPropW(window, u"PREVIOUS"), reinterpret_cast<HANDLE>(previous));
    EXPECT_TRUE(SetWindowTextW(window, u"title"));
    WCHAR text[16] {};
    EXPECT_EQ(GetWindowTextW(window, text, 16), 5);
    EXPECT_EQ(std::u16string(text), u"title");
    EXPECT_EQ(GetWindowTextLengthW(window), 5);

    // Extra bytes: 16 in the test class.
    EXPECT_EQ(SetWindowLongPtrW(window, 8, 77), 0);
    EXPECT_EQ(GetWindowLongPtrW(window, 8), 77);
    EXPECT_EQ(SetWindowLongW(window, 12, 5), 0);
    EXPECT_EQ(GetWindowLongW(window, 12), 5);
    // Zero is also a valid stored value, so the error is cleared first and then tells a refusal
    // apart. Eight bytes from offset 12 would end at 20, past the 16 there are.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(window, 12), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    // A procedure address does not fit in a LONG, so the 32-bit getter refuses this index.
    EXPECT_EQ(GetWindowLongW(window, GWLP_WNDPROC), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

    startRecording();
    SetWindowLongW(window, GWL_EXSTYLE, WS_EX_TRANSPARENT);
    EXPECT_EQ(compare({ { window, WM_STYLECHANGING, static_cast<WPARAM>(GWL_EXSTYLE) },
                  { window, WM_STYLECHANGED, static_cast<WPARAM>(GWL_EXSTYLE) } }),
        "");
    EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE), static_cast<LONG>(WS_EX_TRANSPARENT));

    EXPECT_EQ(EnumPropsW(window, [](HWND, LPCWSTR, HANDLE) -> BOOL { return TRUE; }), TRUE);
    EXPECT_EQ(RemovePropW(window, u"previous"), reinterpret_cast<HANDLE>(previous));
    EXPECT_EQ(GetPropW(window, u"previous"), nullptr);
    // EnumPropsW returns the callback's last answer, TRUE above, and -1 when there is no property
    // to call it for. This shows that "previous" was the only one.
    EXPECT_EQ(EnumPropsW(window, [](HWND, LPCWSTR, HANDLE) -> BOOL { return TRUE; }), -1);
}

// String names match regardless of case but only at full length, while atom names match by number.
// Five calls to SetPropW leave four properties, because "NAME" overwrites the value under "Name".
TEST_F(WindowLifecycle, PropertyNamesMatchWithoutCaseAndApartFromAtoms)
{
    HWND window = create("window", WS_POPUP, 0, 0, 10, 10, nullptr, 0, 0);
    auto handle = [](int value) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(value)); };
    // A pointer value that fits in 16 bits is taken as an atom and is never read as a string.
    const auto atom = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0xC123));
    ASSERT_TRUE(SetPropW(window, u"Name", handle(1)));
    ASSERT_TRUE(SetPropW(window, u"Names", handle(2)));
    ASSERT_TRUE(SetPropW(window, u"\u00C0b", handle(3)));
    ASSERT_TRUE(SetPropW(window, atom, handle(4)));
    ASSERT_TRUE(SetPropW(window, u"NAME", handle(5))); // replaces "Name"

    struct Case {
        LPCWSTR name;
        HANDLE expected;
    };
    const Case cases[] = {
        { u"name", handle(5) },
        { u"nAMES", handle(2) },
        { u"Nam", nullptr },
        { u"NameX", nullptr },
        { u"\u00E0B", handle(3) }, // Latin-1 letters fold too
        { u"\u00E1b", nullptr },
        { atom, handle(4) },
        { reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0xC124)), nullptr },
        { u"", nullptr },
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GetPropW(window, cases[i].name), cases[i].expected) << "case " << i;

    EXPECT_EQ(RemovePropW(window, u"names"), handle(2));
    EXPECT_EQ(GetPropW(window, u"Names"), nullptr);
    EXPECT_EQ(GetPropW(window, u"Name"), handle(5));
    EXPECT_EQ(RemovePropW(window, atom), handle(4));
    EXPECT_EQ(RemovePropW(window, atom), nullptr);

    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(GetPropW(window, u"Name"), nullptr);
    // Cleared first so that the error checked below must come from SetPropW on the destroyed
    // window.
    SetLastError(0);
    EXPECT_FALSE(SetPropW(window, u"Name", handle(1)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(RemovePropW(window, u"Name"), nullptr);
}

// Sends each message to the default procedure three times: for a live window, a destroyed one and
// a null one. The last two must answer 0 even where the live window gives another value, and none
// may touch the last error.
TEST_F(WindowLifecycle, DefaultProcedureAnswers)
{
    HWND window = create("window", WS_POPUP, 0, 0, 40, 30, nullptr, 0, 0);
    ASSERT_TRUE(SetWindowTextW(window, u"abc"));
    HWND dead = create("dead", WS_POPUP, 0, 0, 10, 10, nullptr, 0, 0);
    ASSERT_TRUE(DestroyWindow(dead));

    WCHAR text[8] {};
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    };
    const Case cases[] = {
        { WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), 3 },
        { WM_GETTEXT, 0, reinterpret_cast<LPARAM>(text), 0 },
        { WM_QUERYOPEN, 0, 0, TRUE },
        { WM_QUERYENDSESSION, 0, 0, TRUE },
        { WM_GETTEXTLENGTH, 0, 0, 3 },
        { WM_MOUSEACTIVATE, 0, 0, MA_ACTIVATE },
        { WM_NCHITTEST, 0, MAKELPARAM(5, 5), HTCLIENT },
        { WM_NCACTIVATE, TRUE, 0, TRUE },
        { WM_USER, 1, 2, 0 },
        { WM_APP + 7, 0, 0, 0 },
        { WM_TIMER, 1, 0, 0 },
        { WM_COMMAND, 1, 0, 0 },
        { 0xC000, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        SetLastError(1234);
        EXPECT_EQ(DefWindowProcW(window, c.message, c.wParam, c.lParam), c.expected) << std::hex << c.message;
        EXPECT_EQ(DefWindowProcW(dead, c.message, c.wParam, c.lParam), 0) << std::hex << c.message;
        EXPECT_EQ(DefWindowProcW(nullptr, c.message, c.wParam, c.lParam), 0) << std::hex << c.message;
        EXPECT_EQ(GetLastError(), 1234u) << std::hex << c.message;
    }
    // Only the first case writes to the buffer. The text would differ if the zero-length request,
    // or a request to the destroyed or null window, had written to it.
    EXPECT_EQ(std::u16string(text), u"abc");
}

TEST_F(WindowLifecycle, ClassRegistrationRules)
{
    WNDCLASSEXW info {};
    info.cbSize = sizeof(info);
    info.lpfnWndProc = DefWindowProcW;
    info.lpszClassName = u"VxSecondClass";
    // Room for exactly one LONG_PTR, which is stored and read back at offset 0 below.
    info.cbClsExtra = 8;
    ATOM atom = RegisterClassExW(&info);
    ASSERT_NE(atom, 0);
    EXPECT_GE(atom, 0xC000);
    EXPECT_EQ(RegisterClassExW(&info), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    // The class is still registered here, so getting ERROR_INVALID_PARAMETER shows that the
    // structure size is checked before the name.
    info.cbSize = 0;
    EXPECT_EQ(RegisterClassExW(&info), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HWND window = CreateWindowExW(0, MAKEINTATOM(atom), u"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    WCHAR name[32] {};
    EXPECT_EQ(GetClassNameW(window, name, 32), 13);
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_WNDPROC), reinterpret_cast<ULONG_PTR>(DefWindowProcW));
    EXPECT_EQ(SetClassLongPtrW(window, 0, 99), 0u);
    EXPECT_EQ(GetClassLongPtrW(window, 0), 99u);
    // A class cannot be unregistered while one of its windows exists, so the window has to be
    // destroyed before the second attempt.
    EXPECT_FALSE(UnregisterClassW(u"VxSecondClass", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassW(u"VxSecondClass", nullptr));
    EXPECT_FALSE(GetClassInfoExW(nullptr, u"VxSecondClass", &info));
}

// EnableWindow returns whether the window was disabled before, and ShowWindow whether it was
// visible before. Calls that change nothing send nothing, so six calls give only the two enable
// messages and two groups of three for showing and hiding.
TEST_F(WindowLifecycle, EnableAndShowSendTheirMessages)
{
    HWND top = create("top", WS_POPUP, 0, 0, 100, 100);
    HWND child = create("child", WS_CHILD, 0, 0, 10, 10, top);
    startRecording();
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_TRUE(EnableWindow(child, FALSE)); // already disabled: no message
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE));
    EXPECT_FALSE(ShowWindow(child, SW_SHOW));
    EXPECT_TRUE(ShowWindow(child, SW_SHOW));
    EXPECT_TRUE(ShowWindow(child, SW_HIDE));
    EXPECT_EQ(compare({
                  { child, WM_ENABLE, FALSE },
                  { child, WM_ENABLE, TRUE },
                  { child, WM_SHOWWINDOW, TRUE },
                  { child, WM_WINDOWPOSCHANGING },
                  { child, WM_WINDOWPOSCHANGED },
                  { child, WM_SHOWWINDOW, FALSE },
                  { child, WM_WINDOWPOSCHANGING },
                  { child, WM_WINDOWPOSCHANGED },
              }),
        "");
}

} // namespace
