#pragma once

// HeadingListField: a host list shown as a table. A strip of heading
// buttons runs along the top, one per column; below it the row area, a
// list field whose rows are tab-separated cells aligned under the
// headings. Column boundaries can be dragged or double-clicked to fit,
// and a heading button click raises evHeaderClick (-68).

#include <array>
#include <span>
#include <string>

#include "list_field.h"
#include "property_rows.h"

namespace fields {

class HeadingListField;

// The row area: the list behaviour with rows drawn as aligned cells.
class HeadingListRows : public ListField {
public:
    HeadingListRows(HWND window, HeadingListField* owner);

    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    void drawRow(HDC dc, qrect* rect, qlong row, bool highlighted) override;
    void setScrollRanges(bool redrawNow) override;
    void getRowText(qlong row, str255* text) override;

    // The row's cells as text joined by tabs; empty outside the rows.
    std::u32string rowCellsText(qlong row);
    void setMultipleSelect(bool on) { m_multipleSelect = on ? 1 : 0; }

private:
    HeadingListField* m_owner;
};

class HeadingListField : public FieldObject {
public:
    static constexpr int kMaxColumns = 30;

    explicit HeadingListField(HWND window);
    ~HeadingListField() override;

    bool paint(HWND window, WNDpaintStruct* paint) override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    void init() override;
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    bool hasPrimaryData() override { return true; }
    bool eraseBackground(HWND window, HDC dc) override;
    bool isButtonOrPicture() override { return false; }
    void newObjectDefaults(qlong) override;
    void drawDesign(HWND window, HDC dc) override;
    void redraw() override;
    bool setPrimaryData(EXTCompInfo* info, EXTfldval* value) override;
    bool getPrimaryData(EXTCompInfo* info) override;
    void dataChanged(bool redrawNow) override;
    void attach(EXTCompInfo* info) override;
    void detach(EXTCompInfo* info) override;
    void focusIn() override;
    void focusOut() override;
    qlong dataChangeState() override;
    void resetDataChange() override;
    void backColorChanged() override;
    void themeChanged() override;

    // The desktop designer's inspector query; the web client never sends
    // it. True when answered.
    static bool inspectorHook(qlong message, EXTCompInfo* info);

    qlong columnCount() const { return m_columnCount; }
    const qlong* columnStarts() const { return m_columnStart.data(); }
    qbyte* columnAlignments() { return m_columnAlign.data(); }
    qlong displayFormat() const { return m_displayFormat; }
    bool formTextFlag() const { return m_formTextFlag != 0; }
    const GDItextSpecStruct& textSpec() const { return m_textSpec; }
    qlong headerOffset() const;
    void invalidateHeaderRight(qlong width);

    // The heading list's own properties, declared once: the table wobrel
    // reports and the answers to can-assign, get and set.
    static const components::PropertyRow<HeadingListField> kPropertyRows[];

private:
    struct HeadingColumn {
        std::u32string name;
        qlong width = 0;
        qbyte pressed = 0;
    };

    void addColumn(const std::u32string& name, qlong width);
    void recomputeWidths();
    void invalidateChildren();
    void layoutHeader();
    void drawHeader(HDC dc);
    void drawHeadingButton(HDC dc, qrect rect, int column, qlong extra);
    qrect buttonRectOf(int column) const;
    int boundaryAt(qlong x) const;
    void fitColumn(int column);
    qlong widestCell(int column);
    void drawResizeLine(qlong x);
    void headerMouse(qlong message, qpoint* point);
    std::u32string columnNamesText() const;
    std::u32string columnWidthsText() const;
    qlong rowAreaScroll(qulong bit) const;
    qlong setColumnCount(qlong count);
    qlong setColumnNames(const std::u32string& text);
    qlong setColumnWidths(const std::u32string& text);
    qlong setAlignments(std::array<qbyte, kMaxColumns>& align, const std::u32string& text);
    qlong setBoldHeader(bool on);
    qlong setHideHeader(bool on);
    qlong setMultipleSelect(bool on);
    qlong setRowAreaScroll(qulong bit, qlong on);

    HWND m_rowArea = nullptr;
    HWND m_headerStrip = nullptr;
    HeadingListRows* m_rows = nullptr;
    qlong m_defaultColumnWidth = 100;
    qcol m_headerFaceColor = kColorButtonFace;
    qcol m_headerTextColor = kColorWindowText;
    qbyte m_boldHeader = 1;
    qbyte m_hideHeader = 0;
    qbyte m_multipleSelect = 0;
    qbyte m_resizeLineShown = 0;
    // Column positions are kept in 32 bits: thirty wide columns pass the
    // 16-bit range.
    qlong m_resizeStartX = 0;
    qlong m_resizeX = 0;
    qlong m_resizeMinX = 0;
    qlong m_resizeMaxX = 0;
    int m_activeColumn = 0;
    qbyte m_resizeAllowed = 1;
    qbyte m_resizeMode = 1;
    qbyte m_headerClickEnabled = 0;
    qbyte m_buttonPressed = 0;
    qrect m_buttonRect {};
    qlong m_displayFormat = 0;
    qbyte m_formTextFlag = 0;
    int m_columnCount = 0;
    std::array<HeadingColumn, kMaxColumns> m_columns {};
    std::array<qlong, kMaxColumns + 1> m_columnStart {};
    std::array<qbyte, kMaxColumns> m_columnAlign {};
    std::array<qbyte, kMaxColumns> m_headingAlign {};
};

// The heading list's property table, made from its rows.
std::span<ECOproperty> headingListProperties();

} // namespace fields
