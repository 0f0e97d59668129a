// Lists of the executive: columns bound to local variables, a line loaded
// into them and filled from them or from calculations (with the skip
// token), the list type changed, lists appended to lists, and columns
// defined from variables.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "method_assembler.h"
#include "notation/list_notation.h"
#include "notation/list_rows.h"
#include "notation/notation_item.h"
#include "notation/notation_steps.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"
#include "values/method_frame.h"

namespace {

std::vector<qchar> chars(const std::string& text)
{
    return std::vector<qchar>(text.begin(), text.end());
}

// A frame whose locals are integers named a and b.
class ListRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* definitions = new rdeftype();
        const char* names[] = { "a", "b" };
        for (qshort column = 1; column <= 2; ++column) {
            crbFieldInfo info {};
            info.type = fftInteger;
            definitions->setColInfo(column, info);
            str255 name;
            const std::vector<qchar> c = chars(names[column - 1]);
            name.set(c.data(), static_cast<qshort>(c.size()), kCsetText);
            definitions->setColName(column, name);
        }
        auto code = std::make_unique<tMethodCode>();
        code->variables = definitions;
        m_frame = createFrame(MethodLocation {}, std::move(code));
        ASSERT_NE(m_frame, nullptr);
        m_location.frame = m_frame;
    }
    void TearDown() override { destroyFrame(m_frame); }

    tVarRef local(qshort column)
    {
        tVarRef reference;
        reference.location = m_location;
        reference.scope = kScopeLocal;
        reference.column = column;
        return reference;
    }
    void setLocal(qshort column, qlong value)
    {
        fldval v;
        v.setLong(value);
        local(column).assign(v);
    }
    qlong getLocal(qshort column)
    {
        fldval v;
        local(column).read(v);
        return v.getLong();
    }

    // A list of three integer columns with one line (1, 2, 3), columns 1
    // and 2 bound to a and b.
    std::unique_ptr<lsttype> boundList()
    {
        auto list = std::make_unique<lsttype>(listOrdinary);
        for (int i = 0; i < 3; ++i)
            list->addCol(fftInteger, 0, 0, nullptr);
        list->addRow();
        for (qshort column = 1; column <= 3; ++column) {
            fldval v;
            v.setLong(column);
            list->putColVal(1, column, v);
        }
        bindColumn(*list, 1, chars("a"), true);
        bindColumn(*list, 2, chars("b"), false);
        return list;
    }

    tMethodFrame* m_frame = nullptr;
    MethodLocation m_location;
};

TEST_F(ListRowsTest, BindingsNameTheirVariables)
{
    auto list = boundList();
    tVarRef binding;
    ASSERT_TRUE(columnBinding(*list, 1, m_location, binding));
    EXPECT_EQ(binding.scope, kScopeLocal);
    EXPECT_EQ(binding.column, 1);
    EXPECT_FALSE(columnBinding(*list, 3, m_location, binding));
    str255 name;
    list->getCol(1, name);
    EXPECT_EQ(name.length(), 1);
    // A name holding "?" gives the column an empty name.
    bindColumn(*list, 3, chars("a?"), true);
    list->getCol(3, name);
    EXPECT_EQ(name.length(), 0);
}

TEST_F(ListRowsTest, LoadingLineZeroEmptiesTheBoundVariables)
{
    auto list = boundList();
    setLocal(1, 5);
    setLocal(2, 6);
    EXPECT_EQ(loadLine(*list, 0, m_location, nullptr, 1), 1);
    EXPECT_EQ(getLocal(1), 0);
    EXPECT_EQ(getLocal(2), 0);
    EXPECT_EQ(loadLine(*list, 1, m_location, nullptr, 1), 0);
    EXPECT_EQ(getLocal(1), 1);
    EXPECT_EQ(getLocal(2), 2);
}

