#pragma once

// DataGridField: the Data Grid (1062). A table over a list value of the
// form with typed cells, a column layout (width, alignment, colours, editor
// kind, choice list, activity per column), headings, rows that can grow to
// their content, a list mode with whole-row highlight and click events, and
// editing in place through editor objects over child windows of the cell
// pane.

#include <span>
#include <string>
#include <vector>

#include "data_grid_cell_editor.h"
#include "data_grid_editor_set.h"
#include "string_grid_field.h"

namespace fields {

constexpr qlong kDataGridId = 1062;
constexpr qlong kStringGridId = 1063;

// Property ids of the data grid.
constexpr qshort kPropLayoutList = 3;
constexpr qshort kPropAllowPictureClipboard = 4;
constexpr qshort kPropListMode = 5;
constexpr qshort kPropBooleanStrings = 6;
constexpr qshort kPropBoolAsCheck = 7;
constexpr qshort kPropColumnLayout = -997;
constexpr qshort kPropColumnAlign = -998;
constexpr qshort kPropColumnEditorKind = -999;
constexpr qshort kPropColumnListName = -1000;
constexpr qshort kPropColumnEditable = -1001;
constexpr qshort kPropColumnBackColor = -1002;
constexpr qshort kPropColumnTextColor = -1003;
constexpr qshort kPropColumnWidth = -1004;
constexpr qshort kPropDesignColumn = -1005;
constexpr qshort kPropColumnListColumn = -1006;
constexpr qshort kPropFitRows = -365;
constexpr qshort kPropHeadings = -366;
constexpr qshort kPropHeaderBackColor = -1039;
constexpr qshort kPropHeaderTextColor = -1040;
constexpr qshort kPropColumnActive = -1046;
constexpr qshort kPropColumnHeading = -1179;
constexpr qshort kPropColumnMove = -1180;

class DataGridField : public StringGridField {
public:
    explicit DataGridField(HWND window);
    ~DataGridField() override;

    // FieldObject
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    // The grid's properties, declared once: pallisk's table and the data
    // grid's own answers to can-assign, get and set.
    static const components::PropertyRow<DataGridField> kPropertyRows[];
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    qlong dataChangeState() override;
    void resetDataChange() override;
    void attach(EXTCompInfo* info) override;
    void detach(EXTCompInfo* info) override;
    void focusIn() override;
    void focusOut() override;
    void dataChanged(bool invalidateNow) override;
    bool getPrimaryData(EXTCompInfo* info) override;

    // GridField
    void drawFixedCell(HWND pane, HDC dc, qrect rect, qlong row, qlong column) override;
    void drawCell(HDC dc, qrect rect, qlong row, qlong column, bool flag) override;
    void drawCellBlock(HDC dc, const CellBlock& block) override;
    bool describeCellBlock(HDC dc, const CellBlock& block, CellPaintKey& key) override;
    void placeEditor(qrect cell, qlong row, qlong column, qrect* clip) override;
    void drawCorner(HWND window, WNDpaintStruct* paint) override;
    qlong rowHeightFor(qlong row, bool excludeCurrent) override;
    qlong gridMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    void cellValue(qlong row, qlong column, EXTfldval& out) override;
    bool hasActiveEditor() const override { return activeEditor() != nullptr; }
    bool columnIgnoresClicks(qlong column) override;
    qlong headingRows() const override { return 1; }
    bool leftPaneNeedsRows() const override { return true; }
    void afterVerticalScroll(qlong code) override;
    void afterResize() override;

    // StringGridField
    void syncEditor() override;
    void storeEditorValue() override { commitEditorValue(true); }
    bool isColumnActive(qlong column) override;
    bool columnLayoutOn() const override { return m_columnLayout != 0; }
    std::u32string headingText(qlong column) override;
    void sendListClick(bool click) override;
    void afterColumnWidths() override { recomputeFittedHeights(); }
    void afterFixedRowsChanged(qlong old) override;
    qlong displayFormat() const override { return m_displayFormat; }
    void setDisplayFormat(qlong format) override { m_displayFormat = format; }
    void editorValueInto(EXTfldval& out) override;

    void chooseEditor(bool activate);
    void loadEditor();
    qlong commit(const qlong* target);
    bool commitEditorValue(bool write);
    void toggleCheckBox(qlong row, qlong column);
    void recomputeFittedHeights();
    // rowHeightFor(row, false) as last worked out for the row, while the
    // list's cells, the columns and the measuring font stay as they were.
    qlong fittedRowHeight(qlong row);
    bool fitRowsToContent() const { return m_fitRowsToContent != 0; }
    bool editorsReady() const { return m_editorsReady != 0; }
    const std::u32string& trueText() const { return m_trueText; }
    bool boolAsCheck() const { return m_boolAsCheck != 0; }
    GridCellEditor* activeEditor() const { return m_editors.active(); }
    std::u32string headingsText() const;
    // The design column's record: null without a design column, or while
    // the column has none.
    const GridExtentRecord* designColumnRecord() const;
    void setHeadings(const std::u32string& text);
    const std::u32string& falseText() const { return m_falseText; }

