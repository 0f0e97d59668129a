// Scanning and reading the cells of a row's packed record: finding a
// column's cell, unpacking it into the column's value, and the walk of a
// loaded row's cells. The writing half is in row_cell_writing.cpp.

#include "tulbmain/crb.h"

#include "tulbmain/binval.h"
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

#include <cstdint>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The field types of the stored types that a cell tag can carry (5 bits),
// looked up on every cell a row unpacks.
struct FieldTypes {
    ffttype field[32];
    FieldTypes()
    {
        for (qshort stored = 0; stored < 32; ++stored)
            field[stored] = fftTypeOfStored(stored);
    }
};
const FieldTypes s_fieldTypes;

// The cell, which holds nothing to let go, becomes a value held in the cell
// of type and subtype, its data zeroed for the caller to write.
[[gnu::always_inline]] inline fldval::Data& setInCell(fldval& cell, ffttype type, qbyte subtype)
{
    cell.type = type;
    cell.subtype = subtype;
    cell.kind = kStoreInCell;
    cell.owned = 0;
    cell.block = nullptr;
    cell.data = {};
    return cell.data;
}

// The cell becomes a value held in the cell of type, subtype and the data
// the caller writes next, as the value setters leave it: what it held before
// is let go first. Inline, so that a row read cell by cell makes no call
// for its numbers, dates and booleans.
inline fldval::Data& holdInCell(fldval& cell, ffttype type, qbyte subtype)
{
    if (cell.kind > kStoreRowColumn || cell.executive)
        cell.release();
    return setInCell(cell, type, subtype);
}

// A short text of 7-bit bytes goes straight into the heap string the cell
// owns (a row buffer reading row after row keeps its string): such bytes
// are the same characters in UTF-8 and in the 8-bit set. False when the
// text is not such a text or the cell has no such string; setEncoded then
// reads it.
inline bool decodeShortAscii(fldval& cell, const qbyte* bytes, qlong n)
{
    if (n <= 0 || n > kCellStringChars || cell.kind != kStoreString || !cell.owned || !cell.data.string
        || cell.executive)
        return false;
    // Copied while checked: a text that is not 7-bit is then read by
    // setEncoded, which writes the string anew.
    str255& text = *cell.data.string;
    qchar* chars = text.chars();
    qbyte high = 0;
    for (qlong i = 0; i < n; ++i) {
        high |= bytes[i];
        chars[i] = bytes[i];
    }
    if (high >= 0x80)
        return false;
    text[0] = static_cast<qulong>(n);
    text.setcset(kCsetText);
    cell.type = fftCharacter;
    cell.subtype = 0;
    cell.cset = kCsetText;
    return true;
}

// Bytes of a short text that a row read in place reads at once.
constexpr qlong kTextBlock = 16;
static_assert(kTextBlock <= kCellStringChars, "a block fits a cell's string");

} // namespace

// ---------------------------------------------------------------------------
// Scanning.

