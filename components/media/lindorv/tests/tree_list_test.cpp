// The tree list field through the runtime's real loader and the component
// test host: its tables, the five data modes, the node methods, keys, the
// mouse, the drag value and a picture of the connecting lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "components/component_library.h"
#include "components/component_link.h"
#include "testsupport/hosted_field_test.h"
#include "testsupport/input_queue.h"
#include "testsupport/value_text.h"
#include "tulbgui/colors.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/drag_record.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/qkey.h"
#include "vx/data_folder.h"
#include "vx/win_messages.h"
#include "vx/win_module.h"

using componenthost::HostedField;
using componenthost::PropertyValue;
using componenthost::widen;
using testsupport::narrow;
using testsupport::textOf;

namespace {

constexpr qlong kClick = 1;
constexpr qlong kDoubleClick = 2;
constexpr qlong kExpand = 3;
constexpr qlong kCollapse = 4;
constexpr qshort kPropDataMode = 5023;
constexpr qshort kPropBoxIcon = -748;

void putText(EXTqlist& list, qlong row, qshort column, const std::string& text)
{
    EXTfldval cell;
    std::u32string wide(text.begin(), text.end());
    cell.setChar(reinterpret_cast<const qulong*>(wide.data()), static_cast<qlong>(wide.size()));
    list.putColVal(row, column, cell);
}

void putLong(EXTqlist& list, qlong row, qshort column, qlong number)
{
    EXTfldval cell;
    cell.setLong(number);
    list.putColVal(row, column, cell);
}

// A cell of a row: a text, or a number when it starts with '#'.
using Row = std::vector<std::string>;

// A list whose columns are character columns for the leading texts and
// integer columns for cells given as "#n".
EXTqlist makeList(const std::vector<Row>& rows, qlong currentRow = 0)
{
    EXTqlist list(listOrdinary);
    str31 name;
    for (const std::string& cell : rows.at(0))
        list.addCol(cell.rfind('#', 0) == 0 ? fftInteger : fftCharacter, 0, 255, &name);
    for (const Row& row : rows) {
        const qlong line = list.insertRow(0, nullptr, 0);
        for (size_t c = 0; c < row.size(); ++c) {
            if (row[c].rfind('#', 0) == 0)
                putLong(list, line, static_cast<qshort>(c + 1), std::stol(row[c].substr(1)));
            else
                putText(list, line, static_cast<qshort>(c + 1), row[c]);
        }
    }
    if (currentRow)
        list.setCurRow(currentRow);
    return list;
}

struct Line {
    qlong ident = 0;
    std::string tag;
    std::string name;
};

class TreeListTest : public testsupport::HostedFieldTest {
protected:
    TreeListTest()
        : HostedFieldTest("lindorv", 320, 240)
    {
    }

    std::unique_ptr<HostedField> make(qlong mode = 0, int width = 200, int height = 160)
    {
        auto field = makeField("WebTree Control", 10, 10, width, height);
        field->setProperty(kPropDataMode, mode);
        field->setFocus(true);
        return field;
    }

    static void setData(HostedField& field, const std::vector<Row>& rows, qlong currentRow = 0)
    {
        EXTqlist list = makeList(rows, currentRow);
        EXTfldval value;
        value.setList(&list, qtrue);
        field.setPrimaryValue(value);
    }

    // Primary data with a second parameter of 1: every node is opened once
    // the tree is built.
    void setDataOpeningAll(HostedField& field, const std::vector<Row>& rows, qlong currentRow = 0)
    {
        EXTqlist list = makeList(rows, currentRow);
        EXTfldval data;
        data.setList(&list, qtrue);
        EXTfldval expand;
        expand.setLong(1);
        EXTCompInfo info {};
        info.compId = 2000;
        info.object = &field;
        ECOaddParam(&info, &data, 0, fftList, 0, 1, 0);
        ECOaddParam(&info, &expand, 0, fftInteger, 0, 2, 0);
        EXPECT_EQ(proc(field, ECM_SETPRIMARYDATA, 0, 0, &info), 1);
        ECOmemoryDeletion(&info);
        m_session.pump();
    }

    // The events so far as "id:ident".
    static std::vector<std::string> eventLog(const HostedField& field)
    {
        std::vector<std::string> log;
        for (const auto& event : field.events())
            log.push_back(std::to_string(event.id) + ":" + event.parameters.at(0).second);
        return log;
    }

    // The field's scroll bars (range, page and position), as the host
    // reads them.
    static std::vector<std::string> scrollBars(HostedField& field)
    {
        std::vector<std::string> bars;
        for (const std::string& row : field.stateTables()) {
            if (row.rfind("scroll\t", 0) == 0)
                bars.push_back(row);
        }
        return bars;
    }

    // What the user sees: the current node, the scroll bars, then the
    // lines (walking them moves the current line).
    std::vector<std::string> view(HostedField& field)
    {
        const auto current = dragValue(field);
        std::vector<std::string> seen { "current " + (current.empty() ? std::string() : current[0].name) };
        for (const std::string& bar : scrollBars(field))
            seen.push_back(bar);
        for (const std::string& name : lines(field))
            seen.push_back(name);
        return seen;
    }

    static qlong proc(HostedField& field, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
    {
        return field.componentLink()->library()->proc(field.window(), message, wParam, lParam, info);
    }

    // A method call with integer or text arguments; the result as text.
    std::string call(HostedField& field, qlong method, const std::vector<PropertyValue>& arguments)
    {
        EXTCompInfo info {};
        info.compId = 2000;
        info.object = &field;
        for (size_t i = 0; i < arguments.size(); ++i) {
            EXTfldval value;
            if (const qlong* number = std::get_if<qlong>(&arguments[i])) {
                value.setLong(*number);
            } else {
                const std::u32string& text = std::get<std::u32string>(arguments[i]);
                value.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
            }
            ECOaddParam(&info, &value, i == 0 ? method : 0, fftNone, 0, static_cast<qbyte>(i + 1), 0);
        }
        proc(field, ECM_METHODCALL, 0, 0, &info);
        std::string answer = "(none)";
        for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
            if (p->number == 0 && p->value) {
                EXTfldval result(p->value);
                answer = textOf(result);
            }
        }
        ECOmemoryDeletion(&info);
        m_session.pump();
        return answer;
    }

