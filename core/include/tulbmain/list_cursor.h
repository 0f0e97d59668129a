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

#include <vector>

#include "common/qtypes.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"

class lsttype;

// What a cell holds as the cursor reads it.
enum class CellRead : qbyte {
    Empty, // an empty value of the column's type (an integer reads 0)
    Null,
    Integer,
    Number,
    Boolean,
    Date,
    Text, // encoded bytes: UTF-8 when textIsUtf8(), else the 8-bit set
    Binary,
    Other, // read it through cell()
};

class ListCursor {
public:
    explicit ListCursor(lsttype& list);
    ListCursor(const ListCursor&) = delete;
    ListCursor& operator=(const ListCursor&) = delete;

    // Moves to row (1 to the row count); false when there is no such row.
    bool seek(qlong row);
    qlong row() const { return m_row; }
    qshort columnCount() const { return m_columnCount; }

    // The current row's cell of column (1 to the column count).
    CellRead read(qshort column) const
    {
        return column >= 1 && column <= m_columnCount && m_row != 0 ? m_reads[static_cast<size_t>(column)]
                                                                    : CellRead::Other;
    }
    // Integer and Empty (0), Boolean (0, 1 or 2 as stored).
    qlong integer(qshort column) const;
    // Number: the value (its places are the column's).
    double number(qshort column) const;
    // Date: the date, time or both.
    datestamptype date(qshort column) const;
    // Text and Binary: the bytes (null and 0 for any other cell).
    const qbyte* bytes(qshort column, qlong& length) const;
    bool textIsUtf8() const { return m_utf8; }
    // The list's value of the cell, as getColValRef gives it (null when it
    // has none); valid until the next move or change.
    const fldval* cell(qshort column) const;

private:
    // Where a cell lies: its offset in the record, or one of these.
    static constexpr qlong kEmptyCell = -1;
    static constexpr qlong kNullCell = -2;
    static constexpr qlong kThroughList = -3;

    void readRecord(const qbyte* record, qlong length);
    CellRead classify(qshort column) const;
    CellRead readAt(qshort column, qlong& at) const;

    lsttype& m_list;
    qlong m_row = 0;
    qshort m_columnCount = 0;
    bool m_utf8 = false;
    bool m_throughList = false; // this row's cells are read through the list
    const qbyte* m_record = nullptr;
    qlong m_length = 0;
    std::vector<qlong> m_at; // per column (index 0 unused)
    std::vector<ffttype> m_types;
    std::vector<CellRead> m_reads; // per column, for the current row
};
