#pragma once

// MaskedEditField: the single-line entry field of travin. While it has the
// focus the user fills an input mask: the engine's text then holds one
// character per placeholder (0 = not filled), caret positions are
// placeholder indexes and typing overwrites. Without the focus it shows its
// value through a format string (number, character, boolean) or a date
// format. The web client asks it to validate before the focus leaves; an
// incomplete or unreadable entry keeps the focus with a beep.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "edit_field.h"
#include "input_mask.h"
#include "property_rows.h"

namespace fields {

constexpr qlong kMaskedEditId = 2501;

class MaskedEditField : public EditField {
public:
    explicit MaskedEditField(HWND window);
    ~MaskedEditField() override;

    bool paint(HWND window, WNDpaintStruct* paint) override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool key(HWND window, qlong message, qkey* key) override;
    bool setPrimaryData(EXTCompInfo* info, EXTfldval* value) override;
    bool getPrimaryData(EXTCompInfo* info) override;
    void dataChanged(bool redrawNow) override;
    void focusIn() override;
    void focusOut() override;
    void undo() override;
    qlong replaceRange(const qchar* chars, qlong count, qlong from, qlong to) override;
    bool checksNumberText() const override { return !m_mask; }
    void caretRect(qrect* rect) override;
    qlong textWidth() override;
    bool pointToIndex(qlong x, qlong y, qlong* index) override;

    // False (nothing changed) when the mask has an error.
    bool setInputMask(const qchar* text, qlong length);
    // The mask's text, with "~" date format "~" when it has one.
    std::u32string inputMaskText() const;
    bool setFormatString(qlong mode, const strxxx& text);
    // True when every character fits the mask.
    bool normalise(bool reformat, bool redisplay);
    void rebuildDisplay(bool invalidateNow);
    // Whether the entry is acceptable; puts it in the form the value is
    // read from.
    bool commit();
    // No character of the text is filled.
    bool isBlank() const;
    bool readValue(EXTfldval& value);

    // The masked edit's properties, declared once: travin's table and the
    // answers to can-assign, get and set.
    static const components::PropertyRow<MaskedEditField> kPropertyRows[];

private:
    template <qbyte Bit> static constexpr components::PropertyRow<MaskedEditField> valueFlagRow(ECOproperty row);
    qlong setFormatMode(qlong type);
    qlong setInputMaskProperty(EXTfldval& given);
    bool isNumeric() const;
    bool isDateColumn() const { return (m_valueFlags & 0x02) != 0; }
    std::u32string text() const;
    void replaceText(const std::u32string& text);
    void formattedDisplay();
    // The text as a character value; unfilled characters read as spaces.
    void textValue(EXTfldval& value) const;
    qlong pairPosition(qlong placeholder) const;
    qlong displayWidth(qlong count);
    void setDisplay(const qchar* chars, qlong length);
    bool overwriteRange(const qchar* chars, qlong count, qlong from, qlong to);
    qlong insertRange(const qchar* chars, qlong count, qlong from, qlong to);
    bool decimalKey();
    // Forgets which placeholders were typed; tracked says whether typing
    // is followed from here on (not after an insertion moved them).
    void forgetTyping(bool tracked);

    qbyte m_maskFlags = 0x04;
    qlong m_formatMode = 3;
    std::unique_ptr<str255> m_formatString;
    std::unique_ptr<InputMask> m_mask;
    std::unique_ptr<str255> m_maskDateFormat;
    str255 m_displayText;
    qcol m_displayColour = kColorWindowText;
    qbyte m_valueFlags = 0;
    qlong m_dataType = 0;
    qshort m_dataSubtype = 0;
    // The placeholders filled by typing or pasting since the field took the
    // focus, since typing over a selection began or since the last decimal
    // key: the decimal key aligns these digits alone, so that the number
    // is the one typed and not mixed with the digits shown before.
    std::vector<bool> m_typed;
    bool m_typingTracked = true;
};

// The masked edit's property table, made from its rows.
std::span<ECOproperty> maskedEditProperties();

} // namespace fields
