/*
 * Shows a list as a grid and edits one cell at a time through child editors that sit over the
 * current cell. Notifications arriving in gridMessage choose the editor for the current cell, load
 * it from the list, place and show it, and commit its value back to the list. Grid rows count from
 * 1 and include heading rows, so the list row is the grid row minus m_fixedRowCount. A commit
 * writes to m_currentRow and m_currentColumn, so it has to run while these still name the cell
 * that was edited. Mouse presses, check box toggles and commits also share the click flags in
 * gridState(). Fitted row heights are cached, and dropped when cells or the layout change.
 */
#include "data_grid_field.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "component_common.h"
#include "data_grid_editors.h"
#include "data_grid_internal.h"
#include "popup_list.h"
#include "tulbgui/borders.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/pictures.h"
#include "tulbgui/styled_text.h"
#include "tulbgui/window_components.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extres.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

using namespace data_grid;

DataGridField::DataGridField(HWND window)
    : StringGridField(window, kDataGridId)
{
    m_layoutColumnCount = m_columnCount;
    m_defaultColumnWidth = 34;
    m_componentId = kDataGridId;
    // Row and column numbers start at 1. When heading rows come or go, afterFixedRowsChanged
    // shifts the current row along with them.
    m_currentRow = 1;
    m_currentColumn = 1;
    m_rowResize = 0;
    m_falseText = resourceText(kTextFalse);
    m_trueText = resourceText(kTextTrue);
}

DataGridField::~DataGridField()
{
    if (m_linePen)
        GDIdeleteObject(m_linePen);
}

bool DataGridField::namedList(const GridExtentRecord* record, EXTqlist& out)
{
    // Finds the choice list a column names, as a variable in the context kept from the last
    // message or attach that carried an object. The result is false without a record, a name, a
    // context or a list in the variable, and newChoiceList then falls back to an empty list.
    if (!record || record->listName.empty() || !m_nameContext)
        return false;
    str255 name;
    // A str255 holds at most 255 characters, so a longer name is cut before the lookup.
    for (const char32_t c : record->listName.substr(0, 255))
        name.concat(static_cast<qulong>(c), 2);
    // Without a variable of that name (or a runtime that offers none) the
    // wrapper holds an empty cell of its own.
    EXTfldval variable(name, 0, static_cast<locptype*>(m_nameContext));
    if (!variable.isList())
        return false;
    variable.getList(&out, 1);
    return out.getLstPtr() != nullptr;
}

// ---------------------------------------------------------------- columns

qshort DataGridField::mappedColumn(qlong column)
{
    // Turns a grid column into a list column, with 0 meaning that no list column stands behind it.
    // A layout record may point elsewhere: if grid column 2 has listColumn 5, a list of six
    // columns gives 5 and a list of four gives 0. Callers test for 0 before they touch the list,
    // which also covers a missing list.
    if (!m_list || column < 1)
        return 0;
    qlong mapped = column;
    if (m_columnLayout) {
        if (const GridExtentRecord* record = shownRecord(column); record && record->listColumn > 0)
            mapped = record->listColumn;
    }
    return mapped <= m_list->colCnt() ? static_cast<qshort>(mapped) : qshort { 0 };
}

ffttype DataGridField::columnType(qlong column)
{
    const qshort mapped = mappedColumn(column);
    if (!mapped)
        return fftNone;
    ffttype type {};
    qshort subtype = 0;
    m_list->getColType(mapped, type, subtype);
    // A binary column with a picture format counts as a picture from here on, so it gets the
    // picture editor and its rows are fitted to the picture's height. The list itself still
    // reports the column as binary.
    if (type == fftBinary) {
        const GridExtentRecord* record = shownRecord(column);
        if (record && !record->pictureFormat.empty())
            return fftPicture;
    }
    return type;
}

GridExtentRecord* DataGridField::layoutRecord(qlong column)
{
    // Layout records are keyed from 0 while columns count from 1, so column 1 is record 0. Without
    // a column layout the answer is null even if records exist.
    return m_columnLayout ? m_columns.find(column - 1) : nullptr;
}

const GridExtentRecord* DataGridField::shownRecord(qlong column) const
{
    return m_columnLayout ? m_columns.find(column - 1) : nullptr;
}

GridExtentRecord& DataGridField::designRecord()
{
    // A negative design column means the first one. A missing record is added at the default
    // width, so the caller can write to the result without a check.
    const qlong index = std::max<qlong>(0, m_designColumn);
    if (GridExtentRecord* record = m_columns.find(index))
        return *record;
    return m_columns.add(index, m_defaultColumnWidth);
}

bool DataGridField::isColumnActive(qlong column)
{
    // A column without a record counts as active. This looks at the records whether or not a
    // layout is in use; columnIgnoresClicks adds that test.
    const GridExtentRecord* record = m_columns.find(column - 1);
    return !record || record->active;
}

bool DataGridField::columnIgnoresClicks(qlong column)
{
    return m_columnLayout && !isColumnActive(column);
}

void DataGridField::storedCell(qlong row, qlong column, EXTfldval& out)
{
    // The result is emptied first, so a row in the headings, a row past the list, an unmapped
    // column or a failed read leaves an empty character value. With one heading row, grid row 3
    // reads list row 2 and grid row 1 gives list row 0, which is refused.
    out.setEmpty(fftCharacter, 0);
    const qshort mapped = mappedColumn(column);
    const qlong listRow = row - m_fixedRowCount;
    if (!mapped || listRow < 1 || listRow > m_list->rowCnt())
        return;
    EXTfldval cell;
    if (m_list->getColVal(listRow, mapped, cell))
        out = cell;
}

