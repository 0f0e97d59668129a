// Check box, radio group and button area driven like the web client
// drives them.

#include "field_test_support.h"

#include <vector>

#include "testsupport/property_cases.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/qkey.h"
#include "vx/win_messages.h"

using namespace fieldtest;

namespace {

void setPrimaryNumber(HostedField& field, qlong number)
{
    EXTfldval value;
    value.setLong(number);
    field.setPrimaryValue(value);
}

void click(HostedField& field, int x, int y)
{
    field.mouse(WM_LBUTTONDOWN, x, y);
    field.mouse(WM_LBUTTONUP, x, y);
}

} // namespace

TEST_F(FieldTest, CheckBoxClickToggleAndDataChange)
{
    auto box = make("Check Box", 120, 20, { { -444, widen("Remember") } });
    EXPECT_EQ(box->send(ECM_GETDATACHANGE, 0, 0), 1);
    click(*box, 10, 10);
    EXPECT_EQ(count(*box, -5), 1);
    std::string value;
    EXPECT_EQ(box->fetchDataChange(value), 2);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(box->send(ECM_GETDATACHANGE, 0, 0), 1);

    // Press, leave, release outside: the click comes, the value stays.
    box->clearEvents();
    box->mouse(WM_LBUTTONDOWN, 10, 10);
    box->mouse(WM_MOUSEMOVE, 200, 50);
    box->mouse(WM_LBUTTONUP, 200, 50);
    EXPECT_EQ(count(*box, -5), 1);
    EXPECT_EQ(box->fetchDataChange(value), 1);

    // Return does nothing; Space toggles only with the focus.
    box->clearEvents();
    box->pressKey(qkey(vcReturn, 0, 0, 0));
    box->pressKey(qkey(qulong { ' ' }, 0, 0, 0));
    EXPECT_EQ(box->events().size(), 0u);
    box->setFocus(true);
    box->pressKey(qkey(qulong { ' ' }, 0, 0, 0));
    EXPECT_EQ(count(*box, -5), 1);
    EXPECT_EQ(box->fetchDataChange(value), 2);
    EXPECT_EQ(value, "0");

    // Primary data 5 turns it on (Space then turns it off); 0 off.
    setPrimaryNumber(*box, 5);
    box->pressKey(qkey(qulong { ' ' }, 0, 0, 0));
    EXPECT_EQ(box->fetchDataChange(value), 2);
    EXPECT_EQ(value, "0");
    setPrimaryNumber(*box, 0);
    box->pressKey(qkey(qulong { ' ' }, 0, 0, 0));
    EXPECT_EQ(box->fetchDataChange(value), 2);
    EXPECT_EQ(value, "1");
}

TEST_F(FieldTest, CheckBoxStatesAsSnapshots)
{
    auto box = make("Check Box", 120, 20, { { -444, widen("Remember") } });
    EXPECT_TRUE(box->snapshot(dataFile("check_box_normal.png")));
    setPrimaryNumber(*box, 1);
    EXPECT_TRUE(box->snapshot(dataFile("check_box_checked.png")));
    box->setFocus(true);
    EXPECT_TRUE(box->snapshot(dataFile("check_box_focused.png")));
    box->setEnabledState(false);
    EXPECT_TRUE(box->snapshot(dataFile("check_box_disabled.png")));
}

TEST_F(FieldTest, RadioGroupButtonsWrapAndColumns)
{
    auto group = make(
        "Radio Group", 200, 80, { { -444, widen("Red,Green,Blue") }, { 5009, qlong { 3 } }, { 5010, qlong { 5 } } });
    group->setFocus(true);
    std::string value;
    // Three buttons: down runs 0, 1, 2 and wraps to 0.
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        group->pressKey(qkey(vcDown, 0, 0, 0));
        EXPECT_EQ(group->fetchDataChange(value), 2);
        seen.push_back(value);
    }
    EXPECT_EQ(seen, (std::vector<std::string> { "1", "2", "0" }));
    EXPECT_EQ(count(*group, -5), 3);
    // Up from 0 wraps to the last button drawn.
    group->pressKey(qkey(vcUp, 0, 0, 0));
    group->fetchDataChange(value);
    EXPECT_EQ(value, "2");

    // A column count outside 1-20 is refused, and the set answers 1.
    EXPECT_TRUE(group->setProperty(5008, qlong { 2 }));
    EXPECT_TRUE(group->setProperty(5008, qlong { 21 }));
    EXPECT_EQ(group->getProperty(5008), "2");
    EXPECT_TRUE(group->setProperty(5008, qlong { 0 }));
    EXPECT_EQ(group->getProperty(5008), "2");
}

