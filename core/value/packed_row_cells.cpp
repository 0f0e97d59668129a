#include "tulbmain/packed_row_cells.h"

void PackedRowCells::setColumns(qshort count)
{
    m_columnCount = count < 0 ? 0 : count;
    const size_t size = static_cast<size_t>(m_columnCount) + 1;
    m_at.assign(size, kThroughList);
    m_alwaysThroughList.assign(size, 0);
    m_reads.assign(size, CellRead::Other);
    m_remembered.assign(size, RememberedCell {});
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
    // One pass: each column's cell, where it lies and what it holds, until
    // the columns are all placed or the walk stops.
    struct Placing {
        qlong* at;
        CellRead* reads;
        const qbyte* throughList;
        qshort column;
        qshort count;
        bool cell(qlong offset, CellTagStep step)
        {
            at[column] = offset;
            reads[column] = throughList[column] ? CellRead::Other : step.read;
            return ++column <= count;
        }
        // A run of columns (none when its count is 0). A column read
        // through the list is so in a run too.
        bool run(qlong /*offset*/, qbyte n, CellTagStep step)
        {
            const qlong place = step.read == CellRead::Null ? kNullCell : kEmptyCell;
            for (; n > 0 && column <= count; --n, ++column) {
                at[column] = place;
                reads[column] = throughList[column] ? CellRead::Other : step.read;
            }
            return column <= count;
        }
        bool listById(qlong offset) { return cell(offset, CellTagStep { 6, CellRead::Other }); }
    };
    Placing placing { m_at.data(), m_reads.data(), m_alwaysThroughList.data(), 1, m_columnCount };
    if (m_columnCount > 0) {
        walkPackedCells(
            record, 1 + record[0], length, m_remembered.data(), static_cast<size_t>(m_columnCount), placing);
    }
    // The columns past the end tag are empty, but for those read through the
    // list.
    for (qshort column = placing.column; column <= m_columnCount; ++column) {
        const auto index = static_cast<size_t>(column);
        m_at[index] = kEmptyCell;
        m_reads[index] = m_alwaysThroughList[index] ? CellRead::Other : CellRead::Empty;
    }
    return true;
}