    // The drag value of the current node: ident, tag and name.
    std::vector<Line> dragValue(HostedField& field)
    {
        EXTfldval type;
        EXTfldval value;
        tTULBdrag record {};
        record.dragType = type.getFldVal();
        record.dragValue = value.getFldVal();
        EXTCompInfo info {};
        EXPECT_EQ(proc(field, kMsgDrag, kDragSetValue, reinterpret_cast<LPARAM>(&record), &info), 1);
        EXPECT_EQ(type.getLong(), 1);
        std::vector<Line> rows;
        EXTqlist list;
        value.getList(&list, qtrue);
        for (qlong row = 1; row <= list.rowCnt(); ++row) {
            Line line;
            EXTfldval cell;
            list.getColVal(row, 1, cell);
            line.ident = cell.getLong();
            list.getColVal(row, 2, cell);
            line.tag = textOf(cell);
            list.getColVal(row, 3, cell);
            line.name = textOf(cell);
            rows.push_back(line);
        }
        list = qnil;
        return rows;
    }

    void key(HostedField& field, vchar which)
    {
        field.pressKey(qkey(which, 0, 0, 0));
        m_session.pump();
    }

    // The names of the visible lines, read by walking from the first line
    // to the last with the keys.
    // Each line's node as "name ident".
    std::vector<std::string> shown(HostedField& field)
    {
        std::vector<std::string> nodes;
        key(field, vcHome);
        for (int guard = 0; guard < 100; ++guard) {
            const auto value = dragValue(field);
            if (value.empty())
                break;
            nodes.push_back(value[0].name + " " + std::to_string(value[0].ident));
            const size_t before = field.events().size();
            key(field, vcDown);
            if (field.events().size() == before)
                break;
        }
        field.clearEvents();
        return nodes;
    }

    std::vector<std::string> lines(HostedField& field)
    {
        std::vector<std::string> names;
        key(field, vcHome);
        for (int guard = 0; guard < 100; ++guard) {
            const auto value = dragValue(field);
            if (value.empty())
                break;
            names.push_back(value[0].name);
            const size_t before = field.events().size();
            key(field, vcDown);
            if (field.events().size() == before)
                break;
        }
        field.clearEvents();
        return names;
    }

    // The line height, found by clicking down the field until the current
    // node changes.
    int lineHeight(HostedField& field)
    {
        field.mouse(WM_LBUTTONDOWN, 150, 0);
        field.mouse(WM_LBUTTONUP, 150, 0);
        const qlong first = dragValue(field).at(0).ident;
        for (int y = 1; y < 60; ++y) {
            field.mouse(WM_LBUTTONDOWN, 150, y);
            field.mouse(WM_LBUTTONUP, 150, y);
            if (dragValue(field).at(0).ident != first) {
                field.clearEvents();
                return y;
            }
        }
        return 0;
    }
};

// The flat list rows A; A,B; A,B,C; A,D with tags equal to the names.
const std::vector<Row> kFlatRows = {
    { "A", "", "", "#0", "#1", "#0", "#0", "#0", "A" },
    { "A", "B", "", "#0", "#2", "#0", "#0", "#0", "B" },
    { "A", "B", "C", "#0", "#3", "#0", "#0", "#0", "C" },
    { "A", "D", "", "#0", "#4", "#0", "#0", "#0", "D" },
};

} // namespace

TEST_F(TreeListTest, LoadedByBareNameWithItsTables)
{
    auto tree = make();
    tTULBlib* record = tree->componentLink()->library();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->objects.size(), 1u);
    EXPECT_EQ(narrow(record->objects[0]->name), "WebTree Control");
    EXPECT_EQ(EXTqlist(record->objects[0]->properties).rowCnt(), 26);
    EXPECT_EQ(EXTqlist(record->objects[0]->methods).rowCnt(), 5);
    EXPECT_EQ(EXTqlist(record->objects[0]->events).rowCnt(), 10);
    EXTCompInfo info {};
    EXPECT_EQ(proc(*tree, ECM_CONNECT, 0, 0, &info), 13);
    // Defaults, and a data mode outside 0-4 stored as 0.
    EXPECT_EQ(tree->getProperty(-751), "12");
    EXPECT_EQ(tree->getProperty(-749), "620");
    EXPECT_EQ(tree->getProperty(-410), "1");
    EXPECT_EQ(tree->getProperty(-437), "0");
    tree->setProperty(kPropDataMode, qlong { 7 });
    EXPECT_EQ(tree->getProperty(kPropDataMode), "0");
}

TEST_F(TreeListTest, FlatListFindsTheParentByWalkingUp)
{
    auto tree = make(1);
    setData(*tree, kFlatRows);
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "A" }));
    EXPECT_EQ(call(*tree, 3, { std::u32string(U"A"), qlong { 1 } }), "2");
    EXPECT_EQ(call(*tree, 3, { std::u32string(U"B"), qlong { 1 } }), "1");
    EXPECT_EQ(call(*tree, 3, { std::u32string(U"D"), qlong { 1 } }), "0");
    EXPECT_EQ(call(*tree, 3, { qlong { 1 }, qlong { 0 } }), "2");
    EXPECT_EQ(call(*tree, 3, { std::u32string(U"Z"), qlong { 1 } }), "0");
    // Finding C by ident expands its ancestors and makes it current.
    tree->clearEvents();
    call(*tree, 1, { qlong { 3 }, qlong { 1 } });
    EXPECT_EQ(dragValue(*tree).at(0).name, "C");
    EXPECT_EQ(count(*tree, kExpand), 1);
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "A", "B", "C", "D" }));
    // Not recursive: only nodes with a line are found.
    auto other = make(1);
    setData(*other, kFlatRows);
    call(*other, 1, { qlong { 3 }, qlong { 0 } });
    EXPECT_EQ(dragValue(*other).at(0).name, "A");
}

TEST_F(TreeListTest, XmlPathsPutAttributesBeforeElements)
{
    auto tree = make(2);
    setData(*tree,
        {
            { "/r", "#2171", "#1", "#0", "#0", "#0", "" },
            { "/r/e", "#2171", "#2", "#0", "#0", "#0", "" },
            { "/r/@id", "#620", "#3", "#0", "#0", "#0", "" },
            // Found through the attribute icon 2172 that the row above got.
            { "/r/@id/x", "#2171", "#4", "#0", "#0", "#0", "" },
            // A missing parent path is added first.
            { "/q/m", "#2171", "#5", "#0", "#0", "#0", "" },
        });
    key(*tree, vcHome);
    key(*tree, vcRight);
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "r", "id", "e", "q" }));
    EXPECT_EQ(call(*tree, 3, { qlong { 1 }, qlong { 0 } }), "2");
    EXPECT_EQ(call(*tree, 3, { qlong { 3 }, qlong { 0 } }), "1");
    EXPECT_EQ(call(*tree, 3, { qlong { 0 }, qlong { 0 } }), "1");
}