bool crbtype::scanTo(qshort column)
{
    if (column < 1 || column > m_count)
        return false;
    if (m_fixedLayout || column <= m_scanned)
        return true;
    const qbyte* record = bytes();
    // A header that runs past the record leaves no room for cells: such a
    // record from outside is the empty record, as it is without any bytes.
    if (!record || m_dataLength < 2 || (m_scanned == 0 && 1 + headerSize() > m_dataLength)) {
        if (ownsDataPosition() || !m_pos.info)
            resetToEmptyRecord();
        record = bytes();
        if (!record || m_dataLength < 2)
            return false;
    }
    if (m_scanned == 0) {
        m_scanOffset = 1 + headerSize();
        m_scanPending = 0;
    }
    while (m_scanned < column) {
        const qshort next = static_cast<qshort>(m_scanned + 1);
        if (m_scanPending > 0) {
            m_columns[next].position = m_scanLastPosition;
            --m_scanPending;
            m_scanned = next;
            continue;
        }
        const qlong offset = m_scanOffset;
        qlong size = offset < m_dataLength ? quickCellSize(record + offset, m_dataLength - offset) : -1;
        if (size < 0) {
            // A cell that runs past the record: repaired into the end tag.
            if (ownsDataPosition() && offset < m_dataLength) {
                m_data.data()[m_pos.offsetBytes + offset] = kCellEnd;
                m_dataLength = offset + 1;
            } else if (ownsDataPosition() && sizeData(offset + 1)) {
                record = bytes();
                m_data.data()[m_pos.offsetBytes + offset] = kCellEnd;
                m_dataLength = offset + 1;
            }
            m_columns[next].position = offset;
            m_scanLastPosition = offset;
            m_scanPending = INT32_MAX;
            m_scanned = next;
            continue;
        }
        const qbyte tag = record[offset];
        if (cellStoredTypeOf(tag) == kStoredNone && cellKindOf(tag) <= kCellKindNull && record[offset + 1] == 0) {
            // A run of 0 columns covers none.
            m_scanOffset = offset + 2;
            continue;
        }
        m_columns[next].position = offset;
        m_scanLastPosition = offset;
        if (cellStoredTypeOf(tag) == kStoredNone) {
            if (cellKindOf(tag) <= kCellKindNull) {
                const qbyte n = record[offset + 1];
                m_scanPending = n - 1;
                m_scanOffset = offset + 2;
            } else {
                m_scanPending = INT32_MAX;
            }
        } else {
            m_scanPending = 0;
            m_scanOffset = offset + size;
        }
        m_scanned = next;
    }
    return true;
}

const qbyte* crbtype::columnRawBytes(qshort column, qlong& length, qbyte& storedType)
{
    length = 0;
    storedType = kStoredNone;
    if (!scanTo(column))
        return nullptr;
    const qbyte* record = bytes();
    const qlong at = m_columns[column].position;
    if (!record || at < 0 || at >= m_dataLength)
        return nullptr;
    const qbyte tag = record[at];
    storedType = cellStoredTypeOf(tag);
    if (cellKindOf(tag) != kCellKindVariable || storedType == kStoredNone)
        return nullptr;
    qlong size = 0;
    qlong used = 0;
    if (!readCompactLength(record + at + 1, m_dataLength - at - 1, size, used) || size > m_dataLength - at - 1 - used)
        return nullptr;
    length = size;
    return record + at + 1 + used;
}

// ---------------------------------------------------------------------------
// Reading a cell.

inline qlong crbtype::stepToCellInOrder(const qbyte* record, qshort column)
{
    if (column != m_scanned + 1 || (m_scanned != 0 && m_scanPending != 0) || m_fixedLayout || !record
        || m_dataLength < 2)
        return -1;
    // The cell after the last one scanned, or the first cell of a record not
    // scanned yet (a reader going through the row's columns in order):
    // stepped over here as the scan would, where the scan stopped or, for
    // the first, after the header. Runs and end tags are left to the scan.
    const qlong offset = m_scanned == 0 ? 1 + static_cast<qlong>(record[0]) : m_scanOffset;
    if (offset >= m_dataLength || cellStoredTypeOf(record[offset]) == kStoredNone)
        return -1;
    const qlong size = quickCellSize(record + offset, m_dataLength - offset);
    if (size < 0)
        return -1;
    m_columns[column].position = offset;
    m_scanLastPosition = offset;
    m_scanOffset = offset + size;
    m_scanPending = 0;
    m_scanned = column;
    return offset;
}

qlong crbtype::findCell(qshort column)
{
    const qbyte* record = bytes();
    if (!m_fixedLayout && record && m_dataLength >= 2 && record[0] + 2 == m_dataLength
        && record[m_dataLength - 1] == kCellEnd) {
        // A record of no cells (a row just inserted): every column is empty,
        // as the scan would find.
        return -1;
    }
    // Packing other columns may have moved this one since it was bound.
    scanTo(column);
    record = bytes();
    const qlong at = m_columns[column].position;
    if (!record || at < 0 || at >= m_dataLength)
        return -1;
    // The scan that just stepped over this cell measured it already.
    const bool justScanned = !m_fixedLayout && m_scanned == column && m_scanPending == 0 && m_scanOffset > at
        && m_scanOffset <= m_dataLength;
    if (!justScanned && quickCellSize(record + at, m_dataLength - at) < 0)
        return -1;
    return at;
}

