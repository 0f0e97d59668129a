#include "tulbmain/packed_row_cells.h"

#include "common/byte_order.h"

#include "quick_cell_size.h"

#include <array>

using quickcell::quickCellSize;

namespace {

// What a cell of each tag holds (the cells a record's scan stops at: runs
// and the end tag are read by the scan itself).
CellRead cellReadOfTag(qbyte tag)
{
    const qbyte kind = cellKindOf(tag);
    const qbyte stored = cellStoredTypeOf(tag);
    if (kind == kCellKindVariable && quickcell::kFixedSizes.size[stored] > 0)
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

const std::array<CellRead, 256>& cellReadsByTag()
{
    static const std::array<CellRead, 256> table = [] {
        std::array<CellRead, 256> made {};
        for (size_t tag = 0; tag < made.size(); ++tag)
            made[tag] = cellReadOfTag(static_cast<qbyte>(tag));
        return made;
    }();
    return table;
}

} // namespace

void PackedRowCells::setColumns(qshort count)
{
    m_columnCount = count < 0 ? 0 : count;
    const size_t size = static_cast<size_t>(m_columnCount) + 1;
    m_at.assign(size, kThroughList);
    m_alwaysThroughList.assign(size, 0);
    m_reads.assign(size, CellRead::Other);
    m_record = nullptr;
    m_length = 0;
}

void PackedRowCells::readThroughList(qshort column)
{
    if (column >= 1 && column <= m_columnCount)
        m_alwaysThroughList[static_cast<size_t>(column)] = 1;
}

void PackedRowCells::readAllThroughList()
{
    m_record = nullptr;
    m_length = 0;
    m_at.assign(m_at.size(), kThroughList);
    m_reads.assign(m_reads.size(), CellRead::Other);
}

bool PackedRowCells::read(const qbyte* record, qlong length)
{
    if (!record || length < 2) {
        readAllThroughList();
        return false;
    }
    m_record = record;
    m_length = length;
    const std::array<CellRead, 256>& byTag = cellReadsByTag();
    qlong* at = m_at.data();
    CellRead* reads = m_reads.data();
    const qbyte* throughList = m_alwaysThroughList.data();
    const qshort count = m_columnCount;
    qlong offset = 1 + record[0];
    qshort column = 1;
    // One pass: each cell's place and what it holds.
    while (column <= count) {
        const qlong size = offset < length ? quickCellSize(record + offset, length - offset) : -1;
        if (size < 0)
            break; // a cell running past the record ends it
        const qbyte tag = record[offset];
        if (cellStoredTypeOf(tag) == kStoredNone) {
            if (cellKindOf(tag) > kCellKindNull)
                break; // the end tag
            // A run of columns (none when its count is 0).
            const bool nulls = cellKindOf(tag) == kCellKindNull;
            for (qshort n = record[offset + 1]; n > 0 && column <= count; --n, ++column) {
                at[column] = nulls ? kNullCell : kEmptyCell;
                reads[column] = nulls ? CellRead::Null : CellRead::Empty;
            }
            offset += 2;
            continue;
        }
        at[column] = offset;
        reads[column] = throughList[column] ? CellRead::Other : byTag[tag];
        ++column;
        offset += size;
    }
    for (; column <= count; ++column) {
        at[column] = kEmptyCell;
        reads[column] = CellRead::Empty;
    }
    return true;
}
