#pragma once

// A list: a row definition plus a store of packed rows, a current row, a
// row count, a maximum, selection bits and optional companions (change
// tracking, linked lists, an extra row). The list begins with a complete
// row, which serves as the buffer of the loaded row: reading a row points
// the buffer into the store without copying; loading for update copies the
// row into the buffer's own block, which is written back when changed.
//
// Row storage by list type:
//   0, 3  fixed-size records of the row size, row n at n x row size, rows
//         0 to count; type 3 places each column at a fixed position.
//   1     packed records with a header carrying their size and flags; the
//         store begins with 4 zero bytes; the row offsets give each row's
//         place.
//   2     text list: every record is the 11-byte empty record with a 9-byte
//         header (flags, size, the row's 32-bit value little-endian),
//         followed by the row's text.
//   4     change-tracked: stored as type 1 in a tracking companion
//         (trackList); the row offsets of the list map visible rows to the
//         companion's rows.
// Row 0 lives in every store and is never counted.
//
// A copy of an ordinary list shares the other's store and row offsets until
// one of the two changes its rows (copy on first change): copying a long
// list to read it costs no copy of its rows.

#include "common/qtypes.h"
#include "tulbmain/crb.h"
#include "tulbmain/packed_cells.h"
#include "tulbmain/value_api.h"

class rdeftype;
class strxxx;
class str255;
class trackList;

enum listtype : qlong {
    listFixedRows = 0,
    listOrdinary = 1,
    listText = 2,
    listFixedLayout = 3,
    listTracked = 4,
};

constexpr qlong kListRowMaximum = 1000000000;
constexpr qshort kListMaxColumns = 512;
// Pseudo-columns of getColVal and putColVal.
constexpr qshort kColCurrentRow = 513;
constexpr qshort kColRowCount = 514;
constexpr qshort kColRowMaximum = 515;
constexpr qshort kColSelected = 516;
constexpr qshort kColRowNumber = 517;

// Row flags.
constexpr qbyte kRowSelected = 0x01;
constexpr qbyte kRowSavedSelection = 0x02;

class lsttype : public crbtype {
public:
    explicit lsttype(listtype type, qshort* err = nullptr);
    // An ordinary list on a definition (taken over or copied).
    lsttype(rdeftype* definition, qbool takeOver, qshort* err);
    // A copy of another list.
    lsttype(lsttype& other, qshort* err);
    // Read from a flattened list; err receives 0, 1 or 1109.
    lsttype(const qbyte* bytes, qlong length, qshort* err, int depth = 0);
    // The same, from a block holding a flattened list (its used length):
    // the rows keep the block instead of a copy of it, and the handle is
    // then empty. A rejected input, or a list whose rows do not take the
    // block (a tracked list, no rows part), leaves it with the caller,
    // untouched.
    lsttype(handle& flat, qshort* err);
    ~lsttype();
    lsttype(const lsttype&) = delete;
    lsttype& operator=(const lsttype&) = delete;

    // Registered as live, carrying the magic, and a list.
    static bool isValidList(const void* pointer);

    qshort assign(lsttype& other);
    qshort setRdef(rdeftype* definition, qbool takeOver, qbool copy);

    // Loads row n into the buffer (-1 only writes back).
    qshort loadRow(qlong row, qbool forUpdate);
    // Writes the buffer back when it was loaded for update and changed.
    qshort storeRow();

