#include "tulbmain/flattened_list.h"

#include "handles/handle.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "vx/handles.h"

#include <algorithm>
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

qlong walkRecordCells(const qbyte* record, qlong start, qlong end, bool& refused)
{
    refused = false;
    if (!record || start < 0 || end < start)
        return start < 0 ? 0 : start;
    ListByIdCheck check;
    const qlong stop = walkPackedCells(record, start, end, check);
    refused = check.refused;
    return stop;
}

bool checkRecordCells(const qbyte* record, qlong start, qlong end, int /*depth*/)
{
    if (!record || start < 0 || end < start)
        return false;
    bool refused = false;
    walkRecordCells(record, start, end, refused);
    return !refused;
}

bool RecordCellCheck::checkOther(const qbyte* record, ptrdiff_t at, ptrdiff_t stop)
{
    if (!checkStepwise(record, at, stop))
        return false;
    if (m_learnAfter > 0)
        --m_learnAfter;
    else
        learn(record, at, stop);
    return true;
}

bool RecordCellCheck::checkStepwise(const qbyte* record, ptrdiff_t at, ptrdiff_t stop)
{
    const Step* step = m_steps;
    while (record[at] == step->tag) {
        ptrdiff_t next = at + step->size;
        if (step->size == kByLength) {
            if (at + 1 >= stop || record[at + 1] > 253)
                break;
            next = at + 2 + record[at + 1];
        }
        // A cell that ends the record leaves nothing to check, and one that
        // runs past its end ends the walk, as the row's scan ends the
        // record there.
        if (next >= stop)
            return true;
        at = next;
        ++step;
    }
    // Most records end with the end tag right after the cells stepped over.
    if (kCellTags.steps[record[at]].size == kCellStepEnd)
        return true;
    return checkFrom(record, at, stop, static_cast<size_t>(step - m_steps));
}

bool RecordCellCheck::checkFrom(const qbyte* record, ptrdiff_t at, ptrdiff_t stop, size_t index)
{
    // The walk of walkPackedCells with a list by id refused, remembering
    // each cell's tag and step for the record after.
    for (; at < stop; ++index) {
        const qbyte tag = record[at];
        const CellTagStep step = kCellTags.steps[tag];
        ptrdiff_t size = step.size;
        if (index < kColumns) {
            Step& remembered = m_steps[index];
            remembered.tag = tag;
            if (size < kCellStepMarks)
                remembered.size = step.size;
            else if (size == kCellStepFromLength)
                remembered.size = kByLength;
            else
                remembered.tag = RememberedCell::kNoTag;
        }
        const ptrdiff_t available = stop - at;
        if (size >= kCellStepMarks) {
            if (size == kCellStepFromLength) {
                size = available >= 2 && record[at + 1] <= 253 ? 2 + record[at + 1]
                                                               : cellSize(record + at, static_cast<qlong>(available));
                if (size < 0)
                    return true; // its length runs past the end
            } else if (size == kCellStepEnd) {
                return true;
            } else if (size == kCellStepRun) {
                if (available < 2)
                    return true;
                size = 2;
            } else {
                // A list by id, refused when it lies whole in the record (a
                // cell cut short ends the record before it).
                return available < 6;
            }
        }
        if (size > available)
            return true;
        at += size;
    }
    return true;
}

void RecordCellCheck::learn(const qbyte* record, ptrdiff_t at, ptrdiff_t stop)
{
    if (m_learned && !m_shapeMatched)
        m_wait = m_wait == 0 ? 1 : std::min(m_wait * 2, kLongestWait);
    else
        m_wait = 0;
    m_learnAfter = m_wait;
    m_learned = true;
    m_shapeMatched = false;
    m_windowCount = 0;
    size_t count = 0;
    // The furthest the next window could start: a length of at most 253
    // (a longer one is not taken) after each cell measured by one.
    ptrdiff_t furthest = 0;
    Window window;
    ptrdiff_t windowStart = at;
    while (at < stop) {
        const qbyte tag = record[at];
        const qbyte size = kCellTags.steps[tag].size;
        if (size == kCellStepListById)
            return;
        const bool byLength = size == kCellStepFromLength;
        // The tag, and the length byte after it, lie in the window; a cell
        // further on starts the next one.
        if (at - windowStart > kWindowBytes - (byLength ? 2 : 1)) {
            if (count == kWindows)
                return;
            window.advance = static_cast<qbyte>(at - windowStart);
            m_windows[count++] = window;
            furthest += window.advance;
            window = Window {};
            windowStart = at;
        }
        const auto offset = static_cast<size_t>(at - windowStart);
        window.mask[offset] = 0xFF;
        window.pattern[offset] = tag;
        if (size == kCellStepEnd) {
            if (count == kWindows)
                return;
            m_windows[count] = window;
            m_windowCount = count + 1;
            m_reach = furthest + kWindowBytes;
            return;
        }
        if (byLength) {
            if (count == kWindows || at + 1 >= stop || record[at + 1] > 253)
                return;
            window.advance = static_cast<qbyte>(offset);
            window.lengthMask = 0xFF;
            window.lengthStep = 2;
            m_windows[count++] = window;
            furthest += window.advance + 2 + 253;
            window = Window {};
            at += 2 + record[at + 1];
            windowStart = at;
            continue;
        }
        at += size == kCellStepRun ? 2 : size;
    }
    // No end tag inside the record: no shape.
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
        // Each cell lies in its slot; runs have no place in a fixed layout.
        const qbyte step = kCellTags.steps[record[at]].size;
        if (quickCellSize(record + at, slotEnd - at) < 0 || step == kCellStepListById || step == kCellStepRun)
            return false;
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
