#include "tulbmain/crb.h"

#include "tulbgui/real_rounding.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/numbers.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "vx/handles.h"

#ifdef VX_EXECUTIVE_BUILD
#include "executive_seams.h"
#endif

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Extra bytes tried first when the own block grows.
constexpr qlong kDataGrowthSlack = 100;

// Moves a cell's fields into a fresh cell; the source is left empty and
// owns nothing, so the object the cell designates is freed exactly once.
void moveCell(fldval& target, fldval& source)
{
    target.type = source.type;
    target.subtype = source.subtype;
    target.kind = source.kind;
    target.cset = source.cset;
    target.executive = source.executive;
    target.data = source.data;
    target.block = source.block;
    target.owned = source.owned;
    source.kind = kStoreEmpty;
    source.owned = 0;
    source.executive = 0;
    source.block = nullptr;
    source.data = {};
}

// Whether the value is the cell itself or borrows what the cell holds: a
// value read from a cell without a copy and handed back to be stored.
bool sharesCellContent(const fldval& value, const fldval& cell)
{
    if (&value == &cell)
        return true;
    if (value.owned || value.kind != cell.kind || value.kind <= kStoreInCell || value.kind == kStoreRowColumn)
        return false;
    return value.kind == kStoreBlock ? value.block == cell.block : value.data.object == cell.data.object;
}

} // namespace

// ---------------------------------------------------------------------------
// Life.

void crbtype::initEmpty()
{
    m_magic = kCrbMagic;
    m_changed = 0;
    m_reload = 0;
    m_rdef = nullptr;
    m_count = 0;
    m_columns = nullptr;
    m_cells = nullptr;
    m_scanned = 0;
    m_dataLength = 0;
    m_pos = {};
    m_ownsRdef = 0;
    m_ownsData = 1;
    m_fixedLayout = 0;
    m_utf8 = 0;
    m_fixedRecordSize = 0;
    m_isList = 0;
    m_initialValues = 0;
    m_initialContext = nullptr;
    m_scanOffset = 0;
    m_scanPending = 0;
    m_scanLastPosition = 0;
    m_shaped = 0;
    m_shapeOffset = kShapeOff;
    clearReadsInPlace();
    m_plainColumns = -1;
}

crbtype::crbtype(qshort* err)
{
    initEmpty();
    vxLiveAdd(this);
    qshort result = kListOk;
    if (!sizeData(2))
        result = kListOutOfMemory;
    else
        resetToEmptyRecord();
    if (err)
        *err = result;
}

crbtype::crbtype(rdeftype* definition, qbool takeOver, qbool copy, qshort* err)
{
    initEmpty();
    vxLiveAdd(this);
    qshort result = kListOk;
    if (!sizeData(2))
        result = kListOutOfMemory;
    else {
        resetToEmptyRecord();
        result = setRdef(definition, takeOver, copy);
    }
    if (err)
        *err = result;
}

crbtype::crbtype(crbtype& other, qshort* err)
{
    initEmpty();
    vxLiveAdd(this);
    qshort result = kListOk;
    if (!sizeData(2))
        result = kListOutOfMemory;
    else {
        resetToEmptyRecord();
        result = assign(other, qtrue);
    }
    if (err)
        *err = result;
}

crbtype::~crbtype()
{
    releaseColumns();
    m_data.setSize(0);
    m_pos = {};
    if (m_ownsRdef)
        delete m_rdef;
    m_rdef = nullptr;
    m_magic = 0;
    vxLiveRemove(this);
    s_destroyed.fetch_add(1, std::memory_order_release);
}

std::atomic<uint64_t> crbtype::s_destroyed { 0 };

bool crbtype::isValid(const void* pointer)
{
    if (!isWritablePtr(pointer, static_cast<qshort>(sizeof(crbtype))))
        return false;
    return static_cast<const crbtype*>(pointer)->m_magic == kCrbMagic;
}

void crbtype::releaseColumns()
{
    delete[] m_cells;
    delete[] m_columns;
    m_cells = nullptr;
    m_columns = nullptr;
    m_count = 0;
    m_scanned = 0;
    m_shaped = 0;
    m_shapeOffset = kShapeOff;
    clearReadsInPlace();
}

