// The flattened list (0x82): its writer and its reader.
//
//   0      0x82
//   1      list type 0 to 4
//   2-3    header length: 32
//   4-7    offset of the rows part (32 + length of the definition)
//   8-11   total length (end of the extra row)
//   12-15  row size: fixed row size (types 0, 3), else the empty row (3, 11)
//   16-19  row count
//   20-23  row maximum (negative for a single-row list)
//   24-27  current row
//   28-31  offset of the extra row (the end of the rows part)
//   then   the flattened definition, the rows part, the extra row

#include "tulbmain/lsttype.h"

#include "handles/handle_pages.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/rdef.h"
#include "tulbmain/tracked_list.h"

#include <cstring>
#include <new>

struct ListFlattening {
    // A record read from bytes is copied into the store as one copy of
    // this many bytes when it is no longer and the rows go on at least as
    // far (else by its own length).
    static constexpr qlong kRecordCopy = 64;
    // The rows of a list read from bytes, and their offsets, are kept in
    // blocks with pages of their own from this size on (see
    // setSizeOwnPages): the pages of a large list freed are reused
    // by the next one read.
    static constexpr qlong kOwnPagesFrom = 256 * 1024;

    static bool sizeRowsBlock(handle& block, qlong size)
    {
        return size >= kOwnPagesFrom ? setSizeOwnPages(block, size) : block.setSize(size);
    }

    // Bytes of the rows part, and (for a tracked list) the row that carries
    // the tracking state.
    static qlong rowsPartLength(lsttype& list, crbtype* trackingRow)
    {
        if (trackingRow)
            return trackingRow->pack();
        if (list.m_listType == listFixedRows || list.m_listType == listFixedLayout)
            return list.m_rowsLength;
        if (list.m_rowsLength <= 0)
            return 4 + (list.m_listType == listText ? kEmptyTextRowSize : kEmptyRowSize);
        if (!list.m_reordered && list.m_holeBytes == 0)
            return list.m_rowsLength;
        // Rows out of store order, or a store with holes: the rows as
        // they are written, in row order.
        qlonglong total = 4;
        const qbyte* store = list.m_store.data();
        const qlong* offsets = list.offsetsArray();
        for (qlong row = 0; row <= list.m_rowCount; ++row)
            total += rowBlockSize(store + offsets[row], list.m_rowsLength - offsets[row]);
        return total > kRowStoreLimit ? kRowStoreLimit : static_cast<qlong>(total);
    }

    static void writeRowsPart(lsttype& list, crbtype* trackingRow, qbyte* out)
    {
        if (trackingRow) {
            moveBytes(trackingRow->packedBytes(), out, trackingRow->packedLength());
            return;
        }
        const bool fixed = list.m_listType == listFixedRows || list.m_listType == listFixedLayout;
        if (!fixed && list.m_rowsLength <= 0) {
            // A store that was never set up: 4 zero bytes and row 0.
            fillBytes(out, 4, 0);
            if (list.m_listType == listText) {
                fillBytes(out + 4, kEmptyTextRowSize, 0);
                writeRowBlockSize(out + 4, kTextRowHeaderSize, kEmptyTextRowSize);
                out[4 + kEmptyTextRowSize - 1] = kCellEnd;
            } else {
                out[4] = 1;
                out[5] = 0;
                out[6] = kCellEnd;
            }
            return;
        }
        const qbyte* store = list.m_store.data();
        if (fixed || (!list.m_reordered && list.m_holeBytes == 0)) {
            moveBytes(store, out, list.m_rowsLength);
            return;
        }
        // Rows out of store order are written in row order.
        moveBytes(store, out, 4);
        qlong at = 4;
        const qlong* offsets = list.offsetsArray();
        for (qlong row = 0; row <= list.m_rowCount; ++row) {
            const qlong offset = offsets[row];
            const qlong length = rowBlockSize(store + offset, list.m_rowsLength - offset);
            moveBytes(store + offset, out + at, length);
            at += length;
        }
    }

    static qlong flatSize(lsttype& list, qbool excludeDefinition, crbtype* trackingRow)
    {
        list.loadRow(-1, qfalse);
        const qshort columns = list.colCnt();
        if (list.m_rowCount == 0 && columns == 0 && !trackingRow)
            return 0;
        qlonglong total = kFlatListHeaderLength;
        if (!excludeDefinition && list.m_rdef && columns > 0)
            total += list.m_rdef->getFlatSize();
        total += rowsPartLength(list, trackingRow);
        if (list.m_extraRow && crbtype::isValid(list.m_extraRow))
            total += list.m_extraRow->pack();
        return total > 0x7FFFFFFF ? 0 : static_cast<qlong>(total);
    }