TEST_F(ListRowsTest, FillingWithASkipTokenKeepsTheCell)
{
    auto list = boundList();
    methodasm::Bytes seven;
    methodasm::Bytes nine;
    std::string error;
    ASSERT_TRUE(methodasm::compileCalculation("3 + 4", seven, error));
    ASSERT_TRUE(methodasm::compileCalculation("9", nine, error));
    const methodasm::Bytes bytes = methodasm::valueList({ { 1, seven }, { kSkipToken, {} }, { 1, nine } });
    const ValueList parameters(ByteSpan { bytes.data(), static_cast<qlong>(bytes.size()) });
    EXPECT_EQ(fillLine(*list, 1, m_location, &parameters, 1), 0);
    const qlong expected[] = { 7, 2, 9 };
    for (qshort column = 1; column <= 3; ++column) {
        fldval v;
        list->getColVal(1, column, fftInteger, 0, v);
        EXPECT_EQ(v.getLong(), expected[column - 1]) << column;
    }
    // From the bound variables; column 3 is not bound and becomes empty.
    setLocal(1, 10);
    setLocal(2, 20);
    EXPECT_EQ(fillLine(*list, 1, m_location, nullptr, 1), 0);
    fldval first;
    list->getColVal(1, 1, fftInteger, 0, first);
    EXPECT_EQ(first.getLong(), 10);
    EXPECT_EQ(fillLine(*list, 2, m_location, nullptr, 1), 1);
}

TEST_F(ListRowsTest, MergingMapsColumnsByBindingOrName)
{
    // The target: columns x (bound to b) and y; the source: columns y
    // (bound to a, which no target column binds) and z (bound to b).
    lsttype target(listOrdinary);
    str255 name;
    for (const char* column : { "x", "y" }) {
        const std::vector<qchar> c = chars(column);
        name.set(c.data(), static_cast<qshort>(c.size()), kCsetText);
        target.addCol(fftInteger, 0, 0, &name);
    }
    bindColumn(target, 1, chars("b"), false);
    lsttype source(listOrdinary);
    for (const char* column : { "y", "z" }) {
        const std::vector<qchar> c = chars(column);
        name.set(c.data(), static_cast<qshort>(c.size()), kCsetText);
        source.addCol(fftInteger, 0, 0, &name);
    }
    bindColumn(source, 1, chars("a"), false);
    bindColumn(source, 2, chars("b"), false);
    for (qlong line = 1; line <= 3; ++line) {
        source.addRow();
        fldval y;
        y.setLong(line * 10);
        fldval z;
        z.setLong(line * 100);
        source.putColVal(line, 1, y);
        source.putColVal(line, 2, z);
    }
    source.selectRow(2, qtrue, qfalse);
    // By binding, selected lines only: z goes to x (same variable b), y to
    // y (by name).
    EXPECT_EQ(merge(target, true, true, source, 0, m_location), 0);
    ASSERT_EQ(target.rowCnt(), 1);
    fldval x;
    fldval y;
    target.getColVal(1, 1, fftInteger, 0, x);
    target.getColVal(1, 2, fftInteger, 0, y);
    EXPECT_EQ(x.getLong(), 200);
    EXPECT_EQ(y.getLong(), 20);
    // By position, the source's current line into line 1.
    source.setCurRow(3);
    EXPECT_EQ(mergeLine(target, false, 1, source, m_location), 0);
    target.getColVal(1, 1, fftInteger, 0, x);
    EXPECT_EQ(x.getLong(), 30);
    EXPECT_EQ(mergeLine(target, false, 2, source, m_location), 1);
    // A single-row list takes no merge.
    lsttype row(listOrdinary);
    row.addCol(fftInteger, 0, 0, nullptr);
    row.setIsRow(qtrue);
    EXPECT_EQ(merge(row, false, false, source, 0, m_location), 1);
}