// ---------------------------------------------------------------------------
// Columns.

bool crbtype::oneByteColumn(qshort column) const
{
    return column >= 1 && column <= m_count && m_columns[column].type == fftInteger
        && m_columns[column].subtype != kSubtypeDefault && (m_columns[column].subtype & kSubtypeShort);
}

bool crbtype::setColumnCount(qshort count)
{
    if (count < 0)
        count = 0;
    clearReadsInPlace();
    m_plainColumns = -1;
    if (count == m_count && m_cells)
        return true;
    if (count == 0) {
        releaseColumns();
        resetScan();
        return true;
    }
    crbColumn* columns = new (std::nothrow) crbColumn[count + 1];
    fldval* cells = new (std::nothrow) fldval[count + 1];
    if (!columns || !cells) {
        delete[] columns;
        delete[] cells;
        return false;
    }
    const qshort kept = m_count < count ? m_count : count;
    for (qshort c = 0; c <= count; ++c) {
        if (c >= 1 && c <= kept && m_columns) {
            columns[c] = m_columns[c];
            moveCell(cells[c], m_cells[c]);
        } else {
            columns[c] = crbColumn { -1, fftBinary, 0, 1, 0, 0, 0, 0, 0 };
        }
    }
    delete[] m_cells;
    delete[] m_columns;
    m_cells = cells;
    m_columns = columns;
    m_count = count;
    if (m_scanned > count)
        resetScan();
    restartShape();
    return true;
}

bool crbtype::growColumns(qshort count)
{
    if (count <= m_count)
        return true;
    if (m_fixedLayout)
        return false;
    return setColumnCount(count);
}

void crbtype::rebuildColumnTypes()
{
    clearReadsInPlace();
    m_plainColumns = -1;
    for (qshort c = 1; c <= m_count; ++c) {
        if (m_rdef) {
            const crbFieldInfo info = m_rdef->getColInfo(c);
            m_columns[c].type = info.type;
            m_columns[c].subtype = info.subtype;
            m_columns[c].sameTag = 0;
        }
        m_columns[c].unbound = 1;
    }
    restartShape();
}

qshort crbtype::plainColumns()
{
    if (m_plainColumns < 0) {
        qshort plain = 0;
        while (plain < m_count && m_columns[plain + 1].type != fftLongInteger
            && m_columns[plain + 1].type != fftFieldReference)
            ++plain;
        m_plainColumns = plain;
    }
    return m_plainColumns;
}

crbFieldInfo crbtype::columnInfo(qshort column) const
{
    if (m_rdef)
        return m_rdef->getColInfo(column);
    if (column >= 1 && column <= m_count)
        return crbFieldInfo { m_columns[column].type, m_columns[column].subtype, 0 };
    return crbFieldInfo { fftBinary, 0, 0 };
}

qshort crbtype::setRdef(rdeftype* definition, qbool takeOver, qbool copy)
{
    rdeftype* chosen = definition;
    qbyte owns = takeOver ? 1 : 0;
    if (definition && copy) {
        qshort err = kListOk;
        chosen = new (std::nothrow) rdeftype(*definition, &err);
        if (!chosen)
            return kListOutOfMemory;
        if (err != kListOk) {
            delete chosen;
            return err;
        }
        owns = 1;
        if (takeOver)
            delete definition;
    }
    pack();
    if (m_ownsRdef && m_rdef != chosen)
        delete m_rdef;
    m_rdef = chosen;
    m_ownsRdef = chosen ? owns : 0;
    const qshort count = chosen ? chosen->colCnt() : m_count;
    if (!setColumnCount(count))
        return kListOutOfMemory;
    rebuildColumnTypes();
    resetScan();
    return kListOk;
}

