#include "tulbmain/flattened_list.h"
#include "quick_cell_size.h"

#include "common/handle.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "vx/handles.h"

#include <cstring>
#include <new>

static_assert(kListIdHandleKind == VX_HANDLE_KIND_USER + 1, "lists by id use the first user kind after 32");

// ---------------------------------------------------------------------------
// Field types of stored types.

qbyte storedTypeOf(ffttype type, qbyte subtype, bool oneByteColumn)
{
    switch (type) {
    case fftCharacter:
        return subtype == 1 ? kStoredCharacterSet1 : kStoredCharacter;
    case fftBoolean:
        return kStoredBoolean;
    case fftDate:
        return kStoredDateTime;
    case fftLongInteger:
        return kStoredLongInteger;
    case fftNumber:
        if (subtype != kSubtypeDefault && (subtype & kSubtypeShort))
            return (subtype & kSubtypePlacesMask) == 2 ? kStoredHundredths : kStoredInteger;
        return kStoredDouble;
    case fftInteger:
        return oneByteColumn ? kStoredByte : kStoredInteger;
    case fftPicture:
        return kStoredPicture;
    case fftList:
        return subtype == kSubtypeSingleRow ? kStoredSingleRowList : kStoredList;
    case fftRowDefinition:
        return kStoredRowDefinition;
    case fftRow:
        return kStoredRow;
    case fftItemReference:
        return kStoredExecutive;
    case fftCalculation:
        return kStoredCalculation;
    case fftConstant:
        return kStoredConstant;
    case fftObject:
        return kStoredObject;
    default:
        return kStoredBinary;
    }
}

ffttype fftTypeOfStored(qshort storedType)
{
    switch (storedType) {
    case kStoredCharacter:
    case kStoredCharacterSet1:
        return fftCharacter;
    case kStoredDouble:
    case kStoredHundredths:
        return fftNumber;
    case kStoredInteger:
    case kStoredLongInteger:
    case kStoredByte:
    case kStoredShort:
    case kStoredConstant:
        return fftInteger;
    case kStoredDate:
    case kStoredTime:
    case kStoredDateTime:
        return fftDate;
    case kStoredBoolean:
        return fftBoolean;
    case kStoredPicture:
        return fftPicture;
    case kStoredList:
    case kStoredSingleRowList:
        return fftList;
    case kStoredRowDefinition:
        return fftRowDefinition;
    case kStoredRow:
        return fftRow;
    case kStoredCalculation:
        return fftCalculation;
    case kStoredObject:
        return fftObject;
    default:
        if (storedType >= 32 && storedType <= 35)
            return fftCharacter;
        if (storedType == 36 || storedType == 37)
            return fftDate;
        if (storedType == 38)
            return fftList;
        if (storedType == 39)
            return fftNumber;
        return fftBinary;
    }
}

// ---------------------------------------------------------------------------
// Checks of outside bytes.
//
// Records from outside are read as leniently as a row's scan reads them: a
// cell that runs past its record, or a record without end tag, is ended
// there by the scan; a run of 0 columns covers none; nested lists, rows and
// definitions are read only when their cell is read, and one that cannot be
// read gives an empty value. What is refused is what would be unsafe: a list
// held by id, which only the process itself may write.

namespace {

// One cell at offset, its size in size. False when it is a list held by id.
// stop is set where the scan of a row ends: at an end tag, or at a cell that
// runs past the end.
bool walkCell(const qbyte* record, qlong offset, qlong end, qlong& size, bool& stop)
{
    stop = false;
    const qbyte tag = record[offset];
    const qbyte kind = cellKindOf(tag);
    const qbyte stored = cellStoredTypeOf(tag);
    // Every row of a list read from bytes is walked here: the common cells
    // are measured inline rather than through a call per cell.
    size = quickcell::quickCellSize(record + offset, end - offset);
    if (size < 0) {
        stop = true;
        return true;
    }
    if (stored == kStoredNone) {
        stop = kind > kCellKindNull;
        return true;
    }
    return kind != kCellKindListById;
}

// What a tag says about its cell, for the walk over a record: the cell's
// size when the tag alone gives it (0: a compact length follows), whether
// it ends the scan and whether it holds a list by id. Built from cellSize,
// so the walk measures every cell as the scan does.
struct TagTable {
    static constexpr qbyte kSizeMask = 0x3F;
    static constexpr qbyte kEnds = 0x40;
    static constexpr qbyte kById = 0x80;
    qbyte info[256] {};
    TagTable()
    {
        for (int tag = 0; tag < 256; ++tag) {
            const auto kind = cellKindOf(static_cast<qbyte>(tag));
            const auto stored = cellStoredTypeOf(static_cast<qbyte>(tag));
            qbyte entry = 0;
            if (stored == kStoredNone || kind != kCellKindVariable) {
                // A fixed-size cell: its size is what cellSize gives with
                // room for the largest.
                const qbyte bytes[16] = { static_cast<qbyte>(tag) };
                entry = static_cast<qbyte>(cellSize(bytes, sizeof bytes));
            }
            if (stored == kStoredNone && kind > kCellKindNull)
                entry |= kEnds;
            if (stored != kStoredNone && kind == kCellKindListById)
                entry |= kById;
            info[tag] = entry;
        }
    }
};
const TagTable kTagTable;

} // namespace

