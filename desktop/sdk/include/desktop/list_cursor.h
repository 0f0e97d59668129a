#pragma once

// Reading a host list's cells where they lie, for an external that only
// reads the list. Reading cell by cell through values costs several host
// calls per cell (a new value, the cell, its text, the value freed); the
// cursor instead asks the host once for the list's byte image (list table
// slots 24 and 28), which holds the host's own packed row records, finds
// each row's record in it, and answers each cell from its bytes. Integers,
// numbers, booleans, dates, texts (their encoded bytes) and binary values
// are read so; any other cell (nested lists, items, long integers, every
// cell of a list whose rows are not plain records, such as a text list) is
// read through the list (cell()).
//
// Texts are the host list's encoded bytes, UTF-8 or the Vimox 8-bit set,
// which the image does not say: bytes below 0x80 are the same characters
// in both, a text with any other byte is read through the list when its
// characters matter.
//
// Every answer is what the list's getColVal gives for the same cell. The
// cursor reads the image taken when it was made: it is valid until the list
// changes. When the image cannot be had (no memory for it) every cell reads
// through the list.

#include "desktop/extfldval.h"
#include "tulbmain/packed_row_cells.h"

#include <vector>

class EXTlistCursor {
public:
    explicit EXTlistCursor(EXTqlist& list);
    EXTlistCursor(const EXTlistCursor&) = delete;
    EXTlistCursor& operator=(const EXTlistCursor&) = delete;

    // Moves to row (1 to the row count); false when there is no such row.
    bool seek(qlong row);
    qlong row() const { return m_row; }
    qlong rowCount() const { return m_rowCount; }
    qshort columnCount() const { return m_cells.columnCount(); }

    // The current row's cell of column (1 to the column count).
    CellRead read(qshort column) const { return m_row != 0 ? m_cells.read(column) : CellRead::Other; }
    // Integer and Empty (0), Boolean (0, 1 or 2 as stored).
    qlong integer(qshort column) const { return m_row != 0 ? m_cells.integer(column) : 0; }
    // Number: the value (its places are the column's).
    double number(qshort column) const { return m_row != 0 ? m_cells.number(column) : 0; }
    // Date: the date, time or both.
    datestamp date(qshort column) const { return m_row != 0 ? m_cells.date<datestamp>(column) : datestamp {}; }
    // Text and Binary: the bytes (null and 0 for any other cell).
    const qbyte* bytes(qshort column, qlong& length) const
    {
        length = 0;
        return m_row != 0 ? m_cells.bytes(column, length) : nullptr;
    }
    // The list's value of the cell through the host, read only; false when
    // there is none.
    bool cell(qshort column, EXTfldval& out) const;

private:
    struct Record {
        qlong offset;
        qlong length;
    };
    void readImage();

    EXTqlist& m_list;
    std::vector<qbyte> m_image;
    std::vector<Record> m_records; // per row, index 0 the list's row 0
    qlong m_rowCount = 0;
    qlong m_row = 0;
    PackedRowCells m_cells;
};
