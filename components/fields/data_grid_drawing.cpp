#include "data_grid_field.h"

// The data grid's drawing: the cells by their column's type, the headings
// and the corner.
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

// ---------------------------------------------------------------- drawing

qlong DataGridField::lineCountOf(const std::u32string& text, qlong width)
{
    if (text.empty())
        return 0;
    if (!m_editors.measuring())
        return 1;
    return m_editors.measuring()->measureLines(text, width);
}

bool DataGridField::spansLines(const std::u32string& text, qlong width)
{
    return lineCountOf(text, width) > 1;
}

qlong DataGridField::cellTextWidth(qlong column) const
{
    // A cell's inside ends two pixels short of its right edge and its text
    // starts one pixel in from its left edge, so a line has the column's
    // width less two; the last column's cell reaches on to the pane's edge,
    // but its lines break at the column's own width, where its row's height
    // was measured.
    return std::max<qlong>(1, columnWidthOf(column - 1) - 2);
}

void DataGridField::drawTextCell(
    HDC dc, qrect rect, const std::u32string& text, qlong align, qcol color, bool multiLine)
{
    if (text.empty())
        return;
    GDIsetTextColor(dc, color);
    const qlong y = rect.top + (m_defaultRowHeight - m_fontHeight) / 2;
    if (multiLine && m_editors.measuring()) {
        // Laid out and drawn by the measuring editor, so that the lines
        // break where the row's height was measured, every line drawn. It
        // clips each line to its part of rect and puts back the context's
        // state after it, so the cell needs no clip of its own.
        // Right-aligned lines end where a single line ends: the editor is
        // one pixel narrower than rect (see drawCellText), so they start a
        // pixel further right.
        m_editors.measuring()->drawCellText(dc, rect, text, align, color,
            rect.left
                + (align == 1   ? 3
                        : align ? 2
                                : 0),
            y);
        return;
    }
    const int savedClip = SaveDC(dc);
    GDIintersectClipRect(dc, &rect);
    {
        qlong x = rect.left + 1;
        if (align == 1)
            x += rect.right - rect.left;
        else if (align == 2)
            x += (rect.right - rect.left) / 2;
        GDIdrawText(dc, static_cast<int>(x), static_cast<int>(y),
            const_cast<qchar*>(reinterpret_cast<const qchar*>(text.data())),
            static_cast<qshort>(std::min<size_t>(text.size(), 255)),
            align == 1       ? 1
                : align == 2 ? 2
                             : 0);
    }
    RestoreDC(dc, savedClip);
}

qcol DataGridField::cellBackColor(const GridExtentRecord* record, qlong row) const
{
    if (m_highlightRow && row == m_currentRow)
        return kColorHighlight;
    return record && record->backColor != kColorGridDefault ? record->backColor : m_foreColor;
}

void* DataGridField::linePen()
{
    // One pen for the grid lines of every cell, made again only when the
    // line colour changes.
    const qcol lines = lineColor();
    if (!m_linePen || m_linePenColor != lines) {
        if (m_linePen)
            GDIdeleteObject(m_linePen);
        m_linePen = GDIcreatePen(1, lines, 0);
        m_linePenColor = lines;
    }
    return m_linePen;
}

void DataGridField::drawCell(HDC dc, qrect rect, qlong row, qlong column, bool flag)
{
    if (flag || (m_fixedRowCount && row == 1))
        return;
    qrect fill = rect;
    fill.right -= 1;
    fill.bottom -= 1;
    fillRect(dc, fill, cellBackColor(shownRecord(column), row));
    void* old = GDIselectObject(dc, linePen());
    MoveToEx(dc, static_cast<int>(rect.left), static_cast<int>(rect.bottom - 1), nullptr);
    GDIlineTo(dc, static_cast<int>(rect.right - 1), static_cast<int>(rect.bottom - 1));
    GDIlineTo(dc, static_cast<int>(rect.right - 1), static_cast<int>(rect.top - 1));
    GDIselectObject(dc, old);
    drawCellContent(dc, rect, row, column);
}

