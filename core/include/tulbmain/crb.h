#pragma once

// A row: a set of columns whose values live in one packed byte record and
// are unpacked lazily into value cells. The record is the row's own block,
// or a place inside a list's rows store that the row reads without copying.
// A list (lsttype) begins with a complete row, which serves as the buffer
// of the row it has loaded.
//
// Every exported entry that takes a row first asks the live-object registry
// whether the pointer names a live row, and only then reads its magic.

#include "common/qtypes.h"
#include "handles/handle.h"
#include "tulbmain/fldval.h"
#include "tulbmain/value_api.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

class lsttype;
class rdeftype;

constexpr qulong kCrbMagic = 0x51435242;

// Result codes of list and row operations.
constexpr qshort kListOk = 0;
constexpr qshort kListInvalid = 1;
constexpr qshort kListOutOfMemory = 1109;
constexpr qshort kListMaxReached = 8187;

// Column flags.
constexpr qbyte kColumnChanged = 0x20;
constexpr qbyte kColumnToPack = 0x10;
// The column's initial value was evaluated, or not needed (a value was
// stored first); kept while the column is bound anew.
constexpr qbyte kColumnInitialised = 0x40;

// Default length of character and binary columns.
constexpr qlong kDefaultColumnLength = 100000000;

// The walk of a row's cells is off (crbtype::m_shapeOffset): an offset past
// the end of any record.
constexpr qlong kShapeOff = 0x3FFFFFFF;

// Type, subtype and length of a column.
struct crbFieldInfo {
    ffttype type;
    qbyte subtype;
    qlong length;
};

// How a column's cell reads when its tag is the one it had in the row read
// before (crbColumn::sameRead).
enum CellSameRead : qbyte {
    kSameNone,
    kSameDouble,
    kSameHundredths,
    kSameInteger32,
    kSameInteger16,
    kSameByte,
    kSameDate,
    kSameTime,
    kSameDateTime,
    kSameBoolean,
    kSameText,
    kSameBinary,
};

// Where column i's cell lies in the packed record, and how to read it.
struct crbColumn {
    qlong position; // -1 while unknown
    ffttype type;
    qbyte subtype;
    qbyte unbound; // the cell must be bound to the packed data before use
    qbyte flags; // kColumnChanged, kColumnToPack
    // The tag of the cell last read in this column when it is one that a
    // row after row reader meets again (0 for none), and what it comes to
    // in this column: how its bytes read (a CellSameRead), the cell's
    // size for a fixed-size value (0: a one-byte length follows the tag)
    // and the subtype the value takes. Cleared when the column's type or
    // subtype change.
    qbyte sameTag;
    qbyte sameRead;
    qbyte sameStep;
    qbyte sameSubtype;

    // Unbound, with no flags: as a row loaded anew leaves each column (one
    // store for both).
    void unbindUnflagged()
    {
        static constexpr qbyte kUnboundUnflagged[2] = { 1, 0 };
        std::memcpy(&unbound, kUnboundUnflagged, sizeof kUnboundUnflagged);
    }
};
static_assert(offsetof(crbColumn, flags) == offsetof(crbColumn, unbound) + 1, "flags follow unbound");

// Internal to the value library: component libraries reach rows through the
// CRB functions below, never through the class itself.
class crbtype {
public:
    // An empty row: no definition, the empty record 00 E0.
    explicit crbtype(qshort* err);
    // A row on a definition, taken over (owned) or, with copy set, copied.
    crbtype(rdeftype* definition, qbool takeOver, qbool copy, qshort* err);
    // A copy of another row, data included.
    crbtype(crbtype& other, qshort* err);
    ~crbtype();
    crbtype(const crbtype&) = delete;
    crbtype& operator=(const crbtype&) = delete;

    // Registered as live and carrying the magic.
    static bool isValid(const void* pointer);
    // Rows and lists destroyed so far in the process: while it stands
    // still, an object once found live is still live.
    static uint64_t destroyedCount() { return s_destroyed.load(std::memory_order_acquire); }
    bool isList() const { return m_isList != 0; }
    bool hasFixedLayout() const { return m_fixedLayout != 0; }