TEST_F(ListRowsTest, FixedListTypesCutLongColumns)
{
    lsttype list(listOrdinary);
    list.addCol(fftCharacter, 0, 1000, nullptr);
    list.addCol(fftBinary, 0, 0, nullptr);
    list.addRow();
    ASSERT_TRUE(setListType(list, listFixedLayout));
    EXPECT_EQ(list.listType(), listFixedLayout);
    EXPECT_EQ(list.rowCnt(), 0);
    EXPECT_EQ(list.getColInfo(1).length, 255);
    // A character column of length 0: whatever length the list library
    // gives such a column.
    lsttype reference(listFixedLayout);
    reference.addCol(fftCharacter, 0, 0, nullptr);
    EXPECT_EQ(list.getColInfo(2).type, fftCharacter);
    EXPECT_EQ(list.getColInfo(2).length, reference.getColInfo(1).length);
}

// Every line of the source is appended, its first cells copied by
// position; an empty source adds one empty line; a single-row target
// becomes a list; a list appended to itself doubles.
TEST_F(ListRowsTest, AppendingAllLines)
{
    lsttype target(listOrdinary);
    target.addCol(fftInteger, 0, 0, nullptr);
    target.addCol(fftInteger, 0, 0, nullptr);
    lsttype source(listOrdinary);
    for (int i = 0; i < 3; ++i)
        source.addCol(fftInteger, 0, 0, nullptr);
    for (qlong line = 1; line <= 2; ++line) {
        source.addRow();
        for (qshort column = 1; column <= 3; ++column) {
            fldval v;
            v.setLong(line * 10 + column);
            source.putColVal(line, column, v);
        }
    }
    EXPECT_EQ(appendAll(target, source), 0);
    ASSERT_EQ(target.rowCnt(), 2);
    fldval v;
    target.getColVal(2, 1, fftInteger, 0, v);
    EXPECT_EQ(v.getLong(), 21);
    target.getColVal(2, 2, fftInteger, 0, v);
    EXPECT_EQ(v.getLong(), 22);

    lsttype empty(listOrdinary);
    empty.addCol(fftInteger, 0, 0, nullptr);
    EXPECT_EQ(appendAll(target, empty), 0);
    ASSERT_EQ(target.rowCnt(), 3);
    target.getColVal(3, 1, fftInteger, 0, v);
    EXPECT_EQ(v.getLong(), 0);

    EXPECT_EQ(appendAll(target, target), 0);
    EXPECT_EQ(target.rowCnt(), 6);
    target.getColVal(5, 1, fftInteger, 0, v);
    EXPECT_EQ(v.getLong(), 21);

    lsttype row(listOrdinary);
    row.addCol(fftInteger, 0, 0, nullptr);
    row.addRow();
    row.setIsRow(qtrue);
    EXPECT_EQ(appendAll(row, source), 0);
    EXPECT_FALSE(row.isRow());
    EXPECT_EQ(row.rowCnt(), 3);
}

