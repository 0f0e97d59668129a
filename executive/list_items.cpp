// The column, line and cell items of lists reached through notation.

#include "list_notation_internal.h"

#include "constants.h"
#include "functions.h"
#include "list_rows.h"
#include "method_thread.h"
#include "tulbmain/cset.h"
#include "tulbmain/rdef.h"

using namespace listnotation;

// ---------------------------------------------------------------- column item

tListColumnItem::tListColumnItem(qshort itemColumn)
    : tNotationItem(kItemListColumn, 0)
    , column(itemColumn)
{
}

tNotationItem* tListColumnItem::clone(qlong* serialOut) const
{
    // The nothrow allocation gives null when memory runs out, and finishClone is handed that null.
    return finishClone(new (std::nothrow) tListColumnItem(column), serialOut);
}

bool tListColumnItem::equals(qbyte flag, tNotationItem& other)
{
    // The kind is compared first because the static_cast is valid only for another column item;
    // the base comparison runs last.
    return other.kind == kind && static_cast<tListColumnItem&>(other).column == column
        && tNotationItem::equals(flag, other);
}

bool tListColumnItem::writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position)
{
    if (id != 0)
        return tNotationItem::writeStep(location, capacity, buffer, position);
    // With flagB set the step records the column's number; otherwise it records the column by
    // name. An item with an id has already gone to the base class.
    if (flagB)
        return writeNumberStep(capacity, buffer, position, 7, flagA, flagB, column, false);
    return writeColumnNameStep(*this, column, 0, capacity, buffer, position);
}

