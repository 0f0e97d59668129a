// Lists of every column type and of every list type flattened and read
// back: the values, counters and flags come back equal, and flattening the
// result gives the same bytes again.

#include "list_test_support.h"

#include "tulbmain/numbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using listtest::Bytes;
using listtest::hex;

// What a value is, as one comparable string: type, null/empty and bytes.
std::string describe(fldval& value)
{
    std::string out = std::to_string(value.type) + "/";
    // Null and empty are told apart before the type is looked at. A null that comes back as empty
    // therefore fails the comparison, and a value without content is not read as text, date or
    // number.
    if (value.kind == kStoreNull)
        return out + "null";
    if (value.kind == kStoreEmpty)
        return out + "empty";
    if (value.type == fftCharacter)
        return out + "'" + listtest::textOf(value) + "'";
    if (value.type == fftDate) {
        // The four has-flags go into the string beside the numbers, so a date without a time
        // differs from the same date at midnight. For dateOf(1, false) the part after the type is
        // "2000-1-11 0:0 1000".
        const datestamptype& d = value.data.date;
        return out + std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + " "
            + std::to_string(d.hour) + ":" + std::to_string(d.minute) + " " + std::to_string(d.hasDate)
            + std::to_string(d.hasTime) + std::to_string(d.hasSeconds) + std::to_string(d.hasHundredths);
    }
    if (value.type == fftNumber) {
        double x = 0;
        qshort places = 0;
        value.getNum(x, places, nullptr);
        // to_string prints six decimals, so smaller differences do not show here. roundTrip also
        // compares the flattened bytes, where they do.
        return out + std::to_string(x) + " sub " + std::to_string(value.subtype);
    }
    if (value.type == fftInteger)
        return out + std::to_string(value.getLong()) + " sub " + std::to_string(value.subtype);
    // The types not handled above, boolean and the nested kinds among them, are compared by the
    // bytes getData gives. A length below zero is taken as 0, because cast to size_t it would
    // become huge.
    qlong length = 0;
    const qbyte* bytes = value.getData(length);
    return out + hex(bytes, static_cast<size_t>(length > 0 ? length : 0));
}

// One kind of column and how to fill it. The type, subtype and length go to addCol as they are,
// and the name serves both as the column's name and in failure messages. fixedSize admits the case
// to lists built with fixedOnly, and make puts the value for a given row (1 to 3 in buildList)
// into the cell it is handed.
struct ColumnCase {
    const char* name;
    ffttype type;
    qbyte subtype;
    qlong length;
    bool fixedSize;
    std::function<void(fldval&, qlong row)> make;
};

// Makes an inner list with as many rows as the outer row's number, so that each outer row holds a
// list of another size: outer row 2 gets two rows, with 7 and 14 in the first column.
// ValuesReadBackAsStored relies on that count. The list is made with new and handed to the value,
// and nothing here deletes it.
void nestedList(fldval& value, qlong row)
{
    qshort err = 0;
    auto* list = new lsttype(listOrdinary, &err);
    list->addCol(fftInteger, 0, 0, nullptr);
    list->addCol(fftCharacter, 0, 0, nullptr);
    for (qlong r = 1; r <= row; ++r) {
        list->addRow();
        list->setLong(1, 0);
        fldval number;
        number.setLong(r * 7);
        list->putColVal(r, 1, number);
        fldval text;
        text.setChar(valuetest::text("inner"), 0);
        list->putColVal(r, 2, text);
    }
    value.setList(list, qtrue, qfalse);
}

// Fills columns 1 and 3 and leaves column 2 unset, so the nested row has a gap that must survive
// packing. Outer row 2 gets 22 in column 1.
void nestedRow(fldval& value, qlong row)
{
    crbtype* nested = CRBcreate();
    CRBsetLong(nested, 1, row * 11);
    CRBsetReal(nested, 3, 2.25);
    value.setCrb(nested, qtrue);
}

// Gives the definition as many number columns as the outer row's number, so the nested definitions
// of rows 1 to 3 differ in size.
void nestedDefinition(fldval& value, qlong row)
{
    auto* definition = new rdeftype();
    for (qlong c = 1; c <= row; ++c)
        definition->setColInfo(static_cast<qshort>(c), crbFieldInfo { fftNumber, 2, 0 });
    value.setRdef(definition, qtrue);
}

// Derives a different date from each row: row 3 gives 13 March 2002, at 3:59 if a time is wanted.
// The row goes straight into the month, so it must stay between 1 and 12.
datestamptype dateOf(qlong row, bool withTime)
{
    // The braces zero every field, so the flags and time parts not set below read as absent
    // instead of holding stray values.
    datestamptype date {};
    date.year = static_cast<qshort>(1999 + row);
    date.month = static_cast<qbyte>(row);
    date.day = static_cast<qbyte>(10 + row);
    date.hasDate = 1;
    if (withTime) {
        date.hour = static_cast<qbyte>(row);
        date.minute = 59;
        date.hasTime = 1;
    }
    return date;
}

