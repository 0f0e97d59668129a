#pragma once

// The bytes of packed cells and row records, as lists store and flatten
// them: cell tags and stored types, compact lengths, cell sizes, the headers
// of row records inside a list, and the fixed-width integers and floating
// numbers of the flattened forms. Nothing here knows values or lists, so
// code outside the value library that reads a list's flattened bytes (the
// desktop externals) compiles the same definitions. The byte layouts are
// described in flattened_list.h.

#include "common/byte_order.h"
#include "common/qtypes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Cell tags.
constexpr qbyte kCellEnd = 0xE0; // this and every further column empty
constexpr qbyte kCellKindEmpty0 = 0; // empty value (also a run of empty columns)
constexpr qbyte kCellKindEmpty = 1; // empty value (written for empties and integer 0)
constexpr qbyte kCellKindNull = 2; // null value (also a run of null columns)
constexpr qbyte kCellKindFixed = 3; // a fixed-size value follows
constexpr qbyte kCellKindVariable = 4; // compact length and bytes follow
constexpr qbyte kCellKindReserved = 5; // 4 bytes that read as an empty value
constexpr qbyte kCellKindOne = 6; // the integer 1
constexpr qbyte kCellKindListById = 7; // 0, then the 4-byte id of a list of this process

constexpr qbyte cellTag(qbyte kind, qbyte storedType)
{
    return static_cast<qbyte>((kind << 5) | (storedType & 0x1F));
}
constexpr qbyte cellKindOf(qbyte tag)
{
    return static_cast<qbyte>(tag >> 5);
}
constexpr qbyte cellStoredTypeOf(qbyte tag)
{
    return static_cast<qbyte>(tag & 0x1F);
}

// Stored types.
enum StoredType : qbyte {
    kStoredNone = 0,
    kStoredCharacter = 1,
    kStoredCharacterSet1 = 2,
    kStoredDouble = 3, // 8 bytes, little-endian IEEE double
    kStoredInteger = 4, // 4 bytes
    kStoredHundredths = 5, // 4 bytes: the number x 100, rounded
    kStoredLongInteger = 6,
    kStoredByte = 7,
    kStoredDate = 8, // 16-bit year, month, day
    kStoredTime = 9, // hour + 1, minute
    kStoredDateTime = 10, // 8 bytes, see row_cell_writing.cpp
    kStoredBoolean = 11,
    kStoredBinary = 12,
    kStoredPicture = 13,
    kStoredList = 14,
    kStoredRowDefinition = 15,
    kStoredRow = 16,
    kStoredShort = 17,
    kStoredExecutive = 18,
    kStoredCalculation = 19,
    kStoredConstant = 20,
    kStoredSingleRowList = 21,
    kStoredObject = 22,
};

// The tag cell of a list held by id: kind 7, stored type 14.
constexpr qbyte kCellListById = 0xEE;
// The handle-table kind of lists that packed records refer to by id.
constexpr qulong kListIdHandleKind = 33; // VX_HANDLE_KIND_USER + 1

// Markers and header lengths of the flattened forms.
constexpr qbyte kFlatListMarker = 0x82;
constexpr qbyte kFlatRdefMarker = 0x81;
constexpr qlong kFlatListHeaderLength = 32;
constexpr qlong kFlatRdefHeaderLength = 22;

// Largest byte count that row stores and records may reach.
constexpr qlong kRowStoreLimit = 0x7F000000;
// Row size of a fixed-size list whose definition has a variable column.
constexpr qlong kRowSizeUnstorable = 2147483632;
// Row sizes of an empty row in list types 1 and 2.
constexpr qlong kEmptyRowSize = 3;
constexpr qlong kEmptyTextRowSize = 11;
// Header size of every text-list row.
constexpr qlong kTextRowHeaderSize = 9;
// Nesting of lists, rows and definitions that the readers accept.
constexpr int kFlatNestingLimit = 24;

// ---------------------------------------------------------------------------
// Compact lengths: one byte below 254; 254 and 16 bits; 255 and 32 bits.

