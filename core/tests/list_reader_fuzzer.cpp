// Bytes of any content given to the readers of flattened lists, flattened
// row definitions and packed row records: they never crash, never read past
// the input, and what they accept flattens to bytes that read back the same.
// The list cursor's reading of every cell of an accepted list, and a value
// read as stored of each, agree with the list's own reading, and each
// record of an accepted list, judged alone by the full walk, holds no list
// by id (the reader judges a record by the records before it).
// Under g++ the committed corpus runs through this target as a test.

#include "tulbmain/crb.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/list_cursor.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "list reader fuzzer: %s\n", what);
    std::abort();
}

// Reads every cell as its own copy and as text.
void touchCells(crbtype& row)
{
    for (qshort column = 1; column <= row.colCount() && column <= 64; ++column) {
        fldval value;
        row.getValue(column, fftCharacterArgument, 0, value);
        value.makeOwnCopy();
        str255 text;
        value.getText(text, qfalse);
        qlong length = 0;
        value.getData(length);
    }
}

// Whether the cursor's typed read of the current row's cell gives what the
// list's own value of it holds.
bool cursorAgrees(ListCursor& cursor, qshort column, fldval& cell)
{
    qlong length = 0;
    switch (cursor.read(column)) {
    case CellRead::Empty:
        // An empty integer cell may come out as the integer 0.
        return cell.kind == kStoreEmpty || (cell.type == fftInteger && cell.getLong() == 0);
    case CellRead::Null:
        return cell.kind == kStoreNull;
    case CellRead::Integer:
        return cursor.integer(column) == cell.getLong();
    case CellRead::Boolean:
        return cursor.integer(column) == cell.getBool(nullptr);
    case CellRead::Number: {
        double x = 0;
        qshort places = 0;
        cell.getNum(x, places, nullptr);
        const double ours = cursor.number(column);
        // Bit for bit: a NaN or -0 read otherwise differs.
        return std::bit_cast<uint64_t>(ours) == std::bit_cast<uint64_t>(x);
    }
    case CellRead::Date: {
        datestamptype theirs {};
        cell.getDate(theirs, cell.subtype, nullptr);
        const datestamptype ours = cursor.date(column);
        return std::memcmp(&ours, &theirs, sizeof ours) == 0;
    }
    case CellRead::Text:
    case CellRead::Binary: {
        const qbyte* bytes = cursor.bytes(column, length);
        if (!bytes)
            return false;
        fldval ours;
        if (cursor.read(column) == CellRead::Text)
            ours.setEncoded(cursor.textIsUtf8() ? 1 : 0, bytes, length);
        else
            ours.setData(fftBinary, bytes, length, 0);
        str255 ourText;
        str255 theirText;
        ours.getText(ourText, qfalse);
        cell.getText(theirText, qfalse);
        qlong theirLength = 0;
        cell.getData(theirLength);
        return ourText == theirText && (cell.type != fftBinary || theirLength == length);
    }
    case CellRead::Other:
        return cursor.cell(column) == &cell;
    }
    return false;
}

// Whether a value read as stored is what the loaded row's column reads as
// by the general steps: type, subtype, storage and text.
bool valueAgrees(lsttype& list, qshort column, fldval& value)
{
    fldval expected;
    list.getValue(column, fftCharacterArgument, 0, expected);
    if (value.type != expected.type || value.subtype != expected.subtype || value.kind != expected.kind)
        return false;
    str255 valueText;
    str255 expectedText;
    value.getText(valueText, qfalse);
    expected.getText(expectedText, qfalse);
    return valueText == expectedText;
}

void compareCursor(lsttype& list)
{
    ListCursor cursor(list);
    // Kept across the reads, as a reader walking the list keeps it.
    fldval value;
    for (qlong row = 1; row <= list.rowCnt() && row <= 64; ++row) {
        if (!cursor.seek(row))
            fail("the cursor found no row the list has");
        for (qshort column = 1; column <= list.colCnt() && column <= 64; ++column) {
            const qshort read = list.getColVal(row, column, fftCharacterArgument, 0, value);
            fldval* cell = nullptr;
            if (list.getColValRef(row, column, cell, qfalse) != kListOk || !cell)
                continue;
            if (read == kListOk && !valueAgrees(list, column, value))
                fail("a value read as stored differs from the column's value");
            if (!cursorAgrees(cursor, column, *cell))
                fail("the cursor read a cell otherwise than the list");
        }
    }
}

