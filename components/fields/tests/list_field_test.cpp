// The list field driven with keys, clicks, type-ahead and drag steps as
// the web client sends them.

#include "list_test_support.h"

#include <algorithm>

#include "testsupport/input_queue.h"
#include "testsupport/property_cases.h"
#include "tulbgui/bitmaps.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/drag_record.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/qkey.h"
#include "vx/clock.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/window_host.h"

using namespace fieldtest;

namespace {

void type(HostedField& field, const std::string& text)
{
    for (const char c : text)
        field.pressKey(qkey(static_cast<qulong>(static_cast<unsigned char>(c)), 0, 0, 0));
}

std::unique_ptr<HostedField> listWith(std::unique_ptr<HostedField> field, const std::vector<std::string>& rows,
    qlong current, const std::vector<qlong>& selected = {})
{
    EXTfldval value;
    makeList(value, rows, current, selected);
    field->setPrimaryValue(value);
    return field;
}

} // namespace

TEST_F(FieldTest, ListTypeAheadSearchesFromTheCurrentRowAndForgetsAfterASecond)
{
    auto list = listWith(make("List", 150, 120), { "Abbey", "Cat", "about", "Bob", "abc" }, 2);
    list->setFocus(true);
    type(*list, "ab");
    // "a" finds row 3 ("about", any case), "b" keeps it: one click event.
    EXPECT_EQ(count(*list, -5), 1);
    EXPECT_EQ(lastLine(*list, -5), "3");
    Fetched fetched = fetchList(*list);
    EXPECT_EQ(fetched.state, 3);
    EXPECT_EQ(fetched.current, 3);

    // Within a second "b" extends the text: "abb" matches only row 1,
    // found by wrapping round.
    vxClockAdvance(900);
    type(*list, "b");
    EXPECT_EQ(lastLine(*list, -5), "1");
    // After more than 60 ticks "b" searches alone, from the current row.
    vxClockAdvance(1100);
    type(*list, "b");
    EXPECT_EQ(lastLine(*list, -5), "4");
    EXPECT_EQ(fetchList(*list).current, 4);
    // A match that is already current raises nothing.
    vxClockAdvance(1100);
    list->clearEvents();
    type(*list, "bo");
    EXPECT_EQ(count(*list, -5), 0);
}

TEST_F(FieldTest, ListKeysAtTheEndsChangeNothing)
{
    auto list = listWith(make("List", 150, 120), { "one", "two", "three" }, 3);
    list->setFocus(true);
    list->pressKey(qkey(vcDown));
    list->pressKey(qkey(vcEnd));
    EXPECT_EQ(count(*list, -5), 0);
    list->pressKey(qkey(vcHome));
    EXPECT_EQ(lastLine(*list, -5), "1");
    list->clearEvents();
    list->pressKey(qkey(vcUp));
    list->pressKey(qkey(vcHome));
    EXPECT_EQ(count(*list, -5), 0);
    EXPECT_EQ(fetchList(*list).current, 1);
}

TEST_F(FieldTest, MultipleListShiftDownExtendsTheSelection)
{
    auto list = listWith(make("List", 150, 120, { { 1, qlong { 1 } } }), { "a", "b", "c", "d", "e" }, 3, { 3 });
    list->setFocus(true);
    list->pressKey(qkey(vcDown, 1, 0, 0));
    const Fetched fetched = fetchList(*list);
    EXPECT_EQ(fetched.state, 4);
    EXPECT_EQ(fetched.current, 4);
    EXPECT_EQ(fetched.selected, (std::vector<qlong> { 3, 4 }));
    EXPECT_EQ(lastLine(*list, -5), "4");
    // Down without shift leaves only the new row selected.
    list->pressKey(qkey(vcDown));
    EXPECT_EQ(fetchList(*list).selected, (std::vector<qlong> { 5 }));
}

