/*
 * Adds cell navigation, row appending, a storable layout and a property table to the general grid.
 * Keys and property sets lead to setCurrentCell, which asks through notify before a move and hides
 * and reloads the editor around it. Column widths, row heights and column settings live in extent
 * records; a layout list mirrors them, built from the records and applied back to them. Changes to
 * counts pass through one relayout routine, which keeps list, panes and scroll ranges in step.
 */
#include "string_grid_field.h"

#include <algorithm>
#include <new>
#include <optional>
#include <type_traits>

#include "component_common.h"
#include "component_tables.h"
#include "property_rows.h"
#include "tulbgui/borders.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbmain/component_messages.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

namespace {

using components::propertyRow;

// Column 1 holds the kind of a row, 2 the index and 3 the extent; the rest describe a grid column.
// buildLayoutList and applyLayoutList rely on the same numbering, so a change has to be made in
// both.
constexpr qlong kLayoutColumns = 15;
constexpr qlong kKindRow = 1;
constexpr qlong kKindColumn = 2;
constexpr qlong kPieceMax = 80;
constexpr qshort kStockWhiteBrush = 4;
// Upper limit for widths and heights, used for stored layouts, typed width texts and the default
// extents.
constexpr qlong kMaxExtent = 32767;
// Counts and sizes from stored forms are capped so that a damaged form
// cannot ask for absurd tables.
constexpr qlong kMaxCount = 1000000;

// A cell that cannot be read counts as 0, so a caller cannot tell a missing cell from a stored
// zero.
qlong layoutLong(EXTqlist& list, qlong row, qshort column)
{
    EXTfldval cell;
    if (!list.getColVal(row, column, cell))
        return 0;
    return cell.getLong();
}

std::u32string layoutText(EXTqlist& list, qlong row, qshort column)
{
    EXTfldval cell;
    if (!list.getColVal(row, column, cell))
        return {};
    return valueText(cell);
}

void putLong(EXTqlist& list, qlong row, qshort column, qlong value)
{
    EXTfldval cell;
    cell.setLong(value);
    list.putColVal(row, column, cell);
}

void putText(EXTqlist& list, qlong row, qshort column, const std::u32string& text)
{
    EXTfldval cell;
    setValueText(cell, text);
    list.putColVal(row, column, cell);
}

std::u32string numberText(qlong value)
{
    // Digits and the minus sign have the same codes in char32_t, so widening each character is
    // enough.
    std::u32string out;
    for (const char ch : std::to_string(value))
        out.push_back(static_cast<char32_t>(ch));
    return out;
}

} // namespace

// Works on a copy because the conversion to text would otherwise change the type of the caller's
// value.
std::u32string valueText(EXTfldval& value)
{
    EXTfldval copy;
    copy = value;
    // A number, integer or date cell shows as its text; the length of a
    // cell is only known once it is character data.
    copy.conv(fftCharacter, 0);
    const qlong length = copy.getCharLen();
    // The buffer has the full length first and is then cut to what getChar reports as copied. The
    // cast needs qulong to be as wide as char32_t.
    std::u32string out(static_cast<size_t>(std::max<qlong>(length, 0)), U'\0');
    qlong copied = 0;
    if (length > 0)
        copy.getChar(length, reinterpret_cast<qulong*>(out.data()), copied, 0);
    out.resize(static_cast<size_t>(std::clamp<qlong>(copied, 0, length)));
    return out;
}

// The length passed is in characters, not bytes, so the text needs no terminator.
void setValueText(EXTfldval& value, const std::u32string& text)
{
    value.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
}

StringGridField::StringGridField(HWND window, qlong componentId)
    : GridField(window, componentId)
{
    m_currentRow = 1;
    m_currentColumn = 1;
    const qfnt& font = components::defaultFieldFont();
    // The shared default font is const, and GDIfontPart wants a pointer it may write through, so
    // it gets a copy. A font height of 13 gives rows of 18.
    qfnt copy = font;
    m_fontHeight = GDIfontPart(&copy, 0, eGDIfontAscentDescentLeading);
    m_defaultRowHeight = m_fontHeight + 5;
    m_defaultColumnWidth = 90;
    setBackColor(m_foreColor, false);
    m_headingBorder.type = 3;
}

// The field owns its layout list, and passing null releases it.
StringGridField::~StringGridField()
{
    setLayoutList(nullptr);
}

// ---------------------------------------------------------------- paint run

