// The tab bar through the runtime's real loader and the component test
// host: its tables, the tab list and its count, the current tab, enabled
// states, clicks pressed and released over a tab or away from it,
// tooltips, and pictures of the three styles at the four positions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "golden_image.h"
#include "testsupport/value_text.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/tooltip_record.h"
#include "vx/clock.h"
#include "vx/data_folder.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/window_host.h"

using componenthost::HostedField;
using componenthost::HostSession;
using componenthost::PropertyValue;
using testsupport::narrow;

namespace {

// Counts the events -5 in the field's event list, so a test with several clicks sees the running
// total. line receives the first parameter of the last such event, the tab number as text, and
// keeps its old content when there is none.
int clicks(const HostedField& field, std::string* line = nullptr)
{
    int n = 0;
    for (const auto& event : field.events()) {
        if (event.id == -5) {
            ++n;
            if (line && !event.parameters.empty())
                *line = event.parameters[0].second;
        }
    }
    return n;
}

struct Tip {
    bool shown = false;
    std::string text;
    RECT area {};
};

class TabPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock starts each test at the same time, and the input reset keeps button and
        // pointer state of one test out of the next.
        vxClockSetManual(100000, 0);
        vxInputReset();
    }
    void TearDown() override { vxClockSetReal(); }

    // Creates a bar at 10, 10 with its stored properties already in place, so that they take part
    // in the property load; a value set later goes through setProperty instead. The number from
    // ++m_fields differs for each field of a test. The returned field uses m_session, which as a
    // fixture member outlives the fields held in the test body.
    std::unique_ptr<HostedField> make(
        int width, int height, const std::vector<std::pair<qshort, PropertyValue>>& stored = {})
    {
        auto field = std::make_unique<HostedField>(m_session, "rondix", "Tabbar", ++m_fields);
        for (const auto& [id, value] : stored)
            field->storeProperty(id, value);
        EXPECT_TRUE(field->create(10, 10, width, height));
        m_session.pump();
        return field;
    }

    // Sends a method call straight to the component's entry procedure. The method number travels
    // as the id of the first parameter and the others have id 0, so arguments must hold at least
    // one value. For call(bar, 1002, { 2, 0 }) parameter 1 has id 1002 and value 2, and parameter
    // 2 has id 0 and value 0. Gives -1 when no answer is added.
    qlong call(HostedField& field, qlong method, std::vector<qlong> arguments)
    {
        ECOentryProc proc = field.componentLink()->library()->proc;
        EXTCompInfo info {};
        info.compId = 2001;
        info.object = &field;
        for (size_t i = 0; i < arguments.size(); ++i) {
            EXTfldval value;
            value.setLong(arguments[i]);
            ECOaddParam(&info, &value, i == 0 ? method : 0, fftInteger, 0, static_cast<qbyte>(i + 1), 0);
        }
        proc(field.window(), ECM_METHODCALL, 0, 0, &info);
        qlong answer = -1;
        // The answer comes back as a parameter with number 0 in the same list, so it is read
        // before ECOmemoryDeletion clears the list.
        for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
            if (p->number == 0 && p->value)
                answer = EXTfldval(p->value).getLong();
        }
        ECOmemoryDeletion(&info);
        return answer;
    }

    // Asks the bar itself for the tooltip at a client point, without moving the pointer or
    // waiting. record.area has inclusive right and bottom edges, so 1 is added: an area from 0 to
    // 39 becomes 0 to 40, which is 40 pixels wide.
    static Tip tipAt(HostedField& field, int x, int y)
    {
        tTULBtip record {};
        record.point = qpoint { static_cast<qshort>(x), static_cast<qshort>(y) };
        field.send(kMsgTooltip, kTooltipAskObject, reinterpret_cast<LPARAM>(&record));
        Tip tip;
        tip.shown = record.show != 0;
        tip.text = narrow(record.text);
        tip.area = RECT { record.area.left, record.area.top, record.area.right + 1, record.area.bottom + 1 };
        return tip;
    }

    // The centre of a tab, found through the tooltips along the bar.
    static POINT centreOf(HostedField& field, int tab, bool vertical, int across)
    {
        // The tabs are found by their default tooltip texts, so this works only while the wanted
        // tab still has the text TabTip and its number.
        const std::string wanted = "TabTip" + std::to_string(tab);
        // Walks one pixel at a time along the bar at the fixed distance across, which must lie
        // within the depth of the tabs or nothing is found.
        for (int along = 0; along < 400; ++along) {
            const Tip tip = vertical ? tipAt(field, across, along) : tipAt(field, along, across);
            if (tip.shown && tip.text == wanted)
                return POINT { (tip.area.left + tip.area.right) / 2, (tip.area.top + tip.area.bottom) / 2 };
        }
        ADD_FAILURE() << "no " << wanted;
        return POINT {};
    }

    void click(HostedField& field, POINT point)
    {
        field.mouse(WM_LBUTTONDOWN, point.x, point.y);
        field.mouse(WM_LBUTTONUP, point.x, point.y);
        m_session.pump();
    }

    static std::string dataFile(const std::string& name) { return std::string(vxDataFolder()) + "/" + name; }

    HostSession m_session { 320, 240 };
    int m_fields = 0;
};

} // namespace

