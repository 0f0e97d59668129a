/*
 * Holds the entry as one stored character per mask placeholder, 0 where nothing is filled in, and
 * keeps the text on screen apart from it in m_displayText. With the focus, edits pass through
 * replaceRange, which overwrites or inserts, then runs normalise to fit the characters to the mask
 * and rebuildDisplay to put the literals around them. Without the focus, rebuildDisplay takes the
 * format string instead and formattedDisplay writes the value in its number, date, boolean or
 * character form. commit turns placeholder text into value text, and readValue converts that to
 * the column's type, so validation calls them in that order. Painting, caret and mouse work on
 * display positions and translate between these and placeholders through the mask's pairs.
 */
#include "masked_edit_field.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "component_tables.h"
#include "format_language.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/styled_text.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/extfldval.h"
#include "vx/win_user.h"

namespace fields {

namespace {

using components::kFlagHostConstants;
using components::kTypeBoolean;
using components::kTypeCharacter;
using components::kTypeInteger;
using components::propertyRow;

constexpr qshort kPropFormatMode = -726;
constexpr qshort kPropFormatString = -724;
constexpr qshort kPropInputMask = -725;
constexpr qshort kPropAllowEmpty = -927;
constexpr qshort kPropZeroEmpty = -455;

// maskFlags bits.
constexpr qbyte kMaskValueNull = 0x01;
// Set when ECM_VALIDATEFIELD succeeds and cleared by ECM_FIELDLEFT. Between the two, dataChanged
// leaves the committed text as it is.
constexpr qbyte kMaskValidated = 0x02;
// Set by a new mask and by losing the focus; focusIn then refreshes the caret and clears it.
constexpr qbyte kMaskRebuild = 0x04;

// valueFlags bits.
constexpr qbyte kValueAllowEmpty = 0x01;
// Follows the data type in ECM_SETPRIMARYDATA; unlike its two neighbours it has no property row.
constexpr qbyte kValueDate = 0x02;
constexpr qbyte kValueZeroEmpty = 0x04;

// formatMode values.
constexpr qlong kModeNumber = 0;
constexpr qlong kModeDate = 1;
constexpr qlong kModeBoolean = 2;
constexpr qlong kModeCharacter = 3;

// The most characters the field holds without a mask.
constexpr qlong kPlainMaxChars = 255;
// Display formats of the date kinds.
constexpr qlong kDisplayTime = 1;
constexpr qlong kDisplayLongDate = 4;
constexpr qlong kDisplayLongDateTime = 5;

// The separator that normalise looks for in a value, commit puts back, and key compares a pressed
// character with.
qchar decimalPoint()
{
    qulong point = '.';
    qulong thousands = ',';
    EXTgetDpchAndCoch(point, thousands);
    return static_cast<qchar>(point);
}

// Strips the 0 characters at both ends and keeps those between filled ones: 0 4 0 5 0 becomes 4 0
// 5.
void trimBlanks(std::u32string& text)
{
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    size_t first = 0;
    while (first < text.size() && text[first] == 0)
        ++first;
    text.erase(0, first);
}

} // namespace

MaskedEditField::MaskedEditField(HWND window)
    : EditField(window, kMaskedEditId)
{
    // setInputMask replaces this limit with the number of placeholders, and an empty mask brings
    // it back.
    m_maxChars = kPlainMaxChars;
    // A character column's length does not change the most characters:
    // the mask decides them.
    m_layoutFlags |= 0x02;
    m_displayText.setcset(kCsetText);
}

MaskedEditField::~MaskedEditField() = default;

// Decides more than conversion: the mask is compiled by it, normalise aligns at the decimal
// position, and commit fills gaps with '0' instead of refusing them.
bool MaskedEditField::isNumeric() const
{
    return m_dataType == fftNumber || m_dataType == fftInteger;
}

// A copy of the stored characters, unfilled 0s included, so an index into it is a placeholder once
// normalise has run. The cast relies on qchar having the size of char32_t.
std::u32string MaskedEditField::text() const
{
    const qchar* chars = textCharacters();
    return chars ? std::u32string(reinterpret_cast<const char32_t*>(chars), static_cast<size_t>(textLength()))
                 : std::u32string();
}

void MaskedEditField::replaceText(const std::u32string& replacement)
{
    // deleteRange takes the index of the last character to go, not the one after it; an empty text
    // therefore passes -1.
    deleteRange(0, textLength() - 1);
    if (!replacement.empty())
        insertChars(0, reinterpret_cast<const qchar*>(replacement.data()), static_cast<qlong>(replacement.size()));
}

// True for an empty text as well as for one holding only 0s. A typed space counts as content.
bool MaskedEditField::isBlank() const
{
    const qchar* chars = textCharacters();
    for (qlong i = 0; i < textLength(); ++i) {
        if (chars[i] != 0)
            return false;
    }
    return true;
}

// Gives the text as a character value in which unfilled places become spaces, so the characters
// after a gap keep their positions.
void MaskedEditField::textValue(EXTfldval& value) const
{
    std::vector<qulong> chars;
    chars.reserve(static_cast<size_t>(std::max<qlong>(textLength(), 0)));
    const qchar* text = textCharacters();
    for (qlong i = 0; i < textLength(); ++i)
        chars.push_back(text[i] ? text[i] : ' ');
    value.setChar(chars.data(), static_cast<qlong>(chars.size()));
}

void MaskedEditField::setDisplay(const qchar* chars, qlong length)
{
    // The length is brought into 0 to 255 before it is narrowed to qshort; a length of 0 clears
    // the display.
    m_displayText.set(chars, static_cast<qshort>(std::clamp<qlong>(length, 0, 255)), kCsetText);
}

// ---------------------------------------------------------------- mask

bool MaskedEditField::setInputMask(const qchar* maskText, qlong length)
{
    std::u32string source(reinterpret_cast<const char32_t*>(maskText), static_cast<size_t>(std::max<qlong>(length, 0)));
    std::unique_ptr<str255> dateFormat;
    // A date format may follow the mask between two tildes: AB~D~ gives the mask AB and the format
    // D, and whatever stands after the second tilde is dropped.
    if (const size_t tilde = source.find(U'~'); tilde != std::u32string::npos) {
        std::u32string format = source.substr(tilde + 1);
        if (const size_t second = format.find(U'~'); second != std::u32string::npos) {
            format.resize(second);
            source.resize(tilde);
        }
        dateFormat = std::make_unique<str255>();
        dateFormat->set(reinterpret_cast<const qchar*>(format.data()),
            static_cast<qshort>(std::min<size_t>(format.size(), 255)), kCsetText);
    }
    if (source.empty()) {
        // commit needs the old mask to turn the text into a value, and does nothing once the mask
        // is gone, so it runs before the reset.
        commit();
        m_mask.reset();
        m_maskDateFormat.reset();
        m_maxChars = kPlainMaxChars;
        return true;
    }
    // A mask with an error is refused (false), but the part compiled before
    // the error is in force all the same, and reads back as given.
    auto mask = std::make_unique<InputMask>(
        reinterpret_cast<const qchar*>(source.data()), static_cast<qlong>(source.size()), isNumeric());
    const bool valid = mask->valid();
    // The text is still laid out for the old mask, whose decimal position and literals commit
    // uses; it must run before the new mask takes its place. An incomplete text stays as it is.
    commit();
    m_mask = std::move(mask);
    m_maskDateFormat = std::move(dateFormat);
    // This bit is overwrite mode: replaceRange then fills placeholders in place instead of
    // shifting the characters after them.
    m_editModes |= 0x01;
    m_maxChars = m_mask->placeholders();
    // Sizes the record of typed places from m_maxChars, so it comes after the new limit.
    forgetTyping(true);
    // Without the focus normalise would change nothing; focusIn fits the text to the new mask
    // later.
    if (hasFocus()) {
        normalise(true, true);
        rebuildDisplay(true);
    }
    return valid;
}

// Puts the mask and its date format together again in the form setInputMask splits, both tildes
// included: AB and D give AB~D~. Without a mask the text is empty.
std::u32string MaskedEditField::inputMaskText() const
{
    std::u32string out;
    if (!m_mask)
        return out;
    out.assign(reinterpret_cast<const char32_t*>(m_mask->source()), static_cast<size_t>(m_mask->sourceLength()));
    if (m_maskDateFormat) {
        out.push_back(U'~');
        out.append(reinterpret_cast<const char32_t*>(m_maskDateFormat->chars()),
            static_cast<size_t>(m_maskDateFormat->length()));
        out.push_back(U'~');
    }
    return out;
}

bool MaskedEditField::setFormatString(qlong mode, const strxxx& formatText)
{
    str255 message;
    bool valid = true;
    // The check comes before anything is stored, so a refused format leaves the old string and
    // mode in force.
    switch (mode) {
    case kModeNumber:
        valid = NumberFormat(formatText).check(message);
        break;
    case kModeBoolean:
        valid = BooleanFormat(formatText).check(message);
        break;
    case kModeCharacter:
        valid = CharacterFormat(formatText).check(message);
        break;
    default:
        break; // the date mode checks nothing
    }
    if (!valid)
        return false;
    m_formatString = std::make_unique<str255>(formatText);
    m_formatMode = mode;
    // With the focus the text is shown through the mask, not the format; focusOut rebuilds the
    // display with the new string.
    if (!hasFocus())
        rebuildDisplay(true);
    return true;
}

bool MaskedEditField::normalise(bool reformat, bool redisplay)
{
    // A blank entry that may be empty is not padded to the placeholders. This path does not
    // redisplay either, which is why callers rebuild the display themselves.
    if ((m_valueFlags & kValueAllowEmpty) && isBlank())
        return true;
    // The placeholder layout is kept only while the field has both a mask and the focus; otherwise
    // the text is left in its value form.
    if (!m_mask || !hasFocus())
        return true;
    bool everyCharacterFits = true;
    // Each pass removes one refused character, so the passes are bounded
    // by the length of the text.
    for (qlong pass = 0; pass <= textLength() + 1; ++pass) {
        std::u32string copy = text();
        if (reformat && isNumeric()) {
            const size_t separator = copy.find(static_cast<char32_t>(decimalPoint()));
            const qlong decimal = m_mask->decimalPair();
            if (decimal < 0) {
                // The mask has no decimal position, so the fraction is cut off: 12.5 becomes 12.
                if (separator != std::u32string::npos)
                    copy.erase(separator);
            } else {
                qlong before = static_cast<qlong>(copy.size());
                if (separator != std::u32string::npos) {
                    copy.erase(separator, 1);
                    before = static_cast<qlong>(separator);
                }
                // The characters before the separator end at the last
                // placeholder before the mask's decimal position.
                const qlong wanted = m_mask->placeholderOfPair(decimal) + 1;
                // With three placeholders before the decimal position, 12.5 has lost its separator
                // and reads 125 with 2 characters before it; one 0 goes in front, giving 0 1 2 5,
                // and the 5 lands on the first decimal.
                if (before < wanted)
                    copy.insert(0, static_cast<size_t>(wanted - before), 0);
                else if (before > wanted)
                    copy.erase(0, static_cast<size_t>(before - wanted));
            }
        } else if (reformat && (m_mask->keepLiterals() || (isDateColumn() && m_maskDateFormat))) {
            // A value stored with the mask's literals goes back to one
            // character per placeholder.
            for (qlong i = std::min<qlong>(static_cast<qlong>(copy.size()), m_mask->pairCount()) - 1; i >= 0; --i) {
                // Going from the end keeps the lower indexes right when a literal is erased. If
                // the pairs are ( _ _ ) with literal brackets, the stored text (1_) loses both
                // brackets and its _ becomes 0, leaving 1 0.
                if (copy[static_cast<size_t>(i)] != m_mask->pairCharacter(i))
                    continue;
                if (m_mask->pairIsLiteral(i))
                    copy.erase(static_cast<size_t>(i), 1);
                else
                    copy[static_cast<size_t>(i)] = 0;
            }
        }
        // Pads with unfilled places or cuts the excess, so that index i below is placeholder i of
        // the mask.
        copy.resize(static_cast<size_t>(m_maxChars), 0);
        bool refused = false;
        for (size_t i = 0; i < copy.size(); ++i) {
            qchar ch = copy[i];
            // accepts works on a separate variable, and what it leaves there is written back
            // below; the stored character may thus differ from the one offered.
            if (!m_mask->accepts(ch, static_cast<qlong>(i))) {
                // The rest moves one place to the left and is tried again in the next pass. Where
                // only digits are accepted, 1a2 becomes 12 followed by one more unfilled place.
                copy.erase(i, 1);
                refused = true;
                break;
            }
            copy[i] = ch;
        }
        // An unchanged text is not replaced, which spares a needless edit.
        if (copy != text())
            replaceText(copy);
        if (!refused) {
            if (redisplay)
                rebuildDisplay(true);
            // False as soon as one pass had to remove a character, even though the text now fits;
            // insertRange relies on this to take back a refused key.
            return everyCharacterFits;
        }
        everyCharacterFits = false;
    }
    return false;
}

void MaskedEditField::rebuildDisplay(bool invalidateNow)
{
    if (hasFocus()) {
        // An earlier formattedDisplay may have left a format's colour here, which must not show
        // while the user edits.
        m_displayColour = m_textSpec.textColor;
        if (m_mask) {
            qchar shown[255];
            qlong length = 0;
            m_mask->show(textCharacters(), textLength(), shown, &length, 255);
            setDisplay(shown, length);
        } else {
            setDisplay(textCharacters(), textLength());
        }
    } else {
        formattedDisplay();
    }
    // commit passes false because it only wants the display text, not a repaint.
    if (invalidateNow)
        invalidate(nullptr);
}

void MaskedEditField::formattedDisplay()
{
    // Each mode either fills the display and sets formatted, or leaves its case early so that the
    // raw text at the end is shown.
    m_displayColour = m_textSpec.textColor;
    EXTfldval value;
    textValue(value);
    if (!m_formatString) {
        // Unfilled characters show as spaces.
        str255 raw;
        value.getChar(raw, 0);
        setDisplay(raw.chars(), raw.length());
        return;
    }
    const bool zeroEmpty = (m_valueFlags & kValueZeroEmpty) != 0;
    const bool isNull = (m_maskFlags & kMaskValueNull) != 0;
    bool formatted = false;
    bool convertedToNumber = false;
    qlong colour = 0;
    str255 out;
    switch (m_formatMode) {
    case kModeNumber: {
        NumberFormat format(*m_formatString);
        if (!format.usable())
            break;
        // The number held while its text is shown, else what the text
        // reads as.
        EXTfldval number;
        if (!heldNumber(number)) {
            number = value;
            // Text that is no number is shown raw, except for a null value, which the format still
            // gets together with its null flag.
            if (!number.conv(fftNumber, 0) && !isNull)
                break;
        }
        // Set before the zero test below, because a zero that leaves there must still reach the
        // number branch of the raw text, which shows it as empty.
        convertedToNumber = true;
        double x = 0;
        qshort places = 0;
        qbyte ok = 0;
        number.getNum(x, places, &ok);
        if (zeroEmpty && x == 0)
            break;
        // An integer column's value that does not fit 32 bits is written
        // as a number.
        const bool integer = m_dataType == fftInteger && x >= INT32_MIN && x <= INT32_MAX;
        formatted = integer ? format.formatLong(static_cast<qlong>(x), out, isNull, &colour)
                            : format.formatDouble(x, out, isNull, &colour);
        if (!formatted)
            break;
        setDisplay(out.chars(), out.length());
        break;
    }
    case kModeBoolean: {
        BooleanFormat format(*m_formatString);
        if (!format.usable())
            break;
        EXTfldval state;
        // conv changes the object it is called on, and the raw text at the end still needs value
        // as characters.
        state = value;
        if (!state.conv(fftBoolean, 0))
            break;
        qbyte ok = 0;
        formatted = format.formatBoolean(state.getBool(&ok), out, &colour);
        if (formatted)
            setDisplay(out.chars(), out.length());
        break;
    }
    case kModeCharacter: {
        CharacterFormat format(*m_formatString);
        if (!format.usable())
            break;
        qchar buffer[255];
        qlong length = 0;
        // A null or blank text is passed with length 0 and the flag set, so the unfilled 0
        // characters do not reach the format as content.
        const bool none = isNull || isBlank();
        formatted = format.formatText(textCharacters(), none ? 0 : textLength(), buffer, 255, &length, none, &colour);
        if (formatted)
            setDisplay(buffer, length);
        break;
    }
    case kModeDate: {
        const qshort subtype = isDateColumn() ? m_dataSubtype : 255;
        datestamptype date {};
        bool read = false;
        // setPrimaryData wrote the text with this same date format, so it is read back with it;
        // without one the general conversion has to do.
        if (m_maskDateFormat) {
            str255 shown;
            value.getChar(shown, 0);
            read = EXTcheckdate(shown, subtype, *m_maskDateFormat, date) != 0;
        } else {
            EXTfldval asDate;
            asDate = value;
            qbyte ok = 0;
            if (asDate.conv(fftDate, subtype)) {
                asDate.getDate(date, subtype, &ok);
                read = ok != 0;
            }
        }
        if (read) {
            str255 dateFormat;
            // A format string that is set but empty asks for the default format of the date kind;
            // a field with no string at all has already returned above.
            if (m_formatString->length() > 0) {
                dateFormat = *m_formatString;
            } else {
                // Subtype 6 is a time. Otherwise the low three bits decide: 12 & 7 is 4 and gives
                // date and time, 5 & 7 is 5 and gives the date alone.
                const qlong kind = subtype == 6 ? kDisplayTime
                    : (subtype & 0x07) == 4     ? kDisplayLongDateTime
                                                : kDisplayLongDate;
                qshort group = 0;
                dateTimeFormat(dateFormat, kind, &group);
            }
            EXTdatestr(date, dateFormat, out);
            setDisplay(out.chars(), out.length());
            formatted = true;
        } else if (isBlank()) {
            // Counts as formatted, or the raw text would show a space for each unfilled place.
            setDisplay(nullptr, 0);
            formatted = true;
        }
        break;
    }
    default:
        break;
    }
    if (formatted) {
        // A colour of 0 means the format chose none, and the text colour set at the start stays.
        if (colour)
            m_displayColour = static_cast<qcol>(colour);
        return;
    }
    // The raw value; a value read as a number shows 0 as empty with
    // $zeroempty.
    str255 raw;
    if (convertedToNumber) {
        EXTfldval number;
        number = value;
        number.conv(fftNumber, 0);
        number.getChar(raw, zeroEmpty ? 1 : 0);
    } else {
        value.getChar(raw, 0);
    }
    setDisplay(raw.chars(), raw.length());
}

// Turns placeholder text into value text, in place. False means that a placeholder of a text that
// is not numeric is still unfilled; with no mask or no focus there is nothing to turn.
bool MaskedEditField::commit()
{
    if (!hasFocus() || !m_mask)
        return true;
    std::u32string copy = text();
    if (isNumeric()) {
        const qlong decimal = m_mask->decimalPair();
        if (decimal >= 0) {
            const size_t at = static_cast<size_t>(
                std::clamp<qlong>(m_mask->placeholderOfPair(decimal) + 1, 0, static_cast<qlong>(copy.size())));
            // With three whole places and two decimals, the text 0 0 '7' '5' 0 becomes 0 0 '7' '.'
            // '5' 0 here, then loses its leading 0s and ends as 7.50. The separator goes in first
            // because its position counts those leading places.
            copy.insert(at, 1, static_cast<char32_t>(decimalPoint()));
        }
        size_t first = 0;
        while (first < copy.size() && copy[first] == 0)
            ++first;
        copy.erase(0, first);
        // Must follow the removal of the leading places, which would otherwise turn into written
        // zeros.
        std::replace(copy.begin(), copy.end(), U'\0', U'0');
        replaceText(copy);
        return true;
    }
    // An entry that may be empty is stored as no characters at all, ahead of the test that would
    // refuse its gaps.
    if ((m_valueFlags & kValueAllowEmpty) && isBlank()) {
        replaceText(std::u32string());
        return true;
    }
    if (textLength() != m_maxChars || !std::all_of(copy.begin(), copy.end(), [](char32_t c) { return c != 0; }))
        return false;
    if (m_mask->keepLiterals()) {
        // The field has the focus here, so the display is the text with the mask's literals, and
        // that becomes the value. normalise takes the literals out again on the way back.
        rebuildDisplay(false);
        replaceText(std::u32string(
            reinterpret_cast<const char32_t*>(m_displayText.chars()), static_cast<size_t>(m_displayText.length())));
    }
    return true;
}

// Reads the text as it stands, without calling commit, and gives it the column's type. False means
// the text does not convert.
bool MaskedEditField::readValue(EXTfldval& value)
{
    textValue(value);
    // Without a type, or for a character column, the text is the value, with spaces for unfilled
    // places.
    if (m_dataType == 0 || m_dataType == fftCharacter)
        return true;
    const ffttype type = static_cast<ffttype>(m_dataType);
    // The text shown for the number loaded is that number, which the text
    // may not read as.
    if (isNumeric() && heldNumber(value))
        return value.conv(type, m_dataSubtype) != 0;
    // Answered before any conversion, so a blank text gives an empty value of the column's type
    // rather than a failure.
    if (isBlank()) {
        value.setEmpty(type, m_dataSubtype);
        return true;
    }
    if (type == fftDate && m_maskDateFormat) {
        str255 shown;
        value.getChar(shown, 0);
        datestamptype date {};
        // The mask's date format fixes the order of the parts, so a text that does not match it
        // fails instead of being tried with the general conversion.
        if (!EXTcheckdate(shown, m_dataSubtype, *m_maskDateFormat, date))
            return false;
        value.setDate(date, m_dataSubtype);
        return true;
    }
    return value.conv(type, m_dataSubtype) != 0;
}

// ---------------------------------------------------------------- messages

qlong MaskedEditField::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case kMsgTextSpec: {
        // The edit field handles the message first, because formattedDisplay reads the text colour
        // from m_textSpec.
        const qlong answer = EditField::handleMessage(window, message, wParam, lParam, info);
        if (!hasFocus())
            formattedDisplay();
        return answer;
    }
    case ECM_SETPRIMARYDATA: {
        // The flag belongs to the previous value and is set again below only if the new one is
        // null.
        m_maskFlags = static_cast<qbyte>(m_maskFlags & ~kMaskValueNull);
        // lParam carries the type in its upper 16 bits and the subtype in the lower: 0x00050002
        // gives type 5 and subtype 2.
        m_dataType = static_cast<qlong>((static_cast<qulong>(lParam) >> 16) & 0xFFFF);
        m_dataSubtype = static_cast<qshort>(lParam & 0xFFFF);
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (param && param->value) {
            EXTfldval given(param->value);
            if (given.isNull())
                m_maskFlags |= kMaskValueNull;
            if (m_dataType == 0) {
                // No column: the value's own type.
                ffttype type {};
                qshort subtype = 0;
                given.getType(type, &subtype);
                m_dataType = type;
                m_dataSubtype = subtype;
            }
        }
        // Comes after the type may have been taken from the value itself, since the flag must
        // match the final type.
        m_valueFlags = static_cast<qbyte>((m_valueFlags & ~kValueDate) | (m_dataType == fftDate ? kValueDate : 0));
        // The mask is usually given before the first value tells the
        // column's type: digit placeholders of a number column take signs
        // and show 0 as their prompt, so the mask follows the type.
        if (m_mask && m_mask->isSigned() != isNumeric()) {
            // recompile replaces the source held by the mask, so it is given a copy and not the
            // mask's own buffer.
            const std::u32string source(
                reinterpret_cast<const char32_t*>(m_mask->source()), static_cast<size_t>(m_mask->sourceLength()));
            m_mask->recompile(
                reinterpret_cast<const qchar*>(source.data()), static_cast<qlong>(source.size()), isNumeric());
        }
        // Leaves only the switch: the edit field still handles the message, now with type, null
        // flag and mask brought up to date.
        break;
    }
    case ECM_VALIDATEFIELD: {
        EXTfldval value;
        // commit first, because readValue takes the text as commit leaves it. If either fails, the
        // answer is 0 with a beep and the field is not marked as validated.
        if (commit() && readValue(value)) {
            m_maskFlags |= kMaskValidated;
            return 1;
        }
        MessageBeep(0);
        return 0;
    }
    case ECM_FIELDLEFT:
        m_maskFlags = static_cast<qbyte>(m_maskFlags & ~kMaskValidated);
        return 1;
    default:
        break;
    }
    return EditField::handleMessage(window, message, wParam, lParam, info);
}

