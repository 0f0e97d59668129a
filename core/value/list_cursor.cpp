#include "tulbmain/list_cursor.h"

#include "tulbmain/lsttype.h"

ListCursor::ListCursor(lsttype& list)
    : m_list(list)
    , m_loadedRow(&list.m_loadedRow)
{
}

void ListCursor::readLayout()
{
    m_layoutRead = true;
    m_columnCount = m_list.colCnt();
    m_cells.setColumns(m_columnCount);
    // A long-integer column reads 0 whatever it holds.
    for (qshort column = 1; column <= m_columnCount; ++column) {
        if (m_list.columnInfo(column).type == fftLongInteger)
            m_cells.readThroughList(column);
    }
    m_utf8 = m_list.utf8() != 0;
    // The row in the list's buffer may hold changed cells not yet packed,
    // and rows of a fixed layout or of a text list are not read from their
    // records here: such a row is read through the list. Any other row is
    // read from its record in the list's store, without loading it.
    // A changed row in the buffer is written back first, as loading any
    // other row would: reading a cell through the list (cell()) would
    // otherwise store it then and move the records rows are read from.
    // While it cannot be stored, every row is read through the list.
    const bool stored = m_list.storeRow() == kListOk;
    const listtype storage = m_list.storageType();
    m_recordsReadable = stored && !m_list.isRow() && !m_list.hasFixedLayout()
        && (storage == listOrdinary || storage == listFixedRows);
    m_ownStore = m_recordsReadable && m_list.tracking() == nullptr;
    m_ownOffsets = m_ownStore && storage == listOrdinary;
}

const qbyte* ListCursor::trackedRecord(qlong row, qlong& length) const
{
    return m_list.storeList()->rowRecord(m_list.mapToStore(row), length);
}

inline const qbyte* ListCursor::storedRecord(qlong row, qlong& length) const
{
    // An untracked list's rows lie in its own store, found without a call;
    // those of an ordinary list by their offsets (row is 1 to the row
    // count here), as the store finds them.
    if (m_ownOffsets) {
        length = 0;
        if (m_list.m_rowsLength <= 0)
            return nullptr;
        const qbyte* store = m_list.m_store.data();
        const qlong offset = m_list.offsetsArray()[row];
        const qlong measured = rowRecordLength(store, m_list.m_rowsLength, offset);
        if (measured < 0)
            return nullptr;
        length = measured;
        return store + offset;
    }
    return m_ownStore ? m_list.rowRecord(row, length) : trackedRecord(row, length);
}

bool ListCursor::seekRow(qlong row)
{
    if (!m_layoutRead)
        readLayout();
    m_nextLimit = 0;
    if (m_ownOffsets && m_list.m_rowsLength >= kEmptyRowSize) {
        m_store = m_list.m_store.data();
        m_rowsLength = m_list.m_rowsLength;
        m_offsets = m_list.offsetsArray();
        m_nextLimit = m_list.rowCnt();
    }
    if (row < 1 || row > m_list.rowCnt()) {
        m_row = 0;
        m_cells.readAllThroughList();
        return false;
    }
    m_row = row;
    const qbyte* record = nullptr;
    qlong length = 0;
    if (m_recordsReadable && row != m_list.loadedRow()) {
        record = storedRecord(row, length);
    }
    if (!record)
        m_cells.readAllThroughList();
    else
        m_cells.read(record, length);
    return true;
}

const qbyte* ListCursor::recordOf(qlong row, qlong& length)
{
    length = 0;
    if (!m_layoutRead)
        readLayout();
    if (!m_recordsReadable || row < 1 || row > m_list.rowCnt() || row == m_list.loadedRow())
        return nullptr;
    return storedRecord(row, length);
}

const fldval* ListCursor::cell(qshort column) const
{
    m_nextLimit = 0;
    fldval* value = nullptr;
    if (m_row == 0 || m_list.getColValRef(m_row, column, value, qfalse) != kListOk)
        return nullptr;
    return value;
}
