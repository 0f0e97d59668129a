// Lists and rows through the entries that tulbmain exports to component
// libraries: EXTqlist, the CRB functions and EXTfldval.

#include "tulbmain/crb.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "value_test_text.h"
#include "vx/win_module.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Asking for fftCharacter makes the list convert the cell, so number cells compare as their
// digits: an integer cell holding 7 gives "7". The tests use this to check numbers and texts the
// same way.
std::string text(EXTqlist& list, qlong row, qshort column)
{
    EXTfldval value;
    list.getColVal(row, column, fftCharacter, 0, value);
    str255 s;
    value.getChar(s, qfalse);
    return valuetest::utf8(s);
}

// The cell must exist before the call, so callers add the column and set the rows first. Nothing
// is reported here; a store that failed shows up in the caller's next read.
void putLong(EXTqlist& list, qlong row, qshort column, qlong number)
{
    EXTfldval value;
    value.setLong(number);
    list.putColVal(row, column, value);
}

TEST(ExtQlist, CountersAndLimits)
{
    EXTqlist list(listOrdinary);
    EXPECT_EQ(list.getRowMax(), 1000000000);
    list.addCol(fftInteger, 0, 0, nullptr);
    // Eight rows exist before the limit is lowered, so setRowMax(5) succeeds but the maximum stops
    // at the row count, 8, and no row is lost.
    EXPECT_EQ(list.setFinalRow(8), kListOk);
    EXPECT_EQ(list.setRowMax(5), kListOk);
    EXPECT_EQ(list.getRowMax(), 8);
    EXPECT_EQ(list.insertRow(0, nullptr, 0), 0); // count equals the maximum
    // The current row may stand one past the last row: with 8 rows, 9 is accepted while 10 and -1
    // are refused, and a refused call leaves 9 in place.
    EXPECT_EQ(list.setCurRow(9), kListOk);
    EXPECT_EQ(list.setCurRow(10), kListInvalid);
    EXPECT_EQ(list.setCurRow(-1), kListInvalid);
    EXPECT_EQ(list.getCurRow(), 9);
    // Cutting the list to 4 rows pulls the current row from 9 back to the last row, 4, not to one
    // past it.
    EXPECT_EQ(list.setFinalRow(4), kListOk);
    EXPECT_EQ(list.getCurRow(), 4);
    EXPECT_EQ(list.rowCnt(), 4);
    // Assigning qnil frees the list itself, not just this object's hold on it;
    // InvalidListsAnswerNeutrally shows that through a second object on the same pointer.
    list = qnil;
}

TEST(ExtQlist, PseudoColumns)
{
    EXTqlist list(listOrdinary);
    list.addCol(fftCharacter, 0, 0, nullptr);
    list.setFinalRow(3);
    // Current row 2, row count 3 and selected row 3 differ from the row numbers passed to the
    // reads of 514 and 513 below, so an answer that merely echoed the row would be noticed.
    list.setCurRow(2);
    list.selectRow(3, qtrue, qfalse);
    EXTfldval value;
    // Column numbers above the 512 real ones reach the list's own state. 514 is the row count and
    // belongs to the whole list, so asking for row 1 still gives 3.
    list.getColVal(1, 514, fftInteger, 0, value);
    EXPECT_EQ(value.getLong(), 3);
    list.getColVal(3, 513, fftInteger, 0, value);
    EXPECT_EQ(value.getLong(), 2);
    // 516 does depend on the row asked for: it gives 1 because row 3 was selected above.
    list.getColVal(3, 516, fftInteger, 0, value);
    EXPECT_EQ(value.getLong(), 1);
    list.getColVal(3, 517, fftCharacter, 0, value);
    str255 s;
    value.getChar(s, qfalse);
    EXPECT_EQ(valuetest::utf8(s), "3");
    // Column 0 is not a column. The value still holds "3" from the read before, so it has to be
    // emptied, not left as it was.
    list.getColVal(1, 0, fftCharacter, 0, value);
    EXPECT_TRUE(value.isEmpty());
    // Writing the pseudo-columns.
    value.setLong(1);
    // Writing 513 moves the current row to the value written, 1; the row argument, 2, plays no
    // part.
    list.putColVal(2, 513, value);
    EXPECT_EQ(list.getCurRow(), 1);
    // The value is still 1, and here the row argument counts: it selects row 2.
    list.putColVal(2, 516, value);
    EXPECT_TRUE(list.isRowSelected(2, qfalse));
    value.setLong(50);
    list.putColVal(2, 515, value);
    EXPECT_EQ(list.getRowMax(), 50);
    // The value is still 50, but the row count cannot be set this way: the write to 514 is ignored
    // and 3 rows remain.
    list.putColVal(2, 514, value);
    EXPECT_EQ(list.rowCnt(), 3);
    ffttype type = fftNone;
    qshort subtype = 0;
    // Three cases for numbers that are not real columns: 515 has a number type, 600 gives fftNone,
    // and 7, which lies past the single column added, gives fftBinary with length 0.
    list.getColType(515, type, subtype);
    EXPECT_EQ(type, fftNumber);
    list.getColType(600, type, subtype);
    EXPECT_EQ(type, fftNone);
    qlong length = 0;
    list.getColType(7, type, subtype, length);
    EXPECT_EQ(type, fftBinary);
    EXPECT_EQ(length, 0);
    list = qnil;
}