// A flag of the value: get answers it as a boolean, set turns it on for
// any value but 0; the zero-empty flag shows again outside the focus.
template <qbyte Bit> constexpr components::PropertyRow<MaskedEditField> MaskedEditField::valueFlagRow(ECOproperty row)
{
    return { .row = row,
        .read = [](MaskedEditField& field, EXTfldval& value) -> qlong {
            // In this library's booleans 2 stands for true and 1 for false.
            value.setBool((field.m_valueFlags & Bit) ? 2 : 1);
            return fftBoolean;
        },
        .write = [](MaskedEditField& field, EXTfldval& value) -> qlong {
            field.m_valueFlags = static_cast<qbyte>((field.m_valueFlags & ~Bit) | (value.getLong() ? Bit : 0));
            if (Bit == kValueZeroEmpty && !field.hasFocus())
                field.rebuildDisplay(true);
            return 1;
        } };
}

// The masked edit's properties, in the order travin lists them; the data
// name, colour, alignment and the entry field's rows are the edit field's,
// listed from its shared rows under travin's texts.
constexpr components::PropertyRow<MaskedEditField> MaskedEditField::kPropertyRows[] = {
    components::passOnRow<MaskedEditField>(sharedRow(kPropFieldDataName, 5002)),
    components::passOnRow<MaskedEditField>(sharedRow(kPropBackColor, 4005)),
    components::passOnRow<MaskedEditField>(sharedRow(kPropJustification, 5010)),
    components::passOnRow<MaskedEditField>(sharedRow(kPropFirstSel, 5033)),
    components::passOnRow<MaskedEditField>(sharedRow(kPropLastSel, 5034)),
    components::passOnRow<MaskedEditField>(sharedRow(kPropNegAllowed, 5035)),
    { .row = propertyRow(kPropFormatMode, 5037, kTypeInteger, kFlagHostConstants, 790, 793),
        .read = [](MaskedEditField& field, EXTfldval& value) -> qlong {
            // Indexed by format mode, so the order must follow the kMode constants: mode 1 answers
            // fftDate. The property speaks in data types, and setFormatMode maps them back.
            static constexpr qlong kModeTypes[] = { fftNumber, fftDate, fftBoolean, fftCharacter };
            value.setLong(kModeTypes[std::clamp<qlong>(field.m_formatMode, 0, 3)]);
            return fftInteger;
        },
        .write = [](MaskedEditField& field, EXTfldval& value) { return field.setFormatMode(value.getLong()); } },
    { .row = propertyRow(kPropFormatString, 5036, kTypeCharacter),
        .read = [](MaskedEditField& field, EXTfldval& value) -> qlong {
            str255 none;
            value.setChar(field.m_formatString ? *field.m_formatString : none, 0);
            return fftCharacter;
        },
        .write = [](MaskedEditField& field, EXTfldval& value) -> qlong {
            str255 formatText;
            value.getChar(formatText, 0);
            // The string is checked against the mode in force, so when both change, the mode has
            // to be set first.
            return field.setFormatString(field.m_formatMode, formatText) ? 1 : 0;
        } },
    { .row = propertyRow(kPropInputMask, 5038, kTypeCharacter),
        .read = [](MaskedEditField& field, EXTfldval& value) -> qlong {
            const std::u32string mask = field.inputMaskText();
            value.setChar(reinterpret_cast<const qulong*>(mask.data()), static_cast<qlong>(mask.size()));
            return fftCharacter;
        },
        .write = [](MaskedEditField& field, EXTfldval& value) { return field.setInputMaskProperty(value); } },
    valueFlagRow<kValueAllowEmpty>(propertyRow(kPropAllowEmpty, 5039, kTypeBoolean)),
    valueFlagRow<kValueZeroEmpty>(propertyRow(kPropZeroEmpty, 5040, kTypeBoolean)),
};