qshort crbtype::assign(crbtype& other, qbool withData)
{
    if (&other == this)
        return kListOk;
    other.pack();
    // The definition: shared when the other only refers to it.
    rdeftype* definition = other.m_rdef;
    qshort result = kListOk;
    if (definition && other.m_ownsRdef)
        result = setRdef(definition, qfalse, qtrue);
    else
        result = setRdef(definition, qfalse, qfalse);
    if (result != kListOk)
        return result;
    if (!definition) {
        if (!setColumnCount(other.m_count))
            return kListOutOfMemory;
        for (qshort c = 1; c <= m_count; ++c) {
            m_columns[c].type = other.m_columns[c].type;
            m_columns[c].subtype = other.m_columns[c].subtype;
            m_columns[c].sameTag = 0;
        }
        m_plainColumns = -1;
        restartShape();
    }
    m_utf8 = other.m_utf8;
    clearFixedLayout();
    if (withData) {
        if (!putData(other.packedBytes(), other.packedLength()))
            return kListOutOfMemory;
    } else {
        resetCells(qfalse);
    }
    m_changed = other.m_changed;
    return kListOk;
}

// ---------------------------------------------------------------------------
// Packed data.

qlong crbtype::headerSize() const
{
    const qbyte* record = bytes();
    return record && m_dataLength > 0 ? record[0] : 0;
}

void crbtype::resetScan()
{
    restartShape();
    if (m_fixedLayout) {
        m_scanned = m_count;
        return;
    }
    m_scanned = 0;
    m_scanOffset = 1 + headerSize();
    m_scanPending = 0;
    m_scanLastPosition = 0;
}

void crbtype::restartShape()
{
    m_shaped = 0;
    const qbyte* record = bytes();
    m_shapeOffset = !m_fixedLayout && !ownsDataPosition() && record && m_dataLength >= 2 ? 1 + record[0] : kShapeOff;
}

bool crbtype::sizeData(qlong n)
{
    if (n < 0 || n > kRowStoreLimit)
        return false;
    if (m_data.allocSize() >= n && m_data.info())
        return true;
    const bool inOwn = ownsDataPosition() || !m_pos.info;
    const qlong offset = m_pos.offsetBytes;
    if (!m_data.setSize(n + kDataGrowthSlack) && !m_data.setSize(n))
        return false;
    if (inOwn)
        m_pos = handleRef { m_data.info(), offset };
    return true;
}

void crbtype::resetToEmptyRecord()
{
    // Also for a fixed layout: a row of a fixed-size list may be very long,
    // and its empty record is only written when a row needs one.
    if (!sizeData(2)) {
        m_dataLength = 0;
        return;
    }
    m_pos = handleRef { m_data.info(), 0 };
    qbyte* record = m_data.data();
    record[0] = 0;
    record[1] = kCellEnd;
    m_dataLength = 2;
    m_data.setLen(m_dataLength);
    resetScan();
}

bool crbtype::makeEmptyFixedRecord()
{
    if (!m_fixedLayout || !sizeData(m_fixedRecordSize))
        return false;
    m_pos = handleRef { m_data.info(), 0 };
    writeEmptyFixedRecord(m_data.data());
    m_dataLength = m_fixedRecordSize;
    m_data.setLen(m_dataLength);
    resetCells(qtrue);
    return true;
}

bool crbtype::setData(const handleRef& from, qlong length, qbool copy)
{
    if (length < 0 || (length > 0 && !from.ptr()))
        return false;
    if (copy) {
        if (!sizeData(length))
            return false;
        if (length > 0)
            std::memmove(m_data.data(), from.ptr(), static_cast<size_t>(length));
        m_pos = handleRef { m_data.info(), 0 };
        m_data.setLen(length);
    } else {
        m_pos = from;
    }
    m_dataLength = length;
    resetCells(qtrue);
    if (m_dataLength < 2 && copy)
        resetToEmptyRecord();
    return true;
}

bool crbtype::putData(const qbyte* source, qlong length)
{
    if (length < 0 || (length > 0 && !source))
        return false;
    if (length > 0 && m_data.data() && source >= m_data.data() && source < m_data.data() + m_data.allocSize()) {
        // The bytes lie in the own block already: move them to its start.
        moveBytes(source, m_data.data(), length);
    } else {
        if (!sizeData(length))
            return false;
        moveBytes(source, m_data.data(), length);
    }
    m_pos = handleRef { m_data.info(), 0 };
    m_dataLength = length;
    m_data.setLen(length);
    resetCells(qtrue);
    if (m_dataLength < 2)
        resetToEmptyRecord();
    return true;
}