qlong compactLengthSize(qlong length);
// Writes the compact length; returns the bytes written (1, 3 or 5).
qlong writeCompactLength(qlong length, qbyte* out);
// Reads a compact length from at most available bytes. False when the
// bytes end inside it or the 32-bit form is above 0x7FFFFFFF.
bool readCompactLength(const qbyte* bytes, qlong available, qlong& length, qlong& used);
// The same at an offset of a block, checked against the block's used length.
bool readCompactLengthAt(const qbyte* block, qlong blockLength, qlong offset, qlong& length, qlong& used);

// ---------------------------------------------------------------------------
// Stored types.

// The fixed data size of a stored type; 0 for the variable-size types and
// for codes without a fixed size.
constexpr qlong storedTypeSize(qshort storedType)
{
    switch (storedType) {
    case kStoredDouble:
    case kStoredDateTime:
        return 8;
    case kStoredInteger:
    case kStoredHundredths:
    case kStoredLongInteger:
    case kStoredDate:
        return 4;
    case kStoredByte:
    case kStoredBoolean:
        return 1;
    case kStoredTime:
    case kStoredShort:
    case kStoredCalculation:
    case kStoredConstant:
    case 36:
    case 37:
        return 2;
    case 39:
        return 10;
    default:
        if (storedType >= 40 && storedType <= 59)
            return 6;
        if (storedType >= 60 && storedType <= 79)
            return 4;
        return 0;
    }
}
// Size of the cell at bytes (tag and data); -1 when it runs past available.
qlong cellSize(const qbyte* bytes, qlong available);

// ---------------------------------------------------------------------------
// What a cell's tag says of the cell: every reader of packed records (the
// row's scan, the check of records from outside, the list cursors) steps
// over cells by this one table, so that all of them measure a cell alike.

// What a cell holds as a cursor reads it.
enum class CellRead : qbyte {
    Empty, // an empty value of the column's type (an integer reads 0)
    Null,
    Integer,
    Number,
    Boolean,
    Date,
    Text, // encoded bytes: UTF-8 or the 8-bit set, as the list holds text
    Binary,
    Other, // read it through the list
};

// A tag's step: the size of its cell where the tag alone fixes it (1 to
// 9), else one of the marks below, and what the cell holds.
struct CellTagStep {
    qbyte size = 0;
    CellRead read = CellRead::Other;
};
// Sizes from kCellStepMarks on are marks: one comparison tells a walk that
// the cell needs more than its size.
constexpr qbyte kCellStepMarks = 0xFC;
constexpr qbyte kCellStepListById = 0xFC; // 6 bytes; never comes from outside
constexpr qbyte kCellStepFromLength = 0xFD; // a compact length follows the tag
constexpr qbyte kCellStepRun = 0xFE; // empty or null columns, their count next (2 bytes)
constexpr qbyte kCellStepEnd = 0xFF; // this and every further column empty (1 byte)

// The bytes of a cell whose step is a mark other than kCellStepFromLength.
constexpr qlong markedCellSize(qbyte mark)
{
    constexpr qbyte kSizes[4] = { 6, 0, 2, 1 }; // by id, (from length), run, end tag
    return kSizes[(mark - kCellStepMarks) & 3];
}

