#pragma once

// Shared by the list notation files (list_access.cpp: the list access;
// list_notation.cpp: the helpers, the column group and the line
// attributes; list_attributes.cpp: the table of list attributes;
// list_items.cpp: the column, line and cell items; list_tracked_rows.cpp:
// the change-tracking actions and the tracked-row items): attribute ids,
// the list access and the helpers they share.

#include <memory>
#include <vector>

#include "notation/list_notation.h"
#include "notation/notation_item.h"
#include "notation/notation_root.h"
#include "notation/notation_steps.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"
#include "values/variables.h"

namespace listnotation {

// The constants of a tracked row's status.
constexpr qlong kFirstRowStatusConstant = 720;
constexpr qlong kLastRowStatusConstant = 724;

// Attributes of lists, lines and columns.
enum : qshort {
    kAttrAddEnd = 44,
    kAttrAddBefore = 45,
    kAttrAddAfter = 46,
    kAttrRemove = 49,
    kAttrSelected = 507,
    kAttrLineCount = 620,
    kAttrRowMaximum = 621,
    kAttrCurrentLine = 622,
    kAttrColumnCount = 623,
    kAttrColumns = 624,
    kAttrClear = 627,
    kAttrCopyDefinition = 629,
    kAttrColumnsFromVariables = 626,
    kAttrFillLine = 636,
    kAttrFillLineNotify = 637,
    kAttrDeduplicate = 639,
    kAttrColumnType = 441,
    kAttrTracked = 340,
    // The change-tracking actions: accept (keep) or undo the changes of
    // deleted, inserted or updated rows, or of all three.
    kAttrAcceptDeleted = 341,
    kAttrAcceptInserted = 342,
    kAttrAcceptUpdated = 343,
    kAttrAcceptAll = 344,
    kAttrUndoDeleted = 345,
    kAttrUndoInserted = 346,
    kAttrUndoUpdated = 347,
    kAttrUndoAll = 348,
    kAttrListTypeFixed = 625,
    kAttrMerge = 635,
    kAttrTrackedRows = 350,
    kAttrRowStatus = 356,
    kAttrRowVisible = 357,
    kAttrVisibleRow = 358,
    kAttrLowStatusBits = 359,
    kAttrFillFromList = 638,
    kAttrShowByStatus = 349,
    kAttrColumnSubtype = 600,
    kAttrColumnLength = 601,
    kAttrDefineFromVariables = 609,
    kAttrColumnBinding = 443,
    kAttrPresentValues = 360,
    kAttrOldValues = 361,
    kAttrStatusNumber = 362,
    kAttrStatusValue = 363,
};

// The cell of an ordinary local (no reference parameter, no bound line),
// or null.
fldval* plainLocalCell(const tVarRef& reference, qbool forUpdate);

class ListAccess;
// The accesses to variables' lists open now, the newest last.
extern std::vector<ListAccess*> g_openAccesses;

// The list that an item names, found again through the chain. A variable's
// list is a copy, written back when it changed; a value item's list is
// changed in place. A list held in a cell of another list is a copy of the
// cell's list: when it changed, it is stored back into its cell, and that
// list into its own cell, up to the variable or value at the root.
//
// Accesses nest: a write through a reference cell of the list reaches the
// same variable again while the outer access still holds its copy. The
// inner access then works on the outer one's lists (its root and the
// cells' lists on the steps both take) and hands its change to the outer
// access, whose write-back carries both; writing the variable from the
// inner one would be undone by the outer's older copy.
//
// An ordinary local's list is written back into the list the local holds
// (its content replaced), not swapped for another list: a caller may be
// working on that list (a write through one of its own reference cells
// that leads back to it) and must not find it gone.
class ListAccess {
public:
    ListAccess() = default;
    ListAccess(const ListAccess&) = delete;
    ListAccess& operator=(const ListAccess&) = delete;
    // Writes a changed list back (list_access.cpp).
    ~ListAccess();

    // Finds the list the item names; false when it names none.
    bool open(tNotationItem& namer);
    // As open, but the list of an ordinary local or instance variable is
    // the variable's own, not a copy, for a read that runs nothing before
    // it is done (no parameter, no method) and changes nothing. Where the
    // variable's list cannot be read in place (an access to it is open, a
    // bound line, a reference parameter), the same as open. With a column,
    // only a column of plain values (text, number, integer, boolean, date)
    // is read in place: a cell of any other kind is rebuilt into the row
    // that holds it when read, which must not be the variable's own.
    bool openForReading(tNotationItem& namer, qshort column = 0);
    // For a verb that changes a list (adding, removing, merging, clearing
    // lines), called with its parameters evaluated already: the list an
    // ordinary local owns, or the one an instance variable of the running
    // method's form holds in the form's row of them (loaded for a change),
    // changed where it lies instead of through a copy written back, when
    // the list keeps only its rows (no change tracking). A list whose rows
    // another holder shares (a copy of it) takes rows of its own at the
    // first change, as any list does. False, with nothing opened, where
    // the copy and write-back must be used (open).
    bool openInPlace(tNotationItem& namer, const tItemCall& call);

