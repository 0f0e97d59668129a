// The column, line and cell items of lists reached through notation.

#include "notation/list_notation_internal.h"

#include "calculation/constants.h"
#include "calculation/functions.h"
#include "notation/list_rows.h"
#include "tulbmain/cset.h"
#include "tulbmain/rdef.h"
#include "values/method_frame.h"

#include <utility>

using namespace listnotation;

// ---------------------------------------------------------------- column item

bool tListColumnItem::writeIndexStep(qlong capacity, qbyte* buffer, qlong& position)
{
    if (reachedByNumber)
        return writeNumberStep(capacity, buffer, position, 7, implicitStep, reachedByNumber, column, false);
    return writeColumnNameStep(*this, column, 0, capacity, buffer, position);
}

// Each case returns once it has filled the result. An operation the case does not know breaks out
// of the switch and ends in evaluateGeneric, as does a detail step or a list that cannot be
// opened.
void tListColumnItem::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    tNotationItem* namer = namerOf(*this);
    ListAccess access;
    if (detail != 0 || !namer || !access.open(*namer)) {
        evaluateGeneric(attribute, operation, detail, call, result);
        return;
    }
    lsttype& list = *access.list();
    // The item keeps a plain column number, and the list may since have lost columns, so the
    // number is checked again on every call. With 3 columns, an item for column 5 is not present:
    // it can still tell its number, but assignments to it answer false.
    const bool present = column >= 1 && column <= list.colCnt();
    switch (attribute) {
    case kAttrValue:
    case kAttrGroup:
        if (operation == kAttrCanAssign) {
            setBoolean(result, true);
            return;
        }
        if (operation == kOperationRead) {
            tNotationItem* chain = deepClone(namer);
            // The answer hangs on a clone of the namer, so it shares no item with this chain.
            // makeColumnItem takes over the clone even when it fails, which is why nothing is
            // destroyed here.
            setItemReference(result, attribute == kAttrValue ? makeColumnItem(column, chain) : chain, true);
            return;
        }
        break;
    case kAttrName:
        if (operation == kOperationRead && id == 0) {
            // No presence test is needed: for a column outside the list columnName answers "C" and
            // the number, such as "C5".
            const std::vector<qchar> name = columnName(list, column);
            setTextValue(result, name.data(), static_cast<qlong>(name.size()));
            return;
        }
        if (operation == kAttrAssign && present && access.writable()) {
            fldval parameter;
            call.parameter(1, parameter);
            str255 name;
            parameter.getText(name, qfalse);
            rdeftype* definition = list.getRdef();
            // The definition can be missing or can refuse the name; changed() is called only once
            // the name has been taken.
            const bool ok = definition && definition->setColName(column, name) == 0;
            if (ok)
                access.changed();
            setBoolean(result, ok);
            return;
        }
        if (operation == kAttrAssignable) {
            setBoolean(result, true);
            return;
        }
        if ((operation == kAttrType || operation == kAttrSubtype || operation == kAttrLength)) {
            reportTypeAttribute(operation, fftCharacter, 0, 255, result);
            return;
        }
        break;
    case kAttrColumnBinding:
        if (operation == kOperationRead) {
            // The bound variable's name; an unbound column answers an
            // empty text.
            tVarRef binding;
            // Testing present first keeps columnBinding from being asked about a column the list
            // does not have; such a column also answers the empty text.
            if (present && columnBinding(list, column, *call.location, binding)) {
                const std::u32string name = calcVariableName(binding);
                const std::vector<qchar> text(name.begin(), name.end());
                setTextValue(result, text.data(), static_cast<qlong>(text.size()));
            } else {
                setEmptyCharacter(result);
            }
            return;
        }
        if (operation == kAttrType || operation == kAttrSubtype || operation == kAttrLength) {
            reportTypeAttribute(operation, fftCharacter, 0, 255, result);
            return;
        }
        if (operation == kAttrAssignable) {
            setBoolean(result, true);
            return;
        }
        if (operation == kAttrAssign) {
            tVarRef variable;
            // The tests run left to right, so the variable is filled only for an existing column
            // of a writable list. The parameter has to be a reference to a variable; a plain value
            // makes the assignment answer false.
            const bool ok = present && access.writable() && call.parameterReference(1, variable) && !variable.isEmpty();
            if (ok) {
                const std::u32string name = calcVariableName(variable);
                std::vector<qchar> text(name.begin(), name.end());
                // A name of 300 characters is cut to 255, the same length this attribute reports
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
        if (operation == kOperationRead) {
            result.reset();
            result.setLong(column);
            return;
        }
        if (operation == kAttrAssignable) {
            setBoolean(result, true);
            return;
        }
        if (operation == kAttrAssign) {
            fldval parameter;
            call.parameter(1, parameter);
            const qlong to = parameter.getLong();
            // The target must be an existing position, so a column can be moved within the list
            // but not past its end. Extra-row lists refuse the move.
            if (!access.writable() || list.extraRow() || to < 1 || to > list.colCnt() || !present) {
                setBoolean(result, false);
                return;
            }
            // The order is built without the column, which is then inserted at its target. Moving
            // column 1 to 3 in a list of four gives 2, 3, 4 and then 2, 3, 1, 4. Because the
            // column is left out first, to - 1 is the right index in both directions, and to ==
            // colCnt() inserts at the end.
            std::vector<qshort> order;
            for (qshort c = 1; c <= list.colCnt(); ++c)
                if (c != column)
                    order.push_back(c);
            order.insert(order.begin() + (to - 1), column);
            const bool ok = rebuildColumns(list, order, crbFieldInfo {}, nullptr);
            if (ok) {
                access.changed();
                // An item reached by name follows its column to the new place. One reached by
                // number keeps its number, and so stands from now on for whichever column has
                // moved into that position.
                if (!reachedByNumber)
                    column = static_cast<qshort>(to);
            }
            setBoolean(result, ok);
            return;
        }
        break;
    case kAttrCount:
        if (operation == kOperationRead) {
            qlong count = 0;
            // Testing present in the loop condition makes a missing column count 0 without reading
            // any cell. Cells whose stored kind is null are not counted.
            for (qlong row = 1; present && row <= list.rowCnt(); ++row) {
                fldval cell;
                list.getColVal(row, column, fftCharacterArgument, 255, cell);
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
        if (operation == kOperationRead && present) {
            const crbFieldInfo info = list.getColInfo(column);
            reportTypeAttribute(attribute, info.type, info.subtype, info.length, result);
            return;
        }
        if (operation == kAttrAssignable) {
            setBoolean(result, true);
            return;
        }
        if (operation == kAttrAssign) {
            // The parameter is merged into the column's type description,
            // which then replaces the column's definition.
            bool ok = false;
            if (present && access.writable() && call.parameterCount() != 0) {
                crbFieldInfo info = list.getColInfo(column);
                fldval parameter;
                call.parameter(1, parameter);
                // Both spellings of an attribute lead to the one type attribute that the merge
                // works with: 630 acts as the column type, 631 as the subtype and 632 as the
                // length.
                const qshort typeAttribute = attribute == kAttrColumnType || attribute == 630 ? kAttrType
                    : attribute == kAttrColumnSubtype || attribute == 631                     ? kAttrSubtype
                                                                                              : kAttrLength;
                mergeTypeAttribute(typeAttribute, parameter, info);
                // The order is simply 1 to n, so no column moves and only the redefined one
                // changes. As there is no 0 in it, the info passed as the definition of an added
                // column goes unused.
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
        if (operation == kOperationRead) {
            // Clearing happens only when the attribute is actually called. Merely reading it
            // answers false and leaves the cells alone.
            if (!call.called() || !present || !access.writable()) {
                setBoolean(result, false);
                return;
            }
            const crbFieldInfo info = list.getColInfo(column);
            // The lines stay and only this column's cells are emptied, each with the empty value
            // of the column's own type and subtype.
            for (qlong row = 1; row <= list.rowCnt(); ++row) {
                fldval empty;
                empty.setEmpty(info.type, info.subtype);
                list.putColVal(row, column, empty);
            }
            access.changed();
            setBoolean(result, true);
            return;
        }
        break;
    case kAttrDeduplicate:
        if (operation == kOperationRead) {
            result.reset();
            // The answer is a number of deleted lines, so a refusal is reported as 0 and looks the
            // same as a list without repeats.
            if (!call.called() || !present || list.isRow() || !access.writable()) {
                result.setLong(0);
                return;
            }
            const bool locale = parameterFlag(call, 2);
            qlong deleted = 0;
            fldval last;
            list.getColVal(list.rowCnt(), column, fftCharacterArgument, 255, last);
            // A list whose last cell is null is left as it is, even if lines further up repeat
            // each other.
            if (list.rowCnt() >= 1 && last.kind != kStoreNull) {
                // Each line is read once: the line above becomes the one
                // below for the next step, whether or not this one went
                // (lines above a deleted line keep their numbers).
                fldval texts[2];
                fldval* below = &texts[0];
                fldval* above = &texts[1];
                list.getColVal(list.rowCnt(), column, fftCharacter, 0, *below);
                for (qlong row = list.rowCnt(); row >= 2; --row) {
                    above->reset();
                    list.getColVal(row - 1, column, fftCharacter, 0, *above);
                    if (below->compareText(*above, locale ? qtrue : qfalse) == 0 && list.deleteRow(row) == 0)
                        ++deleted;
                    // Swapping the pointers avoids copying the text; the value that is no longer
                    // needed is reset at the start of the next turn.
                    std::swap(below, above);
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
    evaluateGeneric(attribute, operation, detail, call, result);
}

// ---------------------------------------------------------------- line item

bool tListLineItem::writeIndexStep(qlong capacity, qbyte* buffer, qlong& position)
{
    // The stored line is written, not the one lineOf would give, so a line of 0 goes on meaning
    // the current line instead of being fixed to today's number.
    return writeNumberStep(capacity, buffer, position, 3, implicitStep, reachedByNumber, line, false);
}

void tListLineItem::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    tNotationItem* namer = namerOf(*this);
    ListAccess access;
    // A cell found by number needs only the list's shape.
    const bool shapeOnly = attribute == kAttrFindByNumber && operation == kOperationRead && detail == 0;
    if (!namer || !(shapeOnly ? access.openForReading(*namer) : access.open(*namer))) {
        evaluateGeneric(attribute, operation, detail, call, result);
        return;
    }
    lsttype& list = *access.list();
    const qlong row = lineOf(list, line);
    if (detail == 0) {
        switch (attribute) {
        case kAttrValue:
        case kAttrGroup:
            if (operation == kAttrCanAssign) {
                setBoolean(result, true);
                return;
            }
            if (operation == kOperationRead) {
                tNotationItem* chain = deepClone(namer);
                setItemReference(result, attribute == kAttrValue ? makeLineItem(line, chain) : chain, true);
                return;
            }
            break;
        case kAttrName:
            if (operation == kOperationRead && id == 0) {
                const std::string text = std::to_string(line);
                setAsciiValue(result, text.c_str());
                return;
            }
            break;
        case kAttrNumber:
        case kAttrCurrentLine:
            if (operation == kOperationRead) {
                result.reset();
                result.setLong(line);
                return;
            }
            if (operation == kAttrCanAssign) {
                setBoolean(result, true);
                return;
            }
            break;
        case kAttrFindByName:
        case kAttrFindByNumber: {
            if (operation == kAttrCanAssign) {
                setBoolean(result, true);
                return;
            }
            if (operation != kOperationRead)
                break;
            // Taken before the parameter is evaluated (see shapeOnly).
            const bool isRow = list.isRow();
            fldval parameter;
            call.parameter(1, parameter);
            qshort column = 0;
            if (attribute == kAttrFindByName) {
                column = columnByName(list, textOfValue(parameter));
            } else {
                const qlong number = parameter.getLong();
                // The number is held against the general maximum and not against the list's column
                // count, so the list is not touched again once the parameter has been evaluated. A
                // column the list lacks still yields a cell item, which then treats itself as not
                // present.
                column = number >= 1 && number <= kListMaxColumns ? static_cast<qshort>(number) : 0;
            }
            if (column > 0) {
                // A clone of this line item becomes the parent, so makeCellItem finds the line
                // level in place and adds no second one.
                setItemReference(result, makeCellItem(isRow, column, line, deepClone(this)), true);
                return;
            }
            break;
        }
        default:
            // A false answer means that the row does not exist or the attribute is not one of a
            // line's, and the generic handling takes over.
            if (lineAttribute(access, list, row, attribute, operation, call, result))
                return;
            break;
        }
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}

// ---------------------------------------------------------------- cell item

bool tListCellItem::writeIndexStep(qlong capacity, qbyte* buffer, qlong& position)
{
    return writeColumnNameStep(*this, column, reachedByNumber, capacity, buffer, position);
}

// Works in two stages. The switch answers what concerns the cell itself; whatever it leaves over
// goes to the list or item held in the cell, if there is one, and to evaluateGeneric last.
void tListCellItem::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    tNotationItem* namer = namerOf(*this);
    ListAccess access;
    // The cell's value alone is read from the variable's list in place:
    // nothing runs between finding the list and copying the cell.
    const bool valueOnly = attribute == kAttrValue && operation == kOperationRead && !call.called();
    if (!namer || !(valueOnly ? access.openForReading(*namer, column) : access.open(*namer))) {
        // Reading the value of a cell whose list cannot be reached answers an empty text; other
        // attributes take the generic way.
        if (attribute == kAttrValue && operation == kOperationRead) {
            setEmptyCharacter(result);
            return;
        }
        evaluateGeneric(attribute, operation, detail, call, result);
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
            list.getColVal(row, column, fftCharacterArgument, 255, cell);
            materializeItemReference(cell, *call.location);
        }
    };
    switch (attribute) {
    case kAttrValue:
        readCell();
        if (operation == kOperationRead && !call.called()) {
            result.reset();
            if (present) {
                result.assignRef(cell);
                // The result has to outlive the local cell, so the reference is turned into a copy
                // of its own before returning.
                result.makeOwnCopy();
            } else {
                result.setEmpty(fftCharacter, 0);
            }
            return;
        }
        break;
    case kAttrName:
        if (operation == kOperationRead && id == 0) {
            const std::vector<qchar> name = columnName(list, column);
            setTextValue(result, name.data(), static_cast<qlong>(name.size()));
            return;
        }
        break;
    case kAttrType:
    case kAttrSubtype:
    case kAttrLength:
        // Only the column is checked here, since the type can be told from the column alone, even
        // when the list has no lines.
        if (operation == kOperationRead && column >= 1 && column <= list.colCnt()) {
            // A reference cell reports the type of what it refers to
            // (character when it refers to nothing); other cells their
            // column's.
            crbFieldInfo info = list.getColInfo(column);
            // The line must be loaded before cellColumnInfo can speak for this cell. If loading
            // fails, the column's own description is reported.
            if (present && info.type == fftFieldReference && list.loadRow(row, qfalse) == kListOk)
                info = list.cellColumnInfo(column);
            reportTypeAttribute(attribute, info.type, info.subtype, info.length, result);
            return;
        }
        break;
    case kAttrAssign:
        if (operation == kOperationRead) {
            fldval value;
            call.parameter(1, value);
            // The answer is true only when the value was stored; a missing cell, a list that is
            // not writable and a failed putColVal all give false.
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
        if (operation == kAttrCanAssign) {
            setBoolean(result, true);
            return;
        }
        if (operation == kOperationRead && detail == 0) {
            // The group is the direct parent, not the namer: for a cell below a line item it is
            // that line, for a cell of a row the item that names the row.
            tNotationItem* up = validParent();
            setItemReference(result, up ? deepClone(up) : nullptr, true);
            return;
        }
        break;
    case kAttrNumber:
        if (operation == kOperationRead) {
            result.reset();
            result.setLong(column);
            return;
        }
        break;
    default:
        break;
    }
    // Declared ahead of the branch so that it stays in scope while notationGet evaluates the held
    // item. When allowed() says no, the reference is not followed and the generic handling
    // answers.
    const ReferenceFollow follow;
    if (attribute != kAttrMember && present) {
        // The value case of the switch has already read the cell; the other attributes read it
        // only now.
        if (attribute != kAttrValue)
            readCell();
        // A cell of a list column answers as its list (an empty one when
        // it holds none yet).
        if (ListAccess::listOf(cell) || cell.type == fftList) {
            if (listEvaluate(*this, attribute, operation, detail, call, result))
                return;
        } else if (tNotationItem* held = itemOfValue(cell); held && follow.allowed()) {
            tNotationItem* path = deepClone(held);
            // The remaining steps are replayed on a clone of the held item, skipping zeros. With
            // only an attribute given, one child step is taken; with all three, three. A step that
            // does not exist destroys the path and leaves it null, which the next turns pass over.
            for (qshort childId : { attribute, operation, detail }) {
                if (!path || childId == 0)
                    continue;
                tNotationItem* next = path->child(*call.location, childId);
                if (!next)
                    destroyItem(path);
                path = next;
            }
            if (path) {
                // The caller's parameters and wanted type are handed on unchanged, so the held
                // item answers as if it had been asked directly.
                notationGet(path, *call.location, call.wantedType, call.wantedSubtype, call.parameters, call.count,
                    result, call.flag);
                destroyItem(path);
            } else {
                setEmptyCharacter(result);
            }
            return;
        }
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}
