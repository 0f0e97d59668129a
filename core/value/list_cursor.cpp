#include "tulbmain/list_cursor.h"

#include "tulbmain/lsttype.h"

ListCursor::ListCursor(lsttype& list)
    : m_list(list)
{
}

bool ListCursor::seek(qlong row)
{
    m_row = 0;
    if (row < 1 || row > m_list.rowCnt())
        return false;
    // The column types are read once: the list keeps its columns while
    // the cursor reads it.
    if (m_cells.columnCount() != m_list.colCnt() || m_columnCount == 0) {
        m_columnCount = m_list.colCnt();
        m_cells.setColumns(m_columnCount);
        // A long-integer column reads 0 whatever it holds.
        for (qshort column = 1; column <= m_columnCount; ++column) {
            if (m_list.columnInfo(column).type == fftLongInteger)
                m_cells.readThroughList(column);
        }
    }
    m_utf8 = m_list.utf8() != 0;
    // The row in the list's buffer may hold changed cells not yet packed,
    // and rows of a fixed layout or of a text list are not read from their
    // records here: such a row is read through the list. Any other row is
    // read from its record in the list's store, without loading it.
    // A changed row in the buffer is written back first, as loading any
    // other row would: reading a cell through the list (cell()) would
    // otherwise store it then and move the records this row is read from.
    // While it cannot be stored, every row is read through the list.
    m_row = row;
    m_layoutRead = true;
    const qbyte* record = nullptr;
    qlong length = 0;
    if (readsRecords() && row != m_list.loadedRow())
        record = m_list.storeList()->rowRecord(m_list.mapToStore(row), length);
    if (!record)
        m_cells.readAllThroughList();
    else
        m_cells.read(record, length);
    return true;
}

bool ListCursor::readsRecords()
{
    const bool stored = m_list.storeRow() == kListOk;
    const listtype storage = m_list.storageType();
    m_recordsReadable = stored && !m_list.isRow() && !m_list.hasFixedLayout()
        && (storage == listOrdinary || storage == listFixedRows);
    return m_recordsReadable;
}

const qbyte* ListCursor::recordOf(qlong row, qlong& length)
{
    length = 0;
    if (!m_layoutRead) {
        readsRecords();
        m_layoutRead = true;
    }
    if (!m_recordsReadable || row < 1 || row > m_list.rowCnt() || row == m_list.loadedRow())
        return nullptr;
    return m_list.storeList()->rowRecord(m_list.mapToStore(row), length);
}

const fldval* ListCursor::cell(qshort column) const
{
    fldval* value = nullptr;
    if (m_row == 0 || m_list.getColValRef(m_row, column, value, qfalse) != kListOk)
        return nullptr;
    return value;
}