void DataGridField::viewCell(qlong row, qlong column, EXTfldval& view)
{
    const qshort mapped = mappedColumn(column);
    const qlong listRow = row - m_fixedRowCount;
    // Unlike storedCell, this reads straight into the caller's value and empties it only when
    // there is no cell to read or the read fails.
    if (mapped && listRow >= 1 && listRow <= m_list->rowCnt() && m_list->getColVal(listRow, mapped, view))
        return;
    view.setEmpty(fftCharacter, 0);
}

void DataGridField::putCell(qlong row, qlong column, EXTfldval& value)
{
    const qshort mapped = mappedColumn(column);
    const qlong listRow = row - m_fixedRowCount;
    if (!mapped || listRow < 1 || listRow > m_list->rowCnt())
        return;
    m_list->putColVal(listRow, mapped, value);
    // The new value may wrap to another number of lines, so the row's cached height is dropped and
    // measured again when next asked for. Nothing is redrawn here; the callers invalidate the cell
    // themselves.
    forgetFittedHeight(row);
}

std::u32string DataGridField::headingText(qlong column)
{
    // Once the grid has headings of its own, the list's column names are no longer used: with two
    // headings, column 3 gets an empty heading, not the name from the list.
    if (!m_headings.empty())
        return static_cast<size_t>(column) <= m_headings.size() && column >= 1
            ? m_headings[static_cast<size_t>(column - 1)]
            : std::u32string();
    const qshort mapped = mappedColumn(column);
    if (!mapped)
        return {};
    str255 name;
    m_list->getCol(mapped, name);
    std::u32string out;
    for (qshort i = 1; i <= name.length(); ++i)
        out.push_back(static_cast<char32_t>(name[i]));
    return out;
}

void DataGridField::cellValue(qlong row, qlong column, EXTfldval& out)
{
    // Builds the value a cell displays, which can differ from what the list holds. Heading cells
    // exist only in row 1 and never reach the list.
    if (m_fixedRowCount && row == 1) {
        setValueText(out, truncated(headingText(column)));
        return;
    }
    EXTfldval stored;
    storedCell(row, column, stored);
    const ffttype type = columnType(column);
    if (type == fftBoolean) {
        qbyte ok = 0;
        // A null boolean is read as 0 and so shows the false text; the value 2 is what counts as
        // true.
        const qshort flag = stored.isNull() ? 0 : stored.getBool(&ok);
        setValueText(out, flag == 2 ? m_trueText : m_falseText);
        return;
    }
    // These go out as stored, not turned into text: pictures have no text to show, and a date
    // keeps its type when a display format is set. A date without a format falls through to plain
    // text below.
    if (type == fftCharacter || type == fftPicture || (type == fftDate && m_displayFormat)) {
        out = stored;
        return;
    }
    if (type == fftList || stored.isList()) {
        EXTqlist inner;
        stored.getList(&inner, 0);
        if (!inner.getLstPtr() || inner.rowCnt() == 0) {
            setValueText(out, resourceText(kTextEmpty));
            return;
        }
        const qlong line = inner.getCurRow() > 0 ? inner.getCurRow() : 1;
        EXTfldval first;
        if (inner.getColVal(line, 1, first) && !first.isList())
            setValueText(out, valueText(first));
        else
            out.setEmpty(fftCharacter, 0);
        return;
    }
    setValueText(out, valueText(stored));
}

// ---------------------------------------------------------------- editors

void DataGridField::createEditors()
{
    // The editors are child windows of the cell pane and can't be made before it exists.
    // m_editorsReady is set last; until then commit stores nothing and chooseEditor doesn't park
    // an editor.
    if (!m_cellPane)
        return;
    EditorSetup setup;
    setup.fieldWindow = m_window;
    setup.fill = m_foreColor;
    setup.textSpec = m_textSpec;
    setup.fitRowsToContent = m_fitRowsToContent != 0;
    setup.allowPictureClipboard = m_allowPictureClipboard != 0;
    m_editors.create(*this, m_cellPane, setup);
    m_editorsReady = 1;
}

EditedCell DataGridField::editedCell()
{
    EditedCell cell;
    cell.row = m_currentRow;
    cell.column = m_currentColumn;
    cell.type = columnType(m_currentColumn);
    cell.record = layoutRecord(m_currentColumn);
    cell.kind = cell.record ? cell.record->editorKind : ColumnEditorKind::ByType;
    // The list's own type is kept beside cell.type because the two can differ: a binary column
    // with a picture format has type fftPicture and listType fftBinary. Both list fields keep
    // their initial values when the column isn't mapped.
    if (const qshort mapped = mappedColumn(m_currentColumn))
        m_list->getColType(mapped, cell.listType, cell.listSubtype);
    return cell;
}

EXTqlist* DataGridField::newChoiceList(const EditedCell& cell)
{
    // The wrapper starts without a list: a copy handed to it replaces its
    // pointer without freeing what it held.
    auto* choices = new (std::nothrow) EXTqlist();
    if (!choices)
        return nullptr;
    EXTfldval stored;
    storedCell(cell.row, cell.column, stored);
    // A list cell offers the list it holds, unless its column is a combo, where the cell holds the
    // text and the choices come from the named list as for other cells. A failed lookup is not
    // reported here; it shows as a missing list pointer below.
    if (cell.type == fftList && cell.kind != ColumnEditorKind::Combo) {
        if (stored.isList())
            stored.getList(choices, 1);
    } else {
        namedList(cell.record, *choices);
    }
    // An editor is given an empty list in preference to none, so null is returned only when memory
    // runs out. The caller owns the list it gets.
    if (!choices->getLstPtr())
        *choices = EXTqlist(listOrdinary);
    if (!choices->getLstPtr()) {
        delete choices;
        return nullptr;
    }
    return choices;
}

