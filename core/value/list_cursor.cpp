#include "tulbmain/list_cursor.h"

#include "common/handle.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/lsttype.h"

#include "packed_date.h"
#include "quick_cell_size.h"

using quickcell::quickCellSize;

ListCursor::ListCursor(lsttype& list)
    : m_list(list)
{
}

bool ListCursor::seek(qlong row)
{
    m_row = 0;
    m_record = nullptr;
    m_length = 0;
    if (row < 1 || row > m_list.rowCnt())
        return false;
    // The column types are read once: the list keeps its columns while
    // the cursor reads it.
    if (m_types.empty() || m_columnCount != m_list.colCnt()) {
        m_columnCount = m_list.colCnt();
        m_types.resize(static_cast<size_t>(m_columnCount) + 1);
        for (qshort column = 1; column <= m_columnCount; ++column)
            m_types[static_cast<size_t>(column)] = m_list.columnInfo(column).type;
    }
    m_utf8 = m_list.utf8() != 0;
    m_at.assign(static_cast<size_t>(m_columnCount) + 1, kThroughList);
    // The row in the list's buffer may hold changed cells not yet packed,
    // and rows of a fixed layout or of a text list are not read from their
    // records here: such a row is read through the list. Any other row is
    // read from its record in the list's store, without loading it.
    // A changed row in the buffer is written back first, as loading any
    // other row would: reading a cell through the list (cell()) would
    // otherwise store it then and move the records this row is read from.
    // While it cannot be stored, every row is read through the list.
    const bool stored = m_list.storeRow() == kListOk;
    const listtype storage = m_list.storageType();
    m_throughList = !stored || row == m_list.loadedRow() || m_list.isRow() || m_list.hasFixedLayout()
        || (storage != listOrdinary && storage != listFixedRows);
    m_row = row;
    if (!m_throughList) {
        qlong length = 0;
        const qbyte* record = m_list.storeList()->rowRecord(m_list.mapToStore(row), length);
        readRecord(record, length);
    }
    // What each cell holds is read once, at the move.
    m_reads.resize(static_cast<size_t>(m_columnCount) + 1);
    for (qshort column = 1; column <= m_columnCount; ++column)
        m_reads[static_cast<size_t>(column)] = classify(column);
    return true;
}

void ListCursor::readRecord(const qbyte* record, qlong length)
{
    // The cells as the row's own scan finds them: runs of empty or null
    // columns cover several columns, the end tag all further ones, and a
    // cell that runs past the record ends it.
    if (!record || length < 2) {
        m_throughList = true;
        return;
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
}

CellRead ListCursor::readAt(qshort column, qlong& at) const
{
    if (column < 1 || column > m_columnCount || m_row == 0)
        return CellRead::Other;
    at = m_at[static_cast<size_t>(column)];
    return m_reads[static_cast<size_t>(column)];
}

CellRead ListCursor::classify(qshort column) const
{
    const qlong at = m_at[static_cast<size_t>(column)];
    if (at == kEmptyCell)
        return CellRead::Empty;
    if (at == kNullCell)
        return CellRead::Null;
    // A long-integer column reads 0 whatever it holds; the rest of the
    // kinds below go through the list.
    if (at < 0 || m_types[static_cast<size_t>(column)] == fftLongInteger)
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

qlong ListCursor::integer(qshort column) const
{
    qlong at = 0;
    const CellRead read = readAt(column, at);
    if (read == CellRead::Boolean)
        return m_record[at + 1];
    if (read != CellRead::Integer)
        return 0;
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

double ListCursor::number(qshort column) const
{
    qlong at = 0;
    if (readAt(column, at) != CellRead::Number)
        return 0;
    const qbyte* data = m_record + at + 1;
    if (cellStoredTypeOf(m_record[at]) == kStoredHundredths)
        return static_cast<qlong>(readU32BE(data)) / 100.0;
    return readDoubleLE(data);
}

datestamptype ListCursor::date(qshort column) const
{
    qlong at = 0;
    if (readAt(column, at) != CellRead::Date)
        return datestamptype {};
    return readPackedDate(cellStoredTypeOf(m_record[at]), m_record + at + 1);
}

const qbyte* ListCursor::bytes(qshort column, qlong& length) const
{
    length = 0;
    qlong at = 0;
    const CellRead read = readAt(column, at);
    if (read != CellRead::Text && read != CellRead::Binary)
        return nullptr;
    qlong size = 0;
    qlong used = 0;
    if (!readCompactLength(m_record + at + 1, m_length - at - 1, size, used))
        return nullptr;
    length = size;
    return m_record + at + 1 + used;
}

const fldval* ListCursor::cell(qshort column) const
{
    fldval* value = nullptr;
    if (m_row == 0 || m_list.getColValRef(m_row, column, value, qfalse) != kListOk)
        return nullptr;
    return value;
}