const std::vector<ColumnCase>& columnCases()
{
    // The order matters, because tests name columns by their position here: ValuesReadBackAsStored
    // reads columns 1, 8, 12, 14 and 16 of the full table. With fixedOnly the positions shift, as
    // the cases that are not fixed-size drop out: the variant case is column 14 of the full list
    // but 11 of the fixed one, which the seed writer uses. Add new cases at the end, or adjust
    // those numbers.
    static const std::vector<ColumnCase> allColumnCases = {
        { "text", fftCharacter, 0, 12, true,
            [](fldval& v, qlong row) { v.setChar(valuetest::text(row == 1 ? "é€ab" : "plain"), 0); } },
        { "text set 1", fftCharacter, 1, 0, false, [](fldval& v, qlong) { v.setChar(valuetest::text("set one"), 1); } },
        { "long text", fftCharacter, 0, 0, false,
            [](fldval& v, qlong row) { listtest::setLongText(v, std::string(static_cast<size_t>(300 * row), 'x')); } },
        { "boolean", fftBoolean, 0, 0, true, [](fldval& v, qlong row) { v.setBool(row == 1 ? 2 : 1, 0); } },
        { "date", fftDate, 0, 0, true, [](fldval& v, qlong row) { v.setDate(dateOf(row, false), 0); } },
        { "date time", fftBinary, 0, 0, false, [](fldval& v, qlong row) { v.setDate(dateOf(row, true), 0); } },
        { "floating", fftNumber, kFloatingPlaces, 0, true, [](fldval& v, qlong row) { v.setNum(row * 1.125, 24); } },
        { "money", fftNumber, 2, 0, true, [](fldval& v, qlong row) { v.setNum(row * 10.456, 3); } },
        { "short money", fftNumber, kSubtypeShort | 2, 0, true, [](fldval& v, qlong row) { v.setNum(-row * 3.5, 2); } },
        { "short tenths", fftNumber, kSubtypeShort | 1, 0, true, [](fldval& v, qlong row) { v.setNum(row * 0.7, 1); } },
        { "integer", fftInteger, 0, 0, true, [](fldval& v, qlong row) { v.setLong(row * row * 30000 - 5); } },
        { "byte", fftInteger, kSubtypeShort, 0, true, [](fldval& v, qlong row) { v.setLong(row * 100); } },
        { "integer places", fftInteger, 2, 0, true, [](fldval& v, qlong row) { v.setLong(row); } },
        { "variant", fftLongInteger, 0, 0, true, [](fldval& v, qlong row) { v.setLong(row); } },
        { "binary", fftBinary, 0, 8, true,
            [](fldval& v, qlong row) {
                // Four bytes go into a column of length 8, so the value is shorter than its
                // column. The last byte carries the row number, so rows mixed up on reading would
                // show.
                const qbyte bytes[] = { 1, 2, 3, static_cast<qbyte>(row) };
                v.setData(fftBinary, bytes, 4, 0);
            } },
        { "list", fftList, 0, 0, false, nestedList },
        { "row", fftRow, 0, 0, false, nestedRow },
        { "definition", fftRowDefinition, 0, 0, false, nestedDefinition },
        { "calculation", fftCalculation, 0, 0, false,
            [](fldval& v, qlong row) {
                const qbyte bytes[] = { 0x10, static_cast<qbyte>(row), 0x20 };
                v.setData(fftCalculation, bytes, 3, 0);
            } },
    };
    return allColumnCases;
}

// A list of the type with the columns, 5 rows: values in 1-3, row 4 null,
// row 5 empty; row 2 selected, row 3 with the saved selection.
std::unique_ptr<lsttype> buildList(listtype type, bool fixedOnly)
{
    qshort err = 0;
    auto list = std::make_unique<lsttype>(type, &err);
    std::vector<const ColumnCase*> used;
    for (const ColumnCase& columnCase : columnCases()) {
        if (fixedOnly && !columnCase.fixedSize)
            continue;
        str255 name = valuetest::text(columnCase.name);
        // addCol answers the new column's number, so 0 here means that no column was added.
        EXPECT_NE(list->addCol(columnCase.type, columnCase.subtype, columnCase.length, &name), 0) << columnCase.name;
        // The pointers stay valid because they point into the static table of columnCases, which
        // is not changed after it is built.
        used.push_back(&columnCase);
    }
    // All five rows are made before any value is put. The loop below stops at row 4, which is what
    // leaves row 5 empty.
    EXPECT_EQ(list->setFinalRow(5), kListOk);
    for (qlong row = 1; row <= 4; ++row) {
        for (size_t c = 0; c < used.size(); ++c) {
            fldval value;
            // The null carries the column's own type and subtype, so that describe, which starts
            // with the type, sees the same type on both sides.
            if (row == 4)
                value.setNull(used[c]->type, used[c]->subtype);
            else
                used[c]->make(value, row);
            // The column number counts the columns used, not the entries of the table, since
            // fixedOnly may have skipped some in between.
            EXPECT_EQ(list->putColVal(row, static_cast<qshort>(c + 1), value), kListOk) << used[c]->name;
        }
    }
    // These settings are not cell values. They give expectSameLists row flags, a current row and a
    // row maximum that differ from those of a newly made list.
    list->selectRow(2, qtrue, qfalse);
    list->selectRow(3, qtrue, qtrue);
    list->setCurRow(3);
    list->setRowMax(77);
    return list;
}