// Nodes placed before open siblings and under open parents land on the
// lines their places give, and stay there as branches close and open.
TEST_F(TreeListTest, NodesPlacedAmongOpenBranchesKeepTheirLines)
{
    auto tree = make(2);
    setData(*tree,
        {
            { "/r", "#2171", "#1", "#0", "#2", "#0", "" },
            { "/r/e", "#2171", "#2", "#0", "#2", "#0", "" },
            { "/r/e/k", "#2171", "#3", "#0", "#0", "#0", "" },
            { "/r/e/j", "#2171", "#4", "#0", "#2", "#0", "" },
            // Attributes go before the first element child: between open
            // branches, after the ones placed earlier.
            { "/r/@a", "#620", "#5", "#0", "#0", "#0", "" },
            { "/r/f", "#2171", "#6", "#0", "#0", "#0", "" },
            { "/r/f/z", "#2171", "#7", "#0", "#0", "#0", "" },
            { "/r/@b", "#620", "#8", "#0", "#0", "#0", "" },
            { "/r/e/@c", "#620", "#9", "#0", "#0", "#0", "" },
            { "/r/g", "#2171", "#10", "#0", "#2", "#0", "" },
            { "/r/g/h", "#2171", "#11", "#0", "#0", "#0", "" },
        });
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "r", "a", "b", "e", "c", "k", "j", "f", "g", "h" }));
    // e (line 4) closes, then f (line 5 now) opens.
    key(*tree, vcHome);
    for (int i = 0; i < 3; ++i)
        key(*tree, vcDown);
    key(*tree, vcLeft);
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "r", "a", "b", "e", "f", "g", "h" }));
    key(*tree, vcHome);
    for (int i = 0; i < 4; ++i)
        key(*tree, vcDown);
    key(*tree, vcRight);
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "r", "a", "b", "e", "f", "z", "g", "h" }));
    // Finding c by ident opens e again, with c current.
    call(*tree, 1, { qlong { 9 }, qlong { 1 } });
    EXPECT_EQ(dragValue(*tree).at(0).name, "c");
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "r", "a", "b", "e", "c", "k", "j", "f", "z", "g", "h" }));
}

// Parents found by path or id where several nodes answer to it: mode 2
// takes the first sibling of the name with the element (or attribute)
// icon, mode 3 the last of the name, a root the one on the highest line,
// and mode 4 the first in the tree's order of a repeated id.
TEST_F(TreeListTest, XmlParentsFoundAmongRepeatedNamesAndIds)
{
    struct Case {
        qlong mode;
        std::vector<Row> rows;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases {
        { 2,
            {
                { "/r", "#2171", "#1", "#0", "#2", "#0", "" },
                { "/r/e", "#2171", "#2", "#0", "#2", "#0", "" },
                { "/r/e", "#2171", "#3", "#0", "#2", "#0", "" },
                { "/r/@a", "#620", "#4", "#0", "#2", "#0", "" },
                { "/r/e/x", "#2171", "#5", "#0", "#2", "#0", "" },
                { "/r/@a/k", "#2171", "#6", "#0", "#2", "#0", "" },
                { "/r", "#2171", "#7", "#0", "#2", "#0", "" },
                { "/r/e/z", "#2171", "#8", "#0", "#2", "#0", "" },
            },
            { "r 1", "a 4", "k 6", "e 2", "x 5", "e 3", "r 7", "e 0" } },
        { 3,
            {
                { "#3004", "/r", "", "", "#2171", "#1", "#0", "#2", "#0" },
                { "#3004", "/r/e", "", "", "#2171", "#2", "#0", "#2", "#0" },
                { "#3004", "/r/e", "", "", "#2171", "#3", "#0", "#2", "#0" },
                { "#3004", "/r/e/x", "", "", "#2171", "#4", "#0", "#2", "#0" },
                { "#3004", "/r/q", "", "", "#2171", "#5", "#0", "#2", "#0" },
                { "#3008", "/r/e", "t", "", "#2171", "#6", "#0", "#2", "#0" },
            },
            { "r 1", "e 2", "e 3", "x 4", "6 6", "q 5" } },
        { 4,
            {
                { "r", "#0", "#1", "#0", "#0", "#2171", "#1", "#0", "#2", "#0", "" },
                { "e", "#0", "#2", "#1", "#0", "#2171", "#2", "#0", "#2", "#0", "" },
                { "f", "#0", "#2", "#1", "#0", "#2171", "#3", "#0", "#2", "#0", "" },
                { "x", "#0", "#3", "#2", "#0", "#2171", "#4", "#0", "#2", "#0", "" },
            },
            { "r 1", "e 2", "x 4", "f 3" } },
    };
    for (const Case& test : cases) {
        auto tree = make(test.mode, 200, 200);
        setData(*tree, test.rows);
        EXPECT_EQ(shown(*tree), test.shown) << "mode " << test.mode;
        if (test.mode == 4) {
            EXPECT_EQ(call(*tree, 5, { qlong { 3 } }), "/r/e/x");
        }
    }
}

TEST_F(TreeListTest, XmlIdsPlaceLaterRowsInLaterPasses)
{
    auto tree = make(4);
    EXTqlist namespaces = makeList({ { "#1", "", "", "p" } });
    EXTfldval table;
    table.setList(&namespaces, qtrue);
    {
        EXTCompInfo info {};
        info.compId = 2000;
        info.object = tree.get();
        ECOaddParam(&info, &table, 4, fftList, 0, 1, 0);
        proc(*tree, ECM_METHODCALL, 0, 0, &info);
        ECOmemoryDeletion(&info);
    }
    setData(*tree,
        {
            { "child", "#0", "#2", "#1", "#0", "#2171", "#20", "#0", "#0", "#0", "" },
            { "root", "#1", "#1", "#0", "#0", "#2171", "#10", "#0", "#0", "#0", "" },
            { "attribute", "#0", "#3", "#2", "#1", "#2172", "#30", "#0", "#0", "#0", "" },
            { "orphan", "#0", "#4", "#99", "#0", "#2171", "#40", "#0", "#0", "#0", "" },
            { "orphan2", "#0", "#5", "#98", "#0", "#2171", "#50", "#0", "#0", "#0", "" },
        });
    EXPECT_EQ(call(*tree, 5, { qlong { 3 } }), "/p:root/child/@attribute");
    EXPECT_EQ(call(*tree, 5, { qlong { 0 } }), "");
    EXPECT_EQ(call(*tree, 5, { qlong { 77 } }), "");
    // One error root, whatever the number of rows without a parent.
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "root", "Data Error - parent node not found." }));
}

