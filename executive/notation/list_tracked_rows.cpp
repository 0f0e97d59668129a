// Change-tracked lists through notation: the tracking actions (341 to
// 349), the tracked rows' group [350] and its row and row-part items.

#include "notation/list_notation_internal.h"

#include "calculation/constants.h"
#include "calculation/functions.h"
#include "notation/list_rows.h"
#include "tulbmain/cset.h"
#include "tulbmain/rdef.h"
#include "values/method_frame.h"

namespace listnotation {

// The change-tracking actions 341 to 348 on every tracked row (from the
// last to the first) or on one; the map of visible rows is rebuilt after.
bool trackedAction(lsttype& list, qshort action, qlong onlyRow, bool* complete)
{
    // A null tracking list means the list is not change-tracked; the answer is then false and
    // nothing is touched. The flag behind complete is only ever lowered here, so the caller must
    // set it to true first, and it may be null when nobody wants to know about failed status
    // changes.
    trackList* tracking = list.tracking();
    if (!tracking)
        return false;
    // Line n of the status list belongs to tracked row n, and its column 1 holds the row's old
    // values as one row value. It may be null: the steps on old values then do nothing, while the
    // status flags are still cleared.
    lsttype* status = tracking->statusList();
    // Clears the given status bits of one row. A failure is noted in complete but does not stop
    // the run, so the remaining rows are still handled.
    const auto clearStatus = [&](qlong row, qbyte bits) {
        if (tracking->setRowStatus(row, bits, false) != kListOk && complete)
            *complete = false;
    };
    // Forgets a row's old values by overwriting column 1 of its status line with an empty row
    // value; the status line itself stays, which keeps the line numbers of both lists in step.
    const auto dropOld = [&](qlong row) {
        if (!status)
            return;
        fldval empty;
        empty.setEmpty(fftRow, 0);
        status->putColVal(row, 1, empty);
    };
    // Writes the old values back into the tracked row, cell by cell. It leaves the row alone when
    // the status cell cannot be read or holds no row value, as after dropOld.
    const auto restoreOld = [&](qlong row) {
        if (!status)
            return;
        fldval oldRow;
        if (status->getColVal(row, 1, fftRow, 0, oldRow) != 0 || oldRow.kind != kStoreRow || !oldRow.data.crb)
            return;
        crbtype& values = *oldRow.data.crb;
        // Columns count from 1, and the smaller of the two column counts sets the limit: with 5
        // columns in the list and 3 in the old row, columns 4 and 5 keep their present values.
        for (qshort column = 1; column <= tracking->colCnt() && column <= values.colCount(); ++column) {
            fldval value;
            values.getValue(column, fftCharacterArgument, 255, value);
            fldval copy;
            copy.assignRef(value);
            copy.makeOwnCopy();
            tracking->putColVal(row, column, copy);
        }
    };
    // Runs act on the rows that carry the flag; onlyRow 0 means every row. The walk goes from the
    // last row down because act may delete the row: deleting row 4 moves the later rows, which
    // were already visited, and leaves rows 1 to 3 where they are.
    const auto each = [&](qbyte flag, auto act) {
        for (qlong row = tracking->storedRowCount(); row >= 1; --row)
            if ((onlyRow == 0 || row == onlyRow) && (tracking->statusBits(row) & flag))
                act(row);
    };
    // The cast makes the lookup of deleteRow start in lsttype, so a trackList member of the same
    // name that does not override it is not picked.
    const auto removeRow = [&](qlong row) { static_cast<lsttype*>(tracking)->deleteRow(row); };
    const auto acceptDeleted = [&]() { each(kStatusDeleted, removeRow); };
    const auto acceptInserted = [&]() {
        each(kStatusInserted, [&](qlong row) {
            // A row can be both inserted and updated. Accepting the insertion then settles the
            // update as well: its old values are dropped and both flags cleared, so the row ends
            // as an ordinary one with its present values.
            if (tracking->statusBits(row) & kStatusUpdated) {
                dropOld(row);
                clearStatus(row, kStatusUpdated);
            }
            clearStatus(row, kStatusInserted);
        });
    };
    const auto acceptUpdated = [&]() {
        each(kStatusUpdated, [&](qlong row) {
            dropOld(row);
            clearStatus(row, kStatusUpdated);
        });
    };
    const auto undoDeleted = [&]() {
        each(kStatusDeleted, [&](qlong row) {
            qbyte bits = kStatusDeleted;
            // A deleted row that is also hidden must lose the hidden bit too, or it would come
            // back without being shown; its low four status bits go with it. A deleted row that is
            // not hidden loses only the deleted flag.
            if (tracking->statusBits(row) & kStatusHidden)
                bits |= kStatusHidden | 0x0F;
            clearStatus(row, bits);
        });
    };
    const auto undoInserted = [&]() { each(kStatusInserted, removeRow); };
    const auto undoUpdated = [&]() {
        each(kStatusUpdated, [&](qlong row) {
            // The order matters: dropOld overwrites the cell that restoreOld reads, so the old
            // values must be back in the row before they are dropped.
            restoreOld(row);
            dropOld(row);
            clearStatus(row, kStatusUpdated);
        });
    };
    switch (action) {
    case kAttrAcceptDeleted:
        acceptDeleted();
        break;
    case kAttrAcceptInserted:
        acceptInserted();
        break;
    case kAttrAcceptUpdated:
        acceptUpdated();
        break;
    case kAttrAcceptAll:
        acceptDeleted();
        acceptInserted();
        acceptUpdated();
        break;
    case kAttrUndoDeleted:
        undoDeleted();
        break;
    case kAttrUndoInserted:
        undoInserted();
        break;
    case kAttrUndoUpdated:
        undoUpdated();
        break;
    case kAttrUndoAll:
        undoDeleted();
        undoInserted();
        undoUpdated();
        break;
    default:
        // An action outside the eight is refused before anything has changed, so the map needs no
        // rebuilding.
        return false;
    }
    // Removed rows and cleared hidden bits both change which rows are visible and at which
    // position, so the map is rebuilt once after all rows are done rather than per row.
    tracking->rebuildMap();
    return true;
}

// Attribute 349: the tracked rows whose status (1 unchanged, 2 updated, 4
// deleted, 8 inserted) is in the mask are shown, the others hidden; a row
// whose visibility changes loses its low four status bits.
bool showRowsByStatus(lsttype& list, qlong mask)
{
    trackList* tracking = list.tracking();
    // A list without tracking has no rows to show or hide, which counts as success.
    if (!tracking)
        return true;
    bool complete = true;
    for (qlong row = 1; row <= tracking->storedRowCount(); ++row) {
        // With mask 3, rows of status 1 or 2 are shown, while a row of status 8 gives 8 & 3 = 0
        // and is hidden. Mask 0 hides every row.
        const bool show = (tracking->getRowStatus(0, row) & mask) != 0;
        const bool shown = tracking->isRowVisible(row) != 0;
        // A row already in the wanted state is skipped, which also keeps its low four status bits.
        if (show == shown)
            continue;
        // The low bits are cleared first; if that fails, the hidden bit of this row is left as it
        // was. Either failure makes the final answer false, but the loop goes on with the next
        // row.
        if (tracking->setRowStatus(row, 0x0F, false) != kListOk
            || tracking->setRowStatus(row, kStatusHidden, !show) != kListOk)
            complete = false;
    }
    // The rebuild also happens after a partial failure, since other rows may have changed their
    // visibility.
    tracking->rebuildMap();
    return complete;
}

// The group [350] of a tracked list's rows, numbered 1 to the companion's
// row count (deleted and hidden rows included).
bool trackedRowsGroup(
    lsttype& list, tNotationItem& namer, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    // The list must be tracked: the pointer is used unchecked, so the caller has to test it before
    // coming here.
    trackList& tracking = *list.tracking();
    const qlong count = tracking.storedRowCount();
    // Builds a fresh chain, a copy of the item that names the list with the step [350] below it,
    // so that a result does not hang on the items of the running evaluation. When the step cannot
    // be made, the copy is destroyed here.
    const auto groupChain = [&]() -> tNotationItem* {
        tNotationItem* copy = deepClone(&namer);
        tNotationItem* made = copy ? copy->child(*call.location, kAttrTrackedRows) : nullptr;
        if (!made)
            destroyItem(copy);
        return made;
    };
    // Answers a reference to one tracked row, or an empty reference of the row kind when the
    // number is outside 1 to the count. The callers rely on this and pass 0 for "no such row".
    const auto entryResult = [&](qlong row, bool byNumber) {
        if (row < 1 || row > count) {
            setEmptyItemReference(result, kItemListEntry);
            return;
        }
        tNotationItem* parent = groupChain();
        auto* entry = parent ? new (std::nothrow) tListEntryItem(row) : nullptr;
        if (!entry) {
            destroyItem(parent);
            setEmptyItemReference(result, kItemListEntry);
            return;
        }
        entry->setParent(parent, false);
        entry->reachedByNumber = byNumber ? 1 : 0;
        setItemReference(result, entry, true);
    };
    // This question carries a detail, so it has to be answered before the test below turns away
    // everything with a detail other than 0.
    if (operation == kAttrLineCount && detail == kAttrCanAssign) {
        setBoolean(result, true);
        return true;
    }
    if (detail != 0)
        return false;
    switch (operation) {
    case kAttrValue:
        setItemReference(result, groupChain(), true);
        return true;
    case kAttrFindByNumber: {
        fldval parameter;
        call.parameter(1, parameter);
        entryResult(parameter.getLong(), true);
        return true;
    }
    case kAttrFirst:
        // An empty list passes 0 and so gets an empty reference.
        entryResult(count >= 1 ? 1 : 0, false);
        return true;
    case kAttrNext: {
        fldval holder;
        qlong after = 0;
        // The row to go on from may be given as a row item or as a plain number. An item of
        // another kind counts as 0 and ends the walk.
        if (tNotationItem* item = call.parameterItem(1, holder))
            after = item->kind == kItemListEntry ? static_cast<tListEntryItem*>(item)->row : 0;
        else {
            fldval value;
            call.parameter(1, value);
            after = value.getLong();
        }
        // With 5 rows, 2 leads to row 3, while 5 leads to 6, which is past the count and gives the
        // empty reference that ends a loop. A start of 0 stays 0 and does not lead to row 1.
        entryResult(after >= 1 ? after + 1 : 0, false);
        return true;
    }
    case kAttrLineCount:
        result.reset();
        result.setLong(count);
        return true;
    default:
        return false;
    }
}

// One cell of a tracked row: the present value, or (which 1) the old value
// when the row is flagged updated. False when it cannot be read.
bool partValue(trackList& tracking, qbyte which, qlong row, qshort column, fldval& out)
{
    fldval cell;
    // Old values are looked up only for a row flagged updated. Any other row falls through to its
    // present value, and so does a column the old row does not have: column 4 of an old row with 3
    // columns answers the present cell.
    if (which == 1 && (tracking.statusBits(row) & kStatusUpdated) && tracking.statusList()) {
        fldval oldRow;
        if (tracking.statusList()->getColVal(row, 1, fftRow, 0, oldRow) == 0 && oldRow.kind == kStoreRow
            && oldRow.data.crb && column <= oldRow.data.crb->colCount()) {
            oldRow.data.crb->getValue(column, fftCharacterArgument, 255, cell);
            out.assignRef(cell);
            // The local values end with the function, so the result takes its own copy before
            // returning.
            out.makeOwnCopy();
            return true;
        }
    }
    if (tracking.getColVal(row, column, fftCharacterArgument, 255, cell) != 0)
        return false;
    out.assignRef(cell);
    out.makeOwnCopy();
    return true;
}

// Attributes 360 and 361: a row value with the list's definition holding
// the tracked row's present or old values; an empty row value for a row
// that is missing (0).
void rowValues(lsttype& list, qbyte which, qlong row, fldval& result)
{
    result.reset();
    trackList* tracking = list.tracking();
    qshort error = 0;
    auto made = std::make_unique<lsttype>(listOrdinary, &error);
    // Row 0 stands for a missing row. The tests run left to right, so the definition is only
    // applied once the row number, the tracking list and the new list have passed; a failure of
    // any of them gives the empty row value.
    if (row < 1 || !tracking || error || (list.getRdef() && made->setRdef(list.getRdef(), qfalse, qtrue) != 0)) {
        result.setEmpty(fftRow, 0);
        return;
    }
    if (made->addRow() != 0) {
        result.setEmpty(fftRow, 0);
        return;
    }
    // The one line is added while this is still a list; only then does it become a row.
    made->setIsRow(qtrue);
    for (qshort column = 1; column <= made->colCnt() && column <= tracking->colCnt(); ++column) {
        fldval value;
        // A cell that cannot be read is passed over and keeps what the new line holds, so one bad
        // cell does not spoil the whole row.
        if (partValue(*tracking, which, row, column, value))
            made->putColVal(1, column, value);
    }
    // Ownership leaves the smart pointer here; the early returns above still let it free the list.
    result.setList(made.release(), qtrue, qtrue);
}

// Columns 2 (an integer) and 3 (a character value) of the status lines,
// added when a tracked row's status number or value is first set.
bool ensureStatusColumns(lsttype& status)
{
    // Columns are added at the end, so 2 must exist before 3 can be made. A status list with only
    // the old values gains both, one with two columns gains just the character column. An answer
    // of 0 from adding a column is a failure.
    if (status.colCnt() < 2 && status.addCol(fftInteger, 0, 0, nullptr) == 0)
        return false;
    if (status.colCnt() < 3 && status.addCol(fftCharacter, 0, 0, nullptr) == 0)
        return false;
    return true;
}

} // namespace listnotation