bool DataGridField::contentStaysInCell(qlong column)
{
    // Text and pictures are clipped to the cell's inside; a check box or an
    // icon is drawn at its own size.
    const GridExtentRecord* record = shownRecord(column);
    if (record && record->editorKind == ColumnEditorKind::Icon)
        return false;
    return !(m_boolAsCheck && columnType(column) == fftBoolean);
}

void DataGridField::drawCellBlock(HDC dc, const CellBlock& block)
{
    // Drawn cell by cell, every cell fills its whole rectangle, then draws
    // its bottom line and its right line (one pixel up into the row above)
    // and last its inside. Where no inside reaches past its cell, the same
    // pixels come from one fill for each run of cells of one background in
    // a row, one line along each row and one down each column edge: a few
    // dozen calls in place of three for every cell. Unusual geometry, other
    // drawing modes and cells that may reach past their edges keep the cell
    // by cell order.
    const std::vector<qrect>& columns = *block.columns;
    bool shared = GetROP2(dc) == R2_COPYPEN;
    for (size_t i = block.columnFrom; shared && i < block.columnTo; ++i)
        shared = columns[i].right - columns[i].left >= 2
            && (i == block.columnFrom || columns[i].left == columns[i - 1].right)
            && contentStaysInCell(block.column(i));
    for (const CellBlock::Row& row : block.rows)
        shared = shared && row.bottom - row.top >= 2 && !(m_fixedRowCount && row.row == 1);
    // The texts describeCellBlock found for this block, if any, in the
    // order the cells are drawn; used once, and let go when the block is
    // drawn, so that the grid holds no texts between paints.
    const bool known = m_blockTextsValid && m_blockTextsPaint == m_cellPaintSerial;
    m_blockTextsValid = false;
    if (!shared) {
        m_blockTexts.clear();
        GridField::drawCellBlock(dc, block);
        return;
    }
    size_t nextText = 0;
    std::vector<qcol> backs(columns.size());
    auto line = [&](qlong x1, qlong y1, qlong x2, qlong y2) {
        MoveToEx(dc, static_cast<int>(x1), static_cast<int>(y1), nullptr);
        GDIlineTo(dc, static_cast<int>(x2), static_cast<int>(y2));
    };
    for (size_t r = 0; r < block.rows.size(); ++r) {
        const CellBlock::Row& row = block.rows[r];
        for (size_t i = block.columnFrom; i < block.columnTo; ++i)
            backs[i] = cellBackColor(shownRecord(block.column(i)), row.row);
        for (size_t i = block.columnFrom; i < block.columnTo;) {
            if (block.skipped(r, i)) {
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < block.columnTo && !block.skipped(r, end) && backs[end] == backs[i])
                ++end;
            fillRect(dc, qrect { columns[i].left, row.top, columns[end - 1].right - 1, row.bottom - 1 }, backs[i]);
            i = end;
        }
        void* old = GDIselectObject(dc, linePen());
        for (size_t i = block.columnFrom; i < block.columnTo;) {
            if (block.skipped(r, i)) {
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < block.columnTo && !block.skipped(r, end))
                ++end;
            line(columns[i].left, row.bottom - 1, columns[end - 1].right - 1, row.bottom - 1);
            i = end;
        }
        GDIselectObject(dc, old);
        for (size_t i = block.columnFrom; i < block.columnTo; ++i) {
            if (block.skipped(r, i))
                continue;
            if (known && nextText < m_blockTexts.size())
                drawCellText(dc, block.cellRect(r, i), m_blockTexts[nextText++]);
            else
                drawCellContent(dc, block.cellRect(r, i), row.row, block.column(i));
        }
    }
    void* old = GDIselectObject(dc, linePen());
    for (size_t i = block.columnFrom; i < block.columnTo; ++i) {
        const qlong x = columns[i].right - 1;
        for (size_t r = 0; r < block.rows.size();) {
            if (block.skipped(r, i)) {
                ++r;
                continue;
            }
            size_t end = r + 1;
            while (end < block.rows.size() && !block.skipped(end, i))
                ++end;
            line(x, block.rows[end - 1].bottom - 1, x, block.rows[r].top - 1);
            r = end;
        }
    }
    GDIselectObject(dc, old);
    m_blockTexts.clear();
}

