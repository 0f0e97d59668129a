// List notation: columns by name and by "C" texts, lines and cells, line
// removal by selection, columns added before others, adjacent duplicates
// removed, a list held by a local variable changed through notation, the
// values and status line of tracked rows, and lists held in cells of other
// lists changed through their cells.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "notation/list_notation.h"
#include "notation/list_rows.h"
#include "notation/notation_item.h"
#include "notation/notation_root.h"
#include "notation/notation_steps.h"
#include "testsupport/wide_text.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"
#include "values/exec_state.h"
#include "values/method_frame.h"

namespace {

// Each byte of the text becomes one qchar, with no decoding of multi-byte characters, so names and
// texts passed through here have to be ASCII.
std::vector<qchar> chars(const std::string& text)
{
    return std::vector<qchar>(text.begin(), text.end());
}

// Reads the value's text as qchars and narrows it for comparing with plain string literals. The
// parameter is not const, so a temporary value cannot be passed; callers keep the value in a
// variable.
std::string textOf(fldval& value)
{
    const std::vector<qchar> text = textOfValue(value);
    return testsupport::narrow(std::u32string(text.begin(), text.end()));
}

// A null name adds a column without a name, which the tests then reach by position as "C3" and the
// like. Character columns get length 100 and other types length 0; the test of type descriptions
// relies on the 100.
void addColumn(lsttype& list, ffttype type, const char* name)
{
    str255 text;
    const std::vector<qchar> c = chars(name ? name : "");
    text.set(c.data(), static_cast<qshort>(c.size()), kCsetText);
    list.addCol(type, 0, type == fftCharacter ? 100 : 0, name ? &text : nullptr);
}

// A value item holding a list of integer lines in column 1.
tNotationItem* listItem(std::initializer_list<const char*> names, std::initializer_list<qlong> values)
{
    // No test deletes a list after handing it to setList; from then on the value holds it. The
    // names decide the columns, all of them integer, so when there are values there must be at
    // least one name (null will do).
    auto* list = new lsttype(listOrdinary);
    for (const char* name : names)
        addColumn(*list, fftInteger, name);
    // Only column 1 is filled. With names a, b and values 10, 20 the list has two lines whose b
    // cells stay as addRow left them. Lines count from 1, so after addRow the row count is the
    // number of the new line.
    for (qlong value : values) {
        list->addRow();
        fldval cell;
        cell.setLong(value);
        list->putColVal(list->rowCnt(), 1, cell);
    }
    auto* item = new tValueItem();
    item->value.setList(list, qtrue, qfalse);
    // The caller has to dispose of the item, either with destroyItem on it or, when a child group
    // was made from it with child(), with destroyItem on that group, which takes its parent along.
    return item;
}

// The cast is unchecked: the item must be a value item whose value holds a list. The reference
// points at the list held at this moment, so it has to be fetched again after a step that may put
// another list into the value.
lsttype& listOfItem(tNotationItem* item)
{
    return *static_cast<tValueItem*>(item)->value.data.list;
}

// Checks each test for leaked notation items by comparing the live count before and after the
// body. Values declared in a test body are gone before TearDown runs, so items held by results
// need no destroyItem, while items a test got as bare pointers from listItem, child,
// makeVariableItem or deepClone do.
class ListNotationTest : public ::testing::Test {
protected:
    void SetUp() override { m_live = notationLiveItemCount(); }
    void TearDown() override { EXPECT_EQ(notationLiveItemCount(), m_live) << "items left behind"; }

    // Sends the ids to the item with the values as parameters.
    void send(tNotationItem* item, qshort attribute, qshort operation, std::vector<fldval*> parameters, fldval& result,
        qlong count = 0)
    {
        // Parameters given as values are announced by a negative count: two values are sent as -2.
        // Without values the caller's count goes through unchanged, 0 for a plain question and
        // -999 for a call with an empty parameter list, a difference that some attributes act on.
        if (!parameters.empty())
            count = -static_cast<qlong>(parameters.size());
        notationSend(item, attribute, operation, 0, m_location, 127, 255,
            parameters.empty() ? nullptr : parameters.data(), count, result, 0);
    }

