// Writing the cells of a row's packed record: a column's value packed into
// its cell, room made or given back in the record around it. The reading
// half is in row_cell_reading.cpp.

#include "tulbmain/crb.h"

#include "tulbgui/chr.h"
#include "tulbmain/cset.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/numbers.h"
#include "tulbmain/packed_row_cells.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/value_object_hooks.h"
#include "vx/handles.h"

#ifdef VX_EXECUTIVE_BUILD
#include "executive_seams.h"
#endif

#include <cstring>

namespace {

// Texts whose encoded form fits this many bytes are encoded on the stack.
constexpr qlong kLocalEncodedBytes = 1024;

// Bytes that the encoded form of n characters may need.
qlong encodedBound(qlong characters)
{
    return characters > 0x1FFFFFFF / 4 ? -1 : characters * 4;
}

// Frees the list that a cell held by id refers to.
void releaseListById(const qbyte* cell)
{
    const qulong id = readU32BE(cell + 2);
    auto* list = static_cast<lsttype*>(vxHandleLookup(kListIdHandleKind, id));
    vxHandleUnregister(kListIdHandleKind, id);
    if (list && lsttype::isValidList(list))
        delete list;
}

// Writes an integer in its smallest form: 0 as 0x27, 1 as 0xC7, 2-255 as
// stored type 7, -32767..32767 as stored type 17, else stored type 4.
qlong writeSmallestInteger(qlong value, qbyte* out)
{
    if (value == 0) {
        out[0] = cellTag(kCellKindEmpty, kStoredByte);
        return 1;
    }
    if (value == 1) {
        out[0] = cellTag(kCellKindOne, kStoredByte);
        return 1;
    }
    if (value >= 2 && value <= 255) {
        out[0] = cellTag(kCellKindFixed, kStoredByte);
        out[1] = static_cast<qbyte>(value);
        return 2;
    }
    if (value >= -32767 && value <= 32767) {
        out[0] = cellTag(kCellKindFixed, kStoredShort);
        writeU16BE(static_cast<qushort>(static_cast<qshort>(value)), out + 1);
        return 3;
    }
    out[0] = cellTag(kCellKindFixed, kStoredInteger);
    writeU32BE(static_cast<qulong>(value), out + 1);
    return 5;
}

// Writes a date cell (see the format notes in flattened_list.h).
qlong writeDate(const datestamptype& date, qbyte* out)
{
    const bool plainParts = !date.hasSeconds && !date.hasHundredths && !(date.hasDate && date.hasTime);
    if (plainParts && date.hasDate) {
        out[0] = cellTag(kCellKindFixed, kStoredDate);
        writeU16BE(static_cast<qushort>(date.year), out + 1);
        out[3] = date.month;
        out[4] = date.day;
        return 5;
    }
    if (plainParts && date.hasTime) {
        out[0] = cellTag(kCellKindFixed, kStoredTime);
        out[1] = static_cast<qbyte>(date.hour + 1);
        out[2] = date.minute;
        return 3;
    }
    out[0] = cellTag(kCellKindFixed, kStoredDateTime);
    qbyte* stamp = out + 1;
    fillBytes(stamp, 8, 0);
    if (date.hasDate) {
        writeU16BE(static_cast<qushort>(date.year + 1), stamp);
        stamp[2] = date.month;
        stamp[3] = date.day;
        stamp[4] = static_cast<qbyte>(date.hour + 1);
        stamp[5] = date.minute;
        stamp[6] = static_cast<qbyte>(date.second + 1);
        stamp[7] = static_cast<qbyte>(date.hundredths + 1);
    } else if (date.hasTime) {
        stamp[4] = static_cast<qbyte>(date.hour + 1);
        stamp[5] = date.minute;
        stamp[6] = static_cast<qbyte>(date.second + 1);
        stamp[7] = static_cast<qbyte>(date.hundredths + 1);
    } else if (date.hasSeconds) {
        stamp[6] = static_cast<qbyte>(date.second + 1);
        stamp[7] = static_cast<qbyte>(date.hundredths + 1);
    } else if (date.hasHundredths) {
        stamp[7] = static_cast<qbyte>(date.hundredths + 1);
    }
    return 9;
}

// The cell of a value held in the cell itself (numbers, dates, booleans,
// calculations) as packed bytes into out (16 bytes at most); its length.
qlong encodeInCell(fldval& cell, qbyte stored, qbyte* fixed)
{
    qlong length = 0;
    switch (cell.type) {
    case fftInteger:
    case fftConstant:
    case fftLongInteger:
        if (stored == kStoredInteger) {
            length = writeSmallestInteger(cell.data.integer, fixed);
        } else if (stored == kStoredByte) {
            fixed[0] = cellTag(kCellKindFixed, kStoredByte);
            fixed[1] = static_cast<qbyte>(cell.data.integer);
            length = 2;
        } else if (stored == kStoredConstant) {
#ifdef VX_EXECUTIVE_BUILD
            // A constant is packed as the entry it stands for.
            const qlong constant = executiveConstantNumber(cell);
#else
            const qlong constant = cell.data.integer;
#endif
            fixed[0] = cellTag(kCellKindFixed, kStoredConstant);
            writeU16BE(static_cast<qushort>(constant), fixed + 1);
            length = 3;
        } else {
            fixed[0] = cellTag(kCellKindFixed, kStoredLongInteger);
            writeU32BE(static_cast<qulong>(cell.data.integer), fixed + 1);
            length = 5;
        }
        break;
    case fftNumber: {
        const double x = readDouble(cell.data.bytes);
        if (stored == kStoredHundredths) {
            fixed[0] = cellTag(kCellKindFixed, kStoredHundredths);
            writeU32BE(static_cast<qulong>(roundLong(x * 100.0)), fixed + 1);
            length = 5;
        } else if (stored == kStoredInteger) {
            length = writeSmallestInteger(roundLong(x), fixed);
        } else {
            fixed[0] = cellTag(kCellKindFixed, kStoredDouble);
            writeDoubleLE(x, fixed + 1);
            length = 9;
        }
        break;
    }
    case fftBoolean:
        fixed[0] = cellTag(kCellKindFixed, kStoredBoolean);
        fixed[1] = static_cast<qbyte>(cell.data.boolean);
        length = 2;
        break;
    case fftDate:
        length = writeDate(cell.data.date, fixed);
        break;
    case fftCalculation:
        fixed[0] = cellTag(kCellKindFixed, kStoredCalculation);
        fixed[1] = cell.data.bytes[0];
        fixed[2] = cell.data.bytes[1];
        length = 3;
        break;
    default:
        fixed[0] = cellTag(kCellKindEmpty, stored);
        length = 1;
        break;
    }
    return length;
}

// Copies n characters into bytes, each cut to its low byte, and ORs them
// all into high (the caller keeps the bytes only when high stays below
// 0x80). The two runs never overlap (the characters lie in a value, the
// bytes in a record), which lets the loop run on vector registers.
void copySevenBit(const qchar* __restrict characters, qlong n, qbyte* __restrict bytes, qchar& high)
{
    qchar seen = 0;
    for (qlong i = 0; i < n; ++i) {
        seen |= characters[i];
        bytes[i] = static_cast<qbyte>(characters[i]);
    }
    high = seen;
}

} // namespace