namespace packed_cell_steps {

// What a cell of a tag holds (runs and the end tag are read by the walk).
constexpr CellRead readOfTag(qbyte tag)
{
    const qbyte kind = cellKindOf(tag);
    const qbyte stored = cellStoredTypeOf(tag);
    if (kind == kCellKindVariable && storedTypeSize(stored) > 0)
        return CellRead::Other; // a fixed-size value written with a length
    switch (kind) {
    case kCellKindEmpty0:
    case kCellKindEmpty:
    case kCellKindReserved:
        return stored == kStoredCalculation ? CellRead::Other : CellRead::Empty;
    case kCellKindNull:
        return stored == kStoredCalculation ? CellRead::Other : CellRead::Null;
    case kCellKindOne:
        return CellRead::Integer;
    case kCellKindFixed:
        switch (stored) {
        case kStoredDouble:
        case kStoredHundredths:
            return CellRead::Number;
        case kStoredInteger:
        case kStoredLongInteger:
        case kStoredConstant:
        case kStoredShort:
        case kStoredByte:
            return CellRead::Integer;
        case kStoredBoolean:
            return CellRead::Boolean;
        case kStoredDate:
        case kStoredTime:
        case kStoredDateTime:
            return CellRead::Date;
        case kStoredCalculation:
            return CellRead::Other;
        default:
            return CellRead::Empty;
        }
    case kCellKindVariable:
        if (stored == kStoredCharacter || stored == kStoredCharacterSet1)
            return CellRead::Text;
        return stored == kStoredBinary ? CellRead::Binary : CellRead::Other;
    default:
        return CellRead::Other;
    }
}

// The size of a cell of a tag, or its mark.
constexpr qbyte sizeOfTag(qbyte tag)
{
    const qbyte kind = cellKindOf(tag);
    const qbyte stored = cellStoredTypeOf(tag);
    if (stored == kStoredNone)
        return kind <= kCellKindNull ? kCellStepRun : kCellStepEnd;
    switch (kind) {
    case kCellKindFixed:
        return static_cast<qbyte>(1 + storedTypeSize(stored));
    case kCellKindVariable:
        return kCellStepFromLength;
    case kCellKindReserved:
        return 5;
    case kCellKindListById:
        return kCellStepListById;
    default:
        return 1; // the tag alone: an empty or null value, the integer 1
    }
}

struct Table {
    CellTagStep steps[256];
};
constexpr Table makeTable()
{
    Table table {};
    for (int tag = 0; tag < 256; ++tag)
        table.steps[tag] = { sizeOfTag(static_cast<qbyte>(tag)), readOfTag(static_cast<qbyte>(tag)) };
    return table;
}

} // namespace packed_cell_steps

inline constexpr packed_cell_steps::Table kCellTags = packed_cell_steps::makeTable();

// Size of the cell at bytes, as cellSize gives it, with the common cells
// (fixed values, runs, end tags, variable values with a one-byte length)
// measured inline: for the scans that step over every cell of a row.
inline qlong quickCellSize(const qbyte* bytes, qlong available)
{
    if (available < 1)
        return -1;
    qlong size = kCellTags.steps[bytes[0]].size;
    if (size >= kCellStepMarks) {
        if (size != kCellStepFromLength)
            size = markedCellSize(static_cast<qbyte>(size));
        else if (available >= 2 && bytes[1] <= 253)
            size = 2 + bytes[1];
        else
            return cellSize(bytes, available);
    }
    return size <= available ? size : -1;
}

// One walk over the cells of a packed record, as a row's scan steps over
// them: it stops at an end tag, at a cell that runs past the end (the scan
// ends the record there) or at the end, and returns where it stopped. The
// visitor is told of each cell in turn and stops the walk by answering
// false (the walk then returns that cell's offset):
//   cell(offset, step)            a value cell (size known to fit)
//   run(offset, count, step)      a run of count empty or null columns
//   listById(offset)              a list held by id (6 bytes)
//
// The rows of a list mostly hold the same kind of cell in each column, so
// a walker remembers each cell's tag and step from the record walked
// before (RememberedCell): where the tag is the one remembered, the
// step is known without the table look-up that waits on the tag, and the
// next cell's place is found sooner.
struct RememberedCell {
    static constexpr qushort kNoTag = 0x100; // equals no tag byte
    qushort tag = kNoTag;
    CellTagStep step {};
};

// A visitor that steps over every cell: visitors derive from it and hide
// what they look at.
struct PackedCellVisitor {
    bool cell(qlong /*offset*/, CellTagStep /*step*/) { return true; }
    bool run(qlong /*offset*/, qbyte /*count*/, CellTagStep /*step*/) { return true; }
    bool listById(qlong /*offset*/) { return true; }
};