    // Left without a frame, which is enough for items that carry their own value. Tests that work
    // on local variables build a location of their own and put a frame into it.
    MethodLocation m_location;
    size_t m_live = 0;
};

TEST(ParseColumnRow, Table)
{
    struct Case {
        const char* text;
        bool ok;
        qshort column;
        qlong row;
    };
    // The rules the table fixes: C and R in either case and either order, a column from 1 to 512
    // that must be there exactly once, row 0 when no R part is given, and nothing left over, so
    // that the trailing blank in "C3 " makes the text fail.
    const Case cases[] = {
        { "C3", true, 3, 0 },
        { "c12", true, 12, 0 },
        { "C12R3", true, 12, 3 },
        { "r3C12", true, 12, 3 },
        { "C512", true, 512, 0 },
        { "C513", false, 0, 0 },
        { "C0", false, 0, 0 },
        { "R3", false, 0, 0 },
        { "C3C4", false, 0, 0 },
        { "C", false, 0, 0 },
        { "X3", false, 0, 0 },
        { "C3 ", false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from -1, which no case expects, makes an output that was never written fail the
        // comparison. For refused texts the outputs are not looked at, so callers cannot rely on
        // what they hold then.
        qshort column = -1;
        qlong row = -1;
        EXPECT_EQ(parseColumnRow(chars(c.text), column, row), c.ok);
        if (c.ok) {
            EXPECT_EQ(column, c.column);
            EXPECT_EQ(row, c.row);
        }
    }
}

TEST_F(ListNotationTest, ColumnsByNameAndByColumnText)
{
    // The third column has no name, so "C3" and "c3" can find it only by position, while "B" has
    // to match the name b without regard to case.
    tNotationItem* item = listItem({ "a", "b", nullptr }, { 1 });
    for (const char* name : { "C3", "c3", "B" }) {
        SCOPED_TRACE(name);
        fldval parameter;
        setAsciiValue(parameter, name);
        fldval result;
        send(item, kAttrFindByName, 0, { &parameter }, result);
        // The found item belongs to the result value and goes with it. It is not destroyed here,
        // and it must not be used after the result has been reset or has left its scope.
        tNotationItem* column = itemOfValue(result);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->kind, kItemListColumn);
        EXPECT_EQ(static_cast<tListColumnItem*>(column)->column, std::string(name) == "B" ? 2 : 3);
        // Its name: the column's, or "C" and its number.
        fldval columnName;
        notationSend(column, kAttrName, 0, 0, m_location, 127, 255, nullptr, 0, columnName, 0);
        EXPECT_EQ(textOf(columnName), std::string(name) == "B" ? "b" : "C3");
    }
    fldval missing;
    // A well-formed column text, but the list has three columns. The search then answers a value
    // without an item, so callers have to test itemOfValue for null before using it.
    setAsciiValue(missing, "C4");
    fldval none;
    send(item, kAttrFindByName, 0, { &missing }, none);
    EXPECT_EQ(itemOfValue(none), nullptr);
    destroyItem(item);
}

// Attribute 0 of a list with an extra row, asked by a form item (id 77),
// is a reference to that item; otherwise it is the list's value, or with a
// column and a line the cell item.
TEST_F(ListNotationTest, ValueOfAListWithAnExtraRowAskedByAFormItemIsThatItem)
{
    struct Case {
        const char* what;
        bool extraRow;
        qshort itemId;
        bool isRow;
        bool referencesItem;
    };
    // Both conditions are needed together: the extra row and the asking id kAttrThisForm. Taking
    // either one away gives the list's value, and being a row makes no difference to the outcome.
    const Case cases[] = {
        { "a list with an extra row asked by a form item", true, kAttrThisForm, false, true },
        { "a row with an extra row asked by a form item", true, kAttrThisForm, true, true },
        { "a list with an extra row asked by another item", true, 0, false, false },
        { "a list without an extra row asked by a form item", false, kAttrThisForm, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tNotationItem* item = listItem({ "a" }, { 5 });
        item->id = c.itemId;
        lsttype& list = listOfItem(item);
        if (c.extraRow) {
            qshort error = 0;
            list.setExtraRow(new crbtype(&error), qtrue);
        }
        if (c.isRow)
            list.setIsRow(qtrue);
        fldval result;
        send(item, kAttrValue, 0, {}, result);
        tNotationItem* referenced = itemOfValue(result);
        if (c.referencesItem) {
            ASSERT_NE(referenced, nullptr);
            // The answer is recognised by its kind and id, not by comparing pointers, so the test
            // does not require that the reference leads to the very same object.
            EXPECT_EQ(referenced->kind, item->kind);
            EXPECT_EQ(referenced->id, kAttrThisForm);
        } else {
            EXPECT_EQ(referenced, nullptr);
            EXPECT_EQ(result.type, fftList);
        }
        // The answer is dropped before the item it was asked from, so that no reference to the
        // item or its list is still held when the item is destroyed.
        result.reset();
        destroyItem(item);
    }
    // The two-parameter cell form still answers a cell item.
    tNotationItem* item = listItem({ "a" }, { 5 });
    // The cell form of attribute 0 takes the column first and the line second. Here the column is
    // a number; other tests in this suite pass its name in the same place.
    fldval column;
    column.setLong(1);
    fldval line;
    line.setLong(1);
    fldval cell;
    send(item, kAttrValue, 0, { &column, &line }, cell);
    ASSERT_NE(itemOfValue(cell), nullptr);
    EXPECT_EQ(itemOfValue(cell)->kind, kItemListCell);
    cell.reset();
    destroyItem(item);
}

TEST_F(ListNotationTest, CellsOfALineByColumnText)
{
    tNotationItem* item = listItem({}, {});
    // Twelve nameless columns with a value in the last one only, so the 1212 can be read back only
    // if "C12" is taken as column twelve and not, say, as column 1 with something following.
    lsttype& list = listOfItem(item);
    for (int i = 0; i < 12; ++i)
        addColumn(list, fftInteger, nullptr);
    list.addRow();
    fldval twelve;
    twelve.setLong(1212);
    // The cell is filled before the line item is asked for, because a value item is copied with
    // the path: a found item works on its own copy and would not see a later change to this list.
    list.putColVal(1, 12, twelve);

    fldval one;
    one.setLong(1);
    fldval lineRef;
    send(item, kAttrFindByNumber, 0, { &one }, lineRef);
    tNotationItem* line = itemOfValue(lineRef);
    ASSERT_NE(line, nullptr);
    struct Case {
        const char* text;
        bool found;
    };
    // A line item already fixes the line, so a text with a row part such as "C12R3" finds nothing,
    // although parseColumnRow accepts it. "C513" fails on the column limit.
    for (const Case& c :
        { Case { "C12", true }, Case { "c12", true }, Case { "C12R3", false }, Case { "C513", false } }) {
        SCOPED_TRACE(c.text);
        fldval parameter;
        setAsciiValue(parameter, c.text);
        fldval result;
        // The unnamed vector lives until the end of the whole call expression, so its data pointer
        // is good for the send but must not be kept beyond it. The same form is used in the other
        // direct sends with value parameters.
        notationSend(line, kAttrFindByName, 0, 0, m_location, 127, 255, std::vector<fldval*> { &parameter }.data(), -1,
            result, 0);
        tNotationItem* cell = itemOfValue(result);
        EXPECT_EQ(cell != nullptr, c.found);
        if (cell) {
            fldval value;
            notationGet(cell, m_location, 127, 255, nullptr, 0, value, 0);
            EXPECT_EQ(value.getLong(), 1212);
        }
    }
    destroyItem(item);
}

TEST_F(ListNotationTest, RemovingSelectedLinesLeavesTheOthers)
{
    tNotationItem* item = listItem({ "n" }, { 1, 2, 3, 4 });
    lsttype& list = listOfItem(item);
    list.selectRow(2, qtrue, qfalse);
    list.selectRow(4, qtrue, qfalse);
    fldval selected;
    selected.setLong(kRemoveSelectedLines);
    fldval result;
    // Attribute 49 removes lines. A line number as parameter removes that line;
    // kRemoveSelectedLines in its place removes the selected ones. The answer 1 reports success
    // and is not a count, as two lines go here.
    send(item, 49, 0, { &selected }, result);
    EXPECT_EQ(result.getLong(), 1);
    ASSERT_EQ(list.rowCnt(), 2);
    fldval first;
    fldval second;
    list.getColVal(1, 1, fftInteger, 0, first);
    list.getColVal(2, 1, fftInteger, 0, second);
    EXPECT_EQ(first.getLong(), 1);
    EXPECT_EQ(second.getLong(), 3);
    destroyItem(item);
}

TEST_F(ListNotationTest, AddingAColumnBeforeTheFirstRenumbersTheOthers)
{
    tNotationItem* item = listItem({ "old" }, { 7, 8 });
    tNotationItem* group = item->child(m_location, 624);
    fldval before;
    before.setLong(1);
    fldval name;
    setAsciiValue(name, "new");
    fldval type;
    type.setLong(fftCharacter);
    fldval result;
    // Operation 45 on the column group takes the column to insert before, the name and the type,
    // hence the count -3. The new column gets the number it was inserted before, here 1, and the
    // column "old" moves from 1 to 2.
    notationSend(
        group, 45, 0, 0, m_location, 127, 255, std::vector<fldval*> { &before, &name, &type }.data(), -3, result, 0);
    tNotationItem* column = itemOfValue(result);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(static_cast<tListColumnItem*>(column)->column, 1);
    // The list is fetched only after the add, since adding a column rebuilds the columns and a
    // reference taken earlier might no longer be the one the item holds.
    lsttype& list = listOfItem(item);
    ASSERT_EQ(list.colCnt(), 2);
    str255 first;
    str255 second;
    list.getCol(1, first);
    list.getCol(2, second);
    EXPECT_EQ(first.length(), 3);
    EXPECT_EQ(second.length(), 3);
    EXPECT_EQ(second.chars()[0], static_cast<qchar>('o'));
    fldval moved;
    list.getColVal(2, 2, fftInteger, 0, moved);
    EXPECT_EQ(moved.getLong(), 8);
    // Destroys the group together with the list item it was made from. A further destroyItem on
    // the item would destroy it twice.
    destroyItem(group);
}

// A column of lists added to a list with lines: each new cell is an empty
// list value, which notation reaches into at once (a column and a line
// added to line 2's list through its cell land in the cell).
TEST_F(ListNotationTest, CellsOfAnAddedListColumnTakeLinesThroughNotation)
{
    tNotationItem* item = listItem({ "old" }, { 7, 8 });
    tNotationItem* group = item->child(m_location, 624);
    fldval name;
    setAsciiValue(name, "nested");
    fldval typeValue;
    typeValue.setLong(fftList);
    fldval result;
    // Operation 44 appends, so it takes just the name and the type, and the new column gets the
    // number 2. The two lines already present must receive a cell for it.
    notationSend(
        group, 44, 0, 0, m_location, 127, 255, std::vector<fldval*> { &name, &typeValue }.data(), -2, result, 0);
    ASSERT_NE(itemOfValue(result), nullptr);
    lsttype& list = listOfItem(item);
    ASSERT_EQ(list.colCnt(), 2);
    for (qlong row : { 1, 2 }) {
        fldval cell;
        // Asking with fftCharacterArgument brings the cell back in the type it holds instead of
        // converting it to text, which is how the check can see fftList.
        list.getColVal(row, 2, fftCharacterArgument, 255, cell);
        EXPECT_EQ(cell.type, fftList) << row;
    }
    fldval cellResult;
    fldval column;
    setAsciiValue(column, "nested");
    fldval two;
    two.setLong(2);
    send(item, 0, 0, { &column, &two }, cellResult);
    tNotationItem* cell = itemOfValue(cellResult);
    ASSERT_NE(cell, nullptr);
    fldval count;
    // The line count of a cell never filled before is the integer 0, not an empty answer, so a
    // caller can do arithmetic with it at once.
    send(cell, 620, 0, {}, count);
    EXPECT_EQ(count.type, fftInteger);
    EXPECT_EQ(count.getLong(), 0);
    // A column, then a line with its value, into the cell's list (the
    // cell item's chain holds its own copy of the value's list).
    fldval columnName;
    setAsciiValue(columnName, "n");
    fldval added;
    // Attribute 624 with operation 44 reaches the column group and adds to it in one send, without
    // a separate group item. With one parameter only the name is given and the type is left to the
    // callee.
    notationSend(cell, 624, 44, 0, m_location, 127, 255, std::vector<fldval*> { &columnName }.data(), -1, added, 0);
    EXPECT_NE(itemOfValue(added), nullptr);
    fldval five;
    five.setLong(5);
    fldval line;
    send(cell, 44, 0, { &five }, line);
    EXPECT_NE(itemOfValue(line), nullptr);
    // One column and one line after the two adds. Both counts are asked of the cell item itself,
    // so each add must have left its change in the list this item works on.
    for (const auto& [attribute, expected] : { std::pair { 623, 1 }, std::pair { 620, 1 } }) {
        fldval answer;
        send(cell, static_cast<qshort>(attribute), 0, {}, answer);
        EXPECT_EQ(answer.getLong(), expected) << attribute;
    }
    fldval one;
    one.setLong(1);
    fldval value;
    send(cell, 0, 0, { &columnName, &one }, value);
    tNotationItem* nestedCell = itemOfValue(value);
    ASSERT_NE(nestedCell, nullptr);
    fldval stored;
    notationGet(nestedCell, m_location, 127, 255, nullptr, 0, stored, 0);
    EXPECT_EQ(stored.getLong(), 5);
    destroyItem(group);
}

TEST_F(ListNotationTest, AdjacentDuplicatesAreRemoved)
{
    struct Case {
        // The numbers behind an initializer_list member live as long as the table here, because
        // the table is initialised in place. A copy of a Case would still point at the same
        // numbers and must not outlive the table.
        std::initializer_list<qlong> lines;
        qlong deleted;
        std::vector<qlong> left;
    };
    // Only equal neighbours count. In 2 1 1 2 3 3 1 the second 1 and the second 3 go, two lines,
    // and 2 1 2 3 1 is left: the later 2 and the last 1 stay because a different value stands
    // before them. A single line has no neighbour and deletes nothing.
    const Case cases[] = {
        { { 1, 1, 2, 2, 2 }, 3, { 1, 2 } },
        { { 2, 1, 1, 2, 3, 3, 1 }, 2, { 2, 1, 2, 3, 1 } },
        { { 4 }, 0, { 4 } },
    };
    for (const Case& test : cases) {
        tNotationItem* item = listItem({ "n" }, test.lines);
        fldval parameter;
        setAsciiValue(parameter, "n");
        fldval columnRef;
        send(item, kAttrFindByName, 0, { &parameter }, columnRef);
        tNotationItem* column = itemOfValue(columnRef);
        ASSERT_NE(column, nullptr);
        fldval deleted;
        // Attribute 639 is sent to the column item, so that column alone is given as the one to
        // compare. It is a call without parameters, therefore null with the count -999, and it
        // answers the number of deleted lines.
        notationSend(column, 639, 0, 0, m_location, 127, 255, nullptr, -999, deleted, 0);
        EXPECT_EQ(deleted.getLong(), test.deleted);
        // The column item names its own copy of the value (a value item is
        // copied with the path); its list lost the lines.
        lsttype& list = listOfItem(column->validParent());
        std::vector<qlong> left;
        for (qlong row = 1; row <= list.rowCnt(); ++row) {
            fldval cell;
            list.getColVal(row, 1, fftInteger, 0, cell);
            left.push_back(cell.getLong());
        }
        EXPECT_EQ(left, test.left);
        destroyItem(item);
    }
}

TEST_F(ListNotationTest, AcceptingInsertedRowsClearsTheirUpdates)
{
    tNotationItem* item = listItem({ "n" }, { 1, 2 });
    lsttype& list = listOfItem(item);
    // Tracking starts when the two lines are already there, so they enter it as stored rows 1 and
    // 2, and the line inserted afterwards becomes stored row 3. That is why the stored count can
    // serve as the number of the inserted row below.
    ASSERT_TRUE(list.setTracked(qtrue));
    qlong row = 0;
    list.insertRow(0, &row);
    fldval value;
    value.setLong(3);
    list.putColVal(row, 1, value);
    value.setLong(4);
    list.putColVal(row, 1, value);
    trackList* tracking = list.tracking();
    const qlong tracked = tracking->storedRowCount();
    ASSERT_EQ(tracked, 3);
    EXPECT_TRUE(tracking->statusBits(tracked) & kStatusInserted);
    // An inserted row that is updated as well.
    tracking->setRowStatus(tracked, kStatusUpdated, true);
    fldval result;
    // Accepting is a call with an empty parameter list. Afterwards neither the inserted nor the
    // updated bit may be left on the row; clearing only the first would leave an accepted row
    // still looking changed.
    send(item, 342, 0, {}, result, -999);
    EXPECT_EQ(result.getLong(), 1);
    EXPECT_EQ(tracking->statusBits(tracked) & (kStatusInserted | kStatusUpdated), 0);
    destroyItem(item);
}

TEST_F(ListNotationTest, ShowingByStatusHidesTheOthers)
{
    tNotationItem* item = listItem({ "n" }, { 1, 2, 3 });
    lsttype& list = listOfItem(item);
    ASSERT_TRUE(list.setTracked(qtrue));
    qlong row = 0;
    list.insertRow(0, &row);
    fldval value;
    value.setLong(9);
    list.putColVal(row, 1, value);
    ASSERT_EQ(list.rowCnt(), 4);
    fldval mask;
    mask.setLong(8);
    fldval result;
    send(item, 349, 0, { &mask }, result);
    ASSERT_EQ(list.rowCnt(), 1);
    fldval shown;
    list.getColVal(1, 1, fftInteger, 0, shown);
    EXPECT_EQ(shown.getLong(), 9);
    // All statuses again.
    mask.setLong(15);
    // 15 is 8 + 4 + 2 + 1, the four low bits together. The count returns to 4, which shows that
    // the narrower mask had only hidden the other lines and not removed them.
    send(item, 349, 0, { &mask }, result);
    EXPECT_EQ(list.rowCnt(), 4);
    destroyItem(item);
}

TEST_F(ListNotationTest, AFixedListTypeEmptiesTheListAndCutsLongColumns)
{
    tNotationItem* item = listItem({}, {});
    auto* longer = new lsttype(listOrdinary);
    // Length 1000 is well above the 255 that a fixed layout leaves, and the one line is there so
    // that its loss can be seen. This list takes the place of the empty one that listItem made.
    longer->addCol(fftCharacter, 0, 1000, nullptr);
    longer->addRow();
    static_cast<tValueItem*>(item)->value.setList(longer, qtrue, qfalse);
    fldval on;
    on.setLong(1);
    fldval result;
    // Assigning goes through kAttrAssign as the operation with the new value as parameter.
    // Switching the type is destructive: the lines are gone and the column length drops from 1000
    // to 255, so a caller has to save the contents first if they matter.
    notationSend(item, 625, kAttrAssign, 0, m_location, 127, 255, std::vector<fldval*> { &on }.data(), -1, result, 0);
    EXPECT_EQ(result.getLong(), 1);
    lsttype& fixed = listOfItem(item);
    EXPECT_EQ(fixed.listType(), listFixedLayout);
    EXPECT_EQ(fixed.rowCnt(), 0);
    EXPECT_EQ(fixed.getColInfo(1).length, 255);
    fldval isFixed;
    send(item, 625, 0, {}, isFixed);
    EXPECT_EQ(isFixed.getLong(), 1);
    destroyItem(item);
}

TEST_F(ListNotationTest, MergingAnotherListAppendsItsLines)
{
    tNotationItem* item = listItem({ "n" }, { 1 });
    auto* other = new lsttype(listOrdinary);
    addColumn(*other, fftInteger, "n");
    for (qlong n : { 7, 8 }) {
        other->addRow();
        fldval cell;
        cell.setLong(n);
        other->putColVal(other->rowCnt(), 1, cell);
    }
    fldval source;
    source.setList(other, qtrue, qfalse);
    fldval result;
    send(item, 635, 0, { &source }, result);
    EXPECT_EQ(result.getLong(), 1);
    lsttype& list = listOfItem(item);
    ASSERT_EQ(list.rowCnt(), 3);
    fldval last;
    list.getColVal(3, 1, fftInteger, 0, last);
    EXPECT_EQ(last.getLong(), 8);
    destroyItem(item);
}

TEST_F(ListNotationTest, TrackedRowsThroughTheirGroup)
{
    tNotationItem* item = listItem({ "n" }, { 1, 2, 3 });
    lsttype& list = listOfItem(item);
    ASSERT_TRUE(list.setTracked(qtrue));
    ASSERT_EQ(list.deleteRow(2), 0);
    ASSERT_EQ(list.rowCnt(), 2);
    tNotationItem* group = item->child(m_location, 350);
    fldval count;
    notationSend(group, 620, 0, 0, m_location, 127, 255, nullptr, 0, count, 0);
    EXPECT_EQ(count.getLong(), 3); // the deleted row is still tracked
    fldval two;
    two.setLong(2);
    fldval entryRef;
    notationSend(
        group, kAttrFindByNumber, 0, 0, m_location, 127, 255, std::vector<fldval*> { &two }.data(), -1, entryRef, 0);
    tNotationItem* entry = itemOfValue(entryRef);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->kind, kItemListEntry);
    // Asks the entry one attribute as a number. The default count 0 is a plain question; for an
    // attribute that acts, such as 345, -999 has to be passed to mark a call without parameters.
    const auto ask = [&](qshort attribute, qlong parameterCount = 0) {
        fldval answer;
        notationSend(entry, attribute, 0, 0, m_location, 127, 255, nullptr, parameterCount, answer, 0);
        return answer.getLong();
    };
    EXPECT_EQ(ask(356), 4); // deleted
    // 357 and 358 both answer 0 as long as the row is deleted. Once the deletion is undone they
    // answer 1 and 2, so a 0 here has to be expected before either number is used.
    EXPECT_EQ(ask(357), 0);
    EXPECT_EQ(ask(358), 0);
    // Undoing the deletion of this row shows it again.
    ask(345, -999);
    EXPECT_EQ(ask(356), 1);
    EXPECT_EQ(ask(357), 1);
    EXPECT_EQ(ask(358), 2);
    // The entry's own list is the copy in its chain.
    EXPECT_EQ(listOfItem(entry->validParent()->validParent()).rowCnt(), 3);
    destroyItem(group);
}

// With the task definitions' constants of the group 720 to 724 (a table of
// the test's own), a tracked row's status answers as the constant with
// its value; without them as the number.
TEST_F(ListNotationTest, RowStatusIsItsConstant)
{
    auto* constants = new rdeftype();
    lsttype* lines = constants->definitionList();
    lines->setFinalRow(724);
    const auto add = [&](qlong number, const char* name, const char* value) {
        fldval cell;
        const std::vector<qchar> n = chars(name);
        setTextValue(cell, n.data(), static_cast<qlong>(n.size()));
        lines->putColVal(number, 2, cell);
        const std::vector<qchar> v = chars(value);
        setTextValue(cell, v.data(), static_cast<qlong>(v.size()));
        lines->putColVal(number, 3, cell);
    };
    add(720, "kRowNone", "0");
    add(721, "kRowUnchanged", "1");
    add(722, "kRowInserted", "2");
    // The part before the colon is the value that has to match the row's status, 4 for a deleted
    // row, and the part after it is the text shown. The other entries have a value only.
    add(723, "kRowDeleted", "4:Deleted");
    add(724, "kRowUpdated", "8");

    tNotationItem* item = listItem({ "n" }, { 1, 2 });
    lsttype& list = listOfItem(item);
    ASSERT_TRUE(list.setTracked(qtrue));
    ASSERT_EQ(list.deleteRow(2), 0);
    tNotationItem* group = item->child(m_location, 350);
    fldval two;
    two.setLong(2);
    fldval entryRef;
    notationSend(
        group, kAttrFindByNumber, 0, 0, m_location, 127, 255, std::vector<fldval*> { &two }.data(), -1, entryRef, 0);
    tNotationItem* entry = itemOfValue(entryRef);
    ASSERT_NE(entry, nullptr);
    fldval plain;
    // Asked before the task definitions are set, so that the same entry gives the plain integer
    // first and the constant later. The second send differs only in the process state, which must
    // therefore be looked at on each question.
    notationSend(entry, 356, 0, 0, m_location, 127, 255, nullptr, 0, plain, 0);
    EXPECT_EQ(plain.type, fftInteger);
    EXPECT_EQ(plain.getLong(), 4);

    // The task definitions are a row, and the constants sit in its column 1 as a value of type
    // fftRowDefinition. The column's type has to be set before the row is created from the
    // definition.
    auto* rowDefinition = new rdeftype();
    rowDefinition->setColInfo(1, { fftRowDefinition, 0, 0 });
    qshort error = 0;
    auto* row = new crbtype(rowDefinition, qtrue, qfalse, &error);
    fldval holder;
    holder.setRdef(constants, qtrue);
    row->storeValue(1, holder);
    // This is state of the whole process. Up to the cleanup below only EXPECT checks follow,
    // because a failing ASSERT would leave the test at once and the definitions would stay in
    // force for later tests.
    executiveProcess().taskDefinitions = row;
    fldval status;
    notationSend(entry, 356, 0, 0, m_location, 127, 255, nullptr, 0, status, 0);
    EXPECT_EQ(status.type, fftConstant);
    // The constant reads as its value, and shows its text.
    EXPECT_EQ(status.getLong(), 4);
    EXPECT_EQ(textOf(status), "Deleted");
    delete executiveProcess().taskDefinitions;
    // Set to null after the delete, since the pointer would otherwise lead later tests to a freed
    // row.
    executiveProcess().taskDefinitions = nullptr;
    destroyItem(group);
}

// 629 takes another list's definition and type and drops the lines; a
// parameter that is no list changes nothing.
TEST_F(ListNotationTest, CopyingAnotherListsDefinition)
{
    tNotationItem* target = listItem({ "n" }, { 1, 2, 3 });
    auto* source = new lsttype(listFixedRows);
    addColumn(*source, fftCharacter, "name");
    addColumn(*source, fftInteger, "count");
    source->addRow();
    fldval sourceValue;
    sourceValue.setList(source, qtrue, qfalse);
    fldval notAList;
    notAList.setLong(5);
    fldval refused;
    // A number in place of a list is answered with 0, and the target still has its one column. The
    // check comes before the valid call, so that a partial change could not hide behind the later
    // one.
    send(target, 629, 0, { &notAList }, refused);
    EXPECT_EQ(refused.getLong(), 0);
    EXPECT_EQ(listOfItem(target).colCnt(), 1);
    fldval done;
    send(target, 629, 0, { &sourceValue }, done);
    EXPECT_EQ(done.getLong(), 1);
    // Taken after the copy so that the new definition is read. The source's single line does not
    // come over: the row count is 0, not 1. The five letters of the second name are those of
    // "count".
    lsttype& list = listOfItem(target);
    EXPECT_EQ(list.colCnt(), 2);
    EXPECT_EQ(list.rowCnt(), 0);
    EXPECT_EQ(list.listType(), listFixedRows);
    EXPECT_EQ(list.getColInfo(1).type, fftCharacter);
    str255 name;
    list.getCol(2, name);
    EXPECT_EQ(name.length(), 5);
    destroyItem(target);
}

TEST_F(ListNotationTest, ALocalListVariableIsChangedThroughNotation)
{
    // A local variable is a column of the definition given to the method code: column 1, of type
    // list, is local 1. The frame built from that code holds the variable's value, and the
    // location must be given the frame before anything can refer to the local.
    auto* definitions = new rdeftype();
    crbFieldInfo info {};
    info.type = fftList;
    definitions->setColInfo(1, info);
    auto code = std::make_unique<tMethodCode>();
    code->variables = definitions;
    MethodLocation where;
    tMethodFrame* frame = createFrame(where, std::move(code));
    ASSERT_NE(frame, nullptr);
    where.frame = frame;

    auto* list = new lsttype(listOrdinary);
    addColumn(*list, fftInteger, "n");
    fldval value;
    value.setList(list, qtrue, qfalse);
    tVarRef local;
    local.location = where;
    local.scope = kScopeLocal;
    local.column = 1;
    local.assign(value);

    tNotationItem* variable = makeVariableItem(where, kScopeLocal, 1, nullptr, 0);
    for (qlong n : { 5, 6, 7 }) {
        fldval cell;
        cell.setLong(n);
        fldval result;
        notationSend(variable, 44, 0, 0, where, 127, 255, std::vector<fldval*> { &cell }.data(), -1, result, 0);
    }
    fldval count;
    notationSend(variable, 620, 0, 0, where, 127, 255, nullptr, 0, count, 0);
    EXPECT_EQ(count.getLong(), 3);
    fldval stored;
    // Reads the variable through the reference and not through the item, which proves that the
    // three lines reached the variable itself and not just a copy held by the item.
    local.read(stored);
    ASSERT_EQ(stored.type, fftList);
    EXPECT_EQ(stored.data.list->rowCnt(), 3);
    // The item names a local of the frame, so it goes first and the frame after it.
    destroyItem(variable);
    destroyFrame(frame);
}

// Lines added to a local's list with 44, 45 and 46 (with and without
// values, into a list whose rows another local shares as its copy) leave
// both locals as the copy and write-back leaves them; the lines go into
// the local's own list, not through a copy.
TEST_F(ListNotationTest, LinesAddedInPlaceLeaveTheListsAsTheCopyDoes)
{
    // The two locals' lines and current lines after the adds, as text.
    const auto run = [](bool inPlace) {
        // The switch holds for the whole process, not for one list. Each run sets it for itself,
        // and the end of a run puts it back to true so that later tests do not work with the
        // copying way.
        setListChangeInPlace(inPlace);
        auto* definitions = new rdeftype();
        crbFieldInfo info {};
        info.type = fftList;
        definitions->setColInfo(1, info);
        definitions->setColInfo(2, info);
        auto code = std::make_unique<tMethodCode>();
        code->variables = definitions;
        MethodLocation where;
        tMethodFrame* frame = createFrame(where, std::move(code));
        // An ASSERT returns without a value, which is not possible in a lambda that returns the
        // texts. So this is an EXPECT, followed by a test that leaves with an empty result.
        EXPECT_NE(frame, nullptr);
        std::vector<std::string> out;
        if (!frame)
            return out;
        where.frame = frame;

        auto* list = new lsttype(listOrdinary);
        addColumn(*list, fftInteger, "n");
        addColumn(*list, fftCharacter, "t");
        fldval value;
        value.setList(list, qtrue, qfalse);
        tVarRef first;
        first.location = where;
        first.scope = kScopeLocal;
        first.column = 1;
        first.assign(value);
        tNotationItem* variable = makeVariableItem(where, kScopeLocal, 1, nullptr, 0);
        const auto send = [&](qshort attribute, std::vector<fldval*> parameters) {
            fldval result;
            notationSend(variable, attribute, 0, 0, where, 127, 255, parameters.empty() ? nullptr : parameters.data(),
                parameters.empty() ? -999 : -static_cast<qlong>(parameters.size()), result, 0);
            return result.type == fftItemReference;
        };
        fldval n;
        fldval t;
        fldval line;
        for (qlong i = 1; i <= 3; ++i) {
            n.setLong(i);
            t.setChar(str255(), 0);
            EXPECT_TRUE(send(44, { &n }));
        }
        // The second local shares the first's rows as its copy.
        tVarRef second = first;
        second.column = 2;
        fldval copy;
        first.read(copy);
        second.assign(copy);
        // Gives up the extra hold on the rows, so that just the two locals share them when the
        // next line is added.
        copy.reset();
        EXPECT_TRUE(send(44, {}));
        n.setLong(7);
        line.setLong(2);
        EXPECT_TRUE(send(45, { &line, &n }));
        n.setLong(8);
        EXPECT_TRUE(send(46, { &line, &n }));
        line.setLong(99);
        EXPECT_TRUE(send(46, { &line, &n })); // no such line: nothing added
        for (const tVarRef* local : { &first, &second }) {
            fldval held;
            local->read(held);
            lsttype* lines = held.type == fftList ? held.data.list : nullptr;
            std::string text = lines ? "current " + std::to_string(lines->curRow()) + ":" : "no list";
            for (qlong row = 1; lines && row <= lines->rowCnt(); ++row) {
                for (qshort column = 1; column <= lines->colCnt(); ++column) {
                    fldval cell;
                    // Column t is empty in each line, so it adds only its separating blank. That
                    // is the reason for the two blanks before each bar in the expected texts.
                    lines->getColVal(row, column, fftCharacterArgument, 255, cell);
                    text += " " + textOf(cell);
                }
                text += " |";
            }
            out.push_back(text);
        }
        destroyItem(variable);
        destroyFrame(frame);
        setListChangeInPlace(true);
        return out;
    };
    const qulong before = listChangesInPlace();
    const std::vector<std::string> copied = run(false);
    EXPECT_EQ(listChangesInPlace(), before);
    const std::vector<std::string> inPlace = run(true);
    EXPECT_EQ(listChangesInPlace(), before + 7);
    EXPECT_EQ(inPlace, copied);
    ASSERT_EQ(copied.size(), 2u);
    // The second local still has the three lines it was given. An add in place must therefore part
    // the first local's rows from the shared ones before changing them.
    EXPECT_EQ(copied[1], "current 0: 1  | 2  | 3  |");
    EXPECT_EQ(copied[0], "current 0: 1  | 7  | 8  | 2  | 3  | 0  |");
}

// A tracked row's present (360) and old (361) values as a row and as part
// items by column, and the two columns of its status line (362, 363).
TEST_F(ListNotationTest, TrackedRowValuesAndStatusLine)
{
    tNotationItem* item = listItem({ "n" }, { 1, 2 });
    lsttype& list = listOfItem(item);
    ASSERT_TRUE(list.setTracked(qtrue));
    fldval five;
    five.setLong(5);
    ASSERT_EQ(list.putColVal(1, 1, five), 0);
    list.loadRow(-1, qfalse);
    ASSERT_TRUE(list.tracking()->statusBits(1) & kStatusUpdated);
    tNotationItem* group = item->child(m_location, 350);
    // The entry found belongs to the local reference and would go with it on return, so a deep
    // clone is handed out. The caller owns the clone and has to destroy it; a row that is not
    // found gives null.
    const auto entryOf = [&](qlong row) {
        fldval number;
        number.setLong(row);
        fldval reference;
        send(group, kAttrFindByNumber, 0, { &number }, reference);
        return itemOfValue(reference) ? deepClone(itemOfValue(reference)) : nullptr;
    };
    tNotationItem* updated = entryOf(1);
    tNotationItem* unchanged = entryOf(2);
    ASSERT_NE(updated, nullptr);
    ASSERT_NE(unchanged, nullptr);
    // Returns -1 unless the value holds a list of exactly one line, so a wrong shape shows up as a
    // wrong number instead of a read from a missing line.
    const auto cellOfRow = [](fldval& row) {
        if (row.kind != kStoreList || !row.data.list || row.data.list->rowCnt() != 1)
            return qlong { -1 };
        fldval cell;
        row.data.list->getColVal(1, 1, fftInteger, 0, cell);
        return cell.getLong();
    };
    struct Case {
        tNotationItem* entry;
        qshort which;
        qlong value;
    };
    for (const Case& c : { Case { updated, 360, 5 }, Case { updated, 361, 1 }, Case { unchanged, 360, 2 },
             Case { unchanged, 361, 2 } }) {
        fldval row;
        send(c.entry, c.which, 0, {}, row);
        EXPECT_EQ(cellOfRow(row), c.value) << c.which;
        // The same column as a part item, by name and by number.
        fldval name;
        setAsciiValue(name, "n");
        fldval one;
        one.setLong(1);
        for (auto [operation, parameter] :
            { std::pair { kAttrFindByName, &name }, std::pair { kAttrFindByNumber, &one } }) {
            fldval reference;
            // The value wanted, 360 or 361, is the attribute, and the way of finding the column is
            // the operation, so one send leads from the entry to the part item.
            notationSend(c.entry, c.which, operation, 0, m_location, 127, 255,
                std::vector<fldval*> { parameter }.data(), -1, reference, 0);
            tNotationItem* part = itemOfValue(reference);
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->kind, kItemListEntryPart);
            fldval value;
            send(part, 0, 0, {}, value);
            EXPECT_EQ(value.getLong(), c.value) << c.which << " " << operation;
            fldval text;
            send(part, 1, 0, {}, text);
            EXPECT_EQ(textOf(text), "n");
        }
    }
    // The status line's number and value, kept per row.
    fldval seven;
    seven.setLong(7);
    fldval memo;
    setAsciiValue(memo, "memo");
    fldval done;
    notationSend(
        updated, 362, kAttrAssign, 0, m_location, 127, 255, std::vector<fldval*> { &seven }.data(), -1, done, 0);
    EXPECT_EQ(done.getLong(), 1);
    notationSend(
        updated, 363, kAttrAssign, 0, m_location, 127, 255, std::vector<fldval*> { &memo }.data(), -1, done, 0);
    EXPECT_EQ(done.getLong(), 1);
    fldval number;
    fldval value;
    send(updated, 362, 0, {}, number);
    send(updated, 363, 0, {}, value);
    EXPECT_EQ(number.getLong(), 7);
    EXPECT_EQ(textOf(value), "memo");
    // The variable still holds the 7 read from the other row, so the 0 must come from this answer.
    // A row whose status line was never assigned answers 0.
    send(unchanged, 362, 0, {}, number);
    EXPECT_EQ(number.getLong(), 0);
    // The two entries are clones with chains of their own, so they are destroyed one by one, apart
    // from the group.
    destroyItem(updated);
    destroyItem(unchanged);
    destroyItem(group);
}

