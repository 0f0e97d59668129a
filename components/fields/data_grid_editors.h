#pragma once

// The in-cell editors of the data grid: field objects of the grid library
// (multi-line entry field, drop list, combo box, picture field) over child
// windows of the grid's cell pane that know their grid, hand navigation keys
// to the grid's keyboard navigation and ask the grid to store their value.
// The grid routes their window messages to them and works the current cell
// through their GridCellEditor side.

#include <string>

#include "combobox_field.h"
#include "data_grid_cell_editor.h"
#include "droplist_field.h"
#include "multi_line_edit_field.h"
#include "picture_field.h"

namespace fields {

class DataGridField;

class GridTextEditor : public MultiLineEditField {
public:
    GridTextEditor(HWND window, DataGridField* grid);

    void init() override;
    bool key(HWND window, qlong message, qkey* key) override;
    void focusIn() override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;

    // The editor's value as character data; false without a text.
    bool primaryDataInto(EXTfldval& out);
    void setMultiLine(bool on);
    bool multiLine() const { return m_multiLine != 0; }
    void setHoldsValue(bool on) { m_holdsValue = on ? 1 : 0; }
    void setFieldFlag(qbyte bit, bool on);
    void setTextColor(qcol color) { m_textSpec.textColor = color; }
    void setAlignment(qlong align) { m_textSpec.jst = align; }
    void setTextSpec(const GDItextSpecStruct& textLook) { m_textSpec = textLook; }
    const GDItextSpecStruct& textLook() const { return m_textSpec; }
    void setHorizontalScrolling(bool on);
    void setDateFormat(qlong format) { m_displayFormat = format; }
    void readPropertiesFrom(HWND window);
    qlong lineHeight() const { return m_scrollUnitV; }
    // Makes text the editor's text and lays it out at the editor's width,
    // without redrawing.
    void loadText(const std::u32string& text);

protected:
    // A one-line cell shows its whole text in its one line: a carriage
    // return or tab pasted into it stays inside that line.
    bool showsOneLine() const override { return m_multiLine == 0; }

    DataGridField* m_grid;
    qbyte m_multiLine = 0;
    qbyte m_holdsValue = 0;
};

class DataGridTextEditor : public GridTextEditor, public GridCellEditor {
public:
    DataGridTextEditor(HWND window, DataGridField* grid);

    // GridCellEditor
    FieldObject& field() override { return *this; }
    void applyLook(const CellLook& look) override;
    void takeTextSpec(const GDItextSpecStruct& textSpec) override { setTextSpec(textSpec); }
    void load(const EditedCell& cell) override;
    void shownValueInto(EXTfldval& out) override { primaryDataInto(out); }
    void retakeShownValue(EXTfldval& shown) override;
    CellStore valueToStore(const EditedCell& cell, EXTfldval& out) override;
    void moveTo(const qrect& rect) override;
    void shown() override;
    bool hasUnstoredChange() override { return dataChangeState() == 2; }
    void takeFocusFromEditor() override;

    bool key(HWND window, qlong message, qkey* key) override;
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    void focusIn() override;

    void setDrawBorder(bool on) { m_drawBorder = on ? 1 : 0; }
    // Lines the text makes when laid out in the editor sized to the width,
    // as drawCellText lays it out; the editor keeps its own text and lines.
    qlong measureLines(const std::u32string& text, qlong width);
    // Whether measureLines counts more than one line.
    bool spansLines(const std::u32string& text, qlong width);
    // Re-measures the current cell and keeps the row height in step.
    void remeasure();
    // Draws a cell's text as the editor lays it out in a text area one
    // pixel narrower than rect (the pixel its lines start in from their
    // left edge): every line that fits in rect, at the offsets, in the
    // colour and alignment.
    void drawCellText(HDC dc, const qrect& rect, const std::u32string& text, qlong align, qcol color, qlong x, qlong y);

private:
    qbyte m_drawBorder = 1;
    // The text the editor showed for the cell's value when it was loaded:
    // a number cell left with this text keeps the number it holds.
    std::u32string m_loadedText;
    // The window's rectangle after drawCellText last sized it.
    qrect m_placed {};
    bool m_placedValid = false;
};

class DataGridDropListEditor : public DroplistField, public GridCellEditor {
public:
    DataGridDropListEditor(HWND window, DataGridField* grid);
    ~DataGridDropListEditor() override;