TEST_F(TreeListTest, AutomaticIdentsCountOnAcrossRebuilds)
{
    auto tree = make(2);
    setData(*tree, { { "/a" }, { "/b" } });
    key(*tree, vcEnd);
    EXPECT_EQ(dragValue(*tree).at(0).ident, 1);
    setData(*tree, { { "/c" }, { "/d" } });
    key(*tree, vcHome);
    key(*tree, vcEnd);
    EXPECT_EQ(dragValue(*tree).at(0).ident, 3);
    // The same data again rebuilds nothing.
    setData(*tree, { { "/c" }, { "/d" } });
    EXPECT_EQ(dragValue(*tree).at(0).ident, 3);
}

TEST_F(TreeListTest, KeysMoveTheCurrentLine)
{
    auto tree = make(1);
    setData(*tree, kFlatRows);
    key(*tree, vcRight);
    EXPECT_EQ(count(*tree, kExpand), 1);
    tree->clearEvents();
    // Up on line 1 does nothing.
    key(*tree, vcUp);
    EXPECT_TRUE(tree->events().empty());
    key(*tree, vcEnd);
    ASSERT_EQ(count(*tree, kClick), 1);
    EXPECT_EQ(tree->events().back().parameters.at(0).second, "4");
    EXPECT_EQ(tree->events().back().parameters.at(1).second, "D");
    key(*tree, vcEnd);
    EXPECT_EQ(count(*tree, kClick), 1);
    key(*tree, vcHome);
    EXPECT_EQ(count(*tree, kClick), 2);
    // Left on a collapsed root does nothing; return is a double click.
    key(*tree, vcLeft);
    key(*tree, vcLeft);
    EXPECT_EQ(count(*tree, kCollapse), 1);
    key(*tree, vcLeft);
    EXPECT_EQ(count(*tree, kCollapse), 1);
    key(*tree, vcReturn);
    EXPECT_EQ(count(*tree, kDoubleClick), 1);
    // Without the focus keys do nothing.
    tree->setFocus(false);
    tree->clearEvents();
    key(*tree, vcRight);
    EXPECT_TRUE(tree->events().empty());
}

TEST_F(TreeListTest, BoxClickTogglesWithoutCaptureAndCollapseQueuesClick)
{
    auto tree = make(1);
    tree->setProperty(kPropBoxIcon, qlong { 200 });
    setData(*tree, kFlatRows);
    tree->clearEvents();
    // The box of a root is centred on the left margin (8).
    tree->mouse(WM_LBUTTONDOWN, 8, 2);
    bool captured = false;
    for (const auto& row : tree->stateTables())
        captured = captured || row == "capture\tmouse\tyes";
    EXPECT_FALSE(captured);
    tree->mouse(WM_LBUTTONUP, 8, 2);
    m_session.pump();
    EXPECT_EQ(count(*tree, kExpand), 1);
    EXPECT_EQ(count(*tree, kClick), 0);
    tree->clearEvents();
    // B current, then A collapsed by its box: A becomes current with a click.
    key(*tree, vcDown);
    EXPECT_EQ(dragValue(*tree).at(0).name, "B");
    tree->clearEvents();
    tree->mouse(WM_LBUTTONDOWN, 8, 2);
    tree->mouse(WM_LBUTTONUP, 8, 2);
    m_session.pump();
    EXPECT_EQ(count(*tree, kCollapse), 1);
    ASSERT_EQ(count(*tree, kClick), 1);
    EXPECT_EQ(tree->events().back().parameters.at(1).second, "A");
    EXPECT_EQ(dragValue(*tree).at(0).name, "A");
}

TEST_F(TreeListTest, ClickBelowTheLinesCapturesAndClicksTheCurrentNode)
{
    auto tree = make(1);
    setData(*tree, kFlatRows);
    tree->mouse(WM_LBUTTONDOWN, 100, 150);
    bool captured = false;
    for (const auto& row : tree->stateTables())
        captured = captured || row == "capture\tmouse\tyes";
    EXPECT_TRUE(captured);
    tree->mouse(WM_LBUTTONUP, 100, 150);
    m_session.pump();
    ASSERT_EQ(count(*tree, kClick), 1);
    EXPECT_EQ(tree->events().back().parameters.at(0).second, "1");
}

TEST_F(TreeListTest, DragValueIsTheCurrentNodeOnly)
{
    auto tree = make(1);
    setData(*tree, kFlatRows);
    key(*tree, vcRight);
    key(*tree, vcEnd);
    const auto rows = dragValue(*tree);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ident, 4);
    EXPECT_EQ(rows[0].tag, "D");
    EXPECT_EQ(rows[0].name, "D");
}

TEST_F(TreeListTest, LastChildConnectorStopsMidLine)
{
    auto tree = make(1, 200, 120);
    tree->setProperty(kPropBoxIcon, qlong { 200 });
    setData(*tree, kFlatRows);
    key(*tree, vcRight);
    key(*tree, vcDown);
    key(*tree, vcRight);
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "A", "B", "C", "D" }));
    const int height = lineHeight(*tree);
    ASSERT_GT(height, 4);
    key(*tree, vcHome);
    tree->setFocus(false);
    EXPECT_TRUE(tree->snapshot(std::string(vxDataFolder()) + "/lindorv_tree.png"));
    // The level-2 connector runs at x = 8 + 12 = 20, made odd: 19.
    auto inked = [&](int line, int from, int to) {
        int n = 0;
        for (int y = (line - 1) * height + from; y <= (line - 1) * height + to; ++y)
            n += tree->pixel(19, y) != tree->pixel(199, y) ? 1 : 0;
        return n;
    };
    const int middle = (height - 1) / 2;
    // B (not last): the whole line; D (last): the upper half only.
    EXPECT_GT(inked(2, middle + 2, height - 1), 0);
    EXPECT_GT(inked(4, 0, middle - 1), 0);
    EXPECT_EQ(inked(4, middle + 2, height - 1), 0);
}