// A list held in a cell of a list held in a local variable, and a list in a
// cell of that one: lines added and removed and cells set through the cell
// items change the held lists, which go back into their cells and, through
// every list around them, into the variable.
TEST_F(ListNotationTest, ListsHeldInCellsAreChangedThroughTheirCells)
{
    auto* definitions = new rdeftype();
    crbFieldInfo info {};
    info.type = fftList;
    definitions->setColInfo(1, info);
    auto code = std::make_unique<tMethodCode>();
    code->variables = definitions;
    MethodLocation where;
    tMethodFrame* frame = createFrame(where, std::move(code));
    ASSERT_NE(frame, nullptr);
    where.frame = frame;

    const auto holding = [](lsttype* list, fldval& value) { value.setList(list, qtrue, qfalse); };
    // Each line of the inner list holds a deep list of one line, 100 (a
    // list value stored in a cell goes into the cell).
    auto* inner = new lsttype(listOrdinary);
    addColumn(*inner, fftInteger, "n");
    addColumn(*inner, fftList, "deep");
    // The numbers 1 and 2 serve both as values of column n and as line numbers for putColVal, so
    // they have to match the order in which the lines are added.
    for (qlong n : { 1, 2 }) {
        auto* deep = new lsttype(listOrdinary);
        addColumn(*deep, fftInteger, "d");
        deep->addRow();
        fldval hundred;
        hundred.setLong(100);
        deep->putColVal(1, 1, hundred);
        fldval deepValue;
        holding(deep, deepValue);
        inner->addRow();
        fldval cell;
        cell.setLong(n);
        inner->putColVal(n, 1, cell);
        inner->putColVal(n, 2, deepValue);
    }
    fldval innerValue;
    holding(inner, innerValue);
    auto* outer = new lsttype(listOrdinary);
    addColumn(*outer, fftList, "inner");
    addColumn(*outer, fftInteger, "k");
    outer->addRow();
    // The lists are built from the inside out, because a cell takes the list as it is when stored;
    // the inner list must have its lines and deep lists before it goes into the outer one.
    outer->putColVal(1, 1, innerValue);
    fldval nine;
    nine.setLong(9);
    outer->putColVal(1, 2, nine);
    fldval outerValue;
    holding(outer, outerValue);
    tVarRef local;
    local.location = where;
    local.scope = kScopeLocal;
    local.column = 1;
    local.assign(outerValue);

    // Lines by number, cells by column name; each found item lives in its
    // holder.
    std::vector<std::unique_ptr<fldval>> holders;
    const auto send = [&](tNotationItem* to, qshort id, fldval& parameter, fldval& result) {
        notationSend(to, id, 0, 0, where, 127, 255, std::vector<fldval*> { &parameter }.data(), -1, result, 0);
    };
    // Goes from a list item to a cell in two steps, the line by number and then the column by
    // name. Each result gets a heap value of its own in holders, so the items stay alive after the
    // return and growth of the vector does not move them. Null means that a step found nothing.
    const auto cell = [&](tNotationItem* list, qlong line, const char* column) -> tNotationItem* {
        fldval number;
        number.setLong(line);
        holders.push_back(std::make_unique<fldval>());
        send(list, kAttrFindByNumber, number, *holders.back());
        tNotationItem* lineItem = itemOfValue(*holders.back());
        if (!lineItem)
            return nullptr;
        fldval name;
        setAsciiValue(name, column);
        holders.push_back(std::make_unique<fldval>());
        send(lineItem, kAttrFindByName, name, *holders.back());
        return itemOfValue(*holders.back());
    };
    tNotationItem* variable = makeVariableItem(where, kScopeLocal, 1, nullptr, 0);
    tNotationItem* innerCell = cell(variable, 1, "inner");
    ASSERT_NE(innerCell, nullptr);
    fldval three;
    three.setLong(3);
    fldval added;
    send(innerCell, 44, three, added);
    EXPECT_NE(itemOfValue(added), nullptr);
    tNotationItem* second = cell(innerCell, 2, "n");
    ASSERT_NE(second, nullptr);
    fldval twenty;
    twenty.setLong(20);
    notationAssign(second, where, twenty, 0);
    fldval removed;
    fldval one;
    one.setLong(1);
    send(innerCell, 49, one, removed);
    EXPECT_EQ(removed.getLong(), 1);
    // Line 1 of the inner list is now the former line 2; its deep list
    // grows by a line.
    tNotationItem* deepCell = cell(innerCell, 1, "deep");
    ASSERT_NE(deepCell, nullptr);
    fldval twoHundred;
    twoHundred.setLong(200);
    send(deepCell, 44, twoHundred, added);
    fldval count;
    notationSend(deepCell, 620, 0, 0, where, 127, 255, nullptr, 0, count, 0);
    EXPECT_EQ(count.getLong(), 2);

    const auto column = [](lsttype& list, qshort number) {
        std::vector<qlong> values;
        for (qlong row = 1; row <= list.rowCnt(); ++row) {
            fldval value;
            list.getColVal(row, number, fftInteger, 0, value);
            values.push_back(value.getLong());
        }
        return values;
    };
    // Takes the list out of a cell for checking. The holder makes its own copy and keeps it, so
    // the returned pointer is good only as long as the holder lives and is not reused. Null means
    // that the cell holds no list.
    const auto listIn = [](lsttype& list, qlong row, qshort number, fldval& holder) -> lsttype* {
        list.getColVal(row, number, fftCharacterArgument, 255, holder);
        holder.makeOwnCopy();
        return holder.kind == kStoreList ? holder.data.list : nullptr;
    };
    fldval stored;
    local.read(stored);
    ASSERT_EQ(stored.kind, kStoreList);
    // The outer list's other column must still hold 9: writing the inner list back into its cell
    // may not disturb the cells beside it.
    EXPECT_EQ(column(*stored.data.list, 2), std::vector<qlong> { 9 });
    fldval innerHolder;
    lsttype* storedInner = listIn(*stored.data.list, 1, 1, innerHolder);
    ASSERT_NE(storedInner, nullptr);
    EXPECT_EQ(column(*storedInner, 1), (std::vector<qlong> { 20, 3 }));
    fldval deepHolder;
    lsttype* storedDeep = listIn(*storedInner, 1, 2, deepHolder);
    ASSERT_NE(storedDeep, nullptr);
    EXPECT_EQ(column(*storedDeep, 1), (std::vector<qlong> { 100, 200 }));
    // The found items lie in the holders and refer to the variable and its frame, so they are
    // released first, then the variable item, then the frame.
    holders.clear();
    destroyItem(variable);
    destroyFrame(frame);
}

} // namespace

