/*
 * Answers the notation attributes of a list or row variable: its columns, lines, selection,
 * current line, tracking and definition. listEvaluate opens a ListAccess on the item that names
 * the list, handles the attribute by its numeric ids and passes column attributes to columnGroup
 * and line attributes to lineAttribute. A false return means the attribute is not answered there,
 * while a known attribute that fails returns true with a false value or an empty item reference.
 * Changes to the columns go through rebuildColumns, which builds a second list and assigns it over
 * the first. After a successful change the branches call access.changed() on the open access.
 */
#include "list_notation.h"

#include "list_notation_internal.h"

#include <memory>
#include <string>

#include "constants.h"
#include "variables.h"
#include "list_rows.h"
#include "functions.h"
#include "method_thread.h"
#include "notation_root.h"
#include "notation_steps.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"

namespace listnotation {

// The stored number is 2 for true and 1 for false, so neither state is stored as 0.
void setBoolean(fldval& value, bool on)
{
    value.reset();
    value.setBool(on ? 2 : 1, 0);
}

void setEmptyCharacter(fldval& value)
{
    value.reset();
    value.setEmpty(fftCharacter, 0);
}

// An empty name matches nothing, not even another empty name, so unnamed columns are never found
// by an empty text.
bool sameName(const strxxx& a, const std::vector<qchar>& b)
{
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
    // The order of these tests matters: the frame and its locals must be known to be non-null
    // before colCount() is called on them.
    if (reference.scope != kScopeLocal || !frame || !frame->locals || reference.column < 1
        || reference.column > frame->locals->colCount() || calcLineBinding(0, boundLine))
        return nullptr;
    for (const auto& passed : frame->referenceParameters)
        if (passed.first == reference.column)
            return nullptr;
    return frame->locals->getValueRef(reference.column, forUpdate);
}

// The accesses to variables' lists open now, the newest last.
std::vector<ListAccess*> g_openAccesses;


// The item that names the list of a list item.
tNotationItem* namerOf(tNotationItem& item)
{
    tNotationItem* up = item.validParent();
    // A cell in a list hangs below a line item, so the list's namer is two levels up; a cell of a
    // row hangs directly below its namer and needs one step.
    if (item.kind == kItemListCell && up && up->kind == kItemListLine)
        up = up->validParent();
    return up;
}

// The result is never empty: an unnamed column, or a number outside the list, gives "C" and the
// number, so column 3 without a name gives "C3". columnByName accepts that form again.
std::vector<qchar> columnName(lsttype& list, qshort column)
{
    str255 name;
    if (column >= 1 && column <= list.colCnt())
        list.getCol(column, name);
    if (name.length() > 0)
        return std::vector<qchar>(name.chars(), name.chars() + name.length());
    std::vector<qchar> out { 'C' };
    for (char c : std::to_string(column))
        out.push_back(static_cast<qchar>(c));
    return out;
}

// A column by name, or "C" and a number (no row part).
qshort columnByName(lsttype& list, const std::vector<qchar>& name)
{
    // Real names are tried before the "C<n>" form, and the lowest matching column wins. With a
    // fifth column named "C2", the text "C2" therefore gives 5 and not 2.
    for (qshort column = 1; column <= list.colCnt(); ++column) {
        str255 columnText;
        list.getCol(column, columnText);
        if (sameName(columnText, name))
            return column;
    }
    qshort column = 0;
    qlong row = 0;
    // The text "C3" is taken as column 3 if the list has that many columns; "C3R2" is refused
    // because it also carries a line.
    if (parseColumnRow(name, column, row) && row == 0 && column <= list.colCnt())
        return column;
    return 0;
}

// A column from a parameter: a text names it, a number gives it.
qshort columnOfParameter(lsttype& list, fldval& parameter)
{
    if (parameter.type == fftCharacter)
        return columnByName(list, textOfValue(parameter));
    // The range is tested on the wide number before it is narrowed, so a large number cannot turn
    // into a valid column by the cast. 0 means no such column.
    const qlong number = parameter.getLong();
    return number >= 1 && number <= list.colCnt() ? static_cast<qshort>(number) : 0;
}

// A row has a single line, so whatever number was given becomes 1. In a list 0 stands for the
// current line and other numbers pass through unchecked; callers compare the result with 1 and the
// line count before they use it.
qlong lineOf(lsttype& list, qlong line)
{
    if (list.isRow())
        return 1;
    return line == 0 ? list.curRow() : line;
}

// Takes over the parent: it is attached to the new item, or destroyed when the allocation fails.
// Callers can therefore pass a fresh deepClone directly and need only handle the null result.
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

// Follows the same ownership rule as makeColumnItem. The line is stored as given, including 0, and
// is resolved later through lineOf.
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
tNotationItem* makeCellItem(lsttype& list, qshort column, qlong line, tNotationItem* parent)
{
    if (!list.isRow() && (!parent || parent->kind != kItemListLine)) {
        parent = makeLineItem(line, parent);
        if (!parent)
            return nullptr;
        if (line == 0)
            parent->flagA = 1;
    }
    // From here the parent may be the line item made above, with the original parent attached to
    // it, so the failure path has to destroy this pointer and not the one passed in.
    auto* item = new (std::nothrow) tListCellItem(column, line);
    if (!item) {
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
    // Tracking is noted before the assign below replaces the contents, because the rebuilt list is
    // never tracked itself.
    const bool tracked = list.tracking() != nullptr;
    const listtype type = list.listType() == listFixedLayout ? listFixedLayout : listOrdinary;
    lsttype rebuilt(type, &error);
    if (error)
        return false;
    // The bindings are read now, while the old column numbers still apply, and are kept in the new
    // order. A new column gets an empty entry, which the loop after the assign skips.
    std::vector<std::vector<qchar>> bindings;
    for (qshort old : order)
        bindings.push_back(old == 0 ? std::vector<qchar>() : columnBindingName(list, old));
    for (qshort old : order) {
        if (old == 0) {
            if (rebuilt.addCol(added.type, added.subtype, added.length, addedName) == 0)
                return false;
            continue;
        }
        // Only the definition is exchanged for the redefined column; its name is still read from
        // the old column below.
        const crbFieldInfo info = old == redefined && redefinition ? *redefinition : list.getColInfo(old);
        str255 name;
        list.getCol(old, name);
        if (rebuilt.addCol(info.type, info.subtype, info.length, name.length() ? &name : nullptr) == 0)
            return false;
    }
    // Values are moved by position in the order. With order {1, 0, 2}, old column 1 stays column
    // 1, the new column 2 is left as addRow made it, and old column 2 is written to column 3.
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        if (rebuilt.addRow() != 0)
            return false;
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i] == 0)
                continue;
            fldval cell;
            list.getColVal(row, order[i], static_cast<ffttype>(127), 255, cell);
            rebuilt.putColVal(row, static_cast<qshort>(i + 1), cell);
        }
        rebuilt.setRowFlags(row, list.getRowFlags(row));
    }
    // Read before the assign, which replaces the list's contents, and set again once the lines are
    // in place.
    const qlong current = list.curRow();
    // Up to this point only the second list was changed, so each earlier failure leaves the
    // caller's list as it was. The list object itself stays the same, which keeps the caller's
    // reference valid.
    if (list.assign(rebuilt) != 0)
        return false;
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
bool writeColumnNameStep(tNotationItem& item, qshort column, qbyte textFlagB, qlong capacity, qbyte* buffer,
    qlong& position)
{
    // The access must stay open while the column name is read from the list; it ends with this
    // function.
    ListAccess access;
    tNotationItem* namer = namerOf(item);
    std::vector<qchar> name;
    if (namer && access.open(*namer)) {
        // The two forms differ in more than the value: the number is written as a step of kind 3
        // with the item's own flagB, the text as kind 1 with the flag given by the caller.
        if (access.list()->extraRow())
            return writeNumberStep(capacity, buffer, position, 3, item.flagA, item.flagB, column, false);
        name = columnName(*access.list(), column);
    } else {
        name = { 'C' };
        for (char c : std::to_string(column))
            name.push_back(static_cast<qchar>(c));
    }
    fldval text;
    setTextValue(text, name.data(), static_cast<qlong>(name.size()));
    return writeTextStep(capacity, buffer, position, 1, item.flagA, textFlagB, text);
}

