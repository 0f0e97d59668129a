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
    m_currentRow = 1;
    m_currentColumn = 1;
    m_rowResize = 0;
    m_falseText = resourceText(kTextFalse);
    m_trueText = resourceText(kTextTrue);
}

DataGridField::~DataGridField()
{
    m_activeEditor = nullptr;
    delete m_textEditor;
    delete m_measuringEditor;
    delete m_dropListEditor;
    delete m_comboEditor;
    delete m_pictureEditor;
    if (m_linePen)
        GDIdeleteObject(m_linePen);
    for (HWND window :
        { m_textWindow, m_measuringWindow, m_pictureWindow, m_dropListWindow, m_comboWindow, m_popupWindow })
        if (window)
            WNDdestroyWindow(window);
}

std::vector<FieldObject*> DataGridField::editors() const
{
    std::vector<FieldObject*> out;
    for (FieldObject* editor : { static_cast<FieldObject*>(m_textEditor), static_cast<FieldObject*>(m_pictureEditor),
             static_cast<FieldObject*>(m_dropListEditor), static_cast<FieldObject*>(m_comboEditor) })
        if (editor)
            out.push_back(editor);
    return out;
}

bool DataGridField::namedList(const GridExtentRecord* record, EXTqlist& out)
{
    if (!record || record->listName.empty() || !m_nameContext)
        return false;
    str255 name;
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
    if (!m_list || column < 1)
        return 0;
    qlong mapped = column;
    if (m_columnLayout) {
        if (const GridExtentRecord* record = m_columns.find(column - 1); record && record->listColumn > 0)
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
    if (type == fftBinary) {
        const GridExtentRecord* record = m_columnLayout ? m_columns.find(column - 1) : nullptr;
        if (record && !record->pictureFormat.empty())
            return fftPicture;
    }
    return type;
}

GridExtentRecord* DataGridField::layoutRecord(qlong column)
{
    return m_columnLayout ? m_columns.find(column - 1) : nullptr;
}

GridExtentRecord& DataGridField::designRecord()
{
    const qlong index = std::max<qlong>(0, m_designColumn);
    if (GridExtentRecord* record = m_columns.find(index))
        return *record;
    return m_columns.add(index, m_defaultColumnWidth);
}

bool DataGridField::isColumnActive(qlong column)
{
    const GridExtentRecord* record = m_columns.find(column - 1);
    return !record || record->active;
}

bool DataGridField::columnIgnoresClicks(qlong column)
{
    return m_columnLayout && !isColumnActive(column);
}

void DataGridField::storedCell(qlong row, qlong column, EXTfldval& out)
{
    out.setEmpty(fftCharacter, 0);
    const qshort mapped = mappedColumn(column);
    const qlong listRow = row - m_fixedRowCount;
    if (!mapped || listRow < 1 || listRow > m_list->rowCnt())
        return;
    EXTfldval cell;
    if (m_list->getColVal(listRow, mapped, cell))
        out = cell;
}

void DataGridField::putCell(qlong row, qlong column, EXTfldval& value)
{
    const qshort mapped = mappedColumn(column);
    const qlong listRow = row - m_fixedRowCount;
    if (!mapped || listRow < 1 || listRow > m_list->rowCnt())
        return;
    m_list->putColVal(listRow, mapped, value);
}

std::u32string DataGridField::headingText(qlong column)
{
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
    if (m_fixedRowCount && row == 1) {
        setValueText(out, truncated(headingText(column)));
        return;
    }
    EXTfldval stored;
    storedCell(row, column, stored);
    const ffttype type = columnType(column);
    if (type == fftBoolean) {
        qbyte ok = 0;
        const qshort flag = stored.isNull() ? 0 : stored.getBool(&ok);
        setValueText(out, flag == 2 ? m_trueText : m_falseText);
        return;
    }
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
    if (!m_cellPane)
        return;
    WNDprocClass* proc = WNDgetProcInst(m_window);
    auto child = [&]() {
        qrect rect { 0, 0, 1, 1 };
        return static_cast<HWND>(WNDcreateWindow(m_cellPane, kEditorStyle, 0, proc, &rect, nullptr));
    };
    auto prepareText = [&](DataGridTextEditor* editor) {
        editor->readPropertiesFrom(m_window);
        editor->init();
        editor->setForeColor(m_foreColor, false);
        editor->setBackColor(m_foreColor, false);
        editor->setTextSpec(m_textSpec);
        editor->handleMessage(editor->window(), ECM_PROPERTYLOAD, 1, 0, nullptr);
    };
    m_textWindow = child();
    if (m_textWindow) {
        m_textEditor = new (std::nothrow) DataGridTextEditor(m_textWindow, this);
        if (m_textEditor) {
            prepareText(m_textEditor);
            m_textEditor->setMultiLine(m_fitRowsToContent != 0);
        }
        WNDshowWindow(m_textWindow, SW_HIDE);
    }
    m_measuringWindow = child();
    if (m_measuringWindow) {
        m_measuringEditor = new (std::nothrow) DataGridTextEditor(m_measuringWindow, this);
        if (m_measuringEditor) {
            prepareText(m_measuringEditor);
            m_measuringEditor->setDrawBorder(false);
            m_measuringEditor->setMultiLine(true);
        }
        WNDshowWindow(m_measuringWindow, SW_HIDE);
    }
    m_pictureWindow = child();
    if (m_pictureWindow) {
        m_pictureEditor = new (std::nothrow) DataGridPictureEditor(m_pictureWindow, this);
        if (m_pictureEditor) {
            m_pictureEditor->readPropertiesFrom(m_window);
            m_pictureEditor->init();
            m_pictureEditor->setForeColor(m_foreColor, false);
            m_pictureEditor->setBackColor(m_foreColor, false);
            // Pictures show at their own size.
            m_pictureEditor->setFlagProperty(kPropPictureClipboard, m_allowPictureClipboard != 0);
            m_pictureEditor->setFlagProperty(kPropPictureNoScale, true);
        }
        WNDshowWindow(m_pictureWindow, SW_HIDE);
    }
    m_dropListWindow = child();
    if (m_dropListWindow) {
        m_dropListEditor = new (std::nothrow) DataGridDropListEditor(m_dropListWindow, this);
        if (m_dropListEditor) {
            m_dropListEditor->readPropertiesFrom(m_window);
            m_dropListEditor->init();
            m_dropListEditor->setAppearance(m_textSpec, m_foreColor, m_foreColor);
        }
        WNDshowWindow(m_dropListWindow, SW_HIDE);
    }
    m_comboWindow = child();
    if (m_comboWindow) {
        m_comboEditor = new (std::nothrow) DataGridComboEditor(m_comboWindow, this);
        if (m_comboEditor) {
            m_comboEditor->readPropertiesFrom(m_window);
            m_comboEditor->init();
            m_comboEditor->setAppearance(m_textSpec, m_foreColor, m_foreColor);
        }
        WNDshowWindow(m_comboWindow, SW_HIDE);
    }
    if (m_textEditor) {
        m_textEditor->setHorizontalScrolling(!m_fitRowsToContent);
    }
    m_editorsReady = 1;
}

void DataGridField::chooseEditor(bool activate)
{
    FieldObject* chosen = m_textEditor;
    bool readOnly = false;
    bool checkBox = false;
    const ffttype type = columnType(m_currentColumn);
    if (type == fftItemReference) {
        readOnly = true;
    } else if (type == fftBoolean) {
        chosen = m_dropListEditor;
        checkBox = m_boolAsCheck != 0;
    } else if (type == fftPicture) {
        chosen = m_pictureEditor;
    } else if (type == fftList) {
        if (m_highlightRow) {
            readOnly = true;
        } else {
            chosen = m_dropListEditor;
        }
    }
    if (const GridExtentRecord* record = layoutRecord(m_currentColumn)) {
        if (record->editorKind == ColumnEditorKind::Icon) {
            chosen = m_pictureEditor;
        } else if (record->editorKind == ColumnEditorKind::Combo) {
            chosen = m_comboEditor;
        } else if (record->editorKind == ColumnEditorKind::DropList) {
            chosen = m_dropListEditor;
            checkBox = false;
        }
    }
    if (chosen == m_dropListEditor && m_dropListEditor)
        m_dropListEditor->setCheckBoxMode(checkBox);
    if (!chosen)
        chosen = m_textEditor;
    // The focus goes with the cell from one editor to the next.
    bool passFocus = false;
    if (chosen != m_activeEditor) {
        if (m_activeEditor) {
            hideEditor(kHideOldFlags);
            if (m_activeEditor->hasFocus()) {
                passFocus = true;
                m_activeEditor->focusOut();
            }
        }
        m_activeEditor = chosen;
    }
    const qbyte flags = m_fieldFlags;
    if (readOnly)
        m_fieldFlags |= kFieldDisabled;
    syncEditor();
    m_fieldFlags = flags;
    if (activate && m_editorsReady && !isDesign() && m_currentRow <= m_rowCount && m_activeEditor) {
        // The editor is parked just outside its own rectangle while it has
        // the focus; painting shows it over the current cell.
        HWND window = m_activeEditor->window();
        qrect rect {};
        WNDgetWindowRect(window, &rect);
        WNDmapWindowRect(nullptr, m_cellPane, &rect);
        const qlong width = rect.right - rect.left + 1;
        const qlong height = rect.bottom - rect.top + 1;
        WNDsetWindowPos(window, nullptr, static_cast<int>(rect.left - width), static_cast<int>(rect.top - height),
            static_cast<int>(width), static_cast<int>(height), kParkFlags);
    }
    if (passFocus && m_activeEditor && !m_activeEditor->hasFocus()) {
        // The text editor's own focus handling starts a move; only the
        // entry field's focus is wanted here.
        if (m_activeEditor == m_textEditor)
            m_textEditor->MultiLineEditField::focusIn();
        else
            m_activeEditor->focusIn();
    }
}

void DataGridField::syncEditor()
{
    if (!m_activeEditor)
        return;
    GridExtentRecord* record = nullptr;
    if (m_columnLayout) {
        record = m_columns.find(m_currentColumn - 1);
        if (!record)
            record = &m_columns.add(m_currentColumn - 1, m_defaultColumnWidth);
    }
    qcol back = record && record->backColor != kColorGridDefault ? record->backColor : m_foreColor;
    qcol text = record && record->textColor != kColorGridDefault ? record->textColor : m_textSpec.textColor;
    bool readOnly = m_columnLayout ? (record && !record->editable) : isInactive();
    if (isInactive())
        readOnly = true;
    if (m_highlightRow) {
        readOnly = true;
        back = kColorHighlight;
        text = kColorHighlightText;
    }
    if (m_boolAsCheck && columnType(m_currentColumn) == fftBoolean) {
        EXTfldval stored;
        storedCell(m_currentRow, m_currentColumn, stored);
        if (stored.isNull())
            readOnly = true;
    }
    const qlong align = record ? record->align : 0;
    HWND window = m_activeEditor->window();
    const qulong style = WNDgetWindowLong(window, GWL_STYLE);
    WNDsetWindowLong(window, GWL_STYLE, m_highlightRow ? (style | WS_DISABLED) : (style & ~WS_DISABLED));
    if (m_activeEditor == m_textEditor && m_textEditor) {
        m_textEditor->setTextSpec(m_textSpec);
        m_textEditor->setForeColor(back, false);
        m_textEditor->setBackColor(back, false);
        m_textEditor->setTextColor(text);
        m_textEditor->setAlignment(align);
        m_textEditor->setFieldFlag(kFieldDisabled, readOnly);
    } else if (m_activeEditor == m_dropListEditor && m_dropListEditor) {
        GDItextSpecStruct textLook = m_textSpec;
        textLook.textColor = text;
        textLook.jst = 0;
        m_dropListEditor->setAppearance(textLook, back, back);
        m_dropListEditor->setFieldFlag(kFieldDisabled, readOnly);
    } else if (m_activeEditor == m_comboEditor && m_comboEditor) {
        GDItextSpecStruct textLook = m_textSpec;
        textLook.textColor = text;
        textLook.jst = 0;
        m_comboEditor->setAppearance(textLook, back, back);
        m_comboEditor->setFieldFlag(kFieldDisabled, readOnly);
    } else if (m_activeEditor == m_pictureEditor && m_pictureEditor) {
        m_pictureEditor->setForeColor(back, false);
        m_pictureEditor->setBackColor(back, false);
        m_pictureEditor->setAlignment(align);
        m_pictureEditor->setFieldFlag(kFieldDisabled, readOnly);
    }
    m_activeEditor->redraw();
}

void DataGridField::hideEditor(qulong)
{
    if (m_activeEditor)
        WNDshowWindow(m_activeEditor->window(), SW_HIDE);
}

void DataGridField::loadEditor()
{
    syncCounts();
    GridProcessState& state = gridState();
    if (state.clickFlag && m_activeEditor == m_dropListEditor && m_dropListEditor && m_dropListEditor->checkBoxMode())
        toggleCheckBox(m_currentRow, m_currentColumn);
    EXTfldval value;
    cellValue(m_currentRow, m_currentColumn, value);
    if (m_activeEditor == m_textEditor && m_textEditor) {
        m_textEditor->setMultiLine(m_fitRowsToContent != 0);
        // A date in a display format reaches the editor as a date, which
        // shows it in that format; everything else as text.
        const bool formattedDate = columnType(m_currentColumn) == fftDate && m_displayFormat != 0;
        m_textEditor->setDateFormat(formattedDate ? m_displayFormat : 0);
        EXTfldval text;
        if (formattedDate)
            text = value;
        else
            setValueText(text, valueText(value));
        m_textEditor->setPrimaryData(nullptr, &text);
        m_textEditor->setHoldsValue(true);
        m_textEditor->setSelection(0, 100000000);
        return;
    }
    const ffttype type = columnType(m_currentColumn);
    const GridExtentRecord* record = layoutRecord(m_currentColumn);
    const ColumnEditorKind kind = record ? record->editorKind : ColumnEditorKind::ByType;
    if (m_activeEditor == m_pictureEditor && m_pictureEditor) {
        if (kind == ColumnEditorKind::Icon) {
            EXTfldval stored;
            storedCell(m_currentRow, m_currentColumn, stored);
            m_pictureEditor->setIconId(stored.getLong());
            m_pictureEditor->redraw();
            return;
        }
        m_pictureEditor->setIconId(0);
        EXTfldval picture;
        if (value.isEmpty() || value.isNull())
            picture.setEmpty(fftPicture, 0);
        else
            picture = value;
        m_pictureEditor->setPrimaryData(nullptr, &picture);
        m_pictureEditor->redraw();
        return;
    }
    // The choices of a list cell, a combo column or a drop-list column: the
    // cell's own list, or the form's list variable that the column names.
    auto choiceList = [&]() -> EXTqlist* {
        auto* choices = new (std::nothrow) EXTqlist(listOrdinary);
        if (!choices)
            return nullptr;
        EXTfldval stored;
        storedCell(m_currentRow, m_currentColumn, stored);
        if (type == fftList && kind != ColumnEditorKind::Combo) {
            if (stored.isList())
                stored.getList(choices, 1);
        } else if (!namedList(record, *choices)) {
            *choices = EXTqlist(listOrdinary);
        }
        if (!choices->getLstPtr()) {
            delete choices;
            return nullptr;
        }
        return choices;
    };
    if (m_activeEditor == m_comboEditor && m_comboEditor) {
        EXTqlist* choices = choiceList();
        if (!choices)
            return;
        m_comboEditor->setList(choices);
        m_comboEditor->setListHeight(static_cast<qshort>(std::min<qlong>(choices->rowCnt(), 5)));
        EXTfldval text;
        setValueText(text, valueText(value));
        m_comboEditor->setEntryText(text);
        m_comboEditor->matchEditText(true);
        m_comboEditor->resetDataChange();
        return;
    }
    if (m_activeEditor == m_dropListEditor && m_dropListEditor) {
        if (type == fftList || kind == ColumnEditorKind::DropList) {
            EXTqlist* choices = choiceList();
            if (!choices)
                return;
            EXTfldval stored;
            storedCell(m_currentRow, m_currentColumn, stored);
            m_dropListEditor->setList(choices);
            m_dropListEditor->setListHeight(static_cast<qshort>(std::min<qlong>(choices->rowCnt(), 5)));
            if (kind == ColumnEditorKind::DropList && type != fftList)
                choices->setCurRow(stored.getLong());
            else if (choices->rowCnt() > 0 && choices->getCurRow() == 0)
                choices->setCurRow(1);
            m_dropListEditor->dataChanged(true);
            return;
        }
        // A boolean: two lines, true first.
        auto* choices = new (std::nothrow) EXTqlist(listOrdinary);
        if (!choices)
            return;
        choices->addCol(fftCharacter, 0, 255, nullptr);
        for (const std::u32string* text : { &m_trueText, &m_falseText }) {
            const qlong row = choices->insertRow(choices->rowCnt() + 1, nullptr, 0);
            EXTfldval cell;
            setValueText(cell, *text);
            choices->putColVal(row, 1, cell);
        }
        choices->setCurRow(valueText(value) == m_trueText ? 1 : 2);
        m_dropListEditor->setList(choices);
        m_dropListEditor->setListHeight(2);
        m_dropListEditor->dataChanged(true);
    }
}

void DataGridField::editorValueInto(EXTfldval& out)
{
    out.setEmpty(fftCharacter, 0);
    if (m_activeEditor == m_textEditor && m_textEditor) {
        m_textEditor->primaryDataInto(out);
    } else if (m_activeEditor == m_dropListEditor && m_dropListEditor) {
        str255 line;
        m_dropListEditor->rowText(m_dropListEditor->currentRow(), &line);
        out.setChar(line, 0);
    } else if (m_activeEditor == m_comboEditor && m_comboEditor) {
        m_comboEditor->entryTextInto(out);
    }
}

void DataGridField::toggleCheckBox(qlong row, qlong column)
{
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
    flipped.setBool(stored.getBool(&ok) == 2 ? 1 : 2);
    putCell(row, column, flipped);
    GridProcessState& state = gridState();
    state.clickFlag = 0;
    state.rowClickFlag = 1;
    m_dataChange = 2;
    invalidateCell(row, column, false);
}

qlong DataGridField::commit(const qlong* target)
{
    if (!m_activeEditor)
        return 0;
    GridProcessState& state = gridState();
    if (state.cellChangeDepth != 0)
        return 1;
    if (m_editorsReady && state.clickFlag && m_boolAsCheck && target && columnType(state.pendingColumn) == fftBoolean)
        toggleCheckBox(target[0], state.pendingColumn);
    m_cellValue.setEmpty(fftCharacter, 0);
    if (!isDesign()) {
        editorValueInto(m_cellValue);
        EXTfldval values[6];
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
        if (!isDesign() && m_activeEditor == m_textEditor && m_textEditor) {
            EXTfldval again;
            setValueText(again, valueText(m_cellValue));
            m_textEditor->setPrimaryData(nullptr, &again);
        }
        commitEditorValue(true);
    }
    return 1;
}

bool DataGridField::commitEditorValue(bool write)
{
    if (!m_activeEditor || m_currentRow <= m_fixedRowCount)
        return true;
    const ffttype type = columnType(m_currentColumn);
    const GridExtentRecord* record = layoutRecord(m_currentColumn);
    const ColumnEditorKind kind = record ? record->editorKind : ColumnEditorKind::ByType;
    EXTfldval value;
    if (type == fftBoolean) {
        if (!m_dropListEditor)
            return true;
        if (m_boolAsCheck ? m_dropListEditor->isInactive() : m_dropListEditor->cancelled()) {
            invalidateCell(m_currentRow, m_currentColumn, false);
            return true;
        }
        const bool on
            = m_activeEditor == m_dropListEditor && m_dropListEditor->list() && m_dropListEditor->currentRow() == 1;
        // Booleans are stored as the list's own boolean value.
        value.setBool(on ? 2 : 1);
    } else if (type == fftList) {
        if (m_activeEditor != m_dropListEditor || !m_dropListEditor || m_dropListEditor->cancelled()
            || !m_dropListEditor->list()) {
            invalidateCell(m_currentRow, m_currentColumn, false);
            return true;
        }
        value.setList(m_dropListEditor->list(), 0);
    } else if (type == fftPicture) {
        if (kind == ColumnEditorKind::Icon || m_activeEditor != m_pictureEditor || !m_pictureEditor)
            return true;
        m_pictureEditor->pictureInto(value);
        // A binary column keeps its own type.
        ffttype listType {};
        qshort subtype = 0;
        m_list->getColType(mappedColumn(m_currentColumn), listType, subtype);
        if (listType == fftBinary)
            value.conv(fftBinary, subtype);
    } else if (type == fftItemReference || type == kTypeRow) {
        return true;
    } else if (kind == ColumnEditorKind::Icon) {
        return true;
    } else if (m_activeEditor == m_comboEditor && m_comboEditor) {
        m_comboEditor->entryTextInto(value);
        if (type != fftNone && type != fftCharacter) {
            ffttype listType {};
            qshort subtype = 0;
            m_list->getColType(mappedColumn(m_currentColumn), listType, subtype);
            value.conv(listType, subtype);
        }
    } else if (m_activeEditor == m_dropListEditor && m_dropListEditor) {
        value.setLong(m_dropListEditor->currentRow());
    } else if (m_textEditor) {
        m_textEditor->primaryDataInto(value);
        // The text goes back in the column's own type.
        if (type != fftNone && type != fftCharacter) {
            ffttype listType {};
            qshort subtype = 0;
            m_list->getColType(mappedColumn(m_currentColumn), listType, subtype);
            value.conv(listType, subtype);
        }
    }
    if (write) {
        // A stored value that differs makes the list changed for the web
        // client.
        EXTfldval old;
        storedCell(m_currentRow, m_currentColumn, old);
        if (valueText(old) != valueText(value) || old.isNull() != value.isNull())
            m_dataChange = 2;
        putCell(m_currentRow, m_currentColumn, value);
        invalidateCell(m_currentRow, m_currentColumn, false);
    }
    return true;
}

void DataGridField::positionEditor(const qrect& rect)
{
    if (!m_activeEditor)
        return;
    if (m_textEditor)
        m_textEditor->setDateFormat(columnType(m_currentColumn) == fftDate ? m_displayFormat : 0);
    HWND window = m_activeEditor->window();
    qlong height = rect.bottom - rect.top + 1;
    if (m_activeEditor == m_dropListEditor || m_activeEditor == m_comboEditor)
        height = std::min(height, m_defaultRowHeight);
    WNDsetWindowPos(window, nullptr, static_cast<int>(rect.left), static_cast<int>(rect.top),
        static_cast<int>(rect.right - rect.left + 1), static_cast<int>(height), 8);
    if (m_activeEditor == m_textEditor && m_textEditor) {
        qfnt font = m_textSpec.fnt;
        const qlong widest = GDIfontPart(&font, m_textSpec.style, eGDIfontWidestChar);
        const qlong lineHeight = GDIfontPart(&font, m_textSpec.style, eGDIfontAscentDescentLeading);
        const bool singleLine = !m_fitRowsToContent && !m_textEditor->multiLine();
        m_textEditor->setScrollUnits(std::max<qlong>(1, widest), singleLine ? std::max<qlong>(1, height) : lineHeight);
    }
}

void DataGridField::showEditor()
{
    if (!m_activeEditor)
        return;
    m_refocusPending = 0;
    HWND window = m_activeEditor->window();
    WNDshowWindow(window, SW_SHOW);
    if (m_activeEditor == m_textEditor && m_textEditor && m_fitRowsToContent) {
        EXTfldval value;
        cellValue(m_currentRow, m_currentColumn, value);
        const qlong lines = lineCountOf(valueText(value), columnWidthOf(m_currentColumn - 1));
        const qulong style = WNDgetWindowLong(window, GWL_STYLE);
        const qulong wanted = lines >= 6 ? (style | kStyleVScroll) : (style & ~kStyleVScroll);
        if (wanted != style) {
            WNDsetWindowLong(window, GWL_STYLE, wanted);
            m_textEditor->redraw();
        }
    }
}

void DataGridField::placeEditor(qrect cell, qlong row, qlong, qrect* clip)
{
    if (!m_cellPane)
        return;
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
    void* pen = GDIcreatePen(1, lineColor(), 0);
    void* old = GDIselectObject(dc, pen);
    MoveToEx(dc, static_cast<int>(cell.left), static_cast<int>(cell.bottom - 1), nullptr);
    GDIlineTo(dc, static_cast<int>(cell.right - 1), static_cast<int>(cell.bottom - 1));
    GDIlineTo(dc, static_cast<int>(cell.right - 1), static_cast<int>(cell.top));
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
    if ((m_activeEditor == m_dropListEditor && m_dropListEditor && !m_dropListEditor->popupIsOpen())
        || (m_activeEditor == m_comboEditor && m_comboEditor && !m_comboEditor->popupIsOpen()))
        loadEditor();
    positionEditor(editorRect);
    showEditor();
    if (m_activeEditor) {
        if (clip) {
            qrect local = *clip;
            WNDmapWindowRect(nullptr, m_activeEditor->window(), &local);
            WNDinvalidateRect(m_activeEditor->window(), &local);
        } else {
            WNDinvalidateRect(m_activeEditor->window(), nullptr);
        }
    }
}

// ---------------------------------------------------------------- row heights

qlong DataGridField::rowHeightFor(qlong row, bool excludeCurrent)
{
    if (!m_fitRowsToContent || row > m_rowCount || (m_fixedRowCount && row <= m_fixedRowCount) || row < 1)
        return m_defaultRowHeight;
    qlong height = m_defaultRowHeight;
    const qlong lineHeight = m_measuringEditor ? std::max<qlong>(1, m_fontHeight) : m_fontHeight;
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
                if (bounds.bottom > bounds.top)
                    height = std::max(height, std::min(bounds.bottom - bounds.top + 1, kMaxPictureHeight));
            }
            continue;
        }
        if (type != fftCharacter && type != fftItemReference)
            continue;
        EXTfldval stored;
        storedCell(row, column, stored);
        const qlong lines = lineCountOf(valueText(stored), columnWidthOf(column - 1) - 2);
        const qlong need = (m_defaultRowHeight - m_fontHeight) / 2 + std::min(lines, kMaxFittedLines) * lineHeight;
        if (need > height)
            height = need + 1;
    }
    return height;
}

