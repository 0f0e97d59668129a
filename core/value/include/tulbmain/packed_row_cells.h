#pragma once

// The cells of one packed row record, read where they lie: the record's
// cells are stepped over once, and each cell is then answered from its
// bytes without making a value. This is the reading part of the list
// cursors: ListCursor (tulbmain/list_cursor.h) reads a list's store with it,
// and the desktop externals' cursor reads the list image their host hands
// them, whose rows are the same records. The header needs no value or list
// type, so both compile it.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "common/byte_order.h"
#include "common/qtypes.h"
#include "tulbmain/packed_cells.h"

// The date, time or date-and-time of a packed cell's data (stored types 8,
// 9 and 10), as the row's own reading makes it, into any record with the
// fields of the 12-byte date record (datestamptype, and the desktop
// externals' datestamp). A reader that knows the stored type takes its
// form's reader alone, inline.
template <class Date> Date readPackedDay(const qbyte* data)
{
    Date date {};
    date.year = static_cast<qshort>(readU16BE(data));
    date.month = data[2];
    date.day = data[3];
    date.hasDate = date.month != 0;
    return date;
}
template <class Date> Date readPackedTime(const qbyte* data)
{
    Date date {};
    if (data[0] != 0) {
        date.hour = static_cast<qbyte>(data[0] - 1);
        date.minute = data[1];
        date.hasTime = 1;
    }
    return date;
}
template <class Date> Date readPackedDateTime(const qbyte* data)
{
    Date date {};
    const qushort year = readU16BE(data);
    if (year != 0) {
        date.year = static_cast<qshort>(year - 1);
        date.month = data[2];
        date.day = data[3];
        date.hasDate = 1;
    }
    if (data[4] != 0) {
        date.hour = static_cast<qbyte>(data[4] - 1);
        date.minute = data[5];
        date.hasTime = 1;
    }
    if (data[6] != 0) {
        date.second = static_cast<qbyte>(data[6] - 1);
        date.hasSeconds = 1;
    }
    if (data[7] != 0) {
        date.hundredths = static_cast<qbyte>(data[7] - 1);
        date.hasHundredths = 1;
    }
    return date;
}
template <class Date> Date readPackedDate(qbyte storedType, const qbyte* data)
{
    switch (storedType) {
    case kStoredDate:
        return readPackedDay<Date>(data);
    case kStoredTime:
        return readPackedTime<Date>(data);
    default:
        return readPackedDateTime<Date>(data);
    }
}