std::span<ECOproperty> maskedEditProperties()
{
    return components::reportedTable<MaskedEditField>();
}

qlong MaskedEditField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // The rows of this class get the message first; what they do not answer goes on to the edit
    // field.
    if (const std::optional<qlong> answer
        = components::answerProperty<MaskedEditField>(kPropertyRows, *this, message, info))
        return *answer;
    return EditField::propertyMessage(message, wParam, lParam, info);
}

// Takes a data type such as fftDate, not a format mode. Another type changes nothing and is still
// answered with 1.
qlong MaskedEditField::setFormatMode(qlong type)
{
    qlong mode = -1;
    switch (type) {
    case fftCharacter:
        mode = kModeCharacter;
        break;
    case fftBoolean:
        mode = kModeBoolean;
        break;
    case fftDate:
        mode = kModeDate;
        break;
    case fftNumber:
        mode = kModeNumber;
        break;
    default:
        return 1;
    }
    // The old string was written for the other mode, so in design it is dropped and the property
    // inspector told. At run time it stays and is read by the new mode.
    if (mode != m_formatMode && isDesign()) {
        m_formatString.reset();
        ECOupdatePropInsp(m_window, kPropFormatString);
    }
    m_formatMode = mode;
    if (!hasFocus())
        rebuildDisplay(true);
    return 1;
}