    // What the editors read of the current cell.
    void storedCell(qlong row, qlong column, EXTfldval& out);
    // The same value as a read-only view of the list's cell, without a
    // copy, for reading it at once (a new wrapper: the view replaces its
    // value).
    void viewCell(qlong row, qlong column, EXTfldval& view);
    // A new copy of the cell's choices: the list the cell holds (a list
    // column, except in a combo column) or the form's list variable that the
    // column names; null when there is neither.
    EXTqlist* newChoiceList(const EditedCell& cell);
    // Lines of text at the width, as the measuring editor lays them out.
    qlong lineCountOf(const std::u32string& text, qlong width);
    // Whether that is more than one line.
    bool spansLines(const std::u32string& text, qlong width);
    // The width the text of a cell of the column (1-based) is laid out in
    // over several lines, when its row's height is measured and when it is
    // drawn: the column's width less its edge line.
    qlong cellTextWidth(qlong column) const;

private:
    // Type of the list column a grid column shows, and that column's number
    // (0 when it lies beyond the list).
    qshort mappedColumn(qlong column);
    ffttype columnType(qlong column);
    // The column's record while the column layout is on, else null.
    GridExtentRecord* layoutRecord(qlong column);
    // The same for reading: looking at a record leaves the sums of the
    // extents as they are, where one handed out for writing makes them be
    // checked again.
    const GridExtentRecord* shownRecord(qlong column) const;
    GridExtentRecord& designRecord();
    void createEditors();
    void positionEditor(const qrect& rect);
    void showEditor();
    // Hides the active editor's window.
    void hideEditor();
    void putCell(qlong row, qlong column, EXTfldval& value);
    // The text cellValue gives a plain cell (character, number, integer,
    // date without a display format, boolean); false for the others.
    bool shownText(qlong row, qlong column, ffttype type, std::u32string& out);
    // What a text cell draws inside: its text, in the colour, alignment
    // and line mode it is drawn with.
    struct CellText {
        std::u32string text;
        qcol color = 0;
        qlong align = 0;
        bool multiLine = false;
        // The width several lines are laid out in: the column's.
        qlong layoutWidth = 0;
    };
    // The text of a cell that shows one (rect is the cell's rectangle);
    // false for a check box, an icon or a picture.
    bool cellText(qrect rect, qlong row, qlong column, CellText& out);
    // The same with the column's record and type already looked up.
    bool cellText(qrect rect, qlong row, qlong column, const GridExtentRecord* record, ffttype type, CellText& out);
    // A cell's inside: its text, picture, check box or icon.
    void drawCellContent(HDC dc, qrect rect, qlong row, qlong column);
    void drawCellText(HDC dc, qrect rect, const CellText& content);
    qcol cellBackColor(const GridExtentRecord* record, qlong row) const;
    // Whether nothing the cell's inside draws reaches past the cell.
    bool contentStaysInCell(qlong column);
    // The pen of the grid lines, made again when the line colour changes.
    void* linePen();
    void drawTextCell(HDC dc, qrect rect, const std::u32string& text, qlong align, qcol color, bool multiLine);
    void tellInspector(bool withDesignColumn);
    // A copy of the list variable that the column's choice list names, from
    // the form's instance variables; false when the column names none or
    // the form has no list of that name.
    bool namedList(const GridExtentRecord* record, EXTqlist& out);
    // The current cell as the editors see it.
    EditedCell editedCell();
    void drawPictureCell(HDC dc, qrect rect, EXTfldval& value, qlong align, qcol back);
    // After a setting of the design column changed: makes the stored layout
    // list again and redraws every pane (erasing first when asked); set's
    // answer, 1.
    qlong afterColumnSetting(bool erase);
    // Moves the design column, with its record and heading, to the place
    // given (0-based) and keeps it the design column there; a place outside
    // the columns or its own moves nothing.
    void moveDesignColumn(qlong to);
    qlong setLayoutListProperty(EXTfldval& value);
    void setFitRowsProperty(bool on);

    // The pen of the cell grid lines and its colour.
    void* m_linePen = nullptr;
    qcol m_linePenColor = 0;
    DataGridEditors m_editors;
    // The form object the runtime names with each message: instance
    // variables (named choice lists) are looked up through it.
    void* m_nameContext = nullptr;
    qbyte m_editorsReady = 0;
    qbyte m_refocusPending = 0;
    std::vector<std::u32string> m_headings;
    qbyte m_fitRowsToContent = 0;
    qbyte m_columnLayout = 1;
    qshort m_designColumn = -1;
    qbyte m_allowPictureClipboard = 0;
    std::u32string m_trueText;
    std::u32string m_falseText;
    qbyte m_boolAsCheck = 0;
    qlong m_displayFormat = 0;
    qbyte m_focusInEntered = 0;
    // What fittedRowHeight keeps: each row's height (kUnmeasured for a row
    // not worked out since the last change), and the words of everything
    // else a height depends on (the counts, row and font heights, the
    // measuring font, each column's type, list column and width). Changed
    // words forget every height; a changed cell forgets its row's.
    static constexpr qlong kUnmeasured = -1;
    std::vector<qlong> m_fittedHeights;
    std::vector<qulong> m_fittedBasis;
    void checkFittedBasis();
    void forgetFittedHeight(qlong row);
    // The texts of the cells of the block being painted, in drawing order,
    // as describeCellBlock found them for drawCellBlock.
    std::vector<CellText> m_blockTexts;
    bool m_blockTextsValid = false;
    qulong m_blockTextsPaint = 0;
};

// The grid's property table, made from the data grid's rows; the string
// grid reports it too.
std::span<ECOproperty> gridProperties();

} // namespace fields
