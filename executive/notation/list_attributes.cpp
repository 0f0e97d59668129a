// The attributes of a list or row reached through notation: one table
// keyed by attribute id. Each entry says which questions it answers true
// (can it be assigned, can it be called), whether rows or untracked lists
// are left out, and the handlers of reading or calling it and of assigning
// it. What the table does not hold goes to the current line's attributes.

#include "notation/list_notation.h"

#include "notation/list_notation_internal.h"

#include <string>
#include <vector>

#include "calculation/constants.h"
#include "notation/list_rows.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "values/variables.h"

using namespace listnotation;

namespace {

// One request to a list: the list behind the item, the ids and the call.
struct ListRequest {
    ListAccess& access;
    lsttype& list;
    tNotationItem& namer;
    qshort attribute;
    qshort operation;
    qshort detail;
    tItemCall& call;
    fldval& result;

    bool isRow() const { return list.isRow(); }
    // A true or false answer that ends the request.
    bool answer(bool on)
    {
        setBoolean(result, on);
        return true;
    }
    bool answerNumber(qlong number)
    {
        result.reset();
        result.setLong(number);
        return true;
    }
};

// A handler answers true when it gave the result, false when the
// attribute does not apply (the generic attributes then answer).
using ListHandler = bool (*)(ListRequest&);

enum ListAttributeFlags : unsigned {
    kAnswersAssignable = 1, // operation 10 (can it be assigned) answers true
    kAnswersCallable = 2, // operation 11 (can it be called) answers true
    kListsOnly = 4, // a row does not answer a read or call
    kTrackedOnly = 8, // only a tracked list answers, whatever is asked
    kWholeGroup = 16, // the handler takes every operation
    kTakesDetail = 32, // the handler takes a third id too
    kRowAnswersAsLine = 64, // a row hands the attribute to its line
};

struct ListAttribute {
    qshort id;
    unsigned flags;
    ListHandler read; // operation 0, or every operation for a group
    ListHandler assign; // operation 9; null when it cannot be assigned
};

// ---------------------------------------------------------------- items of the list

// 0: asked by a form item of a list with an extra row, that item itself;
// on a list with a column and a line, the cell item.
bool cellOfList(ListRequest& r)
{
    if (r.list.extraRow() && r.namer.id == kAttrThisForm) {
        setItemReference(r.result, deepClone(&r.namer), true);
        return true;
    }
    if (r.isRow() || r.call.parameterCount() != 2)
        return false;
    fldval first;
    fldval second;
    r.call.parameter(1, first);
    r.call.parameter(2, second);
    const qshort column = columnOfParameter(r.list, first);
    const qlong line = second.getLong();
    if (column > 0 && line > 0)
        setItemReference(r.result, makeCellItem(r.isRow(), column, line, deepClone(&r.namer)), true);
    else
        setEmptyItemReference(r.result, kItemListCell);
    return true;
}

bool columnByNameItem(ListRequest& r)
{
    fldval parameter;
    r.call.parameter(1, parameter);
    const qshort column = columnByName(r.list, textOfValue(parameter));
    if (column > 0)
        setItemReference(r.result, makeColumnItem(column, deepClone(&r.namer)), true);
    else
        setEmptyItemReference(r.result, kItemListColumn);
    return true;
}

// A row's column by number, a list's line by number.
bool itemByNumber(ListRequest& r)
{
    // The list's shape is taken before the parameter is evaluated: the list
    // may be a variable's own, read in place.
    const bool isRow = r.isRow();
    const qshort columns = r.list.colCnt();
    fldval parameter;
    r.call.parameter(1, parameter);
    const qlong number = parameter.getLong();
    if (isRow) {
        if (number >= 1 && number <= columns)
            setItemReference(r.result, makeColumnItem(static_cast<qshort>(number), deepClone(&r.namer)), true);
        else
            setEmptyItemReference(r.result, kItemListColumn);
    } else if (number >= 0) {
        tNotationItem* item = makeLineItem(number, deepClone(&r.namer));
        if (item)
            item->reachedByNumber = 1;
        setItemReference(r.result, item, true);
    } else {
        setEmptyItemReference(r.result, kItemListLine);
    }
    return true;
}

// 42 first line, 47 next line: the found line becomes the current one.
bool findLineItem(ListRequest& r)
{
    const bool first = r.attribute == kAttrFirst;
    const qlong flagsAt = first ? 1 : 2;
    const bool selectedOnly = parameterFlag(r.call, flagsAt);
    const bool backwards = parameterFlag(r.call, flagsAt + 1);
    qlong start = backwards ? r.list.rowCnt() : 1;
    if (!first)
        start = lineOfParameter(r.list, r.call, 1) + (backwards ? -1 : 1);
    qlong found = 0;
    if (findLine(r.list, start, selectedOnly, backwards, found)) {
        r.list.setCurRow(found);
        setItemReference(r.result, makeLineItem(found, deepClone(&r.namer)), true);
    } else {
        r.list.setCurRow(0);
        setEmptyItemReference(r.result, kItemListLine);
    }
    r.access.changed();
    return true;
}

// ---------------------------------------------------------------- lines

// 44 at the end, 45 before, 46 after the line of parameter 1; the further
// parameters fill the new line.
bool addLine(ListRequest& r)
{
    if (!r.access.writable())
        return false;
    qlong row = 0;
    qlong first = 1;
    if (r.attribute == kAttrAddEnd) {
        if (r.list.addRow() == 0)
            row = r.list.rowCnt();
    } else {
        const qlong given = lineOfParameter(r.list, r.call, 1);
        first = 2;
        if (given >= 1 && given <= r.list.rowCnt())
            r.list.insertRow(r.attribute == kAttrAddBefore ? given : given + 1, &row);
    }
    if (row < 1) {
        setEmptyItemReference(r.result, kItemListLine);
        return true;
    }
    fillLine(r.list, row, r.call, first);
    r.access.changed();
    setItemReference(r.result, makeLineItem(row, deepClone(&r.namer)), true);
    return true;
}

// 49: a line item of this list, a line number, or every selected (or not
// selected) line.
bool removeLines(ListRequest& r)
{
    if (!r.access.writable())
        return false;
    lsttype& list = r.list;
    fldval holder;
    fldval value;
    bool removed = false;
    if (tNotationItem* item = r.call.parameterItem(1, holder)) {
        const qlong line = item->kind == kItemListLine ? lineOf(list, static_cast<tListLineItem*>(item)->line) : 0;
        removed = line >= 1 && line <= list.rowCnt() && list.deleteRow(line) == 0;
    } else {
        r.call.parameter(1, value);
        const qlong given = value.getLong();
        if (given == kRemoveSelectedLines || given == kRemoveUnselectedLines) {
            const bool selected = given == kRemoveSelectedLines;
            for (qlong row = list.rowCnt(); row >= 1; --row) {
                if ((list.isRowSelected(row, qfalse) != 0) == selected && list.deleteRow(row) == 0)
                    removed = true;
            }
            removed = true;
        } else {
            const qlong line = lineOf(list, given);
            removed = line >= 1 && line <= list.rowCnt() && list.deleteRow(line) == 0;
        }
    }
    if (removed)
        r.access.changed();
    return r.answer(removed);
}

// 627: every line removed when called with a parameter list.
bool clearLines(ListRequest& r)
{
    if (r.call.called() && r.access.writable()) {
        r.list.empty();
        r.access.changed();
        return r.answer(true);
    }
    return r.answer(false);
}

// ---------------------------------------------------------------- counts and settings

bool lineCount(ListRequest& r)
{
    return r.answerNumber(r.isRow() ? 1 : r.list.rowCnt());
}

bool columnCount(ListRequest& r)
{
    return r.answerNumber(r.list.colCnt());
}

bool rowMaximum(ListRequest& r)
{
    return r.answerNumber(r.list.rowMax());
}

bool setRowMaximum(ListRequest& r)
{
    fldval value;
    r.call.parameter(1, value);
    const bool ok = !r.isRow() && r.access.writable() && r.list.setRowMax(value.getLong()) == 0;
    if (ok)
        r.access.changed();
    return r.answer(ok);
}

bool currentLine(ListRequest& r)
{
    return r.answerNumber(r.isRow() ? 1 : r.list.curRow());
}

bool setCurrentLine(ListRequest& r)
{
    fldval value;
    r.call.parameter(1, value);
    const bool ok = !r.isRow() && r.access.writable() && r.list.setCurRow(value.getLong()) == 0;
    if (ok)
        r.access.changed();
    return r.answer(ok);
}

bool isFixedLayout(ListRequest& r)
{
    return r.answer(r.list.listType() != listOrdinary);
}

bool setFixedLayout(ListRequest& r)
{
    fldval parameter;
    r.call.parameter(1, parameter);
    const bool ok = !r.isRow() && r.access.writable()
        && setListType(r.list, parameter.getLong() != 0 ? listFixedLayout : listOrdinary);
    if (ok)
        r.access.changed();
    return r.answer(ok);
}

// ---------------------------------------------------------------- change tracking

bool isTracked(ListRequest& r)
{
    return r.answer(r.list.tracking() != nullptr);
}

bool setTracked(ListRequest& r)
{
    fldval parameter;
    r.call.parameter(1, parameter);
    const bool ok = !r.isRow() && r.access.writable() && r.list.setTracked(parameter.getLong() != 0 ? qtrue : qfalse);
    if (ok)
        r.access.changed();
    return r.answer(ok);
}

// 341 to 348: accept or undo the tracked changes.
bool trackedChanges(ListRequest& r)
{
    bool complete = true;
    if (r.call.called() && r.access.writable() && trackedAction(r.list, r.attribute, 0, &complete))
        r.access.changed();
    return r.answer(r.call.called() && complete);
}

bool showByStatus(ListRequest& r)
{
    fldval mask;
    r.call.parameter(1, mask);
    bool complete = true;
    if (r.access.writable()) {
        complete = showRowsByStatus(r.list, mask.getLong());
        r.access.changed();
    }
    return r.answer(complete);
}

bool trackedRows(ListRequest& r)
{
    return trackedRowsGroup(r.list, r.namer, r.operation, r.detail, r.call, r.result);
}

// ---------------------------------------------------------------- columns and definitions

bool columns(ListRequest& r)
{
    return columnGroup(r.access, r.namer, r.operation, r.detail, r.call, r.result);
}

bool mergeList(ListRequest& r)
{
    fldval holder;
    lsttype* source = listParameter(r.call, 1, holder);
    bool ok = source && source != &r.list && r.access.writable();
    if (ok) {
        ok = merge(r.list, parameterFlag(r.call, 2), parameterFlag(r.call, 3), *source, 0, *r.call.location) == 0;
        r.access.changed();
    }
    return r.answer(ok);
}

// 629: the list is cleared with another list's type and takes its
// definition.
bool copyDefinition(ListRequest& r)
{
    fldval source;
    r.call.parameter(1, source);
    bool done = false;
    if (r.call.called() && r.access.writable() && source.kind == kStoreList && source.data.list
        && source.data.list != &r.list) {
        lsttype& other = *source.data.list;
        qshort error = 0;
        lsttype rebuilt(other.listType(), &error);
        if (!error && (!other.getRdef() || rebuilt.setRdef(other.getRdef(), qfalse, qtrue) == 0)
            && r.list.assign(rebuilt) == 0) {
            done = true;
            r.access.changed();
        }
    }
    return r.answer(done);
}

// 626: the list is cleared (an ordinary list) and takes a column for each
// variable parameter, with its name and type.
bool columnsFromVariables(ListRequest& r)
{
    bool done = false;
    if (r.call.called() && r.access.writable()) {
        qshort error = 0;
        lsttype rebuilt(listOrdinary, &error);
        done = error == 0;
        for (qlong n = 1; done && n <= r.call.parameterCount(); ++n) {
            tVarRef variable;
            if (!r.call.parameterReference(n, variable))
                continue;
            fldval value;
            variable.read(value);
            const std::u32string chars = calcVariableName(variable);
            str255 name;
            std::vector<qchar> text(chars.begin(), chars.end());
            if (text.size() > 255)
                text.resize(255);
            name.set(text.data(), static_cast<qshort>(text.size()), kCsetText);
            const ffttype type = value.type == fftNone ? fftCharacter : value.type;
            done = rebuilt.addCol(type, value.type == fftNone ? 0 : value.subtype, 0, name.length() ? &name : nullptr)
                != 0;
        }
        if (done) {
            r.list.setExtraRow(nullptr, qtrue);
            done = r.list.assign(rebuilt) == 0;
        }
        if (done)
            r.access.changed();
    }
    return r.answer(done);
}

// 609: column i is defined from the variable of parameter i and bound to
// it; the extra row is dropped.
bool defineFromVariables(ListRequest& r)
{
    const qlong count = r.call.parameterCount();
    std::vector<tVarRef> variables;
    for (qlong n = 1; n <= count && n <= kListMaxColumns; ++n) {
        tVarRef variable;
        if (!r.call.parameterReference(n, variable))
            variable.clear();
        variables.push_back(variable);
    }
    const bool done = count > 0 && r.access.writable() && defineColumnsFromVariables(r.list, variables);
    if (done)
        r.access.changed();
    return r.answer(done);
}

// ---------------------------------------------------------------- the table

const ListAttribute kListAttributes[] = {
    { kAttrValue, 0, cellOfList, nullptr },
    { kAttrFindByName, kAnswersCallable, columnByNameItem, nullptr },
    { kAttrFindByNumber, kAnswersCallable, itemByNumber, nullptr },
    { kAttrFirst, kListsOnly, findLineItem, nullptr },
    { kAttrNext, kListsOnly, findLineItem, nullptr },
    { kAttrAddEnd, kAnswersCallable | kListsOnly, addLine, nullptr },
    { kAttrAddBefore, kAnswersCallable | kListsOnly, addLine, nullptr },
    { kAttrAddAfter, kAnswersCallable | kListsOnly, addLine, nullptr },
    { kAttrRemove, kListsOnly, removeLines, nullptr },
    { kAttrLineCount, 0, lineCount, nullptr },
    { kAttrRowMaximum, kAnswersAssignable, rowMaximum, setRowMaximum },
    { kAttrCurrentLine, kAnswersAssignable, currentLine, setCurrentLine },
    { kAttrColumnCount, 0, columnCount, nullptr },
    { kAttrColumns, kWholeGroup | kTakesDetail, columns, nullptr },
    { kAttrMerge, kAnswersCallable | kListsOnly, mergeList, nullptr },
    { kAttrTrackedRows, kTrackedOnly | kWholeGroup, trackedRows, nullptr },
    { kAttrListTypeFixed, kAnswersAssignable, isFixedLayout, setFixedLayout },
    { kAttrTracked, kAnswersAssignable, isTracked, setTracked },
    { kAttrAcceptDeleted, kTrackedOnly, trackedChanges, nullptr },
    { kAttrAcceptInserted, kTrackedOnly, trackedChanges, nullptr },
    { kAttrAcceptUpdated, kTrackedOnly, trackedChanges, nullptr },
    { kAttrAcceptAll, kTrackedOnly, trackedChanges, nullptr },
    { kAttrUndoDeleted, kTrackedOnly, trackedChanges, nullptr },
    { kAttrUndoInserted, kTrackedOnly, trackedChanges, nullptr },
    { kAttrUndoUpdated, kTrackedOnly, trackedChanges, nullptr },
    { kAttrUndoAll, kTrackedOnly, trackedChanges, nullptr },
    { kAttrShowByStatus, kTrackedOnly, showByStatus, nullptr },
    { kAttrClear, kAnswersCallable | kRowAnswersAsLine, clearLines, nullptr },
    { kAttrCopyDefinition, kListsOnly, copyDefinition, nullptr },
    { kAttrColumnsFromVariables, kAnswersCallable | kListsOnly, columnsFromVariables, nullptr },
    { kAttrDefineFromVariables, kAnswersCallable, defineFromVariables, nullptr },
};

const ListAttribute* listAttribute(qshort id)
{
    for (const ListAttribute& entry : kListAttributes)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

} // namespace

bool listEvaluate(
    tNotationItem& namer, qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    ListAccess access;
    // A line or column found by number needs only the list's shape.
    const bool shapeOnly = attribute == kAttrFindByNumber && operation == kOperationRead && detail == 0;
    // A verb that changes the list has its parameters evaluated first,
    // while the variable is as it was: whatever they run (a method that
    // reads or changes the list) comes before the change, which then goes
    // into the variable's own list where it lies, or into the copy that is
    // written back where it cannot.
    const bool changing = (attribute == kAttrAddEnd || attribute == kAttrAddBefore || attribute == kAttrAddAfter
                              || attribute == kAttrRemove || attribute == kAttrMerge || attribute == kAttrClear)
        && operation == kOperationRead && detail == 0;
    if (changing)
        call.parameterCount();
    if (!(changing && access.openInPlace(namer, call))
        && !(shapeOnly ? access.openForReading(namer) : access.open(namer)))
        return false;
    lsttype& list = *access.list();
    ListRequest request { access, list, namer, attribute, operation, detail, call, result };
    const ListAttribute* entry = listAttribute(attribute);
    if (entry && (entry->flags & kTakesDetail))
        return entry->read(request);
    if (detail != 0)
        return false;
    // What the list does not answer its current line does.
    if (!entry)
        return lineAttribute(access, list, list.curRow(), attribute, operation, call, result);
    if ((entry->flags & kTrackedOnly) && !list.tracking())
        return false;
    if (entry->flags & kWholeGroup)
        return entry->read(request);
    if ((entry->flags & kRowAnswersAsLine) && list.isRow())
        return lineAttribute(access, list, 1, attribute, operation, call, result);
    switch (operation) {
    case 0:
        if ((entry->flags & kListsOnly) && list.isRow())
            return false;
        return entry->read(request);
    case kAttrAssign:
        return entry->assign && entry->assign(request);
    case kAttrAssignable:
        return (entry->flags & kAnswersAssignable) && request.answer(true);
    case kAttrCanAssign:
        return (entry->flags & kAnswersCallable) && request.answer(true);
    default:
        return false;
    }
}