// $findnodebytag: only roots without recursion; with it, a nested node
// becomes current, its collapsed ancestors opening on the way, with a
// click event for it.
TEST_F(TreeListTest, FindNodeByTagOpensTheWayToANestedNode)
{
    auto tree = make(1);
    setData(*tree, kFlatRows);
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "A" }));
    tree->clearEvents();
    call(*tree, 2, { widen("C"), qlong { 0 } });
    EXPECT_EQ(count(*tree, kClick), 0);
    EXPECT_EQ(dragValue(*tree).at(0).name, "A");
    call(*tree, 2, { widen("C"), qlong { 1 } });
    ASSERT_EQ(count(*tree, kClick), 1);
    EXPECT_EQ(tree->events().back().parameters.at(1).second, "C");
    EXPECT_EQ(dragValue(*tree).at(0).name, "C");
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "A", "B", "C", "D" }));
    // A tag no node has changes nothing.
    key(*tree, vcEnd);
    tree->clearEvents();
    call(*tree, 2, { widen("Z"), qlong { 1 } });
    EXPECT_EQ(count(*tree, kClick), 0);
    EXPECT_EQ(dragValue(*tree).at(0).name, "D");
}

// Names and tags sent as integer cells read as their text.
TEST_F(TreeListTest, IntegerNamesAndTagsReadAsText)
{
    auto tree = make(1);
    setData(*tree,
        { { "#2026", "", "", "#0", "#1", "#0", "#0", "#0", "#7" },
            { "#2026", "#12", "", "#0", "#2", "#0", "#0", "#0", "#8" } });
    call(*tree, 2, { widen("8"), qlong { 1 } });
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "2026", "12" }));
    EXPECT_EQ(dragValue(*tree).at(0).tag, "8");
}

// Primary data with a second parameter of 1 expands every node once built.
TEST_F(TreeListTest, DataWithTheExpandFlagOpensEveryNode)
{
    auto tree = make(1);
    setDataOpeningAll(*tree, kFlatRows);
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "A", "B", "C", "D" }));
}

namespace {

// Two roots over seven lines, the current row on the second root, with
// the given flags (0 closed, 2 open) for every node but a, which has its
// own; the long name under a makes the widest line.
std::vector<Row> twoRoots(const std::string& flags, const std::string& flagsOfA)
{
    return {
        { "R", "", "", "#0", "#1", "#0", flags, "#0", "" },
        { "R", "a", "", "#0", "#2", "#0", flagsOfA, "#0", "" },
        { "R", "a", "a name long enough to be the widest line", "#0", "#3", "#0", flags, "#0", "" },
        { "R", "b", "", "#0", "#4", "#0", flags, "#0", "" },
        { "R", "b", "y", "#0", "#5", "#0", flags, "#0", "" },
        { "S", "", "", "#0", "#6", "#0", flags, "#0", "" },
        { "S", "c", "", "#0", "#7", "#0", flags, "#0", "" },
    };
}

constexpr qshort kPropIndent = -751;

} // namespace

// Opening every node of a closed tree, first line first, shows what the
// same tree given open shows (lines, current node, scroll ranges and
// positions), with an expand event for each node opened, in line order.
// The widths of the lines measured on the way follow a later change of the
// indentation and the loss of the widest line: the horizontal range is
// then that of a new field given the tree as it stands.
TEST_F(TreeListTest, OpeningEveryNodeShowsTheTreeGivenOpen)
{
    auto opened = make(1, 200, 60);
    setDataOpeningAll(*opened, twoRoots("#0", "#0"), 6);
    EXPECT_EQ(eventLog(*opened), (std::vector<std::string> { "3:1", "3:2", "3:4", "3:6" }));
    opened->clearEvents();
    auto given = make(1, 200, 60);
    setData(*given, twoRoots("#2", "#2"), 6);
    const auto seen = view(*opened);
    EXPECT_EQ(seen.at(0), "current S");
    EXPECT_EQ(seen, view(*given));

    const auto horizontal = [&](HostedField& field) { return scrollBars(field).at(0); };
    const auto fresh = [&](const std::string& flagsOfA) {
        auto field = make(1, 200, 61);
        field->setProperty(kPropIndent, qlong { 40 });
        setData(*field, twoRoots("#2", flagsOfA));
        return horizontal(*field);
    };
    opened->setProperty(kPropIndent, qlong { 40 });
    opened->resize(200, 61);
    EXPECT_EQ(horizontal(*opened), fresh("#2"));
    key(*opened, vcHome);
    key(*opened, vcDown);
    key(*opened, vcLeft);
    ASSERT_EQ(count(*opened, kCollapse), 1);
    EXPECT_EQ(horizontal(*opened), fresh("#0"));
    EXPECT_NE(fresh("#0"), fresh("#2"));
}