// 609 defines column i from the variable of parameter i (type, name,
// binding) and keeps the line's values and the other columns; 443 of a
// column item reads and sets the binding.
TEST_F(ListRowsTest, ColumnsDefinedFromVariables)
{
    auto* list = new lsttype(listOrdinary);
    str255 name;
    for (const char* column : { "p", "q", "r" }) {
        const std::vector<qchar> c = chars(column);
        name.set(c.data(), static_cast<qshort>(c.size()), kCsetText);
        list->addCol(fftCharacter, 0, 100, &name);
    }
    list->addRow();
    for (qshort column = 1; column <= 3; ++column) {
        fldval v;
        v.setLong(column * 5);
        list->putColVal(1, column, v);
    }
    auto* holder = new tValueItem();
    holder->value.setList(list, qtrue, qfalse);
    const auto parameters = [](std::initializer_list<const char*> calculations) {
        methodasm::Bytes out;
        std::string error;
        for (const char* calculation : calculations) {
            methodasm::Bytes bytes;
            EXPECT_TRUE(methodasm::compileCalculation(calculation, bytes, error)) << error;
            out.insert(out.end(), bytes.begin(), bytes.end());
            out.push_back(0);
        }
        return out;
    };
    const auto send
        = [&](tNotationItem* item, qshort attribute, qshort operation, const methodasm::Bytes& bytes, fldval& result) {
              notationSend(item, attribute, operation, 0, m_location, 127, 255, bytes.empty() ? nullptr : bytes.data(),
                  static_cast<qlong>(bytes.size()), result, 0);
          };
    fldval done;
    send(holder, 609, 0, parameters({ "L1", "L2" }), done);
    EXPECT_EQ(done.getLong(), 1);
    lsttype& defined = *holder->value.data.list;
    ASSERT_EQ(defined.colCnt(), 3);
    const char* names[] = { "a", "b", "r" };
    const ffttype types[] = { fftInteger, fftInteger, fftCharacter };
    for (qshort column = 1; column <= 3; ++column) {
        defined.getCol(column, name);
        EXPECT_EQ(std::string(name.chars(), name.chars() + name.length()), names[column - 1]) << column;
        EXPECT_EQ(defined.getColInfo(column).type, types[column - 1]) << column;
        fldval v;
        defined.getColVal(1, column, fftInteger, 0, v);
        EXPECT_EQ(v.getLong(), column * 5) << column;
    }
    tVarRef binding;
    ASSERT_TRUE(columnBinding(defined, 2, m_location, binding));
    EXPECT_EQ(binding.column, 2);
    EXPECT_FALSE(columnBinding(defined, 3, m_location, binding));
    // Without parameters nothing is defined.
    send(holder, 609, 0, {}, done);
    EXPECT_EQ(done.getLong(), 0);

    auto* first = new tListColumnItem(1);
    first->setParent(holder, false);
    fldval bound;
    send(first, 443, 0, {}, bound);
    EXPECT_EQ(textOfValue(bound), chars("a"));
    auto* third = new tListColumnItem(3);
    third->setParent(deepClone(holder), false);
    send(third, 443, 0, {}, bound);
    EXPECT_TRUE(textOfValue(bound).empty());
    fldval set;
    send(third, 443, 9, parameters({ "L2" }), set);
    EXPECT_EQ(set.getLong(), 1);
    send(third, 443, 0, {}, bound);
    EXPECT_EQ(textOfValue(bound), chars("b"));
    // A value is no variable: the binding stays.
    send(third, 443, 9, parameters({ "3" }), set);
    EXPECT_EQ(set.getLong(), 0);
    destroyItem(third);
    destroyItem(first);

    // A row keeps its single line.
    auto* row = new lsttype(listOrdinary);
    row->addCol(fftCharacter, 0, 100, nullptr);
    row->addRow();
    fldval nine;
    nine.setLong(9);
    row->putColVal(1, 1, nine);
    row->setIsRow(qtrue);
    auto* rowHolder = new tValueItem();
    rowHolder->value.setList(row, qtrue, qtrue);
    send(rowHolder, 609, 0, parameters({ "L1" }), done);
    EXPECT_EQ(done.getLong(), 1);
    lsttype& redefined = *rowHolder->value.data.list;
    EXPECT_TRUE(redefined.isRow());
    ASSERT_EQ(redefined.rowCnt(), 1);
    fldval cell;
    redefined.getColVal(1, 1, fftInteger, 0, cell);
    EXPECT_EQ(cell.getLong(), 9);
    EXPECT_EQ(redefined.getColInfo(1).type, fftInteger);
    destroyItem(rowHolder);
}

