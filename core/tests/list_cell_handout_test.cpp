// A list hands out the cells of its loaded row from the row buffer, each
// read from the record once after the row is loaded, after one check of
// the row and column. These tests read lists of every shape cell by cell
// through getColVal and getColValRef, make a write of each kind between
// the reads, and compare every cell with a fresh list read from the bytes
// of a twin that took the same writes and was never read in place: a cell
// handed out from a row, a column or a definition that a write changed
// shows up as a difference.

#include "flat_list_writer.h"
#include "list_test_support.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using listtest::Bytes;

// What a reader sees of a value: its type and subtype, and its content as
// text (texts whole, binary values as hex, lists by their rows).
std::string describe(fldval& value)
{
    const std::string type = std::to_string(value.type) + "/" + std::to_string(value.subtype) + ":";
    if (value.kind == kStoreNull)
        return type + "null";
    switch (value.type) {
    case fftCharacter:
        return type + "'" + listtest::textOf(value) + "'";
    case fftBinary: {
        qlong length = 0;
        const qbyte* bytes = value.getData(length);
        return type + listtest::hex(bytes, static_cast<size_t>(length));
    }
    case fftList:
        return type
            + (value.kind == kStoreList && value.data.list ? "rows " + std::to_string(value.data.list->rowCnt())
                                                           : std::string("no list"));
    default: {
        str255 text;
        value.getText(text, qfalse);
        return type + valuetest::utf8(text) + (value.kind == kStoreEmpty ? " (empty)" : "");
    }
    }
}

using Table = std::vector<std::string>;

// How a reader reads a cell: the list's own cell (getColValRef), a value
// that lives across the reads (getColVal as stored), or through the
// exported wrappers, an EXTfldval borrowing the cell that EXTqlist hands
// out (getColVal, getColValRef not for update).
enum class Reader { Ref, Value, Wrapper, WrapperRef };
constexpr Reader kReaders[] = { Reader::Ref, Reader::Value, Reader::Wrapper, Reader::WrapperRef };

const char* readerName(Reader reader)
{
    switch (reader) {
    case Reader::Ref:
        return "getColValRef";
    case Reader::Value:
        return "getColVal";
    case Reader::Wrapper:
        return "EXTqlist::getColVal";
    case Reader::WrapperRef:
        return "EXTqlist::getColValRef";
    }
    return "";
}

// Every cell of every row, read in row order through the list's handout by
// reader. The current row (-1) is read first and last; a row given as
// first (when the list has it) is read before them all.
Table readInPlace(lsttype& list, Reader reader, qlong first = 0)
{
    Table cells;
    fldval value;
    EXTqlist wrapper(&list);
    EXTfldval borrowed;
    auto read = [&](qlong row, qshort column) {
        switch (reader) {
        case Reader::Ref: {
            fldval* cell = nullptr;
            const qshort result = list.getColValRef(row, column, cell, qfalse);
            cells.push_back(result == kListOk && cell ? describe(*cell) : "error " + std::to_string(result));
            return;
        }
        case Reader::Value: {
            const qshort result = list.getColVal(row, column, fftCharacterArgument, 0, value);
            cells.push_back(result == kListOk ? describe(value) : "error " + std::to_string(result));
            return;
        }
        case Reader::Wrapper:
        case Reader::WrapperRef: {
            const qbyte found = reader == Reader::Wrapper ? wrapper.getColVal(row, column, borrowed)
                                                          : wrapper.getColValRef(row, column, borrowed, qfalse);
            if (found && (borrowed.isDedivOvoa() || !borrowed.isReadOnly()))
                cells.push_back("a list cell handed out owned or writable");
            else
                cells.push_back(found ? describe(*borrowed.getFldVal()) : "not found");
            return;
        }
        }
    };
    if (first >= 1 && first <= list.rowCnt()) {
        for (qshort column = 1; column <= list.colCnt(); ++column)
            read(first, column);
    }
    for (qshort column = 1; column <= list.colCnt(); ++column)
        read(-1, column);
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        for (qshort column = 1; column <= list.colCnt(); ++column)
            read(row, column);
    }
    for (qshort column = 1; column <= list.colCnt(); ++column)
        read(-1, column);
    // The wrapper borrowed the last cell; it frees nothing of the list.
    borrowed.setFldVal(nullptr);
    return cells;
}

