#pragma once

// GridField: the base of the data grid library's grids. A table of rows and
// columns over a list, with fixed (heading) rows and columns, a height for
// every row and a width for every column kept as sparse extent records,
// three child panes (top headings, left headings, scrollable cells), the
// corner painted in the field window itself, scrolling, the current cell,
// hit tests, interactive resizing and the FixedCellClicked event.
//
// Cells are addressed 0-based in geometry (rowOffset, cellRect) and 1-based
// for the current cell (currentRow, currentColumn), both counting the fixed
// rows and columns.

#include <string>
#include <vector>

#include "field_object.h"
#include "tulbgui/colors.h"
#include "tulbgui/window.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"

namespace fields {

// The codes (wParam) of the grid's own notices (kMsgNotify) to its panes.
constexpr qlong kNotifyCellChanged = 1;
constexpr qlong kNotifyCommit = 2;
constexpr qlong kNotifyCreateEditors = 1000;
constexpr qlong kNotifyHideEditor = 1001;
constexpr qlong kNotifyLoadEditor = 1002;
constexpr qlong kNotifyFocusLeft = 1003;
constexpr qlong kNotifyFocusEntered = 1004;
constexpr qlong kNotifyPositionEditor = 1005;
constexpr qlong kNotifyShowEditor = 1006;
constexpr qlong kNotifyRepaintEditor = 1007;
constexpr qlong kNotifyCloseEditor = 1008;
constexpr qlong kNotifyMoveStarting = 1009;

constexpr qcol kColorGridDefault = kColorDefault;
constexpr qcol kColorGridLine = kColorButtonFace;
constexpr qcol kColorGridEmpty = kColorButtonShadow;

// The editor a column asks for. Any other number is kept as it was stored
// and chooses by the column's type, as ByType does.
enum class ColumnEditorKind : qlong {
    ByType = 0,
    Combo = 1,
    DropList = 2,
    Icon = 3, // a picture column, or an icon column when the column is not a picture
};

// One row's height or one column's width and settings. Rows use only index
// and extent.
struct GridExtentRecord {
    qlong index = 0;
    qlong extent = 0;
    qlong align = 0;
    ColumnEditorKind editorKind = ColumnEditorKind::ByType;
    std::u32string listName;
    qbyte editable = 1;
    qcol backColor = kColorGridDefault;
    qcol textColor = kColorGridDefault;
    qlong listColumn = 0;
    std::u32string pictureFormat;
    qcol headerBackColor = kColorGridDefault;
    qcol headerTextColor = kColorGridDefault;
    qbyte fitToText = 0;
    qbyte active = 1;
};

// Records sorted by index. Lookups walk the list as the stored form
// expects; an index beside it keeps lookups cheap for long lists.
class GridExtentList {
public:
    // A record handed out for writing may change its extent: the sums are
    // rebuilt on their next use.
    GridExtentRecord* find(qlong index);
    const GridExtentRecord* find(qlong index) const;
    GridExtentRecord& add(qlong index, qlong extent);
    // Sum of the extents of records with index 0 to n - 1 and their count.
    void sumBelow(qlong n, qlong& total, qlong& count) const;
    bool empty() const { return m_records.empty(); }
    void clear()
    {
        m_records.clear();
        m_handedOut.clear();
        m_sumsValid = false;
        m_keys.clear();
        m_keysValid = true;
    }
    // The records for any change, their indexes too: sums and keys are
    // made again on their next use.
    std::vector<GridExtentRecord>& records()
    {
        m_sumsValid = false;
        m_keysValid = false;
        return m_records;
    }
    const std::vector<GridExtentRecord>& records() const { return m_records; }

private:
    // Position of the first record whose index is not below index.
    size_t lowerBound(qlong index) const;
    void buildSums() const;
    // Brings the extent tree in step with the records handed out for
    // writing since the last use.
    void syncHandedOut() const;

    std::vector<GridExtentRecord> m_records;
    // The records' indexes side by side, searched in place of the records:
    // a row record is mostly settings that rows never use, and a search
    // through a long list of them reaches a new cache line at every step.
    mutable std::vector<qlong> m_keys;
    mutable bool m_keysValid = true;
    // A binary indexed tree of the extents beside the records (the extents
    // it holds in m_treeExtents), so that offsets cost a binary search and
    // changing one record's extent costs a logarithmic update instead of a
    // rebuild; counts of records inside the table as running sums (entry i:
    // records 0 to i - 1), which only change when records come or go.
    mutable std::vector<qlong> m_extentTree;
    mutable std::vector<qlong> m_treeExtents;
    mutable std::vector<qlong> m_countSums;
    mutable std::vector<size_t> m_handedOut;
    mutable bool m_sumsValid = false;
};

// The cells one paint of the cell pane draws: the rows and the side-by-side
// columns that meet the update rectangle, in pane coordinates, and the
// current cell when its editor draws it.
struct CellBlock {
    struct Row {
        qlong row = 0; // 1-based
        qlong top = 0;
        qlong bottom = 0; // the next row's top
    };
    qlong firstColumn = 0; // 0-based column of columns[0]
    const std::vector<qrect>* columns = nullptr;
    size_t columnFrom = 0;
    size_t columnTo = 0;
    std::vector<Row> rows;
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t skippedRow = kNone;
    size_t skippedColumn = kNone;