void DataGridField::chooseEditor(bool activate)
{
    // Picks the editor in two steps, first by the column's type and then by the editor kind in its
    // layout record, which wins over the type. The text editor is the starting choice and serves
    // the types not named here.
    GridCellEditor* chosen = m_editors.text();
    bool readOnly = false;
    bool checkBox = false;
    const ffttype type = columnType(m_currentColumn);
    if (type == fftItemReference) {
        readOnly = true;
    } else if (type == fftBoolean) {
        chosen = m_editors.dropList();
        checkBox = m_boolAsCheck != 0;
    } else if (type == fftPicture) {
        chosen = m_editors.picture();
    } else if (type == fftList) {
        // With row highlighting on, a list cell stays with the text editor and is read-only, so no
        // popup is offered.
        if (m_highlightRow) {
            readOnly = true;
        } else {
            chosen = m_editors.dropList();
        }
    }
    if (const GridExtentRecord* record = layoutRecord(m_currentColumn)) {
        if (record->editorKind == ColumnEditorKind::Icon) {
            chosen = m_editors.picture();
        } else if (record->editorKind == ColumnEditorKind::Combo) {
            chosen = m_editors.combo();
        } else if (record->editorKind == ColumnEditorKind::DropList) {
            chosen = m_editors.dropList();
            // A column set to use a drop list shows one even for booleans displayed as check
            // boxes, so check box mode is switched off again.
            checkBox = false;
        }
    }
    if (DataGridDropListEditor* dropList = m_editors.dropList(); dropList && chosen == dropList)
        dropList->setCheckBoxMode(checkBox);
    // The accessors for the other editors may give null, and the text editor then takes over the
    // cell.
    if (!chosen)
        chosen = m_editors.text();
    // An editor that stays active while it shows over the current cell
    // (an active editor without the focus shows only there) stays where
    // it is: the focus may come back with a press on it (its form was left
    // and shown again), which goes on to the editor, and the moves after
    // the press are taken where the editor is.
    const bool shownOverCell
        = chosen == m_editors.active() && WNDisWindowVisible(chosen->editorWindow()) && !chosen->field().hasFocus();
    // The focus goes with the cell from one editor to the next.
    bool passFocus = false;
    if (GridCellEditor* previous = m_editors.active(); chosen != previous) {
        if (previous) {
            // The old editor is hidden and loses the focus before the new one becomes active.
            // passFocus remembers that it had the focus, and the new editor takes it at the end,
            // once it has its look and position.
            hideEditor();
            if (previous->field().hasFocus()) {
                passFocus = true;
                previous->field().focusOut();
            }
        }
        m_editors.setActive(chosen);
    }
    const qbyte flags = m_fieldFlags;
    // The disabled flag is raised just while syncEditor works out the look, then the saved flags
    // are put back. Leaving it set would disable the whole grid and not just this cell.
    if (readOnly)
        m_fieldFlags |= kFieldDisabled;
    syncEditor();
    m_fieldFlags = flags;
    GridCellEditor* active = m_editors.active();
    if (activate && m_editorsReady && !isDesign() && m_currentRow <= m_rowCount && active && !shownOverCell) {
        // The editor is parked just outside its own rectangle while it has
        // the focus; painting shows it over the current cell.
        HWND window = active->editorWindow();
        qrect rect {};
        WNDgetWindowRect(window, &rect);
        WNDmapWindowRect(nullptr, m_cellPane, &rect);
        // Window rectangles include their right and bottom pixels, hence the + 1. An editor from x
        // 100 to 179 is 80 wide and moves to 20, so it ends at 99, just left of where it stood;
        // the vertical move works the same way.
        const qlong width = rect.right - rect.left + 1;
        const qlong height = rect.bottom - rect.top + 1;
        WNDsetWindowPos(window, nullptr, static_cast<int>(rect.left - width), static_cast<int>(rect.top - height),
            static_cast<int>(width), static_cast<int>(height), kParkFlags);
    }
    if (passFocus && active && !active->field().hasFocus())
        active->takeFocusFromEditor();
}

void DataGridField::syncEditor()
{
    GridCellEditor* active = m_editors.active();
    if (!active)
        return;
    // Works out colours, alignment and editability for the current cell and hands them to the
    // active editor. With a layout in use, a column without a record gets one here at the default
    // width.
    GridExtentRecord* record = nullptr;
    if (m_columnLayout) {
        record = m_columns.find(m_currentColumn - 1);
        if (!record)
            record = &m_columns.add(m_currentColumn - 1, m_defaultColumnWidth);
    }
    CellLook look;
    look.textSpec = m_textSpec;
    look.back = record && record->backColor != kColorGridDefault ? record->backColor : m_foreColor;
    look.text = record && record->textColor != kColorGridDefault ? record->textColor : m_textSpec.textColor;
    // With a layout the column's editable setting decides; without one the state of the field
    // does. An inactive field makes the editor read-only in both cases.
    look.readOnly = m_columnLayout ? (record && !record->editable) : isInactive();
    if (isInactive())
        look.readOnly = true;
    if (m_highlightRow) {
        look.readOnly = true;
        look.back = kColorHighlight;
        look.text = kColorHighlightText;
    }
    // A null boolean can't be toggled: toggleCheckBox leaves it alone, and the editor is made
    // read-only to match.
    if (m_boolAsCheck && columnType(m_currentColumn) == fftBoolean) {
        EXTfldval stored;
        storedCell(m_currentRow, m_currentColumn, stored);
        if (stored.isNull())
            look.readOnly = true;
    }
    look.align = record ? record->align : 0;
    HWND window = active->editorWindow();
    const qulong style = WNDgetWindowLong(window, GWL_STYLE);
    // A disabled window takes no mouse or keyboard input, so with row highlighting the editor only
    // displays its cell. The style is cleared again when highlighting is off, as the same editor
    // window is reused from cell to cell.
    WNDsetWindowLong(window, GWL_STYLE, m_highlightRow ? (style | WS_DISABLED) : (style & ~WS_DISABLED));
    active->applyLook(look);
    active->field().redraw();
}