[[gnu::always_inline]] inline bool crbtype::unpackFixedCell(
    fldval& cell, const crbColumn& info, qbyte stored, const qbyte* data)
{
    const ffttype field = s_fieldTypes.field[stored];
    // A fixed-size value of another type than its column's has no subtype of
    // its own: it reads back with the default subtype 255.
    const bool sameType = field == info.type;
    const qbyte subtype = sameType ? info.subtype : kSubtypeDefault;
    switch (stored) {
    case kStoredDouble:
        holdInCell(cell, fftNumber, subtype).number = readDoubleLE(data);
        return true;
    case kStoredHundredths:
        holdInCell(cell, fftNumber, subtype).number = static_cast<qlong>(readU32BE(data)) / 100.0;
        return true;
    case kStoredInteger:
    case kStoredLongInteger:
    case kStoredConstant:
    case kStoredShort:
    case kStoredByte: {
        qlong value = 0;
        if (stored == kStoredByte)
            value = data[0];
        else if (stored == kStoredShort || stored == kStoredConstant)
            value = static_cast<qshort>(readU16BE(data));
        else
            value = static_cast<qlong>(readU32BE(data));
        holdInCell(cell, fftInteger, sameType && info.subtype == kSubtypeDefault ? 0 : subtype).integer = value;
        return true;
    }
    case kStoredDate:
    case kStoredTime:
    case kStoredDateTime:
        holdInCell(cell, fftDate, subtype).date = readPackedDate<datestamptype>(stored, data);
        return true;
    case kStoredBoolean:
        holdInCell(cell, fftBoolean, subtype).boolean = data[0];
        return true;
    case kStoredCalculation:
        cell.setEmpty(fftCalculation, 0);
        cell.kind = kStoreInCell;
        cell.data.bytes[0] = data[0];
        cell.data.bytes[1] = data[1];
        return true;
    case kStoredNone:
        return false; // a run or an end tag, read by the general steps
    default:
        cell.setEmpty(info.type, info.subtype);
        return true;
    }
}

// The cell, which holds nothing to let go, becomes the fixed-size value of
// data that a remembered step reads, as unpackFixedCell makes it.
[[gnu::always_inline]] inline void readSameFixedCell(fldval& cell, qbyte read, qbyte subtype, const qbyte* data)
{
    switch (read) {
    case kSameDouble:
        setInCell(cell, fftNumber, subtype).number = readDoubleLE(data);
        return;
    case kSameHundredths:
        setInCell(cell, fftNumber, subtype).number = static_cast<qlong>(readU32BE(data)) / 100.0;
        return;
    case kSameInteger32:
        setInCell(cell, fftInteger, subtype).integer = static_cast<qlong>(readU32BE(data));
        return;
    case kSameInteger16:
        setInCell(cell, fftInteger, subtype).integer = static_cast<qshort>(readU16BE(data));
        return;
    case kSameByte:
        setInCell(cell, fftInteger, subtype).integer = data[0];
        return;
    case kSameDate:
        setInCell(cell, fftDate, subtype).date = readPackedDate<datestamptype>(kStoredDate, data);
        return;
    case kSameTime:
        setInCell(cell, fftDate, subtype).date = readPackedDate<datestamptype>(kStoredTime, data);
        return;
    case kSameDateTime:
        setInCell(cell, fftDate, subtype).date = readPackedDate<datestamptype>(kStoredDateTime, data);
        return;
    default:
        setInCell(cell, fftBoolean, subtype).boolean = data[0];
        return;
    }
}