namespace {

// The attributes of lists and rows: each case sends one attribute to a
// fresh two-column list of three lines (current line 2) or to a row of the
// same columns, and checks the answer and what the list holds afterwards.
struct ListAttributeCase {
    const char* what;
    // True turns the prepared list into a row before the send, so the same attribute can be
    // checked on both.
    bool row;
    qshort attribute;
    qshort operation;
    std::vector<qlong> parameters;
    bool called; // sent with a parameter list even when it is empty
    qlong answer;
    // Line, column and the value the list then holds there (0: no check).
    qlong line;
    qshort column;
    qlong cell;
};

} // namespace

TEST_F(ListNotationTest, ListAttributesAndTheCurrentLinesAttributesTable)
{
    const ListAttributeCase cases[] = {
        { "row maximum of a list", false, 621, 0, {}, false, 7, 0, 0, 0 },
        { "row maximum can be assigned", false, 621, kAttrAssignable, {}, false, 1, 0, 0, 0 },
        { "assigning the row maximum", false, 621, kAttrAssign, { 5 }, false, 1, 0, 0, 0 },
        { "row maximum of a row", true, 621, 0, {}, false, 1, 0, 0, 0 },
        { "current line", false, 622, 0, {}, false, 2, 0, 0, 0 },
        { "assigning the current line", false, 622, kAttrAssign, { 3 }, false, 1, 0, 0, 0 },
        { "line count of a row", true, 620, 0, {}, false, 1, 0, 0, 0 },
        { "a list fills its current line", false, 636, 0, { 111, 222 }, true, 1, 2, 2, 222 },
        { "a list fills its current line and tells", false, 637, 0, { 111 }, true, 1, 2, 1, 111 },
        { "a row fills its line", true, 636, 0, { 111, 222 }, true, 1, 1, 2, 222 },
        { "a row is emptied", true, 627, 0, {}, true, 1, 1, 1, 0 },
        { "a list without a parameter list is not emptied", false, 627, 0, {}, false, 0, 1, 1, 10 },
        { "selection of a list's current line", false, 507, 0, {}, false, 0, 0, 0, 0 },
        { "selecting a list's current line", false, 507, kAttrAssign, { 1 }, false, 1, 0, 0, 0 },
        { "selecting a row's line", true, 507, kAttrAssign, { 0 }, false, 1, 0, 0, 0 },
    };
    for (const ListAttributeCase& c : cases) {
        SCOPED_TRACE(c.what);
        tNotationItem* item = listItem({ "a", "b" }, { 10, 20, 30 });
        lsttype& list = listOfItem(item);
        for (qlong line = 1; line <= 3; ++line) {
            fldval cell;
            cell.setLong(line * 100);
            list.putColVal(line, 2, cell);
        }
        list.setRowMax(7);
        list.setCurRow(2);
        if (c.row)
            list.setIsRow(qtrue);
        // Sized once and never grown, so the addresses collected in the second vector stay valid
        // until the send.
        std::vector<fldval> values(c.parameters.size());
        std::vector<fldval*> pointers;
        for (size_t i = 0; i < values.size(); ++i) {
            values[i].setLong(c.parameters[i]);
            pointers.push_back(&values[i]);
        }
        fldval result;
        // The -999 is needed only for a call without values; when there are values, the helper
        // works out the negative count itself.
        send(item, c.attribute, c.operation, pointers, result, c.called && pointers.empty() ? -999 : 0);
        EXPECT_EQ(result.getLong(), c.answer);
        if (c.line > 0) {
            fldval cell;
            list.getColVal(c.line, c.column, fftInteger, 0, cell);
            EXPECT_EQ(cell.getLong(), c.cell);
        }
        // The answer 1 only says that an assignment was accepted. These extra checks look at the
        // list itself to see that the new row maximum, current line or selection has arrived.
        if (c.attribute == 621 && c.operation == kAttrAssign) {
            EXPECT_EQ(list.rowMax(), 5);
        }
        if (c.attribute == 622 && c.operation == kAttrAssign) {
            EXPECT_EQ(list.curRow(), 3);
        }
        if (c.attribute == 507 && c.operation == kAttrAssign && !c.row) {
            EXPECT_EQ(list.isRowSelected(c.row ? 1 : 2, qfalse) != 0, c.parameters[0] != 0);
        }
        destroyItem(item);
    }
}