void DataGridField::hideEditor()
{
    if (GridCellEditor* active = m_editors.active())
        WNDshowWindow(active->editorWindow(), SW_HIDE);
}

void DataGridField::loadEditor()
{
    syncCounts();
    GridCellEditor* active = m_editors.active();
    // A press that enters a check box cell also flips it. The flip comes before the load, so the
    // editor picks up the new value; the other way round it would show the old one and could store
    // it back.
    if (gridState().clickFlag && active && active->togglesOnEntry())
        toggleCheckBox(m_currentRow, m_currentColumn);
    if (active)
        active->load(editedCell());
}

void DataGridField::editorValueInto(EXTfldval& out)
{
    // Emptied first, so the result is an empty character value when there is no active editor or
    // the editor has nothing to give.
    out.setEmpty(fftCharacter, 0);
    if (GridCellEditor* active = m_editors.active())
        active->shownValueInto(out);
}

void DataGridField::toggleCheckBox(qlong row, qlong column)
{
    // A column without a layout record is not toggled, since nothing marks it as editable.
    const GridExtentRecord* record = m_columns.find(column - 1);
    if (!record || !record->editable)
        return;
    EXTfldval stored;
    storedCell(row, column, stored);
    if (stored.isNull())
        return;
    // Booleans hold 2 for true and 1 for false.
    qbyte ok = 0;
    EXTfldval flipped;
    // A stored 2 becomes 1; 1, or any other non-null value, becomes 2.
    flipped.setBool(stored.getBool(&ok) == 2 ? 1 : 2);
    putCell(row, column, flipped);
    GridProcessState& state = gridState();
    // Clearing clickFlag keeps the same press from flipping a second cell or the same one again,
    // as both loadEditor and commit test it. rowClickFlag tells mouse() to send the click event
    // once the press has been handled.
    state.clickFlag = 0;
    state.rowClickFlag = 1;
    m_dataChange = 2;
    invalidateCell(row, column, false);
}

qlong DataGridField::commit(const qlong* target)
{
    GridCellEditor* active = m_editors.active();
    if (!active)
        return 0;
    GridProcessState& state = gridState();
    // While a cell change is already under way, the call reports success without sending the event
    // or storing anything again.
    if (state.cellChangeDepth != 0)
        return 1;
    // This concerns the cell being entered, not the one being left: its row comes from target and
    // its column from pendingColumn. The toggle clears clickFlag, so loadEditor won't flip the
    // cell back.
    if (m_editorsReady && state.clickFlag && m_boolAsCheck && target && columnType(state.pendingColumn) == fftBoolean)
        toggleCheckBox(target[0], state.pendingColumn);
    m_cellValue.setEmpty(fftCharacter, 0);
    if (!isDesign()) {
        editorValueInto(m_cellValue);
        EXTfldval values[6];
        // The event carries the column and row being left, the editor's text, the stored text, and
        // the column and row being entered. Leaving column 2 of row 3 for column 4 of row 5 sends
        // 2, 3, the two texts, 4 and 5. Without a target the last value is the current row.
        values[0].setLong(m_currentColumn);
        values[1].setLong(m_currentRow);
        setValueText(values[2], truncated(valueText(m_cellValue)));
        EXTfldval stored;
        storedCell(m_currentRow, m_currentColumn, stored);
        setValueText(values[3], truncated(valueText(stored)));
        values[4].setLong(state.pendingColumn);
        values[5].setLong(target ? target[0] : m_currentRow);
        ECOsendEvent(m_window, kEventCellChanging, values, 6, 1);
    }
    if (m_editorsReady) {
        // The editor is handed the shown value again after the event and before commitEditorValue
        // asks what to store, so the order of these two calls matters.
        if (!isDesign())
            active->retakeShownValue(m_cellValue);
        commitEditorValue(true);
    }
    return 1;
}

bool DataGridField::commitEditorValue(bool write)
{
    GridCellEditor* active = m_editors.active();
    // Heading rows have no list row behind them, so there is nothing to store. This method returns
    // true on each path; what happened shows in the list and in m_dataChange.
    if (!active || m_currentRow <= m_fixedRowCount)
        return true;
    EXTfldval value;
    switch (active->valueToStore(editedCell(), value)) {
    case CellStore::Nothing:
        return true;
    case CellStore::Redraw:
        invalidateCell(m_currentRow, m_currentColumn, false);
        return true;
    case CellStore::Value:
        break;
    }
    if (write) {
        // A stored value that differs makes the list changed for the web
        // client.
        EXTfldval old;
        storedCell(m_currentRow, m_currentColumn, old);
        // The old value has to be read before putCell overwrites it. Values are compared as text,
        // and the null test is added because a null and an empty value can have the same text.
        // Equal values are still written but don't mark the data as changed.
        if (valueText(old) != valueText(value) || old.isNull() != value.isNull())
            m_dataChange = 2;
        putCell(m_currentRow, m_currentColumn, value);
        invalidateCell(m_currentRow, m_currentColumn, false);
    }
    return true;
}