void crbtype::rememberCellTag(crbColumn& info, qbyte tag) const
{
    const qbyte kind = cellKindOf(tag);
    const qbyte stored = cellStoredTypeOf(tag);
    qbyte read = kSameNone;
    if (kind == kCellKindFixed) {
        switch (stored) {
        case kStoredDouble:
            read = kSameDouble;
            break;
        case kStoredHundredths:
            read = kSameHundredths;
            break;
        case kStoredInteger:
        case kStoredLongInteger:
            read = kSameInteger32;
            break;
        case kStoredShort:
        case kStoredConstant:
            read = kSameInteger16;
            break;
        case kStoredByte:
            read = kSameByte;
            break;
        case kStoredDate:
            read = kSameDate;
            break;
        case kStoredTime:
            read = kSameTime;
            break;
        case kStoredDateTime:
            read = kSameDateTime;
            break;
        case kStoredBoolean:
            read = kSameBoolean;
            break;
        default:
            break;
        }
    } else if (kind == kCellKindVariable) {
        if (stored == kStoredCharacter || stored == kStoredCharacterSet1)
            read = kSameText;
        else if (stored == kStoredBinary)
            read = kSameBinary;
    }
    if (read == kSameNone) {
        info.sameTag = 0;
        return;
    }
    // The subtype as the general steps give it: a fixed-size value of
    // another type than its column's takes the default subtype, an integer
    // of an integer column of the default subtype subtype 0.
    qbyte subtype = 0;
    if (read == kSameBinary) {
        subtype = info.type == fftBinary ? info.subtype : 0;
    } else if (read == kSameText) {
        subtype = stored == kStoredCharacterSet1 ? 1 : (info.type == fftCharacter ? info.subtype : 0);
    } else {
        const bool sameType = s_fieldTypes.field[stored] == info.type;
        subtype = sameType ? info.subtype : kSubtypeDefault;
        const bool integer = read == kSameInteger32 || read == kSameInteger16 || read == kSameByte;
        if (integer && sameType && info.subtype == kSubtypeDefault)
            subtype = 0;
    }
    info.sameTag = tag;
    info.sameRead = read;
    info.sameStep = kind == kCellKindFixed ? static_cast<qbyte>(1 + storedTypeSize(stored)) : 0;
    info.sameSubtype = subtype;
}

// A short text of 7-bit bytes (data: its one-byte length, then the bytes)
// into the heap string that the cell holds, as decodeShortAscii reads it;
// false, with nothing changed, for any other text or cell.
[[gnu::always_inline]] inline bool readSameShortText(fldval& cell, qbyte subtype, const qbyte* data)
{
    const qlong n = data[0];
    if (n < 1 || n > kCellStringChars || cell.kind != kStoreString || !cell.owned || !cell.data.string)
        return false;
    str255& text = *cell.data.string;
    qchar* chars = text.chars();
    qbyte high = 0;
    for (qlong i = 0; i < n; ++i) {
        high |= data[1 + i];
        chars[i] = data[1 + i];
    }
    if (high >= 0x80)
        return false;
    text[0] = static_cast<qulong>(n);
    text.setcset(kCsetText);
    cell.type = fftCharacter;
    cell.subtype = subtype;
    cell.cset = kCsetText;
    return true;
}

[[gnu::always_inline]] inline bool crbtype::unpackSameCell(qshort column)
{
    crbColumn& info = m_columns[column];
    const qbyte tag = info.sameTag;
    const qbyte* record = bytes();
    if (tag != 0 && column == m_scanned + 1 && m_scanPending == 0 && !m_fixedLayout && record && m_dataLength >= 2) {
        // The next cell of a reader going through the row's columns in
        // order, with the tag this column's cell had in the row read
        // before, as rows of a list mostly have: what the steps of
        // unpackCellInSteps come to, read by the remembered step, without a
        // call. Whatever the cell holds that those steps would let go or
        // read otherwise is left to them, before anything changed.
        const qlong at = m_scanned == 0 ? 1 + static_cast<qlong>(record[0]) : m_scanOffset;
        if (at + 1 < m_dataLength && record[at] == tag) {
            fldval& cell = m_cells[column];
            const qbyte* data = record + at + 1;
            const qbyte read = info.sameRead;
            const qlong size = read < kSameText ? info.sameStep : 2 + static_cast<qlong>(data[0]);
            if (at + size <= m_dataLength && !cell.executive) {
                if (read < kSameText) {
                    if (cell.kind <= kStoreRowColumn) {
                        stepOverCell(column, at, size);
                        readSameFixedCell(cell, read, info.sameSubtype, data);
                        return true;
                    }
                } else if (read == kSameText) {
                    if (readSameShortText(cell, info.sameSubtype, data)) {
                        stepOverCell(column, at, size);
                        return true;
                    }
                } else if (data[0] <= 253 && cell.kind == kStoreRowColumn && cell.data.ref.row == this
                    && cell.data.ref.column == column) {
                    // Binary bytes stay bound to the record.
                    stepOverCell(column, at, size);
                    cell.type = fftBinary;
                    cell.subtype = info.sameSubtype;
                    return true;
                }
            }
        }
    }
    return false;
}

