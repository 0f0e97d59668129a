// The heading list: column properties, the heading strip's boundary
// drags, fits and button clicks, and the row area's cells.

#include "list_test_support.h"
#include "testsupport/input_queue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "components/component_library.h"
#include "components/component_link.h"
#include "tulbgui/window_components.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/drag_record.h"
#include "tulbmain/qkey.h"
#include "vx/win_messages.h"
#include "vx/win_registry.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

using namespace fieldtest;

namespace {

LPARAM at(int x, int y)
{
    return static_cast<LPARAM>((static_cast<qulong>(y & 0xFFFF) << 16) | static_cast<qulong>(x & 0xFFFF));
}

HWND headerOf(HostedField& field)
{
    return static_cast<HWND>(WNDgetWindowComponent(field.window(), kWNDcomponentHorzHeading));
}

void setRows(HostedField& field, const std::vector<std::string>& rows, qlong current = 1)
{
    EXTfldval value;
    makeList(value, rows, current);
    field.setPrimaryValue(value);
}

void hold(HostSession& session, UINT key, bool down)
{
    vxInputKey(key, down ? TRUE : FALSE);
    session.pump();
}

// The field's answer to can-assign for a property, straight from wobrel's
// entry procedure as the desktop host's inspector asks it.
qlong canAssign(HostedField& field, qlong id)
{
    EXTCompInfo info {};
    info.compId = vxComponentHost()->componentId(field.componentLink());
    tag_EXTParamInfo argument {};
    argument.id = id;
    argument.number = 1;
    info.params = &argument;
    const qlong answer = field.componentLink()->library()->proc(field.window(), ECM_CANASSIGNPROPERTY, 0, 0, &info);
    ECOmemoryDeletion(&info);
    return answer;
}

} // namespace

// Each own property of the heading list: may it be assigned, and what get
// answers after a set. The column count under its built-in id is shown but
// not assigned.
TEST_F(FieldTest, HeadingListOwnPropertiesAssignAndAnswer)
{
    auto heading = make("Heading List", 280, 120, { { 1, qlong { 3 } } });
    struct Case {
        qlong id;
        componenthost::PropertyValue value;
        bool sets;
        std::string after;
        qlong canAssign;
    } cases[] = {
        { 5, widen("cr"), true, "CRL", 1 },
        { 6, qlong { 1 }, true, "1", 1 },
        { 7, qlong { 1 }, true, "1", 1 },
        { 8, qlong { 0 }, true, "0", 1 },
        { 9, qlong { 2 }, true, "2", 1 },
        { 11, qlong { 1 }, true, "1", 1 },
        { kPropHorzScroll, qlong { 1 }, true, "1", 1 },
        { kPropVertScroll, qlong { 1 }, true, "1", 1 },
        { kPropColumnCountBuiltIn, qlong { 5 }, false, "3", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(canAssign(*heading, c.id), c.canAssign);
        EXPECT_EQ(heading->setProperty(c.id, c.value), c.sets);
        EXPECT_EQ(heading->getProperty(c.id), c.after);
    }
    EXPECT_EQ(heading->getProperty(1), "3");
}

TEST_F(FieldTest, HeadingListColumnProperties)
{
    auto heading = make("Heading List", 280, 120, { { 1, qlong { 3 } } });
    EXPECT_EQ(heading->getProperty(3), "100,100,100");
    EXPECT_TRUE(heading->setProperty(3, widen("50,,x")));
    EXPECT_EQ(heading->getProperty(3), "50,100,100");
    EXPECT_TRUE(heading->setProperty(4, widen("rc")));
    EXPECT_EQ(heading->getProperty(4), "RCL");
    EXPECT_TRUE(heading->setProperty(2, widen("Name,Town")));
    EXPECT_EQ(heading->getProperty(2), "Name,Town,");
    // The count stays within 1 to 30.
    for (const qlong ignored : { 31, 0, -1 }) {
        EXPECT_TRUE(heading->setProperty(1, ignored));
        EXPECT_EQ(heading->getProperty(1), "3") << ignored;
    }
    EXPECT_TRUE(heading->setProperty(1, qlong { 30 }));
    EXPECT_EQ(heading->getProperty(1), "30");
    // Thirty wide columns add up beyond 16 bits without wrapping.
    std::string widths;
    for (int i = 0; i < 30; ++i)
        widths += (i ? "," : "") + std::string("5000");
    EXPECT_TRUE(heading->setProperty(3, widen(widths)));
    EXPECT_EQ(heading->getProperty(3), widths);
    EXPECT_TRUE(heading->setProperty(1, qlong { 2 }));
    EXPECT_EQ(heading->getProperty(3), "5000,5000");
}

TEST_F(FieldTest, HeadingListDoubleClickFitsTheColumnWithoutEscapes)
{
    std::vector<qlong> fitted;
    // The same widest text, once behind a colour escape.
    for (const std::string& cell : { std::string("\x1b\x01") + "000000FF#" + "abcdefgh", std::string("abcdefgh") }) {
        auto heading = make("Heading List", 280, 120, { { 1, qlong { 2 } } });
        setRows(*heading, { "ab|x", cell + "|y" });
        HWND header = headerOf(*heading);
        ASSERT_NE(header, nullptr);
        SendMessageW(header, WM_LBUTTONDBLCLK, MK_LBUTTON, at(101, 5));
        const std::string widths = heading->getProperty(3);
        fitted.push_back(std::stol(widths.substr(0, widths.find(','))));
        EXPECT_EQ(widths.substr(widths.find(',')), ",100");
        heading->destroyField();
    }
    EXPECT_EQ(fitted[0], fitted[1]);
    EXPECT_GT(fitted[1], 8);
    EXPECT_LT(fitted[1], 100);
}

TEST_F(FieldTest, HeadingListBoundaryDrags)
{
    auto heading = make("Heading List", 280, 120, { { 1, qlong { 3 } }, { 3, widen("50,60,70") } });
    HWND header = headerOf(*heading);
    ASSERT_NE(header, nullptr);
    // A plain drag moves the boundary: the left column grows.
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at(51, 5));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, at(71, 5));
    SendMessageW(header, WM_LBUTTONUP, 0, at(71, 5));
    EXPECT_EQ(heading->getProperty(3), "70,60,70");
    // With shift the column right of the boundary changes; the boundary
    // stays where it is.
    hold(m_session, VK_SHIFT, true);
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at(130, 5));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, at(150, 5));
    SendMessageW(header, WM_LBUTTONUP, 0, at(150, 5));
    hold(m_session, VK_SHIFT, false);
    EXPECT_EQ(heading->getProperty(3), "70,60,90");
    // A boundary cannot pass 4 pixels right of its column's start.
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at(70, 5));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, at(0, 5));
    SendMessageW(header, WM_LBUTTONUP, 0, at(0, 5));
    EXPECT_EQ(heading->getProperty(3), "4,60,90");
}