    static qlong flatten(lsttype& list, qbyte* out, qbool excludeDefinition, crbtype* trackingRow)
    {
        const qlong total = flatSize(list, excludeDefinition, trackingRow);
        if (total == 0)
            return 0;
        const qshort columns = list.colCnt();
        const qlong definitionLength
            = !excludeDefinition && list.m_rdef && columns > 0 ? list.m_rdef->getFlatSize() : 0;
        const qlong rowsLength = rowsPartLength(list, trackingRow);
        const qlong rowsOffset = kFlatListHeaderLength + definitionLength;
        const qlong extraOffset = rowsOffset + rowsLength;
        fillBytes(out, kFlatListHeaderLength, 0);
        out[0] = kFlatListMarker;
        out[1] = static_cast<qbyte>(trackingRow ? listTracked : list.m_listType);
        writeU16BE(static_cast<qushort>(kFlatListHeaderLength), out + 2);
        writeBlockLength(rowsOffset, out + 4);
        writeBlockLength(total, out + 8);
        writeBlockLength(list.m_rowSize, out + 12);
        writeBlockLength(list.m_rowCount, out + 16);
        writeBlockLength(list.m_rowMax, out + 20);
        writeBlockLength(list.m_curRow, out + 24);
        writeBlockLength(extraOffset, out + 28);
        if (definitionLength > 0)
            list.m_rdef->flatten(out + kFlatListHeaderLength);
        writeRowsPart(list, trackingRow, out + rowsOffset);
        if (list.m_extraRow && crbtype::isValid(list.m_extraRow))
            moveBytes(list.m_extraRow->packedBytes(), out + extraOffset, list.m_extraRow->packedLength());
        return total;
    }

    // Checks the records of a type 1 or 2 rows part and rebuilds the offsets.
    // The checked rows part becomes the store: copied, or, when the caller
    // hands over the block holding the flattened list, moved to the front of
    // that block, which the store then keeps (no second copy of the rows).
    static bool takeRows(lsttype& list, const qbyte* rows, qlong length, handle* source)
    {
        if (source) {
            moveBytes(rows, source->data(), length);
            list.m_store.adopt(source->detach());
        } else {
            if (!sizeRowsBlock(list.m_store, length))
                return false;
            moveBytes(rows, list.m_store.data(), length);
        }
        list.m_store.setLen(length);
        return true;
    }

    static qshort readVariableRows(lsttype& list, const qbyte* rows, qlong rowsLength, qlong count, handle* source)
    {
        const listtype type = list.m_listType;
        const qlong minimum = type == listText ? kEmptyTextRowSize : kEmptyRowSize;
        if (rowsLength < 4 + minimum || (static_cast<qlonglong>(count) + 1) * minimum > rowsLength - 4)
            return kListInvalid;
        if (!sizeRowsBlock(list.m_offsets, static_cast<qlong>(sizeof(qlong)) * (count + 10)))
            return kListOutOfMemory;
        qlong* offsets = list.offsetsArray();
        // Without a block to take over, each record is copied into the store
        // right after it is checked, while its bytes are in the cache, as
        // one copy of a constant size where it can be (the bytes after the
        // record are the next record's, copied again with it): the
        // processor does that copy alongside the check of the records after
        // it. A rejected input leaves a store that the caller frees.
        qbyte* store = nullptr;
        if (!source) {
            if (!sizeRowsBlock(list.m_store, rowsLength))
                return kListOutOfMemory;
            store = list.m_store.data();
            moveBytes(rows, store, 4);
        }
        qlong at = 4;
        RecordCellCheck cells;
        for (qlong row = 0; row <= count; ++row) {
            const qbyte* record = rows + at;
            const qlong length = rowRecordLength(rows, rowsLength, at, minimum);
            if (length < 0)
                return kListInvalid;
            const qlong header = record[0];
            if (type == listText) {
                // Any end tag ends the empty record; the writer uses 0xE0.
                const qbyte end = record[kEmptyTextRowSize - 1];
                if (header != kTextRowHeaderSize || cellStoredTypeOf(end) != kStoredNone
                    || cellKindOf(end) <= kCellKindNull)
                    return kListInvalid;
            } else {
                if (header != 2 && (header == kTextRowHeaderSize || rowHeaderSizeFor(length) > header))
                    return kListInvalid;
                if (!cells.check(record, 1 + header, length, rowsLength - at))
                    return kListInvalid;
            }
            offsets[row] = at;
            if (store) {
                if (length <= kRecordCopy && rowsLength - at >= kRecordCopy)
                    std::memcpy(store + at, record, kRecordCopy);
                else
                    moveBytes(record, store + at, length);
            }
            at += length;
        }
        if (store) {
            // Bytes after the last record are not kept.
            if (at < rowsLength && !list.m_store.setSize(at))
                return kListOutOfMemory;
            list.m_store.setLen(at);
        } else if (!takeRows(list, rows, at, source)) {
            return kListOutOfMemory;
        }
        list.m_rowsLength = at;
        list.m_holeBytes = 0;
        list.m_reordered = 0;
        return kListOk;
    }