void StringGridField::beginCellDrawing(HDC dc)
{
    // Prepares fonts, pen and brushes for one paint run. Each call needs an endCellDrawing on the
    // same device context, which puts the old objects back and deletes the new ones.
    m_headingBrush = GDIgetStockBrush(kStockWhiteBrush);
    m_cellBrush = m_headingBrush;
    m_headingBorder = {};
    m_headingBorder.type = 3;
    m_cellFont = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
    m_boldFont = GDIcreateFont(&m_textSpec.fnt, kGDIstyleBold);
    // The old object is remembered only if the new one could be made; a null here tells
    // endCellDrawing that there is nothing to put back.
    m_oldFont = m_cellFont ? GDIselectObject(dc, m_cellFont) : nullptr;
    m_linePen = GDIcreatePen(1, kColorGridLine, 0);
    m_oldPen = m_linePen ? GDIselectObject(dc, m_linePen) : nullptr;
}

void StringGridField::endCellDrawing(HDC dc)
{
    // The old font and pen go back before the deletion below, because a GDI object must not be
    // deleted while it is selected into a device context.
    if (m_oldFont)
        GDIselectObject(dc, m_oldFont);
    if (m_oldPen)
        GDIselectObject(dc, m_oldPen);
    // The two brushes are left out on purpose: they are stock objects and not the grid's to
    // delete.
    for (void* object : { m_cellFont, m_boldFont, m_linePen })
        if (object)
            GDIdeleteObject(object);
    // With the pointers cleared, a second call does nothing and cannot delete an object twice.
    m_cellFont = m_boldFont = m_linePen = m_oldFont = m_oldPen = nullptr;
}

// ---------------------------------------------------------------- current cell

bool StringGridField::setCurrentCell(qlong row, qlong column, bool redrawNow, bool force)
{
    // A target beyond the counts is ignored and still answers true. False is kept for a move that
    // one of the two questions below refused.
    if (m_rowCount == 0 || row > m_rowCount || m_columnCount == 0 || column > m_columnCount)
        return true;
    syncCounts();
    // Moving to the cell already current is finished if its editor is active. Otherwise the move
    // is forced, so that the steps below bring the editor back.
    if (row == m_currentRow && column == m_currentColumn && !force) {
        if (hasActiveEditor())
            return true;
        force = true;
    }
    GridProcessState& state = gridState();
    if (row != m_currentRow || column != m_currentColumn) {
        // The notification has room for the row only, so the column travels in the shared grid
        // state. Both must be in place before notify is called.
        state.pendingColumn = column;
        if (notify(kNotifyMoveStarting, row) == 0)
            return false;
    }
    state.pendingColumn = column;
    // The array lives on the stack, so whoever receives the commit may use it only during the
    // call.
    qlong target[4] = { row, column, redrawNow ? 1 : 0, force ? 1 : 0 };
    if (notify(kNotifyCommit, reinterpret_cast<LPARAM>(target)) == 0)
        return false;
    // The column is read back because it may have been changed during the commit; the row stays as
    // asked.
    column = state.pendingColumn;
    notify(kNotifyHideEditor, 0);
    // Scrolling is switched off while the base class moves the cell and happens once at the end,
    // after the editor is loaded. The flag has to be restored before it is tested there.
    const qbyte scrollFlag = state.scrollCurrentIntoView;
    state.scrollCurrentIntoView = 0;
    GridField::setCurrentCell(row, column, redrawNow, force);
    state.scrollCurrentIntoView = scrollFlag;
    notify(kNotifyLoadEditor, 0);
    if (state.scrollCurrentIntoView)
        scrollIntoView();
    return true;
}

// Sends event 1 with the column, the row and the text, in that order. m_cellValue must be filled
// beforehand, as the cell-changed branch of gridMessage does.
void StringGridField::sendCellChanged()
{
    EXTfldval values[3];
    values[0].setLong(m_currentColumn);
    values[1].setLong(m_currentRow);
    str255 text;
    m_cellValue.getChar(text, 0);
    values[2].setChar(text, 0);
    ECOsendEvent(m_window, 1, values, 3, 1);
}

// ---------------------------------------------------------------- keys

