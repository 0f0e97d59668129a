/*
 * Carries the shared work behind list notation: finding the list an item belongs to, turning
 * names, numbers and parameters into columns and lines, building items, and changing columns and
 * lines. List items store only numbers and hang below the item that names their list; namerOf
 * climbs to it, and ListAccess opens the list from there. columnGroup and lineAttribute then work
 * on the opened list and return false for what they do not handle. Changes first ask
 * access.writable() and report access.changed() only on success. Column changes go through
 * rebuildColumns, which fills a second list and assigns it back.
 */
#include "notation/list_notation.h"

#include "notation/list_notation_internal.h"

#include <memory>
#include <string>

#include "calculation/constants.h"
#include "calculation/functions.h"
#include "notation/list_rows.h"
#include "notation/notation_root.h"
#include "notation/notation_steps.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"
#include "values/method_frame.h"
#include "values/variables.h"

namespace listnotation {

void setBoolean(fldval& value, bool on)
{
    value.reset();
    setBooleanValue(value, on);
}

void setEmptyCharacter(fldval& value)
{
    value.reset();
    value.setEmpty(fftCharacter, 0);
}

bool sameName(const strxxx& a, const std::vector<qchar>& b)
{
    // An empty name matches nothing, so unnamed columns cannot be found with an empty text. Equal
    // lengths are required before the characters are compared, which keeps the comparison inside
    // both texts.
    if (a.length() != static_cast<qshort>(b.size()) || b.empty())
        return false;
    return sameCharsIgnoringCase(a.chars(), b.data(), b.size());
}

// The cell of an ordinary local of the frame (not a parameter passed by
// reference, not one a list function binds to a line now), or null.
fldval* plainLocalCell(const tVarRef& reference, qbool forUpdate)
{
    tMethodFrame* frame = reference.location.frame;
    qlong boundLine = 0;
    // The order of the tests matters: frame and locals are known to be non-null before colCount()
    // is asked, and the column is within range before getValueRef uses it.
    if (reference.scope != kScopeLocal || !frame || !frame->locals || reference.column < 1
        || reference.column > frame->locals->colCount() || calcLineBinding(0, boundLine))
        return nullptr;
    for (const auto& passed : frame->referenceParameters)
        if (passed.first == reference.column)
            return nullptr;
    return frame->locals->getValueRef(reference.column, forUpdate);
}

// The item that names the list of a list item.
tNotationItem* namerOf(tNotationItem& item)
{
    // A cell of a list has a line item between itself and the namer, so that one level is skipped.
    // Columns, lines and the cells of a row sit directly below the namer. The answer is null when
    // the chain has no valid parent.
    tNotationItem* up = item.validParent();
    if (item.kind == kItemListCell && up && up->kind == kItemListLine)
        up = up->validParent();
    return up;
}

std::vector<qchar> columnName(lsttype& list, qshort column)
{
    str255 name;
    if (column >= 1 && column <= list.colCnt())
        list.getCol(column, name);
    if (name.length() > 0)
        return std::vector<qchar>(name.chars(), name.chars() + name.length());
    // An unnamed column 12 becomes "C12", a form columnByName reads back, so the generated name
    // leads to the same column again.
    std::vector<qchar> out { 'C' };
    for (char c : std::to_string(column))
        out.push_back(static_cast<qchar>(c));
    return out;
}

// A column by name, or "C" and a number (no row part).
qshort columnByName(lsttype& list, const std::vector<qchar>& name)
{
    // Real names come before the "C" form: if column 5 is named "C2", the text "C2" finds column
    // 5, not column 2. Among equal names the leftmost column wins.
    for (qshort column = 1; column <= list.colCnt(); ++column) {
        str255 columnText;
        list.getCol(column, columnText);
        if (sameName(columnText, name))
            return column;
    }
    qshort column = 0;
    qlong row = 0;
    // parseColumnRow limits the column only to the general maximum, so the list's own count is
    // checked here. A text such as "C2R5" names a cell and is not accepted as a column.
    if (parseColumnRow(name, column, row) && row == 0 && column <= list.colCnt())
        return column;
    return 0;
}

// A column from a parameter: a text names it, a number gives it.
qshort columnOfParameter(lsttype& list, fldval& parameter)
{
    // The parameter's type decides, not its look: the text "3" searches for a column named 3,
    // while the number 3 means the third column. 0 stands for no such column.
    if (parameter.type == fftCharacter)
        return columnByName(list, textOfValue(parameter));
    const qlong number = parameter.getLong();
    return number >= 1 && number <= list.colCnt() ? static_cast<qshort>(number) : 0;
}

qlong lineOf(lsttype& list, qlong line)
{
    // A row has a single line, so the stored line is ignored for it. In a list any number other
    // than 0 is passed through unchecked, and the callers test it against the line count.
    if (list.isRow())
        return 1;
    return line == 0 ? list.curRow() : line;
}

// Takes over the parent whatever happens: on success the item hangs below it, on failure it is
// destroyed. Callers can therefore pass a fresh clone directly and have nothing to free.
// makeLineItem and makeCellItem follow the same rule.
tNotationItem* makeColumnItem(qshort column, tNotationItem* parent)
{
    auto* item = new (std::nothrow) tListColumnItem(column);
    if (!item) {
        destroyItem(parent);
        return nullptr;
    }
    if (parent)
        item->setParent(parent, false);
    return item;
}

tNotationItem* makeLineItem(qlong line, tNotationItem* parent)
{
    auto* item = new (std::nothrow) tListLineItem(line);
    if (!item) {
        destroyItem(parent);
        return nullptr;
    }
    if (parent)
        item->setParent(parent, false);
    return item;
}

// A cell item; in a list (not a row) a line item comes first unless the
// parent is one.
tNotationItem* makeCellItem(bool listIsRow, qshort column, qlong line, tNotationItem* parent)
{
    if (!listIsRow && (!parent || parent->kind != kItemListLine)) {
        parent = makeLineItem(line, parent);
        // makeLineItem has already destroyed the old parent when it returns null, so there is
        // nothing left to free.
        if (!parent)
            return nullptr;
        // A line level put in for the current line is marked as implicit, and its writeIndexStep
        // passes the mark on when the step is written.
        if (line == 0)
            parent->implicitStep = 1;
    }
    auto* item = new (std::nothrow) tListCellItem(column, line);
    if (!item) {
        // By now the parent may be the line item inserted above; destroying it releases the chain
        // that was handed in as well.
        destroyItem(parent);
        return nullptr;
    }
    if (parent)
        item->setParent(parent, false);
    return item;
}

// Rebuilds the list with its columns in a new order: each entry names an
// old column, or 0 for a new column of the given definition; the column
// `redefined` takes the definition `redefinition` (its values converted to
// it). Lines keep
// their values and selection, the list its type and tracking, and the
// columns their bindings.
bool rebuildColumns(lsttype& list, const std::vector<qshort>& order, const crbFieldInfo& added, const strxxx* addedName,
    qshort redefined, const crbFieldInfo* redefinition)
{
    qshort error = 0;
    // Tracking is noted here, and bindings and current line also before the assignment, because
    // assign replaces the list that holds them.
    const bool tracked = list.tracking() != nullptr;
    const listtype type = list.listType() == listFixedLayout ? listFixedLayout : listOrdinary;
    lsttype rebuilt(type, &error);
    if (error)
        return false;
    std::vector<std::vector<qchar>> bindings;
    bindings.reserve(order.size());
    // The bindings are collected by new position, since the old column numbers mean nothing after
    // the assignment. For the order 2, 0, 1 the entries are those of column 2, an empty one and
    // those of column 1, later bound to columns 1 and 3.
    for (qshort old : order)
        bindings.push_back(old == 0 ? std::vector<qchar>() : columnBindingName(list, old));
    for (qshort old : order) {
        if (old == 0) {
            // addCol answers 0 on failure, whereas addRow and assign answer 0 on success.
            // Returning early does no harm to the caller's list, as only the second list has been
            // filled so far.
            if (rebuilt.addCol(added.type, added.subtype, added.length, addedName) == 0)
                return false;
            continue;
        }
        // The redefinition replaces type, subtype and length only; the name is still taken from
        // the old column.
        const crbFieldInfo info = old == redefined && redefinition ? *redefinition : list.getColInfo(old);
        str255 name;
        list.getCol(old, name);
        if (rebuilt.addCol(info.type, info.subtype, info.length, name.length() ? &name : nullptr) == 0)
            return false;
    }
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        if (rebuilt.addRow() != 0)
            return false;
        for (size_t i = 0; i < order.size(); ++i) {
            // A new column has no old values, so its cells keep what addRow gave them.
            if (order[i] == 0)
                continue;
            fldval cell;
            // With the order 2, 0, 1 the cell of old column 2 goes to column 1 and that of old
            // column 1 to column 3. An old column missing from the order is not copied, which is
            // how a column is removed.
            list.getColVal(row, order[i], fftCharacterArgument, 255, cell);
            rebuilt.putColVal(row, static_cast<qshort>(i + 1), cell);
        }
        rebuilt.setRowFlags(row, list.getRowFlags(row));
    }
    const qlong current = list.curRow();
    if (list.assign(rebuilt) != 0)
        return false;
    // Bindings, tracking and the current line are put back only after assign, on the list in its
    // new shape.
    for (size_t i = 0; i < bindings.size(); ++i)
        if (!bindings[i].empty())
            bindColumn(list, static_cast<qshort>(i + 1), bindings[i], false);
    if (tracked)
        list.setTracked(qtrue);
    list.setCurRow(current);
    return true;
}