TEST(ExtQlist, ColumnsNamesAndLengths)
{
    EXTqlist list(listOrdinary);
    str255 name = valuetest::text("Amount");
    // addCol answers with the number of the new column, counted from 1; 0 means that none was
    // added.
    EXPECT_EQ(list.addCol(fftNumber, 2, 0, &name), 1);
    // The length asked for is not kept as given: both 70000 for a text column and 0 for a binary
    // one read back as 100000000.
    EXPECT_EQ(list.addCol(fftCharacter, 0, 70000, nullptr), 2);
    EXPECT_EQ(list.addCol(fftBinary, 0, 0, nullptr), 3);
    ffttype type = fftNone;
    qshort subtype = 0;
    qlong length = 0;
    list.getColType(2, type, subtype, length);
    EXPECT_EQ(type, fftCharacter);
    EXPECT_EQ(length, 100000000);
    list.getColType(3, type, subtype, length);
    EXPECT_EQ(length, 100000000);
    str255 got;
    list.getCol(1, got);
    EXPECT_EQ(valuetest::utf8(got), "Amount");
    // There is no column 9 yet. The name is emptied, so "Amount" from the call before does not
    // linger in it.
    list.getCol(9, got);
    EXPECT_EQ(got.length(), 0);
    // Three columns exist, so 509 more fill the list to its limit of 512. The next addCol returns
    // 0 and leaves the count alone.
    for (qshort c = 4; c <= 512; ++c)
        ASSERT_EQ(list.addCol(fftInteger, 0, 0, nullptr), c);
    EXPECT_EQ(list.addCol(fftInteger, 0, 0, nullptr), 0);
    EXPECT_EQ(list.colCnt(), 512);

    EXTqlist other(listOrdinary);
    // copyDef brings over the column definitions with their names, into a list that had no
    // columns.
    EXPECT_TRUE(other.copyDef(list, qfalse));
    EXPECT_EQ(other.colCnt(), 512);
    other.getCol(1, got);
    EXPECT_EQ(valuetest::utf8(got), "Amount");
    list = qnil;
    other = qnil;
}

