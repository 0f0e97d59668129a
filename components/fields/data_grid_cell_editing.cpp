// How each in-cell editor of the data grid takes the current cell: its look,
// its value, what goes back into the list when the cell is left, and where
// its window sits.

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>

#include "data_grid_cell_editor.h"
#include "data_grid_editors.h"
#include "data_grid_field.h"
#include "data_grid_internal.h"
#include "edit_field.h"
#include "tulbgui/fonts.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/extqlist.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

using namespace data_grid;

namespace {

constexpr qlong kMovedOnly = 8;
constexpr qlong kScrollBarLines = 6;

void moveWindow(HWND window, const qrect& rect, qlong height)
{
    WNDsetWindowPos(window, nullptr, static_cast<int>(rect.left), static_cast<int>(rect.top),
        static_cast<int>(rect.right - rect.left + 1), static_cast<int>(height), kMovedOnly);
}

// Cells that an editor other than the drop list leaves as stored: booleans
// and lists keep their value in the drop list, items and rows are never
// edited in place, and an icon column holds an icon id. Empty when the
// editor decides.
std::optional<CellStore> storedAsIs(const EditedCell& cell)
{
    if (cell.type == fftBoolean || cell.type == fftList)
        return CellStore::Redraw;
    if (cell.type == fftItemReference || cell.type == fftObject || cell.kind == ColumnEditorKind::Icon)
        return CellStore::Nothing;
    return std::nullopt;
}

// Whether the text is a number the list column can hold. The text is read
// as a numeric entry field reads its own (an empty text reads as 0): the
// whole text one number, with at most 15 significant digits and an
// exponent only in a number column. The decimal separator is taken in an
// integer column too, which rounds, and an integer column's value must lie
// within the column's size once rounded. The library's own conversion then
// stores it (2.5 becomes 3 in an integer column).
bool holdsAsNumber(const EditedCell& cell, EXTfldval& text)
{
    const std::u32string chars = valueText(text);
    if (chars.find_first_not_of(U' ') == std::u32string::npos)
        return true;
    NumberForm form;
    form.decimals = true;
    form.exponent = cell.listType == fftNumber;
    form.integer = !form.exponent;
    // The library reads at most a short string's characters.
    form.maxChars = 255;
    if (readNumberText(reinterpret_cast<const qchar*>(chars.data()), chars.size(), form) != NumberText::Whole)
        return false;
    if (cell.listType == fftNumber)
        return true;
    EXTfldval number;
    number = text;
    if (!number.conv(fftNumber, 0))
        return false;
    double x = 0;
    qshort places = 0;
    qbyte ok = 0;
    number.getNum(x, places, &ok);
    const double rounded = std::round(x);
    if (cell.listSubtype != kSubtypeDefault && (cell.listSubtype & kSubtypeShort))
        return rounded >= 0 && rounded <= 255;
    return rounded >= -2147483647.0 && rounded <= 2147483647.0;
}

// Whether the cell's text goes back into the list as a number.
bool numberColumn(const EditedCell& cell)
{
    if (cell.type == fftNone || cell.type == fftCharacter)
        return false;
    return cell.listType == fftNumber || cell.listType == fftInteger || cell.listType == fftLongInteger;
}

// Typed text goes back in the list column's own type; false, with a
// beep, when it is no number that a number column can hold, and the
// column keeps its value.
bool toColumnType(const EditedCell& cell, EXTfldval& value)
{
    if (cell.type == fftNone || cell.type == fftCharacter)
        return true;
    if (numberColumn(cell) && !holdsAsNumber(cell, value)) {
        MessageBeep(0);
        return false;
    }
    value.conv(cell.listType, cell.listSubtype);
    return true;
}

// The look of drop list and combo: always left aligned, in the column's
// text colour.
GDItextSpecStruct listTextLook(const CellLook& look)
{
    GDItextSpecStruct textLook = look.textSpec;
    textLook.textColor = look.text;
    textLook.jst = 0;
    return textLook;
}

} // namespace

void GridCellEditor::moveTo(const qrect& rect)
{
    moveWindow(editorWindow(), rect, rect.bottom - rect.top + 1);
}

// ---------------------------------------------------------------- text editor

void DataGridTextEditor::applyLook(const CellLook& look)
{
    setTextSpec(look.textSpec);
    setForeColor(look.back, false);
    setBackColor(look.back, false);
    setTextColor(look.text);
    setAlignment(look.align);
    setFieldFlag(kFieldDisabled, look.readOnly);
}

void DataGridTextEditor::load(const EditedCell& cell)
{
    setMultiLine(m_grid->fitRowsToContent());
    // A date in a display format reaches the editor as a date, which shows
    // it in that format; everything else as text.
    const bool formattedDate = cell.type == fftDate && m_grid->displayFormat() != 0;
    setDateFormat(formattedDate ? m_grid->displayFormat() : 0);
    EXTfldval value;
    m_grid->cellValue(cell.row, cell.column, value);
    EXTfldval text;
    if (formattedDate)
        text = value;
    else
        setValueText(text, valueText(value));
    setPrimaryData(nullptr, &text);
    EXTfldval shown;
    m_loadedText = primaryDataInto(shown) ? valueText(shown) : std::u32string();
    setHoldsValue(true);
    setSelection(0, 100000000);
}