// The step of an item that stands for a column: the column's name as text
// (with textFlagB), or "C<n>" when the list cannot be reached; the number
// when the list is an extra-row list.
bool writeColumnNameStep(
    tNotationItem& item, qshort column, qbyte textFlagB, qlong capacity, qbyte* buffer, qlong& position)
{
    ListAccess access;
    tNotationItem* namer = namerOf(item);
    std::vector<qchar> name;
    if (namer && access.open(*namer)) {
        // The names of an extra-row list are not used for the step; its columns are written by
        // number.
        if (access.list()->extraRow())
            return writeNumberStep(
                capacity, buffer, position, 3, item.implicitStep, item.reachedByNumber, column, false);
        name = columnName(*access.list(), column);
    } else {
        name = { 'C' };
        for (char c : std::to_string(column))
            name.push_back(static_cast<qchar>(c));
    }
    fldval text;
    setTextValue(text, name.data(), static_cast<qlong>(name.size()));
    return writeTextStep(capacity, buffer, position, 1, item.implicitStep, textFlagB, text);
}

// Fills the line's columns from the call's parameters, in order.
bool fillLine(lsttype& list, qlong row, tItemCall& call, qlong first)
{
    const qlong count = call.parameterCount();
    // Surplus parameters are ignored and missing ones leave their columns alone. With first = 2,
    // parameter 2 fills column 1 and parameter 3 column 2.
    for (qlong i = first; i <= count && i - first + 1 <= list.colCnt(); ++i) {
        fldval value;
        call.parameter(i, value);
        // Filling stops at the first value that cannot be stored; the columns before it keep their
        // new values.
        if (list.putColVal(row, static_cast<qshort>(i - first + 1), value) != 0)
            return false;
    }
    return true;
}