TEST(ExtQlist, ValueReferences)
{
    EXTqlist list(listOrdinary);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.setFinalRow(2);
    putLong(list, 1, 1, 7);
    EXTfldval reference;
    ASSERT_TRUE(list.getColValRef(1, 1, reference, qfalse));
    EXPECT_TRUE(reference.isReadOnly());
    EXPECT_EQ(reference.getLong(), 7);
    reference.setLong(99); // read-only: nothing happens
    EXPECT_EQ(text(list, 1, 1), "7");

    EXTfldval writable;
    // The last argument qtrue asks for a reference that may be written. What is set through it
    // reaches the list without a putColVal.
    ASSERT_TRUE(list.getColValRef(2, 1, writable, qtrue));
    writable.setLong(12);
    // Row 1 is read between the write and the check of row 2, so the 12 must survive the list
    // moving to another row.
    EXPECT_EQ(text(list, 1, 1), "7");
    EXPECT_EQ(text(list, 2, 1), "12");
    // Row 3 lies past the two rows and column 2 past the single column; either one makes the call
    // return false.
    EXPECT_FALSE(list.getColValRef(3, 1, writable, qfalse));
    EXPECT_FALSE(list.getColValRef(1, 2, writable, qfalse));

    // Out of a flattened copy: the change was written back.
    std::vector<qbyte> bytes(static_cast<size_t>(list.getBinLen()));
    // getBinary is not told how large the buffer is, so the buffer must be sized from getBinLen
    // first, with no change to the list in between.
    list.getBinary(bytes.data());
    qshort err = 0;
    EXTqlist back(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    EXPECT_EQ(err, kListOk);
    EXPECT_EQ(text(back, 2, 1), "12");
    list = qnil;
    back = qnil;
}

TEST(ExtQlist, ValueWithoutACellBorrowsTheListsCell)
{
    EXTqlist list(listOrdinary);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftCharacter, 0, 0, nullptr);
    list.setFinalRow(1);
    putLong(list, 1, 1, 7);
    EXTfldval name;
    name.setChar(valuetest::text("seven"), 0);
    list.putColVal(1, 2, name);

    // Before a read it holds no cell: empty, and its setters do nothing.
    EXTfldval cell(EXTfldval::NoCell {});
    EXPECT_EQ(cell.getFldVal(), nullptr);
    EXPECT_FALSE(cell.isDedivOvoa());
    cell.setLong(3);
    EXPECT_EQ(cell.getLong(), 0);
    EXPECT_EQ(cell.getCharLen(), 0);

    // A read lends it the list's cell, read only, and another read the next.
    ASSERT_TRUE(list.getColVal(1, 1, cell));
    EXPECT_EQ(cell.getLong(), 7);
    EXPECT_TRUE(cell.isReadOnly());
    EXPECT_FALSE(cell.isDedivOvoa());
    // This write goes to the lent cell and must be dropped; the final check finds 7 still in the
    // list.
    cell.setLong(99);
    // The same value is reused with nothing released in between: the new read replaces the loan of
    // column 1 with that of column 2.
    ASSERT_TRUE(list.getColVal(1, 2, cell));
    str255 s;
    cell.getChar(s, qfalse);
    EXPECT_EQ(valuetest::utf8(s), "seven");
    EXPECT_EQ(text(list, 1, 1), "7");
    list = qnil;
}

TEST(ExtQlist, TextListsAndLoadRows)
{
    EXTqlist list(listText);
    // Both 0 and '+' end a row, and a 0 where a row would start ends the run. So this gives the
    // three rows "a", "b" and "c".
    const qulong run[] = { 'a', 0, 'b', '+', 'c', 0, 0 };
    list.loadRows(const_cast<qulong*>(run));
    ASSERT_EQ(list.rowCnt(), 3);
    EXPECT_EQ(list.getCurRow(), 1);
    str255 row;
    for (qlong r = 1; r <= 3; ++r) {
        list.getRow(r, &row);
        EXPECT_EQ(valuetest::utf8(row), std::string(1, "abc"[r - 1]));
    }
    str255 inserted = valuetest::text("first");
    // In a text list a row carries a text and a number, here "first" and 77. Inserting at row 1
    // pushes "a" down to row 2.
    EXPECT_EQ(list.insertRow(1, &inserted, 77), 1);
    qlong value = 0;
    list.getRow(1, value);
    EXPECT_EQ(value, 77);
    list.getRow(2, &row);
    EXPECT_EQ(valuetest::utf8(row), "a");
    // This takes "first" out again, so three rows are left and the append below becomes row 4.
    EXPECT_EQ(list.deleteRow(1), kListOk);
    EXPECT_EQ(list.rowCnt(), 3);
    EXPECT_EQ(list.insertRow(0, nullptr, 5), 4); // row 0 appends
    list.getRow(4, value);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(list.clearRow(4), kListOk);
    list.getRow(4, value);
    EXPECT_EQ(value, 0);
    list = qnil;
}

