/*
 * Keeps the text, icon, style and pressed state of a button-like field and supplies the helpers
 * that measure and draw them. A new text or a text specification message leads to a new
 * measurement, and the same line splitting serves measuring and drawing, so both agree on the
 * lines. Properties are answered from the row table first and by the base class after that.
 * Changes that must show at once, such as the end of a press, go through redrawNow, while property
 * changes use the ordinary redraw.
 */
#include "button_field.h"

#include <array>
#include <new>
#include <optional>
#include <vector>

#include "component_tables.h"
#include "field_catalogue.h"
#include "property_rows.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/styled_text.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extfldval.h"

namespace fields {

namespace {

constexpr qshort kPropButtonStyle = -538;
constexpr qshort kPropIcon = -250;
constexpr qshort kPropJustifySet = 5032;
// Flags of an immediate redraw: invalidate, erase and update now.
constexpr qulong kRedrawNowFlags = 0x04;

// One line of a button text: its first character and count.
struct Line {
    // An index into the whole text, not into the line.
    qshort start;
    qshort count;
};

// Lines end at a pair of slashes.
std::vector<Line> splitLines(const qchar* text, qshort count)
{
    std::vector<Line> lines;
    qshort start = 0;
    for (qshort i = 0; i < count; ++i) {
        // "A//B" gives the lines {0, 1} and {3, 1}; a single slash, or one at the very end, stays
        // part of the text.
        if (text[i] == '/' && i + 1 < count && text[i + 1] == '/') {
            lines.push_back({ start, static_cast<qshort>(i - start) });
            start = static_cast<qshort>(i + 2);
            // Steps over the second slash so that it cannot pair with a third: "A///B" gives "A"
            // and "/B".
            ++i;
        }
    }
    // The rest is added even when it is empty, so the result has at least one line and a text
    // ending in a pair of slashes has an empty last one.
    lines.push_back({ start, static_cast<qshort>(count - start) });
    return lines;
}

void drawAt(HDC dc, int x, int y, const qchar* text, qshort count, qcol colour)
{
    // The colour stays set in the device context; the caller restores it.
    GDIsetTextColor(dc, colour);
    GDIdrawText(dc, x, y, const_cast<qchar*>(text), count, 0);
}

} // namespace

ButtonField::ButtonField(HWND window, qlong componentId)
    : FieldObject(window, componentId)
{
    m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateDesignName);
}

ButtonField::~ButtonField()
{
    delete m_icon;
    m_buttonText.setSize(0);
}

bool ButtonField::inside(const qpoint& point) const
{
    // The right and bottom edges count as inside.
    qrect client {};
    WNDgetClientRect(m_window, &client);
    return point.x >= client.left && point.x <= client.right && point.y >= client.top && point.y <= client.bottom;
}

qlong ButtonField::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case kMsgTextSpec: {
        // The base class goes first because measuring reads m_textSpec; in the other order the
        // sizes could belong to the old font.
        const qlong answer = FieldObject::handleMessage(window, message, wParam, lParam, info);
        measureButtonText();
        return answer;
    }
    case kMsgDrag:
        // A drag takes over from a press, so hover, pressed state and capture are dropped here and
        // the button does not stay drawn as pressed. The message still goes on to the base class.
        if (wParam == 1 && ((m_stateFlags & kStateHover) || pressed())) {
            m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
            m_buttonState = static_cast<qbyte>(m_buttonState & ~kButtonPressed);
            WNDreleaseCapture(kWNDcaptureMouse);
            redrawNow(nullptr, nullptr, 0);
        }
        break;
    case kMsgCaptureRestored:
        // The press is given up without a click. This message is answered here and does not reach
        // the base class.
        if (pressed()) {
            WNDreleaseCapture(kWNDcaptureMouse);
            m_buttonState = static_cast<qbyte>(m_buttonState & ~kButtonPressed);
            redrawNow(nullptr, nullptr, 0);
        }
        return 1;
    case ECM_PROPERTYLOAD:
        // Bit 0 is also set when the hidden kPropJustifySet row is written, which is how a stored
        // object holds off the centring. Setting it below keeps the centring from happening twice.
        if (wParam == 1 && !(m_justifySetOnce & 1)) {
            // A new object is centred; a stored one that carries the hidden
            // flag keeps the justification it was saved with.
            EXTfldval centre;
            centre.setLong(2);
            ECOsetProperty(m_window, kPropJustification, centre);
            m_justifySetOnce |= 1;
        }
        break;
    default:
        break;
    }
    return FieldObject::handleMessage(window, message, wParam, lParam, info);
}

