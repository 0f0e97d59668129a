#pragma once

// ListField: a scrolling list of a host list's rows, one row per line (or
// one column per line with $columndepth). It keeps the list's current row
// and row selection in step with clicks, keys and type-ahead, raises the
// click (-5) and double-click (-6) events with the line number, and hands
// the list back as the field's primary data. It is also the base of the
// heading list's row area and of the popup list of drop lists and combo
// boxes.

#include <span>

#include "field_object.h"
#include "property_rows.h"

class EXTqlist;

namespace fields {

class ListField : public FieldObject {
public:
    explicit ListField(HWND window, qlong componentId = 2004);
    ~ListField() override;

    bool paint(HWND, WNDpaintStruct*) override { return true; }
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    void init() override;
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    // The list's properties, declared once: wobrel's table for it and the
    // answers to can-assign, get and set.
    static const components::PropertyRow<ListField> kPropertyRows[];
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    bool hasPrimaryData() override { return true; }
    bool eraseBackground(HWND window, HDC dc) override;
    bool isButtonOrPicture() override { return false; }
    void newObjectDefaults(qlong) override;
    bool setPrimaryData(EXTCompInfo* info, EXTfldval* value) override;
    bool getPrimaryData(EXTCompInfo* info) override;
    void dataChanged(bool redrawNow) override;
    void setScrollUnits(qlong horizontal, qlong vertical) override;
    void focusOut() override;

    virtual bool showDragFocus() { return true; }
    virtual qlong dragImageOffset() { return 0; }
    virtual qlong dragMessage(HWND window, WPARAM code, LPARAM record, EXTCompInfo* info);
    virtual void drawRow(HDC dc, qrect* rect, qlong row, bool highlighted);
    virtual void setScrollRanges(bool redrawNow);
    virtual void getRowText(qlong row, str255* text);
    virtual void getRowValue(qlong row, qlong* value);
    virtual void lineEvent(bool click, qlong row);

    // Holds a list that belongs to someone else (the popup list shows its
    // drop list's choices).
    void attachList(EXTqlist* list);
    EXTqlist* list() const { return m_list; }
    qlong rowCount() const;
    qlong currentRow() const;
    qlong rowHeight() const { return m_scrollUnitV; }
    qlong horizontalUnit() const { return m_scrollUnitH; }
    qlong topRow() const;
    qlong lastVisibleRow() const;
    qlong textMargin() const { return m_textMargin; }
    // Reads host properties from another window (the owner of a child
    // window).
    void readPropertiesFrom(HWND window);

    void setCurrentRow(qlong row, bool deferred, bool scrollTo, bool upward);
    void scrollRowIntoView(qlong row, bool upward);
    void paintRows(HDC dc, qlong first, qlong last, qrgn* region, bool deferred);
    void setAllSelected(bool state, bool deferred);
    void setRowSelected(qlong row, bool state, bool deferred);
    void clearPendingClick() { m_pendingClickRow = 0; }

    // The library-wide type-ahead text; tests and focus changes empty it.
    static void resetTypeAhead();

protected:
    // Where host properties are read and events raised: the field's window
    // or, for a child window, its owner's.
    HWND hostWindow() const { return propertySource(); }
    void selectRow(qlong row, bool state);
    bool isSelected(qlong row) const;
    qlong rowAt(qlong y) const;
    // Fills a highlighted row and takes the highlight text colour. The text
    // rectangle moves left with the horizontal scroll; the fill reaches on
    // to the row area's right edge, so that the row is filled across every
    // column in sight however far the rows are scrolled.
    void startRowHighlight(HDC dc, const qrect& textRect) const;
    void typeAhead(qchar character);
    void freeList();
    void measureLineHeight();
    void scrollCurrentToTop();
    qlong buildDragImage(HWND window, tTULBdrag* drag);

    qlong m_pendingClickRow = 0;
    qlong m_columnDepth = 1;
    qbyte m_styledRows = 0;
    qbyte m_showSelection = 1;
    qbyte m_multipleSelect = 0;
    qbyte m_paintWhenEmpty = 0;
    qbyte m_autoScroll = 1;
    qlong m_textMargin = 2;
    EXTqlist* m_list = nullptr;
    qlong m_shiftAnchor = 0;
    qlong m_dragAnchor = 0;
    qlong m_dragExtent = 0;
    qlong m_toggleRow = 0;
    qbyte m_ownsList = 0;
    qbyte m_rangeSelecting = 0;
    qlong m_lineHeight = 16;
};

// The list's property table, made from its rows.
std::span<ECOproperty> listProperties();

} // namespace fields
