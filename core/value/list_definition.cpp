/*
 * Changes which columns a list has and carries its stored rows over to the new set. Every change
 * of column count or type ends in setRdef, which first releases the loaded row and then takes one
 * of two paths: fixed-size rows are rewritten slot by slot into a new store by relayoutRows, while
 * ordinary records only lose the cells of dropped columns through cutRowsAfterColumn. addCol
 * prepares an enlarged copy of the definition for setRdef, copyDef works through addCol, and
 * clearDef passes a null definition. A tracking companion has to end up on the same definition as
 * its owner.
 */
#include "tulbmain/lsttype.h"

#include "list_store.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"

#include <new>

// ---------------------------------------------------------------------------
// Definition.

qshort lsttype::setRdef(rdeftype* definition, qbool takeOver, qbool copy)
{
    // The buffered row belongs to the old columns, so it is released before anything changes; a
    // failure here leaves definition and rows as they were.
    RETURN_IF_LIST_FAILS(releaseLoadedRow());
    const listtype storage = storageType();
    if (m_tracking && isFixedType(storage)) {
        // The companion lays its fixed-size rows out again on a copy of
        // the definition; it shares the owner's once that is in place.
        RETURN_IF_LIST_FAILS(m_tracking->lsttype::setRdef(definition, qfalse, qtrue));
    }
    if (isFixedType(m_listType) && m_rowCount > 0)
        return relayoutRows(definition, takeOver, copy);
    if (isFixedType(m_listType)) {
        // No rows yet: the store is laid out again on the next growth.
        if (!ownRows())
            return kListOutOfMemory;
        m_store.setSize(0);
        m_rowsLength = 0;
    }
    clearFixedLayout();
    if (definition && definition->colCnt() < colCnt()) {
        // The cells of the columns the definition drops go with them: a
        // column added later starts empty.
        RETURN_IF_LIST_FAILS(cutRowsAfterColumn(definition->colCnt()));
    }
    qshort result = crbtype::setRdef(definition, takeOver, copy);
    if (result != kListOk)
        return result;
    // The companion refers to the owner's definition object without owning it: it is neither taken
    // over nor copied.
    if (m_tracking)
        static_cast<crbtype*>(m_tracking)->setRdef(m_rdef, qfalse, qfalse);
    if (m_rdef)
        m_rdef->setNameEncoding(m_utf8, true);
    if (isFixedType(storage) && !computeFixedLayout())
        result = kListOutOfMemory;
    m_defFromFlat = 0;
    m_listChanged = 1;
    return result;
}

// Walks the cells of each record, counting columns, until the next cell would pass column keep,
// then rewrites the row with the cells before that point and a new end tag. Rows that hold no cell
// beyond keep are not touched.
qshort lsttype::cutRowsAfterColumn(qshort keep)
{
    // Rows of a text list hold no cells; fixed-size rows are laid out
    // again as a whole.
    lsttype* store = storeList();
    if (store->m_listType != listOrdinary || store->m_rowsLength <= 0)
        return kListOk;
    handle built;
    for (qlong row = 1; row <= store->m_rowCount; ++row) {
        qlong offset = 0;
        qlong length = 0;
        if (!store->storeRowRange(row, offset, length))
            continue;
        const qbyte* record = store->m_store.data() + offset;
        // Byte 0 gives the number of header bytes that follow it, so a record starting 1, 0 has
        // its first cell at offset 2.
        const qlong first = 1 + record[0];
        qlong at = first;
        qlong column = 0;
        qlong cutAt = -1;
        qbyte runTag = 0;
        qlong runKept = 0;
        while (at < length) {
            const qbyte tag = record[at];
            const qlong size = cellSize(record + at, length - at);
            const bool plain = cellStoredTypeOf(tag) == kStoredNone;
            if (size < 0 || (plain && cellKindOf(tag) > kCellKindNull))
                break; // the end, or a cell the scan repairs into it
            // A plain tag is followed by a count byte and stands for that many columns; any other
            // cell covers one. With keep 3 and two columns passed, a run of 4 reaches column 6, so
            // the cut falls at the run and runKept becomes 1.
            const qlong covers = plain ? record[at + 1] : 1;
            if (column + covers > keep) {
                cutAt = at;
                if (plain && keep > column) {
                    // A run across the cut keeps its part before it.
                    runTag = tag;
                    runKept = keep - column;
                }
                break;
            }
            column += covers;
            at += size;
        }
        if (cutAt < 0)
            continue;
        const qlong kept = cutAt - first;
        // The shortened run takes two bytes, tag and count, and the end tag one more.
        const qlong cellBytes = kept + (runKept > 0 ? 2 : 0) + 1;
        if (!built.setSize(cellBytes))
            return kListOutOfMemory;
        qbyte* out = built.data();
        // The record pointer leads into the store that is about to be rewritten, so the kept cells
        // are assembled in a separate block and the pointer is fetched anew for each row.
        moveBytes(record + first, out, kept);
        qlong end = kept;
        if (runKept > 0) {
            out[end++] = runTag;
            out[end++] = static_cast<qbyte>(runKept);
        }
        out[end] = kCellEnd;
        RETURN_IF_LIST_FAILS(store->replaceRowCells(row, out, cellBytes));
    }
    built.setSize(0);
    store->m_listChanged = 1;
    return kListOk;
}