// Reads the tables from the library record the runtime linked, not from the class, so the row
// counts guard what the component reports: 19 properties, 2 methods and 1 event.
TEST_F(TabPaneTest, LoadedByBareNameWithItsTables)
{
    auto bar = make(200, 30);
    tTULBlib* record = bar->componentLink()->library();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->objects.size(), 1u);
    EXPECT_EQ(narrow(record->objects[0]->name), "Tabbar");
    EXTqlist properties(record->objects[0]->properties);
    EXPECT_EQ(properties.rowCnt(), 19);
    EXTqlist methods(record->objects[0]->methods);
    EXPECT_EQ(methods.rowCnt(), 2);
    EXTqlist events(record->objects[0]->events);
    EXPECT_EQ(events.rowCnt(), 1);
}

// Ids 2, 3 and 14 read the text, tip and enabled state of the current tab, the one that id 6
// selects; id 7 is the number of tabs. Setting 6 to 2 therefore makes id 2 answer Tab2.
TEST_F(TabPaneTest, NewBarHasThreeTabsTheFirstCurrent)
{
    auto bar = make(200, 40);
    EXPECT_EQ(bar->getProperty(7), "3");
    EXPECT_EQ(bar->getProperty(6), "1");
    EXPECT_EQ(bar->getProperty(2), "Tab1");
    EXPECT_EQ(bar->getProperty(3), "TabTip1");
    EXPECT_EQ(bar->getProperty(14), "YES");
    for (int tab = 1; tab <= 3; ++tab) {
        EXPECT_TRUE(bar->setProperty(6, qlong { tab }));
        EXPECT_EQ(bar->getProperty(2), "Tab" + std::to_string(tab));
    }
}

TEST_F(TabPaneTest, TabCountResizesTheList)
{
    auto bar = make(300, 40);
    // The steps run on one bar in order, so each starts from the count the last one left. 51
    // exceeds kMaxTabs and -1 is negative, and both leave the count at 2; 0 is allowed and empties
    // the bar.
    struct Step {
        qlong count;
        const char* after;
    } steps[] = { { 5, "5" }, { 2, "2" }, { 51, "2" }, { -1, "2" }, { 0, "0" }, { 4, "4" } };
    // Starts on the last of the three tabs; the step to 5 then moves on to tab 5, so the shrink to
    // 2 finds a current tab that is gone.
    EXPECT_TRUE(bar->setProperty(6, qlong { 3 }));
    for (const Step& step : steps) {
        bar->setProperty(7, step.count);
        EXPECT_EQ(bar->getProperty(7), step.after) << step.count;
        if (step.count == 5) {
            EXPECT_TRUE(bar->setProperty(6, qlong { 5 }));
            EXPECT_EQ(bar->getProperty(2), "Tab5");
            EXPECT_EQ(bar->getProperty(3), "TabTip5");
            EXPECT_EQ(bar->getProperty(14), "YES");
        }
        if (step.count == 2) {
            // The current tab follows the shrink.
            EXPECT_EQ(bar->getProperty(6), "2");
            EXPECT_EQ(bar->getProperty(2), "Tab2");
        }
    }
    // Tabs made again are new tabs.
    EXPECT_TRUE(bar->setProperty(6, qlong { 4 }));
    EXPECT_EQ(bar->getProperty(2), "Tab4");
    // A current tab beyond the count is refused.
    EXPECT_TRUE(bar->setProperty(6, qlong { 9 }));
    EXPECT_EQ(bar->getProperty(6), "4");
}