// Compares two lists through their getters: first the counts, then the column definitions, then
// flags and values row by row. The counts are asserted because the loops run to the original's
// counts. A failed ASSERT leaves only this function, so the caller goes on.
void expectSameLists(lsttype& original, lsttype& back)
{
    ASSERT_EQ(back.listType(), original.listType());
    ASSERT_EQ(back.rowCnt(), original.rowCnt());
    ASSERT_EQ(back.colCnt(), original.colCnt());
    EXPECT_EQ(back.curRow(), original.curRow());
    EXPECT_EQ(back.rowMax(), original.rowMax());
    for (qshort c = 1; c <= original.colCnt(); ++c) {
        str255 a;
        str255 b;
        original.getCol(c, a);
        back.getCol(c, b);
        EXPECT_EQ(valuetest::utf8(a), valuetest::utf8(b));
        const crbFieldInfo infoA = original.getColInfo(c);
        const crbFieldInfo infoB = back.getColInfo(c);
        EXPECT_EQ(infoA.type, infoB.type);
        EXPECT_EQ(infoA.subtype, infoB.subtype);
        EXPECT_EQ(infoA.length, infoB.length);
    }
    // The loop starts at row 0, not 1, so whatever the list answers for row 0 must match as well.
    for (qlong row = 0; row <= original.rowCnt(); ++row) {
        EXPECT_EQ(back.getRowFlags(row), original.getRowFlags(row)) << "row " << row;
        for (qshort c = 1; c <= original.colCnt(); ++c) {
            fldval a;
            fldval b;
            // Asking for fftCharacterArgument reads the value as it is stored, without converting
            // it to another type. describe can then compare the type as well as the content.
            original.getColVal(row, c, fftCharacterArgument, 0, a);
            back.getColVal(row, c, fftCharacterArgument, 0, b);
            // Each value is made independent of its list before it is described, so the comparison
            // does not read through to a row's storage.
            a.makeOwnCopy();
            b.makeOwnCopy();
            EXPECT_EQ(describe(a), describe(b)) << "row " << row << " column " << c;
        }
    }
}

// Takes one list through both ways of reading: from plain bytes, which the reader copies from, and
// from a handle, whose block it takes over. Each result must equal the original by its getters and
// again by its flattened bytes. That second comparison also catches differences that the getters
// do not show.
void roundTrip(listtype type, bool fixedOnly)
{
    auto list = buildList(type, fixedOnly);
    const Bytes bytes = listtest::flat(*list);
    ASSERT_FALSE(bytes.empty());
    // The second byte of the flattened form is the list type, so this shows that the list was
    // written as the type asked for.
    EXPECT_EQ(bytes[1], type);
    qshort err = 0;
    auto back = listtest::read(bytes, err);
    ASSERT_EQ(err, kListOk);
    expectSameLists(*list, *back);
    EXPECT_EQ(hex(listtest::flat(*back)), hex(bytes));

    // Read from a block of its own, the rows keep that block: the handle is
    // empty afterwards, the list the same, and it still grows like any other.
    handle block;
    ASSERT_TRUE(block.setSize(static_cast<qlong>(bytes.size())));
    moveBytes(bytes.data(), block.data(), static_cast<qlong>(bytes.size()));
    block.setLen(static_cast<qlong>(bytes.size()));
    // The constructor takes the handle by reference and empties it when it keeps the block. The
    // input length it sees is the one given with setLen.
    lsttype taken(block, &err);
    ASSERT_EQ(err, kListOk);
    EXPECT_EQ(block.info(), nullptr);
    expectSameLists(*list, taken);
    EXPECT_EQ(hex(listtest::flat(taken)), hex(bytes));
    const qlong rows = taken.rowCnt();
    // Growing from 5 to 55 rows takes the list past the block it took over, which held only the
    // flattened bytes. The rows already there must survive that step.
    ASSERT_EQ(taken.setFinalRow(rows + 50), kListOk);
    fldval copied;
    taken.getColVal(1, 1, fftCharacterArgument, 0, copied);
    // The value was read from the very list that is written next. Without its own copy it could
    // still refer to row storage that writing row 55 replaces.
    copied.makeOwnCopy();
    EXPECT_EQ(taken.putColVal(rows + 50, 1, copied), kListOk);
    EXPECT_EQ(taken.rowCnt(), rows + 50);
}

// A list whose rows take more than a few pages is read into blocks with
// pages of their own, reused by the next list read once it is freed: each
// reads back the same, writes the same bytes and grows like any other.
TEST(ListRoundTrip, LargeListsReadOneAfterAnother)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftCharacter, 0, 40, nullptr);
    constexpr qlong kRows = 20000;
    ASSERT_EQ(list.setFinalRow(kRows), kListOk);
    fldval value;
    for (qlong row = 1; row <= kRows; ++row) {
        value.setLong(row * 7);
        list.putColVal(row, 1, value);
        // The dots make the records differ in length: row 19999 gets 19 of them and row 20000
        // none. The longest text has 28 characters, so none is cut by the column's 40.
        const std::string text = "row " + std::to_string(row) + std::string(static_cast<size_t>(row % 20), '.');
        const std::vector<qchar> chars(text.begin(), text.end());
        value.setChars(kCsetText, chars.data(), static_cast<qlong>(chars.size()), 0);
        list.putColVal(row, 2, value);
    }
    const Bytes bytes = listtest::flat(list);
    // Guards the premise of the test: the bytes must be large enough for the rows to get blocks
    // with pages of their own. If the format becomes more compact, raise kRows instead of lowering
    // this bound.
    ASSERT_GT(bytes.size(), 512u * 1024);
    // The list read in the first round is destroyed at the end of that round, so the second read
    // can reuse its block. One round alone would not reach the reuse.
    for (int round = 0; round < 2; ++round) {
        auto back = listtest::read(bytes, err);
        ASSERT_EQ(err, kListOk);
        expectSameLists(list, *back);
        EXPECT_EQ(listtest::flat(*back), bytes);
        // Growing and writing the last new row must leave the old rows alone, so both ends are
        // checked: row 21000 reads -1, and row 20000 still reads 140000.
        ASSERT_EQ(back->setFinalRow(kRows + 1000), kListOk);
        value.setLong(-1);
        EXPECT_EQ(back->putColVal(kRows + 1000, 1, value), kListOk);
        EXPECT_EQ(listtest::text(*back, kRows + 1000, 1), "-1");
        EXPECT_EQ(listtest::text(*back, kRows, 1), std::to_string(kRows * 7));
    }
}