    rdeftype* getRdef() const { return m_rdef; }
    // Replaces the definition and rebuilds columns and cells, keeping the
    // data that still fits. Result code.
    qshort setRdef(rdeftype* definition, qbool takeOver, qbool copy);
    // This row becomes a copy of the other (definition shared when the other
    // does not own it, else copied); packed data and cells when withData.
    qshort assign(crbtype& other, qbool withData);

    qshort colCount() const { return m_count; }
    // Grows to at least count columns (new columns binary, empty).
    bool growColumns(qshort count);
    crbFieldInfo columnInfo(qshort column) const;

    // A shallow copy of the column's value into cell, converted unless the
    // type is 127.
    void getValue(qshort column, ffttype type, qshort subtype, fldval& cell);
    // The column's cell; with forUpdate the row and column are flagged.
    fldval* getValueRef(qshort column, qbool forUpdate);
    // 0, 1 for a column out of range, 1109 when the value could not be
    // copied into the cell for want of memory.
    qshort storeValue(qshort column, fldval& value);
    qlong getLong(qshort column);
    void setLong(qshort column, qlong value);
    double getReal(qshort column);
    void setReal(qshort column, double value);
    // The characters of a column: pointer, length, set; null when none.
    const qchar* getCharRef(qshort column, qlong& length, qbyte& cset);
    // Appends text to a character column's long text where it lies (its
    // block grows by doubling), or to a long text held by a column of no
    // type, leaving the cell as storing the joined text would; false, with
    // nothing changed, when the cell holds no such text in a block of its
    // own or the joined text would not fit the column's length.
    bool appendText(qshort column, const qchar* chars, qlong length, qbyte cset);

    qbool isChanged(qshort column) const;
    void setChanged(qshort column);
    void clearChanged(qshort column);

    // Packs every column that needs it; the packed length.
    qlong pack();
    // The same, with the result: 1109 when a cell could not be packed for
    // want of memory (that cell stays to be packed, its value unchanged).
    qshort packCells();

    // The packed data.
    const qbyte* packedBytes() const { return m_pos.ptr(); }
    qlong packedLength() const { return m_dataLength; }
    // Room for n bytes in the own block (n + 100 tried first).
    bool sizeData(qlong n);
    // Copies length bytes into the own block (copy) or reads them in place
    // (a position inside a block that outlives the use).
    bool setData(const handleRef& from, qlong length, qbool copy);
    // Replaces the packed data with a copy of the bytes.
    bool putData(const qbyte* bytes, qlong length);
    // Takes over a block as the packed data.
    void adoptHandle(qHandleInfo* info, qlong length);
    // The data handed out as a block: a copy, or the own block given away.
    qHandleInfo* getFlatHandle(qbool copy);
    // With all set every column must be re-read from the data; without,
    // the data becomes the empty record and every cell empty.
    void resetCells(qbool all);

    qbyte utf8() const { return m_utf8; }
    void setUtf8(qbyte utf8) { m_utf8 = utf8; }

    // Reads the record as it stands: column count from its cells when the
    // row has no definition (used for rows from bytes).
    void countColumnsFromData();