bool DataGridField::describeCellBlock(HDC dc, const CellBlock& block, CellPaintKey& key)
{
    // Fills, lines and text, all in copy mode, are all a text cell draws.
    m_blockTextsValid = false;
    m_blockTexts.clear();
    if (GetROP2(dc) != R2_COPYPEN)
        return false;
    key.addBytes(&m_textSpec.fnt, sizeof m_textSpec.fnt);
    key.add(static_cast<qulong>(m_textSpec.style));
    if (DataGridTextEditor* measuring = m_editors.measuring()) {
        const GDItextSpecStruct& look = measuring->textLook();
        key.addBytes(&look.fnt, sizeof look.fnt);
        key.add(static_cast<qulong>(look.style));
    }
    key.add(m_defaultRowHeight);
    key.add(m_fontHeight);
    key.add(static_cast<qulong>(GDIgetRealColor(lineColor())));
    key.add(static_cast<qulong>(m_fixedRowCount));
    // What each column's cells share, looked up once for the block.
    struct ColumnLook {
        const GridExtentRecord* record;
        ffttype type;
        bool staysInCell;
    };
    std::vector<ColumnLook> looks;
    // Cells mostly share their colours: the last colour asked for and its
    // real colour are kept for the block.
    struct RealColor {
        qcol asked = 0;
        qulong real = 0;
        bool known = false;
        qulong of(qcol color)
        {
            if (!known || asked != color) {
                asked = color;
                real = static_cast<qulong>(GDIgetRealColor(color));
                known = true;
            }
            return real;
        }
    };
    RealColor back;
    RealColor text;
    for (size_t i = block.columnFrom; i < block.columnTo; ++i)
        looks.push_back(ColumnLook {
            shownRecord(block.column(i)), columnType(block.column(i)), contentStaysInCell(block.column(i)) });
    for (size_t r = 0; r < block.rows.size(); ++r) {
        const qlong row = block.rows[r].row;
        for (size_t i = block.columnFrom; i < block.columnTo; ++i) {
            if (block.skipped(r, i))
                continue;
            const qlong column = block.column(i);
            const ColumnLook& look = looks[i - block.columnFrom];
            key.add(back.of(cellBackColor(look.record, row)));
            // The heading row is left to the top pane: nothing inside.
            if (m_fixedRowCount && row == 1) {
                key.add(qlong { -1 });
                continue;
            }
            key.add(look.staysInCell ? qlong { 1 } : qlong { 0 });
            CellText content;
            if (!cellText(block.cellRect(r, i), row, column, look.record, look.type, content))
                return false;
            key.add(content.text);
            key.add(text.of(content.color));
            key.add(content.align);
            key.add(content.multiLine ? qlong { 1 } : qlong { 0 });
            m_blockTexts.push_back(std::move(content));
        }
    }
    m_blockTextsValid = true;
    m_blockTextsPaint = m_cellPaintSerial;
    return true;
}

bool DataGridField::shownText(qlong row, qlong column, ffttype type, std::u32string& out)
{
    // The text of cellValue for the plain cases, read from the stored value
    // without making the character value in between.
    if ((m_fixedRowCount && row == 1) || type == fftList || type == fftPicture || (type == fftDate && m_displayFormat))
        return false;
    EXTfldval stored;
    viewCell(row, column, stored);
    if (type == fftBoolean) {
        qbyte ok = 0;
        out = (stored.isNull() ? 0 : stored.getBool(&ok)) == 2 ? m_trueText : m_falseText;
        return true;
    }
    if (type != fftCharacter && stored.isList())
        return false;
    out = valueText(stored);
    return true;
}

bool DataGridField::cellText(qrect rect, qlong row, qlong column, CellText& out)
{
    return cellText(rect, row, column, shownRecord(column), columnType(column), out);
}

