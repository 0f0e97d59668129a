#include "tulbmain/packed_row_cells.h"

#include "common/byte_order.h"

#include "quick_cell_size.h"

#include <array>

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

// How the scan steps over a cell of each tag: what it holds and its size
// when the tag alone fixes it, else one of the marks below.
constexpr qbyte kSizeFromLength = 0xFD; // a compact length follows the tag
constexpr qbyte kRunOfColumns = 0xFE; // empty or null columns, their count next
constexpr qbyte kEndOfCells = 0xFF;

const std::array<PackedRowCells::TagStep, 256>& tagSteps()
{
    static const std::array<PackedRowCells::TagStep, 256> table = [] {
        std::array<PackedRowCells::TagStep, 256> made {};
        for (size_t index = 0; index < made.size(); ++index) {
            const qbyte tag = static_cast<qbyte>(index);
            PackedRowCells::TagStep& step = made[index];
            step.read = cellReadOfTag(tag);
            if (cellStoredTypeOf(tag) == kStoredNone) {
                step.size = cellKindOf(tag) <= kCellKindNull ? kRunOfColumns : kEndOfCells;
            } else if (cellKindOf(tag) == kCellKindVariable) {
                step.size = kSizeFromLength;
            } else {
                // Every other cell's size is its tag's: measured on room
                // enough for the largest.
                const qbyte cell[16] = { tag };
                step.size = static_cast<qbyte>(cellSize(cell, sizeof cell));
            }
        }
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
    // Each column starts with the step of tag 0, so that every entry holds
    // the step of its tag.
    m_lastSteps.assign(size, ColumnStep { 0, tagSteps()[0] });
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
    const std::array<TagStep, 256>& steps = tagSteps();
    ColumnStep* lastSteps = m_lastSteps.data();
    qlong* at = m_at.data();
    CellRead* reads = m_reads.data();
    const qbyte* throughList = m_alwaysThroughList.data();
    const qshort count = m_columnCount;
    qlong offset = 1 + record[0];
    qshort column = 1;
    // One pass: each cell's place and what it holds. The next cell's place
    // depends on this one's size. The rows of a list mostly hold the same
    // tags column by column, so each column's step is taken from the last
    // record's cell of that column while the tags agree: the size is then
    // known before the tag is read, and the next cell's read need not wait
    // for it.
    while (column <= count && offset < length) {
        const qlong available = length - offset;
        const qbyte tag = record[offset];
        ColumnStep& last = lastSteps[column];
        if (tag != last.tag) [[unlikely]] {
            last.tag = tag;
            last.step = steps[tag];
        }
        const TagStep step = last.step;
        qlong size = step.size;
        if (size >= kSizeFromLength) {
            if (size == kEndOfCells)
                break;
            if (size == kRunOfColumns) {
                if (available < 2)
                    break; // a run cut short ends the record
                // A run of columns (none when its count is 0).
                const bool nulls = step.read == CellRead::Null;
                for (qshort n = record[offset + 1]; n > 0 && column <= count; --n, ++column) {
                    at[column] = nulls ? kNullCell : kEmptyCell;
                    reads[column] = step.read;
                }
                offset += 2;
                continue;
            }
            size = available >= 2 && record[offset + 1] <= 253 ? 2 + record[offset + 1]
                                                               : cellSize(record + offset, available);
        }
        if (size < 0 || size > available)
            break; // a cell running past the record ends it
        at[column] = offset;
        reads[column] = throughList[column] ? CellRead::Other : step.read;
        ++column;
        offset += size;
    }
    for (; column <= count; ++column) {
        at[column] = kEmptyCell;
        reads[column] = CellRead::Empty;
    }
    return true;
}