void crbtype::adoptHandle(qHandleInfo* info, qlong length)
{
    m_data.setSize(0);
    m_data.adopt(info);
    m_pos = handleRef { m_data.info(), 0 };
    m_dataLength = info ? length : 0;
    resetCells(qtrue);
    if (m_dataLength < 2)
        resetToEmptyRecord();
}

qHandleInfo* crbtype::getFlatHandle(qbool copy)
{
    pack();
    if (copy || !ownsDataPosition() || m_pos.offsetBytes != 0) {
        handle out;
        if (!out.setSize(m_dataLength > 0 ? m_dataLength : 1))
            return nullptr;
        moveBytes(bytes(), out.data(), m_dataLength);
        out.setLen(m_dataLength);
        return out.detach();
    }
    m_data.setLen(m_dataLength);
    qHandleInfo* given = m_data.detach();
    m_pos = {};
    m_dataLength = 0;
    resetCells(qfalse);
    return given;
}

void crbtype::resetCells(qbool all)
{
    if (all) {
        for (qshort c = 1; c <= m_count; ++c)
            m_columns[c].unbound = 1;
        resetScan();
        m_reload = 1;
        return;
    }
    resetToEmptyRecord();
    for (qshort c = 1; c <= m_count; ++c) {
        m_cells[c].setEmpty(m_columns[c].type, m_columns[c].subtype);
        m_columns[c].unbound = 1;
        m_columns[c].flags = 0;
    }
}

void crbtype::trimToEndTag()
{
    const qbyte* record = bytes();
    if (!record)
        return;
    PackedCellVisitor every;
    const qlong stop = walkPackedCells(record, 1 + headerSize(), m_dataLength, every);
    if (stop < m_dataLength && kCellTags.steps[record[stop]].size == kCellStepEnd) {
        m_dataLength = stop + 1;
        resetScan();
    }
}

void crbtype::countColumnsFromData()
{
    if (m_rdef || m_fixedLayout)
        return;
    const qbyte* record = bytes();
    if (!record)
        return;
    // Steps through the cells: runs count their columns.
    struct ColumnCount : PackedCellVisitor {
        qlong columns = 0;
        bool cell(qlong /*offset*/, CellTagStep /*step*/) { return ++columns < kListMaxColumns; }
        bool run(qlong /*offset*/, qbyte count, CellTagStep /*step*/)
        {
            columns += count;
            return columns < kListMaxColumns;
        }
        bool listById(qlong offset) { return cell(offset, {}); }
    };
    ColumnCount count;
    walkPackedCells(record, 1 + headerSize(), m_dataLength, count);
    const qlong columns = count.columns > kListMaxColumns ? kListMaxColumns : count.columns;
    if (columns > m_count)
        setColumnCount(static_cast<qshort>(columns));
    resetScan();
}

// ---------------------------------------------------------------------------
// Fixed layout.

bool crbtype::setFixedLayout(const qlong* positions, qshort count, qlong recordSize)
{
    if (!setColumnCount(count))
        return false;
    for (qshort c = 1; c <= count; ++c)
        m_columns[c].position = positions[c];
    m_fixedLayout = 1;
    m_fixedRecordSize = recordSize;
    m_scanned = count;
    restartShape();
    return true;
}

void crbtype::clearFixedLayout()
{
    if (!m_fixedLayout)
        return;
    m_fixedLayout = 0;
    m_fixedRecordSize = 0;
    resetScan();
}

void crbtype::writeEmptyFixedRecord(qbyte* record) const
{
    fillBytes(record, m_fixedRecordSize, 0);
    record[0] = 1;
    for (qshort c = 1; c <= m_count; ++c) {
        const qbyte stored = storedTypeOf(m_columns[c].type, m_columns[c].subtype, oneByteColumn(c));
        record[m_columns[c].position] = cellTag(kCellKindEmpty, stored);
    }
    record[m_fixedRecordSize - 1] = kCellEnd;
}