// 609 on a tracked list redefines the rows its companion keeps as well: a
// deleted row stays deleted and hidden, an updated row keeps its old
// values, an inserted row stays inserted, a status line keeps its number
// and value, and the values take the new type.
TEST_F(ListRowsTest, ColumnsDefinedFromVariablesOnATrackedList)
{
    auto* list = new lsttype(listOrdinary);
    str255 name;
    const std::vector<qchar> p = chars("p");
    name.set(p.data(), 1, kCsetText);
    list->addCol(fftCharacter, 0, 100, &name);
    for (qlong value : { 5, 10, 15 }) {
        list->addRow();
        fldval v;
        v.setLong(value);
        list->putColVal(list->rowCnt(), 1, v);
    }
    ASSERT_TRUE(list->setTracked(qtrue));
    fldval six;
    six.setLong(6);
    ASSERT_EQ(list->putColVal(1, 1, six), 0); // row 1 updated
    ASSERT_EQ(list->deleteRow(2), 0); // row 2 deleted, kept hidden
    list->addRow(); // inserted
    fldval twenty;
    twenty.setLong(20);
    ASSERT_EQ(list->putColVal(3, 1, twenty), 0);
    list->loadRow(-1, qfalse);
    list->setCurRow(2);
    // A status line's number and value (362, 363) for the unchanged row 3.
    lsttype* status = list->tracking()->statusList();
    ASSERT_EQ(status->addCol(fftInteger, 0, 0, nullptr), 2);
    ASSERT_EQ(status->addCol(fftCharacter, 0, 0, nullptr), 3);
    fldval number;
    number.setLong(42);
    ASSERT_EQ(status->putColVal(3, 2, number), 0);
    fldval memo;
    setAsciiValue(memo, "memo");
    ASSERT_EQ(status->putColVal(3, 3, memo), 0);
    status->loadRow(-1, qfalse);

    auto* holder = new tValueItem();
    holder->value.setList(list, qtrue, qfalse);
    methodasm::Bytes bytes;
    std::string error;
    ASSERT_TRUE(methodasm::compileCalculation("L1", bytes, error)) << error;
    bytes.push_back(0);
    fldval done;
    notationSend(holder, 609, 0, 0, m_location, 127, 255, bytes.data(), static_cast<qlong>(bytes.size()), done, 0);
    EXPECT_EQ(done.getLong(), 1);

    lsttype& defined = *holder->value.data.list;
    ASSERT_NE(defined.tracking(), nullptr);
    trackList& companion = *defined.tracking();
    EXPECT_EQ(defined.getColInfo(1).type, fftInteger);
    EXPECT_EQ(companion.getColInfo(1).type, fftInteger);
    defined.getCol(1, name);
    EXPECT_EQ(std::string(name.chars(), name.chars() + name.length()), "a");
    ASSERT_EQ(defined.rowCnt(), 3);
    EXPECT_EQ(defined.curRow(), 2);
    std::vector<qlong> visible;
    for (qlong row = 1; row <= defined.rowCnt(); ++row) {
        fldval v;
        defined.getColVal(row, 1, fftCharacterArgument, 255, v);
        EXPECT_EQ(v.type, fftInteger) << row;
        visible.push_back(v.getLong());
    }
    EXPECT_EQ(visible, (std::vector<qlong> { 6, 15, 20 }));
    ASSERT_EQ(companion.storedRowCount(), 4);
    EXPECT_EQ(companion.getRowStatus(0, 1), kRowUpdated);
    EXPECT_EQ(companion.getRowStatus(0, 2), kRowDeleted);
    EXPECT_FALSE(companion.isRowVisible(2));
    EXPECT_EQ(companion.getRowStatus(0, 3), kRowUnchanged);
    EXPECT_EQ(companion.getRowStatus(0, 4), kRowInserted);
    fldval* old = companion.getOldValRef(1, 1);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->getLong(), 5);
    lsttype* statusAfter = companion.statusList();
    ASSERT_NE(statusAfter, nullptr);
    ASSERT_EQ(statusAfter->colCnt(), 3);
    fldval numberAfter;
    statusAfter->getColVal(3, 2, fftInteger, 0, numberAfter);
    EXPECT_EQ(numberAfter.getLong(), 42);
    fldval memoAfter;
    statusAfter->getColVal(3, 3, fftCharacter, 0, memoAfter);
    EXPECT_EQ(textOfValue(memoAfter), chars("memo"));
    destroyItem(holder);
}

} // namespace