// A tree that is cleared, or never given lines, has nothing to scroll:
// not the range of the lines it had, nor a default range.
TEST_F(TreeListTest, ATreeWithoutLinesHasNothingToScroll)
{
    const auto vertical = [&](HostedField& field) { return scrollBars(field).at(1); };
    // A person clicking the bar's down arrow moves nothing, and the bar
    // shows no thumb: the track between the arrows is of one colour.
    const auto personSeesNothingToScroll = [&](HostedField& field) {
        RECT bar {};
        GetWindowRect(field.window(), &bar);
        const int arrow = GetSystemMetrics(SM_CYVSCROLL);
        const int x = bar.right - GetSystemMetrics(SM_CXVSCROLL) / 2 - 1;
        vxInputMouseClick(x, bar.bottom - arrow / 2 - 1, VX_MOUSE_LEFT);
        vxPumpUntilIdle();
        EXPECT_EQ(vertical(field), "scroll\tvertical\t0\t0\t1\t0");
        RedrawWindow(field.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
        HDC dc = GetWindowDC(field.window());
        std::set<COLORREF> track;
        for (int y = arrow + 1; y < bar.bottom - bar.top - arrow - 1; ++y)
            track.insert(GetPixel(dc, x - bar.left, y));
        ReleaseDC(field.window(), dc);
        EXPECT_EQ(track.size(), 1u);
        EXPECT_EQ(track.count(CLR_INVALID), 0u);
    };
    {
        auto tree = make(1, 200, 60);
        setData(*tree, twoRoots("#2", "#2"), 6);
        ASSERT_EQ(vertical(*tree), "scroll\tvertical\t1\t7\t5\t2");
        EXTfldval nothing;
        tree->setPrimaryValue(nothing);
        EXPECT_EQ(vertical(*tree), "scroll\tvertical\t0\t0\t1\t0");
        personSeesNothingToScroll(*tree);
    }
    auto empty = make(1, 200, 60);
    EXPECT_EQ(vertical(*empty), "scroll\tvertical\t0\t0\t1\t0");
    personSeesNothingToScroll(*empty);
}

// A person drags the vertical thumb to the bottom of the bar: the lines
// follow it, to the last position, instead of jumping to the first line.
TEST_F(TreeListTest, DraggedThumbScrollsTheLines)
{
    auto tree = make(1, 200, 60);
    setData(*tree, twoRoots("#2", "#2"), 6);
    const auto vertical = [&] { return scrollBars(*tree).at(1); };
    // A page of the five lines the client area shows.
    ASSERT_EQ(vertical(), "scroll\tvertical\t1\t7\t5\t2");
    // The bar runs along the client area's right edge: arrows of 16, a
    // thumb of 5/7 of the track, at position 2 of 1 to 3.
    RECT client {};
    GetClientRect(tree->window(), &client);
    const POINT origin = testsupport::screenPoint(tree->window(), 0, 0);
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    const int track = client.bottom - 2 * arrow;
    const int thumb = std::max(8, track * 5 / 7);
    const int x = origin.x + client.right + GetSystemMetrics(SM_CXVSCROLL) / 2;
    vxInputMouseMove(x, origin.y + arrow + (track - thumb) / 2 + thumb / 2);
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxInputMouseMove(x, origin.y + arrow + track / 2);
    vxInputMouseMove(x, origin.y + client.bottom - arrow - 1);
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    EXPECT_EQ(vertical(), "scroll\tvertical\t1\t7\t5\t3");
    EXPECT_EQ(GetScrollPos(tree->window(), SB_VERT), 3);
}

// An expand event's handler that changes the tree (here it closes the
// first node with the left key) sends the search for closed nodes back to
// the first line, which is opened again.
TEST_F(TreeListTest, OpeningEveryNodeStartsOverWhenAnEventChangesTheTree)
{
    const std::vector<Row> rows = {
        { "A", "", "", "#0", "#1", "#0", "#0", "#0", "" },
        { "A", "B", "", "#0", "#2", "#0", "#0", "#0", "" },
        { "A", "B", "C", "#0", "#3", "#0", "#0", "#0", "" },
        { "A", "D", "", "#0", "#4", "#0", "#0", "#0", "" },
        { "A", "D", "E", "#0", "#5", "#0", "#0", "#0", "" },
    };
    auto tree = make(1);
    bool closed = false;
    tree->setEventHandler([&](const componenthost::RaisedEvent& event) {
        if (!closed && event.id == kExpand && event.parameters.at(0).second == "4") {
            closed = true;
            tree->pressKey(qkey(vcLeft, 0, 0, 0));
        }
    });
    setDataOpeningAll(*tree, rows);
    tree->setEventHandler(nullptr);
    EXPECT_EQ(eventLog(*tree), (std::vector<std::string> { "3:1", "3:2", "3:4", "4:1", "3:1" }));
    tree->clearEvents();
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "A", "B", "C", "D", "E" }));
}

// A handler of the event raised for a node being opened or closed that
// gives the field new data (or clears it) frees that node and every other:
// the field then shows the tree as the handler left it, exactly as a field
// given the same data twice shows it, and raises nothing more for the nodes
// that are gone.
TEST_F(TreeListTest, AnEventThatReplacesTheTreeEndsTheToggle)
{
    const std::vector<Row> closed = kFlatRows;
    std::vector<Row> open = kFlatRows;
    open[0][6] = "#2";
    const std::vector<Row> replacement = {
        { "X", "", "", "#0", "#7", "#0", "#0", "#0", "X" },
        { "X", "Y", "", "#0", "#8", "#0", "#0", "#0", "Y" },
        { "Z", "", "", "#0", "#9", "#0", "#0", "#0", "Z" },
    };
    enum class Data { Closed, OpeningAll, None };
    struct Case {
        const char* what;
        const std::vector<Row>& rows;
        qlong event;
        Data given;
        std::function<void(HostedField&)> act;
        std::vector<std::string> events;
    };
    const auto right = [&](HostedField& field) { key(field, vcRight); };
    const std::vector<Case> cases = {
        { "the right key opens A", closed, kExpand, Data::Closed, right, { "3:1" } },
        { "the left key closes A", open, kCollapse, Data::Closed, [&](HostedField& field) { key(field, vcLeft); },
            { "4:1" } },
        { "a double click on A closes it", open, kCollapse, Data::Closed,
            [&](HostedField& field) {
                field.mouse(WM_LBUTTONDBLCLK, 100, 2);
                m_session.pump();
            },
            { "4:1", "2:7" } },
        { "finding C by ident opens A", closed, kExpand, Data::Closed,
            [&](HostedField& field) {
                call(field, 1, { qlong { 3 }, qlong { 1 } });
            },
            { "3:1" } },
        { "the new data opens every node", closed, kExpand, Data::OpeningAll, right, { "3:1", "3:7" } },
        { "the handler clears the tree", closed, kExpand, Data::None, right, { "3:1" } },
    };
    const auto give = [&](HostedField& field, Data data) {
        if (data == Data::Closed) {
            setData(field, replacement);
        } else if (data == Data::OpeningAll) {
            setDataOpeningAll(field, replacement);
        } else {
            EXTfldval nothing;
            field.setPrimaryValue(nothing);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tree = make(1);
        setData(*tree, c.rows);
        tree->clearEvents();
        bool given = false;
        tree->setEventHandler([&](const componenthost::RaisedEvent& event) {
            if (!given && event.id == c.event) {
                given = true;
                give(*tree, c.given);
            }
        });
        c.act(*tree);
        tree->setEventHandler(nullptr);
        EXPECT_TRUE(given);
        EXPECT_EQ(eventLog(*tree), c.events);
        tree->clearEvents();
        auto fresh = make(1);
        setData(*fresh, c.rows);
        give(*fresh, c.given);
        fresh->clearEvents();
        EXPECT_EQ(view(*tree), view(*fresh));
        tree->destroyField();
        fresh->destroyField();
    }
}

// A handler of the expand event that destroys the tree's own field, while
// the tree's code that raised the event is still running: the field's
// object is destructed, and its library unloaded when it was the last
// field, only once that code has returned, and the rest of the toggle runs
// on what is still there. Another tree keeps the library loaded; then only
// the object goes.
TEST_F(TreeListTest, AnExpandHandlerMayDestroyItsOwnField)
{
    for (const bool kept : { false, true }) {
        SCOPED_TRACE(kept ? "another field keeps the library" : "the library's last field");
        std::unique_ptr<HostedField> other = kept ? make(1) : nullptr;
        auto tree = make(1);
        setData(*tree, kFlatRows);
        tree->clearEvents();
        const HMODULE module = tree->componentLink()->library()->module;
        bool destroyed = false;
        tree->setEventHandler([&](const componenthost::RaisedEvent& event) {
            if (!destroyed && event.id == kExpand) {
                destroyed = true;
                tree->destroyField();
            }
        });
        key(*tree, vcRight);
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(tree->componentLink(), nullptr);
        EXPECT_EQ(eventLog(*tree), (std::vector<std::string> { "3:1" }));
        WCHAR path[MAX_PATH] = {};
        EXPECT_EQ(GetModuleFileNameW(module, path, MAX_PATH) != 0, kept)
            << "the library stays loaded only while another field holds it";
        if (other)
            other->destroyField();
    }
}

// A handler that opens or closes the node being toggled (here with the key
// the user pressed, once more) leaves the toggle nothing to do: each child
// keeps one line, and the lines after the node stay.
TEST_F(TreeListTest, AnEventThatTogglesTheSameNodeIsNotUndoneOrRepeated)
{
    struct Case {
        const char* what;
        const char* flagsOfR;
        vchar key;
        qlong event;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        { "opening R", "#0", vcRight, kExpand, { "R", "a", "b", "S" } },
        { "closing R", "#2", vcLeft, kCollapse, { "R", "S" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tree = make(1);
        setData(*tree,
            {
                { "R", "", "", "#0", "#1", "#0", c.flagsOfR, "#0", "" },
                { "R", "a", "", "#0", "#2", "#0", "#0", "#0", "" },
                { "R", "b", "", "#0", "#3", "#0", "#0", "#0", "" },
                { "S", "", "", "#0", "#4", "#0", "#0", "#0", "" },
                { "S", "c", "", "#0", "#5", "#0", "#0", "#0", "" },
            });
        tree->clearEvents();
        bool again = false;
        tree->setEventHandler([&](const componenthost::RaisedEvent& event) {
            if (!again && event.id == c.event) {
                again = true;
                tree->pressKey(qkey(c.key, 0, 0, 0));
            }
        });
        key(*tree, c.key);
        tree->setEventHandler(nullptr);
        const std::string twice = std::to_string(c.event) + ":1";
        EXPECT_EQ(eventLog(*tree), (std::vector<std::string> { twice, twice }));
        tree->clearEvents();
        EXPECT_EQ(lines(*tree), c.lines);
        tree->destroyField();
    }
}

// New data given by a handler while a data set opens every node ends the
// opening, is shown as it stands, and is the data the field keeps: the
// first data given again is built again.
TEST_F(TreeListTest, DataGivenWhileEveryNodeOpensIsTheDataKept)
{
    auto tree = make(1);
    bool given = false;
    tree->setEventHandler([&](const componenthost::RaisedEvent& event) {
        if (!given && event.id == kExpand) {
            given = true;
            setData(*tree,
                { { "X", "", "", "#0", "#7", "#0", "#0", "#0", "" },
                    { "X", "Y", "", "#0", "#8", "#0", "#0", "#0", "" } });
        }
    });
    setDataOpeningAll(*tree, kFlatRows);
    tree->setEventHandler(nullptr);
    EXPECT_EQ(eventLog(*tree), (std::vector<std::string> { "3:1" }));
    tree->clearEvents();
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "X" }));
    setData(*tree, kFlatRows);
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "A" }));
}