TEST(ListRoundTrip, OrdinaryListOfEveryColumnType)
{
    roundTrip(listOrdinary, false);
}

// Only the 12 of the 19 cases marked fixedSize take part here and in the next test. Nested lists
// or text without a length have no fixed size to reserve in a row.
TEST(ListRoundTrip, FixedSizeRows)
{
    roundTrip(listFixedRows, true);
}

TEST(ListRoundTrip, FixedColumnPositions)
{
    roundTrip(listFixedLayout, true);
}

// Reads the built list itself, with no flattening in between. The round trips only show that two
// lists agree; these checks show that the values they agree on are the right ones.
TEST(ListRoundTrip, ValuesReadBackAsStored)
{
    auto list = buildList(listOrdinary, false);
    // A few values pinned by meaning, not only by equality.
    EXPECT_EQ(listtest::text(*list, 1, 1), "é€ab");
    // Row 1 puts 10.456, given with three places, into a column with two, and 10.46 is what the
    // column holds.
    fldval money;
    list->getColVal(1, 8, fftCharacterArgument, 0, money);
    double x = 0;
    qshort places = 0;
    money.getNum(x, places, nullptr);
    EXPECT_DOUBLE_EQ(x, 10.46);
    fldval variant;
    list->getColVal(2, 14, fftCharacterArgument, 0, variant);
    EXPECT_EQ(variant.getLong(), 0); // an integer-variant column reads as 0
    // Row 3 puts 300 into a short integer column, which holds at most 255. The value is capped
    // there instead of wrapping round to 44.
    fldval byte;
    list->getColVal(3, 12, fftCharacterArgument, 0, byte);
    EXPECT_EQ(byte.getLong(), 255);
    fldval nested;
    list->getColVal(2, 16, fftCharacterArgument, 0, nested);
    ASSERT_EQ(nested.kind, kStoreList);
    EXPECT_EQ(nested.data.list->rowCnt(), 2);
}

TEST(ListRoundTrip, FloatingNumberColumnsKeepTheirValuesExactly)
{
    // Subtype 255 is a number column's default: floating, like 24. Its
    // values go on the wire as they are, without rounding.
    for (const qbyte subtype : { qbyte(255), qbyte(kFloatingPlaces) }) {
        qshort err = 0;
        lsttype list(listOrdinary, &err);
        list.addCol(fftNumber, subtype, 0, nullptr);
        // The values are chosen so that rounding to places would show: 1e300 is far beyond any
        // scaled integer, -0.1 has no exact binary form, and the last has more digits than a
        // column with places keeps.
        const double values[] = { 1e300, 3.5, 2.5, -0.1, 123456789.123456789 };
        for (const double x : values) {
            list.addRow();
            fldval value;
            value.setNum(x, kSubtypeDefault);
            ASSERT_EQ(list.putColVal(list.rowCnt(), 1, value), kListOk);
        }
        // loadRow brings row 1 into the list's own record, which packedBytes then shows.
        list.loadRow(1, qfalse);
        // From the fourth byte on, the record must hold the byte 63 and then the eight bytes of
        // 1e300 in the order they have in memory, nine bytes in all.
        EXPECT_EQ(listtest::hex(list.packedBytes() + 3, 9),
            "63 " + listtest::hex(reinterpret_cast<const qbyte*>(&values[0]), 8));
        auto back = listtest::read(listtest::flat(list), err);
        ASSERT_EQ(err, kListOk);
        for (qlong row = 1; row <= 5; ++row) {
            fldval value;
            back->getColVal(row, 1, fftCharacterArgument, 0, value);
            double x = 0;
            qshort places = 0;
            value.getNum(x, places, nullptr);
            // Compares with plain equality, not EXPECT_DOUBLE_EQ, because even a difference in the
            // last bit would mean that the value was changed on the way.
            EXPECT_EQ(x, values[row - 1]) << int(subtype) << " row " << row;
        }
    }
    // A column with places still rounds.
    qshort err = 0;
    lsttype places(listOrdinary, &err);
    places.addCol(fftNumber, 1, 0, nullptr);
    places.addRow();
    fldval value;
    // 2.25 is exact in binary, so this is a true tie between 2.2 and 2.3. The column rounds it
    // away from zero, where rounding to even would give 2.2.
    value.setNum(2.25, kSubtypeDefault);
    places.putColVal(1, 1, value);
    EXPECT_EQ(listtest::text(places, 1, 1), "2.3");
}

TEST(ListRoundTrip, TextList)
{
    qshort err = 0;
    lsttype list(listText, &err);
    const char* texts[] = { "alpha", "", "€uro", "omega" };
    for (qlong row = 1; row <= 4; ++row) {
        qlong added = 0;
        // Position 0 appends the row, and added receives its number, which putRow needs.
        ASSERT_EQ(list.insertRow(0, &added), kListOk);
        str255 text = valuetest::text(texts[row - 1]);
        // Each row also carries a number, from -1000 down to -4000, so that a sign lost on the way
        // would be noticed.
        list.putRow(added, &text, -row * 1000);
    }
    list.selectRow(4, qtrue, qfalse);
    const Bytes bytes = listtest::flat(list);
    auto back = listtest::read(bytes, err);
    ASSERT_EQ(err, kListOk);
    ASSERT_EQ(back->rowCnt(), 4);
    for (qlong row = 1; row <= 4; ++row) {
        str255 text;
        back->getRowText(row, text);
        EXPECT_EQ(valuetest::utf8(text), texts[row - 1]);
        EXPECT_EQ(back->getRowValue(row), -row * 1000);
    }
    EXPECT_TRUE(back->isRowSelected(4, qfalse));
    EXPECT_EQ(hex(listtest::flat(*back)), hex(bytes));
}