bool DataGridField::cellText(
    qrect rect, qlong row, qlong column, const GridExtentRecord* record, ffttype type, CellText& out)
{
    const ColumnEditorKind kind = record ? record->editorKind : ColumnEditorKind::ByType;
    if ((type == fftBoolean && m_boolAsCheck) || kind == ColumnEditorKind::Icon || type == fftPicture)
        return false;
    qrect content = rect;
    content.right -= 2;
    content.bottom -= 2;
    // The cell's value as cellValue gives it, made only where the stored
    // value cannot be read as it is shown.
    std::optional<EXTfldval> value;
    std::u32string shown;
    if (!shownText(row, column, type, shown)) {
        value.emplace();
        cellValue(row, column, *value);
        shown = valueText(*value);
    }
    qcol text = record && record->textColor != kColorGridDefault ? record->textColor : m_textSpec.textColor;
    if (m_highlightRow && row == m_currentRow)
        text = kColorHighlightText;
    const qlong align = record ? record->align : 0;
    if (type == fftDate && m_displayFormat != 0) {
        // The format is installed for its date group while the value
        // becomes text, then exchanged back.
        str80 format;
        qshort group = 0;
        dateTimeFormat(format, m_displayFormat, &group);
        if (!value) {
            value.emplace();
            cellValue(row, column, *value);
        }
        EXTfldval copy;
        copy = *value;
        ECOsetDTformat(format, group);
        copy.conv(fftDate, group);
        copy.conv(fftCharacter, 0);
        ECOsetDTformat(format, group);
        shown = valueText(copy);
    }
    if (kind == ColumnEditorKind::DropList && !isDesign() && type != fftList) {
        // The cell's number picks the line of the named choice list; without
        // that list the number shows as it is.
        EXTqlist choices;
        EXTfldval stored;
        storedCell(row, column, stored);
        const qlong line = stored.getLong();
        if (namedList(record, choices) && line >= 1 && line <= choices.rowCnt()) {
            EXTfldval chosen;
            choices.getColVal(line, 1, chosen);
            shown = valueText(chosen);
        }
        // The copy is this cell's own: every paint of the cell makes one.
        choices = qnil;
    }
    out.layoutWidth = std::max<qlong>(1, std::min(content.right - content.left, cellTextWidth(column)));
    out.multiLine = m_fitRowsToContent && (content.bottom - content.top + 1) >= 2 * m_fontHeight
        && spansLines(shown, out.layoutWidth);
    out.text = std::move(shown);
    out.color = text;
    out.align = align;
    return true;
}

void DataGridField::drawCellText(HDC dc, qrect rect, const CellText& content)
{
    qrect inside = rect;
    inside.right -= 2;
    inside.bottom -= 2;
    // The lines start one pixel in from the inside's left edge.
    if (content.multiLine)
        inside.right = std::min(inside.right, inside.left + content.layoutWidth);
    drawTextCell(dc, inside, content.text, content.align, content.color, content.multiLine);
}

void DataGridField::drawCellContent(HDC dc, qrect rect, qlong row, qlong column)
{
    if (CellText content; cellText(rect, row, column, content)) {
        drawCellText(dc, rect, content);
        return;
    }
    const GridExtentRecord* record = shownRecord(column);
    qrect content = rect;
    content.right -= 2;
    content.bottom -= 2;
    const ffttype type = columnType(column);
    const ColumnEditorKind kind = record ? record->editorKind : ColumnEditorKind::ByType;
    if (type == fftBoolean && m_boolAsCheck) {
        EXTfldval value;
        cellValue(row, column, value);
        EXTfldval stored;
        storedCell(row, column, stored);
        EXTBMPref image(kCheckIcon, 0, m_app);
        if (image.getIconId()) {
            qrect placed = content;
            const bool disabled
                = (m_columns.find(column - 1) && !m_columns.find(column - 1)->editable) || stored.isNull();
            image.draw(dc, &placed, ePicSize16, valueText(value) == m_trueText ? ePicMode1 : ePicModeNormal,
                disabled ? 1 : 0, static_cast<qulong>(-1), 0, 0, 2);
        }
        return;
    }
    if (kind == ColumnEditorKind::Icon) {
        // An icon column: the cell holds the icon's id.
        EXTfldval stored;
        storedCell(row, column, stored);
        const qlong icon = stored.getLong();
        EXTBMPref image(icon, icon, m_app);
        if (icon && image.getIconId()) {
            qrect placed = content;
            image.draw(dc, &placed, ePicSize16, ePicModeNormal, 0, static_cast<qulong>(-1), 0,
                static_cast<qjst>(record ? record->align : 0), 2);
        }
        return;
    }
    EXTfldval value;
    cellValue(row, column, value);
    drawPictureCell(dc, content, value, record ? record->align : 0, cellBackColor(record, row));
}