qlong walkRecordCells(const qbyte* record, qlong start, qlong end, bool& refused)
{
    refused = false;
    if (!record || start < 0 || end < start)
        return start < 0 ? 0 : start;
    // Every row of a list read from bytes is walked here, so the loop is
    // kept to one table look-up per cell; only a variable cell with a
    // length of more than one byte goes through cellSize.
    qlong offset = start;
    while (offset < end) {
        const qlong available = end - offset;
        const qbyte* cell = record + offset;
        const qbyte info = kTagTable.info[cell[0]];
        qlong size = info & TagTable::kSizeMask;
        if (size == 0)
            size = available >= 2 && cell[1] <= 253 ? 2 + cell[1] : cellSize(cell, available);
        // A cell that runs past the end stops the scan like an end tag.
        if (size < 0 || size > available || (info & TagTable::kEnds))
            return offset;
        if (info & TagTable::kById) {
            refused = true;
            return offset;
        }
        offset += size;
    }
    return offset;
}

RecordCellCheck::RecordCellCheck()
{
    for (qushort& tag : m_tag)
        tag = kNoTag;
    for (qbyte& size : m_size)
        size = 0;
}

bool RecordCellCheck::check(const qbyte* record, qlong start, qlong end)
{
    if (!record || start < 0 || end < start)
        return false;
    qlong offset = start;
    int column = 0;
    while (offset < end) {
        const qbyte* cell = record + offset;
        const qbyte tag = *cell;
        if (m_tag[column] == tag) {
            // A remembered cell: fixed in size, neither an end tag nor a
            // list by id. One that runs past the end ends the walk, as the
            // scan stops there.
            offset += m_size[column];
            ++column;
            continue;
        }
        const qlong available = end - offset;
        const qbyte info = kTagTable.info[tag];
        qlong size = info & TagTable::kSizeMask;
        const bool fixed = size != 0 && !(info & (TagTable::kEnds | TagTable::kById));
        if (size == 0)
            size = available >= 2 && cell[1] <= 253 ? 2 + cell[1] : cellSize(cell, available);
        if (size < 0 || size > available || (info & TagTable::kEnds))
            return true;
        if (info & TagTable::kById)
            return false;
        offset += size;
        // Columns from kColumns on keep meeting the last entry, which no
        // tag equals.
        if (column < kColumns) {
            m_tag[column] = fixed ? tag : kNoTag;
            m_size[column] = fixed ? static_cast<qbyte>(size) : 0;
            ++column;
        }
    }
    return true;
}

bool checkRecordCells(const qbyte* record, qlong start, qlong end, int /*depth*/)
{
    if (!record || start < 0 || end < start)
        return false;
    bool refused = false;
    walkRecordCells(record, start, end, refused);
    return !refused;
}

bool checkFixedRecordCells(const qbyte* record, qlong length, const FixedLayout& layout, int /*depth*/)
{
    if (!record || length < 3 || record[0] != 1 || !layout.positions)
        return false;
    for (qshort column = 1; column <= layout.count; ++column) {
        const qlong at = layout.positions[column];
        const qlong slotEnd = layout.positions[column + 1];
        if (at < 2 || slotEnd > length || at >= slotEnd)
            return false;
        qlong size = 0;
        bool stop = false;
        if (!walkCell(record, at, slotEnd, size, stop) || size < 0)
            return false;
        const bool isEnd = cellStoredTypeOf(record[at]) == kStoredNone && cellKindOf(record[at]) > kCellKindNull;
        if (cellStoredTypeOf(record[at]) == kStoredNone && !isEnd)
            return false; // runs have no place in a fixed layout
    }
    const qlong endAt = layout.positions[layout.count + 1];
    return endAt < length && record[endAt] == kCellEnd;
}

bool checkRowRecord(const qbyte* record, qlong length, int /*depth*/)
{
    if (!record || length < 0)
        return false;
    if (length < 2)
        return true; // read as the empty record
    const qlong headerSize = record[0];
    if (1 + headerSize >= length)
        return true; // no cells: every column reads as empty
    bool refused = false;
    walkRecordCells(record, 1 + headerSize, length, refused);
    return !refused;
}