// The same cells of a fresh list read from the list's flattened bytes,
// each column from the last, each cell after a fresh load of its row for
// update: the row's own copy of its record, read cell by cell by the
// general steps (neither in column order nor by the walk of a record read
// where it lies), so that these cells do not come from the steps under
// test. A row given as first is read first, as readInPlace reads it.
Table readFresh(lsttype& twin, qlong first = 0)
{
    const Bytes bytes = listtest::flat(twin);
    qshort err = 0;
    auto fresh = listtest::read(bytes, err);
    EXPECT_EQ(err, 0);
    fresh->setCurRow(twin.curRow());
    Table cells;
    Table current;
    auto read = [&](qlong row, qshort column) {
        fldval value;
        fresh->loadRow(0, qfalse);
        fresh->loadRow(row == -1 ? fresh->curRow() : row, qtrue);
        const qshort result = fresh->getColVal(row, column, fftCharacterArgument, 0, value);
        return result == kListOk ? describe(value) : "error " + std::to_string(result);
    };
    if (first >= 1 && first <= fresh->rowCnt()) {
        for (qshort column = 1; column <= fresh->colCnt(); ++column)
            cells.push_back(read(first, column));
    }
    for (qshort column = 1; column <= fresh->colCnt(); ++column)
        current.push_back(read(-1, column));
    cells.insert(cells.end(), current.begin(), current.end());
    for (qlong row = 1; row <= fresh->rowCnt(); ++row) {
        Table rowCells(static_cast<size_t>(fresh->colCnt()));
        for (qshort column = fresh->colCnt(); column >= 1; --column)
            rowCells[static_cast<size_t>(column - 1)] = read(row, column);
        cells.insert(cells.end(), rowCells.begin(), rowCells.end());
    }
    cells.insert(cells.end(), current.begin(), current.end());
    return cells;
}

void expectSame(const Table& actual, const Table& expected, qshort columns, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) {
        // The current row's cells come first (row 0 here) and last.
        const size_t row = columns > 0 ? i / static_cast<size_t>(columns) : 0;
        const size_t column = columns > 0 ? i % static_cast<size_t>(columns) + 1 : 0;
        EXPECT_EQ(actual[i], expected[i]) << what << ": row " << row << " column " << column;
    }
}

// Columns of every kind: integer, number of 2 places, floating number,
// character, date, time, boolean, binary, list, long integer, one-byte
// integer. Fixed-size shapes hold the fixed-size ones only.
void addColumns(lsttype& list, bool fixedSize)
{
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftNumber, 2, 0, nullptr);
    list.addCol(fftNumber, 24, 0, nullptr);
    if (!fixedSize)
        list.addCol(fftCharacter, 0, 100000, nullptr);
    list.addCol(fftDate, 0, 0, nullptr);
    list.addCol(fftDate, 0, 0, nullptr);
    list.addCol(fftBoolean, 0, 0, nullptr);
    if (!fixedSize) {
        list.addCol(fftBinary, 0, 0, nullptr);
        list.addCol(fftList, 0, 0, nullptr);
        list.addCol(fftLongInteger, 0, 0, nullptr);
    }
    list.addCol(fftInteger, kSubtypeShort, 0, nullptr);
}

// The value of a cell: each column cycles through values of its kind by
// seed, empty and null values among them; texts of one-byte, three-byte
// and five-byte lengths, 7-bit and not.
void valueFor(lsttype& list, qshort column, qlong seed, fldval& value)
{
    const crbFieldInfo info = list.getColInfo(column);
    const qlong pick = seed % 7;
    if (pick == 6) {
        value.setNull(info.type, info.subtype);
        return;
    }
    if (pick == 5 && info.type != fftList) {
        value.setEmpty(info.type, info.subtype);
        return;
    }
    switch (info.type) {
    case fftInteger:
        value.setLong(info.subtype & kSubtypeShort ? seed % 200 : seed * 7919 - 40000);
        value.subtype = info.subtype;
        return;
    case fftNumber:
        value.setNum(static_cast<double>(seed) / 8.0 - 3, info.subtype == 24 ? 255 : info.subtype);
        return;
    case fftCharacter: {
        static const std::string texts[] = { "a", "caf\xC3\xA9 #", std::string(300, 'r'), "", std::string(70000, 'w') };
        listtest::setLongText(value, texts[pick % 5] + std::to_string(seed));
        return;
    }
    case fftDate: {
        datestamptype date {};
        if (column % 2) {
            date.year = static_cast<qshort>(1990 + seed % 40);
            date.month = static_cast<qbyte>(1 + seed % 12);
            date.day = static_cast<qbyte>(1 + seed % 28);
            date.hasDate = 1;
        } else {
            date.hour = static_cast<qbyte>(seed % 24);
            date.minute = 17;
            date.hasTime = 1;
        }
        value.setDate(date, 0);
        return;
    }
    case fftBoolean:
        value.setBool(static_cast<qshort>(seed % 2 + 1), 0);
        return;
    case fftBinary: {
        std::vector<qbyte> bytes = { 1, 2, 3, static_cast<qbyte>(seed) };
        if (pick == 4)
            bytes.resize(300, static_cast<qbyte>(seed));
        value.setData(fftBinary, bytes.data(), static_cast<qlong>(bytes.size()), 0);
        return;
    }
    case fftList: {
        if (pick >= 4) {
            value.setEmpty(fftList, 0);
            return;
        }
        qshort err = 0;
        auto* inner = new lsttype(listOrdinary, &err);
        inner->addCol(fftInteger, 0, 0, nullptr);
        inner->setFinalRow(pick + 1);
        value.setList(inner, qtrue, qfalse);
        return;
    }
    default:
        value.setLong(seed);
        return;
    }
}