// Adding a column rebuilds the list's columns: it keeps its type, its
// tracking and its columns' bindings.
TEST_F(ListNotationTest, AddingAColumnKeepsTypeTrackingAndBindings)
{
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "fixed layout" : "tracked");
        tNotationItem* item = listItem({ "old" }, { 7, 8 });
        lsttype& list = listOfItem(item);
        if (variant == 0)
            ASSERT_TRUE(setListType(list, listFixedLayout));
        else
            ASSERT_TRUE(list.setTracked(qtrue));
        // Binds the column that is there before the add. The rebuild has to carry the binding over
        // to the new set of columns, which the check on column 1 at the end looks for.
        bindColumn(list, 1, chars("count"), false);
        tNotationItem* group = item->child(m_location, 624);
        fldval name;
        setAsciiValue(name, "new");
        fldval type;
        type.setLong(fftInteger);
        fldval result;
        std::vector<fldval*> parameters { &name, &type };
        notationSend(group, 44, 0, 0, m_location, 127, 255, parameters.data(), -2, result, 0);
        ASSERT_NE(itemOfValue(result), nullptr);
        // Fetched again, because the earlier reference is from before the rebuild.
        lsttype& now = listOfItem(item);
        EXPECT_EQ(now.colCnt(), 2);
        if (variant == 0)
            EXPECT_EQ(now.listType(), listFixedLayout);
        else
            EXPECT_NE(now.tracking(), nullptr);
        const std::vector<qchar> binding = columnBindingName(now, 1);
        EXPECT_EQ(std::string(binding.begin(), binding.end()), "count");
        destroyItem(group);
    }
}