bool crbtype::shapeThrough(qshort column)
{
    qlong at = m_shapeOffset;
    const qlong length = m_dataLength;
    if (at + 2 > length)
        return false;
    const qbyte* record = bytes();
    qshort shaped = m_shaped;
    while (shaped < column) {
        crbColumn& info = m_columns[shaped + 1];
        // Every cell of a remembered tag has a byte after its tag.
        if (at + 2 > length)
            break;
        const qbyte tag = record[at];
        if (tag != info.sameTag || tag == 0) {
            // A tag met anew is remembered as reading the cell would
            // remember it (a long integer column reads no cell).
            if (tag == 0 || info.type == fftLongInteger)
                break;
            rememberCellTag(info, tag);
            if (info.sameTag != tag)
                break;
        }
        qlong size = info.sameStep;
        if (size == 0) {
            // Texts and binary values of a one-byte length only.
            if (record[at + 1] > 253)
                break;
            size = 2 + static_cast<qlong>(record[at + 1]);
        }
        if (at + size > length)
            break;
        info.position = at;
        at += size;
        ++shaped;
    }
    m_shaped = shaped;
    m_shapeOffset = at;
    if (shaped >= column)
        return true;
    // The scan goes on where the walk stopped, rather than from the start.
    if (m_scanned < shaped && !m_fixedLayout) {
        m_scanned = shaped;
        m_scanOffset = at;
        m_scanPending = 0;
        m_scanLastPosition = m_columns[shaped].position;
    }
    return false;
}

[[gnu::always_inline]] inline void crbtype::readShapedCell(qshort column, qlong at, const crbColumn& info, fldval& cell)
{
    // Every step that is not a few stores goes on in a call of its own, made
    // last: the common cells are read without saving registers.
    const qbyte* data = m_pos.info->data + m_pos.offsetBytes + at + 1;
    const qbyte subtype = info.sameSubtype;
    if (cell.executive) {
        unpackCellAt(column, at);
        return;
    }
    switch (info.sameRead) {
    case kSameDouble:
        if (cell.kind > kStoreRowColumn)
            break;
        setInCell(cell, fftNumber, subtype).number = readDoubleLE(data);
        return;
    case kSameHundredths:
        if (cell.kind > kStoreRowColumn)
            break;
        setInCell(cell, fftNumber, subtype).number = static_cast<qlong>(readU32BE(data)) / 100.0;
        return;
    case kSameInteger32:
        if (cell.kind > kStoreRowColumn)
            break;
        setInCell(cell, fftInteger, subtype).integer = static_cast<qlong>(readU32BE(data));
        return;
    case kSameInteger16:
        if (cell.kind > kStoreRowColumn)
            break;
        setInCell(cell, fftInteger, subtype).integer = static_cast<qshort>(readU16BE(data));
        return;
    case kSameByte:
        if (cell.kind > kStoreRowColumn)
            break;
        setInCell(cell, fftInteger, subtype).integer = data[0];
        return;
    case kSameBoolean:
        if (cell.kind > kStoreRowColumn)
            break;
        setInCell(cell, fftBoolean, subtype).boolean = data[0];
        return;
    case kSameDate:
        if (cell.kind > kStoreRowColumn)
            break;
        setInCell(cell, fftDate, subtype).date = readPackedDay<datestamptype>(data);
        return;
    case kSameText:
        readShapedText(column, at, cell, data);
        return;
    case kSameBinary:
        if (cell.kind != kStoreRowColumn || cell.data.ref.row != this || cell.data.ref.column != column)
            break;
        // Binary bytes stay bound to the record.
        cell.type = fftBinary;
        cell.subtype = subtype;
        return;
    default:
        if (cell.kind > kStoreRowColumn)
            break;
        readShapedDate(column, at);
        return;
    }
    unpackCellAt(column, at);
}