void fillRow(lsttype& list, qlong row, qlong seed)
{
    fldval value;
    for (qshort column = 1; column <= list.colCnt(); ++column) {
        valueFor(list, column, seed + column, value);
        list.putColVal(row, column, value);
    }
}

std::unique_ptr<lsttype> filledList(listtype type, qlong rows)
{
    qshort err = 0;
    auto list = std::make_unique<lsttype>(type == listTracked ? listOrdinary : type, &err);
    addColumns(*list, type == listFixedRows || type == listFixedLayout);
    for (qlong row = 1; row <= rows; ++row) {
        list->addRow();
        fillRow(*list, row, row * 3);
    }
    list->loadRow(-1, qfalse);
    if (type == listTracked)
        list->setTracked(qtrue);
    list->setCurRow(2);
    return list;
}

// Rows of one shape in runs: in each run of four rows every column holds a
// value of one kind (cells of one tag), so that the rows after the first
// read their cells by the step remembered from the row before; from run to
// run the kinds change (empty and null values, texts not of 7 bits, long
// texts and long binary values among them).
std::unique_ptr<lsttype> runsOfOneShape(qlong rows)
{
    qshort err = 0;
    auto list = std::make_unique<lsttype>(listOrdinary, &err);
    addColumns(*list, false);
    fldval value;
    for (qlong row = 1; row <= rows; ++row) {
        list->addRow();
        for (qshort column = 1; column <= list->colCnt(); ++column) {
            // The kind goes by the seed modulo 7.
            valueFor(*list, column, 7 * row + row / 4 + column, value);
            list->putColVal(row, column, value);
        }
    }
    list->loadRow(-1, qfalse);
    list->setCurRow(2);
    return list;
}

// A write between reads, made alike on the list read in place and on its
// twin.
struct Write {
    const char* name;
    std::function<void(lsttype&)> make;
};

std::vector<Write> writes()
{
    auto put = [](qlong row, qshort column, qlong seed) {
        return [=](lsttype& list) {
            fldval value;
            valueFor(list, column, seed, value);
            list.putColVal(row, column, value);
        };
    };
    return {
        { "a cell of the loaded row put", put(12, 4, 1) },
        { "a cell of another row put", put(3, 1, 2) },
        { "every cell of a row put", [](lsttype& list) { fillRow(list, 5, 100); } },
        { "a cell changed through the reference for update",
            [](lsttype& list) {
                fldval* cell = nullptr;
                if (list.getColValRef(12, 1, cell, qtrue) == kListOk && cell)
                    cell->setLong(-77);
            } },
        { "a row inserted", [](lsttype& list) { list.insertRow(2); } },
        { "a row deleted", [](lsttype& list) { list.deleteRow(1); } },
        { "rows swapped, as a sort does", [](lsttype& list) { list.swapRows(1, list.rowCnt()); } },
        { "a row cleared", [](lsttype& list) { list.clearRow(list.rowCnt()); } },
        { "rows dropped at the end", [](lsttype& list) { list.setFinalRow(list.rowCnt() - 2); } },
        { "a row added and filled, as a merge adds rows",
            [](lsttype& list) {
                list.addRow();
                fillRow(list, list.rowCnt(), 500);
            } },
        { "the current row moved", [](lsttype& list) { list.setCurRow(list.rowCnt()); } },
        { "a column added",
            [](lsttype& list) {
                // Fixed-size rows take fixed-size columns only.
                const bool fixedSize = list.storageType() == listFixedRows || list.storageType() == listFixedLayout;
                list.addCol(fixedSize ? fftInteger : fftCharacter, 0, 0, nullptr);
            } },
        { "every row removed and rows added anew",
            [](lsttype& list) {
                list.empty();
                for (qlong row = 1; row <= 4; ++row) {
                    list.addRow();
                    fillRow(list, row, row * 11);
                }
                list.setCurRow(1);
            } },
    };
}

void readAcrossWrites(listtype type, bool fromBytes, bool runs = false)
{
    auto subject = runs ? runsOfOneShape(30) : filledList(type, 14);
    auto twin = runs ? runsOfOneShape(30) : filledList(type, 14);
    if (fromBytes) {
        // Rows kept in the block the list was read from.
        qshort err = 0;
        subject = listtest::read(listtest::flat(*subject), err);
        ASSERT_EQ(err, 0);
        subject->setCurRow(2);
    }
    for (const Reader reader : kReaders) {
        SCOPED_TRACE(readerName(reader));
        expectSame(readInPlace(*subject, reader), readFresh(*twin), subject->colCnt(), "as built");
        for (const Write& write : writes()) {
            // The list under test has a row loaded and read in place, one
            // cell of it read: loaded after rows read to their last column,
            // the row's cells were found at its load. After the write the
            // cells of that row (whatever row 12 now is) are read first.
            readInPlace(*subject, reader);
            fldval* cell = nullptr;
            subject->getColValRef(12, 2, cell, qfalse);
            write.make(*subject);
            write.make(*twin);
            expectSame(readInPlace(*subject, reader, 12), readFresh(*twin, 12), subject->colCnt(), write.name);
        }
    }
}

