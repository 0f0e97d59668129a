#include "tulbmain/packed_row_cells.h"

void PackedRowCells::setColumns(qshort count)
{
    m_columnCount = count < 0 ? 0 : count;
    const size_t size = static_cast<size_t>(m_columnCount) + 1;
    // One slot more: the tight step's end.
    m_slots.assign(size + 1, Slot {});
    m_alwaysThroughList.assign(size, 0);
    m_remembered.assign(size, RememberedCell {});
    m_record = nullptr;
    m_length = 0;
}

void PackedRowCells::readThroughList(qshort column)
{
    if (column >= 1 && column <= m_columnCount) {
        const auto index = static_cast<size_t>(column);
        m_alwaysThroughList[index] = 1;
        // The tight step leaves a column's reading as it was: this one is
        // read afresh.
        m_slots[index].read = CellRead::Other;
        m_slots[index].quickTag = kNoTag;
    }
}

void PackedRowCells::readAllThroughList()
{
    m_record = nullptr;
    m_length = 0;
    m_slots.assign(m_slots.size(), Slot {});
}

bool PackedRowCells::read(const qbyte* record, qlong length)
{
    if (!record || length < 2) {
        readAllThroughList();
        return false;
    }
    m_record = record;
    m_length = length;
    // The tight step: while each column's cell has the tag its cell had in
    // the record before, the cell reads as it did then and only its place
    // is new. at stays inside the record: a cell that ends the record is
    // placed and the loop left, the columns after it being the walk's. The
    // slot after the last column has no tag and ends the loop.
    ptrdiff_t at = 1 + record[0];
    const ptrdiff_t stop = length;
    Slot* slot = m_slots.data() + 1;
    Slot* const end = slot + m_columnCount;
    if (at < stop) {
        for (;; ++slot) {
            if (record[at] != slot->quickTag)
                break;
            ptrdiff_t next = at + slot->quickStep;
            if (slot->quickStep == kStepByLength) {
                if (at + 1 >= stop || record[at + 1] > 253)
                    break;
                next = at + 2 + record[at + 1];
            }
            if (next >= stop) {
                if (next == stop) {
                    slot->at = static_cast<qlong>(at);
                    at = next;
                    ++slot;
                }
                break;
            }
            slot->at = static_cast<qlong>(at);
            at = next;
        }
    }
    if (slot != end)
        walkFrom(static_cast<qshort>(slot - m_slots.data()), static_cast<qlong>(at));
    return true;
}

void PackedRowCells::walkFrom(qshort column, qlong offset)
{
    // One pass: each column's cell, where it lies and what it holds, until
    // the columns are all placed or the walk stops.
    struct Placing : PackedCellVisitor {
        const qbyte* record;
        Slot* slots;
        const qbyte* throughList;
        qshort column;
        qshort count;
        bool cell(qlong offset, CellTagStep step)
        {
            Slot& slot = slots[column];
            slot.at = offset;
            slot.read = throughList[column] ? CellRead::Other : step.read;
            // Cells measured by their tag alone, or by a one-byte length,
            // are stepped over by the tight step in the next record.
            if (step.size < kCellStepMarks) {
                slot.quickTag = record[offset];
                slot.quickStep = step.size;
            } else if (step.size == kCellStepFromLength) {
                slot.quickTag = record[offset];
                slot.quickStep = kStepByLength;
            } else {
                slot.quickTag = kNoTag;
            }
            return ++column <= count;
        }
        // A run of columns (none when its count is 0). A column read
        // through the list is so in a run too.
        bool run(qlong /*offset*/, qbyte n, CellTagStep step)
        {
            const qlong place = step.read == CellRead::Null ? kNullCell : kEmptyCell;
            for (; n > 0 && column <= count; --n, ++column) {
                Slot& slot = slots[column];
                slot.at = place;
                slot.read = throughList[column] ? CellRead::Other : step.read;
                slot.quickTag = kNoTag;
            }
            return column <= count;
        }
        bool listById(qlong offset)
        {
            const bool more = cell(offset, CellTagStep { 6, CellRead::Other });
            slots[column - 1].quickTag = kNoTag;
            return more;
        }
    };
    Placing placing;
    placing.record = m_record;
    placing.slots = m_slots.data();
    placing.throughList = m_alwaysThroughList.data();
    placing.column = column;
    placing.count = m_columnCount;
    // The walk starts at the column's cell: what it remembers of each cell
    // is kept from that cell on.
    const auto placed = static_cast<size_t>(column - 1);
    walkPackedCells(
        m_record, offset, m_length, m_remembered.data() + placed, static_cast<size_t>(m_columnCount) - placed, placing);
    // The columns past the end tag are empty, but for those read through the
    // list.
    for (qshort rest = placing.column; rest <= m_columnCount; ++rest) {
        Slot& slot = m_slots[static_cast<size_t>(rest)];
        slot.at = kEmptyCell;
        slot.read = m_alwaysThroughList[static_cast<size_t>(rest)] ? CellRead::Other : CellRead::Empty;
        slot.quickTag = kNoTag;
    }
}