void DataGridTextEditor::retakeShownValue(EXTfldval& shown)
{
    EXTfldval again;
    setValueText(again, valueText(shown));
    setPrimaryData(nullptr, &again);
}

CellStore DataGridTextEditor::valueToStore(const EditedCell& cell, EXTfldval& out)
{
    if (cell.type == fftPicture)
        return CellStore::Nothing;
    if (const auto rule = storedAsIs(cell))
        return *rule;
    primaryDataInto(out);
    // The text shown for the number the cell holds, never changed or put
    // back by an edit, is that number: the cell keeps it, although the
    // text may carry more digits than may be typed. (An empty cell still
    // goes back as the empty text reads.)
    if (numberColumn(cell) && !m_loadedText.empty() && valueText(out) == m_loadedText)
        return CellStore::Nothing;
    if (!toColumnType(cell, out)) {
        // The cell's value shows again.
        load(cell);
        return CellStore::Redraw;
    }
    return CellStore::Value;
}

void DataGridTextEditor::moveTo(const qrect& rect)
{
    const qlong height = rect.bottom - rect.top + 1;
    moveWindow(m_window, rect, height);
    const GDItextSpecStruct& textLook = m_grid->textSpec();
    qfnt font = textLook.fnt;
    const qlong widest = GDIfontPart(&font, textLook.style, eGDIfontWidestChar);
    const qlong lineHeight = GDIfontPart(&font, textLook.style, eGDIfontAscentDescentLeading);
    const bool singleLine = !m_grid->fitRowsToContent() && !multiLine();
    setScrollUnits(std::max<qlong>(1, widest), singleLine ? std::max<qlong>(1, height) : lineHeight);
    // The text starts where the grid draws a cell's text: half the room a
    // row has beside the font's height below the cell's top.
    setTextTop(std::clamp<qlong>((m_grid->defaultRowHeight() - m_grid->fontHeight()) / 2, 0, height - 1));
}

void DataGridTextEditor::shown()
{
    if (!m_grid->fitRowsToContent())
        return;
    // A cell taller than a fitted row can show gets a vertical scroll bar.
    EXTfldval value;
    m_grid->cellValue(m_grid->currentRow(), m_grid->currentColumn(), value);
    const qlong lines = m_grid->lineCountOf(valueText(value), m_grid->cellTextWidth(m_grid->currentColumn()));
    const qulong style = WNDgetWindowLong(m_window, GWL_STYLE);
    const qulong wanted = lines >= kScrollBarLines ? (style | WS_VSCROLL) : (style & ~WS_VSCROLL);
    if (wanted != style) {
        WNDsetWindowLong(m_window, GWL_STYLE, wanted);
        redraw();
    }
}

void DataGridTextEditor::takeFocusFromEditor()
{
    // The text editor's own focus handling starts a move; only the entry
    // field's focus is wanted here.
    MultiLineEditField::focusIn();
}

// ---------------------------------------------------------------- drop list editor

void DataGridDropListEditor::applyLook(const CellLook& look)
{
    setAppearance(listTextLook(look), look.back, look.back);
    setFieldFlag(kFieldDisabled, look.readOnly);
}

void DataGridDropListEditor::takeTextSpec(const GDItextSpecStruct& textSpec)
{
    setAppearance(textSpec, foreColor(), backColor());
}

void DataGridDropListEditor::load(const EditedCell& cell)
{
    if (cell.type == fftList || cell.kind == ColumnEditorKind::DropList) {
        EXTqlist* choices = m_grid->newChoiceList(cell);
        if (!choices)
            return;
        EXTfldval stored;
        m_grid->storedCell(cell.row, cell.column, stored);
        setList(choices);
        setListHeight(static_cast<qshort>(std::min<qlong>(choices->rowCnt(), 5)));
        // A drop-list column over numbers holds the chosen line's number.
        m_loadedLine = -1;
        if (cell.kind == ColumnEditorKind::DropList && cell.type != fftList) {
            choices->setCurRow(stored.getLong());
            m_loadedLine = choices->getCurRow();
        } else if (choices->rowCnt() > 0 && choices->getCurRow() == 0) {
            choices->setCurRow(1);
        }
        dataChanged(true);
        return;
    }
    // A boolean: two lines, true first.
    EXTfldval value;
    m_grid->cellValue(cell.row, cell.column, value);
    auto* choices = new (std::nothrow) EXTqlist(listOrdinary);
    if (!choices)
        return;
    choices->addCol(fftCharacter, 0, 255, nullptr);
    for (const std::u32string* text : { &m_grid->trueText(), &m_grid->falseText() }) {
        const qlong row = choices->insertRow(choices->rowCnt() + 1, nullptr, 0);
        EXTfldval line;
        setValueText(line, *text);
        choices->putColVal(row, 1, line);
    }
    choices->setCurRow(valueText(value) == m_grid->trueText() ? 1 : 2);
    setList(choices);
    setListHeight(2);
    dataChanged(true);
}