TEST(ListCellHandout, OrdinaryListsReadWhatWasWrittenAcrossEveryKindOfWrite)
{
    readAcrossWrites(listOrdinary, false);
}

TEST(ListCellHandout, ListsReadFromBytesReadWhatWasWrittenAcrossEveryKindOfWrite)
{
    readAcrossWrites(listOrdinary, true);
}

TEST(ListCellHandout, RowsOfOneShapeReadWhatWasWrittenAcrossEveryKindOfWrite)
{
    readAcrossWrites(listOrdinary, false, true);
    readAcrossWrites(listOrdinary, true, true);
}

// A reader that changes the row buffer's cell it was handed (not for
// update) leaves a cell that the next row's read replaces whole: the value
// read is the next row's, whatever the cell held, for cells that read by
// the remembered step as for the others.
TEST(ListCellHandout, CellsChangedByTheReaderAreReadAnewFromTheNextRow)
{
    auto list = runsOfOneShape(24);
    auto twin = runsOfOneShape(24);
    const Table expected = readFresh(*twin);
    const qshort columns = list->colCnt();
    const std::vector<std::function<void(fldval&)>> changes = {
        [](fldval& cell) { cell.setLong(-5); },
        [](fldval& cell) { cell.setNum(2.5, 3); },
        [](fldval& cell) { cell.setEmpty(fftCharacter, 0); },
        [](fldval& cell) { cell.setNull(fftInteger, 0); },
        [](fldval& cell) { listtest::setLongText(cell, "short"); },
        [](fldval& cell) { listtest::setLongText(cell, std::string(200, 'x')); },
        [](fldval& cell) {
            const qbyte bytes[] = { 9, 8, 7 };
            cell.setData(fftBinary, bytes, 3, 0);
        },
        [](fldval& cell) { cell.subtype = 7; },
    };
    for (size_t change = 0; change < changes.size(); ++change) {
        list->loadRow(-1, qfalse);
        for (qlong row = 1; row <= list->rowCnt(); ++row) {
            for (qshort column = 1; column <= columns; ++column) {
                fldval* cell = nullptr;
                ASSERT_EQ(list->getColValRef(row, column, cell, qfalse), kListOk);
                const size_t at = static_cast<size_t>(row * columns + column - 1);
                EXPECT_EQ(describe(*cell), expected[at])
                    << "change " << change << " row " << row << " column " << column;
                changes[change](*cell);
            }
        }
    }
}

// Rows whose cells are mostly of kinds that read by the step remembered
// from the row before, a long integer column among them (it reads as 0
// whatever its record holds), now and then a cell of another kind (a text
// not of 7 bits, a null date, an empty text, a long binary value), read
// through every order of columns a reader takes: each cell as the general
// steps read it.
TEST(ListCellHandout, EveryOrderOfColumnsReadsWhatTheRecordHolds)
{
    qshort err = 0;
    lsttype built(listOrdinary, &err);
    built.addCol(fftInteger, 0, 0, nullptr);
    built.addCol(fftCharacter, 0, 100, nullptr);
    built.addCol(fftBinary, 0, 0, nullptr);
    built.addCol(fftDate, 0, 0, nullptr);
    built.addCol(fftNumber, 2, 0, nullptr);
    built.addCol(fftBoolean, 0, 0, nullptr);
    built.addCol(fftLongInteger, 0, 0, nullptr);
    constexpr qlong kRows = 40;
    fldval value;
    for (qlong row = 1; row <= kRows; ++row) {
        built.addRow();
        value.setLong(row * 37 - 700);
        built.putColVal(row, 1, value);
        listtest::setLongText(value, row % 9 == 0 ? "caf\xC3\xA9" : row % 11 == 0 ? "" : "t" + std::to_string(row));
        built.putColVal(row, 2, value);
        std::vector<qbyte> bytes = { 1, 2, static_cast<qbyte>(row) };
        if (row % 17 == 0)
            bytes.resize(260, 7);
        value.setData(fftBinary, bytes.data(), static_cast<qlong>(bytes.size()), 0);
        built.putColVal(row, 3, value);
        datestamptype date {};
        date.year = static_cast<qshort>(2000 + row);
        date.month = static_cast<qbyte>(1 + row % 12);
        date.day = 3;
        date.hasDate = 1;
        if (row % 13 == 0)
            value.setNull(fftDate, 0);
        else
            value.setDate(date, 0);
        built.putColVal(row, 4, value);
        value.setNum(row / 4.0, 2);
        built.putColVal(row, 5, value);
        value.setBool(static_cast<qshort>(row % 2 + 1), 0);
        built.putColVal(row, 6, value);
        value.setLong(row);
        built.putColVal(row, 7, value);
    }
    const Table expected = readFresh(built);
    const qshort columns = built.colCnt();
    const std::vector<std::vector<qshort>> orders = { { 1, 2, 3, 4, 5, 6, 7 }, { 7, 6, 5, 4, 3, 2, 1 }, { 3 }, { 6 },
        { 2, 4, 6 }, { 5, 1, 5, 7, 3 }, { 4, 4, 1, 4 } };
    for (const bool fromBytes : { false, true }) {
        std::unique_ptr<lsttype> list = listtest::read(listtest::flat(built), err);
        ASSERT_EQ(err, 0);
        if (!fromBytes) {
            list = std::make_unique<lsttype>(listOrdinary, &err);
            ASSERT_EQ(list->assign(built), kListOk);
        }
        for (const bool throughRef : { true, false }) {
            for (const std::vector<qshort>& order : orders) {
                list->loadRow(-1, qfalse);
                list->loadRow(0, qfalse);
                fldval borrowed;
                for (qlong row = 1; row <= kRows; ++row) {
                    for (const qshort column : order) {
                        fldval* cell = &borrowed;
                        if (throughRef)
                            ASSERT_EQ(list->getColValRef(row, column, cell, qfalse), kListOk);
                        else
                            ASSERT_EQ(list->getColVal(row, column, fftCharacterArgument, 0, borrowed), kListOk);
                        EXPECT_EQ(describe(*cell), expected[static_cast<size_t>(row * columns + column - 1)])
                            << (fromBytes ? "from bytes, " : "copied, ") << (throughRef ? "getColValRef" : "getColVal")
                            << ", order from column " << order.front() << ": row " << row << " column " << column;
                    }
                }
                borrowed.reset();
                // Past the last column there is no cell, read in place or not.
                fldval* none = nullptr;
                EXPECT_EQ(list->getColValRef(kRows, static_cast<qshort>(columns + 1), none, qfalse), kListInvalid);
            }
        }
    }
}