// id1 picks the attribute and id2 what is done with it, 0 being a plain read. A branch that
// answers fills result and returns; a branch that breaks leaves the request to evaluateGeneric at
// the end. A nonzero id3, a missing namer or a list that does not open goes there at once.
void tListColumnItem::evaluate(qshort id1, qshort id2, qshort id3, tItemCall& call, fldval& result)
{
    tNotationItem* namer = namerOf(*this);
    ListAccess access;
    if (id3 != 0 || !namer || !access.open(*namer)) {
        evaluateGeneric(id1, id2, id3, call, result);
        return;
    }
    lsttype& list = *access.list();
    // The item holds just a number, which may lie outside the list's columns, so branches that
    // read or change the column's data test this first.
    const bool present = column >= 1 && column <= list.colCnt();
    switch (id1) {
    case kAttrValue:
    case kAttrGroup:
        if (id2 == kAttrCanAssign) {
            setBoolean(result, true);
            return;
        }
        if (id2 == 0) {
            // The namer is cloned so that the answer has a chain of its own. The value attribute
            // puts a new column item on that chain, while the group attribute answers the chain
            // itself, that is, the list's item.
            tNotationItem* chain = deepClone(namer);
            setItemReference(result, id1 == kAttrValue ? makeColumnItem(column, chain) : chain, true);
            return;
        }
        break;
    case kAttrName:
        if (id2 == 0 && id == 0) {
            const std::vector<qchar> name = columnName(list, column);
            setTextValue(result, name.data(), static_cast<qlong>(name.size()));
            return;
        }
        // When the column is absent or the list is not writable, this falls through to
        // evaluateGeneric, unlike the binding and number assignments below, which answer false
        // themselves.
        if (id2 == kAttrAssign && present && access.writable()) {
            fldval parameter;
            call.parameter(1, parameter);
            str255 name;
            parameter.getText(name, qfalse);
            rdeftype* definition = list.getRdef();
            const bool ok = definition && definition->setColName(column, name) == 0;
            if (ok)
                access.changed();
            setBoolean(result, ok);
            return;
        }
        if (id2 == kAttrAssignable) {
            setBoolean(result, true);
            return;
        }
        if ((id2 == kAttrType || id2 == kAttrSubtype || id2 == kAttrLength)) {
            reportTypeAttribute(id2, fftCharacter, 0, 255, result);
            return;
        }
        break;
    case kAttrColumnBinding:
        if (id2 == 0) {
            // The bound variable's name; an unbound column answers an
            // empty text.
            tVarRef binding;
            if (present && columnBinding(list, column, *call.location, binding)) {
                const std::u32string name = calcVariableName(binding);
                const std::vector<qchar> text(name.begin(), name.end());
                setTextValue(result, text.data(), static_cast<qlong>(text.size()));
            } else {
                setEmptyCharacter(result);
            }
            return;
        }
        if (id2 == kAttrType || id2 == kAttrSubtype || id2 == kAttrLength) {
            reportTypeAttribute(id2, fftCharacter, 0, 255, result);
            return;
        }
        if (id2 == kAttrAssignable) {
            setBoolean(result, true);
            return;
        }
        if (id2 == kAttrAssign) {
            tVarRef variable;
            // The tests run left to right, so the parameter is resolved to a variable only once
            // the column is known to exist and the list to be writable. An empty variable
            // reference counts as failure.
            const bool ok = present && access.writable() && call.parameterReference(1, variable) && !variable.isEmpty();
            if (ok) {
                const std::u32string name = calcVariableName(variable);
                std::vector<qchar> text(name.begin(), name.end());
                // A longer name is cut to 255 characters, the same length this attribute reports
                // for itself.
                if (text.size() > 255)
                    text.resize(255);
                bindColumn(list, column, text, false);
                access.changed();
            }
            setBoolean(result, ok);
            return;
        }
        break;
    case kAttrNumber:
        if (id2 == 0) {
            result.reset();
            result.setLong(column);
            return;
        }
        if (id2 == kAttrAssignable) {
            setBoolean(result, true);
            return;
        }
        if (id2 == kAttrAssign) {
            fldval parameter;
            call.parameter(1, parameter);
            const qlong to = parameter.getLong();
            // Assigning the number moves the column. The target must be an existing position, so
            // the insertion below stays within the order vector.
            if (!access.writable() || list.extraRow() || to < 1 || to > list.colCnt() || !present) {
                setBoolean(result, false);
                return;
            }
            // The new order is the other columns in sequence with this one inserted at index to -
            // 1. With four columns, moving 4 to 2 gives 1 4 2 3, and moving 1 to 3 gives 2 3 1 4.
            std::vector<qshort> order;
            for (qshort c = 1; c <= list.colCnt(); ++c)
                if (c != column)
                    order.push_back(c);
            order.insert(order.begin() + (to - 1), column);
            const bool ok = rebuildColumns(list, order, crbFieldInfo {}, nullptr);
            if (ok) {
                access.changed();
                // The item follows its column to the new position. With flagB set it keeps its
                // number and so names whichever column now stands there.
                if (!flagB)
                    column = static_cast<qshort>(to);
            }
            setBoolean(result, ok);
            return;
        }
        break;
    case kAttrCount:
        if (id2 == 0) {
            qlong count = 0;
            // Having present in the loop condition makes an absent column count 0. Only cells of
            // kind kStoreNull are left out, so a cell that is empty but not null is counted.
            for (qlong row = 1; present && row <= list.rowCnt(); ++row) {
                fldval cell;
                list.getColVal(row, column, static_cast<ffttype>(127), 255, cell);
                if (cell.kind != kStoreNull)
                    ++count;
            }
            result.reset();
            result.setLong(count);
            return;
        }
        break;
    case kAttrColumnType:
    case 630:
    case kAttrColumnSubtype:
    case 631:
    case kAttrColumnLength:
    case 632:
        if (id2 == 0 && present) {
            const crbFieldInfo info = list.getColInfo(column);
            reportTypeAttribute(id1, info.type, info.subtype, info.length, result);
            return;
        }
        if (id2 == kAttrAssignable) {
            setBoolean(result, true);
            return;
        }
        if (id2 == kAttrAssign) {
            // The parameter is merged into the column's type description,
            // which then replaces the column's definition.
            bool ok = false;
            if (present && access.writable() && call.parameterCount() != 0) {
                crbFieldInfo info = list.getColInfo(column);
                fldval parameter;
                call.parameter(1, parameter);
                // Each attribute and its numbered twin lead to the same merge: 630 acts as the
                // type, 631 as the subtype, and the remaining pair as the length.
                const qshort attribute = id1 == kAttrColumnType || id1 == 630 ? kAttrType
                    : id1 == kAttrColumnSubtype || id1 == 631                 ? kAttrSubtype
                                                                              : kAttrLength;
                mergeTypeAttribute(attribute, parameter, info);
                // The order is the identity, 1 to colCnt, so no column moves; the rebuild serves
                // only to give this column the merged definition.
                std::vector<qshort> order;
                for (qshort n = 1; n <= list.colCnt(); ++n)
                    order.push_back(n);
                ok = rebuildColumns(list, order, info, nullptr, column, &info);
                if (ok)
                    access.changed();
            }
            setBoolean(result, ok);
            return;
        }
        break;
    case kAttrClear:
        if (id2 == 0) {
            // Clearing needs an actual call; merely reading the attribute answers false and leaves
            // the cells alone.
            if (!call.called() || !present || !access.writable()) {
                setBoolean(result, false);
                return;
            }
            const crbFieldInfo info = list.getColInfo(column);
            for (qlong row = 1; row <= list.rowCnt(); ++row) {
                fldval empty;
                // Each cell gets an empty value of the column's own type and subtype, so the rows
                // stay and the column keeps its definition.
                empty.setEmpty(info.type, info.subtype);
                list.putColVal(row, column, empty);
            }
            access.changed();
            setBoolean(result, true);
            return;
        }
        break;
    case kAttrDeduplicate:
        if (id2 == 0) {
            result.reset();
            // Without a call, a present column, a full list rather than a row, and write access,
            // the answer is 0 deleted rows.
            if (!call.called() || !present || list.isRow() || !access.writable()) {
                result.setLong(0);
                return;
            }
            const bool locale = parameterFlag(call, 2);
            qlong deleted = 0;
            fldval last;
            list.getColVal(list.rowCnt(), column, static_cast<ffttype>(127), 255, last);
            // A null value in the last row's cell stops the whole operation, and nothing is
            // deleted.
            if (list.rowCnt() >= 1 && last.kind != kStoreNull) {
                // Rows are compared from the bottom up, so a deletion shifts only rows already
                // handled. Just neighbours are compared, as text: A A B A loses row 2 and becomes
                // A B A with the answer 1, so equal values that are apart survive unless the list
                // is sorted by this column.
                for (qlong row = list.rowCnt(); row >= 2; --row) {
                    fldval below;
                    fldval above;
                    list.getColVal(row, column, fftCharacter, 0, below);
                    list.getColVal(row - 1, column, fftCharacter, 0, above);
                    if (below.compareText(above, locale ? qtrue : qfalse) == 0 && list.deleteRow(row) == 0)
                        ++deleted;
                }
            }
            if (deleted)
                access.changed();
            result.setLong(deleted);
            return;
        }
        break;
    default:
        break;
    }
    evaluateGeneric(id1, id2, id3, call, result);
}

