// List cells as operands of plain forms: the path of a cell of a list held
// by a local variable, and the cell's value read through a list cursor.

#include <bit>
#include <cstdint>

#include "calculation/plain_form.h"
#include "item_attributes.h"
#include "method_codes.h"
#include "tulbmain/list_cursor.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/packed_cells.h"
#include "values/variables.h"

namespace {

constexpr qulong kCallStep = 6;
constexpr qbyte kEndCode = 0;
// The most digits of a whole number in a call's parameter: more could leave
// the integers.
constexpr int kMostDigits = 9;

// One step of a path: its kind and data. Only steps without flags and of
// an unescaped kind are taken: the plain form reads nothing else.
struct Step {
    qulong kind = 0;
    const qbyte* data = nullptr;
    qlong length = 0;
};

bool readStep(const qbyte* bytes, qlong end, qlong& at, Step& step)
{
    if (at >= end)
        return false;
    const qbyte header = bytes[at++];
    step.kind = header & 7;
    const qbyte lengthClass = (header >> 3) & 7;
    if ((header & 0xC0) != 0 || step.kind == 2 || lengthClass > 5)
        return false;
    step.length = lengthClass;
    if (lengthClass == 5) {
        if (at >= end)
            return false;
        step.length = bytes[at++];
    }
    if (end - at < step.length)
        return false;
    step.data = bytes + at;
    at += step.length;
    return true;
}

// An attribute id step of one or two bytes.
bool isId(const Step& step, qlong id)
{
    if (step.kind != 0 || (step.length != 1 && step.length != 2))
        return false;
    qlong value = 0;
    for (qlong i = 0; i < step.length; ++i)
        value = (value << 8) | step.data[i];
    return value == id;
}

// A call step with one parameter: a whole number (number set) or, when a
// local may stand there, a local variable (local set to its column).
bool callParameter(const Step& step, bool localAllowed, qlong& number, bool& local)
{
    if (step.kind != kCallStep || step.length < 2 || step.data[step.length - 1] != kEndCode)
        return false;
    const qlong length = step.length - 1;
    local = false;
    if (step.data[0] >= 0x7F) {
        tVarRef reference;
        qlong consumed = 0;
        if (!localAllowed || !reference.fromBytes(MethodLocation {}, step.data, length, consumed) || consumed != length
            || reference.scope != kScopeLocal || reference.column < 1)
            return false;
        local = true;
        number = reference.column;
        return true;
    }
    if (length > kMostDigits)
        return false;
    number = 0;
    for (qlong i = 0; i < length; ++i) {
        if (step.data[i] < '0' || step.data[i] > '9')
            return false;
        number = number * 10 + (step.data[i] - '0');
    }
    return true;
}

} // namespace

bool plainListCellPath(const qbyte* bytes, qlong length, qlong& consumed, PlainOp& op)
{
    consumed = 0;
    // "~" 0 8: [60] [491] [41] (local) [41] (line) [41] (column).
    if (!bytes || length < 3 || bytes[0] != operand_codes::kNotationPath || bytes[1] != 0 || bytes[2] != 8)
        return false;
    qlong at = 3;
    Step steps[8];
    for (Step& step : steps)
        if (!readStep(bytes, length, at, step))
            return false;
    if (!isId(steps[0], kAttrRoot) || !isId(steps[1], kAttrLocalVariables) || !isId(steps[2], kAttrFindByNumber)
        || !isId(steps[4], kAttrFindByNumber) || !isId(steps[6], kAttrFindByNumber))
        return false;
    qlong listLocal = 0;
    qlong line = 0;
    qlong column = 0;
    bool local = false;
    bool lineIsLocal = false;
    if (!callParameter(steps[3], false, listLocal, local) || listLocal < 1 || listLocal > 0x7FFF
        || !callParameter(steps[5], true, line, lineIsLocal) || !callParameter(steps[7], false, column, local)
        || column < 1 || column > 0x7FFF)
        return false;
    op = PlainOp {};
    op.step = PlainStep::ListCell;
    op.value = listLocal;
    op.line = line;
    op.lineIsLocal = lineIsLocal;
    op.listColumn = static_cast<qshort>(column);
    consumed = at;
    return true;
}

lsttype* plainListOf(const fldval* cell)
{
    if (!cell || cell->executive || cell->type != fftList || cell->kind != kStoreList)
        return nullptr;
    return cell->data.list;
}

PlainListReader::PlainListReader(lsttype& list)
    : m_list(list)
    , m_cursor(list)
    , m_rows(list.isRow() ? 0 : list.rowCnt())
    , m_columns(list.colCnt())
{
    m_shapes.resize(static_cast<size_t>(m_columns) + 1);
    // A long-integer column reads 0 whatever its record holds: the cursor
    // reads it through the list.
    for (qshort column = 1; column <= m_columns; ++column)
        m_shapes[static_cast<size_t>(column)].inPlace = list.getColInfo(column).type != fftLongInteger;
}