qlong MaskedEditField::setInputMaskProperty(EXTfldval& given)
{
    EXTfldval date;
    // The text can be read only with the date format that wrote it, so the date is taken before
    // setInputMask replaces that format; further down it is written again with the new one.
    const bool wasDate = isDateColumn() && m_maskDateFormat && !isBlank() && readValue(date);
    // One element more than the length, so that an empty mask still has a buffer.
    std::vector<qulong> chars(static_cast<size_t>(std::max<qlong>(given.getCharLen(), 0)) + 1);
    qlong length = 0;
    EXTfldval maskText;
    maskText = given;
    maskText.getChar(static_cast<qlong>(chars.size()), chars.data(), length, 0);
    const bool valid = setInputMask(reinterpret_cast<const qchar*>(chars.data()), length);
    // The old position may lie beyond the placeholders of the new mask.
    setSelection(0, 0);
    m_maskFlags |= kMaskRebuild;
    // The date is given, so the call record is not read.
    if (wasDate && m_maskDateFormat)
        setPrimaryData(nullptr, &date);
    invalidate(nullptr);
    return valid ? 1 : 0;
}

bool MaskedEditField::setPrimaryData(EXTCompInfo* info, EXTfldval* value)
{
    // Declared outside the block below because value may point into it until the method returns.
    std::optional<EXTfldval> fromParam;
    if (!value) {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (param && param->value) {
            fromParam.emplace(param->value);
            value = &*fromParam;
        }
    }
    // Only a date with a mask date format is written here; other values, empty dates among them,
    // take the edit field's way.
    if (value && isDateColumn() && m_maskDateFormat && !value->isEmpty()) {
        // The text is replaced without the edit field's help, so a number held for the former text
        // must not outlive it.
        forgetHeldNumber();
        datestamptype date {};
        qbyte ok = 0;
        value->getDate(date, m_dataSubtype, &ok);
        str255 shown;
        EXTdatestr(date, *m_maskDateFormat, shown);
        wipeAndFree(m_text);
        if (!m_text.setSize(1024))
            return false;
        // Buffer size and setLen count bytes, while the copy counts characters: with a qchar of 4
        // bytes the buffer takes 256 characters, and a text of 10 sets a length of 40.
        const qlong length = std::min<qlong>(shown.length(), 1024 / static_cast<qlong>(sizeof(qchar)));
        std::copy(shown.chars(), shown.chars() + length, reinterpret_cast<qchar*>(m_text.data()));
        m_text.setLen(length * static_cast<qlong>(sizeof(qchar)));
        dataChanged(true);
        return true;
    }
    forgetTyping(true);
    // The engine would take a character column's length as the limit; the
    // mask keeps its own.
    const qlong maxChars = m_maxChars;
    const bool answer = EditField::setPrimaryData(info, value);
    m_maxChars = maxChars;
    return answer;
}

