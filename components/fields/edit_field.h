#pragma once

// EditField: the text-edit engine and the single-line entry field. The text
// is the base's text handle (32-bit characters); anchor and caret are the
// two ends of the selection; every change of the text goes through
// replaceRange, which applies the length, width, auto-tab, numeric and
// upper-case rules and keeps the data-change state and the caret right.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "field_catalogue.h"
#include "field_object.h"
#include "property_rows.h"

namespace fields {

// The horizontal scroll range of an entry field, single- or multi-line.
constexpr qlong kScrollMax = 30000;

constexpr qshort kPropNegAllowed = -454;
constexpr qshort kPropRightToLeft = -1016;
constexpr qshort kPropPasswordChar = -727;
// The single line entry's date display format (constants 20000-20005).
constexpr qshort kPropEntryDisplayFormat = 5015;

// Command codes of the cursor keys (keyCommand).
qlong keyCommand(vchar key, bool alt, bool control, bool rightToLeft);

// The form of number that a numeric entry field reads its text as.
struct NumberForm {
    // A decimal separator after the whole part.
    bool decimals = false;
    // An exponent after the digits (a number, not an integer).
    bool exponent = false;
    // The value lies within 32 bits.
    bool integer = false;
    size_t maxChars = 255;
    // Significant digits the text may carry.
    size_t maxSignificant = 15;
};

// How a text reads as a number of a form.
enum class NumberText {
    NoNumber,
    // The start of a number: no digit yet (empty, a sign, a separator), or
    // an exponent not yet followed by a digit.
    BeingWritten,
    Whole,
};

// Reads the text as the entry fields read a number: a minus, digits, the
// decimal separator and more digits where the form takes decimals, and an
// exponent with a minus of its own where it takes one; nothing else, and a
// value a number holds and the web client can write.
NumberText readNumberText(const qchar* text, size_t length, const NumberForm& form);

class EditField : public FieldObject {
public:
    explicit EditField(HWND window, qlong componentId = kSingleLineEdit);
    ~EditField() override;

    void init() override;
    bool paint(HWND window, WNDpaintStruct* paint) override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool mouse(HWND window, qlong message, qkey* key, qpoint* point) override;
    bool key(HWND window, qlong message, qkey* key) override;
    bool hasPrimaryData() override { return true; }
    bool eraseBackground(HWND, HDC) override { return true; }
    bool isButtonOrPicture() override { return false; }
    bool setPrimaryData(EXTCompInfo* info, EXTfldval* value) override;
    bool getPrimaryData(EXTCompInfo* info) override;
    void dataChanged(bool redrawNow) override;
    void attach(EXTCompInfo* info) override;
    void focusIn() override;
    void focusOut() override;

    // The engine.
    virtual qlong dragMessage(HWND window, WPARAM subCode, LPARAM record, EXTCompInfo* info);
    // Sub-code 13: scrolls towards the edge the screen point is near.
    qlong autoScrollForDrag(HWND window, tTULBdrag* drag, const qpoint* screenPoint);
    virtual void undo();
    virtual void saveUndo();
    virtual qlong replaceRange(const qchar* chars, qlong count, qlong from, qlong to);
    virtual bool typeChar(qchar ch);
    virtual bool setSelection(qlong anchor, qlong caret);
    virtual void caretRect(qrect* rect);
    // Single line: the whole window; the multi-line field keeps this too.
    virtual void invalidateRange(qlong, qlong) { invalidate(nullptr); }
    virtual qlong textWidth();
    virtual void deleteRange(qlong first, qlong last);
    virtual void insertChars(qlong at, const qchar* chars, qlong count);
    virtual bool pointToIndex(qlong x, qlong y, qlong* index);
    virtual void scrollIntoView(qlong low, qlong high, bool useLow);