// A press and release on the current node's icon: when the icon click's
// handler gives the field new data, the release's click is for the current
// node of the new tree, not for the line pressed in the old one.
TEST_F(TreeListTest, AnIconClickThatReplacesTheTreeClicksTheNewCurrentNode)
{
    constexpr qlong kIconClick = 5;
    auto tree = make(1);
    setData(*tree, kFlatRows);
    tree->clearEvents();
    bool given = false;
    tree->setEventHandler([&](const componenthost::RaisedEvent& event) {
        if (!given && event.id == kIconClick) {
            given = true;
            setData(*tree,
                { { "X", "", "", "#0", "#7", "#0", "#0", "#0", "" }, { "X", "Y", "", "#0", "#8", "#0", "#0", "#0", "" },
                    { "Z", "", "", "#0", "#9", "#0", "#0", "#0", "" } },
                3);
        }
    });
    // The icon of a root is centred at the left margin and one indent (20).
    tree->mouse(WM_LBUTTONDOWN, 20, 2);
    tree->mouse(WM_LBUTTONUP, 20, 2);
    m_session.pump();
    tree->setEventHandler(nullptr);
    EXPECT_EQ(eventLog(*tree), (std::vector<std::string> { "5:1", "1:9" }));
    EXPECT_EQ(dragValue(*tree).at(0).name, "Z");
}

// While the internal flag 5031 is set, $textcolor and $backcolor refuse
// assignment; cleared, they take it again.
TEST_F(TreeListTest, TheInternalFlagBlocksColourChanges)
{
    constexpr qshort kPropInternalFlag = 5031;
    auto tree = make(1);
    EXPECT_TRUE(tree->setProperty(kPropInternalFlag, qlong { 1 }));
    EXPECT_EQ(tree->getProperty(kPropInternalFlag), "1");
    EXPECT_FALSE(tree->setProperty(kPropTextColor, qlong { 0xFF }));
    EXPECT_FALSE(tree->setProperty(kPropBackColor, qlong { 0xFF00 }));
    EXPECT_TRUE(tree->setProperty(kPropInternalFlag, qlong { 0 }));
    EXPECT_TRUE(tree->setProperty(kPropTextColor, qlong { 0xFF }));
    EXPECT_TRUE(tree->setProperty(kPropBackColor, qlong { 0xFF00 }));
}

// Every row read without an ident column takes the next automatic ident,
// also the rows that make no node.
TEST_F(TreeListTest, EveryRowReadCountsAnAutomaticIdent)
{
    auto tree = make(0);
    // Three columns, three rows: one node (the later rows have no level
    // column), three idents used.
    setData(*tree, { { "a", "b", "c" }, { "d", "e", "f" }, { "g", "h", "i" } });
    setData(*tree, { { "x", "y", "z" } });
    EXPECT_EQ(dragValue(*tree).at(0).ident, 3);
}

