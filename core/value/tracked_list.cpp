#include "tulbmain/tracked_list.h"

#include "tulbmain/flattened_list.h"
#include "tulbmain/rdef.h"

#include <new>

// The companion lives at the owner's store: its own first store is dropped
// before it takes the owner's rows over.
trackList::trackList(lsttype* owner)
    : lsttype(listOrdinary, nullptr)
    , m_owner(owner)
    , m_status(nullptr)
    , m_deleted(nullptr)
    , m_deletedCount(0)
{
    m_unshareable = 1;
}

trackList::trackList(lsttype* owner, qshort* err)
    : trackList(owner)
{
    qshort result = kListOk;
    lsttype& o = *owner;
    if (o.m_listType == listTracked) {
        if (err)
            *err = kListInvalid;
        return;
    }
    freeRows();
    m_store.adopt(o.m_store.detach());
    m_offsets.adopt(o.m_offsets.detach());
    m_rowsLength = o.m_rowsLength;
    m_holeBytes = o.m_holeBytes;
    m_rowCount = o.m_rowCount;
    m_reordered = o.m_reordered;
    o.m_rowsLength = 0;
    o.m_holeBytes = 0;
    o.m_reordered = 0;
    // The companion keeps the rows as the owner kept them.
    m_listType = o.m_listType;
    m_rowSize = o.m_rowSize;
    m_rowMax = o.m_rowMax;
    m_utf8 = o.m_utf8;
    m_linked = o.m_linked;
    o.m_linked = nullptr;
    for (lsttype* linked = m_linked; linked; linked = linked->m_next)
        linked->m_linkOwner = this;
    crbtype::setRdef(o.m_rdef, qfalse, qfalse);
    if (m_listType == listFixedLayout && !computeFixedLayout())
        result = kListOutOfMemory;

    // The map starts as the identity.
    const qlong count = m_rowCount;
    if (!o.m_offsets.setSize(static_cast<qlong>(sizeof(qlong)) * (count + 10)))
        result = kListOutOfMemory;
    else {
        qlong* map = o.offsetsArray();
        for (qlong row = 0; row <= count; ++row)
            map[row] = row;
    }
    o.m_tracking = this;
    o.m_listType = listTracked;

    lsttype* status = new (std::nothrow) lsttype(listOrdinary, nullptr);
    if (!status)
        result = kListOutOfMemory;
    else if (result == kListOk)
        result = attachStatusList(status);
    else
        delete status;
    if (err)
        *err = result;
}

trackList::~trackList()
{
    freeDeleted();
    // The status list goes with the companion's linked lists.
    m_status = nullptr;
}

qshort trackList::attachStatusList(lsttype* status)
{
    if (status->colCnt() == 0 && status->addCol(fftRow, 0, 0, nullptr) == 0) {
        delete status;
        return kListOutOfMemory;
    }
    m_status = status;
    linkList(status);
    if (status->m_rowCount != m_rowCount)
        return kListOutOfMemory;
    return kListOk;
}

void trackList::freeDeleted()
{
    while (m_deleted) {
        DeletedNode* node = m_deleted;
        m_deleted = node->next;
        node->record.setSize(0);
        delete node;
    }
    m_deletedCount = 0;
}

void trackList::stop()
{
    lsttype& o = *m_owner;
    if (m_status) {
        rebuildMap();
        for (qlong row = m_rowCount; row >= 1; --row) {
            if (!isRowVisible(row))
                removeStoredRow(row);
        }
        unlinkList(m_status);
        delete m_status;
        m_status = nullptr;
    }
    o.m_offsets.setSize(0);
    o.m_offsets.adopt(m_offsets.detach());
    o.m_store.setSize(0);
    o.m_store.adopt(m_store.detach());
    o.m_rowsLength = m_rowsLength;
    o.m_holeBytes = m_holeBytes;
    o.m_rowCount = m_rowCount;
    o.m_rowSize = m_rowSize;
    o.m_listType = m_listType;
    o.m_reordered = m_reordered;
    m_rowsLength = 0;
    m_holeBytes = 0;
    m_rowCount = 0;
    o.m_linked = m_linked;
    for (lsttype* linked = o.m_linked; linked; linked = linked->m_next)
        linked->m_linkOwner = &o;
    m_linked = nullptr;
    o.m_tracking = nullptr;
    if (o.m_curRow > o.m_rowCount)
        o.m_curRow = o.m_rowCount;
    // Fixed positions come from the definition as it is now.
    if (o.m_listType == listFixedLayout)
        o.computeFixedLayout();
    freeDeleted();
}