void DataGridField::positionEditor(const qrect& rect)
{
    GridCellEditor* active = m_editors.active();
    if (!active)
        return;
    // The text editor is reused for columns of different types, so its date format is set again at
    // each placement; 0 clears what an earlier date column left behind.
    if (DataGridTextEditor* text = m_editors.text())
        text->setDateFormat(columnType(m_currentColumn) == fftDate ? m_displayFormat : 0);
    active->moveTo(rect);
}

void DataGridField::showEditor()
{
    GridCellEditor* active = m_editors.active();
    if (!active)
        return;
    // Closing the editor through a notification sets this flag; showing the editor again clears
    // it.
    m_refocusPending = 0;
    WNDshowWindow(active->editorWindow(), SW_SHOW);
    active->shown();
}

void DataGridField::placeEditor(qrect cell, qlong row, qlong, qrect* clip)
{
    if (!m_cellPane)
        return;
    // Paints the cell's background and lines first, then loads, places and shows the editor on
    // top. The clip rectangle comes in screen coordinates and is mapped to the window it is used
    // in: the pane here and the editor below.
    HDC dc = WNDstartDraw(m_cellPane);
    beginCellDrawing(dc);
    int savedClip = 0;
    if (clip) {
        qrect local = *clip;
        WNDmapWindowRect(nullptr, m_cellPane, &local);
        savedClip = SaveDC(dc);
        GDIintersectClipRect(dc, &local);
    }
    const GridExtentRecord* record = layoutRecord(m_currentColumn);
    qcol back = record && record->backColor != kColorGridDefault ? record->backColor : m_foreColor;
    if (m_highlightRow && row == m_currentRow)
        back = kColorHighlight;
    qrect fill = cell;
    fill.right -= 1;
    fill.bottom -= 1;
    fillRect(dc, fill, back);
    // The lines go over the fill along the cell's right and bottom edges. For a cell with right
    // 100 and bottom 20 they run at x 99 and y 19, and the editor below ends at 98 and 18, so it
    // leaves them visible.
    void* pen = GDIcreatePen(1, lineColor(), 0);
    void* old = GDIselectObject(dc, pen);
    MoveToEx(dc, static_cast<int>(cell.left), static_cast<int>(cell.bottom - 1), nullptr);
    GDIlineTo(dc, static_cast<int>(cell.right - 1), static_cast<int>(cell.bottom - 1));
    GDIlineTo(dc, static_cast<int>(cell.right - 1), static_cast<int>(cell.top));
    // The old pen is selected back first, because a pen must not be deleted while it is still
    // selected into a drawing context.
    GDIselectObject(dc, old);
    GDIdeleteObject(pen);
    if (clip)
        RestoreDC(dc, savedClip);
    endCellDrawing(dc);
    WNDendDraw(m_cellPane, dc);
    qrect editorRect = cell;
    editorRect.right -= 2;
    editorRect.bottom -= 2;
    positionEditor(editorRect);
    // An editor that loads its cell once placed (a drop list or combo whose
    // popup is closed) may change with it, and is placed again; another is
    // placed once.
    if (GridCellEditor* active = m_editors.active(); active && active->reloadsWhenPlaced()) {
        loadEditor();
        positionEditor(editorRect);
    }
    showEditor();
    if (GridCellEditor* active = m_editors.active()) {
        HWND window = active->editorWindow();
        // Only the part of the editor under the clip is marked for repainting; without a clip it
        // is the whole editor.
        if (clip) {
            qrect local = *clip;
            WNDmapWindowRect(nullptr, window, &local);
            WNDinvalidateRect(window, &local);
        } else {
            WNDinvalidateRect(window, nullptr);
        }
    }
}

// ---------------------------------------------------------------- row heights

qlong DataGridField::rowHeightFor(qlong row, bool excludeCurrent)
{
    // Measures a row without consulting the cache. Heading rows, rows outside the grid and grids
    // that don't fit their rows get the default height, which is also the least a measured row can
    // have.
    if (!m_fitRowsToContent || row > m_rowCount || (m_fixedRowCount && row <= m_fixedRowCount) || row < 1)
        return m_defaultRowHeight;
    qlong height = m_defaultRowHeight;
    const qlong lineHeight = m_editors.measuring() ? std::max<qlong>(1, m_fontHeight) : m_fontHeight;
    for (qlong column = 1; column <= m_columnCount; ++column) {
        if (excludeCurrent && column == m_currentColumn)
            continue;
        const ffttype type = columnType(column);
        if (type == fftPicture) {
            // A picture raises the row to its height, up to a limit.
            EXTfldval stored;
            storedCell(row, column, stored);
            if (const qlong length = stored.getBinLen(); length > 0) {
                handle picture;
                picture.adopt(stored.getHandle(qbyte { 1 }));
                qrect bounds {};
                GDIpictGetBounds(picture, &bounds);
                picture.setSize(0);
                // Bounds include both edges, so top 0 and bottom 49 make 50 pixels. An empty cell,
                // or a picture without a positive height, leaves the row as it is.
                if (bounds.bottom > bounds.top)
                    height = std::max(height, std::min(bounds.bottom - bounds.top + 1, kMaxPictureHeight));
            }
            continue;
        }
        // Beyond pictures, only character and item reference columns can raise a row; numbers,
        // dates, booleans and lists leave it alone.
        if (type != fftCharacter && type != fftItemReference)
            continue;
        EXTfldval stored;
        storedCell(row, column, stored);
        const qlong lines = lineCountOf(valueText(stored), cellTextWidth(column));
        // The space above one line at the default height is kept, and the lines are added to it,
        // up to kMaxFittedLines. With a default height of 20, a font height and line height of 14
        // and three lines, this is 3 + 42 = 45, so the row becomes 46. One line needs 17, and the
        // row stays at 20.
        const qlong need = (m_defaultRowHeight - m_fontHeight) / 2 + std::min(lines, kMaxFittedLines) * lineHeight;
        if (need > height)
            height = need + 1;
    }
    return height;
}