TEST_F(FieldTest, MultipleListClicksDecideOnRelease)
{
    auto list = listWith(make("List", 150, 120, { { 1, qlong { 1 } } }), { "a", "b", "c", "d", "e" }, 2, { 2, 3, 4 });
    const int h = static_cast<int>(rowHeightOf(*list));
    ASSERT_GT(h, 0);
    // A plain press on selected row 3 keeps the others until release.
    list->mouse(WM_LBUTTONDOWN, 20, 2 * h + h / 2);
    Fetched fetched = fetchList(*list);
    EXPECT_EQ(fetched.current, 3);
    EXPECT_EQ(fetched.selected, (std::vector<qlong> { 2, 3, 4 }));
    list->mouse(WM_LBUTTONUP, 20, 2 * h + h / 2);
    fetched = fetchList(*list);
    EXPECT_EQ(fetched.selected, (std::vector<qlong> { 3 }));
    EXPECT_EQ(lastLine(*list, -5), "3");

    // Control-click on row 1 selects it and makes it current; on the
    // selected row 3 it deselects it on release, the current row staying.
    vxInputKey(VK_CONTROL, TRUE);
    m_session.pump();
    list->mouse(WM_LBUTTONDOWN, 20, h / 2);
    list->mouse(WM_LBUTTONUP, 20, h / 2);
    fetched = fetchList(*list);
    EXPECT_EQ(fetched.state, 4);
    EXPECT_EQ(fetched.current, 1);
    EXPECT_EQ(fetched.selected, (std::vector<qlong> { 1, 3 }));
    list->mouse(WM_LBUTTONDOWN, 20, 2 * h + h / 2);
    EXPECT_EQ(fetchList(*list).selected, (std::vector<qlong> { 1, 3 }));
    list->mouse(WM_LBUTTONUP, 20, 2 * h + h / 2);
    vxInputKey(VK_CONTROL, FALSE);
    m_session.pump();
    fetched = fetchList(*list);
    EXPECT_EQ(fetched.current, 1);
    EXPECT_EQ(fetched.selected, (std::vector<qlong> { 1 }));
}

TEST_F(FieldTest, ListColumnDepthDoublesTheRowHeight)
{
    auto list = listWith(make("List", 150, 120), { "one|uno", "two|dos" }, 1);
    list->setFocus(true);
    EXPECT_TRUE(list->snapshot(dataFile("list_focused.png")));
    const qlong single = rowHeightOf(*list);
    EXPECT_GT(single, 0);
    EXPECT_EQ(single % 2, 0);
    EXPECT_TRUE(list->setProperty(2036, qlong { 2 }));
    EXPECT_EQ(rowHeightOf(*list), 2 * single);
    EXPECT_TRUE(list->snapshot(dataFile("list_column_depth.png")));
    EXPECT_EQ(list->getProperty(2036), "2");
    // Below 1 is stored as 1.
    EXPECT_TRUE(list->setProperty(2036, qlong { 0 }));
    EXPECT_EQ(rowHeightOf(*list), single);
}

TEST_F(FieldTest, ListPrimaryDataIsTheFieldsOwnCopy)
{
    auto list = make("List", 150, 120);
    {
        EXTfldval value;
        makeList(value, { "x", "y" }, 1);
        list->setPrimaryValue(value);
        // The value the web client gave is freed here.
    }
    list->setFocus(true);
    list->pressKey(qkey(vcDown));
    const Fetched fetched = fetchList(*list);
    EXPECT_EQ(fetched.rows, 2);
    EXPECT_EQ(fetched.current, 2);
}