// cells points to count + 1 entries: the last is never written, so that
// cells past the remembered ones meet an entry that no tag equals.
template <class Visitor>
qlong walkPackedCells(
    const qbyte* record, qlong start, qlong end, RememberedCell* cells, size_t count, Visitor& visitor)
{
    const qbyte* cell = record + start;
    const qbyte* const stop = record + end;
    RememberedCell* last = cells;
    RememberedCell* const unremembered = cells + count;
    while (cell < stop) {
        const qbyte tag = *cell;
        if (last->tag == tag) {
            // Only cells that the tag alone measures are remembered: the
            // next cell's place is known without any further look-up.
            const CellTagStep step = last->step;
            ++last;
            if (step.size > stop - cell || !visitor.cell(static_cast<qlong>(cell - record), step))
                break;
            cell += step.size;
            continue;
        }
        const CellTagStep step = kCellTags.steps[tag];
        ptrdiff_t size = step.size;
        if (last != unremembered) {
            last->tag = size < kCellStepMarks ? tag : RememberedCell::kNoTag;
            last->step = step;
            ++last;
        }
        const ptrdiff_t available = stop - cell;
        if (size >= kCellStepMarks) {
            if (size == kCellStepFromLength) {
                size = available >= 2 && cell[1] <= 253 ? 2 + cell[1] : cellSize(cell, static_cast<qlong>(available));
                if (size < 0)
                    break; // its length runs past the end
            } else if (size == kCellStepEnd) {
                break;
            } else if (size == kCellStepRun) {
                if (available < 2 || !visitor.run(static_cast<qlong>(cell - record), cell[1], step))
                    break;
                cell += 2;
                continue;
            } else {
                if (available < 6 || !visitor.listById(static_cast<qlong>(cell - record)))
                    break;
                cell += 6;
                continue;
            }
        }
        // A cell that runs past the end ends the walk.
        if (size > available || !visitor.cell(static_cast<qlong>(cell - record), step))
            break;
        cell += size;
    }
    return static_cast<qlong>(cell - record);
}

// The walk of a single record, with nothing remembered.
template <class Visitor> qlong walkPackedCells(const qbyte* record, qlong start, qlong end, Visitor& visitor)
{
    RememberedCell none;
    return walkPackedCells(record, start, end, &none, 0, visitor);
}

// ---------------------------------------------------------------------------
// Row records inside a list.

// Header size for a record of total length L (h = 1, 2, 3 or 5).
qlong rowHeaderSizeFor(qlong recordLength);
// Header size of a record whose cells (end tag included) take cellBytes.
qlong rowHeaderSizeForCells(qlong cellBytes);
// The total length a row record of at least 3 bytes states in its header;
// -1 when the header is not one of the forms (h = 1, 2, 3, 5 or 9) or runs
// past available.
inline qlong statedRowLength(const qbyte* record, qlong available)
{
    const qbyte header = record[0];
    if (header == 2)
        return record[2]; // the common record: its length in a byte
    if (header == 1)
        return 3;
    if (header == 3)
        return available < 4 ? -1 : static_cast<qlong>(readU16BE(record + 2));
    if ((header != 5 && header != kTextRowHeaderSize) || available < 6)
        return -1;
    const qulong value = readU32BE(record + 2);
    return value > 0x7FFFFFFFu ? -1 : static_cast<qlong>(value);
}
// The same for a record of any length (-1 below 3 bytes).
inline qlong rowBlockSize(const qbyte* record, qlong available)
{
    return available < 3 ? -1 : statedRowLength(record, available);
}
// The length of the row record at offset in rows of rowsLength bytes: what
// its header states, or -1 when the offset lies outside the rows, the
// header is not one of the forms, or the record is shorter than minimum
// (at least an empty row's 3 bytes) or runs past the end of the rows.
// Every reader of a list's records finds them by it: the store, the
// cursors, the check of rows read from bytes.
inline qlong rowRecordLength(const qbyte* rows, qlong rowsLength, qlong offset, qlong minimum = kEmptyRowSize)
{
    // One comparison for an offset below 0 or too near the end.
    if (rowsLength < 3 || static_cast<qulong>(offset) > static_cast<qulong>(rowsLength - 3))
        return -1;
    const qlong available = rowsLength - offset;
    const qlong length = statedRowLength(rows + offset, available);
    return length >= minimum && length <= available ? length : -1;
}
// Writes h, keeps the flags byte, and writes the length field.
void writeRowBlockSize(qbyte* record, qlong headerSize, qlong recordLength);

// 32-bit big-endian length fields of the flattened headers.
qlong readBlockLength(const qbyte* bytes);
void writeBlockLength(qlong length, qbyte* bytes);

// 8-byte little-endian double and 32-bit little-endian value. Reading a
// double is inline: the cell readers read one per number cell.
inline double readDoubleLE(const qbyte* bytes)
{
    uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bits, bytes, 8);
    } else {
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | bytes[i];
    }
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}
void writeDoubleLE(double value, qbyte* bytes);
qlong readLongLE(const qbyte* bytes);
void writeLongLE(qlong value, qbyte* bytes);