// ---------------------------------------------------------------- line item

tListLineItem::tListLineItem(qlong itemLine)
    : tNotationItem(kItemListLine, 0)
    , line(itemLine)
{
}

tNotationItem* tListLineItem::clone(qlong* serialOut) const
{
    return finishClone(new (std::nothrow) tListLineItem(line), serialOut);
}

bool tListLineItem::equals(qbyte flag, tNotationItem& other)
{
    return other.kind == kind && static_cast<tListLineItem&>(other).line == line && tNotationItem::equals(flag, other);
}

bool tListLineItem::writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position)
{
    if (id != 0)
        return tNotationItem::writeStep(location, capacity, buffer, position);
    // A line is written by its number whatever its flags are, since it has no name form as a
    // column does.
    return writeNumberStep(capacity, buffer, position, 3, flagA, flagB, line, false);
}

// Answers references, the line's number and cell lookups here, offers other attributes to
// lineAttribute, and leaves the rest to evaluateGeneric. A nonzero id3 skips straight to the last.
void tListLineItem::evaluate(qshort id1, qshort id2, qshort id3, tItemCall& call, fldval& result)
{
    tNotationItem* namer = namerOf(*this);
    ListAccess access;
    if (!namer || !access.open(*namer)) {
        evaluateGeneric(id1, id2, id3, call, result);
        return;
    }
    lsttype& list = *access.list();
    // row is what lineOf makes of the item's line for this list, and only lineAttribute gets it.
    // The numbers and references answered below carry line as the item holds it.
    const qlong row = lineOf(list, line);
    if (id3 == 0) {
        switch (id1) {
        case kAttrValue:
        case kAttrGroup:
            if (id2 == kAttrCanAssign) {
                setBoolean(result, true);
                return;
            }
            if (id2 == 0) {
                tNotationItem* chain = deepClone(namer);
                setItemReference(result, id1 == kAttrValue ? makeLineItem(line, chain) : chain, true);
                return;
            }
            break;
        case kAttrName:
            if (id2 == 0 && id == 0) {
                const std::string text = std::to_string(line);
                setAsciiValue(result, text.c_str());
                return;
            }
            break;
        case kAttrNumber:
        case kAttrCurrentLine:
            if (id2 == 0) {
                result.reset();
                result.setLong(line);
                return;
            }
            if (id2 == kAttrCanAssign) {
                setBoolean(result, true);
                return;
            }
            break;
        case kAttrFindByName:
        case kAttrFindByNumber: {
            if (id2 == kAttrCanAssign) {
                setBoolean(result, true);
                return;
            }
            if (id2 != 0)
                break;
            fldval parameter;
            call.parameter(1, parameter);
            qshort column = 0;
            if (id1 == kAttrFindByName) {
                column = columnByName(list, textOfValue(parameter));
            } else {
                const qlong number = parameter.getLong();
                // The range is tested before the narrowing cast, because 65537 forced into 16 bits
                // would pass as column 1. The limit is kListMaxColumns and not the list's own
                // count, so the cell item made here may name a column the list lacks; its evaluate
                // checks for that.
                column = number >= 1 && number <= kListMaxColumns ? static_cast<qshort>(number) : 0;
            }
            if (column > 0) {
                // The cell item gets a clone of this line item as its chain, so the reference does
                // not depend on this item itself.
                setItemReference(result, makeCellItem(list, column, line, deepClone(this)), true);
                return;
            }
            break;
        }
        default:
            // A true return means lineAttribute has filled result; false passes the request on to
            // evaluateGeneric.
            if (lineAttribute(access, list, row, id1, id2, call, result))
                return;
            break;
        }
    }
    evaluateGeneric(id1, id2, id3, call, result);
}