qlong ButtonField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    return buttonPropertyMessage(message, wParam, lParam, info);
}

namespace {

using components::kFlagHostConstants;
using components::kTypeBoolean;
using components::kTypeInteger;
using components::propertyRow;

using components::integerValue;

} // namespace

// A push button's own property: the check box and the radio group answer
// 0 for it, to every message.
template <auto Read, auto Write>
constexpr components::PropertyRow<ButtonField> ButtonField::pushButtonRow(ECOproperty row)
{
    // Read and Write are template arguments because a lambda without captures can still call them,
    // which lets the rows be constants. The wrapper adds the component test, the redraw and the
    // answer, so the Write given to a row need not do any of these.
    return { .row = row,
        .read = [](ButtonField& field, EXTfldval& value) -> qlong {
            return field.isPushButton() ? Read(field, value) : components::kReadNothing;
        },
        .write = [](ButtonField& field, EXTfldval& value) -> qlong {
            if (!field.isPushButton())
                return 0;
            Write(field, value);
            field.redraw();
            return 1;
        },
        .canAssignWhen = [](const ButtonField& field) { return field.isPushButton(); } };
}

// The button family's properties, in the order wobrel lists the push
// button's; the alignment is the field base's, and the back colour and the
// background theme answer only whether they may be assigned in the
// button's style, the base keeping their values.
constexpr components::PropertyRow<ButtonField> ButtonField::kPropertyRows[] = {
    { .row = sharedRow(kPropText),
        .read = [](ButtonField& field, EXTfldval& value) -> qlong {
            // With no text handle the value becomes an empty string, and the characters are not
            // asked for.
            if (field.m_buttonText.info())
                value.setChar(reinterpret_cast<const qulong*>(field.buttonCharacters()), field.buttonLength());
            else
                value.setChar(nullptr, 0);
            return fftCharacter;
        },
        .write = [](ButtonField& field, EXTfldval& value) -> qlong {
            // Converting first lets a value of another type, such as a number, be set as text.
            value.conv(fftCharacter, 0);
            field.m_buttonText.setSize(0);
            field.m_buttonText.adopt(value.getHandle(qbyte { 1 }));
            // The stored sizes must fit the new text before anything is drawn with them.
            field.measureButtonText();
            field.redraw();
            return 1;
        } },
    pushButtonRow<[](ButtonField& field, EXTfldval& value) { return integerValue(value, field.m_buttonStyle); },
        [](ButtonField& field, EXTfldval& value) {
            const qlong style = value.getLong();
            // This bit has to be set before setBackgroundTheme runs, which tests it.
            field.m_buttonState |= kButtonStyleAssigned;
            // Styles 2 and 3 are stored as 1 and so read back as 1.
            field.m_buttonStyle = (style == 2 || style == 3) ? 1 : style;
            // Setting the present theme again applies the rule for the new style: with style 3,
            // stored as 1, theme 0 goes to the base class.
            field.setBackgroundTheme(field.readLong(kPropBackgroundTheme), false);
        }>(propertyRow(kPropButtonStyle, 5001, kTypeInteger, kFlagHostConstants, 730, 738)),
    { .row = sharedRow(kPropBackColor),
        .canAssignWhen =
            [](const ButtonField& field) {
                // The back colour can be assigned in style 7 whatever the theme, and in style 0
                // only while the theme is 0.
                return field.m_buttonStyle == 7 || (field.m_buttonStyle == 0 && field.m_backgroundTheme == 0);
            },
        .canAssignOnly = true },
    pushButtonRow<[](ButtonField& field, EXTfldval& value) { return integerValue(value, field.m_iconId); },
        [](ButtonField& field, EXTfldval& value) { field.setIcon(value.getLong()); }>(propertyRow(kPropIcon, 5002)),
    { .row = propertyRow(kPropJustification, 4014), .passOn = true },
    pushButtonRow<[](ButtonField&, EXTfldval& value) { return integerValue(value, 1); },
        [](ButtonField& field, EXTfldval&) { field.m_justifySetOnce |= 1; }>(
        propertyRow(kPropJustifySet, 0, kTypeBoolean, kFlagHidden)),
    { .row = sharedRow(kPropNoGray),
        .read
        = [](ButtonField& field,
              EXTfldval& value) { return integerValue(value, (field.m_buttonFlags & kButtonGreyInactive) ? 0 : 1); },
        .write = [](ButtonField& field, EXTfldval& value) -> qlong {
            // The property is the reverse of the flag: writing 0 sets kButtonGreyInactive, and a
            // set flag reads as 0.
            if (value.getLong() == 0)
                field.m_buttonFlags |= kButtonGreyInactive;
            else
                field.m_buttonFlags = static_cast<qbyte>(field.m_buttonFlags & ~kButtonGreyInactive);
            field.redraw();
            return 1;
        } },
    { .row = propertyRow(kPropBackgroundTheme, 4006),
        .canAssignWhen = [](const ButtonField& field) { return field.m_buttonStyle == 0; },
        .listed = components::Listed::No,
        .canAssignOnly = true },
};