void PlainListReader::fromShape(const Shape& shape, CellRead kind, qlong integer, double value, PlainNumber& number)
{
    // The value as the list's own read gives it: of the column's kind,
    // with the subtype the list gave the first such cell.
    if (shape.integer) {
        number.setInteger(kind == CellRead::Empty ? 0 : integer);
        return;
    }
    number.integer = false;
    number.integerValue = 0;
    number.number = kind == CellRead::Number ? value : kind == CellRead::Integer ? static_cast<double>(integer) : 0.0;
    number.subtype = shape.subtype;
}

bool PlainListReader::readInPlace(qlong line, qshort column, Shapes& shapes, PlainNumber& number)
{
    qlong length = 0;
    const qbyte* record = m_cursor.recordOf(line, length);
    if (!record || length < 2)
        return false;
    // The cells as the cursor steps over them, up to the column's: runs of
    // empty or null columns, the end tag (every further column empty), a
    // cell that runs past the record ending it.
    struct ColumnFinder : PackedCellVisitor {
        qlong column = 0;
        qlong at = 1;
        qlong found = -1; // the offset of the column's cell
        CellRead runRead = CellRead::Empty; // what a run over the column holds
        bool cell(qlong offset, CellTagStep /*step*/)
        {
            if (at == column) {
                found = offset;
                return false;
            }
            ++at;
            return true;
        }
        bool run(qlong /*offset*/, qbyte count, CellTagStep step)
        {
            at += count;
            if (at <= column)
                return true;
            runRead = step.read;
            return false;
        }
        bool listById(qlong offset) { return cell(offset, {}); }
    };
    ColumnFinder finder;
    finder.column = column;
    walkPackedCells(record, 1 + record[0], length, finder);
    if (finder.found >= 0) {
        // The cell of the column: only the kinds read here are taken.
        const qbyte tag = record[finder.found];
        const qbyte cellKind = cellKindOf(tag);
        const qbyte stored = cellStoredTypeOf(tag);
        const qbyte* data = record + finder.found + 1;
        if (cellKind == kCellKindOne) {
            if (!shapes.integer.known)
                return false;
            fromShape(shapes.integer, CellRead::Integer, 1, 0, number);
            return true;
        }
        if (cellKind != kCellKindFixed)
            return false;
        switch (stored) {
        case kStoredInteger:
        case kStoredLongInteger:
            if (!shapes.integer.known)
                return false;
            fromShape(shapes.integer, CellRead::Integer, static_cast<qlong>(readU32BE(data)), 0, number);
            return true;
        case kStoredShort:
        case kStoredConstant:
            if (!shapes.integer.known)
                return false;
            fromShape(shapes.integer, CellRead::Integer, static_cast<qshort>(readU16BE(data)), 0, number);
            return true;
        case kStoredByte:
            if (!shapes.integer.known)
                return false;
            fromShape(shapes.integer, CellRead::Integer, data[0], 0, number);
            return true;
        case kStoredDouble:
            if (!shapes.number.known)
                return false;
            fromShape(shapes.number, CellRead::Number, 0, readDoubleLE(data), number);
            return true;
        case kStoredHundredths:
            if (!shapes.number.known)
                return false;
            fromShape(shapes.number, CellRead::Number, 0, static_cast<qlong>(readU32BE(data)) / 100.0, number);
            return true;
        default:
            return false;
        }
    }
    // An empty column of a run or past the row's end.
    if (finder.runRead != CellRead::Empty || !shapes.empty.known)
        return false;
    fromShape(shapes.empty, CellRead::Empty, 0, 0, number);
    return true;
}

bool PlainListReader::readThroughCursor(qlong line, qshort column, Shapes& shapes, PlainNumber& number)
{
    if (m_cursor.row() != line && !m_cursor.seek(line))
        return false;
    const CellRead kind = m_cursor.read(column);
    Shape* shape = nullptr;
    switch (kind) {
    case CellRead::Integer:
        shape = &shapes.integer;
        break;
    case CellRead::Number:
        shape = &shapes.number;
        break;
    case CellRead::Empty:
        shape = &shapes.empty;
        break;
    default:
        break;
    }
    if (shape && shape->known) {
        fromShape(*shape, kind, kind == CellRead::Integer ? m_cursor.integer(column) : 0,
            kind == CellRead::Number ? m_cursor.number(column) : 0, number);
        return true;
    }
    // Through the list's own value of the cell; its shape is kept when the
    // cursor's typed read gives the same value.
    const fldval* cell = m_cursor.cell(column);
    if (!cell || !plainValueOf(*cell, number))
        return false;
    if (shape && m_list.getColInfo(column).type == cell->type) {
        PlainNumber typed {};
        if (number.integer)
            typed.setInteger(kind == CellRead::Empty ? 0 : m_cursor.integer(column));
        else
            typed.number = kind == CellRead::Number ? m_cursor.number(column)
                : kind == CellRead::Integer         ? static_cast<double>(m_cursor.integer(column))
                                                    : 0.0;
        const bool same = number.integer
            ? typed.integerValue == number.integerValue
            : std::bit_cast<uint64_t>(typed.number) == std::bit_cast<uint64_t>(number.number);
        if (same) {
            shape->known = true;
            shape->integer = number.integer;
            shape->subtype = number.subtype;
        }
    }
    return true;
}