    // Binds the column's cell to the packed data (when unbound) and
    // unpacks it. False for a column out of range. Inline: a reader of a
    // list's cells binds each cell it reads.
    bool bindColumn(qshort column)
    {
        if (column < 1 || column > m_count)
            return false;
        crbColumn& info = m_columns[column];
        if (info.unbound) {
            // The cell is unpacked straight from the record: values that
            // stay bound to it become references there, the others reuse
            // what the cell holds (a row buffer's text storage, row after
            // row).
            info.flags = static_cast<qbyte>(info.flags & ~(kColumnChanged | kColumnToPack));
            info.unbound = 0;
            unpackCell(column);
            return true;
        }
        const fldval& cell = m_cells[column];
        if (cell.kind == kStoreRowColumn && cell.data.ref.row == this && cell.data.ref.column == column)
            unpackCell(column);
        return true;
    }
    // The cell of a column in range, bound as bindColumn binds it: a cell
    // read from the record since the row was loaded is handed out as it
    // stands, without a call.
    fldval* boundCell(qshort column)
    {
        fldval* cell = &m_cells[column];
        crbColumn& info = m_columns[column];
        if (info.unbound)
            bindUnboundColumn(column, info, *cell);
        else if (cell->kind == kStoreRowColumn)
            bindColumn(column);
        return cell;
    }
    // bindColumn for a column in range whose cell is unbound (info and cell
    // are the column's).
    void bindUnboundColumn(qshort column, crbColumn& info, fldval& cell);

#ifdef VX_EXECUTIVE_BUILD
    // Reference columns of the method executive. A column of type 32
    // (field reference) holds in each cell an item reference that reads
    // and writes pass through: getValue gives the value of the item the
    // cell refers to, storeValue stores into that item, an empty
    // reference reads as a reset value (type 20). A column of type 33
    // (item reference) holds item references as values; storing any
    // other value into it stores into the item the cell refers to.
    //
    // The item reference of the cell (an own copy, owned by out): true
    // when the cell holds one (an empty reference for an item reference
    // column without an item); false for other cells.
    bool getCellReference(qshort column, fldval& out);
    // The cell takes its own copy of the reference (an item reference
    // value; anything else leaves an empty reference). Result code.
    qshort setCellReference(qshort column, fldval& reference);
    // The column's information as reported for the row's cell: a field
    // reference column reports the type of the referenced value, or
    // character when the reference is empty.
    crbFieldInfo cellColumnInfo(qshort column);

    // Initial values: while set, the first read of a column whose
    // definition carries an initial-value calculation evaluates it in the
    // executive's current location and stores the result (once per
    // column; a column stored to first keeps what it was given).
    // context is handed to the executive with each evaluation (the
    // method frame whose location evaluates them).
    void setInitialValuesPending(qbool pending, void* context);
    // Evaluates the initial value of the column now (0: every column not
    // done yet) when the row's initial values are pending.
    void initColumns(qshort column);

    // This row's data becomes a copy of the other row's packed data:
    // every cell is read anew and the row is flagged changed. Result code.
    qshort copyRowData(crbtype& other);
    // The row is packed and its packed block is handed out in exchange
    // for the given one (nothing happens when it is the same block); the
    // cells are then read anew from the new data. block keeps its used
    // length.
    bool exchangePackedData(handle& block);
#endif
    // The bytes of a variable-size cell of the column (unpacked or not):
    // pointer into the record and its length, with the stored type.
    const qbyte* columnRawBytes(qshort column, qlong& length, qbyte& storedType);

protected:
    friend class lsttype;
    friend class trackList;

    static std::atomic<uint64_t> s_destroyed;

    // Construction shared by the constructors.
    void initEmpty();
    bool setColumnCount(qshort count);
    void rebuildColumnTypes();
    qbyte* bytes() const
    {
        return m_pos.ptr();
    }
    qlong headerSize() const;
    bool ownsDataPosition() const
    {
        return m_data.info() && m_pos.info == m_data.info();
    }
    void resetToEmptyRecord();
    // Starts the scan, and the walk of cells of the columns' last tags,
    // over the record anew.
    void resetScan();
    // The walk of cells of the columns' last tags starts at the record's
    // first cell: when the record is read in place (not the row's own
    // data, which writes move, nor a fixed layout), else it is off.
    void restartShape();
    // Cuts the data after the end tag (fixed-size slots carry padding).
    void trimToEndTag();
    void releaseColumns();
    // Fixed layout (rows of a list of type 3): positions of columns 1..count
    // and of the end tag, and the record length.
    bool setFixedLayout(const qlong* positions, qshort count, qlong recordSize);
    void clearFixedLayout();
    void writeEmptyFixedRecord(qbyte* record) const;
    // The empty fixed-layout record as the row's own data.
    bool makeEmptyFixedRecord();
    // Reads in place wait for their first check again.
    void clearReadsInPlace()
    {
        m_inPlaceColumns = 0;
        m_inPlaceValueColumns = 0;
    }
    // m_plainColumns, counted when the columns changed since.
    qshort plainColumns();
    bool oneByteColumn(qshort column) const;