TEST_F(FieldTest, ListDragImageShowsTheFirstSelectedRowAndTheOthers)
{
    auto list = listWith(
        make("List", 160, 120, { { 1, qlong { 1 } } }), { "Alpha", "Beta", "Gamma", "Delta" }, 2, { 2, 3, 4 });
    const int h = static_cast<int>(rowHeightOf(*list));
    EXTfldval type;
    EXTfldval value;
    tTULBdrag drag {};
    drag.magic = kDragRecordMagic;
    drag.dragType = type.getFldVal();
    drag.dragValue = value.getFldVal();
    // The drag starts over row 1, which is not selected: the image shows
    // the first selected row.
    POINT start { 20, h / 2 };
    ClientToScreen(list->window(), &start);
    drag.startPoint = qpoint { start.x, start.y };
    EXPECT_EQ(list->send(1033, 1, reinterpret_cast<LPARAM>(&drag)), 1);
    ASSERT_NE(drag.image, nullptr);
    EXPECT_EQ(drag.imageRect.bottom, 2 * h - 1);
    const std::string path = dataFile("list_drag_image.png");
    std::u16string wide(path.begin(), path.end());
    EXPECT_TRUE(vxBitmapSnapshotPNG(static_cast<HBITMAP>(drag.image), reinterpret_cast<LPCWSTR>(wide.c_str())));
    // Both lines carry text on the white image.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, static_cast<HBITMAP>(drag.image));
    int inked[2] = { 0, 0 };
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 160; ++x)
            inked[y / h] += (GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
    // The rest of the image is white, the mask's transparent colour.
    const COLORREF blank = GetPixel(dc, 158, h / 2) & 0xFFFFFF;
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_EQ(blank, 0xFFFFFFu);
    EXPECT_GT(inked[0], 20);
    EXPECT_GT(inked[1], 20);
    GDIdeleteBitmap(drag.image);
    if (drag.imageMask)
        GDIdeleteBitmapMask(drag.imageMask);
    // The drag value is a copy of the list.
    EXPECT_EQ(list->send(1033, 14, reinterpret_cast<LPARAM>(&drag)), 1);
    EXPECT_TRUE(value.isList());
}