// ---------------------------------------------------------------- cell item

tListCellItem::tListCellItem(qshort itemColumn, qlong itemLine)
    : tNotationItem(kItemListCell, 0)
    , column(itemColumn)
    , line(itemLine)
{
}

tNotationItem* tListCellItem::clone(qlong* serialOut) const
{
    return finishClone(new (std::nothrow) tListCellItem(column, line), serialOut);
}

bool tListCellItem::equals(qbyte flag, tNotationItem& other)
{
    if (other.kind != kind)
        return false;
    auto& theirs = static_cast<tListCellItem&>(other);
    return theirs.column == column && theirs.line == line && tNotationItem::equals(flag, other);
}

bool tListCellItem::writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position)
{
    if (id != 0)
        return tNotationItem::writeStep(location, capacity, buffer, position);
    // Only the column goes into this step; the cell's line is not handed over here.
    return writeColumnNameStep(*this, column, flagB, capacity, buffer, position);
}

// Works in two stages. The switch answers what belongs to the cell itself; whatever it leaves is
// then passed to the list or item the cell holds, and only if neither answers does evaluateGeneric
// get it.
void tListCellItem::evaluate(qshort id1, qshort id2, qshort id3, tItemCall& call, fldval& result)
{
    tNotationItem* namer = namerOf(*this);
    ListAccess access;
    if (!namer || !access.open(*namer)) {
        // A cell whose list cannot be opened still reads as an empty character value; other
        // requests go to the generic answer.
        if (id1 == kAttrValue && id2 == 0) {
            setEmptyCharacter(result);
            return;
        }
        evaluateGeneric(id1, id2, id3, call, result);
        return;
    }
    lsttype& list = *access.list();
    const qlong row = lineOf(list, line);
    const bool present = row >= 1 && row <= list.rowCnt() && column >= 1 && column <= list.colCnt();
    // The cell is read only where its value is needed: the read follows a
    // reference cell to what it refers to, which an assignment, a name or
    // a type must not do.
    fldval cell;
    const auto readCell = [&]() {
        if (present) {
            list.getColVal(row, column, static_cast<ffttype>(127), 255, cell);
            materializeItemReference(cell, *call.location);
        }
    };
    switch (id1) {
    case kAttrValue:
        // The read comes before the test because a called value, or one with a further id, breaks
        // out to the forwarding below, which does not read the cell again for this attribute.
        readCell();
        if (id2 == 0 && !call.called()) {
            result.reset();
            if (present) {
                result.assignRef(cell);
                // cell is a local that ends with this call, so the result must hold its own copy
                // of the data.
                result.makeOwnCopy();
            } else {
                result.setEmpty(fftCharacter, 0);
            }
            return;
        }
        break;
    case kAttrName:
        if (id2 == 0 && id == 0) {
            const std::vector<qchar> name = columnName(list, column);
            setTextValue(result, name.data(), static_cast<qlong>(name.size()));
            return;
        }
        break;
    case kAttrType:
    case kAttrSubtype:
    case kAttrLength:
        // Only the column has to exist here: a cell on an absent line still reports its column's
        // type.
        if (id2 == 0 && column >= 1 && column <= list.colCnt()) {
            // A reference cell reports the type of what it refers to
            // (character when it refers to nothing); other cells their
            // column's.
            crbFieldInfo info = list.getColInfo(column);
            // cellColumnInfo takes no row, so the row has to be loaded first. If loading fails,
            // the column's own description is reported.
            if (present && info.type == fftFieldReference && list.loadRow(row, qfalse) == kListOk)
                info = list.cellColumnInfo(column);
            reportTypeAttribute(id1, info.type, info.subtype, info.length, result);
            return;
        }
        break;
    case kAttrAssign:
        if (id2 == 0) {
            fldval value;
            call.parameter(1, value);
            // The store is attempted only for a cell that exists in a writable list, and the list
            // is marked changed only when the store succeeds; otherwise the answer is false.
            const bool ok = present && access.writable() && list.putColVal(row, column, value) == 0;
            if (ok)
                access.changed();
            setBoolean(result, ok);
            return;
        }
        break;
    case kAttrAssignable:
        setBoolean(result, true);
        return;
    case kAttrGroup:
        if (id2 == kAttrCanAssign) {
            setBoolean(result, true);
            return;
        }
        if (id2 == 0 && id3 == 0) {
            // The group is the item's parent, cloned for the answer; without a valid parent the
            // result is a reference to no item.
            tNotationItem* up = validParent();
            setItemReference(result, up ? deepClone(up) : nullptr, true);
            return;
        }
        break;
    case kAttrNumber:
        if (id2 == 0) {
            result.reset();
            result.setLong(column);
            return;
        }
        break;
    default:
        break;
    }
    // This object lives until the function returns, so it spans the notationGet below, which may
    // evaluate further cells. Its allowed() decides whether a held reference is followed at all.
    const ReferenceFollow follow;
    // The member attribute and absent cells are never forwarded to the cell's contents.
    if (id1 != kAttrMember && present) {
        if (id1 != kAttrValue)
            readCell();
        // A cell holding a list lets listEvaluate answer as if the cell were that list; when it
        // declines, the generic answer follows.
        if (ListAccess::listOf(cell)) {
            if (listEvaluate(*this, id1, id2, id3, call, result))
                return;
        } else if (tNotationItem* held = itemOfValue(cell); held && follow.allowed()) {
            // The walk starts from a clone because destroyItem is called on the path, and the item
            // held in the cell must survive that.
            tNotationItem* path = deepClone(held);
            // Each nonzero id goes one child deeper and zeros are skipped, so ids 5, 0, 0 make a
            // single step. When a child is missing, the path is destroyed and stays null, which
            // skips the remaining ids and gives an empty character value below.
            for (qshort childId : { id1, id2, id3 }) {
                if (!path || childId == 0)
                    continue;
                tNotationItem* next = path->child(*call.location, childId);
                if (!next)
                    destroyItem(path);
                path = next;
            }
            if (path) {
                // The whole original call, with its wanted type, parameters and flag, is passed on
                // to the item reached, so called methods and assignments act there. The path is
                // destroyed once the result is filled.
                notationGet(path, *call.location, call.wantedType, call.wantedSubtype, call.parameters, call.count,
                    result, call.flag);
                destroyItem(path);
            } else {
                setEmptyCharacter(result);
            }
            return;
        }
    }
    evaluateGeneric(id1, id2, id3, call, result);
}