// typeOf gives a cell's type with its column's length; assigning a column
// item's length replaces the column's definition and keeps its values.
TEST_F(ListNotationTest, TypeDescriptionsAndAssignedColumnLengths)
{
    tNotationItem* item = listItem({ "n" }, { 1, 2 });
    lsttype& list = listOfItem(item);
    addColumn(list, fftCharacter, "t");
    fldval text;
    setAsciiValue(text, "abc");
    list.putColVal(1, 2, text);

    fldval columnName;
    setAsciiValue(columnName, "t");
    fldval line;
    line.setLong(1);
    fldval cellRef;
    send(item, kAttrValue, 0, { &columnName, &line }, cellRef);
    tNotationItem* cell = itemOfValue(cellRef);
    ASSERT_NE(cell, nullptr);
    fldval description;
    crbFieldInfo info {};
    // Gives the type in two forms: as the type of the description value and, more fully, in the
    // field info, where the length 100 is the one addColumn gave the column and not the three
    // letters stored in the cell.
    notationTypeOf(cell, m_location, description, 0, &info);
    EXPECT_EQ(description.type, fftCharacter);
    EXPECT_EQ(info.type, fftCharacter);
    EXPECT_EQ(info.length, 100);

    fldval columnRef;
    send(item, kAttrFindByName, 0, { &columnName }, columnRef);
    tNotationItem* column = itemOfValue(columnRef);
    ASSERT_NE(column, nullptr);
    fldval assignable;
    // With kAttrAssignable as the operation the attribute is not changed; the answer only tells
    // that it could be.
    send(column, 601, kAttrAssignable, {}, assignable);
    EXPECT_EQ(assignable.getLong(), 1);
    fldval forty;
    forty.setLong(40);
    fldval done;
    send(column, 601, kAttrAssign, { &forty }, done);
    EXPECT_EQ(done.getLong(), 1);
    // The column item's own list is the copy in its chain.
    lsttype& now = listOfItem(column->validParent());
    EXPECT_EQ(now.getColInfo(2).length, 40);
    EXPECT_EQ(now.getColInfo(2).type, fftCharacter);
    fldval kept;
    // Replacing the definition must not lose the lines. "abc" is shorter than the new length 40,
    // so it has to come back whole.
    now.getColVal(1, 2, fftCharacter, 0, kept);
    EXPECT_EQ(textOf(kept), "abc");
    destroyItem(item);
}

