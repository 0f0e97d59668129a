// The list cursor against the list's own reading: every cell of lists
// whose rows hold every kind of cell, read through the cursor's typed reads
// and through getColValRef, must agree (kind, type and value). The lists
// are read as they come: built by putColVal, read back from their
// flattened bytes, with the row in the buffer changed and not yet stored,
// change-tracked, after rows were inserted and deleted, and of fixed-size
// rows and a fixed layout.

#include "tulbmain/list_cursor.h"

#include "flat_list_writer.h"
#include "list_test_support.h"
#include "tulbmain/datestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using listtest::Bytes;

// Columns: integer, number of 2 places, floating number, character, date,
// date of a time only, boolean, binary, long integer, list, integer.
std::unique_ptr<lsttype> emptyList(listtype type)
{
    qshort err = 0;
    auto list = std::make_unique<lsttype>(type, &err);
    list->addCol(fftInteger, 0, 0, nullptr);
    list->addCol(fftNumber, 2, 0, nullptr);
    list->addCol(fftNumber, 24, 0, nullptr);
    list->addCol(fftCharacter, 0, 100000, nullptr);
    list->addCol(fftDate, 0, 0, nullptr);
    list->addCol(fftDate, 0, 0, nullptr);
    list->addCol(fftBoolean, 0, 0, nullptr);
    list->addCol(fftBinary, 0, 0, nullptr);
    list->addCol(fftLongInteger, 0, 0, nullptr);
    list->addCol(fftList, 0, 0, nullptr);
    list->addCol(fftInteger, 0, 0, nullptr);
    return list;
}

// Row n's cells: each column cycles through values of its kind, empty and
// null cells among them, so that runs of empty and null columns and rows
// that end early occur.
void fillRow(lsttype& list, qlong row)
{
    fldval value;
    const qlong pick = row % 6;
    auto put = [&](qshort column) { list.putColVal(row, column, value); };
    static const qlong integers[] = { 0, 1, 255, 256, -5, 2147483647 };
    value.setLong(integers[pick]);
    put(1);
    if (pick == 3)
        value.setNull(fftNumber, 2);
    else
        value.setNum(static_cast<double>(row) / 7.0, 2);
    put(2);
    value.setNum(row * 1.25e-3 - 3, 24);
    put(3);
    // Texts with lengths of one byte, of three bytes (300) and of five
    // bytes (70,000) before them.
    static const std::string texts[]
        = { "", "a", std::string(300, 'r'), "caf\xC3\xA9", "x", std::string(70000, 'w') + "\xC3\xA9" };
    const std::string& text = texts[pick];
    value.setEncoded(1, reinterpret_cast<const qbyte*>(text.data()), static_cast<qlong>(text.size()));
    put(4);
    datestamptype date {};
    date.year = static_cast<qshort>(1990 + row % 30);
    date.month = static_cast<qbyte>(1 + row % 12);
    date.day = static_cast<qbyte>(1 + row % 28);
    date.hasDate = 1;
    if (pick % 2) {
        date.hour = 13;
        date.minute = 5;
        date.hasTime = 1;
    }
    value.setDate(date, 0);
    put(5);
    datestamptype time {};
    time.hour = static_cast<qbyte>(row % 24);
    time.minute = 30;
    time.hasTime = 1;
    value.setDate(time, 0);
    if (pick != 5)
        put(6);
    value.setBool(static_cast<qshort>(pick % 3), 0);
    put(7);
    std::vector<qbyte> bytes = { 1, 2, 3, 0, static_cast<qbyte>(row) };
    if (pick == 4)
        bytes.resize(70000, static_cast<qbyte>(row));
    value.setData(fftBinary, bytes.data(), pick == 2 ? 0 : static_cast<qlong>(bytes.size()), 0);
    put(8);
    value.setLong(row);
    put(9);
    if (pick == 1) {
        qshort err = 0;
        auto* inner = new lsttype(listOrdinary, &err);
        inner->addCol(fftInteger, 0, 0, nullptr);
        inner->addRow();
        fldval one;
        one.setLong(static_cast<qlong>(row));
        inner->putColVal(1, 1, one);
        value.setList(inner, qtrue, qfalse);
        put(10);
    }
    if (pick < 4) {
        value.setLong(row);
        put(11);
    }
}

std::unique_ptr<lsttype> filledList(listtype type, qlong rows)
{
    auto list = emptyList(type);
    for (qlong row = 1; row <= rows; ++row) {
        list->addRow();
        fillRow(*list, row);
    }
    list->loadRow(-1, qfalse);
    return list;
}

std::string textOf(fldval& value)
{
    str255 text;
    value.getText(text, qfalse);
    return valuetest::utf8(text);
}