TEST(ExtQlist, SelectionAndRowOperations)
{
    EXTqlist list(listOrdinary);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.setFinalRow(3);
    // The cells hold 10, 20 and 30, so a cell's text tells which row it came from after rows have
    // moved.
    for (qlong r = 1; r <= 3; ++r)
        putLong(list, r, 1, r * 10);
    // The last argument picks one of two separate selection flags of a row. Row 2 gets the qfalse
    // flag and row 3 the qtrue flag, and neither shows up when the other is asked for.
    EXPECT_EQ(list.selectRow(2, qtrue, qfalse), kListOk);
    EXPECT_EQ(list.selectRow(3, qtrue, qtrue), kListOk);
    EXPECT_TRUE(list.isRowSelected(2, qfalse));
    EXPECT_FALSE(list.isRowSelected(2, qtrue));
    EXPECT_TRUE(list.isRowSelected(3, qtrue));
    EXPECT_FALSE(list.isRowSelected(3, qfalse));
    EXPECT_EQ(list.clearRow(2), kListOk);
    EXTfldval cleared;
    ASSERT_TRUE(list.getColVal(2, 1, cleared));
    EXPECT_TRUE(cleared.isEmpty());
    EXPECT_TRUE(list.isRowSelected(2, qfalse)); // flags survive clearing
    EXPECT_EQ(list.deleteRow(1), kListOk);
    // With row 1 gone the old row 3 is now row 2, hence "30". Two rows remain, so deleting row 5
    // is refused.
    EXPECT_EQ(text(list, 2, 1), "30");
    EXPECT_EQ(list.deleteRow(5), kListInvalid);

    EXTqlist copy(listOrdinary);
    EXPECT_TRUE(copy.dup(list));
    EXPECT_EQ(copy.rowCnt(), 2);
    EXPECT_EQ(text(copy, 2, 1), "30");
    // empty drops the rows but keeps the column, while clear drops the columns as well and takes
    // the new list type as its argument.
    list.empty();
    EXPECT_EQ(list.rowCnt(), 0);
    EXPECT_EQ(list.colCnt(), 1);
    EXPECT_EQ(list.clear(listText), kListOk);
    EXPECT_EQ(list.colCnt(), 0);
    list = qnil;
    copy = qnil;
}

TEST(ExtQlist, InvalidListsAnswerNeutrally)
{
    // An EXTqlist built without arguments has no list behind it. Its methods answer with 0,
    // nullptr or kListInvalid, and output arguments are still filled in.
    EXTqlist none;
    EXPECT_EQ(none.rowCnt(), 0);
    EXPECT_EQ(none.colCnt(), 0);
    EXPECT_EQ(none.getBinLen(), 0);
    EXPECT_EQ(none.deleteRow(1), kListInvalid);
    EXPECT_EQ(none.clearRow(1), kListInvalid);
    EXPECT_EQ(none.getRowCrb(1, qfalse), nullptr);
    ffttype type = fftNone;
    // Starts at 9 so that the 0 checked below proves the call wrote it.
    qshort subtype = 9;
    qlong length = 0;
    none.getColType(1, type, subtype, length);
    EXPECT_EQ(type, fftCharacter);
    EXPECT_EQ(subtype, 0);
    EXPECT_EQ(length, 100000000);
    EXTfldval value;
    none.getColVal(1, 1, fftInteger, 0, value);
    EXPECT_TRUE(value.isEmpty());

    // A list that was freed is refused by its stale pointer, also right
    // after its cells were read through that pointer.
    EXTqlist list(listOrdinary);
    lsttype* stale = list.getLstPtr();
    // Both objects now refer to one list. Freeing it through either one ends it for the other,
    // whose pointer is not reset.
    EXTqlist alias(stale);
    ASSERT_EQ(alias.addCol(fftInteger, 0, 0, nullptr), 1);
    ASSERT_EQ(alias.insertRow(1, nullptr, 0), 1);
    EXTfldval cell;
    EXPECT_TRUE(alias.getColVal(1, 1, cell));
    list = qnil;
    EXPECT_FALSE(alias.getColVal(1, 1, cell));
    EXPECT_EQ(alias.rowCnt(), 0);
    EXPECT_EQ(alias.addCol(fftInteger, 0, 0, nullptr), 0);
    EXPECT_FALSE(alias.dup(none));
    alias = qnil; // nothing to free

    // A flattened list that cannot be read gives an empty ordinary list.
    qbyte junk[] = { 0x82, 0x01, 0x00 };
    qshort err = 0;
    EXTqlist bad(junk, 3, &err);
    EXPECT_EQ(err, kListInvalid);
    EXPECT_EQ(bad.rowCnt(), 0);
    // Despite the error the object has a real list behind it, which is why it is released with
    // qnil like the others.
    EXPECT_NE(bad.getLstPtr(), nullptr);
    bad = qnil;
}