// The line to start from: a line item of the list, or a number (0 the
// current line).
qlong lineOfParameter(lsttype& list, tItemCall& call, qlong n)
{
    fldval holder;
    // An item that is not a line gives 0 straight away, without standing for the current line,
    // whereas a number 0 is resolved through lineOf.
    if (tNotationItem* item = call.parameterItem(n, holder))
        return item->kind == kItemListLine ? lineOf(list, static_cast<tListLineItem*>(item)->line) : 0;
    fldval value;
    call.parameter(n, value);
    return lineOf(list, value.getLong());
}

// Lines 42 (first) and 47 (next).
bool findLine(lsttype& list, qlong start, bool selectedOnly, bool backwards, qlong& found)
{
    found = 0;
    for (qlong row = start; row >= 1 && row <= list.rowCnt(); row += backwards ? -1 : 1) {
        if (!selectedOnly || list.isRowSelected(row, qfalse)) {
            found = row;
            return true;
        }
    }
    return false;
}

bool parameterFlag(tItemCall& call, qlong n)
{
    // A parameter that was not given counts as off.
    if (call.parameterCount() < n)
        return false;
    fldval value;
    call.parameter(n, value);
    return value.getLong() != 0;
}

// The column the first parameter names: a column item's number, or the
// parameter's value as a number (0 for an item of another kind).
qlong columnParameter(tItemCall& call)
{
    fldval holder;
    qlong column = 0;
    if (tNotationItem* item = call.parameterItem(1, holder))
        column = item->kind == kItemListColumn ? static_cast<tListColumnItem*>(item)->column : 0;
    else {
        fldval value;
        call.parameter(1, value);
        // The number is returned as it came, possibly negative or too large. Callers compare it
        // with the column count before narrowing it to a qshort.
        column = value.getLong();
    }
    return column;
}

