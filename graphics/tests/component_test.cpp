// Window components: docking along the parent's edges and after a resize,
// the rules for adding, retyping and moving them, plain children floating
// with their parent's edges, the grow box, and dragging the edge between
// two components with the mouse.

#include "frame_test_support.h"

#include "tulbgui/gdi_init.h"
#include "vx/win_system.h"

using namespace frame_test;

namespace {

class Components : public FrameTest { };

TEST_F(Components, DockedComponentsKeepTheirEdgesAfterAResize)
{
    HWND parent = bordered("parent", nullptr, qrect { 10, 10, 309, 209 }, border(0));
    ASSERT_TRUE(parent);
    struct Row {
        const char* name;
        qulong type;
        qlong size;
        qrect before; // in a 300 x 200 client area
        qrect after; // in 400 x 250
    };
    const Row rows[] = {
        { "top bar", kWNDcomponentTopBar, 30, { 0, 0, 299, 29 }, { 0, 0, 399, 29 } },
        { "bottom bar", kWNDcomponentBottomBar, 20, { 0, 180, 299, 199 }, { 0, 230, 399, 249 } },
        { "left", kWNDcomponentLeft, 30, { 0, 30, 29, 179 }, { 0, 30, 29, 229 } },
        { "right", kWNDcomponentRight, 30, { 270, 30, 299, 179 }, { 370, 30, 399, 229 } },
        // The heading starts where the main area starts; the corner ends
        // where the vertical heading ends.
        { "heading across", kWNDcomponentHorzHeading, 20, { 50, 30, 269, 49 }, { 50, 30, 369, 49 } },
        { "heading down", kWNDcomponentVertHeading, 20, { 30, 50, 49, 179 }, { 30, 50, 49, 229 } },
        { "corner", kWNDcomponentCorner, 20, { 30, 30, 49, 49 }, { 30, 30, 49, 49 } },
        { "main", kWNDcomponentMain, 0, { 50, 50, 269, 179 }, { 50, 50, 369, 229 } },
    };
    std::vector<HWND> windows;
    for (const Row& row : rows) {
        windows.push_back(addComponent(row.name, parent, row.type, row.size));
        ASSERT_TRUE(windows.back()) << row.name;
    }
    EXPECT_EQ(WNDgetWindowLong(parent, kWNDlongFlags) & kWNDcomponentMask, 0u) << "flags read without types";
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(placeOf(windows[i]), rows[i].before) << rows[i].name;

    EXPECT_TRUE(WNDmoveWindow(parent, 10, 10, 400, 250, 1));
    vxPumpUntilIdle();
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(placeOf(windows[i]), rows[i].after) << rows[i].name;
}

TEST_F(Components, HiddenComponentsTakeNoSpaceButTheMainArea)
{
    HWND parent = bordered("parent", nullptr, qrect { 0, 0, 199, 99 }, border(2));
    HWND top = addComponent("top", parent, kWNDcomponentTopBar, 30);
    HWND left = addComponent("left", parent, kWNDcomponentLeft, 40);
    HWND main = addComponent("main", parent, kWNDcomponentMain);
    ASSERT_TRUE(parent && top && left && main);
    EXPECT_EQ(placeOf(main), (qrect { 40, 30, 195, 95 })) << "inside the border";
    WNDshowWindow(left, SW_HIDE);
    EXPECT_EQ(placeOf(main), (qrect { 0, 30, 195, 95 }));
    WNDshowWindow(top, SW_HIDE);
    WNDshowWindow(main, SW_HIDE);
    WNDmoveWindow(parent, 0, 0, 150, 80, 1);
    EXPECT_EQ(placeOf(main), (qrect { 0, 0, 145, 75 })) << "laid out although hidden";
}

TEST_F(Components, RulesForAddingRetypingAndMoving)
{
    HWND parent = bordered("parent", nullptr, qrect { 0, 0, 199, 149 }, border(0));
    ASSERT_TRUE(parent);
    HWND main = addComponent("main", parent, kWNDcomponentMain);
    ASSERT_TRUE(main);
    EXPECT_EQ(placeOf(main), (qrect { 0, 0, 199, 149 })) << "the 50-pixel default is stretched";
    EXPECT_FALSE(addComponent("second main", parent, kWNDcomponentMain)) << "one of each type";
    EXPECT_FALSE(addComponent("unknown", parent, 0x30));
    EXPECT_FALSE(addComponent("plain", parent, kWNDcomponentPlain));

    HWND strip = addComponent("strip", parent, kWNDcomponentTop);
    ASSERT_TRUE(strip);
    EXPECT_EQ(placeOf(strip).bottom - placeOf(strip).top + 1, 0) << "type 0x20 defaults to no height";
    WNDremoveWindowComponents(parent, kWNDcomponentTop);
    EXPECT_FALSE(IsWindow(strip));
    EXPECT_EQ(WNDgetWindowComponent(parent, kWNDcomponentTop), nullptr);
    qrect asked { 5, 5, 4, 4 };
    HWND bar = static_cast<HWND>(
        WNDaddWindowComponent(parent, kWNDcomponentTopBar, kVisibleChild, 0, &object(main), &asked, nullptr));
    ASSERT_TRUE(bar) << "the type can be added again";
    EXPECT_EQ(asked, (qrect { 5, 5, 34, 34 })) << "a size of 0 is replaced by the default and written back";
    EXPECT_EQ(placeOf(bar), (qrect { 0, 0, 199, 29 }));
    EXPECT_EQ(placeOf(main), (qrect { 0, 30, 199, 149 }));
    EXPECT_EQ(WNDnextWindowComponent(parent, nullptr, kWNDcomponentDocked), bar) << "from the top of the z-order";
    EXPECT_EQ(WNDnextWindowComponent(parent, bar, kWNDcomponentDocked), main);
    EXPECT_EQ(WNDnextWindowComponent(parent, main, kWNDcomponentDocked), nullptr);

    // A top-docked component keeps its left, top and width; its height
    // follows the call and the parent is laid out again.
    EXPECT_TRUE(WNDmoveWindow(bar, 40, 50, 20, 45, 1));
    EXPECT_EQ(placeOf(bar), (qrect { 0, 0, 199, 44 }));
    EXPECT_EQ(placeOf(main), (qrect { 0, 45, 199, 149 }));
    EXPECT_TRUE(WNDsetWindowPos(main, nullptr, 3, 3, 10, 10, SWP_NOZORDER));
    EXPECT_EQ(placeOf(main), (qrect { 0, 45, 199, 149 })) << "the main area cannot be moved by its owner";

    // The corner needs a heading.
    EXPECT_FALSE(WNDchangeComponentId(bar, kWNDcomponentCorner));
    EXPECT_EQ(WNDgetWindowLong(bar, kWNDlongComponentType), kWNDcomponentTopBar) << "refusal changes nothing";
    EXPECT_FALSE(WNDchangeComponentId(bar, kWNDcomponentMain)) << "taken by another child";
    EXPECT_TRUE(WNDchangeComponentId(bar, kWNDcomponentHorzHeading));
    HWND corner = component("corner", parent, qrect { 0, 0, 9, 9 });
    EXPECT_TRUE(WNDchangeComponentId(corner, kWNDcomponentCorner));
    EXPECT_EQ(placeOf(corner), (qrect { 0, 0, 49, 44 })) << "49 pixels past its left without a vertical heading";
    EXPECT_TRUE(WNDchangeComponentId(corner, kWNDcomponentPlain));
    EXPECT_EQ(WNDgetWindowComponent(parent, kWNDcomponentCorner), nullptr);

    // Reparenting carries the type along when the new parent allows it.
    HWND other = bordered("other", nullptr, qrect { 210, 0, 309, 99 }, border(0));
    EXPECT_EQ(WNDsetParent(bar, other), parent);
    EXPECT_EQ(WNDsetParent(bar, other), nullptr) << "already the parent";
    EXPECT_EQ(WNDgetWindowComponent(other, kWNDcomponentHorzHeading), bar);
    EXPECT_EQ(WNDgetWindowComponent(parent, kWNDcomponentHorzHeading), nullptr);
    EXPECT_EQ(placeOf(main), (qrect { 0, 0, 199, 149 }));
}

TEST_F(Components, PlainChildrenFloatWithTheirParent)
{
    HWND parent = bordered("parent", nullptr, qrect { 0, 0, 199, 99 }, border(0));
    ASSERT_TRUE(parent);
    struct Row {
        const char* name;
        qulong flags;
        qrect before;
        qrect after; // the parent 40 wider and 20 higher
    };
    const Row rows[] = {
        { "fixed", 0, { 10, 10, 29, 29 }, { 10, 10, 29, 29 } },
        { "right edge", kWNDfloatRight, { 10, 40, 59, 49 }, { 10, 40, 99, 49 } },
        { "moves right", kWNDfloatMoveRight, { 150, 10, 189, 29 }, { 190, 10, 229, 29 } },
        { "bottom edge", kWNDfloatBottomMin, { 70, 10, 89, 69 }, { 70, 10, 89, 89 } },
        { "moves down", kWNDfloatMoveBottom, { 100, 60, 119, 79 }, { 100, 80, 119, 99 } },
        { "both edges", kWNDfloatRightMin | kWNDfloatBottom, { 130, 40, 149, 59 }, { 130, 40, 189, 79 } },
        { "no float", kWNDfloatRight | kWNDflagNoFloat, { 10, 80, 29, 89 }, { 10, 80, 29, 89 } },
    };
    std::vector<HWND> windows;
    for (const Row& row : rows) {
        windows.push_back(component(row.name, parent, row.before, row.flags));
        ASSERT_TRUE(windows.back());
        EXPECT_EQ(WNDgetFloat(windows.back()), row.flags & kWNDfloatMask);
    }
    // The growing child passes its own growth on to its children.
    HWND inner = component("inner", windows[5], qrect { 2, 2, 11, 11 }, kWNDfloatRight);
    ASSERT_TRUE(inner);
    WNDmoveWindow(parent, 0, 0, 240, 120, 1);
    vxPumpUntilIdle();
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(placeOf(windows[i]), rows[i].after) << rows[i].name;
    EXPECT_EQ(placeOf(inner), (qrect { 2, 2, 51, 11 }));

    WNDsetFloat(windows[0], kWNDfloatMoveRight);
    EXPECT_EQ(WNDgetFloat(windows[0]), kWNDfloatMoveRight);
    WNDfloatChildren(parent, -40, 0);
    EXPECT_EQ(placeOf(windows[0]), (qrect { -30, 10, -11, 29 }));
}

TEST_F(Components, GrowBoxGoesToTheFirstBottomComponentThatTakesIt)
{
    HWND parent = bordered("parent", nullptr, qrect { 0, 0, 199, 149 }, border(0), kWNDflagGrowBoxHost);
    ASSERT_TRUE(parent);
    HWND main = addComponent("main", parent, kWNDcomponentMain);
    HWND bar = addComponent("bar", parent, kWNDcomponentBottomBar, 20);
    ASSERT_TRUE(main && bar);
    qlong mayShow = 1;
    object(bar).handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<qlong> {
        if (message != WNDM_GROWBOX)
            return std::nullopt;
        return wParam == 0 ? mayShow : 1;
    };
    m_log.start();
    WNDmoveWindow(parent, 0, 0, 220, 150, 1);
    EXPECT_TRUE(WNDgetWindowLong(bar, kWNDlongFlags) & kWNDflagShowsGrowBox);
    EXPECT_FALSE(WNDgetWindowLong(main, kWNDlongFlags) & kWNDflagShowsGrowBox);
    // Every layout pass asks again; the bar is told once that it got it.
    int asked = 0;
    int told = 0;
    for (const window_test::Delivered& entry : m_log.entries()) {
        if (entry.message == WNDM_GROWBOX) {
            EXPECT_EQ(entry.window, bar);
            asked += entry.wParam == 0;
            told += entry.wParam == 2;
        }
    }
    EXPECT_GE(asked, 1);
    EXPECT_EQ(told, 1);
    qrect box {};
    EXPECT_TRUE(WNDgetGrowBoxRect(bar, &box));
    EXPECT_EQ(box.right, 219);
    EXPECT_EQ(box.bottom, 19);
    EXPECT_LT(box.left, box.right);
    RECT area {};
    GetWindowRect(bar, &area);
    EXPECT_EQ(SendMessageW(bar, WM_NCHITTEST, 0, MAKELPARAM(area.right - 1, area.bottom - 1)), HTBOTTOMRIGHT);
    // Not while the host's window is maximised.
    ShowWindow(m_host, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(m_host));
    EXPECT_NE(SendMessageW(bar, WM_NCHITTEST, 0, MAKELPARAM(area.right - 1, area.bottom - 1)), HTBOTTOMRIGHT);
    ShowWindow(m_host, SW_RESTORE);

    // An answer of 2 stops the search without a grow box.
    mayShow = 2;
    WNDmoveWindow(parent, 0, 0, 200, 150, 1);
    EXPECT_FALSE(WNDgetWindowLong(bar, kWNDlongFlags) & kWNDflagShowsGrowBox);
    EXPECT_FALSE(WNDgetWindowLong(main, kWNDlongFlags) & kWNDflagShowsGrowBox);
    EXPECT_FALSE(WNDgetGrowBoxRect(bar, &box));
}

// The size-box bitmap that gives the grow box its size is the layer's own
// for one run: a later run (the next instance of a page) gets it again.
TEST_F(Components, GrowBoxHasTheSameSizeInALaterRunOfTheLayer)
{
    qrect first {};
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            WND_term();
            GDI_term();
            GDI_init(nullptr, nullptr, m_host, nullptr);
            WND_init(nullptr, nullptr, m_host);
        }
        HWND parent = bordered("parent", nullptr, qrect { 0, 0, 199, 149 }, border(0), kWNDflagGrowBoxHost);
        ASSERT_TRUE(parent);
        HWND bar = addComponent("bar", parent, kWNDcomponentBottomBar, 20);
        ASSERT_TRUE(addComponent("main", parent, kWNDcomponentMain) && bar);
        object(bar).handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<qlong> {
            return message == WNDM_GROWBOX ? std::optional<qlong>(1) : std::nullopt;
        };
        WNDmoveWindow(parent, 0, 0, 220, 150, 1);
        qrect box {};
        ASSERT_TRUE(WNDgetGrowBoxRect(bar, &box)) << run;
        EXPECT_LT(box.left, box.right) << run;
        if (run == 0)
            first = box;
        else
            EXPECT_EQ(box, first);
        EXPECT_TRUE(WNDdestroyWindow(parent));
        vxPumpUntilIdle();
    }
}