bool MaskedEditField::getPrimaryData(EXTCompInfo* info)
{
    EXTfldval value;
    if (!m_text.info() || !readValue(value))
        return false;
    ffttype type {};
    qshort subtype = 0;
    // Asked of the value itself, because readValue leaves it as characters when the column has no
    // type.
    value.getType(type, &subtype);
    ECOaddParam(info, &value, 0, type, 0, 0, 0);
    return true;
}

void MaskedEditField::dataChanged(bool redrawNow)
{
    // After validation the text is in value form, with separator or literals. normalise would take
    // it back to placeholders before the field is left.
    if (!(m_maskFlags & kMaskValidated)) {
        normalise(true, true);
        rebuildDisplay(redrawNow);
    }
    EditField::dataChanged(redrawNow);
}

void MaskedEditField::focusIn()
{
    forgetTyping(true);
    // normalise and the mask's display both depend on hasFocus, so the edit field takes the focus
    // before they run.
    EditField::focusIn();
    normalise(true, true);
    rebuildDisplay(true);
    setSelection(0, textLength() + 1);
    // The caret is refreshed if the field was in insert mode or the mask has been marked for a
    // rebuild; entering the field puts it in overwrite mode.
    if (!(m_editModes & 0x01) || (m_maskFlags & kMaskRebuild)) {
        m_editModes |= 0x01;
        updateCaret(true);
    }
    m_maskFlags = static_cast<qbyte>(m_maskFlags & ~kMaskRebuild);
}