TEST(ListRoundTrip, SingleRowListKeepsItsNegativeMaximum)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftInteger, 0, 0, nullptr);
    // Turning the list into a single row gives it that row at once, without addRow, which is why
    // putColVal can write to row 1 below.
    list.setIsRow(qtrue);
    EXPECT_EQ(list.rowCnt(), 1);
    fldval value;
    value.setLong(9);
    ASSERT_EQ(list.putColVal(1, 1, value), kListOk);
    const Bytes bytes = listtest::flat(list);
    // Bytes 20 to 23 of the header hold -1 as a signed 32-bit number, the most significant byte
    // first. The list read back must be a single-row list again.
    EXPECT_EQ(readU32BE(bytes.data() + 20), 0xFFFFFFFFu);
    auto back = listtest::read(bytes, err);
    ASSERT_EQ(err, kListOk);
    EXPECT_TRUE(back->isRow());
    EXPECT_EQ(listtest::text(*back, 1, 1), "9");
}

TEST(ListRoundTrip, ReorderedRowsAreWrittenInRowOrder)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftCharacter, 0, 0, nullptr);
    for (const char* text : { "b", "c" }) {
        qlong row = 0;
        list.insertRow(0, &row);
        fldval value;
        value.setChar(valuetest::text(text), 0);
        list.putColVal(row, 1, value);
    }
    qlong first = 0;
    // Position 1 puts the new row before the first, so b and c become a, b, c. Swapping rows 2 and
    // 3 then gives a, c, b, an order that matches neither the order of insertion nor the alphabet.
    list.insertRow(1, &first);
    fldval value;
    value.setChar(valuetest::text("a"), 0);
    list.putColVal(first, 1, value);
    list.swapRows(2, 3);
    auto back = listtest::read(listtest::flat(list), err);
    ASSERT_EQ(err, kListOk);
    EXPECT_EQ(listtest::text(*back, 1, 1), "a");
    EXPECT_EQ(listtest::text(*back, 2, 1), "c");
    EXPECT_EQ(listtest::text(*back, 3, 1), "b");
}

TEST(ListRoundTrip, FixedListsKeepTheirRowsWhenAColumnIsAdded)
{
    for (listtype type : { listFixedRows, listFixedLayout }) {
        qshort err = 0;
        lsttype list(type, &err);
        list.addCol(fftInteger, 0, 0, nullptr);
        list.addCol(fftCharacter, 0, 5, nullptr);
        list.setFinalRow(2);
        fldval number;
        number.setLong(123456);
        list.putColVal(2, 1, number);
        fldval text;
        text.setChar(valuetest::text("abcdefgh"), 0);
        list.putColVal(2, 2, text);
        EXPECT_EQ(listtest::text(list, 2, 2), "abcde"); // cut to the column length
        // The column is added while rows exist, so each row has to be laid out anew at the wider
        // size of 17 bytes. The values of row 2 must come through that, both in the list and after
        // a round trip.
        ASSERT_EQ(list.addCol(fftBoolean, 0, 0, nullptr), 3);
        EXPECT_EQ(list.rowSize(), 3 + 5 + 7 + 2);
        EXPECT_EQ(listtest::text(list, 2, 1), "123456") << type;
        EXPECT_EQ(listtest::text(list, 2, 2), "abcde") << type;
        auto back = listtest::read(listtest::flat(list), err);
        ASSERT_EQ(err, kListOk);
        EXPECT_EQ(listtest::text(*back, 2, 1), "123456");
    }
}

TEST(ListRoundTrip, FixedRowsRefuseTextThatDoesNotFitTheirSlot)
{
    // A character column's length counts characters; encoded as UTF-8 they
    // may take more bytes than the slot of a fixed-size row holds.
    qshort err = 0;
    lsttype rows(listFixedRows, &err);
    rows.setUtf8Flag(1);
    rows.addCol(fftCharacter, 0, 3, nullptr);
    rows.setFinalRow(1);
    fldval plain;
    plain.setChar(valuetest::text("abc"), 0);
    ASSERT_EQ(rows.putColVal(1, 1, plain), kListOk);
    fldval wide;
    // Three characters fit the column's length of 3, but each euro sign takes three bytes in
    // UTF-8, nine in all. The refusal must leave the earlier "abc" in place.
    wide.setChar(valuetest::text("€€€"), 0);
    EXPECT_EQ(rows.putColVal(1, 1, wide), kListInvalid);
    EXPECT_EQ(listtest::text(rows, 1, 1), "abc");

    // With fixed column positions the text is cut, by whole characters, to
    // its slot.
    lsttype layout(listFixedLayout, &err);
    layout.setUtf8Flag(1);
    layout.addCol(fftCharacter, 0, 3, nullptr);
    layout.addCol(fftInteger, 0, 0, nullptr);
    layout.setFinalRow(1);
    ASSERT_EQ(layout.putColVal(1, 1, wide), kListOk);
    // The integer column lies behind the text. Reading -7 back shows that the cut text did not
    // spill into its neighbour.
    fldval number;
    number.setLong(-7);
    ASSERT_EQ(layout.putColVal(1, 2, number), kListOk);
    auto back = listtest::read(listtest::flat(layout), err);
    ASSERT_EQ(err, kListOk);
    back->setUtf8Flag(1); // the flag is the reader's, not part of the bytes
    // One euro sign takes three bytes and two would take six, so only the first one stays. A cut
    // in the middle of a character would leave bytes that are not valid UTF-8.
    EXPECT_EQ(listtest::text(*back, 1, 1), "€");
    EXPECT_EQ(listtest::text(*back, 1, 2), "-7");
}

