#include "tulbmain/packed_row_cells.h"

#include <algorithm>

void PackedRowCells::setColumns(qshort count)
{
    m_columnCount = count < 0 ? 0 : count;
    m_cells.assign(static_cast<size_t>(m_columnCount) + 1, Cell { { 0 }, 0, CellRead::Other });
    m_throughList.clear();
    m_record = nullptr;
    m_length = 0;
}

void PackedRowCells::readThroughList(qshort column)
{
    if (column >= 1 && column <= m_columnCount
        && std::find(m_throughList.begin(), m_throughList.end(), column) == m_throughList.end()) {
        m_throughList.push_back(column);
        m_cells[static_cast<size_t>(column)].read = CellRead::Other;
    }
}

void PackedRowCells::readAllThroughList()
{
    m_record = nullptr;
    m_length = 0;
    for (Cell& cell : m_cells)
        cell.read = CellRead::Other;
}

void PackedRowCells::place(Cell& cell, const qbyte* bytes, CellTagStep step)
{
    cell.read = step.read;
    switch (step.read) {
    case CellRead::Integer:
        if (cellKindOf(bytes[0]) == kCellKindOne) {
            cell.integer = 1;
            break;
        }
        switch (cellStoredTypeOf(bytes[0])) {
        case kStoredByte:
            cell.integer = bytes[1];
            break;
        case kStoredShort:
        case kStoredConstant:
            cell.integer = static_cast<qshort>(readU16BE(bytes + 1));
            break;
        default:
            cell.integer = static_cast<qlong>(readU32BE(bytes + 1));
            break;
        }
        break;
    case CellRead::Boolean:
        cell.integer = bytes[1];
        break;
    case CellRead::Number:
        if (cellStoredTypeOf(bytes[0]) == kStoredHundredths)
            cell.number = static_cast<qlong>(readU32BE(bytes + 1)) / 100.0;
        else
            cell.number = readDoubleLE(bytes + 1);
        break;
    case CellRead::Date:
        setDate(cell, readPackedDate<PackedDate>(cellStoredTypeOf(bytes[0]), bytes + 1));
        break;
    default:
        break;
    }
}