void DataGridField::recomputeFittedHeights()
{
    if (!m_fitRowsToContent)
        return;
    const qlong first = m_fixedRowCount + scrollPosition(true);
    const qlong last = std::min(m_rowCount - 1, first + visibleRowCount(first, true, false) + 2);
    for (qlong r = first; r <= last; ++r) {
        if (r < m_fixedRowCount)
            continue;
        const qlong height = rowHeightFor(r + 1, false);
        if (height != m_defaultRowHeight)
            setRowHeight(r, height, false);
        else if (const GridExtentRecord* record = std::as_const(m_rows).find(r);
                 record && record->extent != m_defaultRowHeight)
            m_rows.find(r)->extent = m_defaultRowHeight;
    }
    setScrollRanges();
}

void DataGridField::afterVerticalScroll(qlong code)
{
    if (!m_fitRowsToContent)
        return;
    // A step fits the one row that came into view; pages and jumps fit
    // every visible row.
    const qlong position = scrollPosition(true);
    if (code == 0 || code == 1) {
        const qlong row = code == 0
            ? m_fixedRowCount + position + 1
            : m_fixedRowCount + position + visibleRowCount(m_fixedRowCount + position, true, false);
        if (row > m_fixedRowCount && row <= m_rowCount) {
            const qlong height = rowHeightFor(row, false);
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
    recomputeFittedHeights();
}

void DataGridField::afterFixedRowsChanged(qlong old)
{
    m_currentRow = std::max<qlong>(1, m_currentRow + (m_fixedRowCount - old));
    syncCounts();
    if (m_fitRowsToContent) {
        if (GridExtentRecord* record = m_rows.find(0))
            record->extent = m_defaultRowHeight;
        recomputeFittedHeights();
    }
}

// ---------------------------------------------------------------- events and input

void DataGridField::sendListClick(bool click)
{
    EXTfldval values[2];
    storedCell(m_currentRow, m_currentColumn, values[0]);
    values[1].setLong(m_currentRow - m_fixedRowCount);
    ECOsendEvent(m_window, click ? kEventClick : kEventDoubleClick, values, 2, 1);
}

bool DataGridField::mouse(HWND window, qlong message, qkey* key, qpoint* point)
{
    GridProcessState& state = gridState();
    if (isDesign() && m_columnLayout && message == WM_LBUTTONDOWN && (window == m_leftPane || window == m_topPane)) {
        const qlong column = window == m_leftPane ? 1 : hitTestHeading(window, point ? *point : qpoint {});
        if (column > 0 || window == m_leftPane) {
            m_designColumn = static_cast<qshort>(window == m_leftPane ? 0 : column - 1);
            redraw();
            tellInspector(true);
        }
    }
    if (message == WM_LBUTTONDOWN && window == m_cellPane && !m_highlightRow)
        state.clickFlag = 1;
    const bool handled = StringGridField::mouse(window, message, key, point);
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
    if (m_activeEditor && (hasFocus() || m_activeEditor->hasFocus()))
        return m_activeEditor->key(m_activeEditor->window(), message, key);
    return StringGridField::key(window, message, key);
}

void DataGridField::focusIn()
{
    if (isDesign() || m_focusInEntered)
        return;
    m_focusInEntered = 1;
    chooseEditor(true);
    StringGridField::focusIn();
    if (m_activeEditor && !m_activeEditor->hasFocus())
        m_activeEditor->focusIn();
    m_focusInEntered = 0;
}

void DataGridField::focusOut()
{
    StringGridField::focusOut();
    for (FieldObject* editor : editors())
        if (editor->hasFocus()) {
            editor->focusOut();
            break;
        }
}

void DataGridField::resetDataChange()
{
    StringGridField::resetDataChange();
    for (FieldObject* editor : editors())
        editor->resetDataChange();
}

qlong DataGridField::dataChangeState()
{
    if (m_dataChange == 2)
        return 2;
    if (m_textEditor && m_textEditor->dataChangeState() == 2)
        return 2;
    if (m_pictureEditor && m_pictureEditor->dataChangeState() == 2)
        return 2;
    if (m_comboEditor && m_comboEditor->dataChangeState() == 2)
        return 2;
    if (m_dropListEditor && m_dropListEditor->dataChangeState() == 3)
        return 2;
    return 1;
}

void DataGridField::dataChanged(bool invalidateNow)
{
    refreshCounts();
    if (m_activeEditor)
        hideEditor(kHideFlags);
    chooseEditor(false);
    loadEditor();
    recomputeFittedHeights();
    layoutPanes();
    setScrollRanges();
    redrawAll(false);
    if (invalidateNow && m_cellPane)
        WNDinvalidateRect(m_cellPane, nullptr);
}

bool DataGridField::getPrimaryData(EXTCompInfo* info)
{
    // The editor's pending value goes into the list first.
    if (m_activeEditor && m_editorsReady && !isDesign())
        commitEditorValue(true);
    return StringGridField::getPrimaryData(info);
}

void DataGridField::attach(EXTCompInfo* info)
{
    StringGridField::attach(info);
    if (info && info->object)
        m_nameContext = info->object;
    for (HWND window : { m_popupWindow, m_textWindow, m_measuringWindow, m_pictureWindow, m_dropListWindow,
             m_comboWindow, m_comboEditor ? m_comboEditor->editWindow() : nullptr })
        if (window)
            ECOinsertObject(info, window, this, 0);
}

void DataGridField::detach(EXTCompInfo* info)
{
    for (HWND window : { m_popupWindow, m_textWindow, m_measuringWindow, m_pictureWindow, m_dropListWindow,
             m_comboWindow, m_comboEditor ? m_comboEditor->editWindow() : nullptr })
        if (window && ECOfindObject(info, window, 0) == this)
            ECOremoveObject(info, window, 0);
    StringGridField::detach(info);
}

// ---------------------------------------------------------------- messages

qlong DataGridField::gridMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (window && window != m_window && window != m_cellPane && window != m_topPane && window != m_leftPane) {
        if (m_textEditor && window == m_textWindow)
            return m_textEditor->handleMessage(window, message, wParam, lParam, info);
        if (m_measuringEditor && window == m_measuringWindow)
            return m_measuringEditor->handleMessage(window, message, wParam, lParam, info);
        if (m_dropListEditor && (window == m_dropListWindow || window == m_popupWindow))
            return m_dropListEditor->handleMessage(window, message, wParam, lParam, info);
        if (m_comboEditor && (window == m_comboWindow || window == m_comboEditor->editWindow()))
            return m_comboEditor->handleMessage(window, message, wParam, lParam, info);
        if (m_pictureEditor && window == m_pictureWindow)
            return m_pictureEditor->handleMessage(window, message, wParam, lParam, info);
        // The open popup of a cell's drop list or combo box: its window is
        // made with the grid's window object, and its messages belong to
        // the editor that opened it.
        if (DropPopup* popup = openPopup(); popup && window == popup->window && popup->owner
            && (popup->owner == m_dropListEditor || popup->owner == m_comboEditor))
            return popup->owner->handleMessage(window, message, wParam, lParam, info);
    }
    if (info && info->object)
        m_nameContext = info->object;
    switch (message) {
    case kMsgGridNotify:
        switch (wParam) {
        case kNotifyCellChanged:
            chooseEditor(true);
            return StringGridField::gridMessage(window, message, wParam, lParam, info);
        case kNotifyCommit:
            return commit(reinterpret_cast<const qlong*>(lParam));
        case kNotifyCreateEditors:
            createEditors();
            return 0;
        case kNotifyHideEditor:
            hideEditor(kHideFlags);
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
            if (m_activeEditor)
                WNDinvalidateRect(m_activeEditor->window(), reinterpret_cast<qrect*>(lParam));
            return 1;
        case kNotifyCloseEditor:
            if (m_activeEditor)
                WNDshowWindow(m_activeEditor->window(), SW_HIDE);
            m_refocusPending = 1;
            return 1;
        default:
            return StringGridField::gridMessage(window, message, wParam, lParam, info);
        }
    case kMsgColoursChanged: {
        const qlong answer = StringGridField::gridMessage(window, message, wParam, lParam, info);
        for (FieldObject* editor : editors()) {
            editor->setForeColor(m_foreColor, false);
            editor->setBackColor(m_foreColor, false);
            editor->redraw();
        }
        return answer;
    }
    case kMsgTextSpec: {
        const qlong answer = StringGridField::gridMessage(window, message, wParam, lParam, info);
        if (m_textEditor)
            m_textEditor->setTextSpec(m_textSpec);
        if (m_measuringEditor)
            m_measuringEditor->setTextSpec(m_textSpec);
        if (m_dropListEditor)
            m_dropListEditor->setAppearance(m_textSpec, m_dropListEditor->foreColor(), m_dropListEditor->backColor());
        if (m_comboEditor)
            m_comboEditor->setAppearance(m_textSpec, m_comboEditor->foreColor(), m_comboEditor->backColor());
        recomputeFittedHeights();
        layoutPanes();
        redrawAll(false);
        return answer;
    }
    case kMsgEditMenuStateGrid:
    case kMsgEditCommandGrid:
        if (m_activeEditor)
            return m_activeEditor->handleMessage(m_activeEditor->window(), message, wParam, lParam, info);
        break;
    case ECM_GETDATACHANGE:
        return dataChangeState();
    default:
        break;
    }
    return StringGridField::gridMessage(window, message, wParam, lParam, info);
}

} // namespace fields