// Reads every cell both ways; typed counts the cells read through the
// typed reads.
void compareCells(lsttype& list, const char* what, int& typed)
{
    ListCursor cursor(list);
    typed = 0;
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        ASSERT_TRUE(cursor.seek(row)) << what << " row " << row;
        for (qshort column = 1; column <= list.colCnt(); ++column) {
            SCOPED_TRACE(std::string(what) + " row " + std::to_string(row) + " column " + std::to_string(column));
            const CellRead read = cursor.read(column);
            fldval* cell = nullptr;
            ASSERT_EQ(list.getColValRef(row, column, cell, qfalse), kListOk);
            ASSERT_NE(cell, nullptr);
            const crbFieldInfo info = list.getColInfo(column);
            qlong length = 0;
            switch (read) {
            case CellRead::Empty:
                EXPECT_EQ(cell->kind, kStoreEmpty);
                EXPECT_EQ(cell->type, info.type);
                EXPECT_EQ(cursor.integer(column), 0);
                break;
            case CellRead::Null:
                EXPECT_EQ(cell->kind, kStoreNull);
                EXPECT_EQ(cell->type, info.type);
                break;
            case CellRead::Integer:
                EXPECT_EQ(cell->type, fftInteger);
                EXPECT_EQ(cursor.integer(column), cell->getLong());
                break;
            case CellRead::Number: {
                EXPECT_EQ(cell->type, fftNumber);
                double x = 0;
                qshort places = 0;
                cell->getNum(x, places, nullptr);
                EXPECT_EQ(cursor.number(column), x);
                break;
            }
            case CellRead::Boolean:
                EXPECT_EQ(cell->type, fftBoolean);
                EXPECT_EQ(cursor.integer(column), cell->getBool(nullptr));
                break;
            case CellRead::Date: {
                EXPECT_EQ(cell->type, fftDate);
                datestamptype theirs {};
                cell->getDate(theirs, cell->subtype, nullptr);
                const datestamptype ours = cursor.date(column);
                EXPECT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0);
                // The date as the cell holds it, every field and flag:
                // reading it as of the column's subtype above leaves out
                // what the subtype does not show (a time of a date
                // column).
                ASSERT_EQ(cell->kind, kStoreInCell);
                EXPECT_EQ(std::memcmp(&ours, &cell->data.date, sizeof ours), 0);
                break;
            }
            case CellRead::Text: {
                EXPECT_EQ(cell->type, fftCharacter);
                const qbyte* bytes = cursor.bytes(column, length);
                fldval ours;
                ours.setEncoded(cursor.textIsUtf8() ? 1 : 0, bytes, length);
                EXPECT_EQ(textOf(ours), textOf(*cell));
                break;
            }
            case CellRead::Binary: {
                EXPECT_EQ(cell->type, fftBinary);
                // The bytes the row's own scan finds for the column.
                const qbyte* bytes = cursor.bytes(column, length);
                qlong theirLength = 0;
                qbyte stored = 0;
                const qbyte* theirs = list.columnRawBytes(column, theirLength, stored);
                EXPECT_EQ(Bytes(bytes, bytes + length), Bytes(theirs, theirs + theirLength));
                EXPECT_EQ(cell->kind, kStoreRowColumn);
                break;
            }
            case CellRead::Other:
                EXPECT_EQ(cursor.cell(column), cell);
                --typed;
                break;
            }
            ++typed;
        }
    }
}

int compareEveryCell(lsttype& list, const char* what)
{
    int typed = 0;
    compareCells(list, what, typed);
    return typed;
}

// Where the cursor hands out a row's record (recordOf), the record's cells
// are those the cursor reads at the row; the rows handed out so.
int compareRecords(lsttype& list, const char* what)
{
    ListCursor cursor(list);
    ListCursor records(list);
    int handedOut = 0;
    for (qlong row = 0; row <= list.rowCnt() + 1; ++row) {
        SCOPED_TRACE(std::string(what) + " row " + std::to_string(row));
        qlong length = 0;
        const qbyte* record = records.recordOf(row, length);
        if (!record)
            continue;
        EXPECT_TRUE(row >= 1 && row <= list.rowCnt());
        EXPECT_NE(row, list.loadedRow());
        ++handedOut;
        PackedRowCells cells;
        cells.setColumns(list.colCnt());
        EXPECT_TRUE(cells.read(record, length));
        EXPECT_TRUE(cursor.seek(row));
        for (qshort column = 1; column <= list.colCnt(); ++column) {
            const CellRead kind = cursor.read(column);
            if (kind == CellRead::Other)
                continue;
            EXPECT_EQ(cells.read(column), kind) << column;
            EXPECT_EQ(cells.integer(column), cursor.integer(column)) << column;
            EXPECT_EQ(cells.number(column), cursor.number(column)) << column;
        }
    }
    return handedOut;
}

