#include "tulbmain/lsttype.h"

#include "list_store.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/rdef.h"
#include "tulbmain/tracked_list.h"

#include <cstring>
#include <new>

namespace {

// First size of a type 1 or 2 store and of its row offsets.
constexpr qlong kFirstStoreBytes = 100;
constexpr qlong kFirstOffsetRows = 5;
// Rows of room that fixed-size stores keep in hand.
constexpr qlong kFixedRowsSlack = 5;

// The growth step of a rows store whose new length is length: 100 bytes
// for small stores, half the length up to 64 MB and an eighth above, so
// that a store built row by row is reallocated a logarithmic number of
// times and copies its bytes only a few times over in all (a step of a
// 32nd copied a list filled by a fetch some thirty times).
qlong storeGrowthStep(qlong length)
{
    if (length < 200)
        return 100;
    if (length < 0x4000000)
        return length / 2;
    return length / 8;
}

// A store whose holes pass this share of its length (and this many bytes)
// is compacted; each compaction copies the store once for at least an
// eighth of it in holes, so rewriting rows stays linear overall.
constexpr qlong kCompactShare = 8;
constexpr qlong kCompactMinimum = 4096;

} // namespace

void writeEmptyVariableRow(qbyte* record, listtype type)
{
    if (type == listText) {
        fillBytes(record, kEmptyTextRowSize, 0);
        writeRowBlockSize(record, kTextRowHeaderSize, kEmptyTextRowSize);
        record[kEmptyTextRowSize - 1] = kCellEnd;
        return;
    }
    record[0] = 1;
    record[1] = 0;
    record[2] = kCellEnd;
}

bool setupStore(lsttype& list, handle& store, handle& offsets, qlong& rowsLength, listtype type, qlong rowSize)
{
    if (rowsLength > 0)
        return true;
    if (isFixedType(type)) {
        if (rowSize < 3 || static_cast<qlonglong>(rowSize) * (1 + kFixedRowsSlack) > kRowStoreLimit) {
            if (static_cast<qlonglong>(rowSize) > kRowStoreLimit || rowSize < 3)
                return false;
            if (!store.setSize(rowSize))
                return false;
        } else if (!store.setSize(rowSize * (1 + kFixedRowsSlack))) {
            return false;
        }
        (void)list;
        rowsLength = rowSize;
        store.setLen(rowsLength);
        return true;
    }
    // Blocks that an emptied list kept are used as they are.
    const qlong offsetBytes = static_cast<qlong>(sizeof(qlong)) * kFirstOffsetRows;
    if ((store.allocSize() < kFirstStoreBytes && !store.setSize(kFirstStoreBytes))
        || (offsets.allocSize() < offsetBytes && !offsets.setSize(offsetBytes)))
        return false;
    qbyte* bytes = store.data();
    fillBytes(bytes, 4, 0);
    writeEmptyVariableRow(bytes + 4, type);
    rowsLength = 4 + (type == listText ? kEmptyTextRowSize : kEmptyRowSize);
    store.setLen(rowsLength);
    qlong* first = reinterpret_cast<qlong*>(offsets.data());
    if (first)
        first[0] = 4;
    return true;
}

// ---------------------------------------------------------------------------
// The rows store.

void lsttype::writeEmptyRow(qbyte* slot) const
{
    if (m_listType == listFixedLayout && m_fixedLayout) {
        writeEmptyFixedRecord(slot);
        return;
    }
    fillBytes(slot, m_rowSize, 0);
    slot[0] = 1;
    slot[1] = 0;
    slot[2] = kCellEnd;
}

