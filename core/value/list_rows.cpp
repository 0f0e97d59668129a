#include "tulbmain/lsttype.h"

#include "list_store.h"
#include "tulbgui/chr.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"

#include <new>

namespace {

// Whether two values are the same: two nulls are, a null and a value are
// not; texts compare by characters, numbers by value, everything else by
// its bytes.
bool sameValue(fldval& a, fldval& b)
{
    const bool nullA = a.kind == kStoreNull;
    const bool nullB = b.kind == kStoreNull;
    if (nullA || nullB)
        return nullA && nullB;
    const bool emptyA = a.isEmpty() != 0;
    const bool emptyB = b.isEmpty() != 0;
    if (emptyA || emptyB)
        return emptyA && emptyB && a.type == b.type;
    switch (a.type) {
    case fftCharacter:
        return b.type == fftCharacter && a.getCharLen() == b.getCharLen() && a.compareText(b, qfalse) == 0;
    case fftInteger:
    case fftNumber:
    case fftBoolean:
    case fftLongInteger:
    case fftConstant:
        return (b.type == fftInteger || b.type == fftNumber || b.type == fftBoolean || b.type == fftLongInteger
                   || b.type == fftConstant)
            && a.compare(b) == 0;
    default: {
        if (a.type != b.type)
            return false;
        qlong lengthA = 0;
        qlong lengthB = 0;
        const qbyte* bytesA = a.getData(lengthA);
        const qbyte* bytesB = b.getData(lengthB);
        if (lengthA != lengthB)
            return false;
        for (qlong i = 0; i < lengthA; ++i) {
            if (bytesA[i] != bytesB[i])
                return false;
        }
        return true;
    }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Loading and storing the row buffer.

qshort lsttype::storeRow()
{
    if (m_loadedRow < 0 || !m_loadedForUpdate)
        return kListOk;
    bool changed = m_changed != 0;
    for (qshort c = 1; !changed && c <= m_count; ++c)
        changed = (m_columns[c].flags & kColumnToPack) != 0;
    if (!changed)
        return kListOk;
    lsttype* store = storeList();
    const qlong row = m_loadedStoreRow;
    qshort result = kListOk;
    const listtype storage = storageType();
    if (storage == listText) {
        // Text lists keep no cells in the record: column 1 is the text.
        if (m_count >= 1 && (m_columns[1].flags & kColumnToPack) && !m_columns[1].unbound) {
            str255 text;
            m_cells[1].getText(text, qfalse);
            result = writeTextRow(m_loadedRow, text, nullptr);
            if (result == kListOk)
                m_columns[1].flags = static_cast<qbyte>(m_columns[1].flags & ~kColumnToPack);
        }
    } else if ((result = packCells()) == kListOk) {
        const qbyte* record = bytes();
        const qlong header = headerSize();
        const qlong cells = m_dataLength - 1 - header;
        if (isFixedType(storage)) {
            result = store->replaceRowRecord(row, record, m_dataLength);
        } else if (cells >= 1) {
            result = store->replaceRowCells(row, record + 1 + header, cells);
        }
    }
    // A change that could not be stored stays pending in the row buffer:
    // the next store tries again, and the caller hears of the failure.
    if (result != kListOk)
        return result;
    m_changed = 0;
    store->m_listChanged = 1;
    m_listChanged = 1;
    return result;
}

// The walk of a row's cells made at its load (crbtype::shapeLoadedRecord)
// lives here, inline in readRowInPlace, its one caller: the next row of a
// reader walking a list is loaded and walked without a call.

namespace {

// shapeLoadedRecord's walk over the columns first to end, from offset at
// of a record of length bytes: the column where it stopped (end when it
// went through all), with at moved past the cells it walked. Checked, each
// cell is measured against the record's end before any of its bytes is
// read; unchecked, the bytes may be read past it (the caller makes sure
// they are there) and the walk is measured once, at its end.
template <bool Checked>
[[gnu::always_inline]] inline crbColumn* walkLoadedRecord(
    const qbyte* record, std::ptrdiff_t length, std::ptrdiff_t& at, crbColumn* column, crbColumn* end)
{
    std::ptrdiff_t offset = at;
    for (; column < end; ++column) {
        column->unbound = 1;
        column->flags = 0;
        std::ptrdiff_t size = column->sameStep;
        if (size == 0) {
            // Texts and binary values of a one-byte length only.
            if ((Checked && offset + 2 > length) || record[offset + 1] > 253)
                break;
            size = 2 + static_cast<std::ptrdiff_t>(record[offset + 1]);
        }
        if (Checked && offset + size > length)
            break;
        const qbyte tag = record[offset];
        if (tag != column->sameTag || tag == 0)
            break;
        column->position = static_cast<qlong>(offset);
        offset += size;
    }
    at = offset;
    return column;
}

} // namespace

[[gnu::always_inline]] inline void crbtype::shapeLoadedRecord(qlong at, qlong available)
{
    const qbyte* const record = m_pos.info->data + m_pos.offsetBytes;
    // Offsets in a register's width: no widening for each byte read.
    const std::ptrdiff_t length = m_dataLength;
    std::ptrdiff_t offset = at;
    crbColumn* const first = m_columns + 1;
    crbColumn* const end = first + m_count;
    // As shapeThrough walks, without remembering a tag met anew: the walk
    // stops there and the reads go on from it as they would. A fixed-size
    // cell's size is its column's (the tag compared next says whether the
    // cell is one). When the bytes after the record hold every cell the
    // walk could step over (at most 255 bytes a column), the walk reads on
    // without measuring each cell, and only a walk that went past the
    // record's end is made again, measured.
    crbColumn* column = nullptr;
    if (available - at >= 255 * static_cast<std::ptrdiff_t>(m_count) + 2) {
        column = walkLoadedRecord<false>(record, length, offset, first, end);
        if (offset > length) {
            offset = at;
            column = walkLoadedRecord<true>(record, length, offset, first, end);
        }
    } else {
        column = walkLoadedRecord<true>(record, length, offset, first, end);
    }
    m_shaped = static_cast<qshort>(column - first);
    m_shapeOffset = static_cast<qlong>(offset);
    for (; column < end; ++column)
        column->unbindUnflagged();
}

[[gnu::always_inline]] inline bool lsttype::readRowInPlace(qlong row)
{
    // A row read after another, as a reader walks a list: the buffer holds
    // no change to store, and the record is read where it lies. What the
    // general steps of loadRow come to, in one pass over the columns.
    // As storeRowRange finds an ordinary list's row (1 to the row count).
    if (m_rowsLength <= 0)
        return false;
    qHandleInfo* const store = m_store.info();
    const qbyte* rows = m_store.data();
    const qlong offset = offsetsArray()[row];
    const qlong length = rowRecordLength(rows, m_rowsLength, offset);
    if (length < 0)
        return false;
    // A reader that read the row before up to its last column reads this
    // one so too: the walk of its cells is made now, for every column.
    const bool walkEveryColumn = m_count > 0 && !m_columns[m_count].unbound;
    m_pos = handleRef { store, offset };
    m_dataLength = length;
    // As resetScan: the cells begin after the header (a record is at least
    // 3 bytes); and as restartShape, for a record read in place.
    m_scanned = 0;
    m_scanOffset = 1 + rows[offset];
    m_scanPending = 0;
    m_scanLastPosition = 0;
    if (walkEveryColumn) {
        shapeLoadedRecord(m_scanOffset, m_rowsLength - offset);
    } else {
        if (m_count > 0) {
            for (crbColumn *column = m_columns + 1, *end = column + m_count; column < end; ++column)
                column->unbindUnflagged();
        }
        m_shaped = 0;
        m_shapeOffset = m_scanOffset;
    }
    m_reload = 1;
    // Reads in place that the list admitted stay admitted: only the row
    // changed, and it is a row of the list.
    m_loadedRow = row;
    if (row < 1)
        clearReadsInPlace();
    m_loadedStoreRow = row;
    m_changed = 0;
    return true;
}

qshort lsttype::loadRow(qlong row, qbool forUpdate)
{
    if (row >= 0 && row == m_loadedRow && (m_loadedForUpdate || !forUpdate))
        return kListOk;
    if (!forUpdate && !m_loadedForUpdate && m_listType == listOrdinary && !m_fixedLayout && row >= 0
        && row <= m_rowCount && readRowInPlace(row))
        return kListOk;
    const qshort written = storeRow();
    if (row == -1 || written != kListOk)
        return written; // a change not yet stored is never dropped
    lsttype* store = storeList();
    const qlong storeRowNumber = mapToStore(row);
    qlong offset = 0;
    qlong length = 0;
    if (row < 0 || row > m_rowCount || !store->storeRowRange(storeRowNumber, offset, length)) {
        setLoadedRow(-1);
        m_loadedStoreRow = -1;
        m_loadedForUpdate = 0;
        resetToEmptyRecord();
        for (qshort c = 1; c <= m_count; ++c)
            m_columns[c].unbound = 1;
        return kListInvalid;
    }
    if (forUpdate && m_tracking && row >= 1)
        m_tracking->keepOriginal(row, storeRowNumber, qfalse, qfalse);
    const handleRef place { store->m_store.info(), offset };
    if (!setData(place, length, forUpdate)) {
        setLoadedRow(-1);
        resetToEmptyRecord();
        return kListOutOfMemory;
    }
    if (storageType() == listFixedRows)
        trimToEndTag(); // the space after the end tag is not part of the record
    setLoadedRow(row);
    m_loadedStoreRow = storeRowNumber;
    m_loadedForUpdate = forUpdate;
    m_changed = 0;
    for (qshort c = 1; c <= m_count; ++c)
        m_columns[c].flags = 0;
    return kListOk;
}

// ---------------------------------------------------------------------------
// Values.

qshort lsttype::ensureSingleRow()
{
    if (m_rowMax < 0 && m_rowCount == 0) {
        const qlong maximum = m_rowMax;
        m_rowMax = kListRowMaximum;
        const qshort result = growRows(1, 1);
        m_rowMax = maximum;
        m_curRow = 1;
        return result;
    }
    return kListOk;
}

bool lsttype::rowTextOf(qlong row, fldval& out)
{
    lsttype* store = storeList();
    qlong length = 0;
    const qbyte* record = store->rowRecord(mapToStore(row), length);
    if (!record || row < 1 || row > m_rowCount) {
        out.setEmpty(fftCharacter, 0);
        return false;
    }
    if (length > kEmptyTextRowSize)
        out.setEncoded(m_utf8, record + kEmptyTextRowSize, length - kEmptyTextRowSize);
    else
        out.setEmpty(fftCharacter, 0);
    return true;
}

qshort lsttype::writeTextRow(qlong row, const strxxx& text, const qlong* value)
{
    if (row < 1 || row > m_rowCount)
        return kListInvalid;
    lsttype* store = storeList();
    const qlong storeRowNumber = mapToStore(row);
    if (m_tracking)
        m_tracking->keepOriginal(row, storeRowNumber, qfalse, qfalse);
    qlong oldLength = 0;
    const qbyte* old = store->rowRecord(storeRowNumber, oldLength);
    if (!old)
        return kListInvalid;
    const qlong kept = readLongLE(old + 6);
    handle built;
    const qlong bound = kEmptyTextRowSize + text.length() * 4;
    if (!built.setSize(bound))
        return kListOutOfMemory;
    qbyte* out = built.data();
    fillBytes(out, kEmptyTextRowSize, 0);
    const qlong encoded = CHRunicode::charToEncodedCharacters(
        m_utf8, const_cast<qchar*>(text.chars()), text.length(), out + kEmptyTextRowSize);
    if (m_loadedRow != row) {
        // A pending change of another row is stored first.
        RETURN_IF_LIST_FAILS(releaseLoadedRow());
    }
    const qlong length = kEmptyTextRowSize + encoded;
    writeRowBlockSize(out, kTextRowHeaderSize, length);
    writeLongLE(value ? *value : kept, out + 6);
    out[kEmptyTextRowSize - 1] = kCellEnd;
    const qshort result = store->replaceRowRecord(storeRowNumber, out, length);
    built.setSize(0);
    if (result != kListOk)
        return result;
    // The store moved: the row buffer must not point into it. What it held
    // of this row is what was just written.
    discardLoadedRow();
    m_listChanged = 1;
    return result;
}

bool lsttype::readsLoadedCell(qlong row, qshort column)
{
    if (row == m_loadedRow && m_inPlaceColumns > 0)
        return column >= 1 && column <= m_inPlaceColumns; // admitted already
    if (row < 1 || row != m_loadedRow || row > m_rowCount || m_rowMax < 0 || m_initialValues
        || (m_tracking ? m_tracking->m_listType : m_listType) == listText)
        return false;
    qshort columns = m_count;
    if (m_rdef) {
        const qshort defined = m_rdef->colCnt();
        columns = defined < columns ? defined : columns;
    }
    m_inPlaceColumns = columns;
    const qshort plain = plainColumns();
    m_inPlaceValueColumns = plain < columns ? plain : columns;
    return column >= 1 && column <= columns;
}

qshort lsttype::getColValOfRow(qlong row, qshort column, ffttype type, qshort subtype, fldval& out)
{
    if (type == fftCharacterArgument && m_inPlaceValueColumns > 0 && row >= 1 && row <= m_rowCount
        && static_cast<qushort>(column - 1) < static_cast<qushort>(m_inPlaceValueColumns) && row != m_loadedRow
        && !m_loadedForUpdate && m_listType == listOrdinary && !m_fixedLayout && readRowInPlace(row)) {
        // The next row of a reader walking a list whose reads in place were
        // admitted: they stay so, and the value borrows the row buffer's
        // cell as getValue would leave it.
        out.assignRef(*boundCell(column));
        return kListOk;
    }
    if (row != m_loadedRow && type == fftCharacterArgument && row >= 1 && column >= 1 && column < kColCurrentRow
        && m_listType == listOrdinary && m_rowMax >= 0 && !m_tracking) {
        // The next row of a reader walking a list: what the steps below
        // come to, the row loaded to be read in place.
        const qshort loaded = loadRow(row, qfalse);
        if (loaded == kListOutOfMemory) {
            out.reset();
            return loaded;
        }
        if (loaded == kListOk && readsLoadedCell(row, column))
            return getColVal(row, column, type, subtype, out);
    }
    if (row == m_loadedRow && m_inPlaceColumns == 0 && type == fftCharacterArgument && !m_tracking
        && readsLoadedCell(row, column)) {
        // The first read of the loaded row admits the reads in place.
        return getColVal(row, column, type, subtype, out);
    }
    if (row >= 1 && row == m_loadedRow && column >= 1 && column < kColCurrentRow && m_rowMax >= 0 && !m_tracking
        && m_listType != listText) {
        // Another cell of the row in the buffer, converted: what the steps
        // below come to.
        getValue(column, type, subtype, out);
        return kListOk;
    }
    if (row == -1)
        row = curRow();
    if (column >= kColCurrentRow && column <= kColRowNumber) {
        qlong value = 0;
        switch (column) {
        case kColCurrentRow:
            value = curRow();
            break;
        case kColRowCount:
            value = rowCnt();
            break;
        case kColRowMaximum:
            value = rowMax();
            break;
        case kColSelected:
            value = isRowSelected(row, qfalse) ? 1 : 0;
            break;
        default:
            value = row;
            break;
        }
        out.setLong(value);
        if (type != fftCharacterArgument)
            out.conv(type, subtype);
        return kListOk;
    }
    if (column == 0) {
        out.reset();
        return kListOk;
    }
    ensureSingleRow();
    if (m_rowMax < 0)
        row = 1;
    if (column >= 1 && storageType() == listText) {
        if (column == 1)
            rowTextOf(row, out);
        else
            out.setEmpty(fftCharacter, 0);
        if (type != fftCharacterArgument)
            out.conv(type, subtype);
        return kListOk;
    }
    const qshort loaded = loadRow(row, qfalse);
    if (loaded == kListOutOfMemory) {
        // The buffer still holds another row's change that could not be
        // stored: nothing of it is given out as this row's value.
        out.reset();
        return loaded;
    }
    if (loaded == kListOk && type == fftCharacterArgument && !m_tracking && readsLoadedCell(row, column))
        return getColVal(row, column, type, subtype, out); // read in place from now on
    getValue(column, type, subtype, out);
    return loaded;
}

qshort lsttype::getColValRefOfRow(qlong row, qshort column, fldval*& cell, qbool forUpdate)
{
    if (!forUpdate && m_inPlaceColumns > 0 && row >= 1 && row <= m_rowCount && column >= 1 && column <= m_inPlaceColumns
        && row != m_loadedRow && !m_loadedForUpdate && m_listType == listOrdinary && !m_fixedLayout
        && readRowInPlace(row)) {
        // The next row of a reader walking a list whose reads in place were
        // admitted: they stay so.
        cell = boundCell(column);
        return kListOk;
    }
    return getColValRefInSteps(row, column, cell, forUpdate);
}

qshort lsttype::getColValRefInSteps(qlong row, qshort column, fldval*& cell, qbool forUpdate)
{
    if (!forUpdate && row >= 1 && row <= m_rowCount && m_listType == listOrdinary && m_rowMax >= 0 && !m_loadedForUpdate
        && row != m_loadedRow && column >= 1 && column <= m_count) {
        // The next row of a reader walking a list: what the steps below
        // come to, the row loaded to be read in place.
        cell = nullptr;
        RETURN_IF_LIST_FAILS(loadRow(row, qfalse));
        if (readsLoadedCell(row, column)) {
            cell = boundCell(column);
            return kListOk;
        }
    }
    if (row == m_loadedRow && (!forUpdate || m_loadedForUpdate) && readsLoadedCell(row, column)) {
        // Another column of the row in the buffer, read as a component
        // walks a list cell by cell, or written as a fetch fills a new row.
        if (forUpdate) {
            cell = getValueRef(column, forUpdate);
            m_listChanged = 1;
        } else {
            cell = boundCell(column);
        }
        return kListOk;
    }
    cell = nullptr;
    if (row == -1)
        row = curRow();
    ensureSingleRow();
    if (m_rowMax < 0)
        row = 1;
    if (row < 0 || row > m_rowCount || column < 1)
        return kListInvalid;
    if (storageType() == listText) {
        if (column != 1)
            return kListInvalid;
        RETURN_IF_LIST_FAILS(loadRow(row, forUpdate));
        if (m_count < 1 && !setColumnCount(1))
            return kListOutOfMemory;
        rowTextOf(row, m_cells[1]);
        m_columns[1].unbound = 0;
        if (forUpdate)
            m_columns[1].flags |= kColumnChanged | kColumnToPack;
        cell = &m_cells[1];
        return kListOk;
    }
    if (column > colCnt() && m_rdef)
        return kListInvalid;
    RETURN_IF_LIST_FAILS(loadRow(row, forUpdate));
    if (!forUpdate && readsLoadedCell(row, column)) {
        cell = boundCell(column); // read in place from now on
        return kListOk;
    }
    cell = getValueRef(column, forUpdate);
    if (!cell)
        return kListInvalid;
    if (forUpdate)
        m_listChanged = 1;
    return kListOk;
}

qshort lsttype::putColVal(qlong row, qshort column, fldval& value)
{
    if (row == -1)
        row = curRow();
    if (column >= kColCurrentRow && column <= kColRowNumber) {
        switch (column) {
        case kColCurrentRow:
            return setCurRow(value.getLong());
        case kColRowMaximum:
            return setRowMax(value.getLong());
        case kColSelected:
            return selectRow(row, value.getLong() != 0 ? qtrue : qfalse, qfalse);
        default:
            return kListOk;
        }
    }
    RETURN_IF_LIST_FAILS(ensureSingleRow());
    if (m_rowMax < 0)
        row = 1;
    if (row < 1 || row > m_rowCount || column < 1)
        return kListInvalid;
    const listtype storage = storageType();
    if (storage == listText) {
        if (column != 1)
            return kListInvalid;
        str255 text;
        value.getText(text, qfalse);
        if (m_tracking && m_tracking->getRowStatus(row, mapToStore(row)) == kRowUnchanged) {
            // Storing the text a row already holds changes nothing.
            fldval present;
            rowTextOf(row, present);
            fldval candidate;
            candidate.setChar(text, 0);
            if (sameValue(present, candidate))
                return kListOk;
        }
        return writeTextRow(row, text, nullptr);
    }
    if (m_rdef && column > colCnt())
        return kListInvalid;
    if (m_tracking) {
        const qlong companionRow = mapToStore(row);
        if (m_tracking->getRowStatus(row, companionRow) == kRowUnchanged) {
            // Storing the value a row already holds changes nothing.
            loadRow(row, qfalse);
            fldval present;
            getValue(column, fftCharacterArgument, 0, present);
            fldval candidate;
            candidate.assignRef(value);
            candidate.makeOwnCopy();
            const crbFieldInfo info = columnInfo(column);
            candidate.conv(info.type, info.subtype);
            if (sameValue(present, candidate))
                return kListOk;
        }
    }
    RETURN_IF_LIST_FAILS(loadRow(row, qtrue));
    const qshort stored = storeValue(column, value);
    m_listChanged = 1;
    if (stored != kListOk)
        return stored;
    if (isFixedType(storage)) {
        // A fixed-size row must still fit its slot: else the change is undone.
        const qlong length = pack();
        if (length > storeList()->m_rowSize) {
            m_changed = 0;
            setLoadedRow(-1);
            loadRow(row, qfalse);
            return kListInvalid;
        }
        return storeRow();
    }
    return kListOk;
}

// ---------------------------------------------------------------------------
// Rows.

qshort lsttype::addRow()
{
    return insertRow(m_rowCount + 1, nullptr);
}

qshort lsttype::insertRow(qlong row, qlong* newRow)
{
    if (newRow)
        *newRow = 0;
    if (m_rowMax < 0)
        return kListInvalid;
    if (m_rowCount + 1 > m_rowMax)
        return kListMaxReached;
    const qlong before = row < 1 || row > m_rowCount ? m_rowCount + 1 : row;
    if (before == m_rowCount + 1) {
        bool appended = false;
        RETURN_IF_LIST_FAILS(appendLoadedRow(appended));
        if (appended) {
            if (newRow)
                *newRow = before;
            return kListOk;
        }
    }
    const qshort result = growRows(m_rowCount + 1, before);
    if (result == kListOk && newRow)
        *newRow = before;
    if (result == kListOk && before == m_rowCount)
        loadAppendedRow(before);
    return result;
}

qshort lsttype::insertRows(qlong row, qlong count, qlong* firstRow)
{
    if (firstRow)
        *firstRow = 0;
    if (count == 1)
        return insertRow(row, firstRow);
    if (m_rowMax < 0 || count < 1)
        return kListInvalid;
    if (count > m_rowMax - m_rowCount)
        return kListMaxReached;
    const qlong before = row < 1 || row > m_rowCount ? m_rowCount + 1 : row;
    const qshort result = growRows(m_rowCount + count, before);
    if (result == kListOk && firstRow)
        *firstRow = before;
    return result;
}

qshort lsttype::appendLoadedRow(bool& appended)
{
    // A module filling a list appends row after row: a plain list of its
    // own rows, none linked to it, whose store, offsets and row buffer have
    // room, takes the empty record at the end of its store and loads it,
    // without the general growing's letting go of the row buffer (which
    // the loading writes over) and its look at each block.
    appended = false;
    if (m_tracking || m_listType != listOrdinary || m_linked || sharesRows() || m_rowsLength <= 0 || !ownsDataPosition()
        || !m_data.info() || m_data.allocSize() < kEmptyRowSize)
        return kListOk;
    // The row in the buffer is stored first, as growRows does; it may grow
    // the store, so the room is looked at after it.
    RETURN_IF_LIST_FAILS(storeRow());
    const qlong count = m_rowCount + 1;
    const qlonglong newLength = static_cast<qlonglong>(m_rowsLength) + kEmptyRowSize;
    const qlong offsetBytes = static_cast<qlong>(sizeof(qlong)) * (count + 1);
    if (newLength > kRowStoreLimit || static_cast<qlonglong>(count + 10) * 4 > kRowStoreLimit
        || m_offsets.allocSize() < offsetBytes || m_store.allocSize() < newLength)
        return kListOk;
    writeEmptyVariableRow(m_store.data() + m_rowsLength, m_listType);
    offsetsArray()[count] = m_rowsLength;
    m_rowsLength = static_cast<qlong>(newLength);
    m_store.setLen(m_rowsLength);
    m_rowCount = count;
    m_listChanged = 1;
    setLoadedRow(-1);
    loadAppendedRow(count);
    appended = true;
    return kListOk;
}

void lsttype::loadAppendedRow(qlong row)
{
    // The row just appended holds the empty record, and the row buffer,
    // just let go, holds nothing: the buffer takes the row as loading it for
    // writing would (a module filling a list writes the new row's cells
    // next), without reading the record back from the store. Lists whose
    // loads do more (tracked, fixed-size and text rows) load as before.
    if (m_tracking || m_listType != listOrdinary || m_loadedRow >= 0 || m_rowMax < 0 || !ownsDataPosition()
        || !sizeData(kEmptyRowSize))
        return;
    qbyte* record = m_data.data();
    writeEmptyVariableRow(record, m_listType);
    m_pos = handleRef { m_data.info(), 0 };
    m_dataLength = kEmptyRowSize;
    m_data.setLen(m_dataLength);
    // As resetCells(qtrue) would, with the columns' marks set once below.
    resetScan();
    m_reload = 1;
    setLoadedRow(row);
    m_loadedStoreRow = row;
    m_loadedForUpdate = 1;
    m_changed = 0;
    // A record of no cells reads as empty in every column (a long integer
    // column as 0): the cells are bound so now, as reading them would.
    // Columns that take initial values first are bound when read.
    const bool bindNow = !m_initialValues;
    for (qshort c = 1; c <= m_count; ++c) {
        crbColumn& info = m_columns[c];
        info.flags = 0;
        if (!bindNow) {
            info.unbound = 1;
            continue;
        }
        info.unbound = 0;
        if (info.type == fftLongInteger)
            m_cells[c].setLong(0);
        else
            m_cells[c].setEmpty(info.type, info.subtype);
    }
}

qshort lsttype::deleteRow(qlong row)
{
    if (m_rowMax < 0 || row < 1 || row > m_rowCount)
        return kListInvalid;
    if (m_tracking)
        return m_tracking->deleteRow(row, mapToStore(row), qfalse);
    return removeStoredRow(row);
}

qshort lsttype::clearRow(qlong row)
{
    ensureSingleRow();
    if (m_rowMax < 0)
        row = 1;
    if (row < 1 || row > m_rowCount)
        return kListInvalid;
    if (storageType() == listText) {
        const qlong zero = 0;
        str15 none;
        return writeTextRow(row, none, &zero);
    }
    lsttype* store = storeList();
    const qlong storeRowNumber = mapToStore(row);
    if (m_tracking)
        m_tracking->keepOriginal(row, storeRowNumber, qfalse, qfalse);
    RETURN_IF_LIST_FAILS(releaseLoadedRow());
    qshort result = kListOk;
    if (isFixedType(store->m_listType)) {
        handle empty;
        if (!empty.setSize(store->m_rowSize))
            return kListOutOfMemory;
        store->writeEmptyRow(empty.data());
        result = store->replaceRowRecord(storeRowNumber, empty.data(), store->m_rowSize);
        empty.setSize(0);
    } else {
        const qbyte empty[3] = { 1, 0, kCellEnd };
        result = store->replaceRowRecord(storeRowNumber, empty, 3);
    }
    m_listChanged = 1;
    return result;
}

qshort lsttype::swapRows(qlong first, qlong second)
{
    if (m_rowMax < 0 || first < 1 || second < 1 || first > m_rowCount || second > m_rowCount)
        return kListInvalid;
    if (m_tracking) {
        RETURN_IF_LIST_FAILS(releaseLoadedRow());
        return m_tracking->swapStoredRows(mapToStore(first), mapToStore(second));
    }
    return swapStoredRows(first, second);
}

qshort lsttype::setCurRow(qlong row)
{
    if (m_rowMax < 0 || row < 0 || row > m_rowCount + 1)
        return kListInvalid;
    m_curRow = row;
    return kListOk;
}

qshort lsttype::setFinalRow(qlong count)
{
    if (count < 0)
        return kListInvalid;
    if (m_rowMax < 0)
        return ensureSingleRow();
    qshort result = kListOk;
    if (count > m_rowCount)
        result = growRows(count, m_rowCount + 1);
    else if (count < m_rowCount)
        result = dropRows(count);
    if (m_curRow > m_rowCount)
        m_curRow = m_rowCount;
    return result;
}

qshort lsttype::setRowMax(qlong maximum)
{
    if (m_rowMax < 0)
        return kListInvalid;
    if (maximum < m_rowCount)
        maximum = m_rowCount;
    if (maximum > kListRowMaximum)
        maximum = kListRowMaximum;
    m_rowMax = maximum;
    shareRowMax(maximum, true);
    return kListOk;
}

void lsttype::shareRowMax(qlong maximum, bool keepSingleRows)
{
    // A tracked list's own linked lists moved to its companion, so the
    // companion's chain is the one that counts. Nesting is bounded by the
    // nesting of flattened lists.
    if (m_tracking) {
        m_tracking->m_rowMax = maximum;
        m_tracking->shareRowMax(maximum, keepSingleRows);
    }
    for (lsttype* linked = m_linked; linked; linked = linked->m_next) {
        if (keepSingleRows && linked->m_rowMax < 0)
            continue;
        linked->m_rowMax = maximum;
        linked->shareRowMax(maximum, keepSingleRows);
    }
}

qbyte lsttype::getRowFlags(qlong row)
{
    if (row < 0 || row > m_rowCount)
        return 0;
    return storeList()->storedRowFlags(mapToStore(row));
}

qshort lsttype::setRowFlags(qlong row, qbyte flags)
{
    if (row < 0 || row > m_rowCount)
        return kListInvalid;
    // Rows shared with a copy are copied first; a copy that cannot be made
    // leaves the flags as they were and says so.
    lsttype* store = storeList();
    if (!store->ownRows())
        return kListOutOfMemory;
    store->storeRowFlags(mapToStore(row), flags);
    m_listChanged = 1;
    return kListOk;
}

qshort lsttype::selectRow(qlong row, qbool on, qbool saved)
{
    ensureSingleRow();
    if (row < 0 || row > m_rowCount)
        return kListInvalid;
    const qbyte bit = saved ? kRowSavedSelection : kRowSelected;
    const qbyte flags = getRowFlags(row);
    return setRowFlags(row, static_cast<qbyte>(on ? (flags | bit) : (flags & ~bit)));
}

qbool lsttype::isRowSelected(qlong row, qbool saved)
{
    if (m_rowMax < 0)
        return qtrue;
    const qbyte bit = saved ? kRowSavedSelection : kRowSelected;
    return (getRowFlags(row) & bit) ? qtrue : qfalse;
}

void lsttype::getSelection(fldval& out)
{
    handle bytes;
    const qlong length = m_rowCount + 1;
    if (!bytes.setSize(length)) {
        out.setEmpty(fftBinary, 0);
        return;
    }
    for (qlong row = 0; row <= m_rowCount; ++row)
        bytes.data()[row] = (getRowFlags(row) & kRowSelected) ? 1 : 0;
    out.setData(fftBinary, bytes.data(), length, 0);
    bytes.setSize(0);
}

qshort lsttype::putRow(qlong row, const strxxx* text, qlong value)
{
    if (storageType() == listText) {
        str15 none;
        return writeTextRow(row, text ? *text : static_cast<const strxxx&>(none), &value);
    }
    fldval cell;
    if (text)
        cell.setChar(*text, 0);
    else
        cell.setEmpty(fftCharacter, 0);
    return putColVal(row, 1, cell);
}

void lsttype::getRowText(qlong row, strxxx& text)
{
    text.set();
    fldval cell;
    if (storageType() == listText) {
        rowTextOf(row, cell);
    } else {
        getColVal(row, 1, fftCharacter, 0, cell);
    }
    cell.getText(text, qfalse);
    text.setcset(kCsetText);
}

qlong lsttype::getRowValue(qlong row)
{
    if (storageType() != listText || row < 1 || row > m_rowCount)
        return 0;
    qlong length = 0;
    const qbyte* record = storeList()->rowRecord(mapToStore(row), length);
    return record && length >= kEmptyTextRowSize ? readLongLE(record + 6) : 0;
}

qshort lsttype::loadRows(const qulong* texts)
{
    qshort result = clear(listText);
    if (result != kListOk || !texts)
        return result;
    const qulong* at = texts;
    while (true) {
        const qulong* start = at;
        while (*at != 0 && *at != '+')
            ++at;
        const qlong length = static_cast<qlong>(at - start);
        const bool endedByZero = *at == 0;
        if (length == 0 && endedByZero)
            break;
        qlong row = 0;
        result = insertRow(m_rowCount + 1, &row);
        if (result != kListOk)
            return result;
        str255 text;
        text.set(start, static_cast<qshort>(length > 255 ? 255 : length), kCsetText);
        const qlong zero = 0;
        result = writeTextRow(row, text, &zero);
        if (result != kListOk)
            return result;
        ++at;
    }
    m_curRow = m_rowCount > 0 ? 1 : 0;
    return kListOk;
}
