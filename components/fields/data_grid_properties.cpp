/*
 * Answers property messages for the grid from one table, whose rows either pair a property id with
 * a reader and a writer or pass the id on to another handler. propertyMessage tries the table
 * first and gives whatever it leaves open to the string grid. The settings of a single column all
 * go through m_designColumn, so that member must name the wanted column before a column setting is
 * read or written. Their writers change that column's record or heading, or move the column, and
 * then refresh what depends on it; the grid-wide writers change members directly and redraw.
 */
#include "data_grid_field.h"

// The data grid's own properties and those of its design column, the
// headings text and the column inspector's notices.
#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <utility>

#include "component_common.h"
#include "component_tables.h"
#include "data_grid_editors.h"
#include "data_grid_internal.h"
#include "popup_list.h"
#include "property_rows.h"
#include "tulbgui/borders.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/pictures.h"
#include "tulbgui/styled_text.h"
#include "tulbgui/window_components.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extres.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

using namespace data_grid;

// ---------------------------------------------------------------- properties

void DataGridField::tellInspector(bool withDesignColumn)
{
    // These are the properties whose value depends on which column is the design column, so all of
    // them go stale together when it changes. The column move is left out because it reads as 0
    // whatever the column. A new property read through the design column belongs in this list too.
    for (const qshort id : { kPropColumnListColumn, kPropColumnTextColor, kPropColumnBackColor, kPropColumnEditable,
             kPropColumnEditorKind, kPropColumnListName, kPropHeaderBackColor, kPropHeaderTextColor, kPropColumnAlign,
             kPropColumnActive, kPropColumnHeading, kPropColumnWidth })
        ECOupdatePropInsp(m_window, id);
    // The column number itself is announced only when the grid changed it, as after a move. When
    // the inspector has just set the number, setDesignColumnProperty passes false.
    if (withDesignColumn)
        ECOupdatePropInsp(m_window, kPropDesignColumn);
}

// Joins the headings with commas, the form setHeadings splits again. Empty headings keep their
// comma, so the places of the later ones survive: "A", "" and "B" give "A,,B".
std::u32string DataGridField::headingsText() const
{
    std::u32string text;
    for (size_t i = 0; i < m_headings.size(); ++i) {
        if (i)
            text.push_back(U',');
        text += m_headings[i];
    }
    return text;
}

// Replaces all headings by the comma-separated parts of the text, the first part belonging to the
// first column. Each part is cut to 255 characters, and parts past the line limit are dropped.
void DataGridField::setHeadings(const std::u32string& text)
{
    m_headings.clear();
    // Without this test the loop would store one empty heading for an empty text, and the list
    // would have size 1 instead of 0.
    if (text.empty())
        return;
    size_t from = 0;
    // Stored forms are capped at 32000 heading lines.
    while (static_cast<qlong>(m_headings.size()) < kMaxHeadingLines) {
        const size_t comma = text.find(U',', from);
        // The npos case takes the rest of the text; computing comma - from there would give a
        // meaningless length. After a trailing comma, from equals the text's length, which substr
        // accepts, so "A," gives "A" and an empty heading.
        m_headings.push_back(
            truncated(text.substr(from, comma == std::u32string::npos ? std::u32string::npos : comma - from)));
        if (comma == std::u32string::npos)
            break;
        from = comma + 1;
    }
}

// Looks the record up without making one, unlike designRecord, so that reading a property leaves
// the columns' records as they are. Callers must handle null.
const GridExtentRecord* DataGridField::designColumnRecord() const
{
    return m_designColumn >= 0 ? m_columns.find(m_designColumn) : nullptr;
}

// The last step of the writers that change the design column's record. The record must already
// hold the new value, because the layout list and the panes are brought up to date from here.
qlong DataGridField::afterColumnSetting(bool erase)
{
    buildLayoutList();
    redrawAll(erase);
    return 1;
}

