#pragma once

// ComboboxField: an entry field with a drop-down button. The user types
// into the edit part (a single-line entry field in a child window over the
// text area) or picks a line from the popup list, whose text then replaces
// the edit text. The primary data is the edit text; the choices come from
// the list variable named by $listname, or else from the primary data
// value when it is a list.

#include <span>

#include "droplist_field.h"
#include "edit_field.h"
#include "property_rows.h"

namespace fields {

class ComboboxField;

class ComboEditPart : public EditField {
public:
    ComboEditPart(HWND window, ComboboxField* owner);

    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    void init() override;
    bool setText(const strxxx* text) override;

    void readPropertiesFrom(HWND window);
    void setDataChange(qlong state) { m_dataChange = state; }
    void followState(bool disabled, bool active);
    // Bit 7 of the type flags marks calls made by the owner.
    qbyte beginOwnerCall();
    void endOwnerCall(qbyte previous);

private:
    ComboboxField* m_owner;
};

class ComboboxField : public DroplistField {
public:
    explicit ComboboxField(HWND window);
    ~ComboboxField() override;

    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    void init() override;
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    void newObjectDefaults(qlong kind) override;
    bool setPrimaryData(EXTCompInfo* info, EXTfldval* value) override;
    bool getPrimaryData(EXTCompInfo* info) override;
    void dataChanged(bool redrawNow) override;
    void attach(EXTCompInfo* info) override;
    void detach(EXTCompInfo* info) override;
    void focusIn() override;
    void focusOut() override;
    qlong dataChangeState() override;
    void resetDataChange() override;
    void foreColorChanged() override;
    void backColorChanged() override;
    void backPatternChanged() override;

    void matchEditText(bool redrawNow) override;
    void drawContents(HWND, HDC, qrect*) override { }
    void closePopup() override;
    void applyChoice() override;
    bool isCombo() override { return true; }

    HWND editWindow() const { return m_editWindow; }
    // The combo box's properties, declared once: wobrel's table for it and
    // the answers to can-assign, get and set of its own and its edit part's.
    static const components::PropertyRow<ComboboxField> kPropertyRows[];
    // Reads the common properties, its own and the edit part's, from
    // another window: a combo box in a child window of another field.
    void readPropertiesFrom(HWND window);

private:
    template <qlong WithoutPart, bool Redraw>
    static constexpr components::PropertyRow<ComboboxField> editPartRow(ECOproperty row);
    void placeEditWindow();
    void loadNamedList();

    ComboEditPart* m_editPart = nullptr;
    HWND m_editWindow = nullptr;
};

// The combo box's property table, made from its rows.
std::span<ECOproperty> comboBoxProperties();

} // namespace fields