// ---------------------------------------------------------------------------
// Writing a cell.

void crbtype::shiftData(qlong at, qlong delta)
{
    if (delta == 0)
        return;
    qbyte* record = bytes();
    const qlong tail = m_dataLength - at;
    if (delta > 0) {
        if (!sizeData(m_pos.offsetBytes + m_dataLength + delta))
            return;
        record = bytes();
        moveBytesBack(record + at, record + at + delta, tail);
    } else {
        moveBytes(record + at, record + at + delta, tail);
    }
    m_dataLength += delta;
    m_data.setLen(m_pos.offsetBytes + m_dataLength);
}

bool crbtype::makeRoom(qshort column, qlong cellLength)
{
    if (!ownsDataPosition())
        return false;
    if (!m_fixedLayout && column == m_scanned + 1 && column <= m_count && m_scanPending == 0 && m_dataLength >= 2
        && m_scanOffset == m_dataLength - 1 && (m_scanned >= 1 || m_scanOffset == 1 + headerSize())
        && bytes()[m_scanOffset] == kCellEnd) {
        // The cell after the last one scanned, and nothing but the end tag
        // behind that (cells packed in column order, as a new row's are):
        // appended without scanning, where the scan would reach.
        m_columns[column].position = m_scanOffset;
        m_scanLastPosition = m_scanOffset;
        return appendCell(column, cellLength);
    }
    if (!scanTo(column))
        return false;
    qlong at = m_columns[column].position;
    if (m_fixedLayout) {
        const qlong slotEnd = column < m_count ? m_columns[column + 1].position : m_fixedRecordSize - 1;
        if (cellLength > slotEnd - at || slotEnd >= m_dataLength)
            return false;
        if (bytes()[at] == kCellListById)
            releaseListById(bytes() + at);
        return true;
    }
    if (static_cast<qlonglong>(m_dataLength) + cellLength + 520 > kRowStoreLimit)
        return false;
    const qbyte tag = bytes()[at];
    if (tag == kCellEnd && at == m_dataLength - 1 && (column == 1 || m_columns[column - 1].position != at))
        return appendCell(column, cellLength);
    const qbyte kind = cellKindOf(tag);
    qlong cellAt = at;
    qshort firstOfRun = column;
    if (cellStoredTypeOf(tag) == kStoredNone) {
        qshort first = column;
        while (first > 1 && m_columns[first - 1].position == at)
            --first;
        firstOfRun = first;
        if (kind <= kCellKindNull) {
            // Splits the run around the column.
            const qlong runLength = bytes()[at + 1];
            const qlong before = column - first;
            qlong after = runLength - before - 1;
            if (after < 0)
                after = 0;
            const qlong total = (before > 0 ? 2 : 0) + cellLength + (after > 0 ? 2 : 0);
            shiftData(at + 2, total - 2);
            if (m_dataLength < at + total)
                return false;
            qbyte* record = bytes();
            const qbyte runTag = tag;
            if (before > 0) {
                record[at] = runTag;
                record[at + 1] = static_cast<qbyte>(before);
                cellAt = at + 2;
            }
            if (after > 0) {
                record[cellAt + cellLength] = runTag;
                record[cellAt + cellLength + 1] = static_cast<qbyte>(after);
            }
        } else {
            // Beyond the end tag: empty runs cover the columns in between.
            qlong gap = column - first;
            const qlong runs = (gap + 254) / 255;
            const qlong inserted = runs * 2 + cellLength;
            shiftData(at, inserted);
            if (m_dataLength < at + inserted + 1)
                return false;
            qbyte* record = bytes();
            qlong write = at;
            while (gap > 0) {
                const qlong n = gap > 255 ? 255 : gap;
                record[write] = cellTag(kCellKindEmpty, kStoredNone);
                record[write + 1] = static_cast<qbyte>(n);
                write += 2;
                gap -= n;
            }
            cellAt = write;
            record[cellAt + cellLength] = kCellEnd;
        }
    } else {
        qlong oldLength = cellSize(bytes() + at, m_dataLength - at);
        if (oldLength < 0)
            oldLength = m_dataLength - at;
        if (tag == kCellListById)
            releaseListById(bytes() + at);
        shiftData(at + oldLength, cellLength - oldLength);
        if (m_dataLength < at + cellLength)
            return false;
    }
    m_columns[column].position = cellAt;
    if (firstOfRun < column) {
        // The columns of the split run are found again by the next scan.
        m_scanned = static_cast<qshort>(firstOfRun - 1);
        m_scanOffset = at;
    } else {
        m_scanned = column;
        m_scanOffset = cellAt + cellLength;
    }
    m_scanPending = 0;
    return true;
}

