#pragma once

// The push button: a button in one of several styles with a text and an
// optional icon; a click (mouse released on it, Space with the focus,
// Return or Enter) raises event -5.

#include "button_field.h"
#include "field_catalogue.h"

namespace fields {

class PushButton : public ButtonField {
public:
    explicit PushButton(HWND window, qlong componentId = kPushButton);

    void init() override;
    bool paint(HWND window, WNDpaintStruct* paint) override;
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    bool eraseBackground(HWND window, HDC dc) override;
    void adjustJustification(qjst oldJustification, qjst* newJustification) override;
    bool isButtonOrPicture() override { return true; }
    void newObjectDefaults(qlong) override;
};

} // namespace fields