using namespace listnotation;

// ---------------------------------------------------------------- tracked row item

// A tracked row writes itself as a number step (reached by number).
bool tListEntryItem::writeIndexStep(qlong capacity, qbyte* buffer, qlong& position)
{
    return writeNumberStep(capacity, buffer, position, 7, implicitStep, 1, row, false);
}

// The item keeps only a row number, so each call finds the list again through its parents and
// checks the number against the present row count. Cases that can answer return at once; those
// that break out of the switch, such as an operation they do not handle, end in the generic
// evaluation at the bottom.
void tListEntryItem::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    // The item that names the list: above the group step [350].
    tNotationItem* group = validParent();
    tNotationItem* namer = group && group->id == kAttrTrackedRows ? group->validParent() : nullptr;
    ListAccess access;
    // The order protects the later tests: the list is opened only when a naming item was found,
    // and asked for its tracking only once open.
    if (detail != 0 || !namer || !access.open(*namer) || !access.list()->tracking()) {
        evaluateGeneric(attribute, operation, detail, call, result);
        return;
    }
    lsttype& list = *access.list();
    trackList& tracking = *list.tracking();
    const bool present = row >= 1 && row <= tracking.storedRowCount();
    switch (attribute) {
    case kAttrValue:
        if (operation == kOperationRead) {
            // The answer is a new row item under a copy of the group's chain, independent of this
            // item.
            tNotationItem* copy = deepClone(group);
            auto* entry = copy ? new (std::nothrow) tListEntryItem(row) : nullptr;
            if (entry)
                entry->setParent(copy, false);
            else
                destroyItem(copy);
            setItemReference(result, entry, true);
            return;
        }
        break;
    case kAttrName:
        if (operation == kOperationRead) {
            const std::string text = std::to_string(row);
            setAsciiValue(result, text.c_str());
            return;
        }
        break;
    case kAttrGroup:
        if (operation == kOperationRead) {
            setItemReference(result, deepClone(namer), true);
            return;
        }
        break;
    case kAttrNumber:
        if (operation == kAttrCanAssign) {
            setBoolean(result, true);
            return;
        }
        if (operation == kOperationRead) {
            result.reset();
            result.setLong(row);
            return;
        }
        break;
    case kAttrAcceptDeleted:
    case kAttrAcceptInserted:
    case kAttrAcceptUpdated:
    case kAttrAcceptAll:
    case kAttrUndoDeleted:
    case kAttrUndoInserted:
    case kAttrUndoUpdated:
    case kAttrUndoAll:
        if (operation == kOperationRead) {
            bool complete = true;
            // Merely reading the action, without calling it, answers false and changes nothing.
            // The test for a present row matters because trackedAction takes row 0 as "every row".
            if (call.called() && present && access.writable() && trackedAction(list, attribute, row, &complete))
                access.changed();
            setBoolean(result, call.called() && present && complete);
            return;
        }
        break;
    case kAttrRowStatus:
        if (operation == kOperationRead && present) {
            // The status as the constant of the group 720 to 724 with its
            // value (the number when the task definitions have none).
            setConstOrLong(result, kFirstRowStatusConstant, kLastRowStatusConstant, tracking.getRowStatus(0, row));
            return;
        }
        break;
    case kAttrRowVisible:
        if (operation == kOperationRead && present) {
            setBoolean(result, tracking.isRowVisible(row) != 0);
            return;
        }
        if (operation == kAttrAssign && present) {
            fldval parameter;
            call.parameter(1, parameter);
            bool took = false;
            if (access.writable()) {
                // The value is turned round for the hidden bit: assigning 0 sets it and hides the
                // row, any other number clears it. The map is rebuilt at once to match.
                took = tracking.setRowStatus(row, kStatusHidden, parameter.getLong() == 0) == kListOk;
                tracking.rebuildMap();
                access.changed();
            }
            setBoolean(result, took);
            return;
        }
        if (operation == kAttrAssignable) {
            setBoolean(result, true);
            return;
        }
        break;
    case kAttrVisibleRow:
        if (operation == kOperationRead) {
            // Counts the visible rows up to and including this one. With row 2 of 5 hidden, row 4
            // answers 3; row 2 itself answers 0, as does a row that is no longer there.
            qlong visible = 0;
            if (present && tracking.isRowVisible(row)) {
                for (qlong r = 1; r <= row; ++r)
                    if (tracking.isRowVisible(r))
                        ++visible;
            }
            result.reset();
            result.setLong(visible);
            return;
        }
        break;
    case kAttrLowStatusBits:
        if (operation == kOperationRead && present) {
            result.reset();
            result.setLong(tracking.statusBits(row) & 0x0F);
            return;
        }
        break;
    case kAttrPresentValues:
    case kAttrOldValues: {
        const qbyte which = attribute == kAttrOldValues ? 1 : 0;
        if (operation == kOperationRead) {
            // A missing row is passed as 0, which rowValues answers with an empty row value.
            rowValues(list, which, present ? row : 0, result);
            return;
        }
        if (operation == kAttrFindByName || operation == kAttrFindByNumber) {
            fldval parameter;
            call.parameter(1, parameter);
            qshort wanted = 0;
            if (operation == kAttrFindByName) {
                wanted = columnByName(tracking, textOfValue(parameter));
            } else {
                const qlong number = parameter.getLong();
                // The range is tested on the long number before it is narrowed, so a large number
                // cannot wrap round to a valid column. The list's own column count is not tested
                // here; a part past it reads as an empty value.
                wanted = number >= 1 && number <= kListMaxColumns ? static_cast<qshort>(number) : 0;
            }
            if (wanted < 1) {
                setEmptyItemReference(result, kItemListEntryPart);
                return;
            }
            // Under a copy of this row's chain with the step [360] or [361].
            tNotationItem* copy = deepClone(this);
            // The part item finds its way back through exactly these levels (step, row, group,
            // naming item), so the step must sit between the row and the part.
            tNotationItem* step = copy ? copy->child(*call.location, attribute) : nullptr;
            auto* part = step ? new (std::nothrow) tListEntryPartItem(which, wanted, row) : nullptr;
            if (part)
                part->setParent(step, false);
            else
                destroyItem(step ? step : copy);
            setItemReference(result, part, true);
            return;
        }
        if (operation == kAttrCanAssign) {
            setBoolean(result, true);
            return;
        }
        break;
    }
    case kAttrStatusNumber:
    case kAttrStatusValue: {
        const qshort statusColumn = attribute == kAttrStatusNumber ? 2 : 3;
        if (operation == kAttrAssignable) {
            setBoolean(result, true);
            return;
        }
        lsttype* status = tracking.statusList();
        // The row number doubles as the line number in the status list, so it must be a present
        // row before that list is read or written.
        if (!present || !status)
            break;
        if (operation == kOperationRead) {
            fldval cell;
            // Reading does not add the columns. Until a first assignment has made column 3, the
            // status value reads as an empty character value.
            if (status->colCnt() >= statusColumn)
                status->getColVal(row, statusColumn, fftCharacterArgument, 255, cell);
            result.reset();
            if (attribute == kAttrStatusNumber) {
                result.setLong(cell.getLong());
            } else if (status->colCnt() >= statusColumn) {
                result.assignRef(cell);
                result.makeOwnCopy();
            } else {
                result.setEmpty(fftCharacter, 0);
            }
            return;
        }
        if (operation == kAttrAssign) {
            fldval parameter;
            call.parameter(1, parameter);
            // The columns are added only when the list may be written, and the cell is stored only
            // once they exist. Any failure along the way answers false and reports no change.
            const bool ok = access.writable() && ensureStatusColumns(*status)
                && status->putColVal(row, statusColumn, parameter) == 0;
            if (ok)
                access.changed();
            setBoolean(result, ok);
            return;
        }
        break;
    }
    default:
        break;
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}