    // GridCellEditor
    FieldObject& field() override { return *this; }
    void applyLook(const CellLook& look) override;
    void takeTextSpec(const GDItextSpecStruct& textSpec) override;
    void load(const EditedCell& cell) override;
    void shownValueInto(EXTfldval& out) override;
    CellStore valueToStore(const EditedCell& cell, EXTfldval& out) override;
    void moveTo(const qrect& rect) override;
    bool reloadsWhenPlaced() const override { return !popupIsOpen(); }
    bool togglesOnEntry() const override { return checkBoxMode(); }
    bool hasUnstoredChange() override { return dataChangeState() == 3; }

    bool paint(HWND window, WNDpaintStruct* paint) override;
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;

    void setCheckBoxMode(bool on) { m_checkBoxMode = on ? 1 : 0; }
    bool checkBoxMode() const { return m_checkBoxMode != 0; }
    // Hands a list over as the choices (the editor keeps it).
    void setList(EXTqlist* list);
    void setListHeight(qshort lines) { m_listHeight = lines; }
    bool cancelled() const { return m_cancelled != 0; }
    void setFieldFlag(qbyte bit, bool on);
    void setAppearance(const GDItextSpecStruct& textLook, qcol fore, qcol back);
    void readPropertiesFrom(HWND window);

private:
    DataGridField* m_grid;
    qbyte m_checkBoxMode = 0;
    // The line a drop-list column's number made current when the cell was
    // loaded (or last stored); -1 for other cells.
    qlong m_loadedLine = -1;
};

// The combo box of combo columns (editor kind 1): the entry part holds the
// cell's text, the popup offers the column's choice list.
class DataGridComboEditor : public ComboboxField, public GridCellEditor {
public:
    DataGridComboEditor(HWND window, DataGridField* grid);

    // GridCellEditor
    FieldObject& field() override { return *this; }
    void applyLook(const CellLook& look) override;
    void takeTextSpec(const GDItextSpecStruct& textSpec) override;
    void load(const EditedCell& cell) override;
    void shownValueInto(EXTfldval& out) override { entryTextInto(out); }
    CellStore valueToStore(const EditedCell& cell, EXTfldval& out) override;
    void moveTo(const qrect& rect) override;
    bool reloadsWhenPlaced() const override { return !popupIsOpen(); }
    bool hasUnstoredChange() override { return dataChangeState() == 2; }
    bool ownsWindow(HWND window) override { return window == m_window || window == editWindow(); }

    bool key(HWND window, qlong message, qkey* key) override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;

    // Hands a list over as the choices (the editor keeps it).
    void setList(EXTqlist* list);
    void setListHeight(qshort lines) { m_listHeight = lines; }
    bool cancelled() const { return m_cancelled != 0; }
    void setFieldFlag(qbyte bit, bool on);
    void setAppearance(const GDItextSpecStruct& textLook, qcol fore, qcol back);
    // The entry part's text, as character data.
    void entryTextInto(EXTfldval& out);
    void setEntryText(EXTfldval& text);

private:
    DataGridField* m_grid;
};

// The picture field of picture columns and of icon columns (editor kind
// 3, which show the icon whose id the cell holds).
class DataGridPictureEditor : public PictureField, public GridCellEditor {
public:
    DataGridPictureEditor(HWND window, DataGridField* grid);

    // GridCellEditor
    FieldObject& field() override { return *this; }
    void applyLook(const CellLook& look) override;
    void takeTextSpec(const GDItextSpecStruct&) override { }
    void load(const EditedCell& cell) override;
    CellStore valueToStore(const EditedCell& cell, EXTfldval& out) override;
    bool hasUnstoredChange() override { return dataChangeState() == 2; }

    bool paint(HWND window, WNDpaintStruct* paint) override;
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    void dataChanged(bool redrawNow) override;
    void focusIn() override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;

    void setIconId(qlong id) { m_iconId = id; }
    qlong iconId() const { return m_iconId; }
    void setAlignment(qlong align) { m_align = align; }
    void setFieldFlag(qbyte bit, bool on);
    void readPropertiesFrom(HWND window);
    // Sets one of the picture field's own flags (clipboard, own size) as
    // its property would.
    void setFlagProperty(qshort id, bool on);
    // The picture data as a picture value; false without a picture.
    bool pictureInto(EXTfldval& out);
    // The picture's height in pixels, 0 without a picture.
    qlong pictureHeight();

private:
    DataGridField* m_grid;
    qlong m_iconId = 0;
    qlong m_align = 0;
};

} // namespace fields