void DataGridField::checkFittedBasis()
{
    // Gathers what the cached heights depend on apart from the cell contents, and drops all of
    // them when any of it has changed. fittedRowHeight doesn't check this itself, so its callers
    // run this first. A new dependency of rowHeightFor belongs in this list, or stale heights will
    // be used.
    std::vector<qulong> basis { static_cast<qulong>(m_fixedRowCount), static_cast<qulong>(m_columnCount),
        static_cast<qulong>(m_defaultRowHeight), static_cast<qulong>(m_fontHeight) };
    if (DataGridTextEditor* measuring = m_editors.measuring()) {
        const GDItextSpecStruct& look = measuring->textLook();
        // The font description is compared byte by byte, one entry per byte, so any change in it
        // counts as a change of basis.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&look.fnt);
        basis.insert(basis.end(), bytes, bytes + sizeof look.fnt);
        basis.push_back(static_cast<qulong>(look.style));
    } else {
        basis.push_back(0);
    }
    for (qlong column = 1; column <= m_columnCount; ++column) {
        basis.push_back(static_cast<qulong>(columnType(column)));
        basis.push_back(static_cast<qulong>(mappedColumn(column)));
        // The last column's text width follows the pane's width too.
        basis.push_back(static_cast<qulong>(cellTextWidth(column)));
    }
    if (basis != m_fittedBasis) {
        m_fittedBasis = std::move(basis);
        m_fittedHeights.clear();
    }
}

void DataGridField::forgetFittedHeight(qlong row)
{
    // Only this row is marked for measuring; a row the cache doesn't reach yet needs nothing.
    if (row >= 1 && static_cast<size_t>(row) <= m_fittedHeights.size())
        m_fittedHeights[static_cast<size_t>(row - 1)] = kUnmeasured;
}

qlong DataGridField::fittedRowHeight(qlong row)
{
    if (!m_fitRowsToContent || row > m_rowCount || (m_fixedRowCount && row <= m_fixedRowCount) || row < 1)
        return m_defaultRowHeight;
    // Rows past the count were never kept for this list.
    if (m_fittedHeights.size() > static_cast<size_t>(m_rowCount))
        m_fittedHeights.resize(static_cast<size_t>(m_rowCount));
    // The cache is indexed from 0. Its first use after being cleared sizes it for all rows, filled
    // with kUnmeasured, so rows are measured when they are first needed and not all at once.
    const auto at = static_cast<size_t>(row - 1);
    if (at < m_fittedHeights.size() && m_fittedHeights[at] != kUnmeasured)
        return m_fittedHeights[at];
    const qlong height = rowHeightFor(row, false);
    if (at >= m_fittedHeights.size())
        m_fittedHeights.resize(static_cast<size_t>(m_rowCount), kUnmeasured);
    m_fittedHeights[at] = height;
    return height;
}

void DataGridField::recomputeFittedHeights()
{
    if (!m_fitRowsToContent)
        return;
    checkFittedBasis();
    // Rows count from 0 in this loop, hence r + 1 for fittedRowHeight. With one heading row and
    // scroll position 4, first is 5, which is grid row 6. The two rows beyond the visible ones are
    // fitted ahead, but never past the last row.
    const qlong first = m_fixedRowCount + scrollPosition(true);
    const qlong last = std::min(m_rowCount - 1, first + visibleRowCount(first, true, false) + 2);
    bool changed = false;
    for (qlong r = first; r <= last; ++r) {
        if (r < m_fixedRowCount)
            continue;
        const qlong height = fittedRowHeight(r + 1);
        const qlong before = rowHeightOf(r);
        // A row at the default height needs no record of its own, so none is made for it; a record
        // left from an earlier, taller height is set back.
        if (height != m_defaultRowHeight)
            setRowHeight(r, height, false);
        else if (const GridExtentRecord* record = std::as_const(m_rows).find(r);
                 record && record->extent != m_defaultRowHeight)
            m_rows.find(r)->extent = m_defaultRowHeight;
        changed = changed || rowHeightOf(r) != before;
    }
    setScrollRanges();
    // The editor was laid out over the current cell at its old height: it
    // is put away and the current cell drawn again at its new height.
    if (changed) {
        closeEditor();
        drawCurrentCell(m_currentRow, m_currentColumn);
    }
}