bool lsttype::computeFixedLayout()
{
    m_rowSize = m_rdef ? m_rdef->fixedRowSize() : kEmptyRowSize;
    if (storageType() != listFixedLayout || m_rowSize > kRowStoreLimit) {
        clearFixedLayout();
        resetToEmptyRecord();
        return true;
    }
    const qshort count = m_rdef ? m_rdef->colCnt() : 0;
    qlong* positions = new (std::nothrow) qlong[count + 2];
    if (!positions)
        return false;
    qlong at = 2;
    for (qshort column = 1; column <= count; ++column) {
        positions[column] = at;
        const crbFieldInfo info = m_rdef->getColInfo(column);
        if (info.type == fftCharacter || info.type == fftBinary) {
            at += 1 + info.length + compactLengthSize(info.length);
        } else {
            const bool oneByte
                = info.type == fftInteger && info.subtype != kSubtypeDefault && (info.subtype & kSubtypeShort);
            at += 1 + storedTypeSize(storedTypeOf(info.type, info.subtype, oneByte));
        }
    }
    positions[count + 1] = at;
    const bool ok = setFixedLayout(positions, count, m_rowSize);
    delete[] positions;
    if (ok)
        resetToEmptyRecord();
    return ok;
}

qshort lsttype::releaseLoadedRow()
{
    const qshort stored = storeRow();
    if (stored != kListOk)
        return stored; // the change stays loaded until it can be stored
    discardLoadedRow();
    return kListOk;
}

void lsttype::discardLoadedRow()
{
    if (m_loadedRow < 0 && (ownsDataPosition() || !m_pos.info))
        return;
    setLoadedRow(-1);
    m_loadedStoreRow = -1;
    m_loadedForUpdate = 0;
    resetToEmptyRecord();
    for (qshort c = 1; c <= m_count; ++c)
        m_columns[c].unbound = 1;
}

qshort lsttype::growRows(qlong count, qlong before)
{
    if (count <= m_rowCount)
        return kListOk;
    if (m_tracking)
        return m_tracking->insertRows(count, before);
    RETURN_IF_LIST_FAILS(releaseLoadedRow());
    if (!ownRows())
        return kListOutOfMemory;
    const bool fresh = m_rowsLength <= 0;
    if (!setupStore(*this, m_store, m_offsets, m_rowsLength, m_listType, m_rowSize))
        return kListOutOfMemory;
    if (fresh && isFixedType(m_listType))
        writeEmptyRow(m_store.data());
    const qlong added = count - m_rowCount;
    if (before < 1 || before > m_rowCount)
        before = m_rowCount + 1;
    if (isFixedType(m_listType)) {
        const qlonglong needed = static_cast<qlonglong>(count + 1) * m_rowSize;
        if (needed > kRowStoreLimit)
            return kListOutOfMemory;
        if (m_store.allocSize() < needed) {
            qlonglong wanted = needed + static_cast<qlonglong>(kFixedRowsSlack) * m_rowSize;
            if (wanted > kRowStoreLimit)
                wanted = needed;
            if (!m_store.setSize(static_cast<qlong>(wanted)) && !m_store.setSize(static_cast<qlong>(needed)))
                return kListOutOfMemory;
        }
        qbyte* bytes = m_store.data();
        const qlong from = before * m_rowSize;
        moveBytesBack(bytes + from, bytes + from + static_cast<ptrdiff_t>(added) * m_rowSize, m_rowsLength - from);
        for (qlong i = 0; i < added; ++i)
            writeEmptyRow(bytes + from + static_cast<ptrdiff_t>(i) * m_rowSize);
        m_rowsLength = static_cast<qlong>(needed);
        m_store.setLen(m_rowsLength);
    } else {
        const qlong empty = m_listType == listText ? kEmptyTextRowSize : kEmptyRowSize;
        const qlonglong newLength = static_cast<qlonglong>(m_rowsLength) + static_cast<qlonglong>(added) * empty;
        if (newLength > kRowStoreLimit || static_cast<qlonglong>(count + 10) * 4 > kRowStoreLimit)
            return kListOutOfMemory;
        const qlong offsetBytes = static_cast<qlong>(sizeof(qlong)) * (count + 1);
        if (m_offsets.allocSize() < offsetBytes) {
            // Room for 10 more rows, and half as many again so that long
            // lists reallocate a logarithmic number of times.
            const qlonglong rows = static_cast<qlonglong>(count) + 10 + count / 2;
            const qlonglong wanted = std::min<qlonglong>(static_cast<qlonglong>(sizeof(qlong)) * rows, kRowStoreLimit);
            if (!m_offsets.setSize(static_cast<qlong>(wanted)) && !m_offsets.setSize(offsetBytes + 40))
                return kListOutOfMemory;
        }
        if (!reserveStore(newLength))
            return kListOutOfMemory;
        qlong* offsets = offsetsArray();
        if (before <= m_rowCount) {
            moveBytesBack(offsets + before, offsets + before + added,
                (m_rowCount - before + 1) * static_cast<qlong>(sizeof(qlong)));
            m_reordered = 1;
        }
        qbyte* bytes = m_store.data();
        for (qlong i = 0; i < added; ++i) {
            writeEmptyVariableRow(bytes + m_rowsLength, m_listType);
            offsets[before + i] = m_rowsLength;
            m_rowsLength += empty;
        }
        m_store.setLen(m_rowsLength);
    }
    m_rowCount = count;
    if (m_rowMax >= 0 && m_rowMax < count)
        m_rowMax = count;
    m_listChanged = 1;
    for (lsttype* linked = m_linked; linked; linked = linked->m_next)
        linked->growRows(count, before);
    return kListOk;
}