// A column added through the column group from one variable parameter
// copies the variable's definition and takes its name.
TEST_F(ListNotationTest, AColumnAddedFromAVariableCopiesItsDefinition)
{
    // Two locals: 1 is the list to be extended, 2 a number with subtype 2 named "total", which
    // serves only as the pattern for the new column. The field info is used for both, so its type
    // and subtype are set again in between.
    auto* definitions = new rdeftype();
    crbFieldInfo info {};
    info.type = fftList;
    definitions->setColInfo(1, info);
    info.type = fftNumber;
    info.subtype = 2;
    definitions->setColInfo(2, info);
    str255 name;
    const std::vector<qchar> total = chars("total");
    name.set(total.data(), static_cast<qshort>(total.size()), kCsetText);
    definitions->setColName(2, name);
    auto code = std::make_unique<tMethodCode>();
    code->variables = definitions;
    MethodLocation where;
    tMethodFrame* frame = createFrame(where, std::move(code));
    ASSERT_NE(frame, nullptr);
    where.frame = frame;

    auto* list = new lsttype(listOrdinary);
    addColumn(*list, fftInteger, "n");
    fldval value;
    value.setList(list, qtrue, qfalse);
    tVarRef local;
    local.location = where;
    local.scope = kScopeLocal;
    local.column = 1;
    local.assign(value);

    tNotationItem* variable = makeVariableItem(where, kScopeLocal, 1, nullptr, 0);
    tNotationItem* group = variable->child(where, 624);
    // The compiled parameter: local 2's token, ended by code 0.
    std::vector<qbyte> parameters { 0xFF, 0x02, 0x00 };
    fldval result;
    // The count is positive here and gives the length of the compiled bytes, 3. A negative count
    // would make the callee take the same pointer for an array of value pointers.
    notationSend(group, 44, 0, 0, where, 127, 255, parameters.data(), static_cast<qlong>(parameters.size()), result, 0);
    EXPECT_NE(itemOfValue(result), nullptr);
    fldval stored;
    // Read from the variable and not from the group, to prove that the added column went back into
    // the local. Its type, subtype and name must be those of local 2, though no name or type was
    // passed.
    local.read(stored);
    ASSERT_EQ(stored.type, fftList);
    lsttype& now = *stored.data.list;
    ASSERT_EQ(now.colCnt(), 2);
    EXPECT_EQ(now.getColInfo(2).type, fftNumber);
    EXPECT_EQ(now.getColInfo(2).subtype, 2);
    str255 added;
    now.getCol(2, added);
    EXPECT_EQ(std::string(added.chars(), added.chars() + added.length()), "total");
    destroyItem(group);
    destroyFrame(frame);
}
