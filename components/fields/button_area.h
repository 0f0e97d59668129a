#pragma once

// The button area: an invisible, clickable rectangle over other content.
// It draws nothing but, while pressed, the inversion of its rectangle; a
// click raises -5, a click that began as a double click -6.

#include <span>

#include "field_object.h"
#include "property_rows.h"

namespace fields {

class ButtonArea : public FieldObject {
public:
    explicit ButtonArea(HWND window);

    void init() override;
    bool paint(HWND window, WNDpaintStruct* paint) override;
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    // The button area's properties, declared once: wobrel's table for it
    // and the answers to can-assign, get and set.
    static const components::PropertyRow<ButtonArea> kPropertyRows[];
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    bool hasPrimaryData() override { return false; }
    bool eraseBackground(HWND, HDC) override { return true; }
    bool isButtonOrPicture() override { return true; }
    void newObjectDefaults(qlong) override;

    bool inverted() const { return (m_areaFlags & 0x02) != 0; }

private:
    void setInverted(bool on, bool flash);

    qbyte m_areaFlags = 0;
};

// The button area's property table, made from its rows.
std::span<ECOproperty> buttonAreaProperties();

} // namespace fields