// The step below the group of columns arrives here as the operation. Returning true means only
// that the result has been filled, which may be with an empty reference or a false when the
// request failed.
bool columnGroup(
    ListAccess& access, tNotationItem& namer, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    lsttype& list = *access.list();
    if (detail != 0)
        return false;
    const auto columnResult = [&](qshort column) {
        if (column < 1) {
            setEmptyItemReference(result, kItemListColumn);
            return;
        }
        tNotationItem* item = makeColumnItem(column, deepClone(&namer));
        // The mark makes the item write itself as a number and keep its position when the column
        // is moved.
        if (item && operation == kAttrFindByNumber)
            item->reachedByNumber = 1;
        setItemReference(result, item, true);
    };
    switch (operation) {
    case kAttrValue: {
        // On success the clone belongs to the chain that ends in the group, and the result takes
        // over the whole of it. Only when the child step fails does the clone have to be destroyed
        // separately.
        tNotationItem* copy = deepClone(&namer);
        tNotationItem* group = copy ? copy->child(*call.location, kAttrColumns) : nullptr;
        if (!group)
            destroyItem(copy);
        setItemReference(result, group, true);
        return true;
    }
    case kAttrFindByName: {
        fldval parameter;
        call.parameter(1, parameter);
        columnResult(columnByName(list, textOfValue(parameter)));
        return true;
    }
    case kAttrFindByNumber: {
        fldval parameter;
        call.parameter(1, parameter);
        const qlong number = parameter.getLong();
        columnResult(number >= 1 && number <= list.colCnt() ? static_cast<qshort>(number) : 0);
        return true;
    }
    case kAttrFirst:
        columnResult(list.colCnt() >= 1 ? 1 : 0);
        return true;
    case kAttrNext: {
        const qlong after = columnParameter(call);
        // In a list of three columns, 2 leads to column 3, while 3 and 0 both answer an empty
        // reference.
        columnResult(after >= 1 && after < list.colCnt() ? static_cast<qshort>(after + 1) : 0);
        return true;
    }
    case kAttrAddEnd:
    case kAttrAddBefore:
    case kAttrAddAfter: {
        if (!access.writable() || list.colCnt() >= kListMaxColumns) {
            setEmptyItemReference(result, kItemListColumn);
            return true;
        }
        // The new position runs from 1 to the column count plus 1: adding before column 2 gives 2,
        // adding after it gives 3. Those two operations use the first parameter for the given
        // column, so the definition starts at the second.
        qlong at = list.colCnt() + 1;
        qlong firstValue = 1;
        if (operation != kAttrAddEnd) {
            const qlong given = columnParameter(call);
            if (given < 1 || given > list.colCnt()) {
                setEmptyItemReference(result, kItemListColumn);
                return true;
            }
            at = operation == kAttrAddBefore ? given : given + 1;
            firstValue = 2;
        }
        // One variable (the column copies its definition and name; a next
        // parameter gives the length), or name, type, subtype, length.
        fldval name;
        fldval type;
        fldval subtype;
        fldval length;
        crbFieldInfo info { fftCharacter, 0, kDefaultColumnLength };
        tVarRef variable;
        // Counts the parameters that belong to the definition: three parameters with the first
        // taken by the column leave 2. The variable form needs one or two of them and a true
        // variable reference; otherwise they are read as name, type, subtype and length.
        const qlong further = call.parameterCount() - firstValue + 1;
        if (further >= 1 && further <= 2 && call.parameterReference(firstValue, variable) && !variable.isEmpty()) {
            fldval value;
            variable.read(value);
            // A variable that has no type yet gives a character column.
            info.type = value.type == fftNone ? fftCharacter : value.type;
            info.subtype = value.type == fftNone ? 0 : value.subtype;
            if (further == 2) {
                call.parameter(firstValue + 1, length);
                info.length = length.getLong();
            }
            const std::u32string chars = calcVariableName(variable);
            std::vector<qchar> text(chars.begin(), chars.end());
            setTextValue(name, text.data(), static_cast<qlong>(text.size()));
        } else {
            variable.clear();
            call.parameter(firstValue, name);
            if (call.parameterCount() >= firstValue + 1) {
                call.parameter(firstValue + 1, type);
                const qlong t = type.getLong();
                // A type number outside the known range is ignored, and the column stays a
                // character column.
                if (t >= fftCharacter && t <= fftObject)
                    info.type = static_cast<ffttype>(t);
            }
            if (call.parameterCount() >= firstValue + 2) {
                call.parameter(firstValue + 2, subtype);
                info.subtype = static_cast<qbyte>(subtype.getLong());
            }
            if (call.parameterCount() >= firstValue + 3) {
                call.parameter(firstValue + 3, length);
                info.length = length.getLong();
            }
        }
        str255 nameText;
        name.getText(nameText, qfalse);
        // The 0 marks the place of the new column. In a list of three, position 2 gives 1, 0, 2,
        // 3; position 4 is never met in the loop, so its 0 is appended afterwards.
        std::vector<qshort> order;
        for (qshort column = 1; column <= list.colCnt(); ++column) {
            if (column == at)
                order.push_back(0);
            order.push_back(column);
        }
        if (at > list.colCnt())
            order.push_back(0);
        if (!rebuildColumns(list, order, info, nameText.length() ? &nameText : nullptr)) {
            setEmptyItemReference(result, kItemListColumn);
            return true;
        }
        access.changed();
        columnResult(static_cast<qshort>(at));
        return true;
    }
    case kAttrRemove: {
        const qlong given = columnParameter(call);
        if (!access.writable() || list.extraRow() || given < 1 || given > list.colCnt()) {
            setBoolean(result, false);
            return true;
        }
        // Leaving the column out of the order removes it: taking column 2 from three gives 1, 3.
        std::vector<qshort> order;
        for (qshort column = 1; column <= list.colCnt(); ++column)
            if (column != given)
                order.push_back(column);
        const bool ok = rebuildColumns(list, order, crbFieldInfo {}, nullptr);
        if (ok)
            access.changed();
        setBoolean(result, ok);
        return true;
    }
    default:
        return false;
    }
}