std::span<ECOproperty> pushButtonProperties()
{
    return components::reportedTable<ButtonField>();
}

bool ButtonField::isPushButton() const
{
    return m_componentId == kPushButton;
}

void ButtonField::setIcon(qlong iconId)
{
    // Only the low 28 bits pick the bitmap. Going from 0x00000005 to 0x10000005 keeps the loaded
    // object and changes just the stored id, from which drawButtonIcon takes the size.
    if ((static_cast<qulong>(iconId) & 0x0FFFFFFF) != (static_cast<qulong>(m_iconId) & 0x0FFFFFFF)) {
        delete m_icon;
        // Id 0 means no icon. A failed allocation leaves null too, and drawButtonIcon then draws
        // nothing.
        m_icon = iconId ? new (std::nothrow) EXTBMPref(iconId, 0, m_app) : nullptr;
    }
    m_iconId = iconId;
}

qlong ButtonField::buttonPropertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer
        = components::answerProperty<ButtonField>(kPropertyRows, *this, message, info))
        return *answer;
    return FieldObject::propertyMessage(message, wParam, lParam, info);
}

void ButtonField::setBackgroundTheme(qlong theme, bool toHost)
{
    // A theme meant for the host is passed on as it is; the style rule below applies only to the
    // field's own value.
    if (toHost)
        return FieldObject::setBackgroundTheme(theme, true);
    // A style other than 0 forces theme 0, but only once the style property has been written;
    // until then the theme is kept.
    const bool styled = (m_buttonState & kButtonStyleAssigned) && m_buttonStyle != 0;
    FieldObject::setBackgroundTheme(styled ? 0 : theme, false);
}