    // Scanning and reading cells (row_cell_reading.cpp).
    bool scanTo(qshort column);
    // Reads the column's cell from the record into its value, in steps:
    // the cell found (the next one of a reader going through the columns
    // in order, else by the scan), then read by what it holds.
    void unpackCell(qshort column);
    // unpackCell's read of a cell by the step remembered for its tag; false,
    // with nothing changed, when the cell does not read so.
    bool unpackSameCell(qshort column);
    // The same without the remembered step (an out-of-line call, so that
    // the remembered step keeps its few registers).
    [[gnu::noinline]] void unpackCellInSteps(qshort column);
    // The offset of the column's cell when it is the next one in column
    // order after the last one scanned (the scan moves on over it), else -1.
    qlong stepToCellInOrder(const qbyte* record, qshort column);
    // The offset of the column's cell found by the scan; -1 when the record
    // holds no cell there (the column is then empty).
    qlong findCell(qshort column);
    // The scan steps over the column's cell of size bytes at at, as
    // stepToCellInOrder steps.
    void stepOverCell(qshort column, qlong at, qlong size)
    {
        m_columns[column].position = at;
        m_scanLastPosition = at;
        m_scanOffset = at + size;
        m_scanPending = 0;
        m_scanned = column;
    }
    // Remembers the tag of the cell just read in column (the cell's tag
    // at its place) when the cell reads by one of the steps above.
    void rememberCellTag(crbColumn& info, qbyte tag) const;
    // Walks the record's cells on through column, each a cell of its
    // column's last tag (a tag met anew is remembered when its cell reads
    // so), setting their positions; false when a cell on the way is of
    // another kind, whose column and those after it are then read by the
    // scan, which goes on from there.
    bool shapeThrough(qshort column);
    // Every column unbound and unflagged, as a row loaded anew leaves them,
    // and the walk of the record just loaded (read in place, its cells
    // from offset at; available bytes from its start may be read) made
    // through every column whose cell and those before it carry their
    // column's last tag, in the same pass: a reader that goes through every
    // column of row after row of one shape then binds each cell at its
    // known position by the step of its tag.
    void shapeLoadedRecord(qlong at, qlong available);
    // Reads the cell of a column that the walk reached (at its position
    // at; info and cell are the column's) by the step of its tag, or by
    // unpackCellAt when the cell holds what that step does not write over.
    void readShapedCell(qshort column, qlong at, const crbColumn& info, fldval& cell);
    // Its steps for a text (the column's cell, and data: the text's bytes
    // after its tag) and for a time or a date and time.
    [[gnu::noinline]] void readShapedText(qshort column, qlong at, fldval& cell, const qbyte* data);
    [[gnu::noinline]] void readShapedDate(qshort column, qlong at);
    // unpackCell for a cell the walk has not reached: the next one stepped
    // over as the walk steps, the others by unpackCellAhead.
    [[gnu::noinline]] void unpackCellOffWalk(qshort column);
    // unpackCell for a cell beyond the next one of the walk, or not of its
    // column's last tag.
    [[gnu::noinline]] void unpackCellAhead(qshort column);
    // unpackCell's steps for a cell found at offset at.
    [[gnu::noinline]] void unpackCellAt(qshort column, qlong at);
    // A fixed-size value's cell (its data after the tag) into cell; false
    // for a tag of no stored type (a run or an end tag).
    static bool unpackFixedCell(fldval& cell, const crbColumn& info, qbyte stored, const qbyte* data);
    // A text of length encoded bytes into cell.
    void unpackText(fldval& cell, const crbColumn& info, qbyte stored, const qbyte* bytes, qlong length) const;
    // Any other cell at offset at: runs, end tags, empty and null values,
    // the integer 1, lists held by id, values written with a length.
    void unpackOtherCell(qshort column, qlong at);
    // A value written with a length (not a fixed-size one): its bytes.
    void unpackVariableCell(qshort column, qbyte stored, const qbyte* value, qlong length);

