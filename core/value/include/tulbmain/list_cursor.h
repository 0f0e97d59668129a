#pragma once

// Reading a list's cells where they lie, for callers that only read: a
// cursor steps over the cells of a row's packed record once when it moves
// to the row and then answers each cell from its bytes, without unpacking
// the row into values or making a value for each cell. Integers, numbers,
// booleans, dates, texts (their encoded bytes) and binary values are read
// so; any other cell (lists, items, the cells of the row the list holds in
// its buffer) is read through the list's own value of it (cell()).
//
// Every answer is what the list's getColVal gives for the same cell. The
// cursor reads from the list's store: it is valid until the list changes.

#include "common/qtypes.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/packed_row_cells.h"

class lsttype;

class ListCursor {
public:
    explicit ListCursor(lsttype& list);
    ListCursor(const ListCursor&) = delete;
    ListCursor& operator=(const ListCursor&) = delete;

    // Moves to row (1 to the row count); false when there is no such row.
    // The row after the current one of an ordinary list is found inline,
    // by its offset, with nothing else read of the list but which row its
    // buffer holds.
    bool seek(qlong row)
    {
        if (row == m_row + 1 && row <= m_nextLimit && row != *m_loadedRow) {
            // The common record, whose header states its length in a byte,
            // measured as the store measures it (rowRecordLength); any
            // other is found by seekRow.
            const qlong offset = m_offsets[row];
            if (static_cast<qulong>(offset) <= static_cast<qulong>(m_rowsLength - kEmptyRowSize)) {
                const qbyte* record = m_store + offset;
                const qlong length = record[2];
                if (record[0] == 2 && length >= kEmptyRowSize && length <= m_rowsLength - offset) {
                    m_row = row;
                    m_cells.read(record, length);
                    return true;
                }
            }
        }
        return seekRow(row);
    }
    qlong row() const { return m_row; }
    qshort columnCount() const { return m_columnCount; }
    // The packed record seek(row) would read the row from (length set), or
    // null when seek would read it through the list or there is no such
    // row. The cursor stays where it was: for a reader that takes one cell
    // of many rows and steps over the record itself. How the list keeps its
    // rows is read at the first call (the cursor is valid only while the
    // list does not change).
    const qbyte* recordOf(qlong row, qlong& length);

    // The current row's cell of column (1 to the column count). With no
    // current row every cell reads Other.
    CellRead read(qshort column) const { return m_cells.read(column); }
    // Integer and Empty (0), Boolean (0, 1 or 2 as stored).
    qlong integer(qshort column) const { return m_cells.integer(column); }
    // Number: the value (its places are the column's).
    double number(qshort column) const { return m_cells.number(column); }
    // Date: the date, time or both.
    datestamptype date(qshort column) const { return m_cells.date<datestamptype>(column); }
    // Text and Binary: the bytes (null and 0 for any other cell).
    const qbyte* bytes(qshort column, qlong& length) const { return m_cells.bytes(column, length); }
    bool textIsUtf8() const { return m_utf8; }
    // The list's value of the cell, as getColValRef gives it (null when it
    // has none); valid until the next move or change.
    const fldval* cell(qshort column) const;

private:
    // Any row, and what the inline step reads of the list taken afresh.
    bool seekRow(qlong row);
    // Reads how the list keeps its rows and its columns (once: the cursor
    // is valid only while the list does not change).
    void readLayout();

    // The record of a row in the store that holds it (the list's own, or a
    // tracked list's companion's).
    const qbyte* storedRecord(qlong row, qlong& length) const;
    const qbyte* trackedRecord(qlong row, qlong& length) const;

    lsttype& m_list;
    bool m_layoutRead = false;
    // Rows other than the loaded one are read from their records.
    bool m_recordsReadable = false;
    // The records lie in the list's own store in row order (not tracked).
    bool m_ownStore = false;
    // ... and are found by the list's offsets (an ordinary list).
    bool m_ownOffsets = false;
    qlong m_row = 0;
    // What the inline step to the next row reads: the last row it may step
    // to (0 when it may not step: the rows are not an ordinary list's own),
    // the list's store (of at least an empty row's bytes) and its offsets
    // as the last move found them, and where the list keeps which row its
    // buffer holds. Reading a cell through the list (cell()) may load a
    // row: the next move takes them afresh.
    mutable qlong m_nextLimit = 0;
    const qbyte* m_store = nullptr;
    qlong m_rowsLength = 0;
    const qlong* m_offsets = nullptr;
    const qlong* m_loadedRow = nullptr;
    qshort m_columnCount = 0;
    bool m_utf8 = false;
    PackedRowCells m_cells;
};