// ---------------------------------------------------------------------------
// Values.

void crbtype::getValue(qshort column, ffttype type, qshort subtype, fldval& cell)
{
    if (column == 0) {
        cell.reset();
        return;
    }
    if (column < 0) {
        cell.setLong(0);
        return;
    }
    if (column > m_count
        && (m_fixedLayout
            || !setColumnCount(static_cast<qshort>(column + 9 > kListMaxColumns ? column : column + 9)))) {
        cell.reset();
        return;
    }
#ifdef VX_EXECUTIVE_BUILD
    if (m_initialValues && !(m_columns[column].flags & kColumnInitialised))
        initColumns(column);
#endif
    bindColumn(column);
    if (&cell != &m_cells[column]) {
        if (m_columns[column].type == fftLongInteger) {
            // A long integer column always reads as the integer 0, whatever
            // its cell or its packed bytes hold.
            cell.setLong(0);
#ifdef VX_EXECUTIVE_BUILD
        } else if (m_columns[column].type == fftFieldReference) {
            // A field reference column reads the value of the item its
            // cell refers to; an empty reference, or one nested too deep,
            // reads as a reset value.
            fldval referenced;
            cell.reset();
            if (executiveReadReference(m_cells[column], referenced))
                cell.assign(referenced);
#endif
        } else {
            cell.assignRef(m_cells[column]);
        }
    }
    if (type != fftCharacterArgument)
        cell.conv(static_cast<ffttype>(type), subtype);
}

fldval* crbtype::getValueRef(qshort column, qbool forUpdate)
{
#ifdef VX_EXECUTIVE_BUILD
    if (m_initialValues && column >= 1 && column <= m_count && !(m_columns[column].flags & kColumnInitialised))
        initColumns(column);
#endif
    if (!bindColumn(column))
        return nullptr;
    if (forUpdate) {
        m_changed = 1;
        m_columns[column].flags |= kColumnChanged | kColumnToPack;
    }
    return &m_cells[column];
}

qshort crbtype::storeValue(qshort column, fldval& value)
{
    if (column < 1)
        return kListInvalid;
    if (column > m_count && (m_rdef || !growColumns(column)))
        return kListInvalid;
    crbColumn& info = m_columns[column];
    fldval& cell = m_cells[column];
#ifdef VX_EXECUTIVE_BUILD
    // A stored value comes before any initial value.
    info.flags |= kColumnInitialised;
    if (info.type == fftLongInteger)
        return kListOk; // long integer columns read as 0 and keep nothing
    if (info.type == fftFieldReference || info.type == fftItemReference)
        return storeThroughReference(column, value);
#endif
    if (info.unbound) {
        // The old value is dropped: nothing needs to be unpacked. A value
        // that borrows what the cell still holds (read from it, perhaps
        // changed in place, then stored back once the row was loaded anew
        // for the change) keeps it alive: dropping it first would free the
        // very value being stored.
        if (!sharesCellContent(value, cell))
            cell.setEmpty(info.type, info.subtype);
        info.unbound = 0;
    }
    value.conv(info.type, info.subtype);

    switch (value.type) {
    case fftCharacter:
        if (m_rdef && info.type == fftCharacter) {
            // Only a character value needs the definition's length.
            const crbFieldInfo definition = m_rdef->getColInfo(column);
            if (definition.length >= 0 && value.getCharLen() > definition.length)
                value.mid(1, definition.length);
            if (definition.length <= 255 && ownsDataPosition() && value.kind != kStoreNull
                && value.kind != kStoreEmpty) {
                const qbyte stored = storedTypeOf(fftCharacter, info.subtype, false);
                if (storeCharacters(column, value, stored)) {
                    cell.setRef(fftCharacter, info.subtype, this, column);
                    info.flags = static_cast<qbyte>((info.flags | kColumnChanged) & ~kColumnToPack);
                    m_changed = 1;
                    return kListOk;
                }
            }
        }
        break;
    case fftDate:
        if (info.type == fftDate && value.kind == kStoreInCell)
            datestampKeepParts(value.data.date, info.subtype);
        break;
    case fftNumber:
        // Only a column with decimal places rounds: 24 places, and the
        // default subtype 255, are floating and keep the value as it is.
        if (info.type == fftNumber && (info.subtype & kSubtypePlacesMask) < kFloatingPlaces && value.kind != kStoreNull
            && value.kind != kStoreEmpty) {
            double x = 0;
            qshort places = 0;
            value.getNum(x, places, nullptr);
            const qshort columnPlaces = info.subtype & kSubtypePlacesMask;
            value.setNum(GDIroundReal(x, columnPlaces), columnPlaces);
            value.subtype = info.subtype;
        }
        break;
    case fftInteger:
        if (oneByteColumn(column) && value.kind == kStoreInCell) {
            if (value.data.integer < 0)
                value.data.integer = 0;
            else if (value.data.integer > 255)
                value.data.integer = 255;
        }
        if ((info.type == fftInteger || info.type == fftNumber) && info.subtype != kSubtypeDefault) {
            const qbyte columnPlaces = info.subtype & kSubtypePlacesMask;
            if (columnPlaces != kFloatingPlaces && (value.subtype & kSubtypePlacesMask) != columnPlaces)
                value.subtype = info.subtype;
        }
        break;
    case fftList:
        if (value.kind == kStoreEmpty && cell.kind == kStoreList && cell.data.list
            && lsttype::isValidList(cell.data.list)) {
            cell.data.list->clear(listOrdinary);
            info.flags |= kColumnChanged | kColumnToPack;
            m_changed = 1;
            return kListOk;
        }
        break;
    default:
        break;
    }
    m_changed = 1;
    info.flags |= kColumnChanged | kColumnToPack;
    cell.assign(value);
    // A value that had to be copied and could not be is left empty: the
    // caller hears of it rather than finding the value gone later.
    // The column then reads again what its record holds.
    if (value.kind > kStoreInCell && value.kind != kStoreRowColumn && cell.kind == kStoreEmpty) {
        info.flags = static_cast<qbyte>(info.flags & ~kColumnToPack);
        info.unbound = 1;
        return kListOutOfMemory;
    }
    return kListOk;
}