TEST_F(TabPaneTest, DisabledTabIgnoresClicks)
{
    auto bar = make(240, 40);
    // Method 1001 answers the enabled state of a tab, and 1002 sets it from its second argument.
    EXPECT_EQ(call(*bar, 1001, { 2 }), 1);
    call(*bar, 1002, { 2, 0 });
    EXPECT_EQ(call(*bar, 1001, { 2 }), 0);
    EXPECT_EQ(call(*bar, 1001, { 7 }), 0);
    // The search works because a disabled tab still answers with its tooltip.
    click(*bar, centreOf(*bar, 2, false, 5));
    EXPECT_EQ(clicks(*bar), 0);
    EXPECT_EQ(bar->getProperty(6), "1");
    // The text of the disabled tab is drawn in the disabled colour.
    EXPECT_TRUE(bar->snapshot(dataFile("rondix_disabled_tab2.png")));
    // Enabled again through $tabenabled of the current tab.
    EXPECT_TRUE(bar->setProperty(6, qlong { 2 }));
    EXPECT_TRUE(bar->setProperty(14, qlong { 1 }));
    EXPECT_EQ(call(*bar, 1001, { 2 }), 1);
}

TEST_F(TabPaneTest, ClickCountsOnlyWhenReleasedOverThePressedTab)
{
    auto bar = make(240, 40);
    const POINT third = centreOf(*bar, 3, false, 5);
    // Pressed on tab 3, moved away, released away: nothing.
    bar->mouse(WM_LBUTTONDOWN, third.x, third.y);
    // Row 39 is the last row of the 40 pixel high window, below the tabs' hit area, so the pointer
    // leaves the tab but not the window.
    bar->mouse(WM_MOUSEMOVE, third.x, 39);
    bar->mouse(WM_LBUTTONUP, third.x, 39);
    m_session.pump();
    EXPECT_EQ(clicks(*bar), 0);
    EXPECT_EQ(bar->getProperty(6), "1");
    // Pressed, moved out and back, released over it: -5 with 3.
    bar->mouse(WM_LBUTTONDOWN, third.x, third.y);
    // Leaving the tab with the button down does not cancel the press: what counts is the tab under
    // the pointer at the release.
    bar->mouse(WM_MOUSEMOVE, third.x, 39);
    bar->mouse(WM_MOUSEMOVE, third.x, third.y);
    bar->mouse(WM_LBUTTONUP, third.x, third.y);
    m_session.pump();
    std::string line;
    EXPECT_EQ(clicks(*bar, &line), 1);
    EXPECT_EQ(line, "3");
    EXPECT_EQ(bar->getProperty(6), "3");
    // Clicking the current tab does nothing.
    click(*bar, third);
    EXPECT_EQ(clicks(*bar), 1);
}

TEST_F(TabPaneTest, TooltipsGiveTheTabsTip)
{
    // Property 11 is stored as 2, the bottom position, so the tabs lie along the lower edge of the
    // 60 pixel high window; row 48 meets them and row 5 is above them.
    auto bar = make(240, 60, { { 11, qlong { 2 } } });
    EXPECT_EQ(bar->getProperty(11), "2");
    const POINT second = centreOf(*bar, 2, false, 48);
    const Tip tip = tipAt(*bar, second.x, second.y);
    EXPECT_TRUE(tip.shown);
    EXPECT_EQ(tip.text, "TabTip2");
    EXPECT_FALSE(tipAt(*bar, 230, 5).shown);
}