TEST(ExtQlist, RowsOfAList)
{
    EXTqlist list(listOrdinary);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftCharacter, 0, 0, nullptr);
    list.setFinalRow(2);
    crbtype* row = list.getRowCrb(2, qtrue);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(CRBgetIndexCount(row), 2);
    CRBsetLong(row, 1, 4242);
    // Fetching row 1 moves the list's row buffer off row 2, so the 4242 written through the row
    // pointer must have been stored back to be found afterwards.
    list.getRowCrb(1, qfalse);
    EXPECT_EQ(text(list, 2, 1), "4242");
    CRBdestroy(row); // the list's row buffer is not the caller's
    EXPECT_EQ(list.rowCnt(), 2);
    list = qnil;
}

TEST(CrbFunctions, RowsByThemselves)
{
    crbtype* row = CRBcreate();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(CRBgetIndexCount(row), 0);
    // Setting a column the row does not have yet makes the row grow. It may grow by more than
    // needed, so the count is checked as at least 3.
    CRBsetLong(row, 2, -5);
    CRBsetReal(row, 3, 2.5);
    EXPECT_GE(CRBgetIndexCount(row), 3);
    EXPECT_EQ(CRBgetLong(row, 2), -5);
    EXPECT_DOUBLE_EQ(CRBgetReal(row, 3), 2.5);

    // This points at the row's own cell, not at a copy: writing 8 through the wrapper replaces the
    // 2.5 in column 3. Columns count from 1, so 0 and 999 give nullptr.
    fldval* cell = CRBgetDataRef(row, 3, qtrue);
    ASSERT_NE(cell, nullptr);
    EXTfldval wrapped(cell);
    wrapped.setLong(8);
    EXPECT_EQ(CRBgetLong(row, 3), 8);
    EXPECT_EQ(CRBgetDataRef(row, 0, qfalse), nullptr);
    EXPECT_EQ(CRBgetDataRef(row, 999, qfalse), nullptr);

    EXTfldval converted;
    CRBgetData(row, 2, fftCharacter, 0, converted.getFldVal());
    str255 s;
    converted.getChar(s, qfalse);
    EXPECT_EQ(valuetest::utf8(s), "-5");

    const qlong size = CRBgetFlatSize(row);
    std::vector<qbyte> bytes(static_cast<size_t>(size));
    EXPECT_EQ(CRBflatten(row, bytes.data(), size), size);
    // One byte too few makes CRBflatten return 0 instead of a shortened record. The bytes from the
    // first call are still needed by CRBunflatten below.
    EXPECT_EQ(CRBflatten(row, bytes.data(), size - 1), 0);
    crbtype* copy = CRBduplicate(row);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(CRBgetLong(copy, 3), 8);

    crbtype* other = CRBcreate();
    EXPECT_TRUE(CRBunflatten(other, bytes.data(), size));
    EXPECT_EQ(CRBgetLong(other, 2), -5);
    // Without its end tag the record is repaired, not refused.
    EXPECT_TRUE(CRBunflatten(other, bytes.data(), size - 1));
    EXPECT_EQ(CRBgetLong(other, 2), -5);

    // A row held in a column.
    crbtype* inner = CRBgetCrbRef(row, copy, 5, qtrue);
    ASSERT_NE(inner, nullptr);
    CRBsetLong(inner, 1, 31);
    // Column 5 was never set before the qtrue call created a row in it. Asking again gives the
    // same pointer, so the inner row belongs to the outer one.
    EXPECT_EQ(CRBgetCrbRef(row, copy, 5, qfalse), inner);
    crbtype* rebuilt = CRBduplicate(row);
    crbtype* innerCopy = CRBgetCrbRef(rebuilt, rebuilt, 5, qfalse);
    ASSERT_NE(innerCopy, nullptr);
    EXPECT_EQ(CRBgetLong(innerCopy, 1), 31);

    // The inner rows are not destroyed here, because they belong to the rows that hold them.
    CRBdestroy(rebuilt);
    CRBdestroy(other);
    CRBdestroy(copy);
    CRBdestroy(row);
    // Destroyed rows are refused.
    EXPECT_EQ(CRBgetIndexCount(row), 0);
    EXPECT_EQ(CRBgetLong(row, 2), 0);
    EXPECT_EQ(CRBgetDataRef(row, 2, qfalse), nullptr);
    EXPECT_EQ(CRBduplicate(row), nullptr);
    EXPECT_EQ(CRBgetCrbRef(row, row, 1, qfalse), nullptr);
    CRBdestroy(row);
    int notARow = 0;
    // An address that never was a row gets the same neutral answer, 0, as a destroyed one.
    EXPECT_EQ(CRBgetIndexCount(reinterpret_cast<crbtype*>(&notARow)), 0);
}