namespace packed_row_steps {

// How PackedRowCells places a cell of each tag, from the one table every
// reader steps by: the cells a list's rows mostly hold are placed by their
// code alone; Walk hands the cell and the rest of the row to the walk. The
// codes are the 16 values of 4 bits, so that a switch over all of them needs
// no test of its range.
enum class PlaceCode : qbyte {
    Walk, // a run, an end tag, a list by id, a compact length (text,
          // binary, any other) that is not Text or Binary
    Tag, // any other cell its tag measures: placed through the table
    Integer32, // 4 bytes
    Byte, // 1 byte
    Short, // 2 bytes, signed
    Double, // 8 bytes
    Hundredths, // 4 bytes
    Boolean, // 1 byte
    Date, // 4 bytes
    Time, // 2 bytes
    DateTime, // 8 bytes
    Text, // a compact length and bytes
    Binary, // a compact length and bytes
    One, // the tag alone: the integer 1
    Empty, // the tag alone
    Null, // the tag alone
};

constexpr PlaceCode placeCodeOf(qbyte tag)
{
    const CellTagStep step = kCellTags.steps[tag];
    const qbyte kind = cellKindOf(tag);
    const qbyte stored = cellStoredTypeOf(tag);
    if (step.size == kCellStepFromLength) {
        if (step.read == CellRead::Text)
            return PlaceCode::Text;
        return step.read == CellRead::Binary ? PlaceCode::Binary : PlaceCode::Walk;
    }
    if (step.size >= kCellStepMarks)
        return PlaceCode::Walk;
    switch (step.read) {
    case CellRead::Integer:
        if (kind == kCellKindOne && step.size == 1)
            return PlaceCode::One;
        if (kind == kCellKindFixed && (stored == kStoredInteger || stored == kStoredLongInteger) && step.size == 5)
            return PlaceCode::Integer32;
        if (kind == kCellKindFixed && stored == kStoredByte && step.size == 2)
            return PlaceCode::Byte;
        if (kind == kCellKindFixed && (stored == kStoredShort || stored == kStoredConstant) && step.size == 3)
            return PlaceCode::Short;
        return PlaceCode::Tag;
    case CellRead::Number:
        if (stored == kStoredDouble && step.size == 9)
            return PlaceCode::Double;
        return stored == kStoredHundredths && step.size == 5 ? PlaceCode::Hundredths : PlaceCode::Tag;
    case CellRead::Boolean:
        return step.size == 2 ? PlaceCode::Boolean : PlaceCode::Tag;
    case CellRead::Date:
        if (stored == kStoredDate && step.size == 5)
            return PlaceCode::Date;
        if (stored == kStoredTime && step.size == 3)
            return PlaceCode::Time;
        return stored == kStoredDateTime && step.size == 9 ? PlaceCode::DateTime : PlaceCode::Tag;
    case CellRead::Empty:
        return step.size == 1 ? PlaceCode::Empty : PlaceCode::Tag;
    case CellRead::Null:
        return step.size == 1 ? PlaceCode::Null : PlaceCode::Tag;
    default:
        return PlaceCode::Tag;
    }
}

struct PlaceCodes {
    PlaceCode codes[256];
};
constexpr PlaceCodes makePlaceCodes()
{
    PlaceCodes table {};
    for (int tag = 0; tag < 256; ++tag)
        table.codes[tag] = placeCodeOf(static_cast<qbyte>(tag));
    return table;
}
inline constexpr PlaceCodes kPlaceCodes = makePlaceCodes();

// The common tags have their codes.
static_assert(kPlaceCodes.codes[cellTag(kCellKindFixed, kStoredInteger)] == PlaceCode::Integer32);
static_assert(kPlaceCodes.codes[cellTag(kCellKindFixed, kStoredDouble)] == PlaceCode::Double);
static_assert(kPlaceCodes.codes[cellTag(kCellKindVariable, kStoredCharacter)] == PlaceCode::Text);
static_assert(kPlaceCodes.codes[cellTag(kCellKindOne, kStoredByte)] == PlaceCode::One);
static_assert(kPlaceCodes.codes[cellTag(kCellKindFixed, kStoredByte)] == PlaceCode::Byte);
static_assert(kPlaceCodes.codes[cellTag(kCellKindFixed, kStoredShort)] == PlaceCode::Short);
static_assert(static_cast<qbyte>(PlaceCode::Null) == 15);
static_assert(kPlaceCodes.codes[cellTag(kCellKindEmpty, kStoredInteger)] == PlaceCode::Empty);

// A cell placed through the table holds nothing that a typed read answers
// (an empty or null value of another stored type, a reserved cell, a
// calculation): what it reads as follows from its tag, so a next row whose
// cell has the same tag only steps over it.
constexpr bool tagCellsHoldNoValue()
{
    for (int tag = 0; tag < 256; ++tag) {
        const CellRead read = kCellTags.steps[tag].read;
        if (kPlaceCodes.codes[tag] == PlaceCode::Tag && read != CellRead::Empty && read != CellRead::Null
            && read != CellRead::Other)
            return false;
    }
    return true;
}
static_assert(tagCellsHoldNoValue());

} // namespace packed_row_steps

// A packed cell's date as the list cursors hand it out: the fields of the
// 12-byte date record, in its order, so that a cursor's date is copied
// whole into the caller's record.
struct PackedDate {
    qshort year;
    qbyte month;
    qbyte day;
    qbyte hour;
    qbyte minute;
    qbyte second;
    qbyte hundredths;
    qbool hasDate;
    qbool hasTime;
    qbool hasSeconds;
    qbool hasHundredths;
};

// True when Date lays out its fields as PackedDate does.
template <class Date> constexpr bool isPackedDateLayout()
{
    return sizeof(Date) == sizeof(PackedDate)
        && std::is_trivially_copyable_v<Date> && offsetof(Date, year) == offsetof(PackedDate, year)
        && offsetof(Date, month) == offsetof(PackedDate, month) && offsetof(Date, day) == offsetof(PackedDate, day)
        && offsetof(Date, hour) == offsetof(PackedDate, hour) && offsetof(Date, minute) == offsetof(PackedDate, minute)
        && offsetof(Date, second) == offsetof(PackedDate, second)
        && offsetof(Date, hundredths) == offsetof(PackedDate, hundredths)
        && offsetof(Date, hasDate) == offsetof(PackedDate, hasDate)
        && offsetof(Date, hasTime) == offsetof(PackedDate, hasTime)
        && offsetof(Date, hasSeconds) == offsetof(PackedDate, hasSeconds)
        && offsetof(Date, hasHundredths) == offsetof(PackedDate, hasHundredths);
}

class PackedRowCells {
public:
    // Sets the number of columns; every cell then reads Other until a
    // record is read.
    void setColumns(qshort count);
    qshort columnCount() const { return m_columnCount; }
    // Marks a column whose cells are always read through the list (a
    // long-integer column reads 0 whatever its record holds).
    void readThroughList(qshort column);