qlong crbtype::getLong(qshort column)
{
    fldval cell;
    getValue(column, fftCharacterArgument, 0, cell);
    return cell.getLong();
}

void crbtype::setLong(qshort column, qlong value)
{
    fldval cell;
    cell.setLong(value);
    storeValue(column, cell);
}

double crbtype::getReal(qshort column)
{
    fldval cell;
    getValue(column, fftCharacterArgument, 0, cell);
    double x = 0;
    qshort places = 0;
    cell.getNum(x, places, nullptr);
    return x;
}

void crbtype::setReal(qshort column, double value)
{
    fldval cell;
    cell.setNum(value, kSubtypeDefault);
    storeValue(column, cell);
}

const qchar* crbtype::getCharRef(qshort column, qlong& length, qbyte& cset)
{
    length = 0;
    cset = kCsetText;
    if (!bindColumn(column))
        return nullptr;
    fldval& cell = m_cells[column];
    if (cell.type != fftCharacter)
        return nullptr;
    const qchar* run = cell.charRun(length);
    cset = cell.cset;
    return run;
}

bool crbtype::appendText(qshort column, const qchar* chars, qlong length, qbyte cset)
{
    if (column < 1 || column > m_count || length < 0)
        return false;
    crbColumn& info = m_columns[column];
    fldval& cell = m_cells[column];
    // A character column, or one of no type (as a form's instance
    // variables have), which keeps the text a store gives it.
    if (info.unbound || (info.type != fftCharacter && info.type != fftNone) || cell.type != fftCharacter
        || cell.kind != kStoreBlock || !cell.owned || cell.executive || !cell.block)
        return false;
    qlong held = 0;
    cell.charRun(held);
    // A text of a heap string's size or less would be stored anew as one.
    if (held <= kCellStringChars || length > 0x1FFFFFFF - held)
        return false;
    if (m_rdef && info.type == fftCharacter) {
        // A column of 255 characters or less keeps its text packed in the
        // row's data; a longer one cuts what exceeds its length (a column
        // of no type takes the text as it is).
        const crbFieldInfo definition = m_rdef->getColInfo(column);
        if (definition.length >= 0 && (definition.length <= 255 || held + length > definition.length))
            return false;
    }
#ifdef VX_EXECUTIVE_BUILD
    info.flags |= kColumnInitialised;
#endif
    // The text's set as the join reads it (none reads as the text set),
    // then the join's own rule for the set; the subtype is the one a store
    // of the joined text gives.
    if (cell.cset == kCsetNone)
        cell.cset = kCsetText;
    cell.concat(chars, length, cset);
    cell.subtype = 0;
    cell.conv(info.type, info.subtype);
    m_changed = 1;
    info.flags |= kColumnChanged | kColumnToPack;
    return true;
}