// The left pane's right edge is dragged with scripted mouse input: the
// pane follows within its minimum and maximum track size and the main
// area keeps its edge at the pane's.
TEST_F(Components, DraggingASizeableEdge)
{
    HWND parent = bordered("parent", nullptr, qrect { 20, 20, 319, 219 }, border(0));
    ASSERT_TRUE(parent);
    HWND pane = addComponent("pane", parent, kWNDcomponentLeft, 60, kWNDflagSizeable);
    HWND main = addComponent("main", parent, kWNDcomponentMain);
    ASSERT_TRUE(pane && main);
    vxPumpUntilIdle();

    // The main area's first column is on the edge it shares with the pane.
    vxInputMouseMove(80, 120);
    vxPumpUntilIdle();
    EXPECT_EQ(WNDgetCursor(), kWNDcursorSizeHorz);

    m_log.start();
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxInputMouseMove(100, 130);
    vxInputMouseMove(120, 125);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    EXPECT_EQ(placeOf(pane), (qrect { 0, 0, 99, 199 }));
    EXPECT_EQ(placeOf(main), (qrect { 100, 0, 299, 199 }));
    EXPECT_EQ(compare({ { pane, WNDM_EDGESIZED, 1 }, { pane, WNDM_EDGESIZED, 1 } },
                  { WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE, WM_PAINT, WM_ERASEBKGND,
                      WM_GETMINMAXINFO, WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONUP, WM_NCHITTEST, WM_MOUSEACTIVATE }),
        "");

    // Below the minimum it stops at the minimum, and never goes past the
    // maximum: what the main area needs is left to it.
    WNDminMaxInfo limits {};
    WNDgetMinMaxInfo(pane, &limits);
    EXPECT_EQ(limits.minTrackSize.x, 4);
    EXPECT_EQ(limits.maxTrackSize.x, 296);
    for (const int target : { 0, 399 }) {
        RECT edge {};
        GetWindowRect(main, &edge);
        vxInputMouseMove(edge.left, 120);
        vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
        vxInputMouseMove(target, 120);
        vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
        vxPumpUntilIdle();
        EXPECT_EQ(placeOf(pane).right + 1, target == 0 ? 4 : 296);
        EXPECT_EQ(placeOf(main).left, placeOf(pane).right + 1);
    }

    // An edge that is not sizeable is left to the window.
    vxInputMouseMove(20 + 100, 100);
    vxPumpUntilIdle();
    WNDsetWindowLong(pane, kWNDlongFlags, WNDgetWindowLong(pane, kWNDlongFlags) & ~kWNDflagSizeable);
    WNDsetCursor(kWNDcursorArrow);
    RECT edge {};
    GetWindowRect(main, &edge);
    vxInputMouseMove(edge.left, 110);
    vxPumpUntilIdle();
    EXPECT_NE(WNDgetCursor(), kWNDcursorSizeHorz);
}