TEST(ListRoundTrip, ColumnNamesFollowTheListsUtf8FlagAsCellsDo)
{
    auto count = [](const Bytes& bytes, std::initializer_list<qbyte> pattern) {
        const std::vector<qbyte> p(pattern);
        int n = 0;
        // The pattern's size is added to i instead of being subtracted from the size of the bytes,
        // which would wrap round if there were fewer bytes than the pattern has.
        for (size_t i = 0; i + p.size() <= bytes.size(); ++i)
            n += std::equal(p.begin(), p.end(), bytes.begin() + static_cast<long>(i)) ? 1 : 0;
        return n;
    };
    // The flag set before the column is added, and after (the column's name
    // is then written again in UTF-8).
    for (const bool flagFirst : { true, false }) {
        qshort err = 0;
        lsttype list(listOrdinary, &err);
        if (flagFirst)
            list.setUtf8Flag(1);
        str255 name = valuetest::text("é");
        list.addCol(fftCharacter, 0, 10, &name);
        if (!flagFirst)
            list.setUtf8Flag(1);
        list.addRow();
        fldval value;
        value.setChar(valuetest::text("é"), 0);
        list.putColVal(1, 1, value);
        const Bytes bytes = listtest::flat(list);
        // The two places are the column's name and the one cell. A count of 1 would mean that one
        // of them was written in another encoding.
        EXPECT_EQ(count(bytes, { 0xC3, 0xA9 }), 2) << flagFirst;
        EXPECT_EQ(count(bytes, { 0x8E }), 0) << flagFirst;

        auto back = listtest::read(bytes, err);
        ASSERT_EQ(err, kListOk);
        back->setUtf8Flag(1); // the flag is the reader's: the bytes are relabelled
        str255 read;
        back->getCol(1, read);
        EXPECT_EQ(valuetest::utf8(read), "é") << flagFirst;
        EXPECT_EQ(listtest::text(*back, 1, 1), "é") << flagFirst;
    }
}

// A block that is refused, or whose rows cannot keep it, stays with the
// caller as it was; a list value held as bytes in a block of its own becomes
// a list that keeps that block.
TEST(ListRoundTrip, ReadingFromABlockLeavesRefusedInputWithTheCaller)
{
    auto list = buildList(listOrdinary, false);
    Bytes bytes = listtest::flat(*list);
    // The row count starts at byte 16 of the header, so this makes it far larger than the five
    // rows present, while the rest of the bytes stay valid.
    bytes[17] = 0x01; // the row count now names rows that are not there
    handle block;
    ASSERT_TRUE(block.setSize(static_cast<qlong>(bytes.size())));
    moveBytes(bytes.data(), block.data(), static_cast<qlong>(bytes.size()));
    block.setLen(static_cast<qlong>(bytes.size()));
    qshort err = 0;
    {
        // The inner scope destroys the refused list before the block is looked at. The checks
        // below thus cover its destructor as well as its constructor.
        lsttype refused(block, &err);
        EXPECT_NE(err, kListOk);
    }
    ASSERT_NE(block.info(), nullptr);
    EXPECT_EQ(hex(block.data(), static_cast<size_t>(block.len())), hex(bytes));
    block.setSize(0);

    // A tracked list rebuilds its rows through its companion: the block is
    // not kept.
    qshort trackedErr = 0;
    lsttype tracked(listOrdinary, &trackedErr);
    tracked.addCol(fftInteger, 0, 0, nullptr);
    // Tracking is switched on before the row is added. The list was made as listOrdinary, and the
    // type byte checked below shows that it is now written as a tracked one.
    tracked.setTracked(qtrue);
    tracked.addRow();
    const Bytes trackedBytes = listtest::flat(tracked);
    ASSERT_EQ(trackedBytes[1], listTracked);
    ASSERT_TRUE(block.setSize(static_cast<qlong>(trackedBytes.size())));
    moveBytes(trackedBytes.data(), block.data(), static_cast<qlong>(trackedBytes.size()));
    block.setLen(static_cast<qlong>(trackedBytes.size()));
    {
        lsttype back(block, &err);
        EXPECT_EQ(err, kListOk);
        EXPECT_EQ(back.rowCnt(), 1);
    }
    // Unlike the first case, this read succeeded, and the caller still has the block with its
    // bytes unchanged. Whether the handle is empty afterwards thus depends on the kind of list,
    // not only on err.
    ASSERT_NE(block.info(), nullptr);
    EXPECT_EQ(hex(block.data(), static_cast<size_t>(block.len())), hex(trackedBytes));
    block.setSize(0);

    // A binary value holding a flattened list converts into that list.
    const Bytes good = listtest::flat(*list);
    fldval value;
    value.setData(fftBinary, good.data(), static_cast<qlong>(good.size()), 0);
    // Makes sure that the value holds its bytes in a block of its own. In another kind of storage
    // the conversion below would not test taking over a block.
    ASSERT_EQ(value.kind, kStoreBlock);
    value.conv(fftList, 0);
    ASSERT_EQ(value.kind, kStoreList);
    expectSameLists(*list, *value.data.list);
}