void ButtonField::measureButtonText()
{
    // Cleared first, so a field without text ends with all three at zero.
    m_lineCount = 0;
    m_textWidth = 0;
    m_textHeight = 0;
    if (!m_buttonText.info())
        return;
    const qshort count = buttonLength();
    // An empty text keeps the height of one line but has a line count of 0.
    if (count == 0) {
        m_textHeight = GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescent);
        return;
    }
    const std::vector<Line> lines = splitLines(buttonCharacters(), count);
    for (const Line& line : lines) {
        const qlong width = GDItextWidth(const_cast<qchar*>(buttonCharacters() + line.start), line.count, &m_textSpec);
        if (width > m_textWidth)
            m_textWidth = width;
    }
    m_lineCount = static_cast<qshort>(lines.size());
    // In a text of several lines the last one counts with its ascent only. With ascent 10, descent
    // 3 and leading 2, one line is 13 high and three lines are 2 * 15 + 10 = 40.
    if (m_lineCount == 1)
        m_textHeight = GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescent);
    else
        m_textHeight = (m_lineCount - 1) * GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescentLeading)
            + GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscent);
}

void ButtonField::drawButtonText(HDC dc, const qchar* text, qshort count, const qrect& rect, GDItextSpecStruct& look,
    qlong height, qlong width, bool embossed)
{
    // Under themes the text is drawn once in its own colour, whatever the caller asked for.
    if (themesActive())
        embossed = false;
    // Centres the text by the height passed in: top 0, bottom 19 and height 13 give (19 - 13 - 1)
    // / 2 = 2, and one more when windowsFour() holds.
    int y = static_cast<int>((rect.top + rect.bottom - height - 1) / 2);
    if (windowsFour())
        ++y;
    // The width is the caller's and is not measured here. In a rectangle from 0 to 99, a width of
    // 40 starts at 1 by default, at 59 for justification 1 and at 30 for 2.
    int x = static_cast<int>(rect.left + 1);
    if (look.jst == 1)
        x = static_cast<int>(rect.right - width);
    else if (look.jst == 2)
        x = static_cast<int>((rect.right - width + rect.left) / 2 + 1);
    void* font = GDIcreateFont(&look.fnt, look.style);
    void* oldFont = GDIselectObject(dc, font);
    qrect clip = rect;
    GDIsetClipRect(dc, &clip);
    const qulong oldColour = GDIsetTextColor(dc, look.textColor);
    // The light copy, one pixel down and to the right, must come first so that the grey text lies
    // on top of it.
    if (embossed) {
        drawAt(dc, x + 1, y + 1, text, count, kColorEmbossLight);
        drawAt(dc, x, y, text, count, kColorGreyText);
    } else {
        drawAt(dc, x, y, text, count, look.textColor);
    }
    GDIsetTextColor(dc, oldColour);
    GDIselectObject(dc, oldFont);
    // A null region lifts the clip altogether, so a caller with a clip of its own has to set it
    // again.
    GDIsetClipRgn(dc, nullptr);
}