void DataGridField::drawPictureCell(HDC dc, qrect rect, EXTfldval& value, qlong align, qcol)
{
    // The cell was filled with its background; the picture lies over it at
    // its own size, clipped to the cell.
    const qlong length = value.getBinLen();
    if (length <= 0)
        return;
    std::vector<qbyte> bytes(static_cast<size_t>(length));
    qlong got = 0;
    value.getBinary(length, bytes.data(), got);
    if (got <= 0)
        return;
    const int savedClip = SaveDC(dc);
    GDIintersectClipRect(dc, &rect);
    qrect target = rect;
    GDIdrawPicture(dc, bytes.data(), got, static_cast<qjst>(align), &target, qtrue, qfalse);
    RestoreDC(dc, savedClip);
}

void DataGridField::drawFixedCell(HWND pane, HDC dc, qrect rect, qlong row, qlong column)
{
    const GridExtentRecord* record = shownRecord(column);
    qrect fill = rect;
    fill.right -= 1;
    fill.bottom -= 1;
    if (pane == m_topPane && column == m_columnCount)
        fill.right = 30000;
    const qcol back = record && record->headerBackColor != kColorGridDefault ? record->headerBackColor : kColorGridLine;
    fillRect(dc, fill, back);
    WNDpaintBorder(pane, dc, &fill, &m_headingBorder);
    EXTfldval value;
    cellValue(row, column, value);
    const qcol text
        = record && record->headerTextColor != kColorGridDefault ? record->headerTextColor : m_textSpec.textColor;
    const std::u32string shown = valueText(value);
    if (shown.empty())
        return;
    GDIsetTextColor(dc, text);
    qrect clip = rect;
    clip.right -= 3;
    const int savedClip = SaveDC(dc);
    GDIintersectClipRect(dc, &clip);
    const qlong y = rect.top + (m_defaultRowHeight - m_fontHeight) / 2;
    const qlong x = row <= m_fixedRowCount ? rect.left + 2 : rect.left + 1;
    GDIdrawText(dc, static_cast<int>(x), static_cast<int>(y),
        const_cast<qchar*>(reinterpret_cast<const qchar*>(shown.data())),
        static_cast<qshort>(std::min<size_t>(shown.size(), 255)), 0);
    RestoreDC(dc, savedClip);
}

void DataGridField::drawCorner(HWND window, WNDpaintStruct* paintState)
{
    if (!paintState || !paintState->dc)
        return;
    qrect corner { 0, 0, columnOffset(m_fixedColumnCount) - 1, rowOffset(m_fixedRowCount) - 1 };
    if (corner.right < 0 || corner.bottom < 0)
        return;
    fillRect(paintState->dc, corner, kColorGridLine);
    WNDpaintBorder(window, paintState->dc, &corner, &m_headingBorder);
    // The corner is where the fixed rows cross the fixed columns: their
    // cells show there as headings, the heading row's with the headings of
    // the fixed columns (the row numbers' column heading among them).
    syncCounts();
    const qlong rows = std::min(m_fixedRowCount, m_rowCount);
    const qlong columns = std::min(m_fixedColumnCount, m_columnCount);
    for (qlong row = 1; row <= rows; ++row)
        for (qlong column = 1; column <= columns; ++column) {
            const qrect cell { columnOffset(column - 1), rowOffset(row - 1), columnOffset(column), rowOffset(row) };
            drawFixedCell(window, paintState->dc, cell, row, column);
        }
}

} // namespace fields
