#include "data_grid_field.h"

// The data grid's own properties and those of its design column, the
// headings text and the column inspector's notices.
#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "component_common.h"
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

qlong DataGridField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    const qshort id = static_cast<qshort>(components::propertyIdOf(info));
    switch (id) {
    case kPropColumnMove:
    case kPropColumnHeading:
    case kPropColumnActive:
    case kPropHeaderTextColor:
    case kPropHeaderBackColor:
    case kPropColumnListColumn:
    case kPropDesignColumn:
    case kPropColumnWidth:
    case kPropColumnTextColor:
    case kPropColumnBackColor:
    case kPropColumnEditable:
    case kPropColumnListName:
    case kPropColumnEditorKind:
    case kPropColumnAlign:
        return columnProperty(message, id, info);
    case kPropLayoutList:
    case kPropAllowPictureClipboard:
    case kPropListMode:
    case kPropBooleanStrings:
    case kPropBoolAsCheck:
    case kPropColumnLayout:
    case kPropFitRows:
    case kPropHeadings:
        break;
    default:
        return StringGridField::propertyMessage(message, wParam, lParam, info);
    }
    if (message == ECM_CANASSIGNPROPERTY)
        return 1;
    if (message == ECM_GETPROPERTY) {
        EXTfldval value;
        qshort type = fftInteger;
        switch (id) {
        case kPropLayoutList:
            buildLayoutList();
            if (m_layoutList)
                value.setList(m_layoutList, 0);
            type = fftList;
            break;
        case kPropAllowPictureClipboard:
            value.setLong(m_allowPictureClipboard);
            break;
        case kPropListMode:
            value.setLong(m_highlightRow);
            break;
        case kPropBoolAsCheck:
            value.setLong(m_boolAsCheck);
            break;
        case kPropColumnLayout:
            value.setLong(m_columnLayout);
            break;
        case kPropFitRows:
            value.setLong(m_fitRowsToContent);
            break;
        case kPropBooleanStrings:
            setValueText(value, m_falseText + U"," + m_trueText);
            type = fftCharacter;
            break;
        case kPropHeadings:
            setValueText(value, headingsText());
            type = fftCharacter;
            break;
        default:
            break;
        }
        ECOaddParam(info, &value, id, type, 0, 0, 0);
        return 1;
    }
    if (message != ECM_SETPROPERTY)
        return 0;
    std::optional<EXTfldval> value;
    if (!paramValue(info, value))
        return 0;
    const qlong number = value->getLong();
    switch (id) {
    case kPropLayoutList: {
        // The wrapper starts without a list: a copy handed to it replaces
        // its pointer without freeing what it held.
        auto* list = new (std::nothrow) EXTqlist();
        if (!list)
            return 0;
        if (value->isList())
            value->getList(list, 1);
        if (!list->getLstPtr())
            *list = EXTqlist(listOrdinary);
        setLayoutList(list);
        applyLayoutList();
        setScrollRanges();
        break;
    }
    case kPropAllowPictureClipboard:
        // The picture editor, when already made, takes the setting at once.
        m_allowPictureClipboard = number == 1 ? 1 : 0;
        if (DataGridPictureEditor* picture = m_editors.picture())
            picture->setFlagProperty(components::kPropAllowClipboard, m_allowPictureClipboard != 0);
        break;
    case kPropListMode:
        // The flag is set before the redraw, so that the redraw shows it.
        m_highlightRow = number == 1 ? 1 : 0;
        redrawAll(false);
        break;
    case kPropBooleanStrings: {
        const std::u32string text = valueText(*value);
        const size_t comma = text.find(U',');
        if (comma == std::u32string::npos)
            return 0;
        m_falseText = truncated(text.substr(0, comma));
        m_trueText = truncated(text.substr(comma + 1));
        break;
    }
    case kPropBoolAsCheck:
        m_boolAsCheck = number != 0 ? 1 : 0;
        break;
    case kPropColumnLayout:
        m_columnLayout = number == 1 ? 1 : 0;
        if (number == 1)
            m_designColumn = 0;
        redrawAll(false);
        break;
    case kPropHeadings:
        setHeadings(valueText(*value));
        for (HWND window : { m_topPane, m_window })
            if (window)
                WNDinvalidateRect(window, nullptr);
        break;
    case kPropFitRows: {
        const bool on = number != 0;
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
        break;
    }
    default:
        break;
    }
    redraw();
    return 1;
}

} // namespace fields