    void updateCaret(bool show);
    void orderedSelection(qlong* low, qlong* high) const;
    qlong textOrigin(qlong margin);
    bool numericCharAllowed(qchar ch);
    // For numeric data: whether the text that replacing from..to with the
    // characters would leave is a number being written that the field can
    // show; beeps when it is not. A deletion (no characters) is held only
    // to the form of a number, not to the digits that can be typed. Always
    // true when the field does not check the whole text (checksNumberText).
    bool numberTextAllowed(const qchar* chars, qlong count, qlong from, qlong to);
    // Whether typed and pasted text must leave a number in a numeric field
    // (a masked field with a mask checks its placeholders instead).
    virtual bool checksNumberText() const { return true; }
    qlong anchor() const { return m_anchor; }
    qlong caret() const { return m_caret; }
    // A number loaded into a number field is held while the text is the
    // one shown for it: the value is then that number (true), not what the
    // text reads as.
    bool heldNumber(EXTfldval& value) const;
    void forgetHeldNumber();

    // The entry's properties, declared once: wobrel's table for the single
    // line entry and the answers to can-assign, owns-built-in, get and set.
    static const components::PropertyRow<EditField> kPropertyRows[];
    // The entry's table rows that the multi-line entry, the masked edit and
    // the combo box list too, for properties the entry or the field base
    // answers: each takes its rows from here (the masked edit under
    // travin's texts), so they cannot drift from the entry's.
    static constexpr ECOproperty kSharedTableRows[] = {
        components::propertyRow(kPropFieldDataName, 5000, components::kTypeCharacter, 0x401000),
        components::propertyRow(kPropBackColor, 4013),
        components::propertyRow(kPropHorzScroll, 4015, components::kTypeBoolean),
        components::propertyRow(kPropJustification, 4014),
        components::propertyRow(kPropUpperCase, 5005, components::kTypeBoolean),
        components::propertyRow(kPropFirstSel, 5006, components::kTypeInteger),
        components::propertyRow(kPropLastSel, 5011, components::kTypeInteger),
        components::propertyRow(kPropNegAllowed, 5012, components::kTypeBoolean),
        components::propertyRow(kPropRightToLeft, 5013, components::kTypeBoolean),
    };
    static constexpr ECOproperty sharedRow(qlong id, qlong text = 0)
    {
        return components::tableRowOf(kSharedTableRows, id, text);
    }

private:
    template <auto Member, qbyte Bit> static constexpr components::PropertyRow<EditField> bitRow(ECOproperty row);
    // The end of a set: redraw the entry and answer 1.
    qlong invalidateAfterSet();
    std::pair<qlong, qlong> selectionBounds() const;
    qlong setHorizontalScrolling(bool on);

protected:
    bool enabledAndActive() const { return !isInactive(); }
    // The characters measured and drawn: the password buffer while a
    // password character is set.
    const qchar* shownCharacters();
    qlong widthOf(qlong count);
    void editCommand(qlong command);
    void copySelection();
    void paste();
    // Frees a text block, first overwriting it while a password character
    // is set, so that no copy of a secret stays in freed memory.
    void wipeAndFree(handle& block);
    void applyPasswordLimit();
    bool wordAt(qlong index, qlong& first, qlong& last);
    bool previousWord(qlong index, qlong& first, qlong& last);
    bool nextWord(qlong index, qlong& first, qlong& last);
    qlong scrollPosition() const;
    void updateCursor();
    bool showsHeldNumber(const qchar* chars, qlong count) const;

    qlong m_inset = 0;
    qchar m_passwordChar = 0;
    qlong m_anchor = 0;
    qlong m_caret = 0;
    qbyte m_editModes = 0;
    qlong m_maxChars = 100000000;
    qbyte m_typeFlags = 0;
    qbyte m_layoutFlags = 0x08;
    qlong m_autoTabLength = 0;
    qlong m_displayFormat = 0;
    qlong m_undoScroll = 0;
    qlong m_undoAnchor = 0;
    qlong m_undoCaret = 0;
    qlong m_homeScroll = 0;
    handle m_undoText;
    qlong m_textTop = 0;
    // The web client's object of the field, for the column of its data name.
    void* m_object = nullptr;
    // The number loaded and the text shown for it (heldNumber).
    bool m_holdsNumber = false;
    double m_heldNumber = 0;
    qshort m_heldPlaces = 0;
    std::vector<qchar> m_heldText;
};

// The single line entry's property table, made from the entry's rows.
std::span<ECOproperty> singleLineEditProperties();

} // namespace fields
