#pragma once

// The byte forms of lists, rows and row definitions: compact lengths, the
// cells of a packed row record, the headers of row records inside a list,
// and the headers of a flattened list (0x82) and of a flattened row
// definition (0x81). Everything here is written and read byte by byte;
// multi-byte integers are big-endian except the 8-byte floating numbers of
// stored type 3 and the 32-bit value of a text-list row, which are
// little-endian.
//
// Packed row record:
//   byte 0        h, the number of header bytes that follow
//   bytes 1..h    header (flags and length of a row inside a list)
//   then          one cell per column, in column order
//   last          the end tag 0xE0
// A cell is a tag byte (bits 5-7 the kind, bits 0-4 the stored type) and
// the data that its kind calls for.

#include "common/qtypes.h"
#include "tulbmain/fldval.h"
#include "tulbmain/packed_cells.h"

// ---------------------------------------------------------------------------
// Stored types and field types.

// The stored type of a value of this field type and subtype. oneByteColumn
// is set for an integer column with the subtype bit 0x20.
qbyte storedTypeOf(ffttype type, qbyte subtype, bool oneByteColumn);
// The field type that cells of a stored type read back as.
ffttype fftTypeOfStored(qshort storedType);

// ---------------------------------------------------------------------------
// Checks of bytes that come from outside the process.

// Positions of fixed-layout columns (list type 3): position[c] for columns
// 1..count and position[count + 1] of the end tag.
struct FixedLayout {
    const qlong* positions = nullptr;
    qshort count = 0;
};

// What the checks of outside records look for: a list held by id, which
// refuses the record. Every other cell is taken as the scan reads it.
struct ListByIdCheck : PackedCellVisitor {
    bool refused = false;
    bool listById(qlong /*offset*/)
    {
        refused = true;
        return false;
    }
};

// Walks the cells of a record from start up to end as a row's scan does:
// it stops at the end tag, at a cell that runs past end (the scan repairs
// the record there: that cell's tag becomes the end tag) or at end. Returns
// where it stopped; refused is set when it met a list held by id (tags
// 0xE1-0xFF), which never comes from outside. Nested lists, rows and
// definitions are read when their cell is read, not here.
qlong walkRecordCells(const qbyte* record, qlong start, qlong end, bool& refused);
// True unless the cells hold a list by id (or the arguments are wrong).
bool checkRecordCells(const qbyte* record, qlong start, qlong end, int depth);

// The check of checkRecordCells for the records of one list in turn. The
// rows of a list mostly hold the same kind of cell in each column: the
// check remembers the tag of each cell of the record before, where the tag
// alone or a one-byte length measures the cell, and steps over a cell of
// the same tag at the same place without looking its tag up. No tag so
// remembered is a list by id; the first cell of another tag, and every one
// after it, is checked by the full walk. Results are those of
// checkRecordCells.
class RecordCellCheck {
public:
    // Inline: a list read from bytes checks every record by it.
    bool check(const qbyte* record, qlong start, qlong end)
    {
        if (!record || start < 0 || end < start)
            return false;
        ptrdiff_t at = start;
        const ptrdiff_t stop = end;
        if (at >= stop)
            return true;
        const Step* step = m_steps;
        while (record[at] == step->tag) {
            ptrdiff_t next = at + step->size;
            if (step->size == kByLength) {
                if (at + 1 >= stop || record[at + 1] > 253)
                    break;
                next = at + 2 + record[at + 1];
            }
            // A cell that ends the record leaves nothing to check, and one
            // that runs past its end ends the walk, as the row's scan ends
            // the record there.
            if (next >= stop)
                return true;
            at = next;
            ++step;
        }
        // Most records end with the end tag right after the cells stepped
        // over.
        if (kCellTags.steps[record[at]].size == kCellStepEnd)
            return true;
        return checkFrom(record, at, stop, static_cast<size_t>(step - m_steps));
    }

private:
    static constexpr size_t kColumns = 64;
    // A step of 2 and a one-byte length (else the cell's size).
    static constexpr qbyte kByLength = 0;
    struct Step {
        qushort tag = RememberedCell::kNoTag;
        qbyte size = 0;
    };
    // The full walk from the cell at offset at, the index-th of the record.
    bool checkFrom(const qbyte* record, ptrdiff_t at, ptrdiff_t stop, size_t index);

    // One entry more than the cells remembered: it is never written, and no
    // tag equals it.
    Step m_steps[kColumns + 1];
};

// A fixed-layout record: each column's cell lies in its slot, the end tag
// follows the last.
bool checkFixedRecordCells(const qbyte* record, qlong length, const FixedLayout& layout, int depth);
// A packed row record as a row value (h bytes of header, then cells): true
// unless it holds a list by id. A record shorter than 2 bytes reads as the
// empty record; a malformed one is repaired by the scan.
bool checkRowRecord(const qbyte* record, qlong length, int depth);