bool StringGridField::navigateByKey(qkey* key)
{
    // Works in three steps: the key gives a wanted cell, the cell is fitted into the data area,
    // and inactive columns are skipped. True means the key was used up, even if the current cell
    // did not change.
    if (!key)
        return false;
    const vchar code = key->getVChar();
    if (code == vcEscape) {
        // Escape does not move; it has the editor loaded again, provided there is a list behind
        // the grid.
        if (m_list)
            notify(kNotifyLoadEditor, 0);
        return true;
    }
    syncCounts();
    qlong row = m_currentRow;
    qlong column = m_currentColumn;
    const bool back = key->isShift() != 0;
    const bool listMode = inListMode();
    switch (code) {
    case vcTab:
        column += back ? -1 : 1;
        break;
    case vcUp:
        --row;
        break;
    case vcDown:
        ++row;
        break;
    case vcPageDown:
        if (!listMode)
            return false;
        // Page Down counts from the current row, Page Up from the first visible one. With row 21
        // at the top and 10 visible rows, Page Up leads to row 11. The clamp below takes care of
        // targets outside the data.
        row += visibleRowCount(scrollPosition(true), true, false);
        break;
    case vcPageUp:
        if (!listMode)
            return false;
        row = scrollPosition(true) - visibleRowCount(scrollPosition(true), false, false);
        break;
    case vcHome:
        if (!listMode)
            return false;
        row = 1;
        column = 1;
        break;
    case vcEnd:
        if (!listMode)
            return false;
        row = m_rowCount;
        column = 1;
        break;
    default:
        return false;
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With one fixed row and no data rows both bounds are 2.
    row = std::clamp<qlong>(row, m_fixedRowCount + 1, std::max<qlong>(m_fixedRowCount + 1, m_rowCount));
    const qlong firstData = m_fixedColumnCount + 1;
    if (listMode && (code == vcHome || code == vcEnd))
        column = std::max(column, firstData);
    // Carries a column that ran off one side over to the neighbouring row. With 5 columns, the
    // first of them fixed, Tab from row 3, column 5 leads to row 4, column 2. It answers false
    // only when a row was wanted and could not be added.
    auto wrap = [&](qlong& r, qlong& c) -> bool {
        if (c < firstData) {
            if (r > m_fixedRowCount + 1) {
                --r;
                c = m_columnCount;
            } else {
                c = firstData;
            }
        } else if (c > m_columnCount) {
            if (r < m_rowCount) {
                ++r;
                c = firstData;
            } else if (m_autoAppendRow && !isInactive()) {
                if (!appendRow())
                    return false;
                // appendRow has already updated m_rowCount, so this is the new row.
                r = m_rowCount;
                c = firstData;
            } else {
                c = m_columnCount;
            }
        }
        return true;
    };
    if (!wrap(row, column))
        return true;
    // With only heading rows there is no data cell to go to. When the heading comes from outside
    // the list, m_rowCount may count it as one row, hence the test against 1.
    const bool onlyHeading
        = headingRows() ? (m_fixedRowCount ? m_rowCount <= 1 : m_rowCount == 0) : m_rowCount <= m_fixedRowCount;
    if (onlyHeading || (row == m_currentRow && column == m_currentColumn))
        return true;
    if (columnLayoutOn()) {
        // Without a single active data column the search below could never succeed, so the key
        // ends here.
        bool anyActive = false;
        for (qlong c = firstData; c <= m_columnCount && !anyActive; ++c)
            anyActive = isColumnActive(c);
        if (!anyActive)
            return true;
        // Bounds the search to four times the columns plus one, which is 24 steps for 5 columns.
        qlong guard = 0;
        while (!isColumnActive(column) && guard++ < (m_columnCount + 1) * 4) {
            if (code == vcTab) {
                column += back ? -1 : 1;
                // These two tests stop Tab at the ends of the grid. wrap would only put the column
                // back on the same inactive edge there, and the search would go round until the
                // guard ran out.
                if (back && column < firstData && row <= m_fixedRowCount + 1)
                    return true;
                if (!back && column > m_columnCount && row >= m_rowCount && !(m_autoAppendRow && !isInactive()))
                    return true;
                if (!wrap(row, column))
                    return true;
            } else if (code == vcUp || code == vcDown) {
                // Up and Down keep their column, so in an inactive column the search leaves the
                // rows and the current cell stays where it was.
                row += code == vcUp ? -1 : 1;
                if (row <= m_fixedRowCount || row > m_rowCount)
                    return true;
            } else {
                // Page and end keys look right for an active column.
                ++column;
                if (column > m_columnCount)
                    return true;
            }
        }
        // The guard may have ended the loop on an inactive column, which must not become current.
        if (!isColumnActive(column))
            return true;
    }
    // The row is compared after the move, since setCurrentCell can refuse it and no list click may
    // be sent then.
    const qlong oldRow = m_currentRow;
    setCurrentCell(row, column, true, false);
    if (listMode && m_currentRow != oldRow)
        sendListClick(true);
    return true;
}

// Handles only Tab and the vertical arrows. Tab with Control is turned down, as are the page,
// Home, End and Escape keys that navigateByKey also knows.
bool StringGridField::key(HWND, qlong message, qkey* key)
{
    if (message != WM_KEYDOWN || !key)
        return false;
    const vchar code = key->getVChar();
    if ((code == vcTab && !key->isControl()) || code == vcUp || code == vcDown)
        return navigateByKey(key);
    return false;
}

// Adds an empty row at the end of the list. It needs a list and a visible cell pane, and answers
// false without changing the row count if either is absent or the insert fails.
bool StringGridField::appendRow()
{
    if (!m_list || !m_cellPane || !WNDisWindowVisible(m_cellPane))
        return false;
    const qlong row = m_list->insertRow(m_list->rowCnt() + 1, nullptr, 0);
    if (row <= 0)
        return false;
    m_list->clearRow(row);
    // The heading takes up a grid row of its own when headings are on and a fixed row exists: 4
    // list rows then make 5 grid rows.
    m_rowCount = m_list->rowCnt() + (headingRows() && m_fixedRowCount ? 1 : 0);
    setScrollRanges();
    WNDinvalidateRect(m_cellPane, nullptr);
    if (m_leftPane)
        WNDinvalidateRect(m_leftPane, nullptr);
    m_dataChange = 2;
    return true;
}

// ---------------------------------------------------------------- focus

void StringGridField::focusIn()
{
    // The work below can bring the focus here again, for instance by loading an editor, and the
    // flag makes that inner call return. A return added further down would have to clear it first.
    if (m_inFocusIn)
        return;
    m_inFocusIn = 1;
    syncCounts();
    GridField::focusIn();
    const qlong listRows = m_list ? m_list->rowCnt() : 0;
    // A grid that appends rows gets a first one on entry when its list is empty or shorter than
    // the fixed rows, so there is a cell to type in. The move is forced because that cell may
    // already count as current.
    if (!isInactive() && m_autoAppendRow && (listRows < m_fixedRowCount || listRows == 0)) {
        if (appendRow())
            setCurrentCell(m_fixedRowCount + 1, m_fixedColumnCount + 1, true, true);
    }
    notify(kNotifyFocusEntered, 0);
    m_inFocusIn = 0;
}

void StringGridField::focusOut()
{
    GridField::focusOut();
    notify(kNotifyFocusLeft, 0);
}

// ---------------------------------------------------------------- layout list

void StringGridField::setLayoutList(EXTqlist* list)
{
    // Takes over the list passed in and deletes the one held before. Never pass the list already
    // held, as it would be deleted and then kept.
    if (m_layoutList)
        *m_layoutList = qnil;
    delete m_layoutList;
    m_layoutList = list;
}

void StringGridField::buildLayoutList()
{
    auto* list = new (std::nothrow) EXTqlist(listOrdinary);
    // If no memory is left the previous layout list stays in use.
    if (!list)
        return;
    // Columns 6 and 11, the list name and the picture format, hold text; the rest are numbers.
    for (qshort c = 1; c <= kLayoutColumns; ++c)
        list->addCol(c == 6 || c == 11 ? fftCharacter : fftInteger, 0, 255, nullptr);
    auto addRow = [&]() { return list->insertRow(list->rowCnt() + 1, nullptr, 0); };
    // With uniform heights no row records are written, and applyLayoutList skips row entries in
    // the same case.
    if (!m_uniformRowHeights) {
        for (const GridExtentRecord& record : m_rows.records()) {
            const qlong row = addRow();
            putLong(*list, row, 1, kKindRow);
            putLong(*list, row, 2, record.index);
            putLong(*list, row, 3, record.extent);
        }
    }
    for (const GridExtentRecord& record : m_columns.records()) {
        const qlong row = addRow();
        putLong(*list, row, 1, kKindColumn);
        putLong(*list, row, 2, record.index);
        putLong(*list, row, 3, record.extent);
        putLong(*list, row, 4, record.align);
        putLong(*list, row, 5, static_cast<qlong>(record.editorKind));
        putText(*list, row, 6, record.listName);
        putLong(*list, row, 7, record.editable ? 1 : 0);
        putLong(*list, row, 8, static_cast<qlong>(record.backColor));
        putLong(*list, row, 9, static_cast<qlong>(record.textColor));
        putLong(*list, row, 10, record.listColumn);
        putText(*list, row, 11, record.pictureFormat);
        putLong(*list, row, 12, static_cast<qlong>(record.headerBackColor));
        putLong(*list, row, 13, static_cast<qlong>(record.headerTextColor));
        putLong(*list, row, 14, record.active ? 1 : 0);
        // Bit 0 of this column says that column 14 holds a real active setting. applyLayoutList
        // leaves the active flag alone in rows without it.
        putLong(*list, row, 15, 1);
    }
    setLayoutList(list);
}

void StringGridField::applyLayoutList()
{
    // Copies the stored layout into the records without laying out the panes; callers run
    // layoutPanes afterwards.
    if (!m_layoutList)
        return;
    EXTqlist& list = *m_layoutList;
    const qlong rows = list.rowCnt();
    // An empty list means no layout was stored, so the widths go back to the default.
    if (rows == 0) {
        for (qlong c = 1; c <= m_columnCount; ++c)
            setColumnWidth(c, m_defaultColumnWidth, false);
        return;
    }
    // Rows of a stored form that do not have the layout's shape are
    // skipped: a wrong kind, a negative index or extent, or too few
    // columns.
    const bool enoughColumns = list.colCnt() >= 3;
    for (qlong r = 1; r <= rows && enoughColumns; ++r) {
        const qlong kind = layoutLong(list, r, 1);
        const qlong index = layoutLong(list, r, 2);
        const qlong extent = layoutLong(list, r, 3);
        // An entry outside the limits is passed over whole, not trimmed, so the column or row
        // keeps its present size.
        if (index < 0 || index > kMaxCount || extent < 0 || extent > kMaxExtent)
            continue;
        if (kind == kKindRow) {
            if (!m_uniformRowHeights)
                setRowHeight(index, extent, false);
            continue;
        }
        if (kind != kKindColumn)
            continue;
        // The width is set before the record is looked up. If there is no record, or the list has
        // fewer than 14 columns, the width is all that is taken over.
        setColumnWidth(index, extent, false);
        GridExtentRecord* record = m_columns.find(index);
        if (!record || list.colCnt() < kLayoutColumns - 1)
            continue;
        record->align = layoutLong(list, r, 4);
        record->editorKind = static_cast<ColumnEditorKind>(layoutLong(list, r, 5));
        // Stored text is cut to a fixed length, here 255 characters and 15 for the picture format,
        // whatever the form contains.
        record->listName = layoutText(list, r, 6).substr(0, 255);
        // Only exactly 1 makes a column editable, while any value but 0 makes it active below.
        record->editable = layoutLong(list, r, 7) == 1 ? 1 : 0;
        record->backColor = static_cast<qcol>(layoutLong(list, r, 8));
        record->textColor = static_cast<qcol>(layoutLong(list, r, 9));
        record->listColumn = layoutLong(list, r, 10);
        record->pictureFormat = layoutText(list, r, 11).substr(0, 15);
        record->headerBackColor = static_cast<qcol>(layoutLong(list, r, 12));
        record->headerTextColor = static_cast<qcol>(layoutLong(list, r, 13));
        // The last column is tested on its own, because lists with 14 columns pass the check
        // above.
        if (list.colCnt() >= kLayoutColumns && (layoutLong(list, r, 15) & 1))
            record->active = layoutLong(list, r, 14) != 0 ? 1 : 0;
        // Two zero colours count as not stored unless the heading colours were set explicitly, and
        // then the grid's default colours apply.
        if (record->headerBackColor == 0 && record->headerTextColor == 0 && !m_headerColorsSet) {
            record->headerBackColor = kColorGridDefault;
            record->headerTextColor = kColorGridDefault;
        }
    }
}

// ---------------------------------------------------------------- column widths text

std::u32string StringGridField::columnWidthsText() const
{
    // Gives one entry per column, such as "90,T,120", in the form setColumnWidthsText reads. A
    // column fitted to its heading is written as T and not as a number, so it is measured afresh
    // when the text is set again.
    std::u32string text;
    for (qlong c = 0; c < m_columnCount; ++c) {
        if (c)
            text.push_back(U',');
        const GridExtentRecord* record = m_columns.find(c);
        if (record && record->fitToText)
            text.push_back(U'T');
        else
            text += numberText(columnWidthOf(c));
    }
    return text;
}

void StringGridField::setColumnWidthsText(const std::u32string& value)
{
    // The editor is closed first, since its cell may change size or position below.
    closeEditor();
    std::u32string rest = value;
    for (qlong c = 0; c < m_columnCount; ++c) {
        // A text with too few entries leaves rest empty, and the remaining columns get the default
        // width. With three columns and a default of 90, "120,T" gives 120, the fitted width and
        // 90.
        const size_t comma = rest.find(U',');
        std::u32string piece = rest.substr(0, std::min<size_t>(comma, kPieceMax));
        rest = comma == std::u32string::npos ? std::u32string() : rest.substr(comma + 1);
        GridExtentRecord* record = m_columns.find(c);
        qlong width = m_defaultColumnWidth;
        if (!piece.empty() && piece[0] == U'T' && record) {
            record->fitToText = 1;
            std::u32string heading = headingText(c + 1);
            // The fitted width is the measured heading plus 9, so a heading of 50 pixels gives 59.
            // Without a heading the default width stays.
            if (!heading.empty()) {
                GDItextSpecStruct textLook = m_textSpec;
                width = GDItextWidth(reinterpret_cast<qchar*>(heading.data()),
                            static_cast<qshort>(std::min<size_t>(heading.size(), 255)), &textLook)
                    + 9;
            }
        } else {
            if (record)
                record->fitToText = 0;
            if (!piece.empty()) {
                qlong number = 0;
                bool negative = false;
                size_t i = 0;
                if (piece[0] == U'-') {
                    negative = true;
                    i = 1;
                }
                // Reading stops at the first character that is not a digit, so "80px" gives 80. It
                // also stops once the number reaches kMaxExtent, which keeps it at 327669 or below
                // and rules out an overflow; setColumnWidth then gets at most 32767.
                for (; i < piece.size() && piece[i] >= U'0' && piece[i] <= U'9' && number < kMaxExtent; ++i)
                    number = number * 10 + static_cast<qlong>(piece[i] - U'0');
                width = negative ? -number : number;
                // A negative or zero width from a stored form is refused.
                if (width <= 0)
                    width = m_defaultColumnWidth;
            }
        }
        setColumnWidth(c, std::min(width, kMaxExtent), c == m_columnCount - 1);
    }
    afterColumnWidths();
    // The layout list is rebuilt last, so that it holds the widths just set.
    buildLayoutList();
}

// ---------------------------------------------------------------- properties

using components::integerValue;

// A row for a count or setting that set takes as it stands and then
// redraws the grid.
template <auto Member> constexpr components::PropertyRow<StringGridField> StringGridField::plainRow(ECOproperty row)
{
    // The value is converted to the field's own type and no range is checked. Counts that need
    // limits have rows of their own in the table.
    return { .row = row,
        .read
        = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, static_cast<qlong>(grid.*Member)); },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                using Value = std::remove_reference_t<decltype(grid.*Member)>;
                grid.*Member = static_cast<Value>(value.getLong());
                return grid.redrawAfterSet();
            } };
}