// A row held in a list's cell, read out, changed and stored back, as a
// component edits a row column: the change is kept, the other rows and the
// other columns are not touched, and a row grown by a column keeps it.
TEST(ExtQlist, RowCellReadChangedAndStoredBack)
{
    EXTqlist list(listOrdinary);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftRow, 0, 0, nullptr);
    list.setFinalRow(2);
    for (qlong r = 1; r <= 2; ++r) {
        putLong(list, r, 1, 100 + r);
        EXTfldval cell;
        // Asking a new value for its row turns it into a row value; the row stays in the value and
        // is stored along with it by putColVal.
        crbtype* inner = cell.getCrbRef(qfalse);
        ASSERT_NE(inner, nullptr);
        EXTfldval name;
        name.setChar(valuetest::text(r == 1 ? "first" : "second"), 0);
        CRBsetData(inner, 1, name.getFldVal());
        // Row 1 gets 1.5 and row 2 gets 3.0, which reads back as the text "3".
        CRBsetReal(inner, 2, 1.5 * static_cast<double>(r));
        list.putColVal(r, 2, cell);
    }
    // Fetches the cell from the list again on each call, so it shows what is stored, not what a
    // caller has changed in its own value.
    const auto innerText = [&](qlong r, qshort c) {
        EXTfldval cell;
        list.getColVal(r, 2, fftRow, 0, cell);
        EXTfldval value;
        CRBgetData(cell.getCrbRef(qfalse), c, fftCharacter, 0, value.getFldVal());
        str255 s;
        value.getChar(s, qfalse);
        return valuetest::utf8(s);
    };
    ASSERT_EQ(innerText(1, 1), "first");
    ASSERT_EQ(innerText(2, 2), "3");

    // Read, change a text and a number, grow by a column, store back.
    EXTfldval cell;
    list.getColVal(1, 2, fftRow, 0, cell);
    crbtype* inner = cell.getCrbRef(qfalse);
    ASSERT_NE(inner, nullptr);
    EXTfldval name;
    name.setChar(valuetest::text("changed"), 0);
    CRBsetData(inner, 1, name.getFldVal());
    CRBsetReal(inner, 2, 42.25);
    // The stored row had two columns; this adds a third, which must be kept by the store below.
    CRBsetLong(inner, 3, -7);
    list.putColVal(1, 2, cell);

    EXPECT_EQ(innerText(1, 1), "changed");
    EXPECT_EQ(innerText(1, 2), "42.25");
    EXPECT_EQ(innerText(1, 3), "-7");
    EXPECT_EQ(innerText(2, 1), "second");
    EXPECT_EQ(innerText(2, 2), "3");
    EXPECT_EQ(text(list, 1, 1), "101");
    EXPECT_EQ(text(list, 2, 1), "102");

    // The value read back is the caller's own: changing it leaves the list
    // as stored until it is stored again.
    EXTfldval again;
    list.getColVal(1, 2, fftRow, 0, again);
    CRBsetLong(again.getCrbRef(qfalse), 3, 99);
    EXPECT_EQ(innerText(1, 3), "-7");
    list.putColVal(1, 2, again);
    EXPECT_EQ(innerText(1, 3), "99");

    // A reference to the cell, handed back as it is, keeps the row.
    EXTfldval reference;
    ASSERT_TRUE(list.getColVal(2, 2, reference));
    // The value passed in is the list's own cell, so source and target are the same. The store
    // must not clear the target before it has taken the row from it.
    list.putColVal(2, 2, reference);
    EXPECT_EQ(innerText(2, 1), "second");
    EXPECT_EQ(innerText(2, 2), "3");

    // The list survives its flattened form with the stored row.
    std::vector<qbyte> flat(static_cast<size_t>(list.getBinLen()));
    list.getBinary(flat.data());
    // Starts as an error, so kListOk below can only come from the constructor.
    qshort err = kListInvalid;
    EXTqlist copy(flat.data(), static_cast<qlong>(flat.size()), &err);
    ASSERT_EQ(err, kListOk);
    EXTfldval copied;
    copy.getColVal(1, 2, fftRow, 0, copied);
    EXPECT_EQ(CRBgetLong(copied.getCrbRef(qfalse), 3), 99);
    copy = qnil;
    list = qnil;
}

