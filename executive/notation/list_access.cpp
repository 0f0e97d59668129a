// The list access: the list a notation item names, found again through
// its chain (a variable's or value's list, or a list held in a cell of one)
// and written back to where it came from when it changed.

#include "notation/list_notation_internal.h"

#include <cstddef>
#include <new>

#include "tulbmain/tulb_executive.h"
#include "values/method_frame.h"

namespace listnotation {

// The accesses to variables' lists open now, the newest last.
std::vector<ListAccess*> g_openAccesses;

ListAccess::~ListAccess()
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
    if (m_inPlace) {
        // The variable's row is marked as the write-back into it marks it;
        // the form learns that an instance variable changed.
        if (m_reference.scope != kScopeInstance) {
            plainLocalCell(m_reference, qtrue);
        } else if (m_ivarRow) {
            m_ivarRow->getValueRef(m_ivarColumn, qtrue);
            m_ivarRow->setListChanged(1);
            TULB_SetIvarAltered(m_reference.location.form, m_reference.location.object, m_reference.column, nullptr);
        }
        return;
    }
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

bool ListAccess::open(tNotationItem& namer)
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
            && m_outer->m_steps[depth].column == step->first && m_outer->m_steps[depth].row == row;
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

namespace {

bool g_changeInPlaceAllowed = true;
qulong g_changesInPlace = 0;

} // namespace

bool ListAccess::openInPlace(tNotationItem& namer, const tItemCall& call)
{
    if (!g_changeInPlaceAllowed || namer.kind != kItemVariable || m_list)
        return false;
    const tVarRef reference = static_cast<tVariableItem&>(namer).reference();
    for (const ListAccess* open : g_openAccesses)
        if (open->m_reference.sameVariableAs(reference))
            return false;
    const bool instance = reference.scope == kScopeInstance;
    // Only the instance variables of the form whose method runs.
    if (instance && (!call.location || reference.location.form != call.location->form))
        return false;
    const auto cellNow = [&]() -> fldval* {
        if (!instance)
            return plainLocalCell(reference, qfalse);
        qshort column = 0;
        crbtype* row = reference.instanceRow(column);
        m_ivarRow = static_cast<lsttype*>(row);
        m_ivarColumn = column;
        return row ? row->getValueRef(column, qfalse) : nullptr;
    };
    fldval* cell = cellNow();
    lsttype* list = cell && cell->owned && !cell->executive ? listOf(*cell) : nullptr;
    if (!list || list->tracking() || list->storageType() != listOrdinary || list->isRow())
        return false;
    m_reference = reference;
    m_variable = true;
    m_inPlace = true;
    g_openAccesses.push_back(this);
    m_registered = true;
    m_lists.push_back(list);
    m_list = list;
    ++g_changesInPlace;
    return true;
}

namespace {

bool plainColumn(lsttype& list, qshort column)
{
    if (column < 1 || column > list.colCnt())
        return false;
    switch (list.getColInfo(column).type) {
    case fftCharacter:
    case fftNumber:
    case fftInteger:
    case fftBoolean:
    case fftDate:
        return true;
    default:
        return false;
    }
}

} // namespace

bool ListAccess::openForReading(tNotationItem& namer, qshort column)
{
    if (namer.kind == kItemVariable) {
        const tVarRef reference = static_cast<tVariableItem&>(namer).reference();
        bool nested = false;
        for (const ListAccess* open : g_openAccesses)
            nested = nested || open->m_reference.sameVariableAs(reference);
        fldval* cell = nested ? nullptr : reference.cellInPlace();
        lsttype* list = cell ? listOf(*cell) : nullptr;
        if (list && (column == 0 || plainColumn(*list, column))) {
            m_list = list;
            return true;
        }
    }
    return open(namer);
}

lsttype* ListAccess::prepared(fldval& value)
{
    if (value.type == fftList && !listOf(value)) {
        auto* made = new (std::nothrow) lsttype(listOrdinary);
        if (made)
            value.setList(made, qtrue, qfalse);
    }
    return listOf(value);
}

void ListAccess::writeBack()
{
    lsttype* copy = m_lists.empty() ? nullptr : m_lists[0];
    if (m_live && copy) {
        fldval* cell = plainLocalCell(m_reference, qtrue);
        if (cell && cell->owned && listOf(*cell) == m_live && m_live->assign(*copy) == kListOk)
            return;
    }
    m_reference.assign(m_holder);
}

} // namespace listnotation

qulong listChangesInPlace()
{
    return listnotation::g_changesInPlace;
}

void setListChangeInPlace(bool allowed)
{
    listnotation::g_changeInPlaceAllowed = allowed;
}