qshort lsttype::relayoutRows(rdeftype* definition, qbool takeOver, qbool copy)
{
    // Each row is read through a row on the old definition and written
    // through a row on the new one into a new store, which replaces the old
    // store only when every row fits.
    if (!ownRows())
        return kListOutOfMemory;
    rdeftype* fresh = definition;
    bool freshOwned = takeOver != 0;
    if (definition && copy) {
        qshort err = kListOk;
        fresh = new (std::nothrow) rdeftype(*definition, &err);
        if (!fresh || err != kListOk) {
            delete fresh;
            return kListOutOfMemory;
        }
        freshOwned = true;
    }
    // Frees only a copy made here. After a failure a definition passed in is left alone, even with
    // takeOver set.
    auto dropFresh = [&] {
        if (freshOwned && fresh != definition)
            delete fresh;
    };
    const qlong newRowSize = fresh ? fresh->fixedRowSize() : kEmptyRowSize;
    // Slot 0 lies in front of rows 1 to m_rowCount and is converted too, hence the extra slot: 10
    // rows of 40 bytes need 440. The product is formed in 64 bits so that it can be compared with
    // the limit before it is narrowed.
    const qlonglong needed = static_cast<qlonglong>(m_rowCount + 1) * newRowSize;
    handle newStore;
    if (needed > kRowStoreLimit || !newStore.setSize(static_cast<qlong>(needed))) {
        dropFresh();
        return kListOutOfMemory;
    }
    qshort err = kListOk;
    crbtype oldRow(m_rdef, qfalse, qfalse, &err);
    crbtype newRow(fresh, qfalse, qfalse, &err);
    if (m_fixedLayout) {
        qlong* positions = new (std::nothrow) qlong[m_count + 2];
        if (positions) {
            for (qshort c = 1; c <= m_count; ++c)
                positions[c] = m_columns[c].position;
            oldRow.setFixedLayout(positions, m_count, m_fixedRecordSize);
            delete[] positions;
        }
    }
    // The new row gets its layout from a scratch list of the same type.
    lsttype layout(m_listType, &err);
    // The scratch list has no rows, so this call computes the layout without coming back into
    // relayoutRows.
    if (err == kListOk)
        err = layout.setRdef(fresh, qfalse, qfalse);
    if (err == kListOk && layout.m_fixedLayout) {
        qlong* positions = new (std::nothrow) qlong[layout.m_count + 2];
        if (!positions) {
            err = kListOutOfMemory;
        } else {
            for (qshort c = 1; c <= layout.m_count; ++c)
                positions[c] = layout.m_columns[c].position;
            newRow.setFixedLayout(positions, layout.m_count, layout.m_fixedRecordSize);
            delete[] positions;
        }
    }
    // Only columns present on both sides are carried over; further new columns keep the empty
    // value of the fresh record.
    const qshort shared = m_count < newRow.colCount() ? m_count : newRow.colCount();
    for (qlong row = 0; err == kListOk && row <= m_rowCount; ++row) {
        const qbyte* slot = m_store.data() + static_cast<ptrdiff_t>(row) * m_rowSize;
        // The flags byte is saved from the old slot and put back after packing, because the new
        // record is built with a header of its own.
        const qbyte flags = slot[1];
        oldRow.setData(handleRef { m_store.info(), row * m_rowSize }, m_rowSize, qfalse);
        qbyte* target = newStore.data() + static_cast<ptrdiff_t>(row) * newRowSize;
        if (newRow.m_fixedLayout) {
            if (!newRow.makeEmptyFixedRecord()) {
                err = kListOutOfMemory;
                break;
            }
        } else {
            const qbyte empty[3] = { 1, 0, kCellEnd };
            newRow.putData(empty, 3);
        }
        for (qshort c = 1; c <= shared; ++c) {
            fldval value;
            oldRow.getValue(c, fftCharacterArgument, 0, value);
            // The value must stand on its own before the new row stores it, since oldRow is moved
            // to another slot on the next pass.
            value.makeOwnCopy();
            newRow.storeValue(c, value);
        }
        const qlong length = newRow.pack();
        // One record too long for its new slot abandons the whole change, with the old store still
        // in place.
        if (length > newRowSize) {
            err = kListInvalid;
            break;
        }
        fillBytes(target, newRowSize, 0);
        moveBytes(newRow.packedBytes(), target, length);
        target[1] = flags;
    }
    if (err != kListOk) {
        newStore.setSize(0);
        dropFresh();
        return err;
    }
    // From here on the old rows are gone; every step that can reject a row has to come before this
    // point.
    m_store.setSize(0);
    m_store.adopt(newStore.detach());
    m_rowsLength = static_cast<qlong>(needed);
    m_store.setLen(m_rowsLength);
    clearFixedLayout();
    err = crbtype::setRdef(fresh, freshOwned ? qtrue : qfalse, qfalse);
    // With both takeOver and copy set, the list keeps the copy, so the definition handed over is
    // freed here.
    if (takeOver && copy && definition != fresh)
        delete definition;
    if (err == kListOk && !computeFixedLayout())
        err = kListOutOfMemory;
    m_listChanged = 1;
    return err;
}