TEST_F(TabPaneTest, ThreeStylesAtFourPositions)
{
    const char* positions[] = { "top", "bottom", "left", "right" };
    for (qlong style = 1; style <= 3; ++style) {
        for (qlong position = 1; position <= 4; ++position) {
            const bool vertical = position >= 3;
            // Tab 2 is stored as the current one, so each picture shows a selected tab with a
            // neighbour on both sides.
            auto bar = make(
                vertical ? 60 : 220, vertical ? 200 : 50, { { 12, style }, { 11, position }, { 6, qlong { 2 } } });
            EXPECT_EQ(bar->getProperty(12), std::to_string(style));
            const std::string name = "rondix_style" + std::to_string(style) + "_" + positions[position - 1];
            EXPECT_TRUE(bar->snapshot(dataFile(name + ".png")));
            if (style == 1 && position == 1) {
                // One golden picture: the default style at the top.
                bar->pixel(0, 0);
                HDC dc = GetDC(bar->window());
                HDC memory = CreateCompatibleDC(dc);
                HBITMAP bitmap = CreateCompatibleBitmap(dc, 220, 50);
                HGDIOBJ previous = SelectObject(memory, bitmap);
                BitBlt(memory, 0, 0, 220, 50, dc, 0, 0, SRCCOPY);
                // The bitmap is taken out of the context before it is compared and deleted,
                // because GDI does not delete a bitmap that is still selected.
                SelectObject(memory, previous);
                EXPECT_TRUE(golden::matches(bitmap, VX_RONDIX_GOLDEN_DIR, "style1_top"));
                DeleteObject(bitmap);
                DeleteDC(memory);
                ReleaseDC(bar->window(), dc);
            }
            bar->destroyField();
        }
    }
}

TEST_F(TabPaneTest, TabListRoundTrip)
{
    auto bar = make(240, 40);
    EXTfldval read;
    ASSERT_TRUE(bar->componentLink() != nullptr);
    {
        ECOentryProc proc = bar->componentLink()->library()->proc;
        EXTCompInfo info {};
        info.compId = 2001;
        info.object = bar.get();
        ECOaddParam(&info, nullptr, 1, fftNone, 0, 1, 0);
        proc(bar->window(), ECM_GETPROPERTY, 0, 0, &info);
        for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
            if (p->number == 0 && p->value) {
                EXTfldval value(p->value);
                EXTqlist list;
                value.getList(&list, qtrue);
                EXPECT_EQ(list.rowCnt(), 3);
                EXTfldval cell;
                list.getColVal(2, 1, cell);
                str255 text;
                cell.getChar(text, 0);
                EXPECT_EQ(narrow(text), "Tab2");
                list.getColVal(3, 3, cell);
                EXPECT_EQ(cell.getLong(), 1);
                read.setList(&list, qtrue);
            }
        }
        ECOmemoryDeletion(&info);
    }
    // A list of its own: two tabs, the second disabled.
    EXTqlist list(listOrdinary);
    str31 column;
    list.addCol(fftCharacter, 0, 255, &column);
    list.addCol(fftCharacter, 0, 255, &column);
    list.addCol(fftInteger, 0, 0, &column);
    for (int row = 1; row <= 2; ++row) {
        const qlong line = list.insertRow(0, nullptr, 0);
        EXTfldval cell;
        // The length is passed beside the characters: 5 for Alpha and 4 for Beta. The same cell
        // fills columns 1 and 2, so tip and text are equal, and is then turned into a number for
        // column 3.
        cell.setChar(reinterpret_cast<const qulong*>(row == 1 ? U"Alpha" : U"Beta"), row == 1 ? 5 : 4);
        list.putColVal(line, 1, cell);
        list.putColVal(line, 2, cell);
        cell.setLong(row == 1 ? 1 : 0);
        list.putColVal(line, 3, cell);
    }
    EXTfldval value;
    value.setList(&list, qtrue);
    ECOentryProc proc = bar->componentLink()->library()->proc;
    EXTCompInfo info {};
    info.compId = 2001;
    info.object = bar.get();
    ECOaddParam(&info, &value, 1, fftList, 0, 1, 0);
    proc(bar->window(), ECM_SETPROPERTY, 0, 0, &info);
    ECOmemoryDeletion(&info);
    // The given list replaces the three tabs: the count follows its two rows, and tab 1 is still
    // current, so id 2 answers Alpha.
    EXPECT_EQ(bar->getProperty(7), "2");
    EXPECT_EQ(bar->getProperty(2), "Alpha");
    EXPECT_EQ(call(*bar, 1001, { 2 }), 0);
    EXPECT_TRUE(bar->snapshot(dataFile("rondix_own_list.png")));
}