qbool crbtype::isChanged(qshort column) const
{
    if (column == 0)
        return m_changed;
    if (column < 1 || column > m_count)
        return qfalse;
    return (m_columns[column].flags & kColumnChanged) ? qtrue : qfalse;
}

void crbtype::setChanged(qshort column)
{
    m_changed = 1;
    if (column >= 1 && column <= m_count)
        m_columns[column].flags |= kColumnChanged | kColumnToPack;
}

void crbtype::clearChanged(qshort column)
{
    if (column == 0) {
        m_changed = 0;
        return;
    }
    if (column >= 1 && column <= m_count)
        m_columns[column].flags = static_cast<qbyte>(m_columns[column].flags & ~kColumnChanged);
}

qlong crbtype::pack()
{
    packCells();
    return m_dataLength;
}

qshort crbtype::packCells()
{
    if (!ownsDataPosition())
        return kListOk;
    // The leading cells it packs hold plain values (no list or row whose
    // own changes would need a look): the walk starts after them.
    const qshort packed = packLeadingCells();
    qshort result = kListOk;
    for (qshort c = static_cast<qshort>(packed + 1); c <= m_count; ++c) {
        crbColumn& info = m_columns[c];
        if (info.unbound)
            continue;
        fldval& cell = m_cells[c];
        bool needed = (info.flags & kColumnToPack) != 0;
        if (cell.kind == kStoreRowColumn && cell.data.ref.row == this && cell.data.ref.column == c) {
            info.flags = static_cast<qbyte>(info.flags & ~kColumnToPack);
            continue;
        }
        if (!needed && cell.kind == kStoreList && cell.data.list && lsttype::isValidList(cell.data.list)) {
            if (cell.data.list->loadRow(-1, qfalse) != kListOk) {
                result = kListOutOfMemory;
                continue;
            }
            needed = cell.data.list->listChanged() != 0;
        } else if (!needed && cell.kind == kStoreRowDefinition && cell.data.rdef) {
            needed = cell.data.rdef->changed() != 0;
        } else if (!needed && cell.kind == kStoreRow && cell.data.crb && crbtype::isValid(cell.data.crb)) {
            if (cell.data.crb->packCells() != kListOk) {
                result = kListOutOfMemory;
                continue;
            }
            needed = cell.data.crb->isChanged(0) != 0;
        }
        // A cell that could not be packed keeps its flag: the next pack
        // tries again, and the change is not lost.
        if (needed && packCell(c) != kListOk) {
            info.flags |= kColumnToPack;
            result = kListOutOfMemory;
        }
    }
    return result;
}

#ifdef VX_EXECUTIVE_BUILD
// ---------------------------------------------------------------------------
// Reference columns and initial values of the method executive.

qshort crbtype::storeThroughReference(qshort column, fldval& value)
{
    crbColumn& info = m_columns[column];
    fldval& cell = m_cells[column];
    // An item reference is taken by the cell itself: that is how a
    // reference is set, and how one reference column is copied to another.
    if (value.type == fftItemReference)
        return setCellReference(column, value);
    // Anything else goes to the item the cell refers to.
    bindColumn(column);
    if (executiveHoldsItem(cell)) {
        executiveWriteReference(cell, value);
        return kListOk;
    }
    // No item to write through. An empty value leaves the reference empty;
    // a value for an item reference column raises the flag that fails the
    // calculation command that stored it.
    const bool emptyValue = value.type == fftNone || value.kind == kStoreEmpty || value.kind == kStoreNull;
    if (!emptyValue && info.type == fftItemReference)
        executiveRaiseEmptyReferenceWrite();
    return kListOk;
}