    static qshort readFixedRows(
        lsttype& list, const qbyte* rows, qlong rowsLength, qlong count, qlong rowSize, int depth, handle* source)
    {
        if (rowSize < 3 || (list.m_listType == listFixedLayout && rowSize != list.m_rowSize))
            return kListInvalid;
        const qlonglong needed = (static_cast<qlonglong>(count) + 1) * rowSize;
        if (needed > rowsLength || needed > kRowStoreLimit)
            return kListInvalid;
        qlong* positions = nullptr;
        FixedLayout layout;
        if (list.m_listType == listFixedLayout) {
            if (!list.m_fixedLayout && list.m_count > 0)
                return kListInvalid;
            positions = new (std::nothrow) qlong[list.m_count + 2];
            if (!positions)
                return kListOutOfMemory;
            for (qshort c = 1; c <= list.m_count; ++c)
                positions[c] = list.m_columns[c].position;
            positions[list.m_count + 1] = rowSize - 1;
            layout.positions = positions;
            layout.count = list.m_count;
        }
        qshort result = kListOk;
        RecordCellCheck cells;
        for (qlong row = 0; row <= count && result == kListOk; ++row) {
            const qbyte* slot = rows + static_cast<ptrdiff_t>(row) * rowSize;
            const bool ok = layout.positions
                ? checkFixedRecordCells(slot, rowSize, layout, depth)
                : slot[0] == 1 && cells.check(slot, 2, rowSize, rowsLength - static_cast<qlong>(slot - rows));
            if (!ok)
                result = kListInvalid;
        }
        delete[] positions;
        if (result != kListOk)
            return result;
        if (!takeRows(list, rows, static_cast<qlong>(needed), source))
            return kListOutOfMemory;
        list.m_rowSize = rowSize;
        list.m_rowsLength = static_cast<qlong>(needed);
        return kListOk;
    }

    // source, when given, is the block holding bytes: the rows may take it
    // over once everything else has been read and checked, so that a
    // rejected input leaves it untouched.
    static qshort read(lsttype& list, const qbyte* bytes, qlong length, int depth, handle* source = nullptr)
    {
        if (!bytes || length < 4 || depth > kFlatNestingLimit)
            return kListInvalid;
        if (bytes[0] == kFlatRdefMarker) {
            // A definition read as a list: its columns, no rows.
            qshort err = kListOk;
            rdeftype* definition = new (std::nothrow) rdeftype(bytes, length, &err, depth);
            if (!definition)
                return kListOutOfMemory;
            if (err != kListOk) {
                delete definition;
                return err;
            }
            return list.setRdef(definition, qtrue, qfalse);
        }
        if (bytes[0] != kFlatListMarker || bytes[1] > listTracked)
            return kListInvalid;
        const listtype type = static_cast<listtype>(bytes[1]);
        const qlong headerLength = readU16BE(bytes + 2);
        if (headerLength < 4 || headerLength > length)
            return kListInvalid;
        qbyte header[kFlatListHeaderLength] {};
        moveBytes(bytes, header, headerLength < kFlatListHeaderLength ? headerLength : kFlatListHeaderLength);
        const qlong rowsOffset = readBlockLength(header + 4);
        const qlong total = readBlockLength(header + 8);
        const qlong rowSize = readBlockLength(header + 12);
        const qlong count = readBlockLength(header + 16);
        qlong maximum = readBlockLength(header + 20);
        qlong current = readBlockLength(header + 24);
        qlong extraOffset = readBlockLength(header + 28);
        if (total < headerLength || total > length)
            return kListInvalid;
        if (extraOffset == 0)
            extraOffset = total;
        // Offsets are compared before any difference is taken: a negative
        // field must not wrap around.
        if (count < 0 || rowsOffset < headerLength || extraOffset < rowsOffset || extraOffset > total)
            return kListInvalid;
        const qlong definitionLength = rowsOffset - headerLength;
        const qlong rowsLength = extraOffset - rowsOffset;
        const qlong extraLength = total - extraOffset;

        list.m_listType = type == listTracked ? listOrdinary : type;
        list.m_rowSize = type == listText ? kEmptyTextRowSize : kEmptyRowSize;
        if (definitionLength > 0) {
            qshort err = kListOk;
            rdeftype* definition = new (std::nothrow) rdeftype(bytes + headerLength, definitionLength, &err, depth);
            if (!definition)
                return kListOutOfMemory;
            if (err != kListOk) {
                delete definition;
                return err;
            }
            const qshort result = list.setRdef(definition, qtrue, qfalse);
            if (result != kListOk)
                return result;
        } else if (type == listFixedRows || type == listFixedLayout) {
            list.computeFixedLayout();
        }
        list.m_defFromFlat = 1;

        // The extra row lies after the rows: it is read first, while the
        // bytes are still where they arrived.
        if (extraLength > 0) {
            const qbyte* extra = bytes + extraOffset;
            if (!checkRowRecord(extra, extraLength, depth))
                return kListInvalid;
            qshort err = kListOk;
            crbtype* row = new (std::nothrow) crbtype(&err);
            if (!row)
                return kListOutOfMemory;
            if (err != kListOk || !row->putData(extra, extraLength)) {
                delete row;
                return kListOutOfMemory;
            }
            row->countColumnsFromData();
            list.m_extraRow = row;
        }
        const qbyte* rows = bytes + rowsOffset;
        qshort result = kListOk;
        if (type == listTracked) {
            result = trackListFromFlat(&list, rows, rowsLength, depth);
            if (result != kListOk)
                return result;
        } else if (type == listFixedRows || type == listFixedLayout) {
            if (count > 0 || (rowsLength > 0 && rowSize > 0)) {
                result = readFixedRows(list, rows, rowsLength, count, rowSize, depth, source);
                if (result != kListOk)
                    return result;
            }
            list.m_rowCount = count;
        } else {
            if (count > 0 || rowsLength > 0) {
                result = readVariableRows(list, rows, rowsLength, count, source);
                if (result != kListOk)
                    return result;
            }
            list.m_rowCount = count;
        }
        if (maximum > kListRowMaximum)
            maximum = kListRowMaximum;
        if (maximum >= 0 && maximum < list.m_rowCount)
            maximum = list.m_rowCount;
        list.m_rowMax = maximum < 0 ? -1 : maximum;
        // The companion and the lists linked to it follow the owner, and so
        // do the lists that follow them (a status list read as a tracked
        // list has a companion of its own): each is written with its own
        // maximum, so one left behind would read back as another list.
        list.shareRowMax(list.m_rowMax, false);
        if (current < 0)
            current = 0;
        if (current > list.m_rowCount + 1)
            current = list.m_rowCount + 1;
        list.m_curRow = current;
        list.m_listChanged = 0;
        return kListOk;
    }
};