TEST(ListCursor, ReadsWhatTheListReads)
{
    constexpr qlong kRows = 40;
    // As built.
    auto built = filledList(listOrdinary, kRows);
    EXPECT_GT(compareEveryCell(*built, "built"), kRows * 8);
    EXPECT_GE(compareRecords(*built, "built"), kRows - 1);

    // Read back from its flattened bytes.
    qshort err = 0;
    const Bytes bytes = listtest::flat(*built);
    auto back = listtest::read(bytes, err);
    ASSERT_EQ(err, 0);
    EXPECT_GT(compareEveryCell(*back, "read back"), kRows * 8);
    EXPECT_GE(compareRecords(*back, "read back"), kRows - 1);
    // A copy shares the rows until one of the two changes them.
    lsttype copy(listOrdinary, &err);
    ASSERT_EQ(copy.assign(*back), kListOk);
    EXPECT_EQ(compareRecords(copy, "a copy sharing the rows"), kRows);

    // Row 7 loaded for update and changed in the buffer, not stored: the
    // cursor reads that row through the list.
    fldval* cell = nullptr;
    ASSERT_EQ(back->getColValRef(7, 1, cell, qtrue), kListOk);
    cell->setLong(999);
    compareEveryCell(*back, "changed in the buffer");
    EXPECT_EQ(compareRecords(*back, "changed in the buffer"), kRows - 1);

    // Rows inserted and deleted.
    back->insertRow(3);
    back->deleteRow(10);
    fillRow(*back, 3);
    back->loadRow(-1, qfalse);
    compareEveryCell(*back, "rows inserted and deleted");
    EXPECT_GE(compareRecords(*back, "rows inserted and deleted"), kRows - 1);
    EXPECT_EQ(compareRecords(copy, "the copy after the original changed"), kRows);

    // Change-tracked, with a row changed since tracking began.
    back->setTracked(qtrue);
    fldval value;
    value.setLong(4321);
    back->putColVal(5, 1, value);
    back->loadRow(-1, qfalse);
    compareEveryCell(*back, "tracked");
    EXPECT_GT(compareRecords(*back, "tracked"), 0);
    // A row deleted under tracking stays in the store, hidden: the rows
    // after it lie one further on.
    back->deleteRow(2);
    back->loadRow(-1, qfalse);
    compareEveryCell(*back, "tracked, a row hidden");
    EXPECT_GT(compareRecords(*back, "tracked, a row hidden"), 0);
}