// A list read from bytes and read in place by each reader in turn reads as
// a twin read from the same bytes reads fresh.
void expectReadsInPlaceAsFresh(const Bytes& bytes, const std::string& what)
{
    qshort err = 0;
    auto list = listtest::read(bytes, err);
    ASSERT_EQ(err, 0);
    auto twin = listtest::read(bytes, err);
    ASSERT_EQ(err, 0);
    const Table expected = readFresh(*twin);
    for (const Reader reader : kReaders)
        expectSame(readInPlace(*list, reader), expected, list->colCnt(), what + readerName(reader));
}

// Rows as a server writes them, in runs of one shape: runs of empty and
// null columns (a tag of no stored type and a count; the count 0 covers no
// column) stand where the rows before held cells that read by a remembered
// step, or follow rows that held such runs where they stand. Each row is
// read in place to its last column, as the general steps read it.
TEST(ListCellHandout, RunsOfEmptyAndNullColumnsAmongRowsOfOneShape)
{
    using namespace flatwriter;
    auto info = [](ffttype type, qbyte subtype) { return columnInfo(static_cast<uint8_t>(type), subtype); };
    const Bytes definition = flatDefinition({ { info(fftInteger, 0), "a" }, { info(fftCharacter, 0), "b" },
        { info(fftInteger, 0), "c" }, { info(fftNumber, 2), "d" }, { info(fftInteger, 0), "e" } });
    const std::vector<std::function<Bytes(int)>> shapes = {
        [](int row) {
            return concat({ integerCell(row), textCell("t" + std::to_string(row)), integerCell(2),
                doubleCell(row / 4.0), integerCell(-row) });
        },
        [](int row) {
            return concat({ integerCell(row), { 0x00, 2 }, doubleCell(row / 4.0), integerCell(5) });
        },
        [](int row) {
            return concat({ integerCell(row), { 0x40, 1 }, { 0x00, 0 }, integerCell(3), { 0x20, 2 } });
        },
        [](int) {
            return Bytes { 0x00, 5 };
        },
        [](int row) {
            return concat({ integerCell(row), { 0x40, 3 }, integerCell(row) });
        },
    };
    std::vector<Bytes> rows;
    for (int row = 1; row <= 40; ++row)
        rows.push_back(listRecord(shapes[static_cast<size_t>(row / 3) % shapes.size()](row)));
    expectReadsInPlaceAsFresh(flatList(1, rows, definition), "");
}

// A cell whose length runs past its record's end, in rows of one shape
// read in place to their last column, with rows of that shape after it
// (whose bytes the cell's length reaches into; many, so that the rows
// store goes on far past the record): the cell and those after it read as
// the general steps read them, and the next row reads whole.
TEST(ListCellHandout, CellsRunningPastTheirRecordAmongRowsOfOneShape)
{
    using namespace flatwriter;
    auto info = [](ffttype type, qbyte subtype) { return columnInfo(static_cast<uint8_t>(type), subtype); };
    const Bytes definition = flatDefinition(
        { { info(fftInteger, 0), "a" }, { info(fftCharacter, 0), "b" }, { info(fftInteger, 0), "c" } });
    auto good = [](int row) {
        return listRecord(concat({ integerCell(row), textCell("t" + std::to_string(row)), integerCell(row * 2) }));
    };
    const std::vector<Bytes> malformed = {
        listRecord(concat({ integerCell(5), { 0x81, 9, 't', '5' } }), false),
        listRecord(concat({ integerCell(5), { 0x81, 3, 't' } })),
        listRecord(concat({ integerCell(5), textCell("t5"), { 0x64, 0, 0 } }), false),
    };
    for (size_t c = 0; c < malformed.size(); ++c) {
        std::vector<Bytes> rows;
        for (int row = 1; row <= 90; ++row)
            rows.push_back(row == 5 ? malformed[c] : good(row));
        expectReadsInPlaceAsFresh(flatList(1, rows, definition), "case " + std::to_string(c) + ", ");
    }
}