qshort lsttype::removeStoredRow(qlong row)
{
    if (row < 1 || row > m_rowCount)
        return kListInvalid;
    RETURN_IF_LIST_FAILS(releaseLoadedRow());
    if (!ownRows())
        return kListOutOfMemory;
    qbyte* bytes = m_store.data();
    if (isFixedType(m_listType)) {
        const qlong from = (row + 1) * m_rowSize;
        moveBytes(bytes + from, bytes + from - m_rowSize, m_rowsLength - from);
        m_rowsLength -= m_rowSize;
    } else {
        qlong* offsets = offsetsArray();
        const qlong offset = offsets[row];
        const qlong length = rowBlockSize(bytes + offset, m_rowsLength - offset);
        moveBytes(bytes + offset + length, bytes + offset, m_rowsLength - offset - length);
        m_rowsLength -= length;
        moveBytes(offsets + row + 1, offsets + row, (m_rowCount - row) * static_cast<qlong>(sizeof(qlong)));
        for (qlong i = 0; i < m_rowCount; ++i) {
            if (offsets[i] > offset)
                offsets[i] -= length;
        }
    }
    m_store.setLen(m_rowsLength);
    --m_rowCount;
    if (m_curRow > m_rowCount)
        m_curRow = m_rowCount;
    m_listChanged = 1;
    for (lsttype* linked = m_linked; linked; linked = linked->m_next)
        linked->removeStoredRow(row);
    return kListOk;
}

qshort lsttype::dropRows(qlong count)
{
    if (count >= m_rowCount)
        return kListOk;
    if (count < 0)
        count = 0;
    if (m_tracking) {
        while (m_rowCount > count) {
            RETURN_IF_LIST_FAILS(m_tracking->deleteRow(m_rowCount, mapToStore(m_rowCount), qfalse));
        }
        return kListOk;
    }
    RETURN_IF_LIST_FAILS(releaseLoadedRow());
    if (!ownRows())
        return kListOutOfMemory;
    if (isFixedType(m_listType)) {
        m_rowsLength = (count + 1) * m_rowSize;
    } else if (!m_reordered) {
        m_rowsLength = offsetsArray()[count + 1];
    } else {
        // Rows out of store order: the dropped records become holes, and
        // the store is compacted when they are many.
        const qbyte* bytes = m_store.data();
        const qlong* offsets = offsetsArray();
        for (qlong row = count + 1; row <= m_rowCount; ++row)
            m_holeBytes += rowBlockSize(bytes + offsets[row], m_rowsLength - offsets[row]);
        m_rowCount = count;
        if (m_holeBytes >= kCompactMinimum && m_holeBytes > m_rowsLength / kCompactShare)
            compactStore();
    }
    m_store.setLen(m_rowsLength);
    m_rowCount = count;
    if (m_curRow > m_rowCount)
        m_curRow = m_rowCount;
    m_listChanged = 1;
    for (lsttype* linked = m_linked; linked; linked = linked->m_next)
        linked->dropRows(count);
    return kListOk;
}