std::vector<qbyte> flatten(lsttype& list)
{
    std::vector<qbyte> bytes(static_cast<size_t>(list.getFlatSize()));
    if (!bytes.empty() && list.flatten(bytes.data()) != static_cast<qlong>(bytes.size()))
        fail("flatten wrote another length than it reported");
    return bytes;
}

// The records of an accepted ordinary or fixed-size list, found as the
// reader finds them, each walked alone.
void checkRecordsAlone(const qbyte* data, qlong size)
{
    if (size < kFlatListHeaderLength || data[0] != kFlatListMarker || readU16BE(data + 2) < kFlatListHeaderLength)
        return;
    const qbyte type = data[1];
    const qlong rowsOffset = readBlockLength(data + 4);
    const qlong total = readBlockLength(data + 8);
    const qlong rowSize = readBlockLength(data + 12);
    const qlong count = readBlockLength(data + 16);
    const qlong extraOffset = readBlockLength(data + 28) == 0 ? total : readBlockLength(data + 28);
    const qbyte* rows = data + rowsOffset;
    const qlong rowsLength = extraOffset - rowsOffset;
    bool refused = false;
    if (type == listOrdinary && (count > 0 || rowsLength > 0)) {
        qlong at = 4;
        for (qlong row = 0; row <= count; ++row) {
            const qlong length = rowRecordLength(rows, rowsLength, at, kEmptyRowSize);
            if (length < 0)
                fail("an accepted list has a record past its rows");
            walkRecordCells(rows + at, 1 + rows[at], length, refused);
            if (refused)
                fail("an accepted list holds a list by id");
            at += length;
        }
    } else if (type == listFixedRows && (count > 0 || (rowsLength > 0 && rowSize > 0))) {
        for (qlong row = 0; row <= count; ++row) {
            walkRecordCells(rows + static_cast<ptrdiff_t>(row) * rowSize, 2, rowSize, refused);
            if (refused)
                fail("an accepted list holds a list by id");
        }
    }
}

void readList(const qbyte* data, qlong size)
{
    qshort err = 0;
    lsttype list(data, size, &err);
    if (err != kListOk) {
        if (list.rowCnt() != 0 || list.colCnt() != 0)
            fail("a refused list kept rows or columns");
        return;
    }
    checkRecordsAlone(data, size);
    for (qlong row = 1; row <= list.rowCnt() && row <= 64; ++row) {
        list.loadRow(row, qfalse);
        touchCells(list);
    }
    if (list.extraRow())
        touchCells(*list.extraRow());
    compareCursor(list);
    const std::vector<qbyte> once = flatten(list);
    if (once.empty())
        return;
    qshort againErr = 0;
    lsttype again(once.data(), static_cast<qlong>(once.size()), &againErr);
    if (againErr != kListOk)
        fail("flattened bytes of an accepted list were refused");
    if (flatten(again) != once)
        fail("flattened bytes changed on a second round trip");
}

void readDefinition(const qbyte* data, qlong size)
{
    qshort err = 0;
    rdeftype definition(data, size, &err);
    if (err != kListOk)
        return;
    for (qshort column = 1; column <= definition.colCnt() && column <= 64; ++column) {
        definition.getColInfo(column);
        str255 name;
        definition.getColName(column, name);
    }
    std::vector<qbyte> bytes(static_cast<size_t>(definition.getFlatSize()));
    definition.flatten(bytes.data());
    qshort againErr = 0;
    rdeftype again(bytes.data(), static_cast<qlong>(bytes.size()), &againErr);
    if (againErr != kListOk)
        fail("flattened bytes of an accepted definition were refused");
}

void readRow(const qbyte* data, qlong size)
{
    crbtype* row = CRBcreate();
    if (!row)
        return;
    if (CRBunflatten(row, const_cast<qbyte*>(data), size))
        touchCells(*row);
    CRBdestroy(row);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const qlong length = static_cast<qlong>(size);
    readList(data, length);
    readDefinition(data, length);
    readRow(data, length);
    return 0;
}