// Renumbers the records, moves the heading and then lets the design column follow, so that the
// inspector goes on showing the same column at its new place.
void DataGridField::moveDesignColumn(qlong to)
{
    const qlong from = m_designColumn;
    // The last test covers a grid without a design column, where from is -1. With no columns the
    // upper limit is -1, so every place is refused.
    if (to < 0 || to > m_columnCount - 1 || to == from || from < 0)
        return;
    // The column takes its record along (made now if it had none); the
    // records between the two places shift one place towards the place it
    // left.
    designRecord();
    // From 1 to 3, index 1 becomes 3, 2 becomes 1 and 3 becomes 2; from 3 to 1, index 3 becomes 1,
    // 1 becomes 2 and 2 becomes 3. The moved record is tested first and the branches exclude each
    // other, so no record is renumbered twice.
    for (GridExtentRecord& record : m_columns.records()) {
        if (record.index == from)
            record.index = to;
        else if (from < to && record.index > from && record.index <= to)
            --record.index;
        else if (from > to && record.index >= to && record.index < from)
            ++record.index;
    }
    // Renumbering leaves the moved record at its old position in the vector; sorting puts the
    // records back in ascending order of index.
    std::stable_sort(m_columns.records().begin(), m_columns.records().end(),
        [](const GridExtentRecord& a, const GridExtentRecord& b) { return a.index < b.index; });
    // Headings move only when the list reaches both places, which also keeps the iterators below
    // in range. A shorter list stays as it is.
    if (static_cast<qlong>(m_headings.size()) > std::max(from, to)) {
        std::u32string line = m_headings[static_cast<size_t>(from)];
        // After the erase, the place given is already the final one, in either direction: A, B, C,
        // D with 1 moved to 3 becomes A, C, D and then A, C, D, B. The text is copied first
        // because the erase destroys it.
        m_headings.erase(m_headings.begin() + from);
        m_headings.insert(m_headings.begin() + to, line);
    }
    // Set only after the records and headings have moved, since designRecord above still had to
    // find the column at its old place. The layout list, panes and scroll ranges are then worked
    // out from the new order.
    m_designColumn = static_cast<qshort>(to);
    buildLayoutList();
    layoutPanes();
    setScrollRanges();
    redrawAll(true);
    tellInspector(true);
}

namespace {

using components::kTypeBoolean;
using components::kTypeBuiltIn;
using components::kTypeList;
using components::propertyRow;

using components::integerValue;

// A row that another handler answers: the string grid or the field base.
constexpr components::PropertyRow<DataGridField> listedRow(ECOproperty row)
{
    return components::passOnRow<DataGridField>(row);
}

// What get answers for the design column's settings while it has no
// record (there is no design column): a column neither editable nor active,
// without colours of its own and with the headers' default colours.
const GridExtentRecord& noDesignRecord()
{
    // Built once and shared by all grids, so the reference handed out stays valid. Settings not
    // named here keep the defaults of GridExtentRecord.
    static const GridExtentRecord none = [] {
        GridExtentRecord record;
        record.editable = 0;
        record.active = 0;
        record.backColor = 0;
        record.textColor = 0;
        return record;
    }();
    return none;
}

// Reads a setting of the design column's record as an integer.
template <auto Setting> qlong designSetting(DataGridField& grid, EXTfldval& value)
{
    // The member pointer picks the field at compile time, so one template serves the numeric
    // settings. The cast lets the editor kind, an enumeration, and the colours be reported as
    // plain integers.
    const GridExtentRecord* record = grid.designColumnRecord();
    return integerValue(value, static_cast<qlong>((record ? *record : noDesignRecord()).*Setting));
}

// A property of the design column, which the column inspector shows: it
// may be assigned while the column layout is on, the grid keeps its value
// (for a built-in id too, unless told otherwise), and the column's
// settings change only while the form is being set up, so a set at any
// other time answers 0 without calling Write, the row's own writer.
template <qlong (DataGridField::*Write)(EXTfldval&)>
constexpr components::PropertyRow<DataGridField> columnRow(
    ECOproperty row, qlong (*read)(DataGridField&, EXTfldval&), bool ownsBuiltIn = true)
{
    // Write is a template argument rather than a parameter so that the lambda below needs no
    // capture, unlike read, which is simply stored in the row.
    return { .row = row,
        .read = read,
        .write = [](DataGridField& grid, EXTfldval& value) -> qlong {
            // The layout must be on as well as the form being set up; the writers rely on this and
            // do not test it again.
            return ECOisSetup(grid.window()) && grid.columnLayoutOn() ? (grid.*Write)(value) : 0;
        },
        .canAssignWhen = [](const DataGridField& grid) { return grid.columnLayoutOn(); },
        .ownsBuiltIn = ownsBuiltIn };
}

} // namespace