    // Reads the cells of a record (h, h header bytes, cells, end tag) of
    // length bytes, as the row's own scan finds them: runs of empty or null
    // columns cover several columns, the end tag all further ones, and a
    // cell that runs past the record ends it. False, with every cell read
    // Other, when there is no record (fewer than 2 bytes).
    //
    // The record is stepped over once, and each column's cell is placed
    // then into the row's array of cells with what the typed reads answer:
    // the integer, the number, the date, or where the bytes lie and how many
    // there are. The common cells (integers, numbers, booleans,
    // dates, texts and binary values of a one-byte length) are placed by
    // their tag alone; any other cell, and every cell from a run or an end
    // tag on, by the walk that every reader of records shares.
    bool read(const qbyte* record, qlong length) { return readSameShape(record, length) || readRest(); }
    // Every cell reads Other (the row is read through the list).
    void readAllThroughList();

    // The readers below are inline and index the row's array: a caller
    // reading every cell of a list makes one or two of them per cell, and a
    // caller that switches on read() first lets the compiler drop each
    // reader's own test of the cell's kind.
    CellRead read(qshort column) const
    {
        const CellRead read = cellOf(column).read;
        // Every cell holds one of the values: a caller's switch over them
        // needs no test of the range.
        if (read > CellRead::Other)
            __builtin_unreachable();
        return read;
    }
    // Integer and Empty (0), Boolean (0, 1 or 2 as stored).
    qlong integer(qshort column) const
    {
        const Cell& cell = cellOf(column);
        return cell.read == CellRead::Integer || cell.read == CellRead::Boolean ? cell.integer : 0;
    }
    // Number: the value (its places are the column's).
    double number(qshort column) const
    {
        const Cell& cell = cellOf(column);
        return cell.read == CellRead::Number ? cell.number : 0;
    }
    // Date: the date, time or both, into a 12-byte date record.
    template <class Date> Date date(qshort column) const
    {
        static_assert(isPackedDateLayout<Date>(), "a date record of the 12-byte layout");
        const Cell& cell = cellOf(column);
        Date date {};
        if (cell.read == CellRead::Date)
            std::memcpy(&date, &cell, sizeof date);
        return date;
    }
    // Text and Binary: the bytes (null and 0 for any other cell). The read
    // measured each such cell whole inside the record.
    const qbyte* bytes(qshort column, qlong& length) const
    {
        const Cell& cell = cellOf(column);
        if (cell.read != CellRead::Text && cell.read != CellRead::Binary) {
            length = 0;
            return nullptr;
        }
        length = cell.length;
        return cell.bytes;
    }

private:
    // One column's cell in the record read last: what it reads as, and
    // what the typed read of that kind answers, in 16 bytes. Cell 0 and the
    // cell after the last column's stand for every column out of range and
    // always read Other.
    struct Cell {
        union {
            qlong integer; // Integer, Boolean
            double number; // Number
            const qbyte* bytes; // Text, Binary
        };
        // Text, Binary: the byte count.
        qlong length;
        CellRead read;
        // The tag the column's cell had in the record read last, and how
        // it was placed: a next row whose cell has the same tag is placed
        // by the same step, and what it reads as stays.
        qbyte tag;
        packed_row_steps::PlaceCode step;
        // A text or binary cell of the shape: the bytes the cells after it
        // need, up to the next one's length or the shape's end.
        qbyte reachAfter;
    };
    // A Date cell keeps its PackedDate in the first 12 bytes of the cell
    // (the value and the length).
    static_assert(sizeof(Cell) == 16 && std::is_standard_layout_v<Cell> && offsetof(Cell, length) == 8
        && offsetof(Cell, read) >= sizeof(PackedDate));
    static void setDate(Cell& cell, const PackedDate& date) { std::memcpy(&cell, &date, sizeof date); }
    // The dates of the three forms as readPackedDay, readPackedTime and
    // readPackedDateTime make them, each written as the two stores (the
    // fields, the flags) that a reader of the whole date loads it by, and
    // worked out in two registers, so that the row's steps keep theirs.
    static constexpr bool kDatesInRegisters = std::endian::native == std::endian::little
        && offsetof(PackedDate, year) == 0 && offsetof(PackedDate, month) == 2 && offsetof(PackedDate, day) == 3
        && offsetof(PackedDate, hour) == 4 && offsetof(PackedDate, minute) == 5 && offsetof(PackedDate, second) == 6
        && offsetof(PackedDate, hundredths) == 7 && offsetof(PackedDate, hasDate) == 8
        && offsetof(PackedDate, hasTime) == 9 && offsetof(PackedDate, hasSeconds) == 10
        && offsetof(PackedDate, hasHundredths) == 11 && sizeof(PackedDate) == 12;
    static void storeDate(Cell& cell, uint64_t fields, uint32_t flags)
    {
        auto* raw = reinterpret_cast<qbyte*>(&cell);
        std::memcpy(raw, &fields, sizeof fields);
        std::memcpy(raw + sizeof fields, &flags, sizeof flags);
    }
    static void setDay(Cell& cell, const qbyte* data)
    {
        if constexpr (kDatesInRegisters) {
            // The year's two bytes swapped in place; month and day stay.
            uint32_t bytes = 0;
            std::memcpy(&bytes, data, sizeof bytes);
            const auto year = static_cast<uint16_t>(bytes);
            const uint32_t fields = (bytes & 0xFFFF0000u) | static_cast<uint16_t>(year << 8 | year >> 8);
            storeDate(cell, fields, (bytes & 0x00FF0000u) != 0);
        } else {
            setDate(cell, readPackedDay<PackedDate>(data));
        }
    }
    static void setTime(Cell& cell, const qbyte* data)
    {
        if constexpr (kDatesInRegisters) {
            // An hour byte of 0: no time.
            const uint64_t hasTime = data[0] != 0;
            const uint64_t hour = data[0] - hasTime;
            const uint64_t minute = data[1] & (0 - hasTime);
            storeDate(cell, hour << 32 | minute << 40, static_cast<uint32_t>(hasTime << 8));
        } else {
            setDate(cell, readPackedTime<PackedDate>(data));
        }
    }
    static void setDateTime(Cell& cell, const qbyte* data)
    {
        if constexpr (kDatesInRegisters) {
            // A year of 0: no date; an hour, second or hundredth byte of 0:
            // none of it; each part stored plus one.
            const uint64_t year = readU16BE(data);
            const uint64_t hasDate = year != 0;
            const uint64_t dateMask = 0 - hasDate;
            const uint64_t hasTime = data[4] != 0;
            const uint64_t hasSeconds = data[6] != 0;
            const uint64_t hasHundredths = data[7] != 0;
            const uint64_t fields = (year - hasDate) | (uint64_t { data[2] } & dateMask) << 16
                | (uint64_t { data[3] } & dateMask) << 24 | (data[4] - hasTime) << 32
                | (uint64_t { data[5] } & (0 - hasTime)) << 40 | (data[6] - hasSeconds) << 48
                | (data[7] - hasHundredths) << 56;
            storeDate(
                cell, fields, static_cast<uint32_t>(hasDate | hasTime << 8 | hasSeconds << 16 | hasHundredths << 24));
        } else {
            setDate(cell, readPackedDateTime<PackedDate>(data));
        }
    }
    // Column 0 reads cell 0, any other out of range the cell after the
    // last: both always read Other.
    const Cell& cellOf(qshort column) const { return m_cells[std::min(static_cast<qushort>(column), m_lastCell)]; }
    // Places the cells of a row of the shape of the row before, by their
    // steps alone; false, with where it stopped kept, when the row is not
    // wholly of that shape or is no record. It calls nothing, so that it
    // keeps its work in the registers a call may take.
    bool readSameShape(const qbyte* record, qlong length);
    // Places the rest of the row from where readSameShape stopped.
    __attribute__((noinline)) bool readRest();
    // Places cells by their tags from cell on; returns the first cell it
    // did not place.
    Cell* readByTags(Cell* cell, const qbyte*& at, const qbyte* stop);
    // After a row that was not wholly of the shape before: the columns
    // the next row may place by the shape, and what each needs of the
    // record.
    void planShape(const Cell* placedUpTo);
    // Places a cell that its tag measures (step.size below the marks).
    static void place(Cell& cell, const qbyte* bytes, CellTagStep step);
    // Places the columns from column on with the full walk, from offset.
    void walkFrom(qshort column, qlong offset);

    qshort m_columnCount = 0;
    // The cell after the last column's.
    qushort m_lastCell = 1;
    const qbyte* m_record = nullptr;
    qlong m_length = 0;
    // Where readSameShape stopped: the first cell it did not place, and the
    // offset of its bytes in the record.
    Cell* m_stoppedAt = nullptr;
    qlong m_stoppedOffset = 0;
    // Per column, cell 0 (columns out of range), and one past the last
    // (the end of the shape's steps when the shape holds every column).
    std::vector<Cell> m_cells
        = std::vector<Cell>(2, Cell { { 0 }, 0, CellRead::Other, 0, packed_row_steps::PlaceCode::Walk, 0 });
    // The leading columns a row of the same shape places by their steps
    // (none until a row is read, or after every cell was read through the
    // list).
    qshort m_shapeColumns = 0;
    // The bytes a row of the same shape needs from its first cell on to the
    // first byte of the length of the first text or binary cell, or to the
    // last shaped column's end: checked once per row, and each text or
    // binary cell's reachAfter after it, so the fixed-size cells between
    // need no test of the record's end.
    qlong m_shapeReach = 0;
    // The columns read through the list.
    std::vector<qshort> m_throughList;
};