// Rows as a server writes them, byte by byte: runs of empty and null
// columns (a run of 0 columns among them), an end tag before the last
// column, the integer 1 as a tag alone, integers of one and two bytes, a
// number in hundredths, an empty value of a stored type, a reserved cell,
// a fixed-size value written with a length, and a record whose last cell
// runs past its end.
TEST(ListCursor, ReadsRecordsAsTheServerWritesThem)
{
    using namespace flatwriter;
    auto info = [](ffttype type, qbyte subtype) { return columnInfo(static_cast<uint8_t>(type), subtype); };
    const Bytes definition
        = flatDefinition({ { info(fftInteger, 0), "a" }, { info(fftNumber, 2), "b" }, { info(fftCharacter, 0), "c" },
            { info(fftInteger, 0), "d" }, { info(fftNumber, 24), "e" }, { info(fftInteger, 0), "f" } });
    const Bytes four { 0, 0, 0x30, 0x39 };
    const std::vector<Bytes> rows {
        listRecord(concat({ integerCell(7), { 0x00, 2 }, textCell("two"), { 0x40, 1 }, integerCell(-9) })),
        listRecord(concat({ { 0x00, 0 }, integerCell(8), { 0x40, 0 }, doubleCell(2.5) })),
        listRecord(concat(
            { { 0xC4 }, { 0x65, 0, 0, 0x30, 0x39 }, textCell(""), { 0x67, 200 }, { 0x04 }, { 0x71, 0xFF, 0xFE } })),
        listRecord(concat({ { 0x40, 3 }, { 0x00, 3 } })),
        listRecord(concat({ { 0xA4, 1, 2, 3, 4 }, variableCell(4, four), { 0x24 }, { 0x44 }, doubleCell(-1) })),
        listRecord(concat({ integerCell(1), doubleCell(3), { 0x81, 9, 'a', 'b' } }), false),
    };
    qshort err = 0;
    const Bytes bytes = flatList(1, rows, definition);
    auto list = std::make_unique<lsttype>(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(list->rowCnt(), static_cast<qlong>(rows.size()));
    EXPECT_GT(compareEveryCell(*list, "as written by a server"), 25);
    ListCursor cursor(*list);
    ASSERT_TRUE(cursor.seek(1));
    EXPECT_EQ(cursor.read(2), CellRead::Empty);
    EXPECT_EQ(cursor.read(5), CellRead::Null);
    EXPECT_EQ(cursor.integer(6), -9);
    ASSERT_TRUE(cursor.seek(3));
    EXPECT_EQ(cursor.integer(1), 1);
    EXPECT_EQ(cursor.number(2), 123.45);
    EXPECT_EQ(cursor.integer(4), 200);
    EXPECT_EQ(cursor.integer(6), -2);
}

// Dates in each of their three forms, with and without each of their
// parts, follow each other in every column: each reads as the list holds
// it, every field and flag.
TEST(ListCursor, DatesOfEveryFormReadAsTheListHoldsThem)
{
    using namespace flatwriter;
    const Bytes definition = flatDefinition({ { columnInfo(static_cast<uint8_t>(fftDate), 0), "a" },
        { columnInfo(static_cast<uint8_t>(fftDate), 0), "b" }, { columnInfo(static_cast<uint8_t>(fftDate), 0), "c" } });
    const Bytes forms[] = {
        { 0x68, 0x07, 0xD0, 2, 29 }, // 29 Feb 2000
        { 0x68, 0, 0, 0, 0 }, // no date
        { 0x69, 14, 5 }, // 13:05
        { 0x69, 0, 0 }, // no time
        { 0x6A, 0x07, 0xCC, 12, 31, 24, 59, 60, 100 }, // 31 Dec 1995 23:59:59.99
        { 0x6A, 0x07, 0xCC, 1, 2, 0, 0, 0, 0 }, // 2 Jan 1995
        { 0x6A, 0, 0, 0, 0, 1, 0, 1, 0 }, // 00:00:00, no date
        { 0x6A, 0, 0, 0, 0, 0, 0, 0, 8 }, // hundredths alone
    };
    constexpr int kForms = 8;
    constexpr int kRows = 3 * kForms + 1;
    std::vector<Bytes> rows;
    rows.reserve(kRows);
    for (int row = 0; row < kRows; ++row) {
        // Each column keeps one form for a few rows, then takes the next.
        rows.push_back(listRecord(
            concat({ forms[(row / 3) % kForms], forms[(row / 2) % kForms], forms[(row / 3 + 4) % kForms] })));
    }
    qshort err = 0;
    const Bytes bytes = flatList(1, rows, definition);
    auto list = std::make_unique<lsttype>(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    ASSERT_EQ(err, 0);
    EXPECT_GT(compareEveryCell(*list, "dates"), 3 * 3 * kForms);

    ListCursor cursor(*list);
    ASSERT_TRUE(cursor.seek(13)); // forms 4, 6 and 0
    const datestamptype full = cursor.date(1);
    EXPECT_EQ(full.year, 1995);
    EXPECT_EQ(full.hour, 23);
    EXPECT_EQ(full.second, 59);
    EXPECT_EQ(full.hundredths, 99);
    EXPECT_TRUE(full.hasDate && full.hasTime && full.hasSeconds && full.hasHundredths);
    const datestamptype midnight = cursor.date(2);
    EXPECT_FALSE(midnight.hasDate);
    EXPECT_TRUE(midnight.hasTime && midnight.hasSeconds);
    EXPECT_FALSE(midnight.hasHundredths);
    ASSERT_TRUE(cursor.seek(7)); // forms 2, 3 and 6
    const datestamptype time = cursor.date(1);
    EXPECT_EQ(time.hour, 13);
    EXPECT_EQ(time.minute, 5);
    EXPECT_TRUE(time.hasTime);
    EXPECT_FALSE(time.hasDate);
    EXPECT_FALSE(cursor.date(2).hasTime);
}

// A record with a header of 3 bytes (its length in 16 bits), for records
// of 256 bytes and more.
Bytes wideRecord(const Bytes& cells, bool endTag = true)
{
    Bytes out { 3, 0, 0, 0 };
    out.insert(out.end(), cells.begin(), cells.end());
    if (endTag)
        out.push_back(0xE0);
    out[2] = static_cast<qbyte>(out.size() >> 8);
    out[3] = static_cast<qbyte>(out.size());
    return out;
}

// The cursor places the cells of a row whose columns hold cells of the
// tags they held in the row before by a quick step, and the rest by the
// full walk. Rows of one shape follow each other here with what the quick
// step must leave to the walk: a text whose length no longer fits in a
// byte, a record that ends right after a cell (no end tag), a length byte
// or a cell that runs past the record's end, another tag in the first
// column, runs of empty and null columns, an early end tag, and a
// long-integer column that reads through the list whatever it holds. Every
// cell reads as the list reads it.
TEST(ListCursor, RowsOfOneShapeReadAsTheListReadsThem)
{
    using namespace flatwriter;
    auto info = [](ffttype type, qbyte subtype) { return columnInfo(static_cast<uint8_t>(type), subtype); };
    const Bytes definition
        = flatDefinition({ { info(fftInteger, 0), "a" }, { info(fftCharacter, 0), "b" }, { info(fftNumber, 24), "c" },
            { info(fftBinary, 0), "d" }, { info(fftInteger, 0), "e" }, { info(fftLongInteger, 0), "f" } });
    const Bytes binary { 0x8C, 2, 1, 2 };
    auto row = [&](qlong n, const std::string& text) {
        return concat({ integerCell(n), textCell(text), doubleCell(n / 4.0), binary, integerCell(-n), integerCell(n) });
    };
    Bytes longText = { 0x81, 254, 0x01, 0x2C }; // 300 bytes
    longText.insert(longText.end(), 300, 'q');
    const std::vector<Bytes> rows {
        listRecord(row(1, "abc")),
        listRecord(row(2, std::string(200, 'w'))),
        wideRecord(concat({ integerCell(3), longText, doubleCell(0.75), binary, integerCell(-3), integerCell(3) })),
        listRecord(row(4, "d")),
        listRecord(row(5, "")),
        // Ends right after the number: no end tag, the columns after it
        // empty.
        listRecord(concat({ integerCell(6), textCell("six"), doubleCell(1.5) }), false),
        listRecord(row(7, "seven")),
        // Ends on the binary value's tag, then on its length.
        listRecord(concat({ integerCell(8), textCell("eight"), doubleCell(2), { 0x8C } }), false),
        listRecord(row(9, "nine")),
        listRecord(concat({ integerCell(10), textCell("ten"), doubleCell(2.5), { 0x8C, 9, 1, 2 } }), false),
        listRecord(row(11, "eleven")),
        // Another tag in the first column, then the same shape again.
        listRecord(
            concat({ { 0x67, 200 }, textCell("twelve"), doubleCell(3), binary, integerCell(-12), integerCell(12) })),
        listRecord(row(13, "thirteen")),
        // The integer 1 as a tag alone, a run of empty columns, twice.
        listRecord(concat({ { 0xC4 }, textCell("fourteen"), doubleCell(3.5), binary, { 0x00, 2 } })),
        listRecord(concat({ { 0xC4 }, textCell("fifteen"), doubleCell(3.75), binary, { 0x00, 2 } })),
        listRecord(row(16, "sixteen")),
        listRecord(concat({ { 0x40, 6 } })),
        listRecord(row(18, "eighteen")),
        listRecord(integerCell(19)),
        listRecord(row(20, "twenty")),
    };
    qshort err = 0;
    const Bytes bytes = flatList(1, rows, definition);
    auto list = std::make_unique<lsttype>(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(list->rowCnt(), static_cast<qlong>(rows.size()));
    EXPECT_GT(compareEveryCell(*list, "rows of one shape"), 80);

    ListCursor cursor(*list);
    qlong length = 0;
    ASSERT_TRUE(cursor.seek(2));
    EXPECT_NE(cursor.bytes(2, length), nullptr);
    EXPECT_EQ(length, 200);
    ASSERT_TRUE(cursor.seek(3));
    EXPECT_EQ(cursor.read(2), CellRead::Text);
    cursor.bytes(2, length);
    EXPECT_EQ(length, 300);
    EXPECT_EQ(cursor.number(3), 0.75);
    EXPECT_EQ(cursor.integer(5), -3);
    ASSERT_TRUE(cursor.seek(6));
    EXPECT_EQ(cursor.number(3), 1.5);
    EXPECT_EQ(cursor.read(4), CellRead::Empty);
    EXPECT_EQ(cursor.read(5), CellRead::Empty);
    for (const qlong cut : { 8, 10 }) {
        ASSERT_TRUE(cursor.seek(cut));
        EXPECT_EQ(cursor.read(4), CellRead::Empty) << cut;
        EXPECT_EQ(cursor.read(5), CellRead::Empty) << cut;
    }
    ASSERT_TRUE(cursor.seek(12));
    EXPECT_EQ(cursor.integer(1), 200);
    EXPECT_EQ(cursor.integer(5), -12);
    ASSERT_TRUE(cursor.seek(15));
    EXPECT_EQ(cursor.integer(1), 1);
    EXPECT_EQ(cursor.read(5), CellRead::Empty);
    ASSERT_TRUE(cursor.seek(16));
    EXPECT_EQ(cursor.integer(5), -16);
    EXPECT_EQ(cursor.read(6), CellRead::Other);
    ASSERT_TRUE(cursor.seek(17));
    EXPECT_EQ(cursor.read(1), CellRead::Null);
    EXPECT_EQ(cursor.read(6), CellRead::Other);
    ASSERT_TRUE(cursor.seek(19));
    EXPECT_EQ(cursor.integer(1), 19);
    EXPECT_EQ(cursor.read(2), CellRead::Empty);
    // The last row is the one the list loaded last: the cursor reads it
    // through the list.
    ASSERT_TRUE(cursor.seek(20));
    EXPECT_EQ(cursor.read(5), CellRead::Other);
    // A move to no row leaves no cell of the row before to read.
    EXPECT_FALSE(cursor.seek(21));
    EXPECT_EQ(cursor.read(1), CellRead::Other);
    EXPECT_EQ(cursor.integer(1), 0);
    EXPECT_EQ(cursor.bytes(2, length), nullptr);
    EXPECT_EQ(length, 0);
    ASSERT_TRUE(cursor.seek(18));
    EXPECT_EQ(cursor.integer(5), -18);
}

// A record of any length: a header of 2 bytes (its length in a byte) or of
// 3 (in 16 bits), with or without the end tag.
Bytes anyRecord(const Bytes& cells, bool endTag)
{
    Bytes out = flatwriter::listRecord(cells, endTag);
    return out.size() <= 0xFF ? out : wideRecord(cells, endTag);
}

// Each kind of cell that a row of one shape places by its step alone, in
// rows of a text, that cell (or many such cells) and an integer, whose
// values change from row to row. Among them: rows whose record ends one
// byte short of the cell or of the integer after it (the cell that runs
// past the end, and every one after it, is empty), a row with another tag
// in the cell's column, one with another tag in the text's column, and a
// record with no cells and no end tag. Every cell reads as the list reads it, and each record read on its own,
// from a block of its own length, reads the same without a byte read past
// its end.
TEST(ListCursor, EveryStepOfOneShapeReadsAsTheListReadsIt)
{
    using namespace flatwriter;
    struct Case {
        const char* what;
        ffttype type;
        qbyte subtype;
        // The cell of row n.
        Bytes (*cell)(qlong n);
        int cells;
    };
    static const Case cases[] = {
        { "integer", fftInteger, 0, [](qlong n) { return integerCell(static_cast<int32_t>(n * 1000003 - 77)); }, 1 },
        { "byte", fftInteger, 0,
            [](qlong n) {
                return Bytes { 0x67, static_cast<qbyte>(n * 37) };
            },
            1 },
        { "short", fftInteger, 0,
            [](qlong n) {
                const auto value = static_cast<qushort>(n * 331 - 5000);
                return Bytes { 0x71, static_cast<qbyte>(value >> 8), static_cast<qbyte>(value) };
            },
            1 },
        { "integer 1", fftInteger, 0, [](qlong) { return Bytes { 0xC4 }; }, 1 },
        { "empty", fftInteger, 0, [](qlong) { return Bytes { 0x24 }; }, 1 },
        { "null", fftInteger, 0, [](qlong) { return Bytes { 0x44 }; }, 1 },
        { "reserved", fftInteger, 0,
            [](qlong n) {
                return Bytes { 0xA4, 1, 2, 3, static_cast<qbyte>(n) };
            },
            1 },
        { "double", fftNumber, 24, [](qlong n) { return doubleCell(static_cast<double>(n) / 8 - 3); }, 1 },
        { "hundredths", fftNumber, 2,
            [](qlong n) {
                Bytes out { 0x65 };
                put32(out, static_cast<uint32_t>(n * 12345 - 40000));
                return out;
            },
            1 },
        { "boolean", fftBoolean, 0,
            [](qlong n) {
                return Bytes { 0x6B, static_cast<qbyte>(n % 3) };
            },
            1 },
        { "date", fftDate, 0,
            [](qlong n) {
                const qlong month = n % 13; // 0: no date
                return Bytes { 0x68, 0x07, static_cast<qbyte>(0xC6 + n), static_cast<qbyte>(month),
                    static_cast<qbyte>(1 + n % 28) };
            },
            1 },
        // An hour byte of 0 (no time) with a minute byte that is not.
        { "time", fftDate, 0,
            [](qlong n) {
                return Bytes { 0x69, static_cast<qbyte>(n % 4 == 0 ? 0 : n), static_cast<qbyte>(n) };
            },
            1 },
        // Each part absent in some rows (a byte of 0) while the bytes after
        // it are not.
        { "date and time", fftDate, 0,
            [](qlong n) {
                const qbyte high = n % 4 == 0 ? 0 : 0x07;
                const qbyte low = n % 4 == 0 ? 0 : static_cast<qbyte>(0xC6 + n);
                return Bytes { 0x6A, high, low, static_cast<qbyte>(1 + n % 12), static_cast<qbyte>(1 + n % 28),
                    static_cast<qbyte>(n % 5), static_cast<qbyte>(n), static_cast<qbyte>(n % 3),
                    static_cast<qbyte>(n % 7) };
            },
            1 },
        // The cells after the text need more than a byte can count.
        { "many doubles", fftNumber, 24, [](qlong n) { return doubleCell(static_cast<double>(n) * 1.5); }, 30 },
    };
    constexpr qlong kRows = 16;
    constexpr qlong kCutInCell = 5;
    constexpr qlong kCutInInteger = 12;
    constexpr qlong kOtherTag = 8;
    constexpr qlong kOtherText = 10;
    constexpr qlong kNoCells = 14;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int32_t, std::string>> columns { { columnInfo(static_cast<uint8_t>(fftCharacter), 0),
            "t" } };
        for (int i = 0; i < c.cells; ++i)
            columns.push_back({ columnInfo(static_cast<uint8_t>(c.type), c.subtype), "c" + std::to_string(i) });
        columns.push_back({ columnInfo(static_cast<uint8_t>(fftInteger), 0), "n" });
        const qshort last = static_cast<qshort>(c.cells + 2);
        std::vector<Bytes> rows;
        for (qlong n = 1; n <= kRows; ++n) {
            Bytes cells = n == kOtherText ? Bytes { 0x40, 1 } : textCell(std::string(static_cast<size_t>(n % 4), 'a'));
            for (int i = 0; i < c.cells; ++i) {
                // Another tag: a text at least as long as any fixed cell.
                const Bytes cell = n == kOtherTag ? textCell("otherwise") : c.cell(n + i);
                cells.insert(cells.end(), cell.begin(), cell.end());
            }
            if (n != kCutInCell) {
                const Bytes integer = integerCell(static_cast<int32_t>(n * 7 - 60));
                cells.insert(cells.end(), integer.begin(), integer.end());
            }
            const bool cut = n == kCutInCell || n == kCutInInteger;
            if (cut)
                cells.pop_back();
            if (n == kNoCells)
                cells.clear();
            rows.push_back(anyRecord(cells, !cut && n != kNoCells));
        }
        qshort err = 0;
        const Bytes bytes = flatList(1, rows, flatDefinition(columns));
        auto list = std::make_unique<lsttype>(bytes.data(), static_cast<qlong>(bytes.size()), &err);
        ASSERT_EQ(err, 0);
        ASSERT_EQ(list->rowCnt(), kRows);
        compareEveryCell(*list, c.what);

        ListCursor cursor(*list);
        ListCursor records(*list);
        PackedRowCells alone;
        alone.setColumns(last);
        for (qlong row = 1; row <= kRows; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            ASSERT_TRUE(cursor.seek(row));
            if (row == kCutInCell) {
                EXPECT_EQ(cursor.read(static_cast<qshort>(c.cells + 1)), CellRead::Empty);
            }
            if (row == kCutInCell || row == kCutInInteger || row == kNoCells) {
                EXPECT_EQ(cursor.read(last), CellRead::Empty);
            }
            for (const qshort outside : { qshort { 0 }, static_cast<qshort>(last + 1), qshort { -1 } })
                EXPECT_EQ(cursor.read(outside), CellRead::Other) << outside;
            qlong length = 0;
            const qbyte* record = records.recordOf(row, length);
            if (!record)
                continue;
            const Bytes own(record, record + length);
            ASSERT_TRUE(alone.read(own.data(), length));
            for (qshort column = 1; column <= last; ++column) {
                ASSERT_EQ(alone.read(column), cursor.read(column)) << column;
                EXPECT_EQ(alone.integer(column), cursor.integer(column)) << column;
                EXPECT_EQ(alone.number(column), cursor.number(column)) << column;
                const datestamptype date = alone.date<datestamptype>(column);
                const datestamptype theirs = cursor.date(column);
                EXPECT_EQ(std::memcmp(&date, &theirs, sizeof date), 0) << column;
                qlong ownLength = 0;
                qlong theirLength = 0;
                const qbyte* ownBytes = alone.bytes(column, ownLength);
                const qbyte* theirBytes = cursor.bytes(column, theirLength);
                EXPECT_EQ(Bytes(ownBytes, ownBytes + ownLength), Bytes(theirBytes, theirBytes + theirLength)) << column;
            }
        }
    }
}

// A long-integer column reads 0 whatever its record holds: the cursor reads
// it through the list wherever the column lies, in a value cell, in a run
// of empty or null columns, or past the end tag.
TEST(ListCursor, LongIntegerColumnsReadThroughTheListInRunsAndPastTheEnd)
{
    using namespace flatwriter;
    auto info = [](ffttype type) { return columnInfo(static_cast<uint8_t>(type), 0); };
    const Bytes definition = flatDefinition({ { info(fftInteger), "a" }, { info(fftLongInteger), "b" },
        { info(fftLongInteger), "c" }, { info(fftInteger), "d" } });
    const std::vector<Bytes> rows {
        listRecord(concat({ integerCell(1), { 0x40, 2 }, integerCell(4) })),
        listRecord(concat({ { 0x00, 3 }, integerCell(4) })),
        listRecord(integerCell(7)),
        listRecord(concat({ integerCell(1), integerCell(2), integerCell(3), integerCell(4) })),
    };
    qshort err = 0;
    const Bytes bytes = flatList(1, rows, definition);
    auto list = std::make_unique<lsttype>(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(list->rowCnt(), static_cast<qlong>(rows.size()));
    EXPECT_GT(compareEveryCell(*list, "long integers"), 0);
    ListCursor cursor(*list);
    for (qlong row = 1; row <= list->rowCnt(); ++row) {
        ASSERT_TRUE(cursor.seek(row));
        EXPECT_EQ(cursor.read(2), CellRead::Other) << row;
        EXPECT_EQ(cursor.read(3), CellRead::Other) << row;
    }
}

// Fixed-size rows (type 0) and a fixed layout (type 3) hold only columns
// of fixed size.
std::unique_ptr<lsttype> fixedSizeList(listtype type, qlong rows)
{
    qshort err = 0;
    auto list = std::make_unique<lsttype>(type, &err);
    list->addCol(fftInteger, 0, 0, nullptr);
    list->addCol(fftNumber, 2, 0, nullptr);
    list->addCol(fftBoolean, 0, 0, nullptr);
    list->addCol(fftDate, 0, 0, nullptr);
    fldval value;
    for (qlong row = 1; row <= rows; ++row) {
        list->addRow();
        if (row % 3 == 0)
            continue; // an empty row
        value.setLong(row * 1000 - 7);
        list->putColVal(row, 1, value);
        if (row % 4 == 1)
            value.setNull(fftNumber, 2);
        else
            value.setNum(row / 8.0, 2);
        list->putColVal(row, 2, value);
        value.setBool(static_cast<qshort>(row % 2 + 1), 0);
        list->putColVal(row, 3, value);
        datestamptype date {};
        date.year = static_cast<qshort>(2000 + row);
        date.month = 2;
        date.day = 29;
        date.hasDate = 1;
        value.setDate(date, 0);
        list->putColVal(row, 4, value);
    }
    list->loadRow(-1, qfalse);
    return list;
}

TEST(ListCursor, OtherListTypesAndOutOfRange)
{
    auto fixed = fixedSizeList(listFixedRows, 12);
    ASSERT_EQ(fixed->rowCnt(), 12);
    EXPECT_GT(compareEveryCell(*fixed, "fixed-size rows"), 12 * 3);
    auto layout = fixedSizeList(listFixedLayout, 12);
    ASSERT_EQ(layout->rowCnt(), 12);
    compareEveryCell(*layout, "fixed layout");

    ListCursor cursor(*fixed);
    EXPECT_FALSE(cursor.seek(0));
    EXPECT_FALSE(cursor.seek(13));
    EXPECT_EQ(cursor.read(1), CellRead::Other);
    EXPECT_EQ(cursor.cell(1), nullptr);
    EXPECT_TRUE(cursor.seek(12));
    EXPECT_EQ(cursor.read(0), CellRead::Other);
    EXPECT_EQ(cursor.read(5), CellRead::Other);
}

// What a cell reads as, for comparing two readings of it.
struct CellReading {
    ffttype type;
    qbyte subtype;
    fldvalStorage kind;
    std::string text;
    bool operator==(const CellReading&) const = default;
};

CellReading readingOf(fldval& cell)
{
    return { cell.type, cell.subtype, cell.kind, cell.kind <= kStoreNull ? std::string() : listtest::textOf(cell) };
}

// Every row read through the row buffer in column order (the order the
// buffer steps over its record cell by cell), then again in reverse order
// after another row was loaded, then through getColVal into a value of the
// reader's own: the three readings of every cell agree.
void compareReadingOrders(lsttype& list, const char* what)
{
    const qshort columns = list.colCnt();
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        SCOPED_TRACE(std::string(what) + " row " + std::to_string(row));
        std::vector<CellReading> inOrder;
        for (qshort column = 1; column <= columns; ++column) {
            fldval* cell = nullptr;
            ASSERT_EQ(list.getColValRef(row, column, cell, qfalse), kListOk);
            inOrder.push_back(readingOf(*cell));
        }
        fldval* other = nullptr;
        list.getColValRef(row == 1 ? list.rowCnt() : 1, 1, other, qfalse);
        for (qshort column = columns; column >= 1; --column) {
            fldval* cell = nullptr;
            ASSERT_EQ(list.getColValRef(row, column, cell, qfalse), kListOk);
            EXPECT_EQ(readingOf(*cell), inOrder[static_cast<size_t>(column - 1)]) << "column " << column;
        }
        list.getColValRef(row == 1 ? list.rowCnt() : 1, 1, other, qfalse);
        fldval own;
        for (qshort column = 1; column <= columns; ++column) {
            ASSERT_EQ(list.getColVal(row, column, fftCharacterArgument, kSubtypeDefault, own), kListOk);
            EXPECT_EQ(readingOf(own), inOrder[static_cast<size_t>(column - 1)]) << "column " << column;
        }
    }
}

TEST(ListCursor, EveryReadingOrderReadsTheSameCells)
{
    constexpr qlong kRows = 24;
    auto built = filledList(listOrdinary, kRows);
    compareReadingOrders(*built, "built");
    qshort err = 0;
    auto back = listtest::read(listtest::flat(*built), err);
    ASSERT_EQ(err, 0);
    compareReadingOrders(*back, "read back");
    back->setTracked(qtrue);
    compareReadingOrders(*back, "tracked");
    auto fixed = fixedSizeList(listFixedRows, 12);
    compareReadingOrders(*fixed, "fixed-size rows");
    auto layout = fixedSizeList(listFixedLayout, 12);
    compareReadingOrders(*layout, "fixed layout");
}

// A row buffer keeps the text it read last in its cell and reads the next
// row's text of the same column into it: texts of 7-bit characters and
// others, short enough for the cell's own string and longer, empty and
// null, follow each other in one column, in lists that keep their text in
// UTF-8 and in the 8-bit set. Each reads back as it was stored, through
// the buffer, through the cursor and after a round trip through bytes.
TEST(ListCursor, TextsOfEveryKindFollowEachOtherInOneColumn)
{
    const std::string sixtyThree(63, 'a');
    const std::vector<std::string> texts { "plain", sixtyThree, sixtyThree + "b", "caf\xC3\xA9", "", "x",
        std::string(62, 'c') + "\xC3\xA9", "null", std::string(300, 'd'), "z", "\xC3\xA9t\xC3\xA9", "end" };
    for (const qbyte utf8 : { qbyte { 1 }, qbyte { 0 } }) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "8-bit set");
        qshort err = 0;
        lsttype list(listOrdinary, &err);
        list.setUtf8Flag(utf8);
        list.addCol(fftInteger, 0, 0, nullptr);
        list.addCol(fftCharacter, 0, 100000, nullptr);
        fldval value;
        for (size_t i = 0; i < texts.size(); ++i) {
            const qlong row = static_cast<qlong>(i + 1);
            list.addRow();
            value.setLong(row);
            list.putColVal(row, 1, value);
            if (texts[i] == "null")
                value.setNull(fftCharacter, 0);
            else
                listtest::setLongText(value, texts[i]);
            list.putColVal(row, 2, value);
        }
        list.loadRow(-1, qfalse);
        const listtest::Bytes bytes = listtest::flat(list);
        auto back = listtest::read(bytes, err);
        ASSERT_EQ(err, 0);
        // The bytes do not carry the encoding: the reader names it.
        back->setUtf8Flag(utf8);
        for (lsttype* reading : { &list, back.get() }) {
            ListCursor cursor(*reading);
            for (size_t i = 0; i < texts.size(); ++i) {
                const qlong row = static_cast<qlong>(i + 1);
                SCOPED_TRACE("row " + std::to_string(row));
                fldval* cell = nullptr;
                ASSERT_EQ(reading->getColValRef(row, 2, cell, qfalse), kListOk);
                if (texts[i] == "null") {
                    EXPECT_EQ(cell->kind, kStoreNull);
                    continue;
                }
                EXPECT_EQ(cell->type, fftCharacter);
                EXPECT_EQ(listtest::textOf(*cell), texts[i]);
                // The row just read is the one in the buffer: the cursor
                // reads it through the list, every other from its record.
                ASSERT_TRUE(cursor.seek(row == 1 ? static_cast<qlong>(texts.size()) : row - 1));
                const size_t other = row == 1 ? texts.size() - 1 : i - 1;
                const CellRead kind = cursor.read(2);
                qlong length = 0;
                const qbyte* encoded = cursor.bytes(2, length);
                fldval decoded;
                decoded.setEncoded(cursor.textIsUtf8() ? 1 : 0, encoded, length);
                if (texts[other] == "null")
                    EXPECT_EQ(kind, CellRead::Null);
                else if (texts[other].empty())
                    EXPECT_TRUE(kind == CellRead::Empty || kind == CellRead::Text);
                else
                    EXPECT_EQ(listtest::textOf(decoded), texts[other]);
            }
            compareReadingOrders(*reading, utf8 ? "texts in UTF-8" : "texts in the 8-bit set");
        }
    }
}

} // namespace