void ButtonField::drawButtonTextLines(HDC dc, const qchar* text, qshort count, const qrect& rect,
    GDItextSpecStruct& look, qlong height, bool noUnderline, bool embossed)
{
    if (themesActive())
        embossed = false;
    const qlong lineHeight = GDIfontPart(&look.fnt, look.style, eGDIfontAscentDescentLeading);
    // Here height is that of the whole block of lines, not of one line.
    int y = static_cast<int>((rect.top + rect.bottom - height - 1) / 2);
    void* font = GDIcreateFont(&look.fnt, look.style);
    void* underlined = GDIcreateFont(&look.fnt, static_cast<qbyte>(look.style | kGDIstyleUnderline));
    void* oldFont = GDIselectObject(dc, font);
    qrect clip = rect;
    GDIsetClipRect(dc, &clip);
    const qulong oldColour = GDIsetTextColor(dc, look.textColor);
    // One mnemonic serves the whole text: "A&B&C" is drawn as "AB&C" with the B underlined, and
    // later ampersands stay visible. A doubled ampersand is no escape: "A&&B" becomes "A&B" with
    // the ampersand as the mnemonic.
    bool mnemonicDone = false;
    for (const Line& line : splitLines(text, count)) {
        // The characters drawn: in the first line with an ampersand, the
        // ampersand goes and the character after it is the mnemonic.
        std::vector<qchar> drawn(text + line.start, text + line.start + line.count);
        qshort mnemonic = -1;
        if (!mnemonicDone) {
            for (size_t i = 0; i < drawn.size(); ++i) {
                if (drawn[i] == '&') {
                    drawn.erase(drawn.begin() + static_cast<std::ptrdiff_t>(i));
                    // An ampersand at the end of a line is removed but has no character to mark,
                    // so "Go&" is drawn as a plain "Go".
                    mnemonic = static_cast<qshort>(i < drawn.size() ? i : -1);
                    mnemonicDone = true;
                    break;
                }
            }
        }
        const qshort n = static_cast<qshort>(drawn.size());
        // Measured after the ampersand is gone, so right and centred lines are placed by what is
        // really drawn.
        const qlong width = GDItextWidth(drawn.data(), n, &look);
        int x = static_cast<int>(rect.left);
        if (look.jst == 1)
            x = static_cast<int>(rect.right - width);
        else if (look.jst == 2)
            x = static_cast<int>((rect.right - width + rect.left) / 2);
        auto drawLine = [&](int atX, int atY, qcol colour) {
            GDIsetTextColor(dc, colour);
            // Suppressing the underline does not bring the ampersand back; it was already removed
            // above.
            if (mnemonic < 0 || noUnderline) {
                GDIdrawText(dc, atX, atY, drawn.data(), n, 0);
                return;
            }
            // The line is drawn in three pieces, each starting where the measured width of the one
            // before ends. "E&xit" has its mnemonic at 1 and is drawn as "E", an underlined "x"
            // and the remaining 4 - 1 - 1 = 2 characters.
            int cursor = atX;
            GDIdrawText(dc, cursor, atY, drawn.data(), mnemonic, 0);
            cursor += GDItextWidth(drawn.data(), mnemonic, &look);
            GDIselectObject(dc, underlined);
            GDIdrawText(dc, cursor, atY, drawn.data() + mnemonic, 1, 0);
            cursor += GDItextWidth(drawn.data() + mnemonic, 1, &look);
            GDIselectObject(dc, font);
            GDIdrawText(dc, cursor, atY, drawn.data() + mnemonic + 1, static_cast<qshort>(n - mnemonic - 1), 0);
        };
        if (embossed) {
            drawLine(x + 1, y + 1, kColorEmbossLight);
            drawLine(x, y, kColorGreyText);
        } else {
            drawLine(x, y, look.textColor);
        }
        // Empty lines take up a full line height as well.
        y += static_cast<int>(lineHeight);
    }
    GDIsetTextColor(dc, oldColour);
    GDIselectObject(dc, oldFont);
    GDIsetClipRgn(dc, nullptr);
}