bool lsttype::growStore(qlonglong total)
{
    if (total > kRowStoreLimit || !ownRows())
        return false;
    if (m_store.allocSize() >= total)
        return true;
    qlonglong wanted = total + storeGrowthStep(static_cast<qlong>(total));
    if (wanted > kRowStoreLimit)
        wanted = total;
    return m_store.setSize(static_cast<qlong>(wanted)) || m_store.setSize(static_cast<qlong>(total));
}

qshort lsttype::resizeRow(qlong row, qlong newLength)
{
    // A record that changes length is never made room for by moving the
    // rows after it (that makes filling a long list quadratic): the last
    // record of the store grows or shrinks in place, a shorter record stays
    // where it is, and a longer one moves to the end of the store. What it
    // leaves behind is a hole; flattening writes the rows in row order while
    // the store has holes, so the bytes are the same either way.
    qlong offset = 0;
    qlong oldLength = 0;
    if (!storeRowRange(row, offset, oldLength))
        return kListInvalid;
    return resizeRowAt(row, offset, oldLength, newLength);
}

qshort lsttype::resizeRowAt(qlong row, qlong offset, qlong oldLength, qlong newLength)
{
    if (newLength == oldLength)
        return kListOk;
    if (!ownRows())
        return kListOutOfMemory;
    if (offset + oldLength == m_rowsLength) {
        const qlonglong total = static_cast<qlonglong>(offset) + newLength;
        if (!reserveStore(total))
            return kListOutOfMemory;
        m_rowsLength = static_cast<qlong>(total);
        m_store.setLen(m_rowsLength);
        return kListOk;
    }
    if (newLength < oldLength) {
        m_holeBytes += oldLength - newLength;
        return kListOk;
    }
    const qlonglong total = static_cast<qlonglong>(m_rowsLength) + newLength;
    if (!reserveStore(total))
        return kListOutOfMemory;
    qbyte* bytes = m_store.data();
    if (oldLength > 0)
        std::memmove(bytes + m_rowsLength, bytes + offset, static_cast<size_t>(oldLength));
    offsetsArray()[row] = m_rowsLength;
    m_rowsLength = static_cast<qlong>(total);
    m_store.setLen(m_rowsLength);
    m_holeBytes += oldLength;
    if (row != m_rowCount)
        m_reordered = 1;
    return kListOk;
}

void lsttype::compactStore()
{
    if (isFixedType(m_listType) || m_rowsLength <= 0 || (m_holeBytes == 0 && !m_reordered) || !ownRows())
        return;
    // The store's block stays the same (a row buffer may name it): rows in
    // ascending order slide down in place, others are gathered in a
    // scratch block and copied back.
    qlong* offsets = offsetsArray();
    bool ascending = true;
    for (qlong row = 1; ascending && row <= m_rowCount; ++row)
        ascending = offsets[row] > offsets[row - 1];
    qbyte* bytes = m_store.data();
    qlong at = 4;
    if (ascending) {
        for (qlong row = 0; row <= m_rowCount; ++row) {
            const qlong length = rowBlockSize(bytes + offsets[row], m_rowsLength - offsets[row]);
            if (offsets[row] != at)
                moveBytes(bytes + offsets[row], bytes + at, length);
            offsets[row] = at;
            at += length;
        }
    } else {
        handle scratch;
        if (!scratch.setSize(m_rowsLength))
            return; // the holes stay: nothing is lost
        qbyte* out = scratch.data();
        moveBytes(bytes, out, 4);
        for (qlong row = 0; row <= m_rowCount; ++row) {
            const qlong length = rowBlockSize(bytes + offsets[row], m_rowsLength - offsets[row]);
            moveBytes(bytes + offsets[row], out + at, length);
            offsets[row] = at;
            at += length;
        }
        moveBytes(out, bytes, at);
        scratch.setSize(0);
    }
    m_rowsLength = at;
    m_store.setLen(m_rowsLength);
    m_holeBytes = 0;
    m_reordered = 0;
}