    qlong column(size_t index) const { return firstColumn + static_cast<qlong>(index) + 1; }
    bool skipped(size_t row, size_t index) const { return row == skippedRow && index == skippedColumn; }
    qrect cellRect(size_t row, size_t index) const
    {
        qrect rect = (*columns)[index];
        rect.top = rows[row].top;
        rect.bottom = rows[row].bottom;
        return rect;
    }
};

// What decides the pixels of one paint of the cell pane, as words: the
// geometry, the colours as drawn, the fonts and every cell's content. Two
// paints with equal keys draw the same pixels.
class CellPaintKey {
public:
    void add(qlong value) { m_words.push_back(static_cast<qulong>(value)); }
    void add(qulong value) { m_words.push_back(value); }
    void add(const qrect& rect)
    {
        add(rect.left);
        add(rect.top);
        add(rect.right);
        add(rect.bottom);
    }
    void add(const std::u32string& text)
    {
        add(static_cast<qlong>(text.size()));
        for (const char32_t c : text)
            add(static_cast<qulong>(c));
    }
    void addBytes(const void* data, size_t size);
    bool operator==(const CellPaintKey& other) const { return m_words == other.m_words; }

private:
    std::vector<qulong> m_words;
};

// Process-wide state shared by every grid of the process, as the stored
// forms' behaviour expects; tests reset it.
struct GridProcessState {
    qbyte resizing = 0;
    qshort cellChangeDepth = 0;
    qbyte scrollCurrentIntoView = 1;
    qlong pendingColumn = 0;
    qbyte clickFlag = 0;
    qbyte rowClickFlag = 0;
};
GridProcessState& gridState();

class GridField : public FieldObject {
public:
    GridField(HWND window, qlong componentId);
    ~GridField() override;

    // FieldObject
    bool paint(HWND window, WNDpaintStruct* paint) override;
    void init() override;
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool hasPrimaryData() override { return true; }
    void newObjectDefaults(qlong) override;
    bool isButtonOrPicture() override { return false; }
    void redraw() override;
    bool setPrimaryData(EXTCompInfo* info, EXTfldval* value) override;
    bool getPrimaryData(EXTCompInfo* info) override;
    void dataChanged(bool redrawNow) override;
    bool scroll(HWND window, qlong message, qlong code, qlong position) override;
    void attach(EXTCompInfo* info) override;
    void detach(EXTCompInfo* info) override;
    void focusIn() override;
    void focusOut() override;

    // The grid's added operations.
    virtual void beginCellDrawing(HDC) { }
    virtual void drawFixedCell(HWND, HDC, qrect, qlong, qlong) { }
    virtual void drawCell(HDC, qrect, qlong, qlong, bool) { }
    virtual void placeEditor(qrect, qlong, qlong, qrect*) { }
    virtual void endCellDrawing(HDC) { }
    virtual void drawCorner(HWND, WNDpaintStruct*) { }
    virtual void drawHeaderPane(HWND pane, WNDpaintStruct* paint);
    virtual void drawCellPane(HWND pane, WNDpaintStruct* paint);
    // Draws the cells of the block (drawCell for each, in rows).
    virtual void drawCellBlock(HDC dc, const CellBlock& block);
    // Adds what the cells of the block draw to the key, when every one of
    // them only stores colours (fills, lines and text in copy mode, which
    // give the same pixels however often they are drawn); false when a
    // cell draws anything else, or the grid cannot tell.
    virtual bool describeCellBlock(HDC, const CellBlock&, CellPaintKey&) { return false; }
    virtual bool setCurrentCell(qlong row, qlong column, bool redrawNow, bool force);
    virtual void closeEditor() { }
    virtual bool extendLastRowHeading() { return true; }
    virtual void refreshCounts();
    virtual qlong rowHeightFor(qlong, bool) { return m_defaultRowHeight; }
    virtual qlong gridMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info);
    virtual void cellValue(qlong row, qlong column, EXTfldval& out);
    virtual void afterConstruct() { }
    // Run after a row or column resize ends (the layers rebuild their
    // stored layout).
    virtual void afterResize() { }
    // Whether the grid has an editor that draws the current cell.
    virtual bool hasActiveEditor() const { return false; }
    // Columns whose cells ignore clicks (the data grid's inactive columns).
    virtual bool columnIgnoresClicks(qlong) { return false; }
    // The data grid counts the heading row into its row count.
    virtual qlong headingRows() const { return 0; }
    // The column count that holds instead of the list's while the data
    // grid's column layout is on; 0 when the list's count holds.
    virtual qlong layoutColumns() const { return 0; }
    // The data grid without rows has no left pane.
    virtual bool leftPaneNeedsRows() const { return false; }
    // After a vertical scroll by the code: the data grid fits the rows that
    // came into view to their content.
    virtual void afterVerticalScroll(qlong) { }
    // After every full redraw: the string and data grid bring their editor
    // in line with the grid.
    virtual void afterFullRedraw() { }