// A row for a flag kept as 0 or 1: any value but 0 turns it on.
template <auto Member> constexpr components::PropertyRow<StringGridField> StringGridField::flagRow(ECOproperty row)
{
    return { .row = row,
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.*Member); },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                grid.*Member = value.getLong() != 0 ? 1 : 0;
                return grid.redrawAfterSet();
            } };
}

// A row for a count that is only read: it may not be assigned.
template <auto Member> constexpr components::PropertyRow<StringGridField> StringGridField::countRow(ECOproperty row)
{
    return { .row = row,
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.*Member); },
        .canAssign = 0 };
}

// A scroll bar of the cell pane, which the grid owns though its id is
// built in.
template <qulong Bit> constexpr components::PropertyRow<StringGridField> StringGridField::scrollBarRow(ECOproperty row)
{
    // The setting lives in the window style of the cell pane, not in a field of the grid. Until
    // the pane exists, get answers 0 and a set is dropped, though it still answers 1.
    return { .row = row,
        .read =
            [](StringGridField& grid, EXTfldval& value) {
                return integerValue(
                    value, grid.m_cellPane && (WNDgetWindowLong(grid.m_cellPane, GWL_STYLE) & Bit) ? 1 : 0);
            },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                if (grid.m_cellPane) {
                    const qulong style = WNDgetWindowLong(grid.m_cellPane, GWL_STYLE);
                    WNDsetWindowLong(grid.m_cellPane, GWL_STYLE, value.getLong() ? (style | Bit) : (style & ~Bit));
                }
                return grid.redrawAfterSet();
            },
        .ownsBuiltIn = true };
}