TEST(ListRoundTrip, RowDefinition)
{
    rdeftype definition;
    const crbFieldInfo infos[] = {
        { fftCharacter, 0, 40 },
        { fftNumber, 2, 0 },
        { fftInteger, kSubtypeShort, 0 },
        { fftBinary, 0, 70000 },
        { fftDate, 3, 0 },
    };
    qshort column = 1;
    for (const crbFieldInfo& info : infos) {
        definition.setColInfo(column, info);
        str15 name = str15(valuetest::text("c"));
        // Appends the column number as one digit, giving c1 to c5. This works up to column 9.
        name.concat(qulong('0' + column), kCsetText);
        definition.setColName(column, name);
        ++column;
    }
    Bytes bytes(static_cast<size_t>(definition.getFlatSize()));
    definition.flatten(bytes.data());
    qshort err = 0;
    rdeftype back(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    ASSERT_EQ(err, kListOk);
    ASSERT_EQ(back.colCnt(), 5);
    for (qshort c = 1; c <= 5; ++c) {
        const crbFieldInfo info = back.getColInfo(c);
        EXPECT_EQ(info.type, infos[c - 1].type);
        EXPECT_EQ(info.subtype, infos[c - 1].subtype);
        // A length beyond 65535 reads back as the default length.
        EXPECT_EQ(info.length, infos[c - 1].length == 70000 ? kDefaultColumnLength : infos[c - 1].length);
    }
    Bytes again(static_cast<size_t>(back.getFlatSize()));
    back.flatten(again.data());
    // The column of length 70000 comes back with the default length, yet must write the same bytes
    // again. The names are compared only here, as part of the bytes.
    EXPECT_EQ(hex(again), hex(bytes));
}

// A copy of a definition and its original share their list of columns until
// one of them changes: whichever changes, through whatever entry, the other
// keeps its columns, names and bytes. A list handed out for direct changes
// is never shared, not even with a copy made after it was handed out.
TEST(ListRoundTrip, CopiesOfADefinitionChangeAlone)
{
    const auto flat = [](rdeftype& definition) {
        Bytes bytes(static_cast<size_t>(definition.getFlatSize()));
        definition.flatten(bytes.data());
        return hex(bytes);
    };
    const auto make = [](rdeftype& definition) {
        const char* names[] = { "id", "é", "total" };
        for (qshort column = 1; column <= 3; ++column) {
            definition.setColInfo(column, crbFieldInfo { column == 2 ? fftCharacter : fftInteger, 0, 0 });
            definition.setColName(column, str255(valuetest::text(names[column - 1])));
        }
    };
    // One entry for each way to change a definition. Each must alter the flattened bytes of what
    // make builds, or the check that the changed one differs fails.
    const struct {
        const char* name;
        std::function<void(rdeftype&)> change;
    } changes[] = {
        { "a column's type",
            [](rdeftype& d) {
                d.setColInfo(1, crbFieldInfo { fftNumber, 2, 0 });
            } },
        { "a column more",
            [](rdeftype& d) {
                d.setColInfo(4, crbFieldInfo { fftDate, 3, 0 });
            } },
        { "every column",
            [](rdeftype& d) {
                d.setColumns(3, crbFieldInfo { fftBinary, 0, 0 });
            } },
        { "a name", [](rdeftype& d) { d.setColName(3, str255(valuetest::text("sum"))); } },
        { "the names' encoding", [](rdeftype& d) { d.setNameEncoding(1, true); } },
        { "no columns", [](rdeftype& d) { d.clear(); } },
        { "the list directly",
            [](rdeftype& d) {
                // Goes past the definition's own setters and overwrites the packed column
                // information of column 1 in the list behind it.
                fldval info;
                info.setLong(packColumnInfo(crbFieldInfo { fftBoolean, 0, 0 }));
                ASSERT_EQ(d.definitionList()->putColVal(1, kRdefInfoColumn, info), kListOk);
            } },
    };
    for (const auto& c : changes) {
        // Both directions are needed, since the original must separate from its copy just as the
        // copy does from the original.
        for (const bool changeCopy : { true, false }) {
            SCOPED_TRACE(testing::Message() << c.name << (changeCopy ? " of the copy" : " of the original"));
            rdeftype original;
            make(original);
            const std::string before = flat(original);
            qshort err = 0;
            rdeftype copy(original, &err);
            ASSERT_EQ(err, kListOk);
            rdeftype& changed = changeCopy ? copy : original;
            rdeftype& kept = changeCopy ? original : copy;
            c.change(changed);
            // Without this check, a change that did nothing would let the checks on the kept
            // definition pass without testing anything.
            EXPECT_NE(flat(changed), before);
            EXPECT_EQ(flat(kept), before);
            EXPECT_EQ(kept.colCnt(), 3);
            EXPECT_EQ(kept.getColInfo(1).type, fftInteger);
            str255 name;
            kept.getColName(2, name);
            EXPECT_EQ(valuetest::utf8(name), "é");
            // A copy of the kept one, made after the other changed, is the
            // kept one still.
            rdeftype again(kept, &err);
            EXPECT_EQ(flat(again), before);
        }
    }

    rdeftype handedOut;
    make(handedOut);
    const std::string before = flat(handedOut);
    // The order is the point here: the list is handed out first, the copy is made next, and only
    // then is the list changed through the pointer obtained earlier.
    lsttype* lines = handedOut.definitionList();
    ASSERT_NE(lines, nullptr);
    qshort err = 0;
    rdeftype copy(handedOut, &err);
    ASSERT_EQ(err, kListOk);
    fldval name;
    name.setChar(valuetest::text("other"), 0);
    ASSERT_EQ(lines->putColVal(1, kRdefNameColumn, name), kListOk);
    // putColVal leaves the change in the loaded row. loadRow(-1) makes the list store it before
    // the definition is flattened.
    lines->loadRow(-1, qfalse);
    EXPECT_NE(flat(handedOut), before);
    EXPECT_EQ(flat(copy), before);
}

// A list whose definition is made whole in one step is the list that adding
// its columns one at a time makes: the same bytes, empty and with a row of
// values, and the same columns after one more is added.
TEST(ListRoundTrip, ListOfColumnsMadeWholeIsTheListBuiltAColumnAtATime)
{
    const struct {
        qshort columns;
        crbFieldInfo info;
    } cases[] = {
        { 1, { fftNone, 0, 0 } },
        { 3, { fftNone, 0, 0 } },
        { 7, { fftNone, 0, 0 } },
        { 2, { fftCharacter, 0, 40 } },
        { 4, { fftInteger, kSubtypeShort, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns of type " << int(c.info.type));
        // newListOfColumns returns a list that the caller must delete, so it goes straight into a
        // unique_ptr.
        std::unique_ptr<lsttype> whole(newListOfColumns(c.columns, c.info));
        ASSERT_NE(whole, nullptr);
        lsttype stepwise(listOrdinary);
        for (qshort column = 1; column <= c.columns; ++column)
            ASSERT_EQ(stepwise.addCol(c.info.type, c.info.subtype, c.info.length, nullptr), column);
        EXPECT_EQ(hex(listtest::flat(*whole)), hex(listtest::flat(stepwise)));
        for (lsttype* list : { whole.get(), &stepwise }) {
            // Both lists now go through the same steps: two rows, values only in row 2, then one
            // more column while rows exist. A difference inside the definition that the first
            // comparison did not show can come out here.
            ASSERT_EQ(list->setFinalRow(2), kListOk);
            for (qshort column = 1; column <= c.columns; ++column) {
                fldval value;
                value.setLong(column * 11);
                ASSERT_EQ(list->putColVal(2, column, value), kListOk);
            }
            ASSERT_EQ(list->addCol(fftNumber, 2, 0, nullptr), c.columns + 1);
        }
        EXPECT_EQ(hex(listtest::flat(*whole)), hex(listtest::flat(stepwise)));
    }
    // Counts outside 1 to kListMaxColumns give no list at all, neither an empty one nor one cut to
    // the limit.
    EXPECT_EQ(newListOfColumns(0, crbFieldInfo { fftNone, 0, 0 }), nullptr);
    EXPECT_EQ(newListOfColumns(kListMaxColumns + 1, crbFieldInfo { fftNone, 0, 0 }), nullptr);
}

TEST(ListRoundTrip, TemplateDescribesItself)
{
    rdeftype* base = rdeftype::templateDefinition();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->colCnt(), 11);
    EXPECT_EQ(base->getColInfo(1).type, fftInteger);
    EXPECT_EQ(base->getColInfo(2).type, fftCharacter);
    EXPECT_EQ(base->getColInfo(2).length, 255);
    EXPECT_EQ(base->getColInfo(4).subtype, kSubtypeShort);
    EXPECT_EQ(base->getColInfo(9).type, fftBinary);
    str255 name;
    base->getColName(11, name);
    EXPECT_EQ(valuetest::utf8(name), "RDF11");
    // The list that describes the template's columns has the template itself as its definition, so
    // the chain of definitions ends in a loop. Code that follows it upwards must stop there.
    EXPECT_EQ(base->definitionList()->getRdef(), base);
}

} // namespace

namespace {

// Writes the seed corpus of the list reader fuzzer into the folder named by
// VX_LIST_SEEDS: run with --gtest_also_run_disabled_tests when the format's
// writer changes, and commit the files.
TEST(ListRoundTrip, DISABLED_WriteFuzzSeeds)
{
    const char* folder = std::getenv("VX_LIST_SEEDS");
    ASSERT_NE(folder, nullptr);
    // A failed ASSERT in the lambda leaves only the lambda, so the seeds after it are still
    // attempted.
    auto write = [&](const char* name, const Bytes& bytes) {
        const std::string path = std::string(folder) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    };
    write("ordinary", listtest::flat(*buildList(listOrdinary, false)));
    write("fixed_rows", listtest::flat(*buildList(listFixedRows, true)));
    write("fixed_layout", listtest::flat(*buildList(listFixedLayout, true)));
    qshort err = 0;
    lsttype text(listText, &err);
    // Each text ends with a 0, and a second 0 straight after ends the run, since loadRows is given
    // no length. This makes two rows, "one" and "two".
    const qulong run[] = { 'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0 };
    text.loadRows(run);
    write("text", listtest::flat(text));
    auto tracked = buildList(listOrdinary, true);
    tracked->setTracked(qtrue);
    // These steps leave a deleted, an inserted and a changed row in one seed. With row 2 gone and
    // a new row in front, row 3 is the original row 3 again.
    tracked->deleteRow(2);
    tracked->insertRow(1, nullptr);
    fldval value;
    value.setLong(5);
    tracked->putColVal(3, 11, value);
    write("tracked", listtest::flat(*tracked));
    rdeftype definition;
    definition.setColInfo(1, crbFieldInfo { fftCharacter, 0, 30 });
    definition.setColInfo(2, crbFieldInfo { fftDate, 2, 0 });
    Bytes bytes(static_cast<size_t>(definition.getFlatSize()));
    definition.flatten(bytes.data());
    write("definition", bytes);
    crbtype* row = CRBcreate();
    CRBsetLong(row, 2, 300);
    CRBsetReal(row, 4, -1.5);
    fldval nested;
    // The row uses columns 2, 4 and 6, so the seed has gaps between its cells, and its last cell
    // holds a nested list of two rows.
    nestedList(nested, 2);
    row->storeValue(6, nested);
    // pack must come first, as it builds the record and gives its length. The bytes are copied out
    // before the row that owns them is destroyed.
    const qlong length = row->pack();
    write("row", Bytes(row->packedBytes(), row->packedBytes() + length));
    CRBdestroy(row);
}

} // namespace
