#include "notation/notation_functions.h"

#include <cstring>
#include <new>

#include "calculation/calculation.h"
#include "calculation/functions_internal.h"
#include "method_codes.h"
#include "notation/list_notation.h"
#include "notation/notation_item.h"
#include "notation/notation_requests.h"
#include "notation/notation_root.h"
#include "notation/notation_text.h"
#include "tulbmain/crb.h"
#include "tulbmain/lsttype.h"
#include "values/variables.h"

namespace {

constexpr qshort kColumnSelectedCount = 516;
constexpr qshort kLastColumn = 512;

// The item a slot's value was read from (owned by the caller): the path,
// or an item of the variable; null when the slot came from neither.
tNotationItem* itemOfSlot(FunctionCall& call, int n, const MethodLocation& location)
{
    if (!call.has(n))
        return nullptr;
    const SlotExtra& extra = call.extra(n);
    if (!extra.hasReference || extra.reference.isEmpty())
        return nullptr;
    const tVarRef& reference = extra.reference;
    if (reference.scope == kScopeItemPath) {
        if (!reference.pathBytes || reference.pathLength <= 0)
            return nullptr;
        tNotationItem* item = nullptr;
        qlong position = 0;
        if (!notationFromBytes(item, location, reference.pathBytes, position, reference.pathLength))
            return nullptr;
        return item;
    }
    return makeVariableItem(location, reference.scope, reference.column, nullptr, 0);
}

// The column that the argument names: the column item its path resolves
// to, else the argument's value as a column number; 0 for none.
qshort columnOfArgument(FunctionCall& call, int n, const MethodLocation& location)
{
    if (!call.has(n))
        return 0;
    qshort column = 0;
    if (tNotationItem* item = itemOfSlot(call, n, location)) {
        tNotationItem* resolved = nullptr;
        qshort error = 0;
        if (resolveChain(item, location, resolved, error) && resolved) {
            if (resolved->kind == kItemListColumn)
                column = static_cast<tListColumnItem*>(resolved)->column;
            else if (resolved->kind == kItemListCell)
                column = static_cast<tListCellItem*>(resolved)->column;
        }
        if (resolved != item)
            destroyItem(resolved);
        destroyItem(item);
        if (column > 0)
            return column;
    }
    fldval& value = call.arg(n);
    if (value.type == fftInteger || value.type == fftNumber || value.type == fftLongInteger) {
        const qlong number = argLong(value);
        if (number >= 1 && number <= kColumnSelectedCount)
            column = static_cast<qshort>(number);
    }
    return column;
}

// The list the first argument names, as a copy the caller owns: its value,
// or for an integer 1 to 8 the list variable #(230 + n). A row counts as a
// list of one line.
lsttype* listOfFirstArgument(FunctionCall& call, const MethodLocation& location)
{
    fldval source;
    fldval& first = call.arg(1);
    if (isIntegerValue(first)) {
        const qlong n = first.getLong();
        if (n < 1 || n > 8)
            return nullptr;
        tVarRef reference;
        reference.location = location;
        reference.scope = kScopeHash;
        reference.column = static_cast<qshort>(230 + n);
        reference.read(source);
    } else {
        source.assignRef(first);
    }
    return listCopyOf(source);
}

qlong lineCount(lsttype& list)
{
    fldval count;
    list.getColVal(-1, kColRowCount, fftInteger, 0, count);
    return count.getLong();
}

// listCell: the cell at the line (the current line below 1) and the
// column; with fewer than three arguments 0.
void listCell(FunctionCall& call, const MethodLocation& location)
{
    fldval& result = call.result();
    if (call.count() < 3) {
        result.setLong(0);
        return;
    }
    const qshort column = columnOfArgument(call, 3, location);
    qlong line = argLong(call.arg(2));
    lsttype* list = listOfFirstArgument(call, location);
    fldval cell;
    if (list) {
        if (line < 1)
            line = list->curRow();
        if (column >= 1 && column <= list->colCnt() && line >= 1 && line <= lineCount(*list)) {
            list->getColVal(line, column, fftCharacterArgument, kSubtypeDefault, cell);
            // The cell may refer into the list, which goes now.
            cell.makeOwnCopy();
        }
        delete list;
    }
    result.reset();
    if (cell.type == fftNone)
        setEmptyCharacter(result);
    else {
        result.assignRef(cell);
        result.makeOwnCopy();
    }
}

// listTotal: the column's sum over every line, with the column's places
// (floating for a column that is no number); 516 counts the selected
// lines, other pseudo-columns give 0.
void listTotal(FunctionCall& call, const MethodLocation& location)
{
    const qshort column = columnOfArgument(call, 2, location);
    lsttype* list = listOfFirstArgument(call, location);
    fldval& result = call.result();
    if (!list) {
        result.setLong(0);
        return;
    }
    const qlong lines = lineCount(*list);
    if (column == kColumnSelectedCount) {
        qlong selected = 0;
        for (qlong line = 1; line <= lines; ++line)
            if (list->isRowSelected(line, qfalse))
                ++selected;
        delete list;
        result.setLong(selected);
        return;
    }
    if (column < 1 || column > kLastColumn || column > list->colCnt()) {
        delete list;
        result.setLong(0);
        return;
    }
    const crbFieldInfo info = list->getColInfo(column);
    qshort places = info.type == fftNumber && info.subtype <= 14 ? info.subtype : kFloatingPlaces24;
    if (info.type == fftInteger)
        places = 0;
    double sum = 0;
    for (qlong line = 1; line <= lines; ++line) {
        fldval cell;
        list->getColVal(line, column, fftCharacterArgument, kSubtypeDefault, cell);
        sum += argNumber(cell);
    }
    delete list;
    result.setNum(clampLimit(sum), places);
}

// itemName: the text path of the item the argument came from; empty when
// it came from none.
void itemName(FunctionCall& call, const MethodLocation& location)
{
    tNotationItem* item = itemOfSlot(call, 1, location);
    fldval& result = call.result();
    if (!item) {
        setEmptyCharacter(result);
        return;
    }
    fldval text;
    notationClientPath(item, location, text);
    destroyItem(item);
    result.reset();
    result.assignRef(text);
    result.makeOwnCopy();
}

} // namespace