void MaskedEditField::focusOut()
{
    // First, so that the rebuild finds the focus gone and shows the formatted value.
    EditField::focusOut();
    rebuildDisplay(true);
    m_maskFlags |= kMaskRebuild;
}

void MaskedEditField::undo()
{
    // The restored text does not tell which places were typed, so decimalKey falls back on all the
    // characters shown.
    forgetTyping(false);
    EditField::undo();
    rebuildDisplay(true);
}

// ---------------------------------------------------------------- editing

void MaskedEditField::forgetTyping(bool tracked)
{
    // One flag per placeholder, all cleared. With tracked false, decimalKey ignores the flags and
    // takes the whole text.
    m_typed.assign(static_cast<size_t>(std::max<qlong>(m_maxChars, 0)), false);
    m_typingTracked = tracked;
}

bool MaskedEditField::overwriteRange(const qchar* chars, qlong count, qlong from, qlong to)
{
    // Keeps the flags already set and only fits their number to the current mask.
    m_typed.resize(static_cast<size_t>(std::max<qlong>(m_maxChars, 0)), false);
    const auto markTyped = [this](qlong first, qlong end, bool typed) {
        for (qlong i = std::max<qlong>(first, 0); i < end && i < static_cast<qlong>(m_typed.size()); ++i)
            m_typed[static_cast<size_t>(i)] = typed;
    };
    if (count == 0) {
        // Deleting blanks the placeholders: nothing moves.
        const qlong blanks = std::max<qlong>(std::min(to, textLength()) - from, 0);
        const std::u32string zeros(static_cast<size_t>(blanks), 0);
        // Deleting places 1 and 2 of 12345 leaves 1 0 0 4 5, so the characters behind keep their
        // placeholders. The edit field's method is named outright, since this class's own
        // replaceRange would lead back here.
        EditField::replaceRange(reinterpret_cast<const qchar*>(zeros.data()), blanks, from, from + blanks);
        markTyped(from, from + blanks, false);
        return true;
    }
    // Typing over a selection starts the number afresh.
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    if (low < high)
        forgetTyping(true);
    std::u32string run;
    // Stops at the last placeholder or at the first refused character, and what was accepted
    // before it still goes in: with digit placeholders, 12a4 enters 12 and beeps.
    for (qlong i = 0; i < count && from + i < m_maxChars; ++i) {
        qchar ch = chars[i];
        if (!m_mask->accepts(ch, from + i))
            break;
        run.push_back(ch);
    }
    const qlong taken = static_cast<qlong>(run.size());
    if (taken > 0) {
        // Places beyond the present text are added, not replaced: with 3 characters stored, 2
        // typed at index 2 replace one and append one. The maximum in the call keeps the range
        // from ending before it starts.
        const qlong end = std::min(from + taken, textLength());
        EditField::replaceRange(reinterpret_cast<const qchar*>(run.data()), taken, from, std::max(end, from));
        markTyped(from, from + taken, true);
    }
    if (taken < count)
        MessageBeep(0);
    return true;
}