// The exports by name, as a component library finds them.
TEST(CrbFunctions, FoundByNameInTheLoadedLibrary)
{
    HMODULE module = LoadLibraryW(u"tulbmain");
    ASSERT_NE(module, nullptr);
    using Create = crbtype* (*)();
    using SetLong = void (*)(crbtype*, qshort, qlong);
    using GetLong = qlong (*)(crbtype*, qshort);
    using Destroy = void (*)(crbtype*);
    // GetProcAddress knows nothing of parameter types, so the aliases above must match the
    // exported functions exactly; the compiler cannot check these casts.
    auto create = reinterpret_cast<Create>(GetProcAddress(module, "CRBcreate"));
    auto setLong = reinterpret_cast<SetLong>(GetProcAddress(module, "CRBsetLong"));
    auto getLong = reinterpret_cast<GetLong>(GetProcAddress(module, "CRBgetLong"));
    auto destroy = reinterpret_cast<Destroy>(GetProcAddress(module, "CRBdestroy"));
    ASSERT_TRUE(create && setLong && getLong && destroy);
    crbtype* row = create();
    setLong(row, 1, 123);
    EXPECT_EQ(getLong(row, 1), 123);
    destroy(row);
    // The call on the destroyed row still runs code of the library, so FreeLibrary has to come
    // after it.
    EXPECT_EQ(getLong(row, 1), 0);
    FreeLibrary(module);
}

TEST(ExtFldvalList, SharedCopiedAndTakenOverLists)
{
    EXTqlist list(listOrdinary);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.insertRow(0, nullptr, 0);
    putLong(list, 1, 1, 7);

    // A copy leaves the caller's list the caller's.
    EXTfldval value;
    value.setList(&list, qfalse);
    EXTqlist shared;
    // With qfalse the cell hands out its own list without copying. That is why the second call
    // below gives the same pointer and why a change through it changes the cell.
    value.getList(&shared, qfalse);
    ASSERT_NE(shared.getLstPtr(), nullptr);
    EXPECT_NE(shared.getLstPtr(), list.getLstPtr());
    EXPECT_EQ(shared.rowCnt(), 1);
    putLong(shared, 1, 1, 9); // the cell's own list changes
    EXTqlist again;
    value.getList(&again, qfalse);
    EXPECT_EQ(again.getLstPtr(), shared.getLstPtr());
    EXPECT_EQ(text(list, 1, 1), "7");

    // An owned copy is separate from the cell's list.
    EXTqlist mine;
    // With qtrue the caller gets a list of its own, holding the 9 written above, and must free it,
    // as is done with qnil below.
    value.getList(&mine, qtrue);
    EXPECT_NE(mine.getLstPtr(), shared.getLstPtr());
    EXPECT_EQ(text(mine, 1, 1), "9");
    mine = qnil;

    // Taking over hands the list to the cell, which frees it.
    EXTfldval owner;
    owner.setList(&list, qtrue);
    EXTqlist held;
    owner.getList(&held, qfalse);
    // The pointer is unchanged because nothing was copied. The list now belongs to the cell, so
    // this test does not set it to qnil at the end as the others do.
    EXPECT_EQ(held.getLstPtr(), list.getLstPtr());

    // A non-list cell becomes an empty ordinary list; a dead list is refused.
    EXTfldval number;
    number.setLong(3);
    EXTqlist fresh;
    // The 3 is given up here: asking for a list replaces the number in the cell.
    number.getList(&fresh, qfalse);
    EXPECT_EQ(fresh.rowCnt(), 0);
    int notAList = 0;
    EXTqlist bogus(reinterpret_cast<lsttype*>(&notAList));
    EXTfldval untouched;
    untouched.setList(&bogus, qtrue);
    // The refused take-over leaves the value as it was built, with type fftNone, not with an empty
    // list.
    EXPECT_EQ(untouched.getFldVal()->type, fftNone);
}

} // namespace