bool crbtype::appendCell(qshort column, qlong cellLength)
{
    // In place of the end tag at the column's position: the end tag moves
    // behind the new cell.
    const qlong at = m_columns[column].position;
    if (static_cast<qlonglong>(m_dataLength) + cellLength + 520 > kRowStoreLimit
        || !sizeData(m_pos.offsetBytes + m_dataLength + cellLength))
        return false;
    bytes()[at + cellLength] = kCellEnd;
    m_dataLength += cellLength;
    m_data.setLen(m_pos.offsetBytes + m_dataLength);
    m_scanned = column;
    m_scanOffset = at + cellLength;
    m_scanPending = 0;
    return true;
}

bool crbtype::storeBytes(qshort column, qbyte tag, const qbyte* data, qlong length, bool variable)
{
    if (length < 0)
        return false;
    const qlong header = variable ? compactLengthSize(length) : 0;
    const qlong cellLength = 1 + header + length;
    if (!makeRoom(column, cellLength))
        return false;
    qbyte* out = bytes() + m_columns[column].position;
    out[0] = tag;
    if (variable)
        writeCompactLength(length, out + 1);
    if (length > 0 && data)
        std::memmove(out + 1 + header, data, static_cast<size_t>(length));
    return true;
}

bool crbtype::storeCharacters(qshort column, fldval& cell, qbyte storedType)
{
    qlong count = 0;
    qchar* run = cell.charRun(count);
    if (!run || count <= 0)
        return storeBytes(column, cellTag(kCellKindEmpty, storedType), nullptr, 0, false);
    const qlong bound = encodedBound(count);
    if (bound < 0)
        return false;
    // Short texts (a fetched row's usual cells) are encoded on the stack;
    // only longer ones take a block of their own.
    qbyte local[kLocalEncodedBytes];
    handle block;
    qbyte* encoded = local;
    if (bound > kLocalEncodedBytes) {
        if (!block.setSize(bound))
            return false;
        encoded = block.data();
    }
    // A 7-bit character is its own byte in both encodings of a row (UTF-8
    // and the 8-bit set), so a text of them alone is copied byte by byte.
    // Two plain loops (the test, then the copy) that the compiler turns into
    // vector code.
    qchar high = 0;
    for (qlong i = 0; i < count; ++i)
        high |= run[i];
    const bool sevenBit = high < 0x80;
    if (sevenBit) {
        for (qlong i = 0; i < count; ++i)
            encoded[i] = static_cast<qbyte>(run[i]);
    }
    auto encode = [&](qlong characters) {
        return sevenBit ? characters : CHRunicode::charToEncodedCharacters(m_utf8, run, characters, encoded);
    };
    qlong length = encode(count);
    if (m_fixedLayout) {
        // The text is cut, by whole characters, to what its slot holds.
        const qlong slotEnd = column < m_count ? m_columns[column + 1].position : m_fixedRecordSize - 1;
        const qlong room = slotEnd - m_columns[column].position;
        while (count > 0 && 1 + compactLengthSize(length) + length > room) {
            --count;
            length = encode(count);
        }
    }
    const bool ok = storeBytes(column, cellTag(kCellKindVariable, storedType), encoded, length, true);
    if (encoded != local)
        block.setSize(0);
    return ok;
}