qlong notationFunction(FunctionCall& call, bool& handled)
{
    handled = true;
    const MethodLocation& location = call.context.location;
    switch (call.call.code) {
    case function_codes::kListCell:
        listCell(call, location);
        return 0;
    case function_codes::kListTotal:
        listTotal(call, location);
        return 0;
    case function_codes::kItemName:
        itemName(call, location);
        return 0;
    default:
        handled = false;
        return 0;
    }
}

namespace {

// The paths that concatenateItem keeps, one for each slot: the slot's
// reference points here. The buffers never move or go away, so a reference
// copied to another slot (choose) and read after its slot was reused
// reads a path (checked as any path is), never freed memory.
constexpr size_t kKeptPathMax = 1024;
qbyte g_keptPaths[kCalcSlots][kKeptPathMax];

} // namespace

qlong concatenateItemFinal(FunctionCall& call)
{
    const MethodLocation& location = call.context.location;
    const qshort slot = call.slotOf(1);
    fldval& result = call.result();
    SlotExtra& extra = call.extra(1);
    extra.hasReference = false;
    const Text text = valueText(result);
    std::vector<qbyte> bytes;
    tNotationItem* item = notationTextItem(location, text.chars, &bytes);
    if (!item) {
        result.reset();
        result.setLong(0);
        return 0;
    }
    fldval value;
    notationGet(item, location, 127, 255, nullptr, 0, value, 0);
    MethodLocation variableLocation;
    qlong scope = 0;
    qshort number = 0;
    const bool isVariable = item->asVariable(false, false, false, &location, &variableLocation, &scope, &number);
    destroyItem(item);

    result.reset();
    if (value.type == fftNone) {
        setEmptyCharacter(result);
    } else {
        result.assignRef(value);
        result.makeOwnCopy();
    }
    extra.reference = tVarRef {};
    if (isVariable) {
        extra.reference.location = variableLocation;
        extra.reference.scope = scope;
        extra.reference.column = number;
        extra.hasReference = true;
    } else if (slot >= 0 && slot < kCalcSlots && !bytes.empty() && bytes.size() <= kKeptPathMax) {
        std::memcpy(g_keptPaths[slot], bytes.data(), bytes.size());
        extra.reference.location = location;
        extra.reference.scope = kScopeItemPath;
        extra.reference.pathBytes = g_keptPaths[slot];
        extra.reference.pathLength = static_cast<qlong>(bytes.size());
        extra.hasReference = true;
    }
    return 0;
}

bool notationCalculationTarget(const MethodLocation& location, const RawParameter& column, CalculationTarget& target)
{
    target.reference = tVarRef {};
    target.path.clear();
    if (!column.present || column.kind != kRawCalculation || !column.bytes.data || column.bytes.length <= 0)
        return false;
    CalcWorkArea* work = calcWorkArea();
    qlong stop = 0;
    fldval* result = nullptr;
    const qlong error = calcEvaluate(location, column.bytes, 0, stop, result);
    if (error) {
        calcReportError(location, error);
        return false;
    }
    if (!work || !result)
        return false;
    const qshort index = slotIndexOf(*result);
    if (index < 0 || index >= kCalcSlots)
        return false;
    const SlotExtra& extra = work->extra[index];
    if (!extra.hasReference || extra.reference.isEmpty())
        return false;
    target.reference = extra.reference;
    if (target.reference.scope == kScopeItemPath) {
        if (!extra.reference.pathBytes || extra.reference.pathLength <= 0) {
            target.reference = tVarRef {};
            return false;
        }
        target.path.assign(extra.reference.pathBytes, extra.reference.pathBytes + extra.reference.pathLength);
        target.reference.pathBytes = target.path.data();
    }
    return true;
}
