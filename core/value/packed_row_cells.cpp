#include "tulbmain/packed_row_cells.h"

#include "common/byte_order.h"

#include "quick_cell_size.h"

using quickcell::quickCellSize;

void PackedRowCells::setColumns(qshort count)
{
    m_columnCount = count < 0 ? 0 : count;
    const size_t size = static_cast<size_t>(m_columnCount) + 1;
    m_at.assign(size, kThroughList);
    m_alwaysThroughList.assign(size, false);
    m_reads.assign(size, CellRead::Other);
    m_record = nullptr;
    m_length = 0;
}

void PackedRowCells::readThroughList(qshort column)
{
    if (column >= 1 && column <= m_columnCount)
        m_alwaysThroughList[static_cast<size_t>(column)] = true;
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
    qlong offset = 1 + record[0];
    qshort column = 1;
    auto fill = [&](qshort count, qlong where) {
        for (; count > 0 && column <= m_columnCount; --count, ++column)
            m_at[static_cast<size_t>(column)] = where;
    };
    while (column <= m_columnCount) {
        const qlong size = offset < length ? quickCellSize(record + offset, length - offset) : -1;
        if (size < 0) {
            fill(m_columnCount, kEmptyCell);
            break;
        }
        const qbyte tag = record[offset];
        if (cellStoredTypeOf(tag) == kStoredNone) {
            if (cellKindOf(tag) <= kCellKindNull) {
                // A run of columns (none when its count is 0).
                fill(record[offset + 1], cellKindOf(tag) == kCellKindNull ? kNullCell : kEmptyCell);
                offset += 2;
                continue;
            }
            fill(m_columnCount, kEmptyCell); // the end tag
            break;
        }
        m_at[static_cast<size_t>(column++)] = offset;
        offset += size;
    }
    // What each cell holds is read once, here.
    for (qshort c = 1; c <= m_columnCount; ++c)
        m_reads[static_cast<size_t>(c)] = classify(c);
    return true;
}

CellRead PackedRowCells::classify(qshort column) const
{
    const qlong at = m_at[static_cast<size_t>(column)];
    if (at == kEmptyCell)
        return CellRead::Empty;
    if (at == kNullCell)
        return CellRead::Null;
    if (at < 0 || m_alwaysThroughList[static_cast<size_t>(column)])
        return CellRead::Other;
    const qbyte tag = m_record[at];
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

qlong PackedRowCells::integer(qshort column) const
{
    const CellRead kind = read(column);
    if (kind != CellRead::Integer && kind != CellRead::Boolean)
        return 0;
    const qlong at = m_at[static_cast<size_t>(column)];
    if (kind == CellRead::Boolean)
        return m_record[at + 1];
    const qbyte tag = m_record[at];
    if (cellKindOf(tag) == kCellKindOne)
        return 1;
    const qbyte* data = m_record + at + 1;
    switch (cellStoredTypeOf(tag)) {
    case kStoredByte:
        return data[0];
    case kStoredShort:
    case kStoredConstant:
        return static_cast<qshort>(readU16BE(data));
    default:
        return static_cast<qlong>(readU32BE(data));
    }
}

double PackedRowCells::number(qshort column) const
{
    if (read(column) != CellRead::Number)
        return 0;
    const qlong at = m_at[static_cast<size_t>(column)];
    const qbyte* data = m_record + at + 1;
    if (cellStoredTypeOf(m_record[at]) == kStoredHundredths)
        return static_cast<qlong>(readU32BE(data)) / 100.0;
    return readDoubleLE(data);
}

const qbyte* PackedRowCells::bytes(qshort column, qlong& length) const
{
    length = 0;
    const CellRead kind = read(column);
    if (kind != CellRead::Text && kind != CellRead::Binary)
        return nullptr;
    const qlong at = m_at[static_cast<size_t>(column)];
    qlong size = 0;
    qlong used = 0;
    if (!readCompactLength(m_record + at + 1, m_length - at - 1, size, used))
        return nullptr;
    length = size;
    return m_record + at + 1 + used;
}