qshort crbtype::packLeadingCells()
{
    // A record of no cells yet whose columns are packed in order from the
    // first (a row just added and filled cell by cell, as a fetch fills
    // it): the common cells are written one behind the other where the end
    // tag was, as packCell would write them, without a scan or a making of
    // room for each. The first column it does not take, and those after,
    // are left to packCell.
    const qbyte* record = bytes();
    if (m_fixedLayout || !ownsDataPosition() || !record || m_dataLength < 2 || m_scanned != 0
        || record[0] + 2 != m_dataLength || record[m_dataLength - 1] != kCellEnd)
        return 0;
    // The widest cell taken: a tag, a one-byte length and 253 bytes of text.
    constexpr qlong kWidestCell = 2 + 253;
    qlong at = m_dataLength - 1;
    qshort column = 1;
    for (; column <= m_count; ++column) {
        crbColumn& info = m_columns[column];
        fldval& cell = m_cells[column];
        if (info.unbound || !(info.flags & kColumnToPack))
            break;
        // The block is grown only when the room left may not take the
        // widest cell; a row buffer keeps its block from row to row.
        const qlong needed = m_pos.offsetBytes + at + kWidestCell + 1;
        if ((m_data.allocSize() < needed || !m_data.info()) && !sizeData(needed))
            break;
        qlong textCount = 0;
        const qchar* text = nullptr;
        if (cell.kind == kStoreString || cell.kind == kStoreBlock) {
            if (cell.type != fftCharacter)
                break;
            if (cell.kind == kStoreString) {
                // A short text's heap string, read where it lies.
                textCount = cell.data.string->length();
                text = cell.data.string->chars();
            } else {
                text = cell.charRun(textCount);
            }
            if (!text)
                textCount = 0;
            if (textCount > 253)
                break;
            // Only texts of 7-bit characters, each its own byte in either
            // encoding of a row, with a one-byte length: copied behind the
            // cell's tag and length while they are tested, in one pass.
            qchar high = 0;
            copySevenBit(text, textCount, bytes() + at + 2, high);
            if (high >= 0x80)
                break;
        } else if (cell.kind != kStoreEmpty && cell.kind != kStoreNull && cell.kind != kStoreInCell) {
            break;
        }
        if (cell.type == fftCharacter)
            cell.cset = kCsetText;
        // Texts and floating numbers, most of what a fetch writes, are told
        // here; only an integer's stored type depends on its column.
        qbyte stored = 0;
        if (cell.type == fftCharacter && cell.subtype != 1)
            stored = kStoredCharacter;
        else if (cell.type == fftNumber && (cell.subtype == kSubtypeDefault || !(cell.subtype & kSubtypeShort)))
            stored = kStoredDouble;
        else
            stored = storedTypeOf(cell.type, cell.subtype, cell.type == fftInteger && oneByteColumn(column));
        qbyte* out = bytes() + at;
        qlong length = 1;
        switch (cell.kind) {
        case kStoreEmpty:
            out[0] = cellTag(kCellKindEmpty, stored);
            break;
        case kStoreNull:
            out[0] = cellTag(kCellKindNull, stored);
            break;
        case kStoreInCell:
            length = encodeInCell(cell, stored, out);
            break;
        default:
            if (!text || textCount <= 0) {
                out[0] = cellTag(kCellKindEmpty, stored);
                break;
            }
            out[0] = cellTag(kCellKindVariable, stored);
            out[1] = static_cast<qbyte>(textCount);
            length = 2 + textCount;
            break;
        }
        info.flags = static_cast<qbyte>(info.flags & ~kColumnToPack);
        info.position = at;
        m_scanLastPosition = at;
        at += length;
    }
    if (column == 1)
        return 0;
    bytes()[at] = kCellEnd;
    m_dataLength = at + 1;
    m_data.setLen(m_pos.offsetBytes + m_dataLength);
    m_scanned = static_cast<qshort>(column - 1);
    m_scanOffset = at;
    m_scanPending = 0;
    return static_cast<qshort>(column - 1);
}