namespace {

qulong screenColour(qcol colour)
{
    const qulong real = GDIgetRealColor(colour);
    return ((real & 0xFF) << 16) | (real & 0xFF00) | ((real >> 16) & 0xFF);
}

// A row of the XML save tree as the XML library sends it: type, path,
// value, the element's attributes as a list, then icon, ident, the edit
// flag, the node flags and the text colour.
void addSavedRow(EXTqlist& list, qlong type, const std::string& path, const std::string& value,
    const std::vector<std::pair<std::string, std::string>>& attributes, qlong ident)
{
    const qlong line = list.insertRow(0, nullptr, 0);
    putLong(list, line, 1, type);
    putText(list, line, 2, path);
    putText(list, line, 3, value);
    EXTqlist pairs(listOrdinary);
    str31 name;
    pairs.addCol(fftCharacter, 0, 255, &name);
    pairs.addCol(fftCharacter, 0, 255, &name);
    for (const auto& [key, text] : attributes) {
        const qlong row = pairs.insertRow(0, nullptr, 0);
        putText(pairs, row, 1, key);
        putText(pairs, row, 2, text);
    }
    EXTfldval cell;
    cell.setList(&pairs, qtrue);
    list.putColVal(line, 4, cell);
    putLong(list, line, 5, 0);
    putLong(list, line, 6, ident);
    EXTfldval canEdit;
    canEdit.setBool(1);
    list.putColVal(line, 7, canEdit);
    putLong(list, line, 8, 2);
    putLong(list, line, 9, 0);
}

} // namespace

// The XML save tree draws its lines through the colour escapes the rows
// become: markup, names and values each in their own colour. On the
// hilited line every escape colour gives way to the highlight text.
TEST_F(TreeListTest, SavedXmlLinesShowTheirEscapeColours)
{
    constexpr qlong kElement = 3004;
    constexpr qlong kText = 3008;
    auto tree = make(3, 300, 120);
    EXTqlist list(listOrdinary);
    str31 name;
    for (const ffttype type :
        { fftInteger, fftCharacter, fftCharacter, fftList, fftInteger, fftInteger, fftBoolean, fftInteger, fftInteger })
        list.addCol(type, 0, 0, &name);
    addSavedRow(list, kElement, "/order", "", { { "id", "WWWWW" } }, 1);
    addSavedRow(list, kText, "/order", "WWWWWWWW", {}, 2);
    EXTfldval value;
    value.setList(&list, qtrue);
    tree->setPrimaryValue(value);
    m_session.pump();
    EXPECT_EQ(lines(*tree), (std::vector<std::string> { "order", "2" }));
    const int height = lineHeight(*tree);
    ASSERT_GT(height, 4);
    // The second line is current and hilited; the first is not.
    key(*tree, vcEnd);
    EXPECT_TRUE(tree->snapshot(std::string(vxDataFolder()) + "/lindorv_saved_xml.png"));
    // One paint, then the pixels as they stand.
    tree->pixel(0, 0);
    auto inkOf = [&](int line) {
        std::set<qulong> colours;
        for (int y = (line - 1) * height; y < line * height; ++y)
            for (int x = 0; x < 280; ++x)
                colours.insert(tree->shownPixel(x, y));
        return colours;
    };
    const qulong markup = screenColour(0x80000026);
    const qulong names = screenColour(0x80000022);
    const qulong values = screenColour(0x8000001E);
    ASSERT_EQ(std::set<qulong>({ markup, names, values }).size(), 3u) << "the three escape colours differ";
    const std::set<qulong> plain = inkOf(1);
    EXPECT_TRUE(plain.count(markup)) << "the angle brackets and the equals sign";
    EXPECT_TRUE(plain.count(names)) << "the element and attribute names";
    EXPECT_TRUE(plain.count(values)) << "the attribute's value";
    const std::set<qulong> hilited = inkOf(2);
    EXPECT_TRUE(hilited.count(screenColour(0x8000000E)));
    EXPECT_FALSE(hilited.count(values));
    EXPECT_FALSE(hilited.count(markup));
}

TEST_F(TreeListTest, DataThatGivesNoLinesLeavesLineOneCurrent)
{
    // Line 1 names no node while the tree is empty; it is the line that
    // a press's release clicks when lines arrive while the button is down.
    for (const bool list : { true, false }) {
        SCOPED_TRACE(list ? "an empty list" : "no list");
        auto tree = make(1);
        EXTfldval empty;
        if (list) {
            EXTqlist none(listOrdinary);
            none.addCol(fftCharacter, 0, 255, nullptr);
            empty.setList(&none, qtrue);
        }
        tree->setPrimaryValue(empty);
        testsupport::moveMouseThroughQueue(tree->window(), 100, 150);
        testsupport::leftButtonThroughQueue(true);
        setData(*tree, kFlatRows);
        testsupport::leftButtonThroughQueue(false);
        ASSERT_EQ(count(*tree, kClick), 1);
        EXPECT_EQ(tree->events().back().parameters.at(0).second, "1");
        tree->destroyField();
    }
}

// Each setting of the tree's look as the runtime and the inspector ask it:
// every id may be assigned, set stores the value (a set without a value
// stores an empty one) and get answers it; an id the tree does not keep is
// refused, and -437 reads 0 but is not kept.
TEST_F(TreeListTest, EachPropertyAssignsAndAnswers)
{
    auto tree = make();
    auto ask = [&](qlong message, qlong id) {
        EXTCompInfo info {};
        info.compId = 2000;
        info.object = tree.get();
        ECOaddParam(&info, nullptr, id, fftInteger, 0, 1, 0);
        const qlong answer = proc(*tree, message, 0, 0, &info);
        ECOmemoryDeletion(&info);
        return answer;
    };
    struct Case {
        qlong id;
        qlong value;
        bool sets;
        std::string after;
        std::string afterEmpty; // after a set without a value
    } cases[] = {
        { -410, 0, true, "0", "0" },
        { -409, 1, true, "1", "0" },
        { -751, 20, true, "20", "0" },
        { -747, 2, true, "2", "0" },
        { -744, 5, true, "1", "0" },
        { -745, 0, true, "0", "0" },
        { -746, 0, true, "0", "0" },
        { -750, 3, true, "3", "0" },
        { -752, 4, true, "4", "0" },
        { -767, 1, true, "1", "0" },
        { kPropDataMode, 3, true, "3", "0" },
        { 5031, 1, true, "1", "0" },
        { -437, 5, false, "0", "0" },
        { 77, 5, false, "(none)", "(none)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ask(ECM_CANASSIGNPROPERTY, c.id), 1);
        EXPECT_EQ(tree->setProperty(c.id, c.value), c.sets);
        EXPECT_EQ(tree->getProperty(c.id), c.after);
        EXPECT_EQ(ask(ECM_SETPROPERTY, c.id), c.sets ? 1 : 0);
        EXPECT_EQ(tree->getProperty(c.id), c.afterEmpty);
    }
}