// The grid-wide properties, in the order pallisk lists them; the column
// count under its built-in id is answered but not listed.
constexpr components::PropertyRow<StringGridField> StringGridField::kPropertyRows[] = {
    countRow<&StringGridField::m_columnCount>(sharedRow(kPropColumnCountGet)),
    countRow<&StringGridField::m_rowCount>(sharedRow(kPropRowCountGet)),
    { .row = sharedRow(kPropColumnWidths),
        .read = [](StringGridField& grid, EXTfldval& value) -> qlong {
            setValueText(value, grid.columnWidthsText());
            return fftCharacter;
        },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                grid.setColumnWidthsText(valueText(value));
                return grid.redrawAfterSet();
            } },
    plainRow<&StringGridField::m_gridLineColor>(sharedRow(kPropGridLineColor)),
    plainRow<&StringGridField::m_emptyAreaColor>(sharedRow(kPropEmptyAreaColor)),
    { .row = sharedRow(kPropRowCountSet),
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_rowCount); },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                // A grid has at least one row, so a set to 0 gives 1. The column count below
                // follows the same rule.
                grid.m_rowCount = std::clamp<qlong>(value.getLong(), 1, kMaxCount);
                return grid.relayoutAfterSet();
            } },
    { .row = sharedRow(kPropColumnCountSet),
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_columnCount); },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                grid.m_columnCount = std::clamp<qlong>(value.getLong(), 1, kMaxCount);
                // The count used for the layout has to follow before the relayout reads it.
                grid.m_layoutColumnCount = grid.m_columnCount;
                return grid.relayoutAfterSet();
            } },
    flagRow<&StringGridField::m_autoAppendRow>(sharedRow(kPropAutoAppend)),
    { .row = sharedRow(kPropCurrentColumn),
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_currentColumn); },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                const qlong column = value.getLong();
                // A column outside the grid is ignored, yet the set answers 1 as usual. The
                // current row below behaves alike.
                if (column <= grid.m_columnCount && column >= 1)
                    grid.setCurrentCell(grid.m_currentRow, column, true, false);
                return grid.redrawAfterSet();
            } },
    { .row = sharedRow(kPropCurrentRow),
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_currentRow); },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                const qlong row = value.getLong();
                if (row <= grid.m_rowCount && row >= 1)
                    grid.setCurrentCell(row, grid.m_currentColumn, true, false);
                return grid.redrawAfterSet();
            } },
    { .row = sharedRow(kPropFixedColumns),
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_fixedColumnCount); },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                grid.m_fixedColumnCount = std::clamp<qlong>(value.getLong(), 0, kMaxCount);
                return grid.relayoutAfterSet();
            } },
    { .row = sharedRow(kPropFixedRows),
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_fixedRowCount); },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                // afterFixedRowsChanged needs the count from before the change, so it is saved
                // first. The call comes before the relayout, which works with the result.
                const qlong old = grid.m_fixedRowCount;
                grid.m_fixedRowCount = std::clamp<qlong>(value.getLong(), 0, kMaxCount);
                grid.afterFixedRowsChanged(old);
                return grid.relayoutAfterSet();
            } },
    { .row = sharedRow(kPropDefaultColumnWidth),
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_defaultColumnWidth); },
        .write = [](StringGridField& grid,
                     EXTfldval& value) { return grid.setDefaultExtent(grid.m_defaultColumnWidth, value.getLong()); } },
    { .row = sharedRow(kPropDefaultRowHeight),
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_defaultRowHeight); },
        .write = [](StringGridField& grid,
                     EXTfldval& value) { return grid.setDefaultExtent(grid.m_defaultRowHeight, value.getLong()); } },
    flagRow<&StringGridField::m_columnResize>(sharedRow(kPropColumnResize)),
    scrollBarRow<WS_HSCROLL>(sharedRow(kPropHorzScroll)),
    scrollBarRow<WS_VSCROLL>(sharedRow(kPropVertScroll)),
    { .row = sharedRow(kPropDisplayFormat),
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.displayFormat()); },
        .write =
            [](StringGridField& grid, EXTfldval& value) {
                grid.setDisplayFormat(value.getLong());
                return grid.redrawAfterSet();
            } },
    { .row = propertyRow(kPropColumnCountBuiltIn, 0),
        .read = [](StringGridField& grid, EXTfldval& value) { return integerValue(value, grid.m_columnCount); },
        .canAssign = 0,
        .listed = components::Listed::No,
        .ownsBuiltIn = true },
};