// The grid's properties, in the order pallisk lists them for the data grid
// and the string grid: the grid-wide ones are the string grid's (listed
// from its shared rows), the data name the field base's; the grid answers
// its own and its design column's (columnRow).
constexpr components::PropertyRow<DataGridField> DataGridField::kPropertyRows[] = {
    listedRow(StringGridField::sharedRow(kPropColumnCountGet)), listedRow(StringGridField::sharedRow(kPropRowCountGet)),
    listedRow(StringGridField::sharedRow(kPropColumnWidths)), listedRow(StringGridField::sharedRow(kPropGridLineColor)),
    listedRow(StringGridField::sharedRow(kPropEmptyAreaColor)), listedRow(StringGridField::sharedRow(kPropRowCountSet)),
    listedRow(StringGridField::sharedRow(kPropColumnCountSet)), listedRow(StringGridField::sharedRow(kPropAutoAppend)),
    listedRow(StringGridField::sharedRow(kPropCurrentColumn)), listedRow(StringGridField::sharedRow(kPropCurrentRow)),
    listedRow(StringGridField::sharedRow(kPropFixedColumns)), listedRow(StringGridField::sharedRow(kPropFixedRows)),
    listedRow(StringGridField::sharedRow(kPropDefaultColumnWidth)),
    listedRow(StringGridField::sharedRow(kPropDefaultRowHeight)),
    listedRow(StringGridField::sharedRow(kPropColumnResize)),
    listedRow(propertyRow(kPropFieldDataName, 5002, kTypeList, components::kFlagDataName)),
    listedRow(StringGridField::sharedRow(kPropHorzScroll)), listedRow(StringGridField::sharedRow(kPropVertScroll)),
    { .row = propertyRow(kPropColumnLayout, 4005),
        .read = [](DataGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_columnLayout); },
        .write = [](DataGridField& grid, EXTfldval& value) { return grid.setColumnLayoutProperty(value); } },
    columnRow<&DataGridField::setColumnAlignProperty>(
        propertyRow(kPropColumnAlign, 4005), designSetting<&GridExtentRecord::align>),
    columnRow<&DataGridField::setColumnEditorKindProperty>(
        propertyRow(kPropColumnEditorKind, 4005), designSetting<&GridExtentRecord::editorKind>),
    columnRow<&DataGridField::setColumnListNameProperty>(propertyRow(kPropColumnListName, 4005),
        [](DataGridField& grid, EXTfldval& value) -> qlong {
            const GridExtentRecord* record = grid.designColumnRecord();
            // Without a record the name comes from the shared default record, so the property
            // still answers as text.
            setValueText(value, (record ? *record : noDesignRecord()).listName);
            return fftCharacter;
        }),
    columnRow<&DataGridField::setColumnEditableProperty>(
        propertyRow(kPropColumnEditable, 4005), designSetting<&GridExtentRecord::editable>),
    columnRow<&DataGridField::setColumnBackColorProperty>(
        propertyRow(kPropColumnBackColor, 4005), designSetting<&GridExtentRecord::backColor>),
    columnRow<&DataGridField::setColumnTextColorProperty>(
        propertyRow(kPropColumnTextColor, 4005), designSetting<&GridExtentRecord::textColor>),
    columnRow<&DataGridField::setColumnWidthProperty>(propertyRow(kPropColumnWidth, 4005),
        [](DataGridField& grid, EXTfldval& value) {
            // The width is asked of the grid rather than read from the record, so a column without
            // a record still reports one. Without a design column the answer is 0.
            return integerValue(value, grid.m_designColumn >= 0 ? grid.columnWidthOf(grid.m_designColumn) : 0);
        }),
    columnRow<&DataGridField::setDesignColumnProperty>(
        propertyRow(kPropDesignColumn, 4005),
        [](DataGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_designColumn + 1); },
        false), // the inspector's choice, not a setting the grid keeps
    columnRow<&DataGridField::setColumnListColumnProperty>(
        propertyRow(kPropColumnListColumn, 4005), designSetting<&GridExtentRecord::listColumn>),
    { .row = propertyRow(kPropFitRows, 4005),
        .read = [](DataGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_fitRowsToContent); },
        .write =
            [](DataGridField& grid, EXTfldval& value) {
                grid.setFitRowsProperty(value.getLong() != 0);
                grid.redraw();
                return qlong { 1 };
            } },
    { .row = propertyRow(kPropHeadings, 4005, kTypeBuiltIn, 0x0A400400),
        .read = [](DataGridField& grid, EXTfldval& value) -> qlong {
            setValueText(value, grid.headingsText());
            return fftCharacter;
        },
        .write = [](DataGridField& grid, EXTfldval& value) { return grid.setHeadingsProperty(value); } },
    { .row = propertyRow(kPropLayoutList, 0, kTypeList, kFlagHidden), // the stored layout list
        .read = [](DataGridField& grid, EXTfldval& value) -> qlong {
            // The list is made again at each read, so what is handed out reflects the current
            // columns. If there is still no list, the value is left untouched, though the type
            // answered is a list.
            grid.buildLayoutList();
            if (grid.m_layoutList)
                value.setList(grid.m_layoutList, 0);
            return fftList;
        },
        .write = [](DataGridField& grid, EXTfldval& value) { return grid.setLayoutListProperty(value); } },
    { .row = propertyRow(kPropAllowPictureClipboard, 4009, kTypeBoolean, 0x10000000),
        .read = [](DataGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_allowPictureClipboard); },
        .write = [](DataGridField& grid, EXTfldval& value) { return grid.setAllowPictureClipboardProperty(value); } },
    { .row = propertyRow(kPropListMode, 4010, kTypeBoolean),
        .read = [](DataGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_highlightRow); },
        .write = [](DataGridField& grid, EXTfldval& value) { return grid.setListModeProperty(value); } },
    columnRow<&DataGridField::setHeaderBackColorProperty>(
        propertyRow(kPropHeaderBackColor, 4011), designSetting<&GridExtentRecord::headerBackColor>),
    columnRow<&DataGridField::setHeaderTextColorProperty>(
        propertyRow(kPropHeaderTextColor, 4012), designSetting<&GridExtentRecord::headerTextColor>),
    { .row = propertyRow(kPropBooleanStrings, 5017, kTypeBuiltIn, 0x400000),
        .read = [](DataGridField& grid, EXTfldval& value) -> qlong {
            // The false text comes first, as setBooleanStringsProperty expects: "No" and "Yes" are
            // reported as "No,Yes".
            setValueText(value, grid.m_falseText + U"," + grid.m_trueText);
            return fftCharacter;
        },
        .write = [](DataGridField& grid, EXTfldval& value) { return grid.setBooleanStringsProperty(value); } },
    { .row = propertyRow(kPropBoolAsCheck, 5018, kTypeBoolean),
        .read = [](DataGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_boolAsCheck); },
        .write =
            [](DataGridField& grid, EXTfldval& value) {
                // Any value other than 0 turns this on, whereas the column layout, list mode,
                // editable and active settings count only 1 as on.
                grid.m_boolAsCheck = value.getLong() != 0 ? 1 : 0;
                grid.redraw();
                return qlong { 1 };
            } },
    columnRow<&DataGridField::setColumnActiveProperty>(
        propertyRow(kPropColumnActive, 4013), designSetting<&GridExtentRecord::active>),
    listedRow(StringGridField::sharedRow(kPropDisplayFormat)),
    columnRow<&DataGridField::setColumnHeadingProperty>(propertyRow(kPropColumnHeading, 4005),
        [](DataGridField& grid, EXTfldval& value) -> qlong {
            // headingText counts columns from 1 and m_designColumn from 0, hence the added 1;
            // design column 0 reads the heading of column 1.
            setValueText(
                value, grid.m_designColumn >= 0 ? grid.headingText(grid.m_designColumn + 1) : std::u32string());
            return fftCharacter;
        }),
    columnRow<&DataGridField::setColumnMoveProperty>(
        propertyRow(kPropColumnMove, 4005), [](DataGridField&, EXTfldval& value) { return integerValue(value, 0); },
        false), // an action, which keeps nothing
};

// The rows' writers: each takes the new value and gives set's answer.

qlong DataGridField::setColumnLayoutProperty(EXTfldval& value)
{
    const bool on = value.getLong() == 1;
    m_columnLayout = on ? 1 : 0;
    // Turning the layout on makes the first column the design column, so the column settings that
    // become assignable have a column to act on. Turning it off leaves the choice in place.
    if (on)
        m_designColumn = 0;
    redrawAll(false);
    redraw();
    return 1;
}

qlong DataGridField::setColumnAlignProperty(EXTfldval& value)
{
    designRecord().align = value.getLong();
    return afterColumnSetting(true);
}

qlong DataGridField::setColumnEditorKindProperty(EXTfldval& value)
{
    designRecord().editorKind = static_cast<ColumnEditorKind>(value.getLong());
    return afterColumnSetting(true);
}

qlong DataGridField::setColumnListNameProperty(EXTfldval& value)
{
    // The name is cut to 255 characters before it is stored, so a longer one reads back shortened.
    designRecord().listName = truncated(valueText(value));
    return afterColumnSetting(true);
}

qlong DataGridField::setColumnEditableProperty(EXTfldval& value)
{
    designRecord().editable = value.getLong() == 1 ? 1 : 0;
    return afterColumnSetting(true);
}

qlong DataGridField::setColumnBackColorProperty(EXTfldval& value)
{
    designRecord().backColor = static_cast<qcol>(value.getLong());
    return afterColumnSetting(true);
}

qlong DataGridField::setColumnTextColorProperty(EXTfldval& value)
{
    designRecord().textColor = static_cast<qcol>(value.getLong());
    return afterColumnSetting(true);
}

qlong DataGridField::setColumnWidthProperty(EXTfldval& value)
{
    // A width of 0 or less is ignored; the stored form holds at most 32767.
    if (const qlong width = value.getLong(); width > 0) {
        // A width of 40000 is stored as 32767. While there is no design column, -1 is raised to 0
        // and the width goes to the first column.
        setColumnWidth(std::max<qlong>(0, m_designColumn), std::min<qlong>(width, 32767), true);
        buildLayoutList();
    }
    return 1;
}

qlong DataGridField::setDesignColumnProperty(EXTfldval& value)
{
    // The design column (1-based) lies within the columns.
    m_designColumn = static_cast<qshort>(std::max<qlong>(0, value.getLong() - 1));
    // With 5 columns, a value of 9 becomes index 8 and then 4, the last column; 0 or less becomes
    // index 0. With no columns the upper limit is skipped, as it would be -1.
    if (m_columnCount > 0)
        m_designColumn = static_cast<qshort>(std::min<qlong>(m_designColumn, m_columnCount - 1));
    redrawAll(true);
    // Only a form in design has its inspector told that the other column settings now belong to
    // another column.
    if (isDesign())
        tellInspector(false);
    return 1;
}

qlong DataGridField::setColumnListColumnProperty(EXTfldval& value)
{
    // The editor shows the current cell from the list column now named.
    designRecord().listColumn = std::max<qlong>(0, value.getLong());
    afterColumnSetting(true);
    // Loading comes after the record holds the new list column; loaded earlier, the editor would
    // still show the value of the former one.
    loadEditor();
    return 1;
}

qlong DataGridField::setHeadingsProperty(EXTfldval& value)
{
    setHeadings(valueText(value));
    // A null rectangle marks the whole window for painting. Either window may be missing, so each
    // is tested.
    for (HWND window : { m_topPane, m_window })
        if (window)
            WNDinvalidateRect(window, nullptr);
    redraw();
    return 1;
}

qlong DataGridField::setAllowPictureClipboardProperty(EXTfldval& value)
{
    // The picture editor, when already made, takes the setting at once.
    m_allowPictureClipboard = value.getLong() == 1 ? 1 : 0;
    // The editor is null until it has been made; until then only the member holds the setting.
    if (DataGridPictureEditor* picture = m_editors.picture())
        picture->setFlagProperty(components::kPropAllowClipboard, m_allowPictureClipboard != 0);
    redraw();
    return 1;
}

qlong DataGridField::setListModeProperty(EXTfldval& value)
{
    // The flag is set before the redraw, so that the redraw shows it.
    m_highlightRow = value.getLong() == 1 ? 1 : 0;
    redrawAll(false);
    redraw();
    return 1;
}

qlong DataGridField::setHeaderBackColorProperty(EXTfldval& value)
{
    designRecord().headerBackColor = static_cast<qcol>(value.getLong());
    // Either header colour writer raises this flag and neither lowers it, so assigning a colour
    // equal to the default still counts as having set one.
    m_headerColorsSet = 1;
    return afterColumnSetting(false);
}