bool crbtype::getCellReference(qshort column, fldval& out)
{
    out.reset();
    if (!bindColumn(column))
        return false;
    fldval& cell = m_cells[column];
    if (cell.type == fftItemReference) {
        out.assignRef(cell);
        out.makeOwnCopy();
        return true;
    }
    if (m_columns[column].type == fftItemReference || m_columns[column].type == fftFieldReference) {
        executiveEmptyReference(out);
        return true;
    }
    return false;
}

qshort crbtype::setCellReference(qshort column, fldval& reference)
{
    if (column < 1)
        return kListInvalid;
    if (column > m_count && (m_rdef || !growColumns(column)))
        return kListInvalid;
    crbColumn& info = m_columns[column];
    fldval& cell = m_cells[column];
    if (&reference == &cell)
        return kListOk;
    // The old reference is dropped unread.
    info.unbound = 0;
    info.flags |= kColumnInitialised | kColumnChanged | kColumnToPack;
    m_changed = 1;
    cell.reset();
    if (reference.type != fftItemReference) {
        executiveEmptyReference(cell);
        return kListOk;
    }
    // An owner hands its item over; a borrowed one is copied.
    cell.assign(reference);
    if (reference.kind > kStoreInCell && cell.kind == kStoreEmpty) {
        executiveEmptyReference(cell);
        return kListOutOfMemory;
    }
    return kListOk;
}

crbFieldInfo crbtype::cellColumnInfo(qshort column)
{
    crbFieldInfo info = columnInfo(column);
    if (info.type != fftFieldReference || column < 1 || column > m_count)
        return info;
    fldval value;
    getValue(column, fftCharacterArgument, 0, value);
    if (value.type == fftNone) {
        info.type = fftCharacter;
        info.subtype = 0;
    } else {
        info.type = value.type;
        info.subtype = value.subtype;
    }
    info.length = value.type == fftCharacter ? value.getCharLen() : 0;
    return info;
}

void crbtype::setInitialValuesPending(qbool pending, void* context)
{
    m_initialValues = pending ? 1 : 0;
    clearReadsInPlace();
    m_initialContext = pending ? context : nullptr;
}

void crbtype::initColumns(qshort column)
{
    if (!m_initialValues || !m_rdef)
        return;
    const qshort first = column > 0 ? column : 1;
    const qshort last = column > 0 ? column : m_count;
    for (qshort c = first; c <= last && c <= m_count; ++c) {
        if (m_columns[c].flags & kColumnInitialised)
            continue;
        // Flagged first: the calculation may read the row again.
        m_columns[c].flags |= kColumnInitialised;
        fldval initial;
        if (executiveInitialValue(*m_rdef, c, m_initialContext, initial))
            storeValue(c, initial);
    }
}

qshort crbtype::copyRowData(crbtype& other)
{
    if (&other == this)
        return kListOk;
    if (other.packCells() != kListOk)
        return kListOutOfMemory;
    clearFixedLayout();
    if (!putData(other.packedBytes(), other.packedLength()))
        return kListOutOfMemory;
    m_changed = 1;
    return kListOk;
}

bool crbtype::exchangePackedData(handle& block)
{
    if (packCells() != kListOk)
        return false;
    if (block.info() && block.info() == m_data.info())
        return true;
    // The row's data as a block of its own.
    handle ours;
    if (ownsDataPosition() && m_pos.offsetBytes == 0) {
        m_data.setLen(m_dataLength);
        ours.adopt(m_data.detach());
    } else {
        if (!ours.setSize(m_dataLength > 0 ? m_dataLength : 1))
            return false;
        moveBytes(bytes(), ours.data(), m_dataLength);
        ours.setLen(m_dataLength);
    }
    clearFixedLayout();
    const qlong length = block.len();
    adoptHandle(block.detach(), length);
    block.adopt(ours.detach());
    return true;
}
#endif