qshort lsttype::replaceRowRecord(qlong row, const qbyte* record, qlong length)
{
    if (!ownRows())
        return kListOutOfMemory;
    if (isFixedType(m_listType)) {
        if (length > m_rowSize)
            return kListInvalid;
        qbyte* slot = m_store.data() + static_cast<ptrdiff_t>(row) * m_rowSize;
        const qbyte flags = slot[1];
        moveBytes(record, slot, length);
        slot[1] = flags;
        return kListOk;
    }
    const qbyte flags = storedRowFlags(row);
    RETURN_IF_LIST_FAILS(resizeRow(row, length));
    qbyte* target = m_store.data() + offsetsArray()[row];
    if (length > 0)
        std::memmove(target, record, static_cast<size_t>(length));
    target[1] = flags;
    if (m_holeBytes >= kCompactMinimum && m_holeBytes > m_rowsLength / kCompactShare)
        compactStore();
    return kListOk;
}

qshort lsttype::replaceRowCells(qlong row, const qbyte* cells, qlong cellBytes)
{
    // The header size follows the record's new length; the flags stay.
    if (!ownRows())
        return kListOutOfMemory;
    // The record's place is looked up once, for its flags and its resizing.
    qlong offset = 0;
    qlong oldLength = 0;
    if (!storeRowRange(row, offset, oldLength))
        return kListInvalid;
    const qbyte flags = m_store.data()[offset + 1];
    const qlong header = rowHeaderSizeForCells(cellBytes);
    const qlong length = 1 + header + cellBytes;
    RETURN_IF_LIST_FAILS(resizeRowAt(row, offset, oldLength, length));
    qbyte* target = m_store.data() + offsetsArray()[row];
    target[1] = flags;
    writeRowBlockSize(target, header, length);
    if (header == 1)
        target[2] = kCellEnd;
    else if (cellBytes > 0)
        std::memmove(target + 1 + header, cells, static_cast<size_t>(cellBytes));
    if (m_holeBytes >= kCompactMinimum && m_holeBytes > m_rowsLength / kCompactShare)
        compactStore();
    return kListOk;
}

qshort lsttype::swapStoredRows(qlong first, qlong second)
{
    if (first < 1 || second < 1 || first > m_rowCount || second > m_rowCount)
        return kListInvalid;
    if (first == second)
        return kListOk;
    RETURN_IF_LIST_FAILS(releaseLoadedRow());
    if (!ownRows())
        return kListOutOfMemory;
    if (isFixedType(m_listType)) {
        qbyte* bytes = m_store.data();
        qbyte* a = bytes + static_cast<ptrdiff_t>(first) * m_rowSize;
        qbyte* b = bytes + static_cast<ptrdiff_t>(second) * m_rowSize;
        for (qlong i = 0; i < m_rowSize; ++i) {
            const qbyte kept = a[i];
            a[i] = b[i];
            b[i] = kept;
        }
    } else {
        qlong* offsets = offsetsArray();
        const qlong kept = offsets[first];
        offsets[first] = offsets[second];
        offsets[second] = kept;
        m_reordered = 1;
    }
    m_listChanged = 1;
    for (lsttype* linked = m_linked; linked; linked = linked->m_next)
        linked->swapStoredRows(first, second);
    return kListOk;
}

qbyte lsttype::storedRowFlags(qlong row)
{
    qlong length = 0;
    const qbyte* record = rowRecord(row, length);
    return record ? record[1] : 0;
}

void lsttype::storeRowFlags(qlong row, qbyte flags)
{
    qlong length = 0;
    qbyte* record = ownRows() ? rowRecord(row, length) : nullptr;
    if (record)
        record[1] = flags;
}
