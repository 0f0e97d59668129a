#pragma once

// Shared by the list notation files (list_notation.cpp: the helpers, the
// column group and the line attributes; list_attributes.cpp: the table of
// list attributes; list_items.cpp: the column, line and cell items;
// list_tracked_rows.cpp: the change-tracking actions and the tracked-row
// items): attribute ids, the list access and the helpers they share.

#include <memory>
#include <vector>

#include "list_notation.h"
#include "notation_item.h"
#include "notation_root.h"
#include "notation_steps.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"
#include "variables.h"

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
    ~ListAccess()
    {
        if (m_registered) {
            for (size_t i = g_openAccesses.size(); i > 0; --i) {
                if (g_openAccesses[i - 1] == this) {
                    g_openAccesses.erase(g_openAccesses.begin() + static_cast<std::ptrdiff_t>(i - 1));
                    break;
                }
            }
        }
        if (!m_changed)
            return;
        // Innermost first: each list goes back into the cell it came from,
        // down to the lists shared with an outer access. A cell that
        // refuses the list (a fixed-size row it no longer fits) stops the
        // write-back there: the lists outside stay as they were.
        for (size_t depth = m_cells.size(); depth > m_sharedSteps; --depth) {
            const CellStep& step = m_steps[depth - 1];
            lsttype* outer = m_lists[depth - 1];
            if (!outer || outer->putColVal(step.row, step.column, *m_cells[depth - 1]) != 0)
                return;
        }
        if (m_outer) {
            m_outer->m_changed = true;
            return;
        }
        if (m_variable)
            writeBack();
    }

    bool open(tNotationItem& namer)
    {
        std::vector<std::pair<qshort, qlong>> steps;
        tNotationItem* at = &namer;
        while (at && at->kind == kItemListCell) {
            auto* cell = static_cast<tListCellItem*>(at);
            steps.emplace_back(cell->column, cell->line);
            if (static_cast<int>(steps.size()) > kMaxListIndexSteps)
                return false;
            at = at->validParent();
            if (at && at->kind == kItemListLine)
                at = at->validParent();
        }
        if (!at)
            return false;
        lsttype* list = nullptr;
        if (at->kind == kItemVariable) {
            m_reference = static_cast<tVariableItem*>(at)->reference();
            m_variable = true;
            for (size_t i = g_openAccesses.size(); i > 0 && !m_outer; --i)
                if (g_openAccesses[i - 1]->m_reference.sameVariableAs(m_reference))
                    m_outer = g_openAccesses[i - 1];
            g_openAccesses.push_back(this);
            m_registered = true;
            if (m_outer) {
                list = m_outer->m_lists.empty() ? nullptr : m_outer->m_lists[0];
            } else {
                m_reference.read(m_holder);
                // Only a list the local owns is written back in place.
                if (fldval* cell = plainLocalCell(m_reference, qfalse); cell && cell->owned)
                    m_live = listOf(*cell);
                list = prepared(m_holder);
            }
        } else if (at->kind == kItemValue) {
            list = prepared(static_cast<tValueItem*>(at)->value);
        } else {
            return false;
        }
        m_lists.push_back(list);
        bool sharing = m_outer != nullptr;
        for (auto step = steps.rbegin(); list && step != steps.rend(); ++step) {
            const qlong row = step->second == 0 ? (list->isRow() ? 1 : list->curRow()) : step->second;
            if (row < 1 || row > list->rowCnt() || step->first < 1 || step->first > list->colCnt())
                return false;
            const size_t depth = m_steps.size();
            m_steps.push_back(CellStep { step->first, row });
            // The outer access's list of the same cell, while the steps
            // are the same.
            sharing = sharing && depth < m_outer->m_steps.size() && depth + 1 < m_outer->m_lists.size()
                && m_outer->m_steps[depth].column == step->first
                && m_outer->m_steps[depth].row == row;
            if (sharing) {
                list = m_outer->m_lists[depth + 1];
                m_cells.push_back(nullptr);
                m_lists.push_back(list);
                m_sharedSteps = m_steps.size();
                continue;
            }
            // The cell's list is copied: the one in the list's row buffer
            // goes when another row is loaded.
            // A cell of a list column that holds no list yet (a new
            // column's cell: an empty list is stored as an empty cell)
            // gets an empty list, stored into the cell when it changes.
            auto cell = std::make_unique<fldval>();
            if (list->getColVal(row, step->first, fftCharacterArgument, 255, *cell) != 0 || !cell->makeOwnCopy())
                return false;
            list = prepared(*cell);
            m_cells.push_back(std::move(cell));
            m_lists.push_back(list);
        }
        m_list = list;
        return m_list != nullptr;
    }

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
    static lsttype* prepared(fldval& value)
    {
        if (value.type == fftList && !listOf(value)) {
            auto* made = new (std::nothrow) lsttype(listOrdinary);
            if (made)
                value.setList(made, qtrue, qfalse);
        }
        return listOf(value);
    }

    void writeBack()
    {
        lsttype* copy = m_lists.empty() ? nullptr : m_lists[0];
        if (m_live && copy) {
            fldval* cell = plainLocalCell(m_reference, qtrue);
            if (cell && cell->owned && listOf(*cell) == m_live && m_live->assign(*copy) == kListOk)
                return;
        }
        m_reference.assign(m_holder);
    }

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
tNotationItem* makeCellItem(lsttype& list, qshort column, qlong line, tNotationItem* parent);
bool rebuildColumns(lsttype& list, const std::vector<qshort>& order, const crbFieldInfo& added, const strxxx* addedName,
    qshort redefined = 0, const crbFieldInfo* redefinition = nullptr);
bool writeColumnNameStep(tNotationItem& item, qshort column, qbyte textFlagB, qlong capacity, qbyte* buffer,
    qlong& position);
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
bool trackedAction(lsttype& list, qshort action, qlong onlyRow = 0);
void showRowsByStatus(lsttype& list, qlong mask);
bool trackedRowsGroup(
    lsttype& list, tNotationItem& namer, qshort operation, qshort detail, tItemCall& call, fldval& result);
bool partValue(trackList& tracking, qbyte which, qlong row, qshort column, fldval& out);
void rowValues(lsttype& list, qbyte which, qlong row, fldval& result);
bool ensureStatusColumns(lsttype& status);

} // namespace listnotation