void crbtype::readShapedText(qshort column, qlong at, fldval& cell, const qbyte* data)
{
    const qlong n = data[0];
#if defined(__SSE2__)
    if (n >= 1 && n <= kTextBlock && at + 2 + kTextBlock <= m_dataLength && cell.kind == kStoreString && cell.owned
        && cell.data.string) {
        // A text of at most one block whose record goes on for a block:
        // its bytes are checked and widened a block at once (the bytes after
        // the text, and the characters written after it, are not part of
        // it).
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 1));
        if ((_mm_movemask_epi8(bytes) & ((1 << n) - 1)) == 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i low = _mm_unpacklo_epi8(bytes, zero);
            const __m128i high = _mm_unpackhi_epi8(bytes, zero);
            str255& text = *cell.data.string;
            auto* chars = reinterpret_cast<__m128i*>(text.chars());
            _mm_storeu_si128(chars, _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(chars + 1, _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(chars + 2, _mm_unpacklo_epi16(high, zero));
            _mm_storeu_si128(chars + 3, _mm_unpackhi_epi16(high, zero));
            text[0] = static_cast<qulong>(n);
            text.setcset(kCsetText);
            cell.type = fftCharacter;
            cell.subtype = m_columns[column].sameSubtype;
            cell.cset = kCsetText;
            return;
        }
    }
#endif
    if (!readSameShortText(cell, m_columns[column].sameSubtype, data))
        unpackCellAt(column, at);
}

[[gnu::flatten]] void crbtype::readShapedDate(qshort column, qlong at)
{
    const crbColumn& info = m_columns[column];
    readSameFixedCell(m_cells[column], info.sameRead, info.sameSubtype, bytes() + at + 1);
}

void crbtype::bindUnboundColumn(qshort column, crbColumn& info, fldval& cell)
{
    info.flags = static_cast<qbyte>(info.flags & ~(kColumnChanged | kColumnToPack));
    info.unbound = 0;
    // A cell that the walk reached (at the load of the row, for a reader
    // of every column) is read at its position by the step of its tag; the
    // steps of any other cell go on in a call of their own, so that this
    // one saves no registers.
    if (column <= m_shaped)
        readShapedCell(column, info.position, info, cell);
    else
        unpackCellOffWalk(column);
}

void crbtype::unpackCell(qshort column)
{
    // The cell reached by the walk is read as it stands.
    if (column <= m_shaped)
        readShapedCell(column, m_columns[column].position, m_columns[column], m_cells[column]);
    else
        unpackCellOffWalk(column);
}

void crbtype::unpackCellOffWalk(qshort column)
{
    // The next cell of the walk, as a reader going through the row's
    // columns in order meets it: what shapeThrough comes to for one cell.
    // Anything else is left to it.
    crbColumn& info = m_columns[column];
    const qlong at = m_shapeOffset;
    const qlong length = m_dataLength;
    if (column != m_shaped + 1 || at + 2 > length) {
        unpackCellAhead(column);
        return;
    }
    const qbyte* record = m_pos.info->data + m_pos.offsetBytes;
    const qbyte tag = record[at];
    qlong size = info.sameStep;
    if (size == 0)
        size = record[at + 1] <= 253 ? 2 + static_cast<qlong>(record[at + 1]) : length;
    if (tag != info.sameTag || tag == 0 || at + size > length) {
        unpackCellAhead(column);
        return;
    }
    info.position = at;
    m_shaped = column;
    m_shapeOffset = at + size;
    readShapedCell(column, at, info, m_cells[column]);
}