// Draws the icon and cuts rect down to the room left for the text, so it has to run before the
// text is placed in that rectangle. The extent is the size of the text along the direction in
// which the two are set out: its width for placements 0 and 1, its height when they are stacked.
void ButtonField::drawButtonIcon(HDC dc, qbyte mode, qrect& rect, qjst placement, qlong extent, qlong gap, bool enabled)
{
    if (!m_icon)
        return;
    ePicSize size = EXTBMPref::getBmpSize(m_iconId);
    ePicModes picMode = static_cast<ePicModes>(mode);
    qrect source {};
    m_icon->getRect(&source, size);
    // If a non-zero mode finds an empty source rectangle, size and mode both fall back to 0 and
    // the rectangle is fetched again.
    if (mode && source.right <= source.left) {
        size = static_cast<ePicSize>(0);
        picMode = static_cast<ePicModes>(0);
        m_icon->getRect(&source, size);
    }
    // Both edges belong to the icon, so 0 to 15 is 16 wide.
    const qlong w = source.right - source.left + 1;
    const qlong h = source.bottom - source.top + 1;
    // Taken before rect is narrowed, because the icon is clipped to the full area and not to the
    // part left for the text.
    const qrect clip = rect;
    qrect iconRect = rect;
    if (extent == 0) {
        // No text: centred vertically, placed across by the placement.
    } else if (placement == 0) {
        // The icon goes to the right of the text. With rect 0 to 99, icon 16, text 40 and gap 4,
        // the margin is 20, the icon takes 63 to 78 and the text gets 19 to 59.
        const qlong margin = (rect.right - rect.left + 1 - w - extent - gap) / 2;
        iconRect.right = rect.right - margin - 1;
        iconRect.left = iconRect.right - w + 1;
        rect.left = rect.left + margin - 1;
        rect.right = iconRect.left - gap;
    } else if (placement == 1) {
        // The mirror case, with the icon on the left: the same numbers put it at 21 to 36 and
        // leave 40 to 80 for the text.
        const qlong margin = (rect.right - rect.left + 1 - w - extent - gap) / 2;
        iconRect.left = rect.left + margin + 1;
        iconRect.right = iconRect.left + w - 1;
        rect.left = iconRect.right + gap;
        rect.right = rect.right - margin + 1;
    } else if (gap) {
        // The icon goes above the text. With rect 0 to 59, icon 16, text 13 and gap 4, the margin
        // is 13, the icon takes 13 to 28 and the text gets 32 to 47. With a gap of 0 this branch
        // is not taken, and icon and text share the whole rectangle.
        const qlong margin = (rect.bottom - rect.top + 1 - h - extent - gap) / 2;
        iconRect.top = rect.top + margin;
        iconRect.bottom = iconRect.top + h - 1;
        rect.top = iconRect.bottom + gap;
        rect.bottom = rect.bottom - margin + 1;
    }
    qrect clipCopy = clip;
    GDIsetClipRect(dc, &clipCopy);
    m_icon->draw(dc, &iconRect, size, picMode, enabled ? 0 : 1, static_cast<qulong>(-1), 0, placement, 2);
    GDIsetClipRgn(dc, nullptr);
}

void ButtonField::setPressedFlash(bool flash)
{
    // Either way the button ends up not pressed; with a flash, the call returns only after the
    // delay.
    if (!flash) {
        m_buttonState = static_cast<qbyte>(m_buttonState & ~kButtonPressed);
        redrawNow(nullptr, nullptr, 0);
        return;
    }
    m_buttonState |= kButtonPressed;
    // The pressed look has to be painted before the delay starts, which a plain invalidation would
    // not ensure.
    redrawNow(nullptr, nullptr, 0);
    WNDdelay(200);
    m_buttonState = static_cast<qbyte>(m_buttonState & ~kButtonPressed);
    redrawNow(nullptr, nullptr, 0);
}

void ButtonField::repaintNow()
{
    // Unlike redrawNow, this does not invalidate the window first.
    WNDredrawWindow(m_window, nullptr, nullptr, 0x02);
}

void ButtonField::fillBackground(HWND window, HDC dc)
{
    qrect client {};
    WNDgetClientRect(window, &client);
    // When the theme has drawn the background, the field's own colours are not used.
    if (WNDdrawThemeBackground(window, dc, &client, 255))
        return;
    const qcol back = m_backColor == kColorDefault ? kColorButtonFace : m_backColor;
    const qulong oldBack = GDIsetBkColor(dc, back);
    const qulong oldText = GDIsetTextColor(dc, m_foreColor);
    // Without a brush the fill is skipped, but the colours of the device context are still put
    // back below.
    if (void* brush = GDIcreateBrush(1)) {
        GDIfillRect(dc, &client, brush);
        GDIdeleteObject(brush);
    }
    GDIsetBkColor(dc, oldBack);
    GDIsetTextColor(dc, oldText);
}

void ButtonField::redrawNow(HWND window, qrect* rect, qulong flags)
{
    // A null window stands for the field's own.
    HWND target = window ? window : m_window;
    // The rectangle limits only what is invalidated here; the redraw after it is given none.
    WNDinvalidateRect(target, rect);
    WNDredrawWindow(target, nullptr, nullptr, flags | kRedrawNowFlags);
}

} // namespace fields