    // Geometry.
    qlong rowOffset(qlong n) const;
    qlong columnOffset(qlong n) const;
    qlong rowHeightOf(qlong i) const;
    qlong columnWidthOf(qlong i) const;
    void setRowHeight(qlong i, qlong height, bool relayout);
    void setColumnWidth(qlong i, qlong width, bool relayout);
    qrect cellRect(qlong row, qlong column, const qrect& client) const;
    qlong visibleRowCount(qlong start, bool forward, bool uniformOnly);
    qlong visibleColumnCount(qlong start, bool forward);
    bool hitTestCell(qpoint point, qlong& row, qlong& column);
    qlong hitTestHeading(HWND pane, qpoint point);
    qlong hitTestDivider(HWND pane, qpoint point, bool setCursor);
    void invalidateCell(qlong row, qlong column, bool now);
    void invalidateRow(qlong row, bool now);
    void syncCounts();
    void layoutPanes();
    void setScrollRanges();
    void redrawAll(bool erase);
    // Marks the panes (and the fixed corner) for repainting, without
    // painting now: the next pass of the message loop paints them once.
    void invalidateAll();
    void drawCurrentCell(qlong row, qlong column);
    void scrollIntoView();
    void trackResize(HWND pane, qpoint point, qlong index);
    qlong notify(qlong code, LPARAM lParam)
    {
        return gridMessage(m_cellPane, kMsgNotify, static_cast<WPARAM>(code), lParam, nullptr);
    }
    qcol lineColor() const;
    qcol emptyColor() const;
    qlong scrollPosition(bool vertical) const;

    HWND cellPane() const { return m_cellPane; }
    EXTqlist* list() const { return m_list; }
    qlong rowCount() const { return m_rowCount; }
    qlong columnCount() const { return m_columnCount; }
    qlong fixedRowCount() const { return m_fixedRowCount; }
    qlong currentRow() const { return m_currentRow; }
    qlong currentColumn() const { return m_currentColumn; }
    qlong defaultRowHeight() const { return m_defaultRowHeight; }
    qlong fontHeight() const { return m_fontHeight; }
    bool highlightRow() const { return m_highlightRow != 0; }
    bool autoAppendRow() const { return m_autoAppendRow != 0; }
    const GDItextSpecStruct& textSpec() const { return m_textSpec; }
    void setDataChange(qlong state) { m_dataChange = state; }

    // Themes flag of the library (set at connect).
    static void setThemesAvailable(bool on);

protected:
    void emptyList();
    void fillRect(HDC dc, qrect rect, qcol color);
    void clientOf(HWND window, qrect& rect) const;

    qlong m_fixedColumnCount = 1;
    qlong m_fixedRowCount = 1;
    qlong m_defaultRowHeight = 16;
    qlong m_defaultColumnWidth = 40;
    qlong m_rowCount = 16;
    qlong m_columnCount = 3;
    GridExtentList m_columns;
    GridExtentList m_rows;
    qbyte m_highlightRow = 0;
    HWND m_topPane = nullptr;
    HWND m_leftPane = nullptr;
    HWND m_cellPane = nullptr;
    qbyte m_uniformRowHeights = 1;
    qbyte m_columnResize = 1;
    qbyte m_rowResize = 0;
    EXTqlist* m_list = nullptr;
    qlong m_currentColumn = 1;
    qlong m_currentRow = 1;
    qrect m_currentCellRect {};
    qbyte m_ownsList = 1;
    qbyte m_autoAppendRow = 0;
    qlong m_fontHeight = 2;
    qcol m_gridLineColor = kColorGridDefault;
    qcol m_emptyAreaColor = kColorGridDefault;
    EXTfldval m_cellValue;
    // Set while painting the cell pane when the current cell was left to
    // its editor.
    qbyte m_currentSkipped = 0;
    qbyte m_inFocusIn = 0;
    // The last paint of the cell pane that drew everything in its update
    // area from its key alone, and where: a repaint with the same key into
    // no more than that area, while nothing has drawn on the screen since,
    // finds every pixel already as it would draw it, and draws nothing.
    struct CellPaintRecord {
        bool valid = false;
        CellPaintKey key;
        RECT clip {};
        POINT origin {};
        ULONGLONG screenCount = 0;
    };
    CellPaintRecord m_lastCellPaint;
    // Counts the paints of the cell pane, so that what one paint found
    // serves that paint only.
    qulong m_cellPaintSerial = 0;
    // The key of a paint of the cell pane into the context, or false when
    // the paint cannot be told by a key (see describeCellBlock).
    bool cellPaintKey(
        HDC dc, const qrect& client, const CellBlock& block, qlong lastRow, qlong bottomEdge, CellPaintKey& key);
    // Where a paint of the pane lands on the screen: its clip, a single
    // rectangle in screen pixels, and the context's origin; false for any
    // other context or clip.
    bool screenPaintArea(HDC dc, RECT& clip, POINT& origin) const;

    // The solid brush of the last fill, kept while the colour stays: every
    // cell fills its background on each paint.
    HBRUSH m_fillBrush = nullptr;
    COLORREF m_fillBrushColor = 0;
};

} // namespace fields