    // Row -1 is the current row; columns 513 to 517 are pseudo-columns.
    //
    // Reading hands out the row buffer's own cell of the loaded row
    // (getColValRef), or a value that borrows it (getColVal as stored, type
    // 127): it stands until that column is read again from another row,
    // the row is loaded for a change, or the list changes. A read of a cell
    // of the loaded row, as a reader walking a list row by row makes it,
    // is answered here after one check; the cell is read from the record
    // once after each load.
    qshort getColVal(qlong row, qshort column, ffttype type, qshort subtype, fldval& out)
    {
        // What getValue comes to for a column admitted to be read so: one
        // comparison against a count, which holds no column whose value
        // reads otherwise (m_inPlaceValueColumns).
        if (row == m_loadedRow && static_cast<qushort>(column - 1) < static_cast<qushort>(m_inPlaceValueColumns)
            && type == fftCharacterArgument) {
            out.assignRef(*boundCell(column));
            return kListOk;
        }
        return getColValOfRow(row, column, type, subtype, out);
    }
    // Whether a read of column of row is answered by the row buffer's own
    // cell (boundCell) without a further check: the loaded row, a column
    // that its first read admitted. One comparison against a count.
    bool readsCellInPlace(qlong row, qshort column) const
    {
        return row == m_loadedRow && static_cast<qushort>(column - 1) < static_cast<qushort>(m_inPlaceColumns);
    }
    // The row buffer's cell of a column that readsCellInPlace admits, and
    // the cell read from the record as boundCell reads it, in two steps:
    // a caller that hands out the cell's address does so first, so that
    // nothing of its own waits on the read.
    fldval* cellInPlace(qshort column) const { return &m_cells[column]; }
    void bindCellInPlace(qshort column) { boundCell(column); }
    qshort getColValRef(qlong row, qshort column, fldval*& cell, qbool forUpdate)
    {
        if (row == m_loadedRow && column >= 1 && column <= m_inPlaceColumns && !forUpdate) {
            cell = boundCell(column);
            return kListOk;
        }
        return getColValRefOfRow(row, column, cell, forUpdate);
    }
    qshort putColVal(qlong row, qshort column, fldval& value);

    qshort addRow();
    // Inserts an empty row before row (at the end when out of range);
    // newRow receives its number.
    qshort insertRow(qlong row, qlong* newRow = nullptr);
    // Inserts count empty rows before row (at the end when out of range),
    // as count inserts of one row each would, moving the rows after them
    // once; firstRow receives the first one's number. Nothing is inserted
    // when they do not all fit under the row maximum.
    qshort insertRows(qlong row, qlong count, qlong* firstRow = nullptr);
    qshort deleteRow(qlong row);
    qshort clearRow(qlong row);
    qshort swapRows(qlong first, qlong second);
    qshort setCurRow(qlong row);
    qshort setFinalRow(qlong count);
    qshort setRowMax(qlong maximum);

    qshort selectRow(qlong row, qbool on, qbool saved);
    qbool isRowSelected(qlong row, qbool saved);
    qbyte getRowFlags(qlong row);
    qshort setRowFlags(qlong row, qbyte flags);
    // count + 1 bytes from row 0, 1 for each selected row, as a binary value.
    void getSelection(fldval& out);

    // Adds a column; its number, 0 on failure.
    qshort addCol(ffttype type, qshort subtype, qlong length, const strxxx* name);
    void getCol(qshort column, strxxx& name);
    crbFieldInfo getColInfo(qshort column);
    // namesOnly clear: appends the other's columns; set: copies the names of
    // the columns both lists have. False when a copy fails.
    bool copyDef(lsttype& other, qbool namesOnly);
    qshort colCnt() const;

    // Text lists: the row's text and value; other types: column 1.
    qshort putRow(qlong row, const strxxx* text, qlong value);
    void getRowText(qlong row, strxxx& text);
    qlong getRowValue(qlong row);
    // Clears to a text list and inserts one row per text of the run.
    qshort loadRows(const qulong* texts);

    // Empties rows and columns and sets the type.
    qshort clear(listtype type);
    void clearDef();
    // Removes all rows; linked lists are freed; tracking ends.
    qshort empty();

    void setIsRow(qbool isRow);
    bool isRow() const { return m_rowMax < 0; }
    qbool setTracked(qbool on);
    trackList* tracking() const { return m_tracking; }

    // Replaces the extra row (taken over, or copied).
    void setExtraRow(crbtype* row, qbool takeOver);
    crbtype* extraRow() const { return m_extraRow; }

    void linkList(lsttype* other);
    void unlinkList(lsttype* other);

    // The flattened form (getFlatSize first; 0 when memory runs out).
    qlong getFlatSize(qbool excludeDefinition = qfalse);
    qlong flatten(qbyte* out, qbool excludeDefinition = qfalse);