    lsttype* list() const { return m_list; }
    void changed() { m_changed = true; }
    bool writable() const { return m_list != nullptr; }

    static lsttype* listOf(fldval& value)
    {
        if (value.type == fftList && value.kind == kStoreList && value.data.list)
            return value.data.list;
        return nullptr;
    }

private:
    struct CellStep {
        qshort column;
        qlong row;
    };

    // The list of a variable's or value's value. A list variable that holds
    // no list yet (an empty list value) gets an empty list of its own,
    // written back when it changes.
    static lsttype* prepared(fldval& value);
    void writeBack();

    fldval m_holder;
    // The cells' lists as copies (null where an outer access's is used),
    // their steps, and the lists from the root inwards.
    std::vector<std::unique_ptr<fldval>> m_cells;
    std::vector<CellStep> m_steps;
    std::vector<lsttype*> m_lists;
    size_t m_sharedSteps = 0;
    tVarRef m_reference;
    bool m_variable = false;
    bool m_registered = false;
    bool m_changed = false;
    ListAccess* m_outer = nullptr;
    // The list an ordinary local held when it was read.
    lsttype* m_live = nullptr;
    // The variable's own list is the one changed (openInPlace), and for an
    // instance variable the form's row of them and the variable's column.
    bool m_inPlace = false;
    lsttype* m_ivarRow = nullptr;
    qshort m_ivarColumn = 0;
    lsttype* m_list = nullptr;
};

void setBoolean(fldval& value, bool on);
void setEmptyCharacter(fldval& value);
bool sameName(const strxxx& a, const std::vector<qchar>& b);
tNotationItem* namerOf(tNotationItem& item);
std::vector<qchar> columnName(lsttype& list, qshort column);
qshort columnByName(lsttype& list, const std::vector<qchar>& name);
qshort columnOfParameter(lsttype& list, fldval& parameter);
qlong lineOf(lsttype& list, qlong line);
tNotationItem* makeColumnItem(qshort column, tNotationItem* parent);
tNotationItem* makeLineItem(qlong line, tNotationItem* parent);
tNotationItem* makeCellItem(bool listIsRow, qshort column, qlong line, tNotationItem* parent);
bool rebuildColumns(lsttype& list, const std::vector<qshort>& order, const crbFieldInfo& added, const strxxx* addedName,
    qshort redefined = 0, const crbFieldInfo* redefinition = nullptr);
bool writeColumnNameStep(
    tNotationItem& item, qshort column, qbyte textFlagB, qlong capacity, qbyte* buffer, qlong& position);
bool fillLine(lsttype& list, qlong row, tItemCall& call, qlong first);
qlong lineOfParameter(lsttype& list, tItemCall& call, qlong n);
bool findLine(lsttype& list, qlong start, bool selectedOnly, bool backwards, qlong& found);
bool parameterFlag(tItemCall& call, qlong n);
qlong columnParameter(tItemCall& call);
bool columnGroup(
    ListAccess& access, tNotationItem& namer, qshort operation, qshort detail, tItemCall& call, fldval& result);
lsttype* listParameter(tItemCall& call, qlong n, fldval& holder);
bool lineAttribute(
    ListAccess& access, lsttype& list, qlong row, qshort attribute, qshort operation, tItemCall& call, fldval& result);
// complete (when given) is cleared when a row's status could not be
// changed for want of memory.
bool trackedAction(lsttype& list, qshort action, qlong onlyRow = 0, bool* complete = nullptr);
// False when a row's status could not be changed for want of memory.
bool showRowsByStatus(lsttype& list, qlong mask);
bool trackedRowsGroup(
    lsttype& list, tNotationItem& namer, qshort operation, qshort detail, tItemCall& call, fldval& result);
bool partValue(trackList& tracking, qbyte which, qlong row, qshort column, fldval& out);
void rowValues(lsttype& list, qbyte which, qlong row, fldval& result);
bool ensureStatusColumns(lsttype& status);

} // namespace listnotation