// Which component a drag of an edge resizes, for every docked kind and
// the corner: each row presses on one edge of one component (the mouse
// over that component's first or last row or column), drags 4 pixels on,
// and checks which component moved which of its edges. Each row gets a
// fresh layout: from the top Top, TopBar, TopStrip, the heading across;
// from the bottom BottomBar, Bottom; from the left Left, the heading down,
// with the corner where the headings meet; all sizeable.
TEST_F(Components, EdgeOwnersOfTopBottomAndCornerComponents)
{
    enum Kind { kTop, kTopBar, kTopStrip, kAcross, kBottomBar, kBottom, kLeft, kDown, kCorner, kMain, kKinds };
    const qulong types[kKinds] = { kWNDcomponentTop, kWNDcomponentTopBar, kWNDcomponentTopStrip,
        kWNDcomponentHorzHeading, kWNDcomponentBottomBar, kWNDcomponentBottom, kWNDcomponentLeft,
        kWNDcomponentVertHeading, kWNDcomponentCorner, kWNDcomponentMain };
    const qlong sizes[kKinds] = { 20, 20, 20, 20, 20, 20, 30, 20, 20, 0 };
    enum Edge { kLeading, kTrailing };
    enum Moved { kNone, kLeadingMoves, kTrailingMoves };
    struct Row {
        const char* name;
        Kind pressed;
        bool vertical; // the top or bottom edge
        Edge edge;
        Kind owner;
        Moved moved;
        Kind hidden = kKinds;
    };
    const Row rows[] = {
        { "top of Top", kTop, true, kLeading, kMain, kNone },
        { "top of TopBar", kTopBar, true, kLeading, kTop, kTrailingMoves },
        { "top of TopStrip", kTopStrip, true, kLeading, kTopBar, kTrailingMoves },
        { "top of TopStrip, TopBar hidden", kTopStrip, true, kLeading, kTop, kTrailingMoves, kTopBar },
        { "top of the heading across", kAcross, true, kLeading, kTopStrip, kTrailingMoves },
        { "top of the main area", kMain, true, kLeading, kAcross, kTrailingMoves },
        { "top of the main area, heading hidden", kMain, true, kLeading, kTopStrip, kTrailingMoves, kAcross },
        { "bottom of TopBar", kTopBar, true, kTrailing, kTopBar, kTrailingMoves },
        { "bottom of the heading across", kAcross, true, kTrailing, kAcross, kTrailingMoves },
        { "top of Bottom", kBottom, true, kLeading, kBottom, kLeadingMoves },
        { "top of BottomBar", kBottomBar, true, kLeading, kBottomBar, kLeadingMoves },
        { "bottom of the main area", kMain, true, kTrailing, kBottom, kLeadingMoves },
        { "bottom of the main area, Bottom hidden", kMain, true, kTrailing, kBottomBar, kLeadingMoves, kBottom },
        { "bottom of Bottom", kBottom, true, kTrailing, kBottomBar, kLeadingMoves },
        { "bottom of BottomBar", kBottomBar, true, kTrailing, kMain, kNone },
        { "top of the corner", kCorner, true, kLeading, kTopStrip, kTrailingMoves },
        { "bottom of the corner", kCorner, true, kTrailing, kAcross, kTrailingMoves },
        { "left of the corner", kCorner, false, kLeading, kLeft, kTrailingMoves },
        { "right of the corner", kCorner, false, kTrailing, kDown, kTrailingMoves },
        { "top of Left", kLeft, true, kLeading, kMain, kNone },
        { "bottom of the heading down", kDown, true, kTrailing, kMain, kNone },
        { "right of TopBar", kTopBar, false, kTrailing, kMain, kNone },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND parent = bordered("parent", nullptr, qrect { 10, 10, 209, 209 }, border(0));
        ASSERT_TRUE(parent);
        HWND windows[kKinds] {};
        for (int kind = 0; kind < kKinds; ++kind) {
            windows[kind] = addComponent("part", parent, types[kind], sizes[kind], kWNDflagSizeable);
            ASSERT_TRUE(windows[kind]) << kind;
        }
        if (row.hidden != kKinds)
            ShowWindow(windows[row.hidden], SW_HIDE);
        vxPumpUntilIdle();
        qrect before[kKinds];
        for (int kind = 0; kind < kKinds; ++kind)
            before[kind] = placeOf(windows[kind]);

        RECT pressed {};
        GetWindowRect(windows[row.pressed], &pressed);
        POINT at { (pressed.left + pressed.right) / 2, (pressed.top + pressed.bottom) / 2 };
        if (row.vertical)
            at.y = row.edge == kLeading ? pressed.top : pressed.bottom - 1;
        else
            at.x = row.edge == kLeading ? pressed.left : pressed.right - 1;
        WNDsetCursor(kWNDcursorArrow);
        vxInputMouseMove(at.x, at.y);
        vxPumpUntilIdle();
        EXPECT_EQ(WNDgetCursor() == (row.vertical ? kWNDcursorSizeVert : kWNDcursorSizeHorz), row.moved != kNone);
        vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
        vxInputMouseMove(at.x + (row.vertical ? 0 : 4), at.y + (row.vertical ? 4 : 0));
        vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
        vxPumpUntilIdle();

        qrect expected = before[row.owner];
        if (row.moved != kNone) {
            qlong& edge = row.vertical ? (row.moved == kLeadingMoves ? expected.top : expected.bottom)
                                       : (row.moved == kLeadingMoves ? expected.left : expected.right);
            edge += 4;
        }
        EXPECT_EQ(placeOf(windows[row.owner]), expected);
        WNDdestroyWindow(parent);
        vxPumpUntilIdle();
    }
}

} // namespace