// A row loaded for a change is its own copy of the record, which writes
// move: a longer text written into its first column moves every cell after
// it, and the cells read after the write are those of the record as it
// now stands. The second column's integer begins with the byte of an
// integer's tag, so that a cell sought where it lay before the write would
// read as one.
TEST(ListCellHandout, CellsReadAfterAWriteIntoTheLoadedRowAreWhereTheWriteMovedThem)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftCharacter, 0, 100, nullptr);
    for (qshort column = 2; column <= 5; ++column)
        list.addCol(fftInteger, 0, 0, nullptr);
    constexpr qlong kTagled = 0x64000001 + 0x10203;
    fldval value;
    for (qlong row = 1; row <= 3; ++row) {
        list.addRow();
        listtest::setLongText(value, "ab");
        list.putColVal(row, 1, value);
        for (qshort column = 2; column <= 5; ++column) {
            value.setLong(column == 2 ? kTagled : column * 1000 + row);
            list.putColVal(row, column, value);
        }
    }
    list.loadRow(-1, qfalse);
    for (const bool throughRef : { true, false }) {
        SCOPED_TRACE(throughRef ? "getColValRef" : "getColVal");
        fldval read;
        auto cellOf = [&](qlong row, qshort column) {
            fldval* cell = &read;
            if (throughRef)
                EXPECT_EQ(list.getColValRef(row, column, cell, qfalse), kListOk);
            else
                EXPECT_EQ(list.getColVal(row, column, fftCharacterArgument, 0, read), kListOk);
            return describe(*cell);
        };
        for (qlong row = 1; row <= 3; ++row) {
            listtest::setLongText(value, "abcd" + std::to_string(row));
            ASSERT_EQ(list.putColVal(row, 1, value), kListOk); // loads the row for the change
            EXPECT_EQ(cellOf(row, 2), "26/0:" + std::to_string(kTagled));
            listtest::setLongText(value, "a much longer text " + std::to_string(row));
            ASSERT_EQ(list.putColVal(row, 1, value), kListOk);
            for (qshort column = 3; column <= 5; ++column)
                EXPECT_EQ(cellOf(row, column), "26/0:" + std::to_string(column * 1000 + row)) << "row " << row;
            EXPECT_EQ(cellOf(row, 1), "21/0:'a much longer text " + std::to_string(row) + "'");
        }
        read.reset();
    }
}

// A column whose type or subtype changes reads its cells by the new ones,
// also after rows whose cells were read by the old ones.
TEST(ListCellHandout, ColumnsOfAChangedDefinitionReadByTheirNewTypes)
{
    auto list = runsOfOneShape(12);
    auto twin = runsOfOneShape(12);
    readInPlace(*list, Reader::Ref);
    qshort err = 0;
    lsttype changed(listOrdinary, &err);
    addColumns(changed, false);
    // The same columns with other subtypes: integers as numbers of 3
    // places, numbers of 4 places, floating numbers of 1.
    lsttype other(listOrdinary, &err);
    for (qshort column = 1; column <= changed.colCnt(); ++column) {
        crbFieldInfo info = changed.getColInfo(column);
        if (column == 1) {
            info.type = fftNumber;
            info.subtype = 3;
        } else if (column == 2) {
            info.subtype = 4;
        } else if (column == 3) {
            info.subtype = 1;
        }
        other.addCol(info.type, info.subtype, info.length, nullptr);
    }
    ASSERT_EQ(list->setRdef(other.getRdef(), qfalse, qtrue), kListOk);
    ASSERT_EQ(twin->setRdef(other.getRdef(), qfalse, qtrue), kListOk);
    for (const Reader reader : kReaders)
        expectSame(readInPlace(*list, reader), readFresh(*twin), list->colCnt(),
            std::string("after the change, ") + readerName(reader));
}

TEST(ListCellHandout, TrackedListsReadWhatWasWrittenAcrossEveryKindOfWrite)
{
    readAcrossWrites(listTracked, false);
}

TEST(ListCellHandout, FixedSizeListsReadWhatWasWrittenAcrossEveryKindOfWrite)
{
    readAcrossWrites(listFixedRows, false);
    readAcrossWrites(listFixedLayout, false);
}