qlong MaskedEditField::insertRange(const qchar* chars, qlong count, qlong from, qlong to)
{
    const std::u32string start = text();
    if (to > from)
        deleteRange(from, to - 1);
    // Brings the text to full length, so that the test of the last character below really looks at
    // the last placeholder.
    normalise(false, false);
    qlong at = from;
    for (qlong i = 0; i < count; ++i) {
        // Kept for each character separately, so a refusal takes back only that one and the
        // earlier ones stay.
        const std::u32string before = text();
        if (textLength() > 0 && textCharacters()[textLength() - 1] != 0) {
            // The last placeholder is filled: the rest is dropped.
            MessageBeep(0);
            break;
        }
        insertChars(at, &chars[i], 1);
        // An insertion pushes the following characters onto other placeholders, and any of them
        // may be refused there, not just the new one. The whole text is then restored.
        if (!normalise(false, false)) {
            replaceText(before);
            MessageBeep(0);
            break;
        }
        ++at;
    }
    EditField::setSelection(at, at);
    // Insertions move the placeholders' characters: typing is not followed
    // from here on. A key refused with nothing selected moved nothing and is
    // no typed digit.
    if (at > from || text() != start)
        forgetTyping(false);
    // The number of characters that went in, which is less than count when one was refused or the
    // mask was full.
    return at - from;
}

qlong MaskedEditField::replaceRange(const qchar* chars, qlong count, qlong from, qlong to)
{
    qlong answer = 0;
    if (!m_mask) {
        answer = EditField::replaceRange(chars, count, from, to);
    } else if (m_editModes & 0x01) {
        overwriteRange(chars, count, from, to);
        answer = std::min(count, m_maxChars);
    } else {
        answer = insertRange(chars, count, from, to);
    }
    // Without reformat, because the text is already laid out by placeholder and must not be
    // aligned at the separator or searched for literals again.
    normalise(false, false);
    rebuildDisplay(true);
    // After the display is rebuilt, since an overwrite caret is as wide as the character shown
    // under it.
    updateCaret(true);
    return answer;
}

bool MaskedEditField::decimalKey()
{
    const qlong decimal = m_mask->decimalPair();
    // Both the number of whole places and the index of the first decimal, where the caret goes at
    // the end.
    const qlong integerPlaces = m_mask->placeholderOfPair(decimal) + 1;
    // The digits typed since the field took the focus (or over a selection)
    // stand for the whole part; with none typed the value stays as shown.
    // Only after an insertion are all the characters shown taken.
    std::u32string copy;
    // Characters left over from the former value are not flagged and drop out; only what was typed
    // counts.
    if (m_typingTracked) {
        const std::u32string shown = text();
        for (size_t i = 0; i < shown.size() && i < m_typed.size(); ++i)
            if (m_typed[i] && shown[i] != 0)
                copy.push_back(shown[i]);
    } else if (!isBlank()) {
        copy = text();
    }
    // Clears the flags, so it has to wait until the typed characters have been copied.
    forgetTyping(true);
    if (!copy.empty()) {
        trimBlanks(copy);
        // With three whole places and two decimals, a typed 12 gets two unfilled decimals behind
        // it and one unfilled place in front: 0 1 2 0 0. A typed 1234 would need six places, so it
        // is refused with a beep and the text stays.
        copy.append(static_cast<size_t>(std::max<qlong>(m_maxChars - integerPlaces, 0)), 0);
        bool fits = static_cast<qlong>(copy.size()) <= m_maxChars;
        if (fits) {
            copy.insert(0, static_cast<size_t>(m_maxChars - static_cast<qlong>(copy.size())), 0);
            for (size_t i = 0; i < copy.size() && fits; ++i) {
                qchar ch = copy[i];
                fits = m_mask->accepts(ch, static_cast<qlong>(i));
                copy[i] = ch;
            }
        }
        if (!fits) {
            MessageBeep(0);
        } else {
            replaceText(copy);
            rebuildDisplay(true);
        }
    }
    // The decimals typed next are to fill their places, not push characters along.
    m_editModes |= 0x01;
    EditField::setSelection(integerPlaces, integerPlaces);
    updateCaret(true);
    return true;
}