TEST_F(FieldTest, HeadingListButtonClickRaisesHeaderClick)
{
    for (const qlong enabled : { 0, 1 }) {
        auto heading = make("Heading List", 280, 120, { { 1, qlong { 3 } }, { 3, widen("50,60,70") }, { 6, enabled } });
        HWND header = headerOf(*heading);
        ASSERT_NE(header, nullptr);
        SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at(140, 5));
        SendMessageW(header, WM_LBUTTONUP, 0, at(140, 5));
        EXPECT_EQ(count(*heading, -68), enabled ? 1 : 0);
        if (enabled) {
            EXPECT_EQ(lastLine(*heading, -68), "3");
        }
        // Moving off the button before the release raises nothing.
        heading->clearEvents();
        SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at(140, 5));
        SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, at(140, 90));
        SendMessageW(header, WM_LBUTTONUP, 0, at(140, 90));
        EXPECT_EQ(count(*heading, -68), 0);
        heading->destroyField();
    }
}

TEST_F(FieldTest, HeadingListRowsAreTheListsRows)
{
    auto heading = make("Heading List", 280, 120,
        { { 1, qlong { 3 } }, { 2, widen("Name,Town,Code") }, { 3, widen("90,110,60") }, { 4, widen("LLR") } });
    setRows(*heading, { "Ada|Leeds|12", "Brian|York|345", "Cleo|Bath|6" }, 1);
    heading->setFocus(true);
    EXPECT_TRUE(heading->snapshot(dataFile("heading_list.png")));
    // Keys and type-ahead are the list's: the first cell is matched.
    heading->pressKey(qkey(static_cast<qulong>('c'), 0, 0, 0));
    EXPECT_EQ(lastLine(*heading, -5), "3");
    heading->pressKey(qkey(vcUp));
    const Fetched fetched = fetchList(*heading);
    EXPECT_EQ(fetched.state, 3);
    EXPECT_EQ(fetched.current, 2);
}