qshort crbtype::packCell(qshort column)
{
    fldval& cell = m_cells[column];
    crbColumn& info = m_columns[column];
    info.flags = static_cast<qbyte>(info.flags & ~kColumnToPack);
    if (cell.type == fftCharacter)
        cell.cset = kCsetText;
    const qbyte stored = storedTypeOf(cell.type, cell.subtype, oneByteColumn(column));
    qbyte fixed[16];
    bool ok = true;
    switch (cell.kind) {
    case kStoreEmpty:
        ok = storeBytes(column, cellTag(kCellKindEmpty, stored), nullptr, 0, false);
        break;
    case kStoreNull:
        ok = storeBytes(column, cellTag(kCellKindNull, stored), nullptr, 0, false);
        break;
    case kStoreInCell: {
        const qlong length = encodeInCell(cell, stored, fixed);
        ok = makeRoom(column, length);
        if (ok)
            std::memcpy(bytes() + info.position, fixed, static_cast<size_t>(length));
        break;
    }
    case kStoreRowColumn: {
        if (cell.type == fftCharacter) {
            // Decoded first, then written in this row's encoding.
            qlong length = 0;
            cell.getData(length);
            if (cell.kind != kStoreRowColumn) {
                ok = storeCharacters(column, cell, stored);
                break;
            }
        }
        crbtype* source = cell.data.ref.row;
        qlong length = 0;
        qbyte sourceStored = 0;
        const qbyte* raw = source && crbtype::isValid(source)
            ? source->columnRawBytes(cell.data.ref.column, length, sourceStored)
            : nullptr;
        if (!raw) {
            ok = storeBytes(column, cellTag(kCellKindEmpty, stored), nullptr, 0, false);
            break;
        }
        // The bytes may lie in this very record: copied out first.
        handle copy;
        if (!copy.setSize(length > 0 ? length : 1)) {
            ok = false;
            break;
        }
        moveBytes(raw, copy.data(), length);
        ok = storeBytes(column, cellTag(kCellKindVariable, stored), copy.data(), length, true);
        copy.setSize(0);
        break;
    }
    case kStoreBlock:
    case kStoreString:
    case kStoreBinval: {
        if (cell.type == fftCharacter) {
            ok = storeCharacters(column, cell, stored);
            break;
        }
        if (storedTypeSize(stored) > 0 && stored != kStoredCalculation) {
            // A fixed-size value held in a block moves into the cell first.
            cell.makeImmediate();
            info.flags |= kColumnToPack;
            return packCell(column);
        }
        qlong length = 0;
        const qbyte* data = cell.getData(length);
        ok = storeBytes(column, cellTag(kCellKindVariable, stored), data, length, true);
        break;
    }
    case kStoreList: {
        lsttype* list = cell.data.list;
        if (!list || !lsttype::isValidList(list)) {
            ok = storeBytes(column, cellTag(kCellKindVariable, stored), nullptr, 0, true);
            break;
        }
        const qbyte listStored = list->isRow() ? kStoredSingleRowList : kStoredList;
        if (list->loadRow(-1, qfalse) != kListOk) {
            ok = false;
            break;
        }
        const qlong length = list->getFlatSize();
        if (length == 0 && (list->storedRowCount() > 0 || list->colCnt() > 0)) {
            ok = false; // the flattened form could not be made
            break;
        }
        handle flat;
        if (length > 0 && !flat.setSize(length)) {
            ok = false;
            break;
        }
        if (length > 0)
            list->flatten(flat.data());
        ok = storeBytes(column, cellTag(kCellKindVariable, listStored), flat.data(), length, true);
        flat.setSize(0);
        if (ok)
            list->setListChanged(0);
        break;
    }
    case kStoreRowDefinition: {
        rdeftype* definition = cell.data.rdef;
        const qlong length = definition ? definition->getFlatSize() : 0;
        handle flat;
        if (length > 0 && !flat.setSize(length)) {
            ok = false;
            break;
        }
        if (length > 0)
            definition->flatten(flat.data());
        ok = storeBytes(column, cellTag(kCellKindVariable, kStoredRowDefinition), flat.data(), length, true);
        flat.setSize(0);
        if (definition && ok)
            definition->setChanged(0);
        break;
    }
    case kStoreRow: {
        crbtype* row = cell.data.crb;
        if (!row || !crbtype::isValid(row) || row == this) {
            ok = storeBytes(column, cellTag(kCellKindEmpty, kStoredRow), nullptr, 0, false);
            break;
        }
        if (row->packCells() != kListOk) {
            ok = false;
            break;
        }
        ok = storeBytes(column, cellTag(kCellKindVariable, kStoredRow), row->packedBytes(), row->packedLength(), true);
        if (ok)
            row->clearChanged(0);
        break;
    }
    case kStoreExecItem:
    case kStoreExecBytes: {
        const FldvalExecutiveOperations& executive = fldvalExecutiveOperations();
        handle bytesOut;
        if (executive.fetchBytes && executive.fetchBytes(cell, bytesOut)) {
            ok = storeBytes(
                column, cellTag(kCellKindVariable, kStoredExecutive), bytesOut.data(), bytesOut.len(), true);
        } else {
            ok = storeBytes(column, cellTag(kCellKindEmpty, kStoredExecutive), nullptr, 0, false);
        }
        bytesOut.setSize(0);
        break;
    }
    default:
        ok = storeBytes(column, cellTag(kCellKindEmpty, stored), nullptr, 0, false);
        break;
    }
    return ok ? kListOk : kListOutOfMemory;
}