// ---------------------------------------------------------------- tracked row part item

bool tListEntryPartItem::writeIndexStep(qlong capacity, qbyte* buffer, qlong& position)
{
    return writeNumberStep(capacity, buffer, position, 7, implicitStep, 1, column, false);
}

// Like the tracked row, a part keeps only numbers (row, column, and which of the present or old
// values is meant) and looks up the list at each call. A chain that does not have the expected
// levels, or a list without tracking, goes to the generic evaluation.
void tListEntryPartItem::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    // Up the chain: the step [360] or [361], the tracked row, the group
    // [350], then the item that names the list.
    tNotationItem* step = validParent();
    tNotationItem* entry = step ? step->validParent() : nullptr;
    tNotationItem* group = entry && entry->kind == kItemListEntry ? entry->validParent() : nullptr;
    tNotationItem* namer = group && group->id == kAttrTrackedRows ? group->validParent() : nullptr;
    ListAccess access;
    if (detail != 0 || !namer || !access.open(*namer) || !access.list()->tracking()) {
        evaluateGeneric(attribute, operation, detail, call, result);
        return;
    }
    trackList& tracking = *access.list()->tracking();
    // Both numbers are tested again, since rows or columns may have gone after the item was made.
    const bool present = row >= 1 && row <= tracking.storedRowCount() && column >= 1 && column <= tracking.colCnt();
    switch (attribute) {
    case kAttrValue:
        if (operation == kOperationRead) {
            result.reset();
            // A missing cell and an unreadable one look the same to the caller: an empty character
            // value.
            if (!present || !partValue(tracking, which, row, column, result))
                result.setEmpty(fftCharacter, 0);
            return;
        }
        break;
    case kAttrName:
        if (operation == kOperationRead) {
            const std::vector<qchar> name = columnName(tracking, column);
            setTextValue(result, name.data(), static_cast<qlong>(name.size()));
            return;
        }
        break;
    case kAttrType:
    case kAttrSubtype:
    case kAttrLength:
        // Only the column is tested here, because its type and length come from the list's
        // definition and can be told even when the row is gone.
        if (operation == kOperationRead && column >= 1 && column <= tracking.colCnt()) {
            const crbFieldInfo info = tracking.getColInfo(column);
            reportTypeAttribute(attribute, info.type, info.subtype, info.length, result);
            return;
        }
        break;
    case kAttrAssignable:
        // A cell reached this way can be read but not assigned, whatever the row or column.
        setBoolean(result, false);
        return;
    case kAttrGroup:
        if (operation == kOperationRead) {
            // The group of a part is the step [360] or [361] above it, handed out as a copy of
            // that chain.
            setItemReference(result, deepClone(step), true);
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
    case kAttrCurrentLine:
        if (operation == kOperationRead) {
            result.reset();
            // This is the number among all tracked rows, with hidden and deleted ones counted, not
            // the position among the visible rows.
            result.setLong(row);
            return;
        }
        break;
    default:
        break;
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}
