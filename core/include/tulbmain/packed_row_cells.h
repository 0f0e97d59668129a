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
    //
    // The rows of a list mostly hold the same kind of cell in each column:
    // a column whose cell has the tag its cell had in the record read
    // before, and is measured by its tag alone or by a one-byte length, is
    // placed by one tight step that leaves what it reads as it was; the
    // first column that differs and every one after it are placed by the
    // full walk.
    bool read(const qbyte* record, qlong length);
    // Every cell reads Other (the row is read through the list).
    void readAllThroughList();

    // The readers below are inline: a caller reading every cell of a list
    // makes one or two of them per cell.
    CellRead read(qshort column) const { return slotOf(column).read; }
    // Integer and Empty (0), Boolean (0, 1 or 2 as stored).
    qlong integer(qshort column) const
    {
        const Slot& slot = slotOf(column);
        if (slot.read == CellRead::Boolean)
            return m_record[slot.at + 1];
        if (slot.read != CellRead::Integer)
            return 0;
        const qbyte* cell = m_record + slot.at;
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
        const Slot& slot = slotOf(column);
        if (slot.read != CellRead::Number)
            return 0;
        const qbyte* cell = m_record + slot.at;
        if (cellStoredTypeOf(cell[0]) == kStoredHundredths)
            return static_cast<qlong>(readU32BE(cell + 1)) / 100.0;
        return readDoubleLE(cell + 1);
    }
    // Date: the date, time or both, into a 12-byte date record.
    template <class Date> Date date(qshort column) const
    {
        const Slot& slot = slotOf(column);
        if (slot.read != CellRead::Date)
            return Date {};
        const qbyte* cell = m_record + slot.at;
        return readPackedDate<Date>(cellStoredTypeOf(cell[0]), cell + 1);
    }
    // Text and Binary: the bytes (null and 0 for any other cell). The read
    // measured each such cell whole inside the record.
    const qbyte* bytes(qshort column, qlong& length) const
    {
        length = 0;
        const Slot& slot = slotOf(column);
        if (slot.read != CellRead::Text && slot.read != CellRead::Binary)
            return nullptr;
        const qbyte* cell = m_record + slot.at;
        if (cell[1] <= 253) {
            length = cell[1];
            return cell + 2;
        }
        qlong used = 0;
        if (!readCompactLength(cell + 1, m_length - slot.at - 1, length, used))
            return nullptr;
        return cell + 1 + used;
    }

private:
    // Where a cell lies: its offset in the record, or one of these.
    static constexpr qlong kEmptyCell = -1;
    static constexpr qlong kNullCell = -2;
    static constexpr qlong kThroughList = -3;
    // A quick step: 2 and a one-byte length (else the cell's size).
    static constexpr qbyte kStepByLength = 0;
    static constexpr qushort kNoTag = 0x100; // equals no tag byte

    // One column's cell in the record read last. Slot 0 stands for every
    // column out of range: it always reads Other, and so does the slot
    // after the last column, which no tag matches.
    struct Slot {
        qlong at = kThroughList;
        // The cell's tag when the tight step may place the column's cell of
        // the next record that has the same tag (kNoTag when not), and that
        // step.
        qushort quickTag = kNoTag;
        qbyte quickStep = 0;
        CellRead read = CellRead::Other;
    };
    const Slot& slotOf(qshort column) const
    {
        const bool inRange = static_cast<qushort>(column - 1) < static_cast<qushort>(m_columnCount);
        return m_slots[inRange ? static_cast<size_t>(column) : 0];
    }
    // Places the columns from column on with the full walk, from offset.
    void walkFrom(qshort column, qlong offset);

    qshort m_columnCount = 0;
    const qbyte* m_record = nullptr;
    qlong m_length = 0;
    std::vector<Slot> m_slots = std::vector<Slot>(2); // per column, and the two above
    std::vector<qbyte> m_alwaysThroughList;
    // Each cell's tag and step in the record walked last (walkPackedCells),
    // one entry more than the columns.
    std::vector<RememberedCell> m_remembered;
};