void DataGridField::afterVerticalScroll(qlong code)
{
    if (!m_fitRowsToContent)
        return;
    // A step fits the one row that came into view; pages and jumps fit
    // every visible row.
    const qlong position = scrollPosition(true);
    // With one heading row, scroll position 4 and ten visible rows, a step up fits grid row 6, the
    // first in view, and a step down fits row 15, the last. The codes are the Windows scroll
    // codes: 0 and 1 are line steps, 2 and 3 pages, 4 and 5 thumb moves.
    if (code == 0 || code == 1) {
        const qlong row = code == 0
            ? m_fixedRowCount + position + 1
            : m_fixedRowCount + position + visibleRowCount(m_fixedRowCount + position, true, false);
        if (row > m_fixedRowCount && row <= m_rowCount) {
            checkFittedBasis();
            const qlong height = fittedRowHeight(row);
            // A row at the default height is set only if it has a record, which may hold an older
            // height.
            if (height != m_defaultRowHeight || std::as_const(m_rows).find(row - 1))
                setRowHeight(row - 1, height, false);
        }
        return;
    }
    if (code == 2 || code == 3 || code == 5 || code == 4)
        recomputeFittedHeights();
}

void DataGridField::afterResize()
{
    StringGridField::afterResize();
    // The last column's text width follows the pane, so its text may wrap differently after a
    // resize. The base class goes first so that the new sizes are in place when rows are measured.
    recomputeFittedHeights();
}

void DataGridField::afterFixedRowsChanged(qlong old)
{
    // Keeps the current row on the same list row: going from no heading row to one moves row 3 to
    // row 4. The result never drops below 1.
    m_currentRow = std::max<qlong>(1, m_currentRow + (m_fixedRowCount - old));
    syncCounts();
    if (m_fitRowsToContent) {
        // The top row may have changed between heading and data, so its old height is dropped; if
        // it is now a data row, it is fitted again when visible.
        if (GridExtentRecord* record = m_rows.find(0))
            record->extent = m_defaultRowHeight;
        recomputeFittedHeights();
    }
}

// ---------------------------------------------------------------- events and input

void DataGridField::sendListClick(bool click)
{
    EXTfldval values[2];
    // The event carries the cell's stored value and the list row, so with one heading row grid row
    // 3 is reported as 2.
    storedCell(m_currentRow, m_currentColumn, values[0]);
    values[1].setLong(m_currentRow - m_fixedRowCount);
    ECOsendEvent(m_window, click ? kEventClick : kEventDoubleClick, values, 2, 1);
}

bool DataGridField::mouse(HWND window, qlong message, qkey* key, qpoint* point)
{
    GridProcessState& state = gridState();
    if (isDesign() && m_columnLayout && message == WM_LBUTTONDOWN && (window == m_leftPane || window == m_topPane)) {
        // In design mode a press picks the column to edit: the left pane stands for column 1, and
        // the top pane is hit-tested. The design column is kept from 0, and a press that hits no
        // heading changes nothing.
        const qlong column = window == m_leftPane ? 1 : hitTestHeading(window, point ? *point : qpoint {});
        if (column > 0 || window == m_leftPane) {
            m_designColumn = static_cast<qshort>(window == m_leftPane ? 0 : column - 1);
            redraw();
            tellInspector(true);
        }
    }
    // The flag has to be up before the base class handles the press, since loadEditor and commit
    // may be called during it and test the flag to toggle a check box. It is cleared after the
    // call, so later loads and commits don't toggle.
    if (message == WM_LBUTTONDOWN && window == m_cellPane && !m_highlightRow)
        state.clickFlag = 1;
    const bool handled = StringGridField::mouse(window, message, key, point);
    // Set when a check box was toggled during the press. The event is sent here, after the base
    // class has finished, so it reports the current cell as it stands then.
    if (state.rowClickFlag) {
        state.rowClickFlag = 0;
        if (!m_highlightRow)
            m_dataChange = 2;
        sendListClick(message == WM_LBUTTONDOWN);
    }
    state.clickFlag = 0;
    return handled;
}

bool DataGridField::key(HWND window, qlong message, qkey* key)
{
    // While the grid or its editor has the focus, keys go to the active editor first, with the
    // editor's window in place of the one they came for.
    if (GridCellEditor* active = m_editors.active(); active && (hasFocus() || active->field().hasFocus()))
        return active->field().key(active->editorWindow(), message, key);
    return StringGridField::key(window, message, key);
}

void DataGridField::focusIn()
{
    // Choosing an editor and giving it the focus can bring the focus back to the grid, so the
    // guard stops this method from running inside itself.
    if (isDesign() || m_focusInEntered)
        return;
    m_focusInEntered = 1;
    // The focus comes back to the grid while its editor holds it (a press
    // on the editor over the current cell): the editor stays where it is,
    // so the press (a drop list opening its popup) works at the cell.
    GridCellEditor* current = m_editors.active();
    if (!current || !current->field().hasFocus())
        chooseEditor(true);
    StringGridField::focusIn();
    if (GridCellEditor* active = m_editors.active(); active && !active->field().hasFocus())
        active->field().focusIn();
    m_focusInEntered = 0;
}

void DataGridField::focusOut()
{
    StringGridField::focusOut();
    // At most one editor can hold the focus, so the search stops at the first that does.
    for (GridCellEditor* editor : m_editors.cellEditors())
        if (editor->field().hasFocus()) {
            editor->field().focusOut();
            break;
        }
}

void DataGridField::resetDataChange()
{
    StringGridField::resetDataChange();
    for (GridCellEditor* editor : m_editors.cellEditors())
        editor->field().resetDataChange();
}

qlong DataGridField::dataChangeState()
{
    // 2 means changed and 1 unchanged. A value still waiting in an editor counts as a change even
    // though the list hasn't received it yet.
    if (m_dataChange == 2)
        return 2;
    for (GridCellEditor* editor : m_editors.cellEditors())
        if (editor->hasUnstoredChange())
            return 2;
    return 1;
}