// A list given as parameter n: a list value, or an item that names a list
// (its list is copied into holder). Null when there is none.
lsttype* listParameter(tItemCall& call, qlong n, fldval& holder)
{
    // The returned list lives in holder, so the caller must keep holder for as long as it uses the
    // pointer.
    call.parameter(n, holder);
    if (lsttype* list = ListAccess::listOf(holder))
        return list;
    tNotationItem* item = itemOfValue(holder);
    if (!item)
        return nullptr;
    ListAccess access;
    if (!access.open(*item) || !access.list())
        return nullptr;
    fldval copy;
    copy.setList(access.list(), qfalse, qfalse);
    // The copy is made while access is still open, because access ends with this function and the
    // result must not depend on it.
    copy.makeOwnCopy();
    // Holder is emptied only now: the item that led to the list comes from it and is in use until
    // the copy exists.
    holder.reset();
    holder.assign(copy);
    return ListAccess::listOf(holder);
}

// The attributes of one line (row, from 1; it must exist), asked of a
// line item, or of a list or row for its current line; false when the
// attribute is none of them.
bool lineAttribute(
    ListAccess& access, lsttype& list, qlong row, qshort attribute, qshort operation, tItemCall& call, fldval& result)
{
    // An empty list, or a current line outside the lines, ends here, so the code below can rely on
    // an existing row.
    if (row < 1 || row > list.rowCnt())
        return false;
    switch (attribute) {
    case kAttrSelected:
        if (operation == kOperationRead) {
            setBoolean(result, list.isRowSelected(row, qfalse) != 0);
            return true;
        }
        if (operation == kAttrAssign) {
            fldval parameter;
            call.parameter(1, parameter);
            const bool ok
                = access.writable() && list.selectRow(row, parameter.getLong() != 0 ? qtrue : qfalse, qfalse) == 0;
            if (ok)
                access.changed();
            setBoolean(result, ok);
            return true;
        }
        if (operation == kAttrAssignable) {
            setBoolean(result, true);
            return true;
        }
        return false;
    case kAttrClear:
        if (operation == kAttrCanAssign) {
            setBoolean(result, true);
            return true;
        }
        if (operation != kOperationRead)
            return false;
        {
            // As with a column, clearing needs a real call; a plain read answers false and changes
            // nothing.
            const bool ok = call.called() && access.writable() && list.clearRow(row) == 0;
            if (ok)
                access.changed();
            setBoolean(result, ok);
        }
        return true;
    case kAttrAssign:
    case kAttrFillFromList: {
        if (operation != kOperationRead)
            return false;
        fldval holder;
        lsttype* source = listParameter(call, 1, holder);
        // The source is tested first, so mergeLine never receives a missing list. The second
        // parameter is a flag that counts as off when it is left out.
        const bool ok
            = source && access.writable() && mergeLine(list, parameterFlag(call, 2), row, *source, *call.location) == 0;
        if (ok)
            access.changed();
        setBoolean(result, ok);
        return true;
    }
    case kAttrFillLine:
    case kAttrFillLineNotify: {
        if (operation == kAttrCanAssign) {
            setBoolean(result, true);
            return true;
        }
        if (operation != kOperationRead)
            return false;
        const bool ok = access.writable() && fillLine(list, row, call, 1);
        if (ok)
            access.changed();
        setBoolean(result, ok);
        return true;
    }
    default:
        return false;
    }
}

} // namespace listnotation