TEST_F(FieldTest, MultipleListDragBelowScrollsAndExtends)
{
    std::vector<std::string> rows;
    for (int i = 1; i <= 20; ++i)
        rows.push_back("row " + std::to_string(i));
    auto probe = make("List", 150, 100);
    const int h = static_cast<int>(rowHeightOf(*probe));
    probe->destroyField();
    auto list = listWith(make("List", 150, 5 * h, { { 1, qlong { 1 } } }), rows, 1);
    list->mouse(WM_LBUTTONDOWN, 20, h + h / 2);
    list->mouse(WM_MOUSEMOVE, 20, 5 * h + 2);
    EXPECT_EQ(GetScrollPos(list->window(), SB_VERT), 2);
    Fetched fetched = fetchList(*list);
    EXPECT_EQ(fetched.selected, (std::vector<qlong> { 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ(fetched.current, 2);
    // Each further move below scrolls on.
    list->mouse(WM_MOUSEMOVE, 20, 5 * h + 3);
    EXPECT_EQ(GetScrollPos(list->window(), SB_VERT), 3);
    list->mouse(WM_LBUTTONUP, 20, 5 * h + 3);
    fetched = fetchList(*list);
    EXPECT_EQ(fetched.selected.front(), 2);
    EXPECT_EQ(fetched.selected.back(), 8);
}

TEST_F(FieldTest, ListNewDataKeepsTheTopRowWhenAsked)
{
    std::vector<std::string> rows;
    for (int i = 1; i <= 20; ++i)
        rows.push_back("row " + std::to_string(i));
    for (const qlong keep : { 1, 0 }) {
        auto list = listWith(make("List", 150, 80, { { -1177, keep } }), rows, 1);
        list->setFocus(true);
        list->pressKey(qkey(vcEnd));
        const int top = GetScrollPos(list->window(), SB_VERT);
        EXPECT_GT(top, 1);
        EXTfldval value;
        makeList(value, rows, 1);
        list->setPrimaryValue(value);
        EXPECT_EQ(GetScrollPos(list->window(), SB_VERT), keep ? top : 1) << keep;
        list->destroyField();
    }
}

TEST_F(FieldTest, MultipleListSelectAllFromTheEditMenu)
{
    for (const qlong multiple : { 0, 1 }) {
        auto list = listWith(make("List", 150, 120, { { 1, multiple } }), { "a", "b", "c" }, 2);
        // The state record's sixth enable entry is select all.
        WNDeditMenuState state {};
        EXPECT_EQ(list->send(1038, 2, reinterpret_cast<LPARAM>(&state)) != 0, multiple != 0);
        EXPECT_EQ(state.enabled[5], multiple ? 1 : 0);
        EXPECT_EQ(state.reserved[5], 0);
        list->send(1039, 2, 6);
        const Fetched fetched = fetchList(*list);
        if (multiple) {
            EXPECT_EQ(fetched.state, 4);
            EXPECT_EQ(fetched.selected, (std::vector<qlong> { 1, 2, 3 }));
            EXPECT_EQ(lastLine(*list, -5), "2");
        } else {
            EXPECT_EQ(fetched.state, 1);
        }
        list->destroyField();
    }
}

// A person drags the list's thumb from the top of its bar to the bottom:
// the rows follow it to the last position, instead of staying at the top.
TEST_F(FieldTest, ListThumbDraggedToTheBottomShowsTheLastRows)
{
    std::vector<std::string> rows;
    for (int i = 1; i <= 40; ++i)
        rows.push_back("row " + std::to_string(i));
    auto probe = make("List", 150, 100);
    const int h = static_cast<int>(rowHeightOf(*probe));
    probe->destroyField();
    auto list = listWith(make("List", 150, 10 * h, { { kPropVertScroll, qlong { 1 } } }), rows, 1);
    ASSERT_TRUE(GetWindowLongW(list->window(), GWL_STYLE) & WS_VSCROLL);
    SCROLLINFO info { sizeof info, SIF_ALL, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(GetScrollInfo(list->window(), SB_VERT, &info));
    ASSERT_EQ(info.nPos, info.nMin);
    const int last = info.nMax - static_cast<int>(info.nPage) + 1;
    ASSERT_GT(last, info.nMin + 1);
    RECT client {};
    GetClientRect(list->window(), &client);
    const POINT origin = testsupport::screenPoint(list->window(), 0, 0);
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    const int x = origin.x + client.right + GetSystemMetrics(SM_CXVSCROLL) / 2;
    // The thumb starts where the up arrow ends.
    vxInputMouseMove(x, origin.y + arrow + 2);
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxInputMouseMove(x, origin.y + client.bottom / 2);
    vxInputMouseMove(x, origin.y + client.bottom - 1);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    EXPECT_EQ(GetScrollPos(list->window(), SB_VERT), last);
}

TEST_F(FieldTest, ListDragAboveTheWindowScrollsOneRowAMoveAndSelectsOnlyVisibleRows)
{
    std::vector<std::string> rows;
    for (int i = 1; i <= 40; ++i)
        rows.push_back("row " + std::to_string(i));
    auto probe = make("List", 150, 100);
    const int h = static_cast<int>(rowHeightOf(*probe));
    probe->destroyField();
    for (const qlong multiple : { 0, 1 }) {
        SCOPED_TRACE(multiple ? "multiple selection" : "single selection");
        auto list = listWith(make("List", 150, 10 * h, { { 1, multiple } }), rows, 25);
        list->send(WM_VSCROLL, 4, 21);
        ASSERT_EQ(GetScrollPos(list->window(), SB_VERT), 21);
        // Press on row 23, then move above the window twice.
        testsupport::moveMouseThroughQueue(list->window(), 20, 2 * h + h / 2);
        testsupport::leftButtonThroughQueue(true);
        for (const qlong top : { 20, 19 }) {
            testsupport::moveMouseThroughQueue(list->window(), 20, static_cast<int>(top) - 23);
            EXPECT_EQ(GetScrollPos(list->window(), SB_VERT), top);
            const Fetched fetched = fetchList(*list);
            if (multiple) {
                // The drag selection runs from row 23 up to the top row,
                // and the current row stays where the press put it.
                std::vector<qlong> span;
                for (qlong row = top; row <= 23; ++row)
                    span.push_back(row);
                EXPECT_EQ(fetched.selected, span);
                EXPECT_EQ(fetched.current, 23);
            } else {
                EXPECT_EQ(fetched.current, top);
            }
        }
        testsupport::leftButtonThroughQueue(false);
        list->destroyField();
    }
}

// The list's own properties: each may be assigned, set without a value
// answers 0, and what get answers after a set; a column depth below 1 is 1.
TEST_F(FieldTest, ListOwnPropertiesAssignAndAnswer)
{
    auto list = make("List", 120, 80);
    const testsupport::PropertyCase cases[] = {
        { 1, 5, true, "1" }, // multiple selection
        { 1, 0, true, "0" },
        { 2036, 3, true, "3" }, // column depth
        { 2036, 0, true, "1" },
    };
    testsupport::checkPropertyCases(*list, cases);
}