TEST_F(FieldTest, HeadingListShowsDatesInItsDisplayFormat)
{
    WriteProfileStringW(reinterpret_cast<LPCWSTR>(u"intl"), reinterpret_cast<LPCWSTR>(u"sShortDate"),
        reinterpret_cast<LPCWSTR>(u"dd/MM/yyyy"));
    for (const qlong format : { 0, 3 }) {
        auto heading = make("Heading List", 280, 120, { { 1, qlong { 1 } }, { 9, format } });
        EXTqlist list(listOrdinary);
        list.addCol(fftDate, 0, 0, nullptr);
        for (const int day : { 1, 14 }) {
            datestamptype stamp {};
            stamp.year = 2026;
            stamp.month = 12;
            stamp.day = static_cast<qbyte>(day);
            stamp.hasDate = 1;
            EXTfldval cell;
            cell.setDate(stamp, 0);
            list.putColVal(list.insertRow(list.rowCnt() + 1, nullptr, 0), 1, cell);
        }
        list.setCurRow(1);
        EXTfldval value;
        value.setList(&list, 1);
        heading->setPrimaryValue(value);
        heading->setFocus(true);
        // The row text is what type-ahead matches: a short date only with
        // the display format (a date-only cell of kFormatShortDateTime).
        for (const char c : std::string("14/12"))
            heading->pressKey(qkey(static_cast<qulong>(c), 0, 0, 0));
        EXPECT_EQ(lastLine(*heading, -5), format ? "2" : "(none)") << format;
        heading->destroyField();
    }
}

// Drop feedback (drag codes 5 and 6) frames the row area in XOR, the
// second drawing taking the frame away, and marks the drag record; the
// size query 1037 from another window gives the row area's size (38) and
// window (42); $hideheader hides the heading strip.
TEST_F(FieldTest, HeadingListDropFeedbackSizeQueryAndHiddenHeader)
{
    auto heading = make("Heading List", 280, 120, { { 1, qlong { 2 } }, { 3, widen("100,100") } });
    setRows(*heading, { "Ada|Leeds", "Brian|York" }, 1);
    HWND rows = static_cast<HWND>(WNDgetWindowComponent(heading->window(), kWNDcomponentMain));
    ASSERT_NE(rows, nullptr);
    // Asked from another of the field's windows: the heading strip.
    HWND strip = headerOf(*heading);
    ASSERT_NE(strip, nullptr);
    auto sizeQuery = [&](WPARAM what, qlong* record) {
        return vxComponentHost()->send(heading->componentLink(), strip, 1037, what, reinterpret_cast<LPARAM>(record));
    };
    qlong record[8] = {};
    EXPECT_EQ(sizeQuery(42, record), 1);
    std::uintptr_t answered = 0;
    std::memcpy(&answered, record, sizeof answered);
    EXPECT_EQ(reinterpret_cast<HWND>(answered), rows);
    std::fill(std::begin(record), std::end(record), 0);
    EXPECT_EQ(sizeQuery(38, record), 1);
    RECT client {};
    GetClientRect(rows, &client);
    EXPECT_EQ(record[2], client.right - 1);
    EXPECT_EQ(record[3], client.bottom - 1);

    // The frame's pixels, in the field's client coordinates.
    auto edge = [&](int x, int y) {
        POINT p { x, y };
        ClientToScreen(rows, &p);
        ScreenToClient(heading->window(), &p);
        return heading->shownPixel(p.x, p.y);
    };
    heading->pixel(0, 0); // painted once, so the area shows its rows
    const qulong before = edge(0, client.bottom / 2);
    tTULBdrag drag {};
    drag.magic = kDragRecordMagic;
    EXPECT_EQ(heading->send(kMsgDrag, 5, reinterpret_cast<LPARAM>(&drag)), 1);
    EXPECT_NE(drag.flags & kDragFlagHighlighted, 0);
    EXPECT_NE(edge(0, client.bottom / 2), before);
    EXPECT_EQ(heading->send(kMsgDrag, 6, reinterpret_cast<LPARAM>(&drag)), 1);
    EXPECT_EQ(drag.flags & kDragFlagHighlighted, 0);
    EXPECT_EQ(edge(0, client.bottom / 2), before);

    HWND header = headerOf(*heading);
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(IsWindowVisible(header));
    EXPECT_TRUE(heading->setProperty(10, qlong { 1 }));
    EXPECT_EQ(heading->getProperty(10), "1");
    EXPECT_FALSE(IsWindowVisible(header));
    EXPECT_TRUE(heading->setProperty(10, qlong { 0 }));
    EXPECT_TRUE(IsWindowVisible(header));
}