TEST_F(TabPaneTest, FieldStyleAppliesWhenTheLoadEnds)
{
    auto plain = make(240, 60);
    // The style is stored before the bar exists, because the bar reads its text look from the host
    // at the end of the property load.
    auto styled = make(240, 60, { { -887, componenthost::widen("Heading") } });
    const Tip small = tipAt(*plain, centreOf(*plain, 2, false, 5).x, 5);
    const Tip large = tipAt(*styled, centreOf(*styled, 2, false, 5).x, 5);
    // The hit depth grows with the font's height (14 point bold).
    EXPECT_GT(large.area.bottom - large.area.top, small.area.bottom - small.area.top);
}

// The designer's messages: a new bar hands its colours and the dialog font
// to the host; the property inspector edits the count, the current tab and
// the current tab's text, tip and state, and the stored tab list follows.
TEST_F(TabPaneTest, DesignerMessagesSetDefaultsAndTheInspectorEditsTabs)
{
    auto bar = make(200, 40);
    ECOentryProc proc = bar->componentLink()->library()->proc;
    // Sends one designer message with a single parameter 1 whose id is the property. Without a
    // value the parameter is still there but empty. The text of parameter 0 goes to out, which
    // keeps its old content when there is no such parameter.
    auto send = [&](qlong message, qshort id, std::optional<PropertyValue> value, std::string* out = nullptr) {
        EXTCompInfo info {};
        info.compId = 2001;
        info.object = bar.get();
        EXTfldval argument;
        if (value) {
            if (const qlong* number = std::get_if<qlong>(&*value)) {
                argument.setLong(*number);
            } else {
                const std::u32string& text = std::get<std::u32string>(*value);
                argument.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
            }
        }
        ECOaddParam(&info, &argument, id, fftNone, 0, 1, 0);
        const qlong answer = proc(bar->window(), message, 0, 0, &info);
        if (out) {
            if (tag_EXTParamInfo* result = ECOfindParamNum(&info, 0); result && result->value) {
                EXTfldval got(result->value);
                str255 chars;
                got.getChar(chars, 0);
                *out = narrow(chars);
            }
        }
        ECOmemoryDeletion(&info);
        return answer;
    };
    constexpr qlong kNew = 0x250000, kCanEdit = 0x2B0000, kAssign = 0x2C0000, kValue = 0x2D0000;
    EXTCompInfo none {};
    proc(bar->window(), kNew, 0, 0, &none);
    // A reference to the host's own table, so values that the inspector stores later are seen
    // through it, as for id 7 below.
    const auto& stored = bar->hostProperties();
    EXPECT_EQ(componenthost::describe(stored.at(-464)), "7829367"); // 0x777777
    EXPECT_EQ(componenthost::describe(stored.at(-417)), "0");
    EXPECT_EQ(componenthost::describe(stored.at(-721)), "16777215");
    EXPECT_EQ(componenthost::describe(stored.at(-466)), "8");
    EXPECT_FALSE(componenthost::describe(stored.at(-465)).empty());

    // Here 0 means that the property can be edited, while for assign and value 1 means success.
    EXPECT_EQ(send(kCanEdit, 7, std::nullopt), 0);
    EXPECT_EQ(send(kAssign, 7, qlong { 3 }), 0) << "the same count";
    EXPECT_EQ(send(kAssign, 7, qlong { 51 }), 0);
    EXPECT_EQ(send(kAssign, 7, qlong { 5 }), 1);
    EXPECT_EQ(bar->getProperty(7), "5");
    EXPECT_EQ(componenthost::describe(stored.at(7)), "5");
    EXPECT_EQ(send(kAssign, 6, qlong { 6 }), 0) << "beyond the count";
    EXPECT_EQ(send(kAssign, 6, qlong { 4 }), 1);
    std::string text;
    EXPECT_EQ(send(kValue, 6, std::nullopt, &text), 1);
    EXPECT_EQ(text, "4");
    EXPECT_EQ(send(kCanEdit, 2, std::nullopt), 0);
    EXPECT_EQ(send(kAssign, 2, componenthost::widen("Fourth")), 1);
    EXPECT_EQ(send(kValue, 2, std::nullopt, &text), 1);
    EXPECT_EQ(text, "Fourth");
    EXPECT_EQ(send(kAssign, 14, qlong { 0 }), 1);
    EXPECT_EQ(send(kValue, 14, std::nullopt, &text), 1);
    EXPECT_EQ(text, "0");
    // With no tabs there is no current tab to edit.
    EXPECT_EQ(send(kAssign, 7, qlong { 0 }), 1);
    EXPECT_EQ(send(kCanEdit, 2, std::nullopt), 1);
    EXPECT_EQ(send(kValue, 3, std::nullopt), 0);
}