    qlong rowCnt() const { return m_rowMax < 0 ? 1 : m_rowCount; }
    qlong storedRowCount() const { return m_rowCount; }
    qlong curRow() const { return m_rowMax < 0 ? 1 : m_curRow; }
    qlong rowMax() const { return m_rowMax < 0 ? 1 : m_rowMax; }
    listtype listType() const { return m_listType; }
    // How the rows are kept: the list type, or for a tracked list the type
    // of its companion (the owner's former type).
    listtype storageType() const;
    qlong rowSize() const { return m_rowSize; }
    qbyte listChanged() const { return m_listChanged; }
    void setListChanged(qbyte changed) { m_listChanged = changed; }
    qlong loadedRow() const { return m_loadedRow; }
    void setUtf8Flag(qbyte utf8);

protected:
    friend class trackList;
    friend class ListCursor; // reads row records in place
    friend struct ListFlattening;
    friend class rdeftype; // puts back the loaded row of a definition list it shares
    friend qshort trackListFromFlat(lsttype* owner, const qbyte* bytes, qlong length, int depth);

    // Whether a read of column of row is a read of the row buffer's cell as
    // it stands: row is the loaded row of a list that is no text list nor
    // single row, and column one of its definition. Sets m_inPlaceColumns
    // for the loaded row.
    bool readsLoadedCell(qlong row, qshort column);
    // The row buffer holds row (-1: none): reads of it in place wait for
    // their first check again.
    void setLoadedRow(qlong row)
    {
        m_loadedRow = row;
        clearReadsInPlace();
    }
    // Loads a row of an ordinary list to be read where its record lies, as
    // loadRow does when the row buffer holds no change; false, with nothing
    // changed, when the row's record is not whole in the store.
    bool readRowInPlace(qlong row);
    // getColVal and getColValRef for any other read.
    qshort getColValOfRow(qlong row, qshort column, ffttype type, qshort subtype, fldval& out);
    qshort getColValRefOfRow(qlong row, qshort column, fldval*& cell, qbool forUpdate);
    // getColValRefOfRow's steps for any read but the next row's of a reader
    // walking a list.
    [[gnu::noinline]] qshort getColValRefInSteps(qlong row, qshort column, fldval*& cell, qbool forUpdate);

    // The reader of the flattened list (list_flattening.cpp).
    qshort readFlat(const qbyte* bytes, qlong length, int depth);
    lsttype(const qbyte* bytes, qlong length, handle* source, qshort* err, int depth);