void DataGridDropListEditor::shownValueInto(EXTfldval& out)
{
    str255 line;
    rowText(currentRow(), &line);
    out.setChar(line, 0);
}

CellStore DataGridDropListEditor::valueToStore(const EditedCell& cell, EXTfldval& out)
{
    if (cell.type == fftBoolean) {
        // A check box that cannot change, or a popup closed without a
        // choice, leaves the boolean as it was.
        if (m_grid->boolAsCheck() ? isInactive() : cancelled())
            return CellStore::Redraw;
        // Booleans are stored as the list's own boolean value.
        out.setBool(list() && currentRow() == 1 ? 2 : 1);
        return CellStore::Value;
    }
    if (cell.type == fftList) {
        if (cancelled() || !list())
            return CellStore::Redraw;
        out.setList(list(), 0);
        return CellStore::Value;
    }
    if (cell.type == fftPicture)
        return CellStore::Nothing;
    if (const auto rule = storedAsIs(cell))
        return *rule;
    // Without a choice since the cell was loaded its number stays as it
    // is, also a number that names no line of the choices.
    if (cell.kind == ColumnEditorKind::DropList && currentRow() == m_loadedLine)
        return CellStore::Redraw;
    m_loadedLine = currentRow();
    out.setLong(currentRow());
    return CellStore::Value;
}

void DataGridDropListEditor::moveTo(const qrect& rect)
{
    moveWindow(m_window, rect, std::min(rect.bottom - rect.top + 1, m_grid->defaultRowHeight()));
}

// ---------------------------------------------------------------- combo editor

void DataGridComboEditor::applyLook(const CellLook& look)
{
    setAppearance(listTextLook(look), look.back, look.back);
    setFieldFlag(kFieldDisabled, look.readOnly);
}

void DataGridComboEditor::takeTextSpec(const GDItextSpecStruct& textSpec)
{
    setAppearance(textSpec, foreColor(), backColor());
}

void DataGridComboEditor::load(const EditedCell& cell)
{
    EXTqlist* choices = m_grid->newChoiceList(cell);
    if (!choices)
        return;
    setList(choices);
    setListHeight(static_cast<qshort>(std::min<qlong>(choices->rowCnt(), 5)));
    EXTfldval value;
    m_grid->cellValue(cell.row, cell.column, value);
    EXTfldval text;
    setValueText(text, valueText(value));
    setEntryText(text);
    matchEditText(true);
    resetDataChange();
}

CellStore DataGridComboEditor::valueToStore(const EditedCell& cell, EXTfldval& out)
{
    if (cell.type == fftPicture)
        return CellStore::Nothing;
    if (const auto rule = storedAsIs(cell))
        return *rule;
    entryTextInto(out);
    if (!toColumnType(cell, out)) {
        load(cell);
        return CellStore::Redraw;
    }
    return CellStore::Value;
}

void DataGridComboEditor::moveTo(const qrect& rect)
{
    moveWindow(m_window, rect, std::min(rect.bottom - rect.top + 1, m_grid->defaultRowHeight()));
}

// ---------------------------------------------------------------- picture editor

void DataGridPictureEditor::applyLook(const CellLook& look)
{
    setForeColor(look.back, false);
    setBackColor(look.back, false);
    setAlignment(look.align);
    setFieldFlag(kFieldDisabled, look.readOnly);
}

void DataGridPictureEditor::load(const EditedCell& cell)
{
    if (cell.kind == ColumnEditorKind::Icon) {
        EXTfldval stored;
        m_grid->storedCell(cell.row, cell.column, stored);
        setIconId(stored.getLong());
        redraw();
        return;
    }
    setIconId(0);
    EXTfldval value;
    m_grid->cellValue(cell.row, cell.column, value);
    EXTfldval picture;
    if (value.isEmpty() || value.isNull())
        picture.setEmpty(fftPicture, 0);
    else
        picture = value;
    setPrimaryData(nullptr, &picture);
    redraw();
}

CellStore DataGridPictureEditor::valueToStore(const EditedCell& cell, EXTfldval& out)
{
    if (cell.type != fftPicture) {
        const auto rule = storedAsIs(cell);
        return rule ? *rule : CellStore::Nothing;
    }
    if (cell.kind == ColumnEditorKind::Icon)
        return CellStore::Nothing;
    pictureInto(out);
    // A binary column keeps its own type.
    if (cell.listType == fftBinary)
        out.conv(fftBinary, cell.listSubtype);
    return CellStore::Value;
}

} // namespace fields