// Each property as the runtime and the inspector ask it: may it be
// assigned, what set answers, and what get answers after. Set answers 1
// when it has no value to take; an id the bar does not know may be
// assigned, but set answers 0 for it and get leaves it to the web client.
TEST_F(TabPaneTest, EachPropertyAssignsAndAnswers)
{
    auto bar = make(300, 40);
    // One message straight to the entry procedure; parameter 1 carries the
    // value when there is one. The answer, and parameter 0 as text.
    auto ask = [&](qlong message, qlong id, std::optional<qlong> value, std::string* result = nullptr) {
        EXTCompInfo info {};
        info.compId = 2001;
        info.object = bar.get();
        EXTfldval cell;
        // Built by hand so that parameter 1 can be present with its id but without any value.
        tag_EXTParamInfo argument {};
        argument.id = id;
        argument.number = 1;
        if (value) {
            cell.setLong(*value);
            argument.value = cell.getFldVal();
        }
        info.params = &argument;
        const qlong answer = bar->componentLink()->library()->proc(bar->window(), message, 0, 0, &info);
        for (tag_EXTParamInfo* p = info.params; p && result; p = p->next)
            if (p->number == 0 && p->value)
                *result = std::to_string(EXTfldval(p->value).getLong());
        ECOmemoryDeletion(&info);
        return answer;
    };
    // The rows run on one bar in this order, so the second row for ids 11 and 6 expects the value
    // set by the row before it. 0x123456 is 1193046 in decimal. Ids 9 and 10 accept 5 but read
    // back as 0.
    struct Case {
        qlong id;
        qlong value;
        qlong setAnswer;
        std::string after; // empty: get adds no value
        qlong getAnswer;
    } cases[] = {
        { 5, 0x123456, 1, "1193046", 1 },
        { 8, 7, 1, "7", 1 },
        { 13, 9, 1, "9", 1 },
        { 11, 3, 1, "3", 1 },
        { 11, 9, 1, "3", 1 }, // out of range: kept
        { 12, 2, 1, "2", 1 },
        { 9, 5, 1, "0", 1 },
        { 10, 5, 1, "0", 1 },
        { 6, 2, 1, "2", 1 },
        { 6, 40, 1, "2", 1 }, // no such tab
        { 40, 1, 0, "", 0 },
        { -416, 1, 0, "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " = " + std::to_string(c.value));
        EXPECT_EQ(ask(ECM_CANASSIGNPROPERTY, c.id, std::nullopt), 1);
        EXPECT_EQ(ask(ECM_SETPROPERTY, c.id, c.value), c.setAnswer);
        // A set without a value changes nothing: the get that follows still finds the value from
        // the set before it.
        EXPECT_EQ(ask(ECM_SETPROPERTY, c.id, std::nullopt), 1);
        std::string after;
        EXPECT_EQ(ask(ECM_GETPROPERTY, c.id, std::nullopt, &after), c.getAnswer);
        EXPECT_EQ(after, c.after);
    }
}