// Integer and number columns, as a server's list holds them, show their
// values: the rows draw as the same texts in character columns do, and
// type-ahead matches the first cell's number.
TEST_F(FieldTest, HeadingListShowsIntegerAndNumberCells)
{
    const std::vector<std::pair<qshort, componenthost::PropertyValue>> layout
        = { { 1, qlong { 2 } }, { 2, widen("Code,Price") }, { 3, widen("90,110") } };
    auto rowsOf = [](HostedField& field) {
        HWND rows = static_cast<HWND>(WNDgetWindowComponent(field.window(), kWNDcomponentMain));
        RECT area {};
        GetClientRect(rows, &area);
        std::vector<qulong> pixels;
        field.pixel(0, 0);
        for (int y = 0; y < area.bottom; ++y)
            for (int x = 0; x < area.right; ++x) {
                POINT p { x, y };
                MapWindowPoints(rows, field.window(), &p, 1);
                pixels.push_back(field.shownPixel(p.x, p.y));
            }
        return pixels;
    };
    auto texts = make("Heading List", 220, 80, layout);
    setRows(*texts, { "12|3.25", "345|1200.50" }, 1);
    const std::vector<qulong> expected = rowsOf(*texts);
    texts->destroyField();
    auto typed = make("Heading List", 220, 80, layout);
    EXTqlist list(listOrdinary);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftNumber, 2, 0, nullptr);
    for (const auto& [code, price] : { std::pair { 12, 3.25 }, std::pair { 345, 1200.5 } }) {
        const qlong row = list.insertRow(list.rowCnt() + 1, nullptr, 0);
        EXTfldval cell;
        cell.setLong(code);
        list.putColVal(row, 1, cell);
        cell.setNum(price, 2);
        list.putColVal(row, 2, cell);
    }
    list.setCurRow(1);
    EXTfldval value;
    value.setList(&list, 1);
    typed->setPrimaryValue(value);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(rowsOf(*typed) == expected) << "the typed rows draw as their texts";
    EXPECT_TRUE(typed->snapshot(dataFile("heading_list_typed.png")));
    // Type-ahead matches the first cell's number.
    typed->setFocus(true);
    for (const char c : std::string("345"))
        typed->pressKey(qkey(static_cast<qulong>(c), 0, 0, 0));
    EXPECT_EQ(lastLine(*typed, -5), "2");
}

// The highlighted row is filled across the whole row area however far the
// list is scrolled sideways: Right through the input queue, a click on
// the horizontal bar's right arrow, and Down to the next row with the list
// scrolled. The fill used to move left with the text and leave a strip at
// the row area's right edge in the list's back colour.
TEST_F(FieldTest, HeadingListHighlightFillsTheRowAfterScrollingSideways)
{
    constexpr qlong kGreen = 0x00FF00;
    auto heading = make("Heading List", 220, 120,
        { { 1, qlong { 3 } }, { 2, widen("Name,Town,Code") }, { 3, widen("120,120,120") },
            { kPropHorzScroll, qlong { 1 } }, { kPropBackColor, kGreen } });
    setRows(*heading, { "Ada|Leeds|12", "Brian|York|345", "Cleo|Bath|6" }, 1);
    heading->setFocus(true);
    m_session.pump();
    const auto rows = static_cast<HWND>(WNDgetWindowComponent(heading->window(), kWNDcomponentMain));
    ASSERT_NE(rows, nullptr);
    RECT client {};
    GetClientRect(rows, &client);
    const int rowHeight = static_cast<int>(rowHeightOf(*heading, rows));
    ASSERT_GT(rowHeight, 4);
    // Pixels of a row in a colour, as the row stands on the screen without
    // painting again.
    const auto pixelsOf = [&](int row, COLORREF colour) {
        HDC dc = GetDC(rows);
        int count = 0;
        for (int y = (row - 1) * rowHeight; y < row * rowHeight; ++y)
            for (int x = 0; x < client.right; ++x)
                count += (GetPixel(dc, x, y) & 0xFFFFFF) == colour;
        ReleaseDC(rows, dc);
        return count;
    };
    const COLORREF back = RGB(0, 0xFF, 0);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF;
    ASSERT_EQ(pixelsOf(1, back), 0) << "the highlighted row before any scroll";
    ASSERT_GT(pixelsOf(2, back), 0);
    for (int step = 0; step < 3; ++step)
        testsupport::pressKeyThroughQueue(VK_RIGHT);
    int position = GetScrollPos(rows, SB_HORZ);
    ASSERT_GT(position, 1) << "Right scrolled the rows";
    EXPECT_EQ(pixelsOf(1, back), 0) << "after Right";
    // The bar's right arrow, at the right end of the bar under the rows.
    RECT area {};
    GetWindowRect(rows, &area);
    const int arrow = GetSystemMetrics(SM_CXHSCROLL);
    const int before = position;
    vxInputMouseClick(area.right - arrow / 2 - 1, area.bottom - arrow / 2 - 1, VX_MOUSE_LEFT);
    vxPumpUntilIdle();
    position = GetScrollPos(rows, SB_HORZ);
    ASSERT_GT(position, before) << "the arrow scrolled the rows";
    EXPECT_EQ(pixelsOf(1, back), 0) << "after the bar's arrow";
    testsupport::pressKeyThroughQueue(VK_DOWN);
    EXPECT_EQ(pixelsOf(2, back), 0) << "the next row, scrolled sideways";
    EXPECT_EQ(pixelsOf(1, highlight), 0) << "the row left";
    // Painted again whole, the same.
    RedrawWindow(rows, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    m_session.pump();
    EXPECT_EQ(pixelsOf(2, back), 0) << "painted again";
}