// A copy shares the rows until one of the two changes them: a write to
// either shows in that one only, read in place on both.
TEST(ListCellHandout, CopiesSharingRowsReadTheirOwnRows)
{
    auto original = filledList(listOrdinary, 10);
    qshort err = 0;
    lsttype copy(listOrdinary, &err);
    ASSERT_EQ(copy.assign(*original), kListOk);
    auto twin = filledList(listOrdinary, 10);
    readInPlace(copy, Reader::Ref);
    readInPlace(*original, Reader::Wrapper);
    fldval value;
    value.setLong(123456);
    ASSERT_EQ(original->putColVal(4, 1, value), kListOk);
    expectSame(readInPlace(copy, Reader::Wrapper), readFresh(*twin), copy.colCnt(), "the copy");
    ASSERT_EQ(twin->putColVal(4, 1, value), kListOk);
    expectSame(readInPlace(*original, Reader::Value), readFresh(*twin), original->colCnt(), "the original");
}

// The definition replaced by one of fewer columns after a row was read in
// place: a column past the new ones is no column of the list, for the
// current row as for any other.
TEST(ListCellHandout, ColumnsOfAReplacedDefinitionAreNotHandedOut)
{
    auto list = filledList(listOrdinary, 6);
    readInPlace(*list, Reader::Ref);
    fldval* cell = nullptr;
    ASSERT_EQ(list->getColValRef(-1, 9, cell, qfalse), kListOk);
    qshort err = 0;
    lsttype narrow(listOrdinary, &err);
    narrow.addCol(fftInteger, 0, 0, nullptr);
    narrow.addCol(fftNumber, 2, 0, nullptr);
    ASSERT_EQ(list->setRdef(narrow.getRdef(), qfalse, qtrue), kListOk);
    ASSERT_EQ(list->colCnt(), 2);
    EXPECT_EQ(list->getColValRef(-1, 9, cell, qfalse), kListInvalid);
    EXPECT_EQ(list->getColValRef(2, 9, cell, qfalse), kListInvalid);
    EXTqlist wrapper(list.get());
    EXTfldval value;
    EXPECT_FALSE(wrapper.getColVal(list->loadedRow(), 9, value));
    EXPECT_FALSE(wrapper.getColValRef(list->loadedRow(), 9, value, qfalse));
    ASSERT_EQ(list->getColValRef(-1, 1, cell, qfalse), kListOk);
    EXPECT_EQ(describe(*cell), "26/0:" + std::to_string((2 * 3 + 1) * 7919 - 40000));
}

// What a reader holds of a cell read in place (the row buffer's cell, or a
// value that borrows it) stands while it reads the other columns of other
// rows, and while another column of its own row is changed.
TEST(ListCellHandout, HeldCellsStandWhileOtherColumnsAreRead)
{
    auto list = filledList(listOrdinary, 8);
    constexpr qshort kText = 4;
    for (const bool throughRef : { true, false }) {
        SCOPED_TRACE(throughRef ? "getColValRef" : "getColVal");
        list->loadRow(-1, qfalse);
        fldval borrowed;
        fldval* held = nullptr;
        for (const qlong row : { 1, 2, 3, 4, 5 }) {
            // Row 3 holds a long text (its own block), row 5 an empty one.
            if (throughRef) {
                ASSERT_EQ(list->getColValRef(row, kText, held, qfalse), kListOk);
            } else {
                ASSERT_EQ(list->getColVal(row, kText, fftCharacterArgument, 0, borrowed), kListOk);
                held = &borrowed;
            }
            const std::string before = describe(*held);
            for (const qlong other : { row + 1, row + 2 }) {
                for (qshort column = 1; column <= list->colCnt(); ++column) {
                    if (column == kText)
                        continue;
                    fldval* cell = nullptr;
                    ASSERT_EQ(list->getColValRef(other, column, cell, qfalse), kListOk);
                    fldval value;
                    ASSERT_EQ(list->getColVal(other, column, fftCharacterArgument, 0, value), kListOk);
                }
            }
            EXPECT_EQ(describe(*held), before) << "row " << row;
            fldval value;
            value.setLong(row);
            ASSERT_EQ(list->putColVal(row, 1, value), kListOk);
            EXPECT_EQ(describe(*held), before) << "row " << row << " after another column was put";
        }
        if (!throughRef)
            borrowed.reset();
    }
}