void DataGridField::dataChanged(bool)
{
    // The list's cells may all be new.
    m_fittedHeights.clear();
    // The counts are refreshed first because the editor choice, the loading and the heights below
    // rely on them. The editor is chosen again since the same column may now have another type,
    // and is then loaded from the new list.
    refreshCounts();
    if (m_editors.active())
        hideEditor();
    chooseEditor(false);
    loadEditor();
    recomputeFittedHeights();
    layoutPanes();
    setScrollRanges();
    // New data is painted by the message loop, once: painting it here as
    // well would draw every cell twice.
    invalidateAll();
}

bool DataGridField::getPrimaryData(EXTCompInfo* info)
{
    // The editor's pending value goes into the list first.
    if (m_editors.active() && m_editorsReady && !isDesign())
        commitEditorValue(true);
    return StringGridField::getPrimaryData(info);
}

void DataGridField::attach(EXTCompInfo* info)
{
    StringGridField::attach(info);
    // The context is kept for namedList, which needs it to look up a column's choice list by name.
    if (info && info->object)
        m_nameContext = info->object;
    // The editor windows are registered with the grid as their object, so their messages arrive
    // here and gridMessage passes them on to the editor that owns the window.
    for (HWND window : m_editors.windows())
        ECOinsertObject(info, window, this, 0);
}

void DataGridField::detach(EXTCompInfo* info)
{
    // A window is removed only if it is still registered to this grid, so another object's
    // registration is left alone.
    for (HWND window : m_editors.windows())
        if (ECOfindObject(info, window, 0) == this)
            ECOremoveObject(info, window, 0);
    StringGridField::detach(info);
}

// ---------------------------------------------------------------- messages

qlong DataGridField::gridMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // Messages for windows other than the grid's own go to the editor owning the window, before
    // any of the grid's handling. A window that belongs to neither an editor nor an open popup
    // falls through to the switch.
    if (window && window != m_window && window != m_cellPane && window != m_topPane && window != m_leftPane) {
        if (GridCellEditor* editor = m_editors.ownerOf(window))
            return editor->field().handleMessage(window, message, wParam, lParam, info);
        // The open popup of a cell's drop list or combo box: its window is
        // made with the grid's window object, and its messages belong to
        // the editor that opened it.
        if (DropPopup* popup = openPopup(); popup && window == popup->window && m_editors.holds(popup->owner))
            return popup->owner->handleMessage(window, message, wParam, lParam, info);
    }
    if (info && info->object)
        m_nameContext = info->object;
    switch (message) {
    case kMsgNotify:
        switch (wParam) {
        case kNotifyCellChanged:
            // The editor is chosen before the base class goes on, so that what it does next
            // already works with the new cell's editor.
            chooseEditor(true);
            return StringGridField::gridMessage(window, message, wParam, lParam, info);
        case kNotifyCommit:
            // lParam points to the row being entered, or is null when there is no target; the
            // column comes from the shared state.
            return commit(reinterpret_cast<const qlong*>(lParam));
        case kNotifyCreateEditors:
            createEditors();
            return 0;
        case kNotifyHideEditor:
            hideEditor();
            return 1;
        case kNotifyLoadEditor:
            loadEditor();
            return 1;
        case kNotifyPositionEditor:
            if (lParam)
                positionEditor(*reinterpret_cast<const qrect*>(lParam));
            return 1;
        case kNotifyShowEditor:
            showEditor();
            return 1;
        case kNotifyRepaintEditor:
            if (GridCellEditor* active = m_editors.active())
                WNDinvalidateRect(active->editorWindow(), reinterpret_cast<qrect*>(lParam));
            return 1;
        case kNotifyCloseEditor:
            if (GridCellEditor* active = m_editors.active())
                WNDshowWindow(active->editorWindow(), SW_HIDE);
            m_refocusPending = 1;
            return 1;
        default:
            return StringGridField::gridMessage(window, message, wParam, lParam, info);
        }
    case kMsgColoursChanged: {
        const qlong answer = StringGridField::gridMessage(window, message, wParam, lParam, info);
        for (GridCellEditor* editor : m_editors.cellEditors()) {
            // Editors take the grid's m_foreColor, the fill of cells without a colour of their
            // own, so they match the cell around them. The base class has handled the message by
            // then, so the colours passed on are the current ones.
            editor->field().setForeColor(m_foreColor, false);
            editor->field().setBackColor(m_foreColor, false);
            editor->field().redraw();
        }
        return answer;
    }
    case kMsgTextSpec: {
        const qlong answer = StringGridField::gridMessage(window, message, wParam, lParam, info);
        for (GridCellEditor* editor : m_editors.cellEditors())
            editor->takeTextSpec(m_textSpec);
        // The measuring editor gets the new text look as well, before the heights are recomputed:
        // checkFittedBasis compares its font and style, and without this would not see them
        // change.
        if (DataGridTextEditor* measuring = m_editors.measuring())
            measuring->takeTextSpec(m_textSpec);
        recomputeFittedHeights();
        layoutPanes();
        redrawAll(false);
        return answer;
    }
    case kMsgEditMenuState:
    case kMsgEditCommand:
        // Edit menu requests concern the text or picture being edited, so the active editor
        // answers them under its own window. Without one they go to the base class.
        if (GridCellEditor* active = m_editors.active())
            return active->field().handleMessage(active->editorWindow(), message, wParam, lParam, info);
        break;
    case ECM_GETDATACHANGE:
        return dataChangeState();
    default:
        break;
    }
    return StringGridField::gridMessage(window, message, wParam, lParam, info);
}

} // namespace fields