    // Writing cells (row_cell_writing.cpp).
    qshort packCell(qshort column);
    // Packs the leading columns of a record that has no cells yet, each
    // written behind the one before (common kinds of value only); the
    // number of columns it packed.
    qshort packLeadingCells();
    bool makeRoom(qshort column, qlong cellLength);
    // Appends a cell of cellLength bytes in place of the end tag, which
    // lies at the column's position; the end tag moves behind it.
    bool appendCell(qshort column, qlong cellLength);
    void shiftData(qlong at, qlong delta);
    bool storeBytes(qshort column, qbyte tag, const qbyte* data, qlong length, bool variable);
    bool storeCharacters(qshort column, fldval& cell, qbyte storedType);
#ifdef VX_EXECUTIVE_BUILD
    // storeValue for a reference column (crbtype.cpp).
    qshort storeThroughReference(qshort column, fldval& value);
#endif

    qulong m_magic;
    qbyte m_changed;
    qbyte m_reload;
    rdeftype* m_rdef;
    qshort m_count;
    crbColumn* m_columns;
    fldval* m_cells;
    qshort m_scanned;
    handle m_data;
    qlong m_dataLength;
    handleRef m_pos;
    qbyte m_ownsRdef;
    qbyte m_ownsData;
    qbyte m_fixedLayout;
    qbyte m_utf8;
    qlong m_fixedRecordSize;
    qbyte m_isList;
    // Initial values of the columns are evaluated on first read (the
    // method executive's rows; never set in tulbmain).
    qbyte m_initialValues;
    void* m_initialContext;
    // Where the scan goes on: the offset after the last stepped cell, the
    // columns still covered by the last run or end tag, and its position.
    qlong m_scanOffset;
    qlong m_scanPending;
    qlong m_scanLastPosition;
    // The walk of a record read in place, ahead of the scan: its leading
    // columns whose cells were found to carry the tag their column read
    // last (crbColumn::sameTag), each whole in the record, with their
    // positions set; and the offset after the last of them (kShapeOff
    // while the walk is off, beyond any record). Such a cell is read by the remembered step of its tag,
    // row after row, in any order of columns.
    qshort m_shaped;
    qlong m_shapeOffset;
    // A list's: how many leading columns of its loaded row a read takes
    // straight from the row buffer's cells, 0 for none. Set by the first
    // read of a loaded row that may; cleared whenever the loaded row, the
    // columns or how they read change, so that one comparison admits a read.
    qshort m_inPlaceColumns;
    // How many of them a read of the value as stored (lsttype::getColVal,
    // type 127) answers by borrowing the row buffer's cell: those before
    // the first long integer or field reference column, whose values read
    // otherwise. Set and cleared with m_inPlaceColumns.
    qshort m_inPlaceValueColumns;
    // The leading columns that are neither long integer nor field
    // reference columns; -1 until counted after the columns changed.
    qshort m_plainColumns;
};

// Exported row functions (plain C calling).
extern "C" {
VX_VALUE_API crbtype* CRBcreate();
VX_VALUE_API void CRBdestroy(crbtype* row);
VX_VALUE_API crbtype* CRBduplicate(crbtype* row);
VX_VALUE_API qlong CRBflatten(crbtype* row, qbyte* buf, qlong size);
VX_VALUE_API qbyte CRBunflatten(crbtype* row, qbyte* data, qlong len);
VX_VALUE_API qlong CRBgetFlatSize(crbtype* row);
VX_VALUE_API qshort CRBgetIndexCount(crbtype* row);
VX_VALUE_API void CRBgetData(crbtype* row, qshort column, qshort type, qshort subtype, fldval* value);
VX_VALUE_API void CRBsetData(crbtype* row, qshort column, fldval* value);
VX_VALUE_API qlong CRBgetLong(crbtype* row, qshort column);
VX_VALUE_API void CRBsetLong(crbtype* row, qshort column, qlong value);
VX_VALUE_API double CRBgetReal(crbtype* row, qshort column);
VX_VALUE_API void CRBsetReal(crbtype* row, qshort column, double value);
VX_VALUE_API fldval* CRBgetDataRef(crbtype* row, qshort column, qbyte forUpdate);
VX_VALUE_API crbtype* CRBgetCrbRef(crbtype* outer, crbtype* second, qshort column, qbyte forUpdate);
}