void crbtype::unpackCellAhead(qshort column)
{
    if (shapeThrough(column)) {
        readShapedCell(column, m_columns[column].position, m_columns[column], m_cells[column]);
        return;
    }
    if (!unpackSameCell(column))
        unpackCellInSteps(column);
}

void crbtype::unpackCellInSteps(qshort column)
{
    fldval& cell = m_cells[column];
    crbColumn& info = m_columns[column];
    if (info.type == fftLongInteger) {
        cell.setLong(0);
        return;
    }
    qlong at = stepToCellInOrder(bytes(), column);
    if (at < 0) {
        at = findCell(column);
        if (at < 0) {
            cell.setEmpty(info.type, info.subtype);
            return;
        }
    }
    unpackCellAt(column, at);
}

void crbtype::unpackCellAt(qshort column, qlong at)
{
    fldval& cell = m_cells[column];
    crbColumn& info = m_columns[column];
    if (info.type == fftLongInteger) {
        cell.setLong(0);
        return;
    }
    const qbyte* record = bytes();
    const qbyte tag = record[at];
    const qbyte kind = cellKindOf(tag);
    const qbyte stored = cellStoredTypeOf(tag);
    const qbyte* data = record + at + 1;
    if (tag != info.sameTag)
        rememberCellTag(info, tag);
    // The cells most rows hold first: fixed-size values, texts and binary
    // values.
    if (kind == kCellKindFixed) {
        if (unpackFixedCell(cell, info, stored, data))
            return;
    } else if (kind == kCellKindVariable) {
        if (stored == kStoredCharacter || stored == kStoredCharacterSet1) {
            // A text below 254 bytes has its length in one byte.
            qlong length = data[0];
            qlong used = 1;
            if (length > 253)
                readCompactLength(data, m_dataLength - at - 1, length, used);
            unpackText(cell, info, stored, data + used, length);
            return;
        }
        if (stored == kStoredBinary) {
            // The bytes stay bound to the record, as for any value written
            // with a length that the row does not rebuild.
            if (cell.kind != kStoreRowColumn || cell.data.ref.row != this || cell.data.ref.column != column)
                cell.setRef(fftBinary, 0, this, column);
            cell.type = fftBinary;
            cell.subtype = info.type == fftBinary ? info.subtype : 0;
            return;
        }
    }
    unpackOtherCell(column, at);
}

[[gnu::always_inline]] inline void crbtype::unpackText(
    fldval& cell, const crbColumn& info, qbyte stored, const qbyte* bytes, qlong length) const
{
    if (!decodeShortAscii(cell, bytes, length))
        cell.setEncoded(m_utf8, bytes, length);
    cell.subtype = stored == kStoredCharacterSet1 ? 1 : (info.type == fftCharacter ? info.subtype : 0);
    cell.cset = kCsetText;
}

void crbtype::unpackOtherCell(qshort column, qlong at)
{
    fldval& cell = m_cells[column];
    const crbColumn& info = m_columns[column];
    const qbyte* record = bytes();
    const qbyte tag = record[at];
    const qbyte kind = cellKindOf(tag);
    const qbyte stored = cellStoredTypeOf(tag);
    if (stored == kStoredNone) {
        if (kind == kCellKindNull)
            cell.setNull(info.type, info.subtype);
        else
            cell.setEmpty(info.type, info.subtype);
        return;
    }
    const qbyte* data = record + at + 1;
    switch (kind) {
    case kCellKindEmpty0:
    case kCellKindEmpty:
    case kCellKindReserved:
        if (stored == kStoredCalculation)
            cell.setEmpty(fftCalculation, 0);
        else
            cell.setEmpty(info.type, info.subtype);
        return;
    case kCellKindNull:
        if (stored == kStoredCalculation)
            cell.setNull(fftCalculation, 0);
        else
            cell.setNull(info.type, info.subtype);
        return;
    case kCellKindOne: {
        // The integer 1 whatever type the tag names: of another type than
        // an integer column's it takes the default subtype.
        const bool integerColumn = info.type == fftInteger;
        cell.setLong(1);
        cell.subtype = integerColumn ? (info.subtype == kSubtypeDefault ? 0 : info.subtype) : kSubtypeDefault;
        return;
    }
    case kCellKindListById: {
        const qulong id = readU32BE(data + 1);
        auto* list = static_cast<lsttype*>(vxHandleLookup(kListIdHandleKind, id));
        if (list && lsttype::isValidList(list))
            cell.setList(list, qfalse, qfalse);
        else
            cell.setEmpty(fftList, 0);
        return;
    }
    case kCellKindFixed:
        unpackFixedCell(cell, info, stored, data);
        return;
    case kCellKindVariable: {
        qlong length = 0;
        qlong used = 0;
        readCompactLength(data, m_dataLength - at - 1, length, used);
        if (storedTypeSize(stored) > 0 && stored != kStoredCalculation) {
            // A fixed-size value written with a length (as a value held in
            // a block is written): its bytes read as the fixed form.
            if (length < storedTypeSize(stored))
                cell.setEmpty(info.type, info.subtype);
            else
                unpackFixedCell(cell, info, stored, data + used);
            return;
        }
        unpackVariableCell(column, stored, data + used, length);
        return;
    }
    default:
        cell.setEmpty(info.type, info.subtype);
        return;
    }
}