qshort lsttype::colCnt() const
{
    return m_rdef ? m_rdef->colCnt() : m_count;
}

// Returns the number of the new last column, or 0 when it could not be added. A length of 0
// selects the default for character and binary columns.
qshort lsttype::addCol(ffttype type, qshort subtype, qlong length, const strxxx* name)
{
    if (colCnt() >= kListMaxColumns || storageType() == listText)
        return 0;
    // The change is made on a copy, which replaces the definition only when
    // every row could follow it.
    qshort err = kListOk;
    rdeftype* definition = m_rdef ? new (std::nothrow) rdeftype(*m_rdef, &err) : new (std::nothrow) rdeftype();
    if (!definition || err != kListOk || !definition->isUsable()) {
        delete definition;
        return 0;
    }
    const qshort column = static_cast<qshort>(definition->colCnt() + 1);
    if (length == 0)
        length = type == fftCharacter || type == fftBinary ? kDefaultColumnLength : 0;
    qshort result = definition->setColInfo(column, crbFieldInfo { type, static_cast<qbyte>(subtype), length });
    if (result == kListOk && name && name->length() > 0)
        result = definition->setColName(column, *name);
    if (result == kListOk)
        result = setRdef(definition, qtrue, qfalse);
    else
        delete definition;
    return result == kListOk ? column : 0;
}

void lsttype::getCol(qshort column, strxxx& name)
{
    name.set();
    if (m_rdef && column >= 1 && column <= colCnt())
        m_rdef->getColName(column, name);
}

crbFieldInfo lsttype::getColInfo(qshort column)
{
    // This range is answered before the column count is consulted, so these numbers never count as
    // missing columns. A positive column past the last one is reported as binary.
    if (column >= kColCurrentRow && column <= kColRowNumber)
        return crbFieldInfo { fftNumber, 0, 0 };
    if (column <= 0 || column > kColRowNumber)
        return crbFieldInfo { fftNone, 0, 0 };
    if (column > colCnt())
        return crbFieldInfo { fftBinary, 0, 0 };
    return columnInfo(column);
}

bool lsttype::copyDef(lsttype& other, qbool namesOnly)
{
    // The count is read once, before any column is added. Columns are appended to those already
    // here, and a failure leaves the ones added so far.
    const qshort otherCount = other.colCnt();
    if (!namesOnly) {
        for (qshort column = 1; column <= otherCount; ++column) {
            const crbFieldInfo info = other.getColInfo(column);
            str255 name;
            other.getCol(column, name);
            if (addCol(info.type, info.subtype, info.length == 0 ? 0 : info.length, &name) == 0)
                return false;
        }
        return true;
    }
    const qshort count = colCnt() < otherCount ? colCnt() : otherCount;
    if (count == 0 || !m_rdef)
        return true;
    // A definition this list does not own may be in use elsewhere, so a private copy is installed
    // before names are changed in it.
    if (!m_ownsRdef) {
        const qshort result = setRdef(m_rdef, qfalse, qtrue);
        if (result != kListOk)
            return false;
    }
    for (qshort column = 1; column <= count; ++column) {
        str255 name;
        other.getCol(column, name);
        m_rdef->setColName(column, name);
    }
    return true;
}

void lsttype::clearDef()
{
    if (releaseLoadedRow() != kListOk)
        discardLoadedRow(); // the columns go, and their pending values with them
    setRdef(nullptr, qfalse, qfalse);
    // Without a definition colCnt answers m_count, so the count has to go to 0 as well.
    setColumnCount(0);
    // Set last, because setRdef resets this flag to 0.
    m_defFromFlat = 1;
}