// Fills the line's columns from the call's parameters, in order.
bool fillLine(lsttype& list, qlong row, tItemCall& call, qlong first)
{
    const qlong count = call.parameterCount();
    // The column is the parameter's distance from the first value. With first 2 and three
    // parameters, parameters 2 and 3 go to columns 1 and 2. Surplus parameters are ignored, and
    // columns without a parameter are not touched.
    for (qlong i = first; i <= count && i - first + 1 <= list.colCnt(); ++i) {
        fldval value;
        call.parameter(i, value);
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
    // An item of another kind gives 0 directly and does not pass through lineOf, so it is not
    // mistaken for the current line. A line item holding 0 does mean the current line.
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
    // A parameter that was not passed counts as false, which is what makes the flags optional.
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
        column = value.getLong();
    }
    // The number is not checked against the list, so each caller has to test it against 1 and the
    // column count.
    return column;
}

// Returns false only for an attribute the column group does not have. A known attribute that finds
// or changes nothing returns true, with an empty column reference or a false value in the result.
bool columnGroup(ListAccess& access, tNotationItem& namer, qshort id2, qshort id3, tItemCall& call, fldval& result)
{
    lsttype& list = *access.list();
    if (id3 != 0)
        return false;
    // Turns a column number into the result, with anything below 1 giving an empty reference that
    // still has the column kind. The new item gets its own clone of the namer, so the result does
    // not depend on the namer passed in.
    const auto columnResult = [&](qshort column) {
        if (column < 1) {
            setEmptyItemReference(result, kItemListColumn);
            return;
        }
        tNotationItem* item = makeColumnItem(column, deepClone(&namer));
        if (item && id2 == kAttrFindByNumber)
            item->flagB = 1;
        setItemReference(result, item, true);
    };
    switch (id2) {
    case kAttrValue: {
        tNotationItem* copy = deepClone(&namer);
        tNotationItem* group = copy ? copy->child(*call.location, kAttrColumns) : nullptr;
        // The group was obtained from the clone, so the clone is destroyed here only when it gave
        // no group.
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
        // With four columns, 3 gives 4, while 4 gives an empty reference and so ends a loop over
        // the columns. An input of 0 also gives an empty reference and does not restart at the
        // first column.
        columnResult(after >= 1 && after < list.colCnt() ? static_cast<qshort>(after + 1) : 0);
        return true;
    }
    case kAttrAddEnd:
    case kAttrAddBefore:
    case kAttrAddAfter: {
        // The column limit is tested before anything is built. It also guarantees that the
        // position computed below, at most the count plus one, fits the cast to a column number.
        if (!access.writable() || list.colCnt() >= kListMaxColumns) {
            setEmptyItemReference(result, kItemListColumn);
            return true;
        }
        // The position is where the new column will stand afterwards. With four columns, adding at
        // the end gives 5, adding before column 2 gives 2 and adding after column 2 gives 3.
        qlong at = list.colCnt() + 1;
        qlong firstValue = 1;
        if (id2 != kAttrAddEnd) {
            const qlong given = columnParameter(call);
            if (given < 1 || given > list.colCnt()) {
                setEmptyItemReference(result, kItemListColumn);
                return true;
            }
            at = id2 == kAttrAddBefore ? given : given + 1;
            // For before and after, parameter 1 is the reference column, so the description of the
            // new column starts at parameter 2.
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
        // Counts the parameters that describe the column. An add-before call with three parameters
        // has firstValue 2, which leaves 2.
        const qlong further = call.parameterCount() - firstValue + 1;
        // Only one or two describing parameters can be the variable form. A variable passed alone
        // is therefore taken as the model for the column, not as a text holding its name; with
        // three or more the first one is read as a name.
        if (further >= 1 && further <= 2 && call.parameterReference(firstValue, variable) && !variable.isEmpty()) {
            fldval value;
            variable.read(value);
            // A variable that has no type yet cannot give one to a column, so it becomes a
            // character column with subtype 0.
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
                // A type number outside this range is ignored and leaves the character default in
                // place.
                if (t >= fftCharacter && t <= fftKept37)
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
        // The 0 entry marks the new column's place. With three columns and position 2 the order
        // becomes {1, 0, 2, 3}; position 4 is never met in the loop and is appended after it,
        // giving {1, 2, 3, 0}.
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
        // Reported only after the rebuild succeeded; the failing path above leaves without it.
        access.changed();
        columnResult(static_cast<qshort>(at));
        return true;
    }
    case kAttrRemove: {
        const qlong given = columnParameter(call);
        // Removal needs write access, an existing column and a list without an extra row;
        // otherwise the answer is false and the list is not touched.
        if (!access.writable() || list.extraRow() || given < 1 || given > list.colCnt()) {
            setBoolean(result, false);
            return true;
        }
        std::vector<qshort> order;
        for (qshort column = 1; column <= list.colCnt(); ++column)
            if (column != given)
                order.push_back(column);
        // The order has no 0 entry, so the empty definition passed here is never used. Removing
        // column 2 of three passes {1, 3}.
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
    // The returned pointer refers to the list inside the holder, so the caller must keep the
    // holder alive for as long as it uses the list.
    call.parameter(n, holder);
    if (lsttype* list = ListAccess::listOf(holder))
        return list;
    tNotationItem* item = itemOfValue(holder);
    if (!item)
        return nullptr;
    ListAccess access;
    if (!access.open(*item) || !access.list())
        return nullptr;
    // The access ends when this function returns, so the list is copied and made independent
    // first. The item came from the holder, which is why the holder is reset only after the copy
    // is complete.
    fldval copy;
    copy.setList(access.list(), qfalse, qfalse);
    copy.makeOwnCopy();
    holder.reset();
    holder.assign(copy);
    return ListAccess::listOf(holder);
}


// The attributes of one line (row, from 1; it must exist), asked of a
// line item, or of a list or row for its current line; false when the
// attribute is none of them.
bool lineAttribute(ListAccess& access, lsttype& list, qlong row, qshort id1, qshort id2, tItemCall& call,
    fldval& result)
{
    // A list with no current line passes row 0 and ends here, as an attribute that is not
    // answered.
    if (row < 1 || row > list.rowCnt())
        return false;
    switch (id1) {
    case kAttrSelected:
        // The second id selects the operation: 0 reads the value, kAttrAssign stores parameter 1,
        // and kAttrAssignable asks whether it can be assigned. For attributes that act as methods,
        // kAttrCanAssign is the corresponding question.
        if (id2 == 0) {
            setBoolean(result, list.isRowSelected(row, qfalse) != 0);
            return true;
        }
        if (id2 == kAttrAssign) {
            fldval parameter;
            call.parameter(1, parameter);
            const bool ok = access.writable() && list.selectRow(row, parameter.getLong() != 0 ? qtrue : qfalse, qfalse) == 0;
            if (ok)
                access.changed();
            setBoolean(result, ok);
            return true;
        }
        if (id2 == kAttrAssignable) {
            setBoolean(result, true);
            return true;
        }
        return false;
    case kAttrClear:
        if (id2 == kAttrCanAssign) {
            setBoolean(result, true);
            return true;
        }
        if (id2 != 0)
            return false;
        {
            // The line is cleared only when the attribute is actually called, not when it is
            // merely named. clearRow stands last in the chain so that nothing changes unless the
            // other conditions hold.
            const bool ok = call.called() && access.writable() && list.clearRow(row) == 0;
            if (ok)
                access.changed();
            setBoolean(result, ok);
        }
        return true;
    case kAttrAssign:
    case kAttrFillFromList: {
        if (id2 != 0)
            return false;
        // Owns the source list during the merge, so it has to be declared outside the expression
        // that uses the source.
        fldval holder;
        lsttype* source = listParameter(call, 1, holder);
        // Both attributes share this path: parameter 1 gives the source list, and the optional
        // parameter 2 is passed to mergeLine as a flag.
        const bool ok = source && access.writable()
            && mergeLine(list, parameterFlag(call, 2), row, *source, *call.location) == 0;
        if (ok)
            access.changed();
        setBoolean(result, ok);
        return true;
    }
    case kAttrFillLine:
    case kAttrFillLineNotify: {
        if (id2 == kAttrCanAssign) {
            setBoolean(result, true);
            return true;
        }
        if (id2 != 0)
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
    // Both outputs start at 0 but may already be partly filled when a later character makes the
    // text invalid, so callers must test the return value before they read them.
    column = 0;
    row = 0;
    bool haveColumn = false;
    bool haveRow = false;
    size_t at = 0;
    while (at < text.size()) {
        const qchar letter = text[at++];
        const bool isColumn = letter == 'C' || letter == 'c';
        const bool isRow = letter == 'R' || letter == 'r';
        if ((!isColumn && !isRow) || (isColumn && haveColumn) || (isRow && haveRow))
            return false;
        qlong value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // For "C12R5" the value goes from 1 to 12 and is stored as the column when the digits
            // end; the next round then reads the 5 for the line.
            value = value * 10 + static_cast<qlong>(text[at] - '0');
            if (value > 1000000000)
                return false;
            ++at;
            ++digits;
        }
        // A letter needs at least one digit, so "C" alone and "CR2" are refused.
        if (digits == 0)
            return false;
        if (isColumn) {
            // The limit is applied before the cast, so an accepted column fits the narrower type.
            // It is the general maximum, and callers still compare the column with their own list.
            if (value < 1 || value > kListMaxColumns)
                return false;
            column = static_cast<qshort>(value);
            haveColumn = true;
        } else {
            row = value;
            haveRow = true;
        }
    }
    // The column is required and the line optional, so "R5" alone is not valid.
    return haveColumn;
}

// ---------------------------------------------------------------- list attributes

bool itemNamesList(tNotationItem& item, const MethodLocation&)
{
    // The access is opened only to learn whether it can be, and ends on return.
    ListAccess access;
    return access.open(item);
}

// The access opened here stays open for the whole evaluation, and the list reference is valid only
// within it. A false return means the list does not answer this combination of ids.
bool listEvaluate(tNotationItem& namer, qshort id1, qshort id2, qshort id3, tItemCall& call, fldval& result)
{
    ListAccess access;
    if (!access.open(namer))
        return false;
    lsttype& list = *access.list();
    const bool isRow = list.isRow();
    // Columns are handed on before the id3 test because columnGroup makes that test itself, and
    // because a row has columns as well as a list.
    if (id1 == kAttrColumns)
        return columnGroup(access, namer, id2, id3, call, result);
    if (id3 != 0)
        return false;
    switch (id1) {
    case kAttrValue: {
        // This form takes a column and a line, so it needs exactly two parameters and a list.
        if (id2 != 0 || isRow || call.parameterCount() != 2)
            return false;
        fldval first;
        fldval second;
        call.parameter(1, first);
        call.parameter(2, second);
        const qshort column = columnOfParameter(list, first);
        const qlong line = second.getLong();
        // The column must exist in the list, but the line only has to be above 0: an item can be
        // made for a line beyond the last one.
        if (column > 0 && line > 0)
            setItemReference(result, makeCellItem(list, column, line, deepClone(&namer)), true);
        else
            setEmptyItemReference(result, kItemListCell);
        return true;
    }
    case kAttrFindByName:
    case kAttrFindByNumber: {
        if (id2 == kAttrCanAssign) {
            setBoolean(result, true);
            return true;
        }
        if (id2 != 0)
            return false;
        fldval parameter;
        call.parameter(1, parameter);
        if (id1 == kAttrFindByName) {
            const qshort column = columnByName(list, textOfValue(parameter));
            if (column > 0)
                setItemReference(result, makeColumnItem(column, deepClone(&namer)), true);
            else
                setEmptyItemReference(result, kItemListColumn);
            return true;
        }
        const qlong number = parameter.getLong();
        // In a row the number selects a column, in a list a line. For a list 0 is accepted too,
        // since lineOf later reads it as the current line.
        if (isRow) {
            if (number >= 1 && number <= list.colCnt())
                setItemReference(result, makeColumnItem(static_cast<qshort>(number), deepClone(&namer)), true);
            else
                setEmptyItemReference(result, kItemListColumn);
        } else if (number >= 0) {
            tNotationItem* item = makeLineItem(number, deepClone(&namer));
            if (item)
                item->flagB = 1;
            setItemReference(result, item, true);
        } else {
            setEmptyItemReference(result, kItemListLine);
        }
        return true;
    }
    case kAttrFirst:
    case kAttrNext: {
        if (id2 != 0 || isRow)
            return false;
        // The flags are "selected only" and then "backwards". They start at parameter 1 for the
        // first line and at parameter 2 for the next one, where parameter 1 is the line to
        // continue from.
        const qlong flagsAt = id1 == kAttrFirst ? 1 : 2;
        const bool selectedOnly = parameterFlag(call, flagsAt);
        const bool backwards = parameterFlag(call, flagsAt + 1);
        qlong start = backwards ? list.rowCnt() : 1;
        if (id1 == kAttrNext)
            start = lineOfParameter(list, call, 1) + (backwards ? -1 : 1);
        qlong found = 0;
        if (findLine(list, start, selectedOnly, backwards, found)) {
            // The search also moves the list's current line to the line it found, or to 0 when
            // there is none, which is why the change is reported in both cases.
            list.setCurRow(found);
            setItemReference(result, makeLineItem(found, deepClone(&namer)), true);
        } else {
            list.setCurRow(0);
            setEmptyItemReference(result, kItemListLine);
        }
        access.changed();
        return true;
    }
    case kAttrAddEnd:
    case kAttrAddBefore:
    case kAttrAddAfter: {
        if (id2 == kAttrCanAssign) {
            setBoolean(result, true);
            return true;
        }
        if (id2 != 0 || isRow || !access.writable())
            return false;
        // Stays 0 unless a line was really added, so the one test below covers a full list, a
        // failed insert and a reference line out of range.
        qlong row = 0;
        qlong first = 1;
        if (id1 == kAttrAddEnd) {
            if (list.addRow() == 0)
                row = list.rowCnt();
        } else {
            const qlong given = lineOfParameter(list, call, 1);
            first = 2;
            if (given >= 1 && given <= list.rowCnt())
                list.insertRow(id1 == kAttrAddBefore ? given : given + 1, &row);
        }
        if (row < 1) {
            setEmptyItemReference(result, kItemListLine);
            return true;
        }
        // The result is not looked at: the new line stays and is returned even when one of its
        // values could not be stored.
        fillLine(list, row, call, first);
        access.changed();
        setItemReference(result, makeLineItem(row, deepClone(&namer)), true);
        return true;
    }
    case kAttrRemove: {
        if (id2 != 0 || isRow || !access.writable())
            return false;
        fldval holder;
        fldval value;
        bool removed = false;
        if (tNotationItem* item = call.parameterItem(1, holder)) {
            // An item that is not a line gives 0, which the range test below turns into a false
            // answer.
            const qlong line = item->kind == kItemListLine ? lineOf(list, static_cast<tListLineItem*>(item)->line) : 0;
            removed = line >= 1 && line <= list.rowCnt() && list.deleteRow(line) == 0;
        } else {
            call.parameter(1, value);
            const qlong given = value.getLong();
            // These two special values are tested before lineOf is applied, since they stand for
            // groups of lines and not for a line number.
            if (given == kRemoveSelectedLines || given == kRemoveUnselectedLines) {
                const bool selected = given == kRemoveSelectedLines;
                for (qlong row = list.rowCnt(); row >= 1; --row) {
                    if ((list.isRowSelected(row, qfalse) != 0) == selected && list.deleteRow(row) == 0)
                        removed = true;
                }
                removed = true;
            } else {
                // Here 0 means the current line; if there is none, the range test fails and the
                // answer is false.
                const qlong line = lineOf(list, given);
                removed = line >= 1 && line <= list.rowCnt() && list.deleteRow(line) == 0;
            }
        }
        if (removed)
            access.changed();
        setBoolean(result, removed);
        return true;
    }
    case kAttrLineCount:
        if (id2 != 0)
            return false;
        result.reset();
        result.setLong(isRow ? 1 : list.rowCnt());
        return true;
    case kAttrRowMaximum:
        if (id2 == kAttrAssignable) {
            setBoolean(result, true);
            return true;
        }
        if (id2 == kAttrAssign) {
            fldval value;
            call.parameter(1, value);
            const bool ok = !isRow && access.writable() && list.setRowMax(value.getLong()) == 0;
            if (ok)
                access.changed();
            setBoolean(result, ok);
            return true;
        }
        if (id2 != 0)
            return false;
        result.reset();
        result.setLong(list.rowMax());
        return true;
    case kAttrCurrentLine:
        if (id2 == kAttrAssignable) {
            setBoolean(result, true);
            return true;
        }
        if (id2 == kAttrAssign) {
            fldval value;
            call.parameter(1, value);
            const bool ok = !isRow && access.writable() && list.setCurRow(value.getLong()) == 0;
            if (ok)
                access.changed();
            setBoolean(result, ok);
            return true;
        }
        if (id2 != 0)
            return false;
        result.reset();
        result.setLong(isRow ? 1 : list.curRow());
        return true;
    case kAttrColumnCount:
        if (id2 != 0)
            return false;
        result.reset();
        result.setLong(list.colCnt());
        return true;
    case kAttrMerge: {
        if (id2 == kAttrCanAssign) {
            setBoolean(result, true);
            return true;
        }
        if (id2 != 0 || isRow)
            return false;
        fldval holder;
        lsttype* source = listParameter(call, 1, holder);
        // A list cannot be merged into itself through the same object. An item naming this list is
        // still accepted, because listParameter then returns a separate copy.
        bool ok = source && source != &list && access.writable();
        if (ok) {
            ok = merge(list, parameterFlag(call, 2), parameterFlag(call, 3), *source, 0, *call.location) == 0;
            access.changed();
        }
        setBoolean(result, ok);
        return true;
    }
    // An untracked list does not answer this attribute at all, which differs from answering with
    // an empty group.
    case kAttrTrackedRows:
        if (!list.tracking())
            return false;
        return trackedRowsGroup(list, namer, id2, id3, call, result);
    case kAttrListTypeFixed:
        if (id2 == kAttrAssignable) {
            setBoolean(result, true);
            return true;
        }
        if (id2 == kAttrAssign) {
            fldval parameter;
            call.parameter(1, parameter);
            const bool ok = !isRow && access.writable()
                && setListType(list, parameter.getLong() != 0 ? listFixedLayout : listOrdinary);
            if (ok)
                access.changed();
            setBoolean(result, ok);
            return true;
        }
        if (id2 != 0)
            return false;
        // A list of any type other than the ordinary one reads as true.
        setBoolean(result, list.listType() != listOrdinary);
        return true;
    case kAttrTracked:
        if (id2 == kAttrAssignable) {
            setBoolean(result, true);
            return true;
        }
        if (id2 == kAttrAssign) {
            fldval parameter;
            call.parameter(1, parameter);
            const bool ok = !isRow && access.writable() && list.setTracked(parameter.getLong() != 0 ? qtrue : qfalse);
            if (ok)
                access.changed();
            setBoolean(result, ok);
            return true;
        }
        if (id2 != 0)
            return false;
        setBoolean(result, list.tracking() != nullptr);
        return true;
    case 341:
    case 342:
    case 343:
    case 344:
    case 345:
    case 346:
    case 347:
    case 348:
        if (id2 != 0 || !list.tracking())
            return false;
        // The id itself tells trackedAction which action to perform, so the eight cases share this
        // code. The change is reported only when the action returns true.
        if (call.called() && access.writable() && trackedAction(list, id1))
            access.changed();
        // The answer tells whether the attribute was called, not whether the action changed
        // anything.
        setBoolean(result, call.called());
        return true;
    case kAttrShowByStatus: {
        if (id2 != 0 || !list.tracking())
            return false;
        fldval mask;
        call.parameter(1, mask);
        if (access.writable()) {
            showRowsByStatus(list, mask.getLong());
            access.changed();
        }
        setBoolean(result, true);
        return true;
    }
    case kAttrClear:
        if (isRow)
            return lineAttribute(access, list, 1, id1, id2, call, result);
        if (id2 == kAttrCanAssign) {
            setBoolean(result, true);
            return true;
        }
        if (id2 != 0)
            return false;
        if (call.called() && access.writable()) {
            list.empty();
            access.changed();
            setBoolean(result, true);
        } else {
            setBoolean(result, false);
        }
        return true;
    case kAttrCopyDefinition: {
        // The list is cleared with another list's type and takes its
        // definition.
        if (id2 != 0 || isRow)
            return false;
        fldval source;
        call.parameter(1, source);
        bool done = false;
        // Only a value that holds a list is accepted, and not this list itself. The null test must
        // come before the pointer is compared and dereferenced.
        if (call.called() && access.writable() && source.kind == kStoreList && source.data.list
            && source.data.list != &list) {
            lsttype& other = *source.data.list;
            qshort error = 0;
            lsttype rebuilt(other.listType(), &error);
            // A source without a definition skips setRdef and gives a list with the type alone.
            // The assign comes last, so a failure before it leaves the list unchanged.
            if (!error && (!other.getRdef() || rebuilt.setRdef(other.getRdef(), qfalse, qtrue) == 0)
                && list.assign(rebuilt) == 0) {
                done = true;
                access.changed();
            }
        }
        setBoolean(result, done);
        return true;
    }
    case kAttrColumnsFromVariables: {
        // The list is cleared (an ordinary list) and takes a column for
        // each variable parameter, with its name and type.
        if (id2 == kAttrCanAssign) {
            setBoolean(result, true);
            return true;
        }
        if (id2 != 0 || isRow)
            return false;
        bool done = false;
        if (call.called() && access.writable()) {
            qshort error = 0;
            lsttype rebuilt(listOrdinary, &error);
            done = error == 0;
            // The loop also stops at the first column that cannot be added, and the list is then
            // not assigned.
            for (qlong n = 1; done && n <= call.parameterCount(); ++n) {
                tVarRef variable;
                // Parameters that are not variables are skipped and leave no gap: with a variable,
                // a number and another variable, the second variable becomes column 2.
                if (!call.parameterReference(n, variable))
                    continue;
                fldval value;
                variable.read(value);
                const std::u32string chars = calcVariableName(variable);
                str255 name;
                std::vector<qchar> text(chars.begin(), chars.end());
                // Cuts the name to the 255 characters that a str255 can hold.
                if (text.size() > 255)
                    text.resize(255);
                name.set(text.data(), static_cast<qshort>(text.size()), kCsetText);
                const ffttype type = value.type == fftNone ? fftCharacter : value.type;
                done = rebuilt.addCol(type, value.type == fftNone ? 0 : value.subtype, 0, name.length() ? &name : nullptr)
                    != 0;
            }
            if (done) {
                // The extra row is dropped only once all columns have been built, just before they
                // replace the list's contents.
                list.setExtraRow(nullptr, qtrue);
                done = list.assign(rebuilt) == 0;
            }
            if (done)
                access.changed();
        }
        setBoolean(result, done);
        return true;
    }
    case kAttrDefineFromVariables: {
        // Column i is defined from the variable of parameter i and bound
        // to it; the extra row is dropped.
        if (id2 == kAttrCanAssign) {
            setBoolean(result, true);
            return true;
        }
        if (id2 != 0)
            return false;
        const qlong count = call.parameterCount();
        std::vector<tVarRef> variables;
        for (qlong n = 1; n <= count && n <= kListMaxColumns; ++n) {
            tVarRef variable;
            // A parameter that is not a variable keeps an empty place, so that entry i still
            // belongs to column i. Skipping it would bind the later columns to the wrong
            // variables.
            if (!call.parameterReference(n, variable))
                variable.clear();
            variables.push_back(variable);
        }
        const bool done = count > 0 && access.writable() && defineColumnsFromVariables(list, variables);
        if (done)
            access.changed();
        setBoolean(result, done);
        return true;
    }
    default:
        // What the list does not answer its current line does.
        return lineAttribute(access, list, list.curRow(), id1, id2, call, result);
    }
}