    void initList(listtype type);
    void freeRows();
    // Empties the list of its rows, its tracking and its linked lists,
    // leaving no store; keepBlocks keeps an ordinary or text list's blocks
    // of a modest size for the rows to come.
    void dropRowsAndCompanions(bool keepBlocks);
    // Writes a changed row buffer back and lets the buffer go; when the
    // change cannot be stored (1109) it stays loaded and the result says so.
    qshort releaseLoadedRow();
    // Lets the row buffer go without storing it (its rows are being dropped).
    void discardLoadedRow();
    // The list whose store holds the rows: the tracking companion for a
    // tracked list, else this list.
    lsttype* storeList();
    qlong mapToStore(qlong row);
    // Where row (0 to the row count) lies in this list's store; false when
    // its record is not whole there. Inline: cursors and readers find every
    // row's record by it.
    bool storeRowRange(qlong row, qlong& offset, qlong& length)
    {
        offset = 0;
        length = 0;
        if (row < 0 || row > m_rowCount || m_rowsLength <= 0)
            return false;
        if (m_listType == listFixedRows || m_listType == listFixedLayout) {
            offset = row * m_rowSize;
            length = m_rowSize;
            return offset + length <= m_rowsLength;
        }
        offset = offsetsArray()[row];
        const qlong measured = rowRecordLength(m_store.data(), m_rowsLength, offset);
        length = measured < 0 ? 0 : measured;
        return measured >= 0;
    }
    qbyte* rowRecord(qlong row, qlong& length)
    {
        qlong offset = 0;
        return storeRowRange(row, offset, length) ? m_store.data() + offset : nullptr;
    }
    qlong* offsetsArray() const { return reinterpret_cast<qlong*>(m_offsets.data()); }
    qshort ensureSingleRow();
    qshort growRows(qlong count, qlong before);
    // Makes the empty row just appended at the end the row buffer's row,
    // loaded for writing (plain lists only; others load it when asked).
    void loadAppendedRow(qlong row);
    // Appends an empty row to a plain list whose blocks have the room, and
    // loads it, as growRows and loadAppendedRow would; `appended` false
    // when the list is not such a list (then nothing changed but the row
    // buffer's pending change being stored, as growRows stores it first).
    qshort appendLoadedRow(bool& appended);
    qshort dropRows(qlong count);
    qshort removeStoredRow(qlong row);
    qshort swapStoredRows(qlong first, qlong second);
    // Gives a row's record newLength bytes (its first bytes kept); the
    // record may move to the end of the store.
    qshort resizeRow(qlong row, qlong newLength);
    // The same for a record found at offset with oldLength bytes.
    qshort resizeRowAt(qlong row, qlong offset, qlong oldLength, qlong newLength);
    // Room for total bytes in the rows store, with a growth step in hand.
    // A store of its own that has the room already, as it mostly has while
    // rows are appended, answers here without a call.
    bool reserveStore(qlonglong total)
    {
        if (total <= kRowStoreLimit && !sharesRows() && m_store.allocSize() >= total)
            return true;
        return growStore(total);
    }
    bool growStore(qlonglong total);
    // Types 1 and 2: the store becomes rows 0 to count back to back in row
    // order, without holes (nothing happens when memory runs out).
    void compactStore();
    qshort replaceRowRecord(qlong row, const qbyte* record, qlong length);
    // Types 1 and 2: the row's record becomes these cells (end tag
    // included) under a header sized for them; its flags stay.
    qshort replaceRowCells(qlong row, const qbyte* cells, qlong cellBytes);
    void writeEmptyRow(qbyte* slot) const;
    bool computeFixedLayout();
    qshort relayoutRows(rdeftype* definition, qbool takeOver, qbool copy);
    // Cuts the records of an ordinary list's rows after their first keep
    // columns.
    qshort cutRowsAfterColumn(qshort keep);
    qshort writeTextRow(qlong row, const strxxx& text, const qlong* value);
    bool rowTextOf(qlong row, fldval& out);
    void refreshRowBufferLayout();
    void followLinked(qlong count, qlong before);
    // Gives the lists that follow this one (a tracked list's companion, the
    // lists linked to its store, and in turn the lists that follow those)
    // the row maximum. keepSingleRows leaves a linked single-row list, and
    // what follows it, as it is.
    void shareRowMax(qlong maximum, bool keepSingleRows);
    void storeRowFlags(qlong row, qbyte flags);
    qbyte storedRowFlags(qlong row);
    // A copy of an ordinary list shares the other's store of rows and row
    // offsets (the lists sharing them form a ring) until one of them changes
    // its rows, which first takes a copy of its own (ownRows; false when
    // memory runs out). Tracked lists and their companions never share.
    bool sharesRows() const { return m_shareNext != this; }
    bool ownRows();
    // Lets go of the store and the offsets: freed unless another list
    // shares them.
    void releaseStore();
    // Leaves the ring of lists sharing the store (the handles emptied).
    void leaveShare();

    qlong m_curRow;
    qlong m_rowCount;
    qlong m_rowMax;
    listtype m_listType;
    qlong m_rowSize;
    handle m_offsets;
    qlong m_rowsLength;
    handle m_store;
    // Types 1 and 2: bytes of the store that belong to no row (records that
    // moved or shrank). The store is in row order with no holes exactly
    // when this is 0 and the list is not reordered.
    qlong m_holeBytes;
    qlong m_loadedRow;
    qlong m_loadedStoreRow;
    qbyte m_loadedForUpdate;
    qbyte m_listChanged;
    // The row offsets are not ascending (inserts, swaps, moved records).
    qbyte m_reordered;
    lsttype* m_linked;
    crbtype* m_extraRow;
    qbyte m_busy;
    qbyte m_defFromFlat;
    trackList* m_tracking;
    qlong m_serial;
    lsttype* m_next;
    lsttype* m_previous;
    // The list whose chain holds this one, while linked.
    lsttype* m_linkOwner;
    // The ring of lists sharing the store (this list alone when it shares
    // with none), and whether the list may share at all (a tracking
    // companion may not).
    lsttype* m_shareNext;
    lsttype* m_sharePrevious;
    qbyte m_unshareable;
};

// A new ordinary list of `columns` columns that all have the same
// information, its definition made whole before the list takes it over;
// null when memory runs out. Lists that every exchange builds (requests,
// an empty form cache index) start here: a column added at a time would
// copy the definition for each.
lsttype* newListOfColumns(qshort columns, const crbFieldInfo& info);
