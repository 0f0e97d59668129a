#pragma once

// The cells of one packed row record, read where they lie: the record's
// cells are stepped over once, and each cell is then answered from its
// bytes without making a value. This is the reading part of the list
// cursors: ListCursor (tulbmain/list_cursor.h) reads a list's store with it,
// and the desktop externals' cursor reads the list image their host hands
// them, whose rows are the same records. The header needs no value or list
// type, so both compile it.

#include <cstddef>
#include <vector>

#include "common/byte_order.h"
#include "common/qtypes.h"
#include "tulbmain/packed_cells.h"

// The date, time or date-and-time of a packed cell's data (stored types 8,
// 9 and 10), as the row's own reading makes it, into any record with the
// fields of the 12-byte date record (datestamptype, and the desktop
// externals' datestamp).
template <class Date> Date readPackedDate(qbyte storedType, const qbyte* data)
{
    Date date {};
    switch (storedType) {
    case kStoredDate:
        date.year = static_cast<qshort>(readU16BE(data));
        date.month = data[2];
        date.day = data[3];
        date.hasDate = date.month != 0;
        break;
    case kStoredTime:
        if (data[0] != 0) {
            date.hour = static_cast<qbyte>(data[0] - 1);
            date.minute = data[1];
            date.hasTime = 1;
        }
        break;
    default: {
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
        break;
    }
    }
    return date;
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
    bool read(const qbyte* record, qlong length);
    // Every cell reads Other (the row is read through the list).
    void readAllThroughList();

    // The readers below are inline: a caller reading every cell of a list
    // makes one or two of them per cell.
    CellRead read(qshort column) const
    {
        return column >= 1 && column <= m_columnCount ? m_reads[static_cast<size_t>(column)] : CellRead::Other;
    }
    // Integer and Empty (0), Boolean (0, 1 or 2 as stored).
    qlong integer(qshort column) const
    {
        const CellRead kind = read(column);
        if (kind != CellRead::Integer && kind != CellRead::Boolean)
            return 0;
        const qbyte* cell = m_record + m_at[static_cast<size_t>(column)];
        if (kind == CellRead::Boolean)
            return cell[1];
        if (cellKindOf(cell[0]) == kCellKindOne)
            return 1;
        switch (cellStoredTypeOf(cell[0])) {
        case kStoredByte:
            return cell[1];
        case kStoredShort:
        case kStoredConstant:
            return static_cast<qshort>(readU16BE(cell + 1));
        default:
            return static_cast<qlong>(readU32BE(cell + 1));
        }
    }
    // Number: the value (its places are the column's).
    double number(qshort column) const
    {
        if (read(column) != CellRead::Number)
            return 0;
        const qbyte* cell = m_record + m_at[static_cast<size_t>(column)];
        if (cellStoredTypeOf(cell[0]) == kStoredHundredths)
            return static_cast<qlong>(readU32BE(cell + 1)) / 100.0;
        return readDoubleLE(cell + 1);
    }
    // Date: the date, time or both, into a 12-byte date record.
    template <class Date> Date date(qshort column) const
    {
        if (read(column) != CellRead::Date)
            return Date {};
        const qlong at = m_at[static_cast<size_t>(column)];
        return readPackedDate<Date>(cellStoredTypeOf(m_record[at]), m_record + at + 1);
    }
    // Text and Binary: the bytes (null and 0 for any other cell). The read
    // measured each such cell whole inside the record.
    const qbyte* bytes(qshort column, qlong& length) const
    {
        length = 0;
        const CellRead kind = read(column);
        if (kind != CellRead::Text && kind != CellRead::Binary)
            return nullptr;
        const qbyte* cell = m_record + m_at[static_cast<size_t>(column)];
        if (cell[1] <= 253) {
            length = cell[1];
            return cell + 2;
        }
        qlong used = 0;
        const qlong at = m_at[static_cast<size_t>(column)];
        if (!readCompactLength(cell + 1, m_length - at - 1, length, used))
            return nullptr;
        return cell + 1 + used;
    }

private:
    // Where a cell lies: its offset in the record, or one of these.
    static constexpr qlong kEmptyCell = -1;
    static constexpr qlong kNullCell = -2;
    static constexpr qlong kThroughList = -3;

    qshort m_columnCount = 0;
    const qbyte* m_record = nullptr;
    qlong m_length = 0;
    std::vector<qlong> m_at; // per column (index 0 unused)
    std::vector<qbyte> m_alwaysThroughList;
    std::vector<CellRead> m_reads; // per column, for the record read
    // Each cell's tag and step in the record read last (walkPackedCells),
    // one entry more than the columns.
    std::vector<RememberedCell> m_remembered;
};