// A value read as stored into a value that holds something of its own
// lets that go first (an owned list is destroyed, a text's storage freed)
// and then borrows the cell: on a cell of the loaded row, of the next row
// a reader walking the list reads, and of a row loaded for a change.
TEST(ListCellHandout, ValuesReadIntoAValueLetGoOfWhatItHeld)
{
    auto list = filledList(listOrdinary, 6);
    constexpr qshort kText = 4;
    constexpr qshort kList = 9;
    const std::function<void(fldval&)> priors[] = {
        [](fldval& value) {
            qshort err = 0;
            value.setList(new lsttype(listOrdinary, &err), qtrue, qfalse);
        },
        [](fldval& value) { listtest::setLongText(value, std::string(300, 'x')); },
        [](fldval& value) { listtest::setLongText(value, "short"); },
        [](fldval& value) { value.setLong(7); },
    };
    for (const qshort column : { qshort { 1 }, kText, kList }) {
        for (size_t prior = 0; prior < std::size(priors); ++prior) {
            SCOPED_TRACE("column " + std::to_string(column) + ", value held before " + std::to_string(prior));
            // Row 2 read as the next row of the walk, row 3 as a cell of
            // the loaded row (its first column read first), row 4 loaded
            // for a change.
            fldval first;
            ASSERT_EQ(list->getColVal(1, 1, fftCharacterArgument, 0, first), kListOk);
            for (const qlong row : { 2, 3, 4 }) {
                if (row == 3) {
                    ASSERT_EQ(list->getColVal(row, 1, fftCharacterArgument, 0, first), kListOk);
                } else if (row == 4) {
                    ASSERT_EQ(list->loadRow(row, qtrue), kListOk);
                }
                fldval value;
                priors[prior](value);
                const uint64_t destroyed = crbtype::destroyedCount();
                ASSERT_EQ(list->getColVal(row, column, fftCharacterArgument, 0, value), kListOk);
                // (Binding a cell of the list column lets the list of the
                // cell before go.)
                if (column != kList) {
                    EXPECT_EQ(crbtype::destroyedCount() - destroyed, prior == 0 ? 1u : 0u) << "row " << row;
                }
                fldval* cell = nullptr;
                ASSERT_EQ(list->getColValRef(row, column, cell, qfalse), kListOk);
                EXPECT_EQ(describe(value), describe(*cell)) << "row " << row;
                EXPECT_FALSE(value.owned) << "row " << row;
            }
        }
    }
}

// A long integer column reads as the integer 0 whatever its cell holds,
// also after a value was stored into it in the loaded row and the row's
// other columns were read in place, before and after the column came to
// be one by a new definition; the columns after it read their cells.
TEST(ListCellHandout, LongIntegerColumnsReadAsZeroWhateverTheirCellHolds)
{
    constexpr qshort kLongInteger = 10;
    auto list = filledList(listOrdinary, 6);
    auto expectRead = [&](qlong row, qshort column, const std::string& expected) {
        fldval value;
        ASSERT_EQ(list->getColVal(row, column, fftCharacterArgument, 0, value), kListOk);
        EXPECT_EQ(describe(value), expected) << "row " << row << ", column " << column;
    };
    fldval stored;
    stored.setLong(77);
    ASSERT_EQ(list->putColVal(3, kLongInteger, stored), kListOk);
    stored.setLong(5);
    ASSERT_EQ(list->putColVal(3, kLongInteger + 1, stored), kListOk);
    for (qshort column = 1; column < kLongInteger; ++column) {
        fldval value;
        ASSERT_EQ(list->getColVal(3, column, fftCharacterArgument, 0, value), kListOk);
    }
    expectRead(3, kLongInteger, "26/0:0");
    expectRead(3, kLongInteger + 1, "26/32:5");
    // Column 1 becomes a long integer column while row 3 stays loaded,
    // its cells read in place before.
    qshort err = 0;
    lsttype redefined(listOrdinary, &err);
    for (qshort column = 1; column <= list->colCnt(); ++column) {
        const crbFieldInfo info = list->getColInfo(column);
        redefined.addCol(column == 1 ? fftLongInteger : info.type, info.subtype, info.length, nullptr);
    }
    expectRead(3, 1, "26/0:" + std::to_string((3 * 3 + 1) * 7919 - 40000));
    ASSERT_EQ(list->setRdef(redefined.getRdef(), qfalse, qtrue), kListOk);
    stored.setLong(99);
    ASSERT_EQ(list->putColVal(3, 1, stored), kListOk);
    for (qshort column = 2; column <= list->colCnt(); ++column) {
        fldval value;
        ASSERT_EQ(list->getColVal(3, column, fftCharacterArgument, 0, value), kListOk);
    }
    expectRead(3, 1, "26/0:0");
    expectRead(4, 1, "26/0:0");
}

// Through the wrapper, a value made for each read (one that owns a cell of
// its own) borrows the list's cell as a value kept across the reads does,
// read-only, its own cell let go.
TEST(ListCellHandout, WrapperValuesMadeForEachReadBorrowTheCell)
{
    auto list = filledList(listOrdinary, 6);
    EXTqlist wrapper(list.get());
    for (const bool throughRef : { false, true }) {
        SCOPED_TRACE(throughRef ? "EXTqlist::getColValRef" : "EXTqlist::getColVal");
        for (qlong row = 1; row <= list->rowCnt(); ++row) {
            for (qshort column = 1; column <= list->colCnt(); ++column) {
                EXTfldval value;
                ASSERT_TRUE(throughRef ? wrapper.getColValRef(row, column, value, qfalse)
                                       : wrapper.getColVal(row, column, value));
                EXPECT_TRUE(value.isReadOnly() && !value.isDedivOvoa());
                const std::string read = describe(*value.getFldVal());
                fldval* cell = nullptr;
                ASSERT_EQ(list->getColValRef(row, column, cell, qfalse), kListOk);
                EXPECT_EQ(value.getFldVal(), cell) << "row " << row << ", column " << column;
                EXPECT_EQ(read, describe(*cell)) << "row " << row << ", column " << column;
                value.setFldVal(nullptr);
            }
        }
    }
}

} // namespace