bool PackedRowCells::read(const qbyte* record, qlong length)
{
    if (!record || length < 2) {
        readAllThroughList();
        return false;
    }
    m_record = record;
    m_length = length;
    // One step a cell while the cells are common ones that fit the record;
    // the first that is not (a run, an end tag, a long length, a cell that
    // runs past the end) and every one after it are placed by the walk.
    const qbyte* at = record + 1 + record[0];
    const qbyte* const stop = record + length;
    Cell* cell = m_cells.data() + 1;
    Cell* const end = cell + m_columnCount;
    for (; cell != end && at < stop; ++cell) {
        const ptrdiff_t available = stop - at;
        ptrdiff_t size = 0;
        switch (static_cast<qbyte>(static_cast<qbyte>(packed_row_steps::kPlaceCodes.codes[at[0]]) & 15)) {
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Integer32):
            if (available >= 5) {
                cell->integer = static_cast<qlong>(readU32BE(at + 1));
                cell->read = CellRead::Integer;
                size = 5;
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Byte):
            if (available >= 2) {
                cell->integer = at[1];
                cell->read = CellRead::Integer;
                size = 2;
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Short):
            if (available >= 3) {
                cell->integer = static_cast<qshort>(readU16BE(at + 1));
                cell->read = CellRead::Integer;
                size = 3;
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Double):
            if (available >= 9) {
                cell->number = readDoubleLE(at + 1);
                cell->read = CellRead::Number;
                size = 9;
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Hundredths):
            if (available >= 5) {
                cell->number = static_cast<qlong>(readU32BE(at + 1)) / 100.0;
                cell->read = CellRead::Number;
                size = 5;
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Boolean):
            if (available >= 2) {
                cell->integer = at[1];
                cell->read = CellRead::Boolean;
                size = 2;
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Date):
            if (available >= 5) {
                setDate(*cell, readPackedDate<PackedDate>(kStoredDate, at + 1));
                cell->read = CellRead::Date;
                size = 5;
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Time):
            if (available >= 3) {
                setDate(*cell, readPackedDate<PackedDate>(kStoredTime, at + 1));
                cell->read = CellRead::Date;
                size = 3;
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::DateTime):
            if (available >= 9) {
                setDate(*cell, readPackedDate<PackedDate>(kStoredDateTime, at + 1));
                cell->read = CellRead::Date;
                size = 9;
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Text):
            if (available >= 2 && at[1] <= 253 && 2 + at[1] <= available) {
                cell->bytes = at + 2;
                cell->length = at[1];
                cell->read = CellRead::Text;
                size = 2 + at[1];
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Binary):
            if (available >= 2 && at[1] <= 253 && 2 + at[1] <= available) {
                cell->bytes = at + 2;
                cell->length = at[1];
                cell->read = CellRead::Binary;
                size = 2 + at[1];
            }
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::One):
            cell->integer = 1;
            cell->read = CellRead::Integer;
            size = 1;
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Empty):
            cell->read = CellRead::Empty;
            size = 1;
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Null):
            cell->read = CellRead::Null;
            size = 1;
            break;
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Tag): {
            const CellTagStep step = kCellTags.steps[at[0]];
            if (step.size <= available) {
                place(*cell, at, step);
                size = step.size;
            }
            break;
        }
        case static_cast<qbyte>(packed_row_steps::PlaceCode::Walk):
            break;
        }
        if (size == 0)
            break;
        at += size;
    }
    if (cell != end) [[unlikely]]
        walkFrom(static_cast<qshort>(cell - m_cells.data()), static_cast<qlong>(at - record));
    for (const qshort column : m_throughList)
        m_cells[static_cast<size_t>(column)].read = CellRead::Other;
    return true;
}
void PackedRowCells::walkFrom(qshort column, qlong offset)
{
    // One pass: each column's cell, where it lies and what it holds, until
    // the columns are all placed or the walk stops.
    struct Placing : PackedCellVisitor {
        const qbyte* record;
        qlong length;
        Cell* cells;
        qshort column;
        qshort count;
        bool cell(qlong offset, CellTagStep step)
        {
            Cell& cell = cells[column];
            const qbyte* bytes = record + offset;
            if (step.size < kCellStepMarks) {
                place(cell, bytes, step);
            } else {
                // A compact length and bytes, measured whole inside the
                // record by the walk.
                cell.read = step.read;
                if (step.read == CellRead::Text || step.read == CellRead::Binary) {
                    qlong size = 0;
                    qlong used = 0;
                    if (readCompactLength(bytes + 1, length - offset - 1, size, used)) {
                        cell.bytes = bytes + 1 + used;
                        cell.length = size;
                    } else {
                        cell.bytes = nullptr;
                        cell.length = 0;
                    }
                }
            }
            return ++column <= count;
        }
        // A run of columns (none when its count is 0).
        bool run(qlong /*offset*/, qbyte n, CellTagStep step)
        {
            for (; n > 0 && column <= count; --n, ++column)
                cells[column].read = step.read;
            return column <= count;
        }
        bool listById(qlong /*offset*/)
        {
            cells[column].read = CellRead::Other;
            return ++column <= count;
        }
    };
    Placing placing;
    placing.record = m_record;
    placing.length = m_length;
    placing.cells = m_cells.data();
    placing.column = column;
    placing.count = m_columnCount;
    walkPackedCells(m_record, offset, m_length, placing);
    // The columns past the end tag are empty.
    for (qshort rest = placing.column; rest <= m_columnCount; ++rest)
        m_cells[static_cast<size_t>(rest)].read = CellRead::Empty;
}
