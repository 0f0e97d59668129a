#include "tulbmain/lsttype.h"

#include "tulbgui/chr.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"

#include <atomic>
#include <cstring>
#include <new>

// Ends the calling function with the list code of `expression` unless that
// is kListOk, so a step that fails (a loaded row that cannot be stored, a
// store that cannot grow) passes its own code on to the caller unchanged.
#define RETURN_IF_LIST_FAILS(expression)                                                                               \
    do {                                                                                                               \
        const qshort listCode = (expression);                                                                          \
        if (listCode != kListOk)                                                                                       \
            return listCode;                                                                                           \
    } while (false)

namespace {

std::atomic<qlong> s_listSerial { 0 };

// The list this thread last found live, and the count of destroyed rows
// and lists at that moment: while nothing has been destroyed since, the
// same pointer is the same live list, and the live-object registry (a lock
// and a hash look-up on every cell read through EXTqlist) is not asked
// again.
struct LastLiveList {
    const void* list = nullptr;
    uint64_t epoch = 0;
};
// In the static TLS area, as every library's thread-locals (see the
// platform README).
thread_local LastLiveList t_lastLive __attribute__((tls_model("initial-exec")));

// First size of a type 1 or 2 store and of its row offsets.
constexpr qlong kFirstStoreBytes = 100;
constexpr qlong kFirstOffsetRows = 5;
// Largest blocks of rows and offsets that an emptied list keeps.
constexpr qlong kKeptStoreBytes = 0x100000;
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

bool isFixedType(listtype type)
{
    return type == listFixedRows || type == listFixedLayout;
}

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
// Life.

void lsttype::initList(listtype type)
{
    m_isList = 1;
    m_curRow = 0;
    m_rowCount = 0;
    m_rowMax = kListRowMaximum;
    m_listType = type == listTracked ? listOrdinary : type;
    m_rowSize = type == listText ? kEmptyTextRowSize : kEmptyRowSize;
    m_rowsLength = 0;
    m_holeBytes = 0;
    m_loadedRow = -1;
    m_loadedStoreRow = -1;
    m_loadedForUpdate = 0;
    m_listChanged = 0;
    m_reordered = 0;
    m_linked = nullptr;
    m_extraRow = nullptr;
    m_busy = 0;
    m_defFromFlat = 1;
    m_tracking = nullptr;
    m_serial = ++s_listSerial;
    m_next = nullptr;
    m_previous = nullptr;
    m_linkOwner = nullptr;
    m_shareNext = this;
    m_sharePrevious = this;
    m_unshareable = 0;
}

lsttype::lsttype(listtype type, qshort* err)
    : crbtype(err)
{
    initList(type);
    if (err && *err != kListOk)
        return;
    if (type < listFixedRows || type > listTracked) {
        if (err)
            *err = kListInvalid;
        return;
    }
    if (type == listTracked && !setTracked(qtrue) && err)
        *err = kListOutOfMemory;
}

lsttype::lsttype(rdeftype* definition, qbool takeOver, qshort* err)
    : crbtype(err)
{
    initList(listOrdinary);
    if (err && *err != kListOk)
        return;
    const qshort result = setRdef(definition, takeOver, qfalse);
    m_defFromFlat = 0;
    if (err)
        *err = result;
}

lsttype::lsttype(lsttype& other, qshort* err)
    : crbtype(err)
{
    initList(listOrdinary);
    if (err && *err != kListOk)
        return;
    const qshort result = assign(other);
    if (err)
        *err = result;
}

lsttype::~lsttype()
{
    m_busy = 1;
    if (m_extraRow && crbtype::isValid(m_extraRow))
        delete m_extraRow;
    m_extraRow = nullptr;
    if (m_linkOwner && lsttype::isValidList(m_linkOwner))
        m_linkOwner->unlinkList(this);
    // Nothing is written back: the rows go with the list.
    m_loadedRow = -1;
    if (m_tracking) {
        trackList* companion = m_tracking;
        m_tracking = nullptr;
        delete companion;
    }
    while (m_linked) {
        lsttype* linked = m_linked;
        unlinkList(linked);
        if (lsttype::isValidList(linked))
            delete linked;
    }
    freeRows();
}

listtype lsttype::storageType() const
{
    return m_tracking ? m_tracking->m_listType : m_listType;
}

bool lsttype::isValidList(const void* pointer)
{
    const uint64_t epoch = crbtype::destroyedCount();
    LastLiveList& last = t_lastLive;
    if (pointer && pointer == last.list && epoch == last.epoch)
        return true;
    if (!isWritablePtr(pointer, static_cast<qshort>(sizeof(lsttype))))
        return false;
    const auto* list = static_cast<const lsttype*>(pointer);
    if (list->m_magic != kCrbMagic || !list->m_isList)
        return false;
    last.list = pointer;
    last.epoch = epoch;
    return true;
}

void lsttype::freeRows()
{
    releaseStore();
    m_rowsLength = 0;
    m_holeBytes = 0;
    m_rowCount = 0;
    m_reordered = 0;
    m_loadedRow = -1;
    m_loadedStoreRow = -1;
    m_loadedForUpdate = 0;
}

void lsttype::leaveShare()
{
    m_sharePrevious->m_shareNext = m_shareNext;
    m_shareNext->m_sharePrevious = m_sharePrevious;
    m_shareNext = this;
    m_sharePrevious = this;
    m_store.detach();
    m_offsets.detach();
}

void lsttype::releaseStore()
{
    if (!sharesRows()) {
        m_store.setSize(0);
        m_offsets.setSize(0);
        return;
    }
    // A row read in place from the shared store lets go of it: the others
    // may change it once they share it no more.
    if (!ownsDataPosition() && m_pos.info && m_pos.info == m_store.info())
        discardLoadedRow();
    leaveShare();
}

bool lsttype::ownRows()
{
    if (!sharesRows())
        return true;
    handle store;
    handle offsets;
    if (!store.copy(m_store) || !offsets.copy(m_offsets)) {
        store.setSize(0);
        offsets.setSize(0);
        return false;
    }
    releaseStore();
    m_store.adopt(store.detach());
    m_offsets.adopt(offsets.detach());
    return true;
}

void lsttype::setUtf8Flag(qbyte utf8)
{
    m_utf8 = utf8;
    if (m_tracking)
        m_tracking->m_utf8 = utf8;
    // Column names follow the flag as the cells do: a definition read with
    // the list was written in the flag's encoding, one built here is
    // written again in it.
    if (m_rdef)
        m_rdef->setNameEncoding(utf8, m_defFromFlat == 0);
}

// ---------------------------------------------------------------------------
// The rows store.

lsttype* lsttype::storeList()
{
    return m_tracking ? static_cast<lsttype*>(m_tracking) : this;
}

qlong lsttype::mapToStore(qlong row)
{
    if (!m_tracking)
        return row;
    return m_tracking->mapRow(row);
}

static bool setupStore(lsttype& list, handle& store, handle& offsets, qlong& rowsLength, listtype type, qlong rowSize)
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
    m_loadedRow = -1;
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

// ---------------------------------------------------------------------------
// Definition.

qshort lsttype::setRdef(rdeftype* definition, qbool takeOver, qbool copy)
{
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
        const qlong cellBytes = kept + (runKept > 0 ? 2 : 0) + 1;
        if (!built.setSize(cellBytes))
            return kListOutOfMemory;
        qbyte* out = built.data();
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
    auto dropFresh = [&] {
        if (freshOwned && fresh != definition)
            delete fresh;
    };
    const qlong newRowSize = fresh ? fresh->fixedRowSize() : kEmptyRowSize;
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
    const qshort shared = m_count < newRow.colCount() ? m_count : newRow.colCount();
    for (qlong row = 0; err == kListOk && row <= m_rowCount; ++row) {
        const qbyte* slot = m_store.data() + static_cast<ptrdiff_t>(row) * m_rowSize;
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
            value.makeOwnCopy();
            newRow.storeValue(c, value);
        }
        const qlong length = newRow.pack();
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
    m_store.setSize(0);
    m_store.adopt(newStore.detach());
    m_rowsLength = static_cast<qlong>(needed);
    m_store.setLen(m_rowsLength);
    clearFixedLayout();
    err = crbtype::setRdef(fresh, freshOwned ? qtrue : qfalse, qfalse);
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
    setColumnCount(0);
    m_defFromFlat = 1;
}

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

qshort lsttype::loadRow(qlong row, qbool forUpdate)
{
    if (row >= 0 && row == m_loadedRow && (m_loadedForUpdate || !forUpdate))
        return kListOk;
    const qshort written = storeRow();
    if (row == -1 || written != kListOk)
        return written; // a change not yet stored is never dropped
    lsttype* store = storeList();
    const qlong storeRowNumber = mapToStore(row);
    qlong offset = 0;
    qlong length = 0;
    if (row < 0 || row > m_rowCount || !store->storeRowRange(storeRowNumber, offset, length)) {
        m_loadedRow = -1;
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
        m_loadedRow = -1;
        resetToEmptyRecord();
        return kListOutOfMemory;
    }
    if (storageType() == listFixedRows)
        trimToEndTag(); // the space after the end tag is not part of the record
    m_loadedRow = row;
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

qshort lsttype::getColVal(qlong row, qshort column, ffttype type, qshort subtype, fldval& out)
{
    if (row >= 1 && row == m_loadedRow && column >= 1 && column < kColCurrentRow && m_rowMax >= 0 && !m_tracking
        && m_listType != listText) {
        // Another cell of the row in the buffer, as a reader walking a list
        // row by row asks for it: what the steps below come to.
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
    getValue(column, type, subtype, out);
    return loaded;
}

qshort lsttype::getColValRef(qlong row, qshort column, fldval*& cell, qbool forUpdate)
{
    cell = nullptr;
    if ((!forUpdate || m_loadedForUpdate) && row >= 1 && row == m_loadedRow && row <= m_rowCount && column >= 1
        && column <= m_count && m_rowMax >= 0 && (m_tracking ? m_tracking->m_listType : m_listType) != listText
        && (!m_rdef || column <= m_rdef->colCnt())) {
        // Another column of the row in the buffer, read as a component
        // walks a list cell by cell, or written as a fetch fills a new row.
        cell = getValueRef(column, forUpdate);
        if (cell && forUpdate)
            m_listChanged = 1;
        return cell ? kListOk : kListInvalid;
    }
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
            m_loadedRow = -1;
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
    m_loadedRow = -1;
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
    m_loadedRow = row;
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

// ---------------------------------------------------------------------------
// Whole-list operations.

qshort lsttype::empty()
{
    dropRowsAndCompanions(true);
    if (m_listType == listOrdinary || m_listType == listText)
        setupStore(*this, m_store, m_offsets, m_rowsLength, m_listType, m_rowSize);
    return kListOk;
}

void lsttype::dropRowsAndCompanions(bool keepBlocks)
{
    discardLoadedRow(); // every row goes
    if (m_tracking) {
        trackList* companion = m_tracking;
        const listtype restored = companion->m_listType;
        m_tracking = nullptr;
        delete companion;
        m_listType = restored;
    }
    while (m_linked) {
        lsttype* linked = m_linked;
        unlinkList(linked);
        if (lsttype::isValidList(linked))
            delete linked;
    }
    const listtype type = m_listType;
    // A list emptied to be filled again (a fetch into the same list batch
    // after batch) keeps blocks of its own up to a modest size, so that
    // refilling it neither reallocates nor touches fresh memory.
    const bool keep = keepBlocks && (type == listOrdinary || type == listText) && !sharesRows()
        && m_store.allocSize() <= kKeptStoreBytes && m_offsets.allocSize() <= kKeptStoreBytes;
    handle keptStore;
    handle keptOffsets;
    if (keep) {
        keptStore.adopt(m_store.detach());
        keptOffsets.adopt(m_offsets.detach());
    }
    freeRows();
    if (keep) {
        m_store.adopt(keptStore.detach());
        m_offsets.adopt(keptOffsets.detach());
    }
    m_curRow = 0;
    if (m_rowMax >= 0)
        m_rowMax = kListRowMaximum;
    m_listChanged = 1;
}

qshort lsttype::clear(listtype type)
{
    if (type < listFixedRows || type > listTracked)
        return kListInvalid;
    dropRowsAndCompanions(false);
    if (m_extraRow && crbtype::isValid(m_extraRow))
        delete m_extraRow;
    m_extraRow = nullptr;
    crbtype::setRdef(nullptr, qfalse, qfalse);
    clearFixedLayout();
    setColumnCount(0);
    resetToEmptyRecord();
    m_listType = type == listTracked ? listOrdinary : type;
    m_rowSize = type == listText ? kEmptyTextRowSize : kEmptyRowSize;
    m_rowMax = kListRowMaximum;
    m_defFromFlat = 1;
    if (m_listType == listOrdinary || m_listType == listText)
        setupStore(*this, m_store, m_offsets, m_rowsLength, m_listType, m_rowSize);
    if (type == listTracked && !setTracked(qtrue))
        return kListOutOfMemory;
    return kListOk;
}

void lsttype::setIsRow(qbool isRow)
{
    if (isRow) {
        if (m_rowMax < 0)
            return;
        if (m_tracking)
            setTracked(qfalse);
        if (m_curRow >= 1 && m_curRow <= m_rowCount && m_curRow != 1)
            swapRows(m_curRow, 1);
        if (m_rowCount > 1)
            dropRows(1);
        if (m_rowCount >= 1)
            setRowFlags(1, static_cast<qbyte>(getRowFlags(1) & ~(kRowSelected | kRowSavedSelection)));
        m_rowMax = -1;
        m_curRow = 1;
        return;
    }
    if (m_rowMax >= 0)
        return;
    m_rowMax = kListRowMaximum;
    if (m_rowMax < m_rowCount)
        m_rowMax = m_rowCount;
    m_curRow = 1;
}

qbool lsttype::setTracked(qbool on)
{
    if (on) {
        if (m_rowMax < 0)
            return qfalse;
        if (m_tracking)
            return qtrue;
        // The companion takes the rows over: they become this list's alone.
        if (releaseLoadedRow() != kListOk || !ownRows())
            return qfalse;
        qshort err = kListOk;
        trackList* companion = new (std::nothrow) trackList(this, &err);
        if (!companion)
            return qfalse;
        if (err != kListOk) {
            companion->stop();
            delete companion;
            return qfalse;
        }
        return qtrue;
    }
    if (!m_tracking)
        return qtrue;
    if (releaseLoadedRow() != kListOk)
        return qfalse;
    trackList* companion = m_tracking;
    companion->stop();
    delete companion;
    return qtrue;
}

void lsttype::setExtraRow(crbtype* row, qbool takeOver)
{
    if (m_busy)
        return;
    m_busy = 1;
    crbtype* chosen = row;
    if (row && !takeOver) {
        qshort err = kListOk;
        chosen = new (std::nothrow) crbtype(*row, &err);
        if (chosen && err != kListOk) {
            delete chosen;
            chosen = nullptr;
        }
    }
    if (m_extraRow && m_extraRow != chosen && crbtype::isValid(m_extraRow))
        delete m_extraRow;
    m_extraRow = chosen;
    m_listChanged = 1;
    m_busy = 0;
}

void lsttype::linkList(lsttype* other)
{
    lsttype* owner = storeList();
    if (!other || other == this || other == owner || other->m_linkOwner)
        return;
    other->m_next = owner->m_linked;
    other->m_previous = nullptr;
    if (owner->m_linked)
        owner->m_linked->m_previous = other;
    owner->m_linked = other;
    other->m_linkOwner = owner;
    // The linked list takes the row count and maximum at once.
    lsttype* head = other->m_linked;
    other->m_linked = nullptr;
    if (other->m_rowCount < owner->m_rowCount)
        other->growRows(owner->m_rowCount, other->m_rowCount + 1);
    else if (other->m_rowCount > owner->m_rowCount)
        other->dropRows(owner->m_rowCount);
    other->m_linked = head;
    if (other->m_rowMax >= 0 && owner->m_rowMax >= 0) {
        other->m_rowMax = owner->m_rowMax;
        other->shareRowMax(other->m_rowMax, true);
    }
}

void lsttype::unlinkList(lsttype* other)
{
    if (!other || other->m_linkOwner != storeList())
        return;
    lsttype* owner = other->m_linkOwner;
    if (other->m_previous)
        other->m_previous->m_next = other->m_next;
    else
        owner->m_linked = other->m_next;
    if (other->m_next)
        other->m_next->m_previous = other->m_previous;
    other->m_next = nullptr;
    other->m_previous = nullptr;
    other->m_linkOwner = nullptr;
}

qshort lsttype::assign(lsttype& other)
{
    if (&other == this)
        return kListOk;
    other.loadRow(-1, qfalse);
    setExtraRow(nullptr, qtrue);
    // The rows go without an empty store being made for them: the other's
    // rows, shared or copied, take their place.
    dropRowsAndCompanions(false);
    clearFixedLayout();
    m_listType = other.m_listType;
    // The row part and the definition.
    qshort result = crbtype::assign(other, qfalse);
    if (result != kListOk)
        return result;
    m_rowSize = other.m_rowSize;
    m_utf8 = other.m_utf8;
    // Store and offsets (a tracked list's own offsets are its map). An
    // ordinary list's are shared until either list changes its rows.
    if (other.m_listType == listOrdinary && !other.m_tracking && !other.m_unshareable && !m_unshareable
        && other.m_store.info() && other.m_rowsLength > 0) {
        m_store.adopt(other.m_store.info());
        m_offsets.adopt(other.m_offsets.info());
        m_shareNext = other.m_shareNext;
        m_sharePrevious = &other;
        other.m_shareNext->m_sharePrevious = this;
        other.m_shareNext = this;
    } else {
        if (other.m_store.info() && other.m_rowsLength > 0) {
            if (!m_store.copy(other.m_store))
                return kListOutOfMemory;
        }
        if (other.m_offsets.info()) {
            if (!m_offsets.copy(other.m_offsets))
                return kListOutOfMemory;
        }
    }
    m_rowsLength = other.m_rowsLength;
    m_holeBytes = other.m_holeBytes;
    m_rowCount = other.m_rowCount;
    m_curRow = other.m_curRow;
    m_rowMax = other.m_rowMax;
    m_reordered = other.m_reordered;
    m_defFromFlat = other.m_defFromFlat;
    m_listChanged = 1;
    if (other.m_tracking) {
        qshort err = kListOk;
        trackList* companion = trackList::copyOf(*other.m_tracking, this, &err);
        if (!companion)
            return err != kListOk ? err : kListOutOfMemory;
        m_tracking = companion;
    }
    // Fixed positions follow the type the rows are kept in.
    if (other.m_fixedLayout && !computeFixedLayout())
        return kListOutOfMemory;
    if (other.m_extraRow && crbtype::isValid(other.m_extraRow))
        setExtraRow(other.m_extraRow, qfalse);
    return kListOk;
}

lsttype* newListOfColumns(qshort columns, const crbFieldInfo& info)
{
    qshort err = 0;
    lsttype* list = new (std::nothrow) lsttype(listOrdinary, &err);
    if (!list)
        return nullptr;
    auto* definition = new (std::nothrow) rdeftype();
    if (err == 0 && definition && definition->isUsable()) {
        err = definition->setColumns(columns, info);
        if (err == 0) {
            err = list->setRdef(definition, qtrue, qfalse);
            definition = nullptr;
        }
    } else {
        err = 1;
    }
    delete definition;
    if (err != 0 || list->colCnt() != columns) {
        delete list;
        return nullptr;
    }
    return list;
}
