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

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// rows of a list mostly hold the same kind of cell in each column, which
// the check uses twice:
//
// - The shape of a record checked before: the tags of its cells, each at
//   its place in a window of 16 bytes that starts at a cell and ends with
//   the tag of a cell measured by a one-byte length (or the end tag).
//   A record whose bytes show the same tags at the same places in each
//   window, and lengths of at most 253 where the shape has them, holds the
//   same cells up to its end tag: it is accepted with one masked comparison
//   a window, without stepping cell by cell. The windows may reach past the
//   record's end (into bytes the caller says may be read, as far as the
//   longest cells of the shape could lead): a record whose cells run past
//   its end is accepted by the full walk as well, since the shape holds no
//   list by id.
// - Else the tag of each cell of the record before, where the tag alone or
//   a one-byte length measures the cell: a cell of the same tag at the same
//   place is stepped over without looking its tag up. No tag so remembered
//   is a list by id; the first cell of another tag, and every one after
//   it, is checked by the full walk.
//
// Results are those of checkRecordCells.
class RecordCellCheck {
public:
    bool check(const qbyte* record, qlong start, qlong end) { return check(record, start, end, end); }
    // readable: bytes from record on that may be read, at least end (the
    // record lies in a larger block, and the shape's windows may look past
    // its end). Inline: a list read from bytes checks every record by it.
    bool check(const qbyte* record, qlong start, qlong end, qlong readable)
    {
        if (!record || start < 0 || end < start || readable < end)
            return false;
        if (start >= end)
            return true;
        if (m_windowCount > 0 && matchesShape(record, start, readable)) {
            m_shapeMatched = true;
            return true;
        }
        return checkOther(record, start, end);
    }

private:
    static constexpr size_t kColumns = 64;
    static constexpr size_t kWindows = 32;
    static constexpr ptrdiff_t kWindowBytes = 16;

    // A window of a record's shape: the tag bytes that mask selects equal
    // those of pattern (0 where mask is). The last window ends with the end
    // tag; each other leads to the next window's first byte: advance bytes
    // on, to the tag of a cell of a one-byte length (lengthMask 0xFF, and
    // lengthStep 2 for the tag and the length), which is then stepped over,
    // or to a cell beyond the window (both 0).
    struct alignas(16) Window {
        qbyte mask[kWindowBytes] = {};
        qbyte pattern[kWindowBytes] = {};
        qbyte advance = 0;
        qbyte lengthMask = 0;
        qbyte lengthStep = 0;
    };

    static bool windowMatches(const qbyte* bytes, const Window& window)
    {
#if defined(__SSE2__)
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i tags = _mm_and_si128(word, _mm_load_si128(reinterpret_cast<const __m128i*>(window.mask)));
        const __m128i same = _mm_cmpeq_epi8(tags, _mm_load_si128(reinterpret_cast<const __m128i*>(window.pattern)));
        return _mm_movemask_epi8(same) == 0xFFFF;
#else
        // 8 bytes at a time, in memory order on either byte order.
        uint64_t word[2];
        uint64_t mask[2];
        uint64_t pattern[2];
        std::memcpy(word, bytes, sizeof word);
        std::memcpy(mask, window.mask, sizeof mask);
        std::memcpy(pattern, window.pattern, sizeof pattern);
        return (((word[0] & mask[0]) ^ pattern[0]) | ((word[1] & mask[1]) ^ pattern[1])) == 0;
#endif
    }

    bool matchesShape(const qbyte* record, ptrdiff_t at, ptrdiff_t readable) const
    {
        // Every byte the windows may look at lies within m_reach.
        if (readable - at < m_reach)
            return false;
        const Window* window = m_windows;
        const Window* const last = m_windows + m_windowCount - 1;
        for (; window != last; ++window) {
            if (!windowMatches(record + at, *window))
                return false;
            at += window->advance;
            const qbyte length = record[at + 1] & window->lengthMask;
            if (length > 253)
                return false;
            at += window->lengthStep + length;
        }
        return windowMatches(record + at, *window);
    }

    // A record that its shape does not match: the remembered-tag step and
    // the full walk, then (when the record is accepted) its shape learned.
    bool checkOther(const qbyte* record, ptrdiff_t at, ptrdiff_t stop);
    bool checkStepwise(const qbyte* record, ptrdiff_t at, ptrdiff_t stop);
    // The full walk from the cell at offset at, the index-th of the record.
    bool checkFrom(const qbyte* record, ptrdiff_t at, ptrdiff_t stop, size_t index);
    // Takes the shape of a record that the full walk accepted; a record
    // that ends without end tag, holds a cell of another size or more
    // cells than the windows take leaves no shape.
    void learn(const qbyte* record, ptrdiff_t at, ptrdiff_t stop);

    Window m_windows[kWindows];
    // The windows of the shape, 0 while there is none.
    size_t m_windowCount = 0;
    // The bytes from a record's first cell that its windows may read.
    ptrdiff_t m_reach = 0;
    // A shape is learned again from the next record that it does not
    // match, unless it matched none since it was learned: rows of shapes
    // that change from record to record would pay for learning each one,
    // so the next learning waits a number of records that doubles up to
    // kLongestWait.
    static constexpr qlong kLongestWait = 64;
    bool m_shapeMatched = false;
    bool m_learned = false;
    qlong m_wait = 0;
    qlong m_learnAfter = 0;

    // A step of 2 and a one-byte length (else the cell's size).
    static constexpr qbyte kByLength = 0;
    struct Step {
        qushort tag = RememberedCell::kNoTag;
        qbyte size = 0;
    };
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
