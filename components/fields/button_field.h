#pragma once

// ButtonField: what the push button, the check box and the radio group
// share: the button text (one line, or lines separated by two slashes with
// a mnemonic), its measurement and drawing, the icon placement, the pressed
// flash and the property routine of the button family ($text, $nogray,
// $backcolor, $backgroundtheme, and for the push button $buttonstyle, the
// icon and the hidden justification flag).

#include <span>

#include "field_object.h"
#include "property_rows.h"

class EXTBMPref;

namespace fields {

constexpr qshort kPropNoGray = -461;

// buttonFlags bits.
constexpr qbyte kButtonGreyInactive = 0x02;
constexpr qbyte kButtonUnderlineMnemonic = 0x04;
// buttonState bits.
constexpr qbyte kButtonPressed = 0x02;
constexpr qbyte kButtonWindowsFour = 0x04;
constexpr qbyte kButtonStyleAssigned = 0x08;

class ButtonField : public FieldObject {
public:
    ButtonField(HWND window, qlong componentId);
    ~ButtonField() override;

    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool hasPrimaryData() override { return false; }
    void setBackgroundTheme(qlong theme, bool toHost) override;

    bool pressed() const { return (m_buttonState & kButtonPressed) != 0; }
    qshort lineCount() const { return m_lineCount; }

    // The button family's properties, declared once: wobrel's table for the
    // push button and the answers to can-assign, get and set.
    static const components::PropertyRow<ButtonField> kPropertyRows[];
    // The button family's table rows that the check box and the radio group
    // list too, for properties the family's rows answer: each takes them
    // from here, so they cannot drift from the push button's.
    static constexpr ECOproperty kSharedTableRows[] = {
        components::propertyRow(kPropText, 4017, components::kTypeCharacter, 0x400000),
        components::propertyRow(kPropBackColor, 4013),
        components::propertyRow(kPropNoGray, 4018),
    };
    static constexpr ECOproperty sharedRow(qlong id) { return components::tableRowOf(kSharedTableRows, id); }

private:
    template <auto Read, auto Write>
    static constexpr components::PropertyRow<ButtonField> pushButtonRow(ECOproperty row);
    bool isPushButton() const;
    void setIcon(qlong iconId);

protected:
    // The property routine of the button family; other ids go to the base.
    qlong buttonPropertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info);
    void measureButtonText();
    void drawButtonText(HDC dc, const qchar* text, qshort count, const qrect& rect, GDItextSpecStruct& look,
        qlong height, qlong width, bool embossed);
    void drawButtonTextLines(HDC dc, const qchar* text, qshort count, const qrect& rect, GDItextSpecStruct& look,
        qlong height, bool noUnderline, bool embossed);
    void drawButtonIcon(HDC dc, qbyte mode, qrect& textRect, qjst placement, qlong extent, qlong gap, bool enabled);
    // Pressed (true) shows the pressed state for 200 ms; false just clears it.
    void setPressedFlash(bool flash);
    void redrawNow(HWND window, qrect* rect, qulong flags);
    // Repaints the window at once (the window layer invalidates it).
    void repaintNow();
    // The style-0 background: the window's themed background when it draws
    // one, else pattern 1 in the fore and back colours, the default back
    // colour drawn as button face.
    void fillBackground(HWND window, HDC dc);
    bool windowsFour() const { return (m_buttonState & kButtonWindowsFour) != 0; }
    const qchar* buttonCharacters() const { return reinterpret_cast<const qchar*>(m_buttonText.data()); }
    qshort buttonLength() const { return static_cast<qshort>(m_buttonText.len() / static_cast<qlong>(sizeof(qchar))); }
    // Whether the point lies in the client rectangle.
    bool inside(const qpoint& point) const;

    qbyte m_buttonFlags = 0;
    qshort m_lineCount = 0;
    qbyte m_buttonState = 0;
    qlong m_buttonStyle = 1;
    qlong m_textWidth = 0;
    qlong m_textHeight = 0;
    EXTBMPref* m_icon = nullptr;
    qlong m_iconId = 0;
    handle m_buttonText;
    qbyte m_justifySetOnce = 0;
};

// The push button's property table, made from the button family's rows.
std::span<ECOproperty> pushButtonProperties();

} // namespace fields