lsttype::lsttype(const qbyte* bytes, qlong length, qshort* err, int depth)
    : lsttype(bytes, length, nullptr, err, depth)
{
}

lsttype::lsttype(handle& flat, qshort* err)
    : lsttype(flat.data(), flat.len(), &flat, err, 0)
{
}

lsttype::lsttype(const qbyte* bytes, qlong length, handle* source, qshort* err, int depth)
    : crbtype(err)
{
    initList(listOrdinary);
    qshort result = err && *err != kListOk ? *err : kListOk;
    if (result == kListOk)
        result = ListFlattening::read(*this, bytes, length, depth, source);
    if (result != kListOk) {
        // Nothing of a rejected input is kept.
        setLoadedRow(-1);
        if (m_tracking) {
            trackList* companion = m_tracking;
            m_tracking = nullptr;
            delete companion;
        }
        if (m_extraRow)
            delete m_extraRow;
        m_extraRow = nullptr;
        freeRows();
        clearFixedLayout();
        crbtype::setRdef(nullptr, qfalse, qfalse);
        setColumnCount(0);
        resetToEmptyRecord();
        m_listType = listOrdinary;
        m_rowSize = kEmptyRowSize;
        m_rowMax = kListRowMaximum;
        m_curRow = 0;
        m_rowCount = 0;
        m_defFromFlat = 1;
    }
    if (err)
        *err = result;
}

qshort lsttype::readFlat(const qbyte* bytes, qlong length, int depth)
{
    return ListFlattening::read(*this, bytes, length, depth);
}

qlong lsttype::getFlatSize(qbool excludeDefinition)
{
    loadRow(-1, qfalse);
    crbtype* trackingRow = m_tracking ? m_tracking->toRow() : nullptr;
    if (m_tracking && !trackingRow)
        return 0;
    const qlong size = ListFlattening::flatSize(*this, excludeDefinition, trackingRow);
    delete trackingRow;
    return size;
}

qlong lsttype::flatten(qbyte* out, qbool excludeDefinition)
{
    if (!out)
        return 0;
    loadRow(-1, qfalse);
    crbtype* trackingRow = m_tracking ? m_tracking->toRow() : nullptr;
    if (m_tracking && !trackingRow)
        return 0;
    const qlong written = ListFlattening::flatten(*this, out, excludeDefinition, trackingRow);
    delete trackingRow;
    return written;
}
