#include "tulbmain/packed_row_cells.h"

#include <algorithm>

void PackedRowCells::setColumns(qshort count)
{
    m_columnCount = count < 0 ? 0 : count;
    m_lastCell = static_cast<qushort>(m_columnCount + 1);
    m_cells.assign(static_cast<size_t>(m_columnCount) + 2,
        Cell { { 0 }, 0, CellRead::Other, 0, packed_row_steps::PlaceCode::Walk, 0 });
    m_shapeColumns = 0;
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
        // The next row is placed by its tags: the column keeps Other then.
        m_shapeColumns = 0;
        m_cells[1].step = packed_row_steps::PlaceCode::Walk;
    }
}

void PackedRowCells::readAllThroughList()
{
    m_record = nullptr;
    m_length = 0;
    for (Cell& cell : m_cells)
        cell.read = CellRead::Other;
    m_shapeColumns = 0;
    m_cells[1].step = packed_row_steps::PlaceCode::Walk;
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

bool PackedRowCells::readSameShape(const qbyte* record, qlong length)
{
    using packed_row_steps::PlaceCode;
    Cell* const cells = m_cells.data();
    Cell* cell = cells + 1;
    if (!record || length < 2) [[unlikely]] {
        m_record = record;
        m_length = length;
        return false;
    }
    const qlong cellsAt = 1 + qlong { record[0] };
    // The columns of the shape of the row before (their tags as they were)
    // by their steps alone: what each reads as stays, and only what it
    // holds is placed. The bytes up to the next text or binary cell's
    // length were checked against the record's end before (the reaches).
    if (length - cellsAt >= m_shapeReach) {
        const qbyte* at = record + cellsAt;
        const qbyte* const stop = record + length;
        // The step comes first: the cell after the shape's last holds Walk,
        // so that the loop needs no other end, and its tag is not read (the
        // record may end before it).
        for (;; ++cell) {
            // Every code has its case: no test of the range.
            switch (static_cast<PlaceCode>(static_cast<qbyte>(cell->step) & 15)) {
            case PlaceCode::Integer32:
                if (at[0] != cell->tag)
                    break;
                cell->integer = static_cast<qlong>(readU32BE(at + 1));
                at += 5;
                continue;
            case PlaceCode::Byte:
            case PlaceCode::Boolean:
                if (at[0] != cell->tag)
                    break;
                cell->integer = at[1];
                at += 2;
                continue;
            case PlaceCode::Short:
                if (at[0] != cell->tag)
                    break;
                cell->integer = static_cast<qshort>(readU16BE(at + 1));
                at += 3;
                continue;
            case PlaceCode::Double:
                if (at[0] != cell->tag)
                    break;
                cell->number = readDoubleLE(at + 1);
                at += 9;
                continue;
            case PlaceCode::Hundredths:
                if (at[0] != cell->tag)
                    break;
                cell->number = static_cast<qlong>(readU32BE(at + 1)) / 100.0;
                at += 5;
                continue;
            case PlaceCode::Date:
                if (at[0] != cell->tag)
                    break;
                setDay(*cell, at + 1);
                at += 5;
                continue;
            case PlaceCode::Time:
                if (at[0] != cell->tag)
                    break;
                setTime(*cell, at + 1);
                at += 3;
                continue;
            case PlaceCode::DateTime:
                if (at[0] != cell->tag)
                    break;
                setDateTime(*cell, at + 1);
                at += 9;
                continue;
            case PlaceCode::Text:
            case PlaceCode::Binary: {
                if (at[0] != cell->tag)
                    break;
                // The bytes and the cells up to the next one's length must
                // lie in the record.
                // (at lies at or before stop: the reach before covered the
                // tag and the length.)
                const size_t size = at[1];
                if (size > 253 || size + 2 + cell->reachAfter > static_cast<size_t>(stop - at))
                    break;
                cell->bytes = at + 2;
                cell->length = static_cast<qlong>(size);
                at += 2 + size;
                continue;
            }
            case PlaceCode::One:
            case PlaceCode::Empty:
            case PlaceCode::Null:
                // The tag alone: the cell holds what it held.
                if (at[0] != cell->tag)
                    break;
                at += 1;
                continue;
            case PlaceCode::Tag:
                // What it reads as follows from the tag (tagCellsHoldNoValue).
                if (at[0] != cell->tag)
                    break;
                at += kCellTags.steps[at[0]].size;
                continue;
            case PlaceCode::Walk:
                break;
            }
            break;
        }
        if (cell == cells + m_lastCell) [[likely]]
            return true;
        m_record = record;
        m_length = length;
        m_stoppedAt = cell;
        m_stoppedOffset = static_cast<qlong>(at - record);
        return false;
    }
    m_record = record;
    m_length = length;
    m_stoppedAt = cell;
    m_stoppedOffset = cellsAt;
    return false;
}

bool PackedRowCells::readRest()
{
    if (!m_record || m_length < 2) {
        readAllThroughList();
        return false;
    }
    // From the first cell that is not of the shape, every cell by its tag
    // while the cells are common ones that fit the record; from the first
    // that is not (a run, an end tag, a long length, a cell that runs past
    // the end), every further one by the walk.
    Cell* const cells = m_cells.data();
    Cell* const end = cells + 1 + m_columnCount;
    Cell* const cell = m_stoppedAt;
    Cell* tagged = cell;
    qlong offset = m_stoppedOffset;
    if (offset <= m_length) {
        const qbyte* at = m_record + offset;
        tagged = readByTags(cell, at, m_record + m_length);
        offset = static_cast<qlong>(at - m_record);
    }
    if (cell != cells + 1 + m_shapeColumns || tagged != cell)
        planShape(tagged);
    if (tagged != end)
        walkFrom(static_cast<qshort>(tagged - cells), offset);
    // A column read through the list reads Other whatever was placed in it.
    for (const qshort column : m_throughList)
        m_cells[static_cast<size_t>(column)].read = CellRead::Other;
    return true;
}

PackedRowCells::Cell* PackedRowCells::readByTags(Cell* cell, const qbyte*& at, const qbyte* stop)
{
    Cell* const end = m_cells.data() + 1 + m_columnCount;
    for (; cell != end && at < stop; ++cell) {
        const ptrdiff_t available = stop - at;
        ptrdiff_t size = 0;
        const packed_row_steps::PlaceCode code = packed_row_steps::kPlaceCodes.codes[at[0]];
        switch (static_cast<qbyte>(static_cast<qbyte>(code) & 15)) {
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
        // The next row of this shape places the cell by the same step.
        cell->tag = at[0];
        cell->step = code;
        at += size;
    }
    return cell;
}

void PackedRowCells::planShape(const Cell* placedUpTo)
{
    using packed_row_steps::PlaceCode;
    // A column read through the list keeps Other: the steps of the shape
    // place what a cell holds, never what it reads as.
    qshort columns = static_cast<qshort>(placedUpTo - (m_cells.data() + 1));
    // The reaches, from the last column back. A text or binary cell keeps
    // the reach of the cells after it in a byte: where that is more, the
    // shape ends before the cell.
    qlong reach = 0;
    for (qshort column = columns; column >= 1; --column) {
        Cell& cell = m_cells[static_cast<size_t>(column)];
        switch (cell.step) {
        case PlaceCode::Text:
        case PlaceCode::Binary:
            if (reach > 0xFF) {
                columns = static_cast<qshort>(column - 1);
                reach = 0;
                continue;
            }
            cell.reachAfter = static_cast<qbyte>(reach);
            // The tag and the one-byte length; the bytes are measured then.
            reach = 2;
            break;
        case PlaceCode::Integer32:
        case PlaceCode::Hundredths:
        case PlaceCode::Date:
            reach += 5;
            break;
        case PlaceCode::Byte:
        case PlaceCode::Boolean:
            reach += 2;
            break;
        case PlaceCode::Short:
        case PlaceCode::Time:
            reach += 3;
            break;
        case PlaceCode::Double:
        case PlaceCode::DateTime:
            reach += 9;
            break;
        case PlaceCode::One:
        case PlaceCode::Empty:
        case PlaceCode::Null:
            reach += 1;
            break;
        case PlaceCode::Tag:
            reach += kCellTags.steps[cell.tag].size;
            break;
        case PlaceCode::Walk:
            break;
        }
    }
    m_shapeColumns = columns;
    m_shapeReach = reach;
    // The cell after the shape's last ends the shape's steps.
    m_cells[static_cast<size_t>(columns) + 1].step = PlaceCode::Walk;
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