// ---------------------------------------------------------------------------
// The map.

qlong trackList::mapRow(qlong visibleRow)
{
    if (visibleRow < 1)
        return visibleRow;
    if (visibleRow > m_owner->m_rowCount)
        return m_rowCount + 1;
    return m_owner->offsetsArray()[visibleRow];
}

qlong trackList::findRow(qlong companionRow, qbool orNext)
{
    const qlong* map = m_owner->offsetsArray();
    qlong low = 1;
    qlong high = m_owner->m_rowCount;
    while (low <= high) {
        const qlong middle = low + (high - low) / 2;
        if (map[middle] == companionRow)
            return middle;
        if (map[middle] < companionRow)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return orNext ? low : 0;
}

void trackList::rebuildMap()
{
    lsttype& o = *m_owner;
    if (!o.m_offsets.setSize(static_cast<qlong>(sizeof(qlong)) * (m_rowCount + 10)))
        return;
    qlong* map = o.offsetsArray();
    if (!map)
        return;
    map[0] = 0;
    qlong visible = 0;
    for (qlong row = 1; row <= m_rowCount; ++row) {
        if (isRowVisible(row))
            map[++visible] = row;
    }
    o.m_rowCount = visible;
    if (o.m_curRow > visible)
        o.m_curRow = visible;
}

// ---------------------------------------------------------------------------
// Status.

qbyte trackList::statusBits(qlong companionRow)
{
    return m_status ? m_status->storedRowFlags(companionRow) : 0;
}

qshort trackList::setRowStatus(qlong companionRow, qbyte bits, bool on)
{
    if (!m_status)
        return kListOk;
    // The status rows of a copied list are shared until one side changes.
    if (!m_status->ownRows())
        return kListOutOfMemory;
    const qbyte flags = m_status->storedRowFlags(companionRow);
    m_status->storeRowFlags(companionRow, static_cast<qbyte>(on ? (flags | bits) : (flags & ~bits)));
    return kListOk;
}

qbool trackList::isRowVisible(qlong companionRow)
{
    return (statusBits(companionRow) & kStatusHidden) ? qfalse : qtrue;
}

qshort trackList::getRowStatus(qlong, qlong companionRow)
{
    const qbyte bits = statusBits(companionRow);
    if (bits & kStatusDeleted)
        return kRowDeleted;
    if (bits & kStatusInserted)
        return kRowInserted;
    if (bits & kStatusUpdated)
        return kRowUpdated;
    return kRowUnchanged;
}

// ---------------------------------------------------------------------------
// Row operations.

qshort trackList::insertRows(qlong newCount, qlong before)
{
    lsttype& o = *m_owner;
    const qlong added = newCount - o.m_rowCount;
    if (added <= 0)
        return kListOk;
    {
        const qshort released = o.releaseLoadedRow();
        if (released != kListOk)
            return released;
    }
    if (before < 1 || before > o.m_rowCount)
        before = o.m_rowCount + 1;
    const qlong companionBefore = before <= o.m_rowCount ? mapRow(before) : m_rowCount + 1;
    const qlong mapBytes = static_cast<qlong>(sizeof(qlong)) * (newCount + 1);
    if (o.m_offsets.allocSize() < mapBytes
        && !o.m_offsets.setSize(static_cast<qlong>(sizeof(qlong)) * (newCount + 10 + newCount / 8)))
        return kListOutOfMemory;
    // The status rows are made the list's own before anything moves, so
    // that marking the new rows cannot fail half-way.
    if (m_status && !m_status->ownRows())
        return kListOutOfMemory;
    const qshort result = growRows(m_rowCount + added, companionBefore);
    if (result != kListOk)
        return result;
    for (qlong i = 0; i < added; ++i) {
        const qshort marked = setRowStatus(companionBefore + i, kStatusInserted, true);
        if (marked != kListOk)
            return marked;
    }
    qlong* map = o.offsetsArray();
    for (qlong row = 1; row <= o.m_rowCount; ++row) {
        if (map[row] >= companionBefore)
            map[row] += added;
    }
    moveBytesBack(map + before, map + before + added, (o.m_rowCount - before + 1) * static_cast<qlong>(sizeof(qlong)));
    for (qlong i = 0; i < added; ++i)
        map[before + i] = companionBefore + i;
    o.m_rowCount = newCount;
    if (o.m_rowMax >= 0 && o.m_rowMax < newCount)
        o.m_rowMax = newCount;
    o.m_listChanged = 1;
    return kListOk;
}

qshort trackList::deleteRow(qlong visibleRow, qlong companionRow, qbool outright)
{
    lsttype& o = *m_owner;
    if (visibleRow < 1 || visibleRow > o.m_rowCount)
        return kListInvalid;
    {
        const qshort released = o.releaseLoadedRow();
        if (released != kListOk)
            return released;
    }
    if (outright) {
        const qshort result = removeStoredRow(companionRow);
        if (result != kListOk)
            return result;
    } else {
        const qshort marked = setRowStatus(companionRow, kStatusDeleted | kStatusHidden, true);
        if (marked != kListOk)
            return marked;
    }
    qlong* map = o.offsetsArray();
    moveBytes(map + visibleRow + 1, map + visibleRow, (o.m_rowCount - visibleRow) * static_cast<qlong>(sizeof(qlong)));
    --o.m_rowCount;
    if (o.m_curRow >= visibleRow && o.m_curRow > 0)
        --o.m_curRow;
    if (outright) {
        for (qlong row = 1; row <= o.m_rowCount; ++row) {
            if (map[row] > companionRow)
                --map[row];
        }
    }
    o.m_listChanged = 1;
    return kListOk;
}

qshort trackList::keepOriginal(qlong, qlong companionRow, qbool force, qbool)
{
    const qbyte bits = statusBits(companionRow);
    if ((bits & kStatusUpdated) && !force)
        return kListOk;
    if (!m_status)
        return kListInvalid;
    // The old values as a row of their own, in the record form of an
    // ordinary row whatever the type the rows are kept in.
    handle built;
    const qshort made = oldValuesRecord(companionRow, built);
    if (made != kListOk)
        return made;
    qshort err = kListOk;
    crbtype* old = new (std::nothrow) crbtype(&err);
    if (!old || err != kListOk || !old->putData(built.data(), built.len())) {
        delete old;
        return kListOutOfMemory;
    }
    built.setSize(0);
    old->setUtf8(m_utf8);
    old->countColumnsFromData();
    fldval value;
    value.setCrb(old, qtrue);
    const qshort result = m_status->putColVal(companionRow, 1, value);
    m_status->loadRow(-1, qfalse);
    if (result != kListOk)
        return result;
    return setRowStatus(companionRow, kStatusUpdated, true);
}

qshort trackList::oldValuesRecord(qlong companionRow, handle& out)
{
    qlong length = 0;
    qlong offset = 0;
    if (!storeRowRange(companionRow, offset, length))
        return kListInvalid;
    const qbyte* record = m_store.data() + offset;
    const qlong header = record[0];
    if (m_listType == listText) {
        // A text row: its text becomes column 1, a character cell.
        const qlong textLength = length - kEmptyTextRowSize;
        const qlong bytes = 1 + 1 + compactLengthSize(textLength) + textLength + 1;
        if (!out.setSize(bytes))
            return kListOutOfMemory;
        qbyte* at = out.data();
        *at++ = 0;
        *at++ = cellTag(kCellKindVariable, kStoredCharacter);
        at += writeCompactLength(textLength, at);
        moveBytes(record + kEmptyTextRowSize, at, textLength);
        at[textLength] = kCellEnd;
        out.setLen(bytes);
        return kListOk;
    }
    if (m_listType == listFixedLayout && m_fixedLayout) {
        // Cells at fixed positions: read through a row of that layout and
        // packed again one after another.
        qshort err = kListOk;
        crbtype fixedRow(m_rdef, qfalse, qfalse, &err);
        crbtype plain(m_rdef, qfalse, qfalse, &err);
        qlong* positions = new (std::nothrow) qlong[m_count + 2];
        if (err != kListOk || !positions) {
            delete[] positions;
            return kListOutOfMemory;
        }
        for (qshort c = 1; c <= m_count; ++c)
            positions[c] = m_columns[c].position;
        const bool laidOut = fixedRow.setFixedLayout(positions, m_count, m_fixedRecordSize);
        delete[] positions;
        fixedRow.setUtf8(m_utf8);
        plain.setUtf8(m_utf8);
        const qbyte empty[2] = { 0, kCellEnd };
        if (!laidOut || !fixedRow.setData(handleRef { m_store.info(), offset }, length, qfalse)
            || !plain.putData(empty, 2))
            return kListOutOfMemory;
        for (qshort c = 1; c <= m_count; ++c) {
            fldval value;
            fixedRow.getValue(c, fftCharacterArgument, 0, value);
            value.makeOwnCopy();
            plain.storeValue(c, value);
        }
        const qlong packed = plain.pack();
        if (!out.setSize(packed))
            return kListOutOfMemory;
        moveBytes(plain.packedBytes(), out.data(), packed);
        out.setLen(packed);
        return kListOk;
    }
    // An ordinary record without its header; a fixed-size slot ends at its
    // end tag.
    qlong cells = length - 1 - header;
    const qbyte* first = record + 1 + header;
    if (m_listType == listFixedRows) {
        bool refused = false;
        const qlong end = walkRecordCells(record, 1 + header, length, refused);
        cells = end < length ? end - (1 + header) + 1 : cells;
    }
    if (!out.setSize(cells + 1))
        return kListOutOfMemory;
    out.data()[0] = 0;
    moveBytes(first, out.data() + 1, cells);
    out.setLen(cells + 1);
    return kListOk;
}

fldval* trackList::getOldValRef(qlong visibleRow, qshort column)
{
    const qlong companionRow = mapRow(visibleRow);
    if (!m_status || !(statusBits(companionRow) & kStatusUpdated))
        return nullptr;
    fldval* cell = nullptr;
    if (m_status->getColValRef(companionRow, 1, cell, qfalse) != kListOk || !cell || cell->kind != kStoreRow)
        return nullptr;
    crbtype* old = cell->data.crb;
    if (!old || !crbtype::isValid(old))
        return nullptr;
    if (!old->getRdef() && m_owner->getRdef())
        old->setRdef(m_owner->getRdef(), qfalse, qfalse);
    return old->getValueRef(column, qfalse);
}

qbool trackList::addDeleted(qHandleInfo* block, qbool takeOver)
{
    if (!block || m_deletedCount >= kMaxKeptDeletedRows)
        return qfalse;
    DeletedNode* node = new (std::nothrow) DeletedNode {};
    if (!node)
        return qfalse;
    if (takeOver) {
        node->record.adopt(block);
    } else {
        handle source;
        source.adopt(block);
        const bool ok = node->record.copy(source);
        source.detach();
        if (!ok) {
            delete node;
            return qfalse;
        }
    }
    // Kept in the order they were added.
    node->next = nullptr;
    DeletedNode** tail = &m_deleted;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    ++m_deletedCount;
    return qtrue;
}

const qbyte* trackList::deletedRecord(qshort index, qlong& length) const
{
    length = 0;
    const DeletedNode* node = m_deleted;
    for (qshort i = 0; node && i < index; ++i)
        node = node->next;
    if (!node)
        return nullptr;
    length = node->record.len();
    return node->record.data();
}

// ---------------------------------------------------------------------------
// Flattened form and copies.

crbtype* trackList::toRow()
{
    qshort err = kListOk;
    crbtype* row = new (std::nothrow) crbtype(&err);
    if (!row)
        return nullptr;
    const qshort columns = m_deletedCount > 0 ? 3 : 2;
    bool ok = err == kListOk && row->growColumns(columns);
    auto storeList = [&](qshort column, lsttype* list) {
        if (!ok)
            return;
        const qlong length = list ? list->getFlatSize() : 0;
        handle flat;
        if (length > 0 && !flat.setSize(length)) {
            ok = false;
            return;
        }
        if (length > 0)
            list->flatten(flat.data());
        ok = row->storeBytes(column, cellTag(kCellKindVariable, kStoredList), flat.data(), length, true);
        flat.setSize(0);
    };
    storeList(1, this);
    storeList(2, m_status);
    if (ok && m_deletedCount > 0) {
        lsttype deleted(listOrdinary, &err);
        ok = err == kListOk && deleted.addCol(fftBinary, 0, 0, nullptr) == 1;
        for (qshort i = 0; ok && i < m_deletedCount; ++i) {
            qlong length = 0;
            const qbyte* record = deletedRecord(i, length);
            qlong added = 0;
            ok = deleted.insertRow(0, &added) == kListOk;
            fldval value;
            value.setData(fftBinary, record, length, 0);
            ok = ok && deleted.putColVal(added, 1, value) == kListOk;
        }
        storeList(3, &deleted);
    }
    if (!ok) {
        delete row;
        return nullptr;
    }
    return row;
}

trackList* trackList::copyOf(trackList& other, lsttype* owner, qshort* err)
{
    trackList* copy = new (std::nothrow) trackList(owner);
    if (!copy) {
        if (err)
            *err = kListOutOfMemory;
        return nullptr;
    }
    qshort result = copy->lsttype::assign(other);
    if (result == kListOk)
        result = static_cast<crbtype*>(copy)->setRdef(owner->getRdef(), qfalse, qfalse);
    lsttype* status = nullptr;
    if (result == kListOk && other.m_status) {
        status = new (std::nothrow) lsttype(*other.m_status, &result);
        if (!status)
            result = kListOutOfMemory;
        else if (result == kListOk)
            result = copy->attachStatusList(status);
        else
            delete status;
    }
    for (qshort i = 0; result == kListOk && i < other.m_deletedCount; ++i) {
        qlong length = 0;
        const qbyte* record = other.deletedRecord(i, length);
        handle block;
        if (!block.setSize(length > 0 ? length : 1)) {
            result = kListOutOfMemory;
            break;
        }
        moveBytes(record, block.data(), length);
        block.setLen(length);
        if (!copy->addDeleted(block.detach(), qtrue))
            result = kListOutOfMemory;
    }
    if (result != kListOk) {
        delete copy;
        copy = nullptr;
    }
    if (err)
        *err = result;
    return copy;
}

qshort trackListFromFlat(lsttype* owner, const qbyte* bytes, qlong length, int depth)
{
    if (!checkRowRecord(bytes, length, depth))
        return kListInvalid;
    qshort err = kListOk;
    crbtype row(&err);
    if (err != kListOk || !row.putData(bytes, length))
        return kListOutOfMemory;
    row.countColumnsFromData();
    if (row.colCount() < 1)
        return kListInvalid;

    trackList* companion = new (std::nothrow) trackList(owner);
    if (!companion)
        return kListOutOfMemory;
    auto fail = [&](qshort code) {
        owner->m_tracking = nullptr;
        delete companion;
        return code;
    };
    qlong rawLength = 0;
    qbyte stored = 0;
    const qbyte* raw = row.columnRawBytes(1, rawLength, stored);
    if (stored != kStoredList && stored != kStoredNone)
        return fail(kListInvalid);
    qshort result = kListOk;
    if (raw && rawLength > 0) {
        // A companion without rows or columns flattens to no bytes at all.
        companion->freeRows();
        result = companion->readFlat(raw, rawLength, depth + 1);
        // A companion keeps rows of any type but a tracked one.
        if (result == kListOk && companion->m_tracking)
            result = kListInvalid;
        if (result != kListOk)
            return fail(result);
    }

    lsttype* status = nullptr;
    raw = row.colCount() >= 2 ? row.columnRawBytes(2, rawLength, stored) : nullptr;
    if (raw && rawLength > 0) {
        if (stored != kStoredList)
            return fail(kListInvalid);
        status = new (std::nothrow) lsttype(raw, rawLength, &result, depth + 1);
        if (!status)
            return fail(kListOutOfMemory);
        if (result != kListOk) {
            delete status;
            return fail(result);
        }
    } else {
        status = new (std::nothrow) lsttype(listOrdinary, nullptr);
        if (!status)
            return fail(kListOutOfMemory);
    }
    result = companion->attachStatusList(status);
    if (result != kListOk)
        return fail(result);

    raw = row.colCount() >= 3 ? row.columnRawBytes(3, rawLength, stored) : nullptr;
    if (raw && rawLength > 0) {
        if (stored != kStoredList)
            return fail(kListInvalid);
        lsttype deleted(raw, rawLength, &result, depth + 1);
        if (result != kListOk)
            return fail(result);
        for (qlong i = 1; i <= deleted.rowCnt(); ++i) {
            fldval value;
            deleted.getColVal(i, 1, fftCharacterArgument, 0, value);
            qlong recordLength = 0;
            const qbyte* record = value.getData(recordLength);
            handle block;
            if (!block.setSize(recordLength > 0 ? recordLength : 1))
                return fail(kListOutOfMemory);
            moveBytes(record, block.data(), recordLength);
            block.setLen(recordLength);
            if (!companion->addDeleted(block.detach(), qtrue))
                break; // a 16th row is not kept
        }
    }

    companion->m_utf8 = owner->m_utf8;
    if (owner->getRdef())
        static_cast<crbtype*>(companion)->setRdef(owner->getRdef(), qfalse, qfalse);
    if (companion->m_listType == listFixedLayout) {
        // The records were checked against the companion's own positions:
        // the owner's definition must give the same ones.
        const bool hadLayout = companion->m_fixedLayout != 0;
        const qshort count = companion->m_count;
        const qlong recordSize = companion->m_fixedRecordSize;
        qlong* positions = new (std::nothrow) qlong[count + 2];
        if (!positions)
            return fail(kListOutOfMemory);
        for (qshort c = 1; c <= count; ++c)
            positions[c] = companion->m_columns[c].position;
        companion->clearFixedLayout();
        bool same = companion->computeFixedLayout() && hadLayout && companion->m_fixedLayout
            && companion->m_count == count && companion->m_fixedRecordSize == recordSize
            && companion->m_rowSize == recordSize;
        for (qshort c = 1; same && c <= count; ++c)
            same = companion->m_columns[c].position == positions[c];
        delete[] positions;
        if (!same)
            return fail(kListInvalid);
    }
    owner->m_tracking = companion;
    owner->m_listType = listTracked;
    owner->m_offsets.setSize(0);
    owner->m_store.setSize(0);
    owner->m_rowsLength = 0;
    owner->m_holeBytes = 0;
    owner->m_rowSize = companion->m_rowSize;
    if (companion->m_listType == listFixedLayout && !owner->computeFixedLayout())
        return fail(kListOutOfMemory);
    companion->rebuildMap();
    return kListOk;
}