using namespace listnotation;

// ---------------------------------------------------------------- column and row texts

bool parseColumnRow(const std::vector<qchar>& text, qshort& column, qlong& row)
{
    // Reads a column and a row in either order and either case: "C3R12" and "r12c3" both give
    // column 3 and row 12. Both numbers start at 0, but a text that fails halfway may leave one of
    // them set, so they are to be used only after a true answer.
    column = 0;
    row = 0;
    bool haveColumn = false;
    bool haveRow = false;
    size_t at = 0;
    while (at < text.size()) {
        const qchar letter = text[at++];
        const bool isColumn = letter == 'C' || letter == 'c';
        const bool isRow = letter == 'R' || letter == 'r';
        // Each letter may occur once; a repeated one, or any other character in its place, rejects
        // the whole text.
        if ((!isColumn && !isRow) || (isColumn && haveColumn) || (isRow && haveRow))
            return false;
        qlong value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<qlong>(text[at] - '0');
            // Checked after every digit, so a long run of digits is refused early instead of
            // growing without limit.
            if (value > 1000000000)
                return false;
            ++at;
            ++digits;
        }
        if (digits == 0)
            return false;
        if (isColumn) {
            // A column must be between 1 and the maximum, while a row of 0 is accepted, the same
            // value a missing row part leaves.
            if (value < 1 || value > kListMaxColumns)
                return false;
            column = static_cast<qshort>(value);
            haveColumn = true;
        } else {
            row = value;
            haveRow = true;
        }
    }
    // A row alone, as in "R12", is not enough, and neither is an empty text.
    return haveColumn;
}