void crbtype::unpackVariableCell(qshort column, qbyte stored, const qbyte* value, qlong length)
{
    fldval& cell = m_cells[column];
    const crbColumn& info = m_columns[column];
    switch (stored) {
    case kStoredCharacter:
    case kStoredCharacterSet1:
        unpackText(cell, info, stored, value, length);
        return;
    case kStoredList:
    case kStoredSingleRowList: {
        if (length == 0) {
            cell.setEmpty(fftList, stored == kStoredSingleRowList ? kSubtypeSingleRow : 0);
            return;
        }
        qshort err = kListOk;
        lsttype* list = new (std::nothrow) lsttype(value, length, &err);
        if (list && err != kListOk) {
            delete list;
            list = nullptr;
        }
        if (!list) {
            cell.setEmpty(fftList, 0);
            return;
        }
        if (stored == kStoredSingleRowList)
            list->setIsRow(qtrue);
        cell.setList(list, qtrue, stored == kStoredSingleRowList);
        return;
    }
    case kStoredRowDefinition: {
        qshort err = kListOk;
        rdeftype* definition = new (std::nothrow) rdeftype(value, length, &err);
        if (definition && err != kListOk) {
            delete definition;
            definition = nullptr;
        }
        if (definition)
            cell.setRdef(definition, qtrue);
        else
            cell.setEmpty(fftRowDefinition, 0);
        return;
    }
    case kStoredRow: {
        qshort err = kListOk;
        crbtype* row = new (std::nothrow) crbtype(&err);
        if (row && (err != kListOk || !checkRowRecord(value, length, 0) || !row->putData(value, length))) {
            delete row;
            row = nullptr;
        }
        if (!row) {
            cell.setEmpty(fftRow, 0);
            return;
        }
        row->setUtf8(m_utf8);
        row->countColumnsFromData();
        cell.setCrb(row, qtrue);
        return;
    }
    case kStoredCalculation:
        cell.setData(fftCalculation, value, length, 0);
        return;
    case kStoredExecutive: {
        // A value of the method executive is rebuilt by it; without the
        // executive its bytes stay bound to the record.
#ifdef VX_EXECUTIVE_BUILD
        // The executive's own copy turns an item path back into an item.
        if (length > 0 && executiveRebuildItem(cell, value, length))
            return;
#endif
        const FldvalExecutiveOperations& executive = fldvalExecutiveOperations();
        if (executive.rebuild && length > 0 && executive.rebuild(cell, value, length))
            return;
        [[fallthrough]];
    }
    default: {
        // Binary and other bytes stay bound to the record.
        const ffttype field = s_fieldTypes.field[stored];
        if (cell.kind != kStoreRowColumn || cell.data.ref.row != this || cell.data.ref.column != column)
            cell.setRef(field, 0, this, column);
        cell.type = field;
        cell.subtype = field == fftBinary && info.type == fftBinary ? info.subtype : 0;
        return;
    }
    }
}