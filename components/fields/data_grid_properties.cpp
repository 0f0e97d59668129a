#include "data_grid_field.h"

// The data grid's own properties and those of its design column, the
// headings text and the column inspector's notices.
#include <algorithm>
#include <array>
#include <iterator>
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
    for (const qshort id : { kPropColumnListColumn, kPropColumnTextColor, kPropColumnBackColor, kPropColumnEditable,
             kPropColumnEditorKind, kPropColumnListName, kPropHeaderBackColor, kPropHeaderTextColor, kPropColumnAlign,
             kPropColumnActive, kPropColumnHeading, kPropColumnWidth })
        ECOupdatePropInsp(m_window, id);
    if (withDesignColumn)
        ECOupdatePropInsp(m_window, kPropDesignColumn);
}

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

void DataGridField::setHeadings(const std::u32string& text)
{
    m_headings.clear();
    if (text.empty())
        return;
    size_t from = 0;
    // Stored forms are capped at 32000 heading lines.
    while (static_cast<qlong>(m_headings.size()) < kMaxHeadingLines) {
        const size_t comma = text.find(U',', from);
        m_headings.push_back(
            truncated(text.substr(from, comma == std::u32string::npos ? std::u32string::npos : comma - from)));
        if (comma == std::u32string::npos)
            break;
        from = comma + 1;
    }
}

qlong DataGridField::columnProperty(qlong message, qshort id, EXTCompInfo* info)
{
    if (message == ECM_CANASSIGNPROPERTY)
        return m_columnLayout ? 1 : 0;
    if (message == ECM_OWNSBUILTINPROPERTY)
        return id == kPropColumnMove || id == kPropDesignColumn ? 0 : 1;
    if (message == ECM_GETPROPERTY) {
        EXTfldval value;
        bool isText = false;
        const GridExtentRecord* record = m_designColumn >= 0 ? m_columns.find(m_designColumn) : nullptr;
        GridExtentRecord none;
        none.editable = 0;
        none.active = 0;
        const GridExtentRecord& r = record ? *record : none;
        switch (id) {
        case kPropColumnAlign:
            value.setLong(r.align);
            break;
        case kPropColumnEditorKind:
            value.setLong(static_cast<qlong>(r.editorKind));
            break;
        case kPropColumnListName:
            setValueText(value, r.listName);
            isText = true;
            break;
        case kPropColumnEditable:
            value.setLong(r.editable);
            break;
        case kPropColumnBackColor:
            value.setLong(record ? static_cast<qlong>(r.backColor) : 0);
            break;
        case kPropColumnTextColor:
            value.setLong(record ? static_cast<qlong>(r.textColor) : 0);
            break;
        case kPropColumnWidth:
            value.setLong(m_designColumn >= 0 ? columnWidthOf(m_designColumn) : 0);
            break;
        case kPropDesignColumn:
            value.setLong(m_designColumn + 1);
            break;
        case kPropColumnListColumn:
            value.setLong(r.listColumn);
            break;
        case kPropHeaderBackColor:
            value.setLong(static_cast<qlong>(r.headerBackColor));
            break;
        case kPropHeaderTextColor:
            value.setLong(static_cast<qlong>(r.headerTextColor));
            break;
        case kPropColumnActive:
            value.setLong(r.active);
            break;
        case kPropColumnHeading:
            setValueText(value, m_designColumn >= 0 ? headingText(m_designColumn + 1) : std::u32string());
            isText = true;
            break;
        default:
            value.setLong(0);
            break;
        }
        ECOaddParam(info, &value, id, isText ? fftCharacter : fftInteger, 0, 0, 0);
        return 1;
    }
    if (message != ECM_SETPROPERTY)
        return 0;
    // Column settings change only while the form is being set up.
    if (!ECOisSetup(m_window) || !m_columnLayout)
        return 0;
    std::optional<EXTfldval> value;
    if (!paramValue(info, value))
        return 0;
    const qlong number = value->getLong();
    switch (id) {
    case kPropColumnMove: {
        const qlong to = number - 1;
        if (to < 0 || to > m_columnCount - 1 || to == m_designColumn || m_designColumn < 0)
            break;
        const qlong from = m_designColumn;
        designRecord();
        for (GridExtentRecord& record : m_columns.records()) {
            if (record.index == from)
                record.index = to;
            else if (from < to && record.index > from && record.index <= to)
                --record.index;
            else if (from > to && record.index >= to && record.index < from)
                ++record.index;
        }
        std::stable_sort(m_columns.records().begin(), m_columns.records().end(),
            [](const GridExtentRecord& a, const GridExtentRecord& b) { return a.index < b.index; });
        if (static_cast<qlong>(m_headings.size()) > std::max(from, to)) {
            std::u32string line = m_headings[static_cast<size_t>(from)];
            m_headings.erase(m_headings.begin() + from);
            m_headings.insert(m_headings.begin() + to, line);
        }
        m_designColumn = static_cast<qshort>(to);
        buildLayoutList();
        layoutPanes();
        setScrollRanges();
        redrawAll(true);
        tellInspector(true);
        break;
    }
    case kPropColumnHeading:
        if (m_designColumn >= 0 && static_cast<size_t>(m_designColumn) < m_headings.size())
            m_headings[static_cast<size_t>(m_designColumn)] = truncated(valueText(*value));
        redraw();
        break;
    case kPropColumnActive:
    case kPropHeaderTextColor:
    case kPropHeaderBackColor: {
        GridExtentRecord& record = designRecord();
        if (id == kPropColumnActive)
            record.active = number == 1 ? 1 : 0;
        else if (id == kPropHeaderTextColor)
            record.headerTextColor = static_cast<qcol>(number);
        else
            record.headerBackColor = static_cast<qcol>(number);
        if (id != kPropColumnActive)
            m_headerColorsSet = 1;
        buildLayoutList();
        redrawAll(false);
        break;
    }
    case kPropColumnListColumn:
        designRecord().listColumn = std::max<qlong>(0, number);
        buildLayoutList();
        redrawAll(true);
        loadEditor();
        break;
    case kPropDesignColumn:
        m_designColumn = static_cast<qshort>(std::max<qlong>(0, number - 1));
        if (m_columnCount > 0)
            m_designColumn = static_cast<qshort>(std::min<qlong>(m_designColumn, m_columnCount - 1));
        redrawAll(true);
        if (isDesign())
            tellInspector(false);
        break;
    case kPropColumnWidth:
        if (number > 0) {
            setColumnWidth(std::max<qlong>(0, m_designColumn), std::min<qlong>(number, 32767), true);
            buildLayoutList();
        }
        break;
    default: {
        GridExtentRecord& record = designRecord();
        switch (id) {
        case kPropColumnTextColor:
            record.textColor = static_cast<qcol>(number);
            break;
        case kPropColumnBackColor:
            record.backColor = static_cast<qcol>(number);
            break;
        case kPropColumnEditable:
            record.editable = number == 1 ? 1 : 0;
            break;
        case kPropColumnListName:
            record.listName = truncated(valueText(*value));
            break;
        case kPropColumnEditorKind:
            record.editorKind = static_cast<ColumnEditorKind>(number);
            break;
        case kPropColumnAlign:
            record.align = number;
            break;
        default:
            break;
        }
        buildLayoutList();
        redrawAll(true);
        break;
    }
    }
    return 1;
}

namespace {

using components::kTypeBoolean;
using components::kTypeBuiltIn;
using components::kTypeList;
using components::propertyRow;

// The properties of the design column, which the column inspector answers.
constexpr qshort kColumnProperties[] = { kPropColumnMove, kPropColumnHeading, kPropColumnActive, kPropHeaderTextColor,
    kPropHeaderBackColor, kPropColumnListColumn, kPropDesignColumn, kPropColumnWidth, kPropColumnTextColor,
    kPropColumnBackColor, kPropColumnEditable, kPropColumnListName, kPropColumnEditorKind, kPropColumnAlign };

qlong integerValue(EXTfldval& value, qlong number)
{
    value.setLong(number);
    return fftInteger;
}

// A row that another handler answers: the string grid, the field base or
// the column inspector.
constexpr components::PropertyRow<DataGridField> listedRow(ECOproperty row)
{
    return components::passOnRow<DataGridField>(row);
}

} // namespace

// The grid's properties, in the order pallisk lists them for the data grid
// and the string grid: the grid-wide ones are the string grid's (listed
// from its shared rows), the design column's the column inspector's, the
// data name the field base's.
constexpr components::PropertyRow<DataGridField> DataGridField::kPropertyRows[] = {
    listedRow(StringGridField::sharedRow(kPropColumnCountGet)),
    listedRow(StringGridField::sharedRow(kPropRowCountGet)),
    listedRow(StringGridField::sharedRow(kPropColumnWidths)),
    listedRow(StringGridField::sharedRow(kPropGridLineColor)),
    listedRow(StringGridField::sharedRow(kPropEmptyAreaColor)),
    listedRow(StringGridField::sharedRow(kPropRowCountSet)),
    listedRow(StringGridField::sharedRow(kPropColumnCountSet)),
    listedRow(StringGridField::sharedRow(kPropAutoAppend)),
    listedRow(StringGridField::sharedRow(kPropCurrentColumn)),
    listedRow(StringGridField::sharedRow(kPropCurrentRow)),
    listedRow(StringGridField::sharedRow(kPropFixedColumns)),
    listedRow(StringGridField::sharedRow(kPropFixedRows)),
    listedRow(StringGridField::sharedRow(kPropDefaultColumnWidth)),
    listedRow(StringGridField::sharedRow(kPropDefaultRowHeight)),
    listedRow(StringGridField::sharedRow(kPropColumnResize)),
    listedRow(propertyRow(2002, 5002, kTypeList, components::kFlagDataName)), // $dataname
    listedRow(StringGridField::sharedRow(kPropHorzScroll)),
    listedRow(StringGridField::sharedRow(kPropVertScroll)),
    { .row = propertyRow(kPropColumnLayout, 4005),
        .read = [](DataGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_columnLayout); },
        .write =
            [](DataGridField& grid, EXTfldval& value) {
                const bool on = value.getLong() == 1;
                grid.m_columnLayout = on ? 1 : 0;
                if (on)
                    grid.m_designColumn = 0;
                grid.redrawAll(false);
                grid.redraw();
                return qlong { 1 };
            } },
    listedRow(propertyRow(kPropColumnAlign, 4005)),
    listedRow(propertyRow(kPropColumnEditorKind, 4005)),
    listedRow(propertyRow(kPropColumnListName, 4005)),
    listedRow(propertyRow(kPropColumnEditable, 4005)),
    listedRow(propertyRow(kPropColumnBackColor, 4005)),
    listedRow(propertyRow(kPropColumnTextColor, 4005)),
    listedRow(propertyRow(kPropColumnWidth, 4005)),
    listedRow(propertyRow(kPropDesignColumn, 4005)),
    listedRow(propertyRow(kPropColumnListColumn, 4005)),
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
        .write =
            [](DataGridField& grid, EXTfldval& value) {
                grid.setHeadings(valueText(value));
                for (HWND window : { grid.m_topPane, grid.m_window })
                    if (window)
                        WNDinvalidateRect(window, nullptr);
                grid.redraw();
                return qlong { 1 };
            } },
    { .row = propertyRow(kPropLayoutList, 0, kTypeList, kFlagHidden), // the stored layout list
        .read = [](DataGridField& grid, EXTfldval& value) -> qlong {
            grid.buildLayoutList();
            if (grid.m_layoutList)
                value.setList(grid.m_layoutList, 0);
            return fftList;
        },
        .write = [](DataGridField& grid, EXTfldval& value) { return grid.setLayoutListProperty(value); } },
    { .row = propertyRow(kPropAllowPictureClipboard, 4009, kTypeBoolean, 0x10000000),
        .read = [](DataGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_allowPictureClipboard); },
        .write =
            [](DataGridField& grid, EXTfldval& value) {
                // The picture editor, when already made, takes the setting at once.
                grid.m_allowPictureClipboard = value.getLong() == 1 ? 1 : 0;
                if (DataGridPictureEditor* picture = grid.m_editors.picture())
                    picture->setFlagProperty(components::kPropAllowClipboard, grid.m_allowPictureClipboard != 0);
                grid.redraw();
                return qlong { 1 };
            } },
    { .row = propertyRow(kPropListMode, 4010, kTypeBoolean),
        .read = [](DataGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_highlightRow); },
        .write =
            [](DataGridField& grid, EXTfldval& value) {
                // The flag is set before the redraw, so that the redraw shows it.
                grid.m_highlightRow = value.getLong() == 1 ? 1 : 0;
                grid.redrawAll(false);
                grid.redraw();
                return qlong { 1 };
            } },
    listedRow(propertyRow(kPropHeaderBackColor, 4011)),
    listedRow(propertyRow(kPropHeaderTextColor, 4012)),
    { .row = propertyRow(kPropBooleanStrings, 5017, kTypeBuiltIn, 0x400000),
        .read = [](DataGridField& grid, EXTfldval& value) -> qlong {
            setValueText(value, grid.m_falseText + U"," + grid.m_trueText);
            return fftCharacter;
        },
        .write = [](DataGridField& grid, EXTfldval& value) -> qlong {
            const std::u32string text = valueText(value);
            const size_t comma = text.find(U',');
            if (comma == std::u32string::npos)
                return 0;
            grid.m_falseText = truncated(text.substr(0, comma));
            grid.m_trueText = truncated(text.substr(comma + 1));
            grid.redraw();
            return 1;
        } },
    { .row = propertyRow(kPropBoolAsCheck, 5018, kTypeBoolean),
        .read = [](DataGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_boolAsCheck); },
        .write =
            [](DataGridField& grid, EXTfldval& value) {
                grid.m_boolAsCheck = value.getLong() != 0 ? 1 : 0;
                grid.redraw();
                return qlong { 1 };
            } },
    listedRow(propertyRow(kPropColumnActive, 4013)),
    listedRow(StringGridField::sharedRow(kPropDisplayFormat)),
    listedRow(propertyRow(kPropColumnHeading, 4005)),
    listedRow(propertyRow(kPropColumnMove, 4005)),
};

std::span<ECOproperty> gridProperties()
{
    return components::reportedTable<DataGridField>();
}

qlong DataGridField::setLayoutListProperty(EXTfldval& value)
{
    // The wrapper starts without a list: a copy handed to it replaces its
    // pointer without freeing what it held.
    auto* list = new (std::nothrow) EXTqlist();
    if (!list)
        return 0;
    if (value.isList())
        value.getList(list, 1);
    if (!list->getLstPtr())
        *list = EXTqlist(listOrdinary);
    setLayoutList(list);
    applyLayoutList();
    setScrollRanges();
    redraw();
    return 1;
}

void DataGridField::setFitRowsProperty(bool on)
{
    if (on != (m_fitRowsToContent != 0)) {
        m_fitRowsToContent = on ? 1 : 0;
        if (DataGridTextEditor* text = m_editors.text())
            text->setMultiLine(on);
        if (!isDesign()) {
            if (!on)
                for (GridExtentRecord& record : m_rows.records())
                    record.extent = m_defaultRowHeight;
            recomputeFittedHeights();
            layoutPanes();
            setScrollRanges();
        }
    }
    if (DataGridTextEditor* text = m_editors.text()) {
        text->setHorizontalScrolling(!m_fitRowsToContent);
        text->layoutLines(true);
        text->redraw();
    }
}

qlong DataGridField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    const qshort id = static_cast<qshort>(components::propertyIdOf(info));
    if (std::ranges::find(kColumnProperties, id) != std::end(kColumnProperties))
        return columnProperty(message, id, info);
    if (const std::optional<qlong> answer
        = components::answerProperty<DataGridField>(kPropertyRows, *this, message, info))
        return *answer;
    return StringGridField::propertyMessage(message, wParam, lParam, info);
}

} // namespace fields