qlong DataGridField::setHeaderTextColorProperty(EXTfldval& value)
{
    designRecord().headerTextColor = static_cast<qcol>(value.getLong());
    m_headerColorsSet = 1;
    return afterColumnSetting(false);
}

qlong DataGridField::setBooleanStringsProperty(EXTfldval& value)
{
    const std::u32string text = valueText(value);
    const size_t comma = text.find(U',');
    // A text without a comma is refused as a whole, and both former texts stay.
    if (comma == std::u32string::npos)
        return 0;
    // Only the first comma separates, so "a,b,c" gives "a" for false and "b,c" for true.
    m_falseText = truncated(text.substr(0, comma));
    m_trueText = truncated(text.substr(comma + 1));
    redraw();
    return 1;
}

qlong DataGridField::setColumnActiveProperty(EXTfldval& value)
{
    designRecord().active = value.getLong() == 1 ? 1 : 0;
    return afterColumnSetting(false);
}

// With two headings and the fourth column as design column nothing is stored, yet the answer is
// still 1. The headings must therefore be given through the headings property before single ones
// can be changed.
qlong DataGridField::setColumnHeadingProperty(EXTfldval& value)
{
    // A heading beyond the headings given is not added.
    if (m_designColumn >= 0 && static_cast<size_t>(m_designColumn) < m_headings.size())
        m_headings[static_cast<size_t>(m_designColumn)] = truncated(valueText(value));
    redraw();
    return 1;
}

qlong DataGridField::setColumnMoveProperty(EXTfldval& value)
{
    // The property counts places from 1: a value of 3 moves the column to index 2, and 0 becomes
    // -1, which moveDesignColumn ignores. The answer is 1 whether or not anything moved.
    moveDesignColumn(value.getLong() - 1);
    return 1;
}

std::span<ECOproperty> gridProperties()
{
    return components::reportedTable<DataGridField>();
}

qlong DataGridField::setLayoutListProperty(EXTfldval& value)
{
    // The wrapper starts without a list: a copy handed to it replaces its
    // pointer without freeing what it held.
    auto* list = new (std::nothrow) EXTqlist();
    // When memory runs out the set answers 0 and the current layout stays untouched.
    if (!list)
        return 0;
    if (value.isList())
        value.getList(list, 1);
    // A value that is no list, or one that brought no list data, leaves the pointer null. An empty
    // ordinary list takes its place, so setLayoutList receives a real list in every case.
    if (!list->getLstPtr())
        *list = EXTqlist(listOrdinary);
    // The list is handed over here and not deleted afterwards. It must be stored before it is
    // applied, and the scroll ranges come last because applying it can change the columns they are
    // measured from.
    setLayoutList(list);
    applyLayoutList();
    setScrollRanges();
    redraw();
    return 1;
}

void DataGridField::setFitRowsProperty(bool on)
{
    // Row heights are touched only when the setting really changes, so setting it off again does
    // not reset rows that have heights of their own.
    if (on != (m_fitRowsToContent != 0)) {
        m_fitRowsToContent = on ? 1 : 0;
        if (DataGridTextEditor* text = m_editors.text())
            text->setMultiLine(on);
        if (!isDesign()) {
            // Turning the fit off puts every row that has a record back to the default height; the
            // fitted heights are not remembered.
            if (!on)
                for (GridExtentRecord& record : m_rows.records())
                    record.extent = m_defaultRowHeight;
            // The heights come first, since the panes are laid out from them and the scroll ranges
            // depend on both.
            recomputeFittedHeights();
            layoutPanes();
            setScrollRanges();
        }
    }
    // Done even when the setting did not change, so an existing text editor is brought into line
    // each time. Rows fitted to their content wrap the text, so sideways scrolling is the opposite
    // of the fit; the lines are laid out anew before the redraw shows them.
    if (DataGridTextEditor* text = m_editors.text()) {
        text->setHorizontalScrolling(!m_fitRowsToContent);
        text->layoutLines(true);
        text->redraw();
    }
}

qlong DataGridField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // The optional separates "not handled" from an answer of 0: a present 0 is returned as it is,
    // and only an empty result goes on to the string grid.
    if (const std::optional<qlong> answer
        = components::answerProperty<DataGridField>(kPropertyRows, *this, message, info))
        return *answer;
    return StringGridField::propertyMessage(message, wParam, lParam, info);
}

} // namespace fields