TEST_F(FieldTest, RadioGroupSevenButtonsInThreeColumnsStandThreeTwoTwo)
{
    auto group = make("Radio Group", 270, 100,
        { { -444, widen("a,b,c,d,e,f,g") }, { 5009, qlong { 0 } }, { 5010, qlong { 6 } }, { 5008, qlong { 3 } } });
    group->snapshot(dataFile("radio_group_columns.png"));
    // Click along the top row, then down each column found: the values
    // selected give the layout.
    std::string value;
    auto selectedAt = [&](int x, int y) {
        setPrimaryNumber(*group, 99);
        click(*group, x, y);
        group->fetchDataChange(value);
        return value == "99" ? -1 : std::stoi(value);
    };
    std::vector<int> columnX;
    std::vector<int> topRow;
    for (int x = 1; x < 270; x += 3) {
        const int index = selectedAt(x, 6);
        if (index >= 0 && (topRow.empty() || topRow.back() != index)) {
            topRow.push_back(index);
            columnX.push_back(x);
        }
    }
    EXPECT_EQ(topRow, (std::vector<int> { 0, 3, 5 }));
    std::vector<std::vector<int>> columns;
    for (const int x : columnX) {
        std::vector<int> column;
        for (int y = 1; y < 100; y += 2) {
            const int index = selectedAt(x, y);
            if (index >= 0 && (column.empty() || column.back() != index))
                column.push_back(index);
        }
        columns.push_back(column);
    }
    EXPECT_EQ(columns, (std::vector<std::vector<int>> { { 0, 1, 2 }, { 3, 4 }, { 5, 6 } }));
}

TEST_F(FieldTest, ButtonAreaClicksDoubleClicksAndHighlight)
{
    auto area = make("Button Area", 60, 30);
    click(*area, 10, 10);
    area->mouse(WM_LBUTTONDBLCLK, 10, 10);
    area->mouse(WM_LBUTTONUP, 10, 10);
    ASSERT_EQ(area->events().size(), 2u);
    EXPECT_EQ(area->events()[0].id, -5);
    EXPECT_EQ(area->events()[1].id, -6);

    // Press, leave, release outside: nothing.
    area->clearEvents();
    area->mouse(WM_LBUTTONDOWN, 10, 10);
    area->mouse(WM_MOUSEMOVE, 100, 100);
    area->mouse(WM_LBUTTONUP, 100, 100);
    EXPECT_TRUE(area->events().empty());

    // Return raises the click without the focus.
    area->pressKey(qkey(vcReturn, 0, 0, 0));
    EXPECT_EQ(count(*area, -5), 1);

    // A press inverts the area; with no highlight it never does, and the
    // events come all the same.
    struct Case {
        qlong noHighlight;
        bool inverts;
    } cases[] = { { 0, true }, { 1, false } };
    for (const Case& c : cases) {
        auto other = make("Button Area", 60, 30, { { -459, qlong { c.noHighlight } } });
        const qulong before = other->pixel(30, 15);
        other->mouse(WM_LBUTTONDOWN, 30, 15);
        EXPECT_EQ(other->pixel(30, 15) != before, c.inverts) << c.noHighlight;
        other->mouse(WM_LBUTTONUP, 30, 15);
        EXPECT_EQ(count(*other, -5), 1) << c.noHighlight;
        EXPECT_EQ(other->pixel(30, 15), before) << c.noHighlight;
    }
}

// The radio group's own properties: each may be assigned, set without a
// value answers 0, and what get answers after a set; a column count
// outside 1-20 is refused though set answers 1.
TEST_F(FieldTest, RadioGroupOwnPropertiesAssignAndAnswer)
{
    auto group = make("Radio Group", 200, 80);
    const testsupport::PropertyCase cases[] = {
        { 5007, 1, true, "1" }, // horizontal
        { 5008, 3, true, "3" }, // columns
        { 5008, 21, true, "3" }, { 5008, 0, true, "3" }, { 5009, -2, true, "-2" }, // the first value
        { 5010, 7, true, "7" }, // the last value
    };
    testsupport::checkPropertyCases(*group, cases);
}

// The button area's no-highlight flag: it may be assigned, only the value's
// low bit counts, and set without a value turns it off and answers 1.
TEST_F(FieldTest, ButtonAreaNoHighlightAssignsAndAnswers)
{
    auto area = make("Button Area", 100, 40);
    EXPECT_EQ(testsupport::askProperty(*area, ECM_CANASSIGNPROPERTY, -459), 1);
    EXPECT_TRUE(area->setProperty(-459, qlong { 3 }));
    EXPECT_EQ(area->getProperty(-459), "1");
    EXPECT_TRUE(area->setProperty(-459, qlong { 2 }));
    EXPECT_EQ(area->getProperty(-459), "0");
    EXPECT_TRUE(area->setProperty(-459, qlong { 1 }));
    EXPECT_EQ(testsupport::askProperty(*area, ECM_SETPROPERTY, -459), 1);
    EXPECT_EQ(area->getProperty(-459), "0");
}