// Redraws and gives the answer 1, which the property writers pass on as their own result.
qlong StringGridField::redrawAfterSet()
{
    redraw();
    return 1;
}

// The order matters: the list is built from the present records, applied to them under the new
// counts, then the panes are placed. The scroll ranges come after the panes because they depend on
// what fits in them.
qlong StringGridField::relayoutAfterSet()
{
    buildLayoutList();
    applyLayoutList();
    layoutPanes();
    setScrollRanges();
    return redrawAfterSet();
}

// extent refers to the grid's own field, so the assignment changes the property itself. Zero and
// negative numbers are ignored, and larger ones are cut to 32767.
qlong StringGridField::setDefaultExtent(qlong& extent, qlong number)
{
    if (number > 0) {
        extent = std::min(number, kMaxExtent);
        buildLayoutList();
        redraw();
    }
    return redrawAfterSet();
}

// The grid's own rows are asked first; an empty answer passes the message on to the base grid.
qlong StringGridField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer
        = components::answerProperty<StringGridField>(kPropertyRows, *this, message, info))
        return *answer;
    return GridField::propertyMessage(message, wParam, lParam, info);
}

// ---------------------------------------------------------------- messages

qlong StringGridField::gridMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // A branch that returns has dealt with the message, while one that breaks hands it to the base
    // grid.
    switch (message) {
    case WM_WINDOWPOSCHANGED:
        if (window == m_cellPane && ECOisSetup(m_window)) {
            // The positions are noted before setScrollRanges, which can move them when the pane
            // has grown. If either moved, everything is redrawn; if not, the current cell is
            // enough.
            const qlong vertical = scrollPosition(true);
            const qlong horizontal = scrollPosition(false);
            closeEditor();
            setScrollRanges();
            if (vertical != scrollPosition(true) || horizontal != scrollPosition(false))
                redrawAll(false);
            else
                drawCurrentCell(m_currentRow, m_currentColumn);
            return 1;
        }
        break;
    case kMsgNotify:
        // Each notification is answered with 1. setCurrentCell treats 0 as a refusal, so this
        // class by itself lets moves go ahead.
        switch (wParam) {
        case kNotifyCellChanged:
            if (!isDesign()) {
                // The editor is loaded before its value is fetched, and sendCellChanged reads
                // m_cellValue, so these three calls must keep their order.
                notify(kNotifyLoadEditor, 0);
                editorValueInto(m_cellValue);
                sendCellChanged();
            }
            return 1;
        case kNotifyCreateEditors:
            return 1;
        case kNotifyMoveStarting:
            if (!isDesign()) {
                // The column comes from the shared state and the row from lParam, just as
                // setCurrentCell hands them over.
                m_targetColumn = gridState().pendingColumn;
                m_targetRow = static_cast<qlong>(lParam);
            }
            return 1;
        default:
            return 1;
        }
    case kMsgTextSpec: {
        // The base grid runs first so that the height is measured with the new font. Panes that do
        // not exist yet are skipped.
        const qlong answer = GridField::gridMessage(window, message, wParam, lParam, info);
        m_fontHeight = GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescentLeading);
        for (HWND pane : { m_topPane, m_leftPane, m_window })
            if (pane)
                WNDinvalidateRect(pane, nullptr);
        return answer;
    }
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case kMsgSizeQuery:
        // Presses and moves on the side panes may resize rows or columns. The left pane does so
        // only in design mode with row resizing on; the top pane does so in design mode or when
        // column resizing is on. A size query counts only as a press in design mode.
        if ((message != kMsgSizeQuery || wParam == kSizeQueryDesignPress)
            && ((window == m_leftPane && isDesign() && m_rowResize)
                || (window == m_topPane && (m_columnResize || isDesign())))) {
            qkey key;
            // Each half is read as a signed 16-bit number, so a drag past the left or top edge
            // stays negative: 0xFFFB becomes -5 and not 65531.
            qpoint point { static_cast<qshort>(lParam & 0xFFFF), static_cast<qshort>((lParam >> 16) & 0xFFFF) };
            if (mouse(window, message, &key, &point))
                return 1;
        }
        break;
    default:
        break;
    }
    return GridField::gridMessage(window, message, wParam, lParam, info);
}

// A stored layout is applied and the panes are placed before the editors are asked for, so they
// are made for the final columns. An empty list is left alone here.
void StringGridField::afterConstruct()
{
    if (m_layoutList && m_layoutList->rowCnt() > 0) {
        applyLayoutList();
        layoutPanes();
    }
    notify(kNotifyCreateEditors, 0);
}

} // namespace fields
