#pragma once

// DroplistField: shows the current row of a host list in a box with a
// drop-down button. A press, an arrow key or Return drops a popup list
// under the field; a choice there makes the row current, raises the click
// event with the line number and closes the popup. While closed, typed
// characters search the rows. The combo box derives from it.

#include <span>

#include "field_object.h"
#include "property_rows.h"
#include "tulbmain/strxxx.h"

class EXTqlist;

namespace fields {

class PopupList;

constexpr qshort kPropListColumn = 5030;
constexpr qshort kPropListHeight = -511;

class DroplistField : public FieldObject {
public:
    explicit DroplistField(HWND window, qlong componentId = 2005);
    ~DroplistField() override;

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
    bool setPrimaryData(EXTCompInfo* info, EXTfldval* value) override;
    bool getPrimaryData(EXTCompInfo* info) override;
    void foreColorChanged() override;
    void backColorChanged() override;
    void backPatternChanged() override;

    virtual void matchEditText(bool) { }
    virtual void drawContents(HWND window, HDC dc, qrect* area);
    virtual void closePopup();
    virtual void applyChoice() { }
    virtual bool isCombo() { return false; }

    // The text shown for a row: the $listcolumn cell, else column 1.
    void rowText(qlong row, str255* text);
    qlong visibleLines() const;
    EXTqlist* list() const { return m_list; }
    qlong currentRow() const;
    bool popupIsOpen() const { return m_popupOpen != 0; }
    // The popup's list object while this field's popup is open, else null.
    PopupList* popupList() const;
    // The popup list's choice: data change 3, the chosen row, the combo
    // box's text and the named list's current row.
    void choose(qlong row);
    void setCancelled() { m_cancelled = 1; }
    qcol backColor() const { return m_backColor; }
    qcol foreColor() const { return m_foreColor; }
    qushort backPattern() const { return m_backPattern; }
    const GDItextSpecStruct& textSpec() const { return m_textSpec; }
    const str255& listName() const { return m_listName; }

    // The drop list's properties, declared once: wobrel's table for it and
    // the answers to can-assign, get and set.
    static const components::PropertyRow<DroplistField> kPropertyRows[];
    // The drop list's table rows, which the combo box lists too: both take
    // them from here, so they cannot drift.
    static constexpr ECOproperty kSharedTableRows[] = {
        components::propertyRow(kPropFieldDataName, 5000, components::kTypeBoolean, components::kFlagDataName),
        components::propertyRow(kPropBackColor, 4013),
        components::propertyRow(kPropListColumn, 5030, components::kTypeInteger),
        components::propertyRow(kPropListHeight, 5018),
    };
    static constexpr ECOproperty sharedRow(qlong id) { return components::tableRowOf(kSharedTableRows, id); }

protected:
    qrect buttonRect() const;
    qrect textArea() const;
    void drawButton(HDC dc);
    void openPopup();
    // Opens a made popup: captures, focus and the popup list's state.
    void showOpened();
    void dropTypeAhead(qchar character);
    void freeList();
    // Takes a copy of the value's list as the choices.
    void takeList(EXTfldval& value);

    void* m_nameContext = nullptr;
    qshort m_buttonWidth = 15;
    qbyte m_buttonDrawnDown = 0;
    qbyte m_buttonTracking = 0;
    qbyte m_popupOpen = 0;
    qbyte m_comboCall = 0;
    EXTqlist* m_list = nullptr;
    qshort m_listHeight = 5;
    qshort m_listColumn = 1;
    qbyte m_ownsList = 0;
    qbyte m_hoverSelect = 1;
    qbyte m_cancelled = 0;
    qlong m_chosenRow = 0;
    // The combo box's $listname; empty for a drop list.
    str255 m_listName;
};

// The drop list's property table, made from its rows.
std::span<ECOproperty> droplistProperties();

} // namespace fields