bool MaskedEditField::key(HWND window, qlong message, qkey* key)
{
    // The placeholder text holds no separator, so the decimal key is caught here and moves the
    // entry to the decimals. The test for a decimal position is what lets decimalKey use the mask
    // unchecked.
    if (message == WM_KEYDOWN && key && hasFocus() && isNumeric() && m_mask && m_mask->decimalPair() >= 0
        && !key->isControl() && (key->flags() & kKeyPrintable) && key->getPChar() == decimalPoint()) {
        decimalKey();
        WNDupdateWindow(window);
        return true;
    }
    return EditField::key(window, message, key);
}

// ---------------------------------------------------------------- geometry

qlong MaskedEditField::displayWidth(qlong count)
{
    // Counts characters of the display, literals included, so callers must translate a placeholder
    // with pairPosition first. Counts out of range are brought to the nearest end.
    count = std::clamp<qlong>(count, 0, m_displayText.length());
    if (count == 0)
        return 0;
    return GDItextWidth(m_displayText.chars(), static_cast<qshort>(count), &m_textSpec);
}

qlong MaskedEditField::textWidth()
{
    return displayWidth(m_displayText.length());
}

// Turns a placeholder into a display position. With the pairs ( _ _ ), placeholder 0 is at 1, and
// 2, which is past the last, gives 4, the end of the display. Without a mask the two are the same.
qlong MaskedEditField::pairPosition(qlong placeholder) const
{
    if (!m_mask)
        return placeholder;
    if (placeholder >= m_mask->placeholders())
        return m_mask->pairCount();
    return m_mask->pairOfPlaceholder(std::max<qlong>(placeholder, 0));
}

bool MaskedEditField::paint(HWND window, WNDpaintStruct* paintState)
{
    HDC dc = paintState->dc;
    qrect client {};
    WNDgetClientRect(window, &client);
    FieldObject::eraseBackground(window, dc);
    qrect area { client.left + m_inset, client.top + m_inset, client.right - m_inset, client.bottom - m_inset };
    if (isDesign()) {
        drawDesign(window, dc);
        return true;
    }
    if (m_inset > 0)
        GDIsetClipRect(dc, &area);
    const qlong length = m_displayText.length();
    if (length > 0) {
        const qlong left = textOrigin(1);
        void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
        void* oldFont = GDIselectObject(dc, font);
        const qulong oldColour = GDIsetTextColor(dc, m_displayColour);
        const int top = static_cast<int>(area.top + m_textTop);
        auto* chars = m_displayText.chars();
        GDIdrawText(dc, static_cast<int>(left), top, chars, static_cast<qshort>(length), 0);
        qlong low = 0;
        qlong high = 0;
        orderedSelection(&low, &high);
        if (hasFocus() && low < high && enabledAndActive()) {
            // The selection in placeholders covers the pairs between.
            const qlong first = pairPosition(low);
            // Taken from the last selected placeholder plus one, so literals after it stay
            // unmarked. In (12)-3 with 1 and 2 selected this gives 3, whereas the position of the
            // next placeholder would be 5.
            const qlong last = m_mask ? pairPosition(high - 1) + 1 : high;
            qrect hilite { left + displayWidth(first), area.top, left + displayWidth(last) - 1, area.bottom };
            GDIhiliteRect(dc, &hilite);
            GDIsetClipRect(dc, &hilite);
            GDIsetTextColor(dc, kColorHighlightText);
            // The whole text is drawn again in the highlight colour; the clip to the marked area
            // keeps the rest in its own colour.
            GDIdrawText(dc, static_cast<int>(left), top, chars, static_cast<qshort>(length), 0);
            GDIsetClipRgn(dc, nullptr);
        }
        GDIsetTextColor(dc, oldColour);
        GDIselectObject(dc, oldFont);
    }
    GDIsetClipRgn(dc, nullptr);
    return true;
}

void MaskedEditField::caretRect(qrect* rect)
{
    if (!m_mask) {
        EditField::caretRect(rect);
        return;
    }
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const bool overwrite = (m_editModes & 0x01) != 0;
    const qlong pair = pairPosition(m_anchor);
    const qlong x = textOrigin(overwrite ? 1 : 0) + displayWidth(pair);
    rect->top = client.top + m_inset;
    rect->bottom = client.bottom - m_inset;
    rect->left = rect->right = x;
    if (overwrite) {
        // An overwrite caret covers the character it stands on: a width of 8 gives x to x + 7.
        // Past the last character there is nothing to measure, and it is 2 wide.
        const qlong width = pair < m_displayText.length() ? displayWidth(pair + 1) - displayWidth(pair) : 2;
        rect->right = x + std::max<qlong>(width, 1) - 1;
    }
}

bool MaskedEditField::pointToIndex(qlong x, qlong y, qlong* index)
{
    if (!m_mask)
        return EditField::pointToIndex(x, y, index);
    const qlong origin = textOrigin(1);
    qlong pair = 0;
    const qlong length = m_displayText.length();
    while (pair < length) {
        const qlong before = displayWidth(pair);
        const qlong after = displayWidth(pair + 1);
        // A point belongs to a character up to its middle, after that to the next one. With
        // characters 10 wide from origin 0, x = 14 stops at pair 1, whose middle is 15, while 16
        // goes on to pair 2.
        if (origin + after - (after - before) / 2 >= x)
            break;
        ++pair;
    }
    if (pair >= m_mask->pairCount())
        *index = m_mask->placeholders();
    else
        *index = std::max<qlong>(m_mask->placeholderOfPair(pair), 0);
    return true;
}

} // namespace fields
