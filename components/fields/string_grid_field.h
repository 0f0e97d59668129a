#pragma once

// StringGridField: the grid of text cells between the grid base and the
// data grid. It owns the drawing resources of a paint run, keyboard
// navigation, the two-step current-cell move (commit, then move), the
// stored layout list that keeps row heights and column settings, the
// grid-wide built-in properties and the editing protocol (notifications
// 1000-1009) through which it asks the data grid to hide, reload, place and
// show its editor.

#include <string>

#include "grid_field.h"
#include "property_rows.h"
#include "tulbgui/borders.h"

namespace fields {

// Host property ids the string grid answers.
constexpr qshort kPropCurrentColumn = -717;
constexpr qshort kPropCurrentRow = -718;
constexpr qshort kPropFixedColumns = -739;
constexpr qshort kPropFixedRows = -740;
constexpr qshort kPropDefaultColumnWidth = -741;
constexpr qshort kPropDefaultRowHeight = -742;
constexpr qshort kPropRowCountSet = -757;
constexpr qshort kPropColumnCountSet = -758;
constexpr qshort kPropColumnCountGet = -814;
constexpr qshort kPropRowCountGet = -815;
constexpr qshort kPropColumnWidths = -657;
constexpr qshort kPropGridLineColor = -902;
constexpr qshort kPropEmptyAreaColor = -904;
constexpr qshort kPropAutoAppend = -475;
constexpr qshort kPropColumnResize = -267;
constexpr qshort kPropDisplayFormat = 4016;

// Text of a value (32-bit characters).
std::u32string valueText(EXTfldval& value);
void setValueText(EXTfldval& value, const std::u32string& text);

class StringGridField : public GridField {
public:
    StringGridField(HWND window, qlong componentId);
    ~StringGridField() override;

    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool key(HWND window, qlong message, qkey* key) override;
    bool eraseBackground(HWND, HDC) override { return true; }
    void focusIn() override;
    void focusOut() override;

    void beginCellDrawing(HDC dc) override;
    void endCellDrawing(HDC dc) override;
    bool setCurrentCell(qlong row, qlong column, bool redrawNow, bool force) override;
    void closeEditor() override { notify(kNotifyCloseEditor, 0); }
    qlong gridMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    void afterConstruct() override;
    void afterResize() override { buildLayoutList(); }
    void afterFullRedraw() override { syncEditor(); }

    // The string grid's added operations.
    virtual void syncEditor() { }
    virtual void storeEditorValue() { }
    // Hooks of the data grid.
    virtual bool isColumnActive(qlong) { return true; }
    virtual bool columnLayoutOn() const { return false; }
    qlong layoutColumns() const override { return columnLayoutOn() ? m_layoutColumnCount : 0; }
    virtual std::u32string headingText(qlong) { return {}; }
    virtual void sendListClick(bool) { }
    virtual void afterColumnWidths() { }
    virtual void afterFixedRowsChanged(qlong) { }
    virtual qlong displayFormat() const { return 0; }
    virtual void setDisplayFormat(qlong) { }
    // The active editor's value, as the cell-changed event reports it.
    virtual void editorValueInto(EXTfldval&) { }

    bool navigateByKey(qkey* key);
    bool appendRow();
    void buildLayoutList();
    void applyLayoutList();
    std::u32string columnWidthsText() const;
    void setColumnWidthsText(const std::u32string& text);
    EXTqlist* layoutList() const { return m_layoutList; }
    void setLayoutList(EXTqlist* list);

    // The grid-wide properties, declared once: pallisk's answers to
    // can-assign, owns-built-in, get and set.
    static const components::PropertyRow<StringGridField> kPropertyRows[];
    // The table rows of the grid-wide properties, which pallisk lists for
    // the data grid (the string grid is not offered): the string grid's
    // rows answer them and the data grid's list them, both from here, so
    // they cannot drift.
    static constexpr ECOproperty kSharedTableRows[] = {
        components::propertyRow(kPropColumnCountGet, 4005),
        components::propertyRow(kPropRowCountGet, 4005),
        components::propertyRow(kPropColumnWidths, 4005, components::kTypeBuiltIn, 0x0A000400),
        components::propertyRow(kPropGridLineColor, 4005),
        components::propertyRow(kPropEmptyAreaColor, 4005),
        components::propertyRow(kPropRowCountSet, 4005),
        components::propertyRow(kPropColumnCountSet, 4005),
        components::propertyRow(kPropAutoAppend, 4005),
        components::propertyRow(kPropCurrentColumn, 4005),
        components::propertyRow(kPropCurrentRow, 4005),
        components::propertyRow(kPropFixedColumns, 4005),
        components::propertyRow(kPropFixedRows, 4005),
        components::propertyRow(kPropDefaultColumnWidth, 4005),
        components::propertyRow(kPropDefaultRowHeight, 4005),
        components::propertyRow(kPropColumnResize, 4005),
        components::propertyRow(kPropHorzScroll, 5004, components::kTypeBoolean),
        components::propertyRow(kPropVertScroll, 5016, components::kTypeBoolean),
        components::propertyRow(
            kPropDisplayFormat, 4014, components::kTypeInteger, components::kFlagOwnConstants, 20000, 20005),
    };
    static constexpr ECOproperty sharedRow(qlong id) { return components::tableRowOf(kSharedTableRows, id); }

protected:
    void sendCellChanged();
    bool inListMode() const { return m_highlightRow != 0; }

private:
    template <auto Member> static constexpr components::PropertyRow<StringGridField> plainRow(ECOproperty row);
    template <auto Member> static constexpr components::PropertyRow<StringGridField> flagRow(ECOproperty row);
    template <auto Member> static constexpr components::PropertyRow<StringGridField> countRow(ECOproperty row);
    template <qulong Bit> static constexpr components::PropertyRow<StringGridField> scrollBarRow(ECOproperty row);
    // The ends of a set: redraw, or lay the grid out again and redraw;
    // each answers 1.
    qlong redrawAfterSet();
    qlong relayoutAfterSet();
    qlong setDefaultExtent(qlong& extent, qlong number);

protected:
    void* m_headingBrush = nullptr;
    void* m_cellBrush = nullptr;
    void* m_linePen = nullptr;
    void* m_oldPen = nullptr;
    void* m_cellFont = nullptr;
    void* m_boldFont = nullptr;
    void* m_oldFont = nullptr;
    WNDborderStruct m_headingBorder {};
    EXTqlist* m_layoutList = nullptr;
    qlong m_targetColumn = 0;
    qlong m_targetRow = 0;
    qlong m_layoutColumnCount = 0;
    qbyte m_headerColorsSet = 0;
};

} // namespace fields
