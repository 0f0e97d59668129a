#pragma once

// The check box: a push button whose primary data is a boolean, drawn as a
// check image followed by its text. A click or Space toggles it.

#include <span>

#include "property_rows.h"
#include "push_button.h"

namespace fields {

class CheckBox : public PushButton {
public:
    explicit CheckBox(HWND window, qlong componentId = kCheckBox);

    bool paint(HWND window, WNDpaintStruct* paint) override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    bool hasPrimaryData() override { return true; }
    bool eraseBackground(HWND window, HDC dc) override;
    bool isButtonOrPicture() override { return false; }
    void newObjectDefaults(qlong) override;
    bool setPrimaryData(EXTCompInfo* info, EXTfldval* value) override;
    bool getPrimaryData(EXTCompInfo* info) override;
    virtual qlong checkImageId();

    bool checked() const { return (m_checkValue & 1) != 0; }

    // The check box's table, declared as rows: the text, back colour and
    // greying are the button family's rows, the data name the field
    // base's, which answer for them.
    static const components::PropertyRow<CheckBox> kPropertyRows[];

protected:
    bool grey() const;
    void drawCheckBox(HDC dc);
    // The press and move handling shared with the radio group: the hover
    // capture without a press, the pressed bit following the pointer.
    bool trackMove(HWND window, const qpoint& point);

    qbyte m_checkValue = 0;
};

// The check box's property table, made from its rows.
std::span<ECOproperty> checkBoxProperties();

} // namespace fields
