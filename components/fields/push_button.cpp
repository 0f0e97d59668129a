/*
 * Draws a push button in one of several numbered styles and turns mouse and keyboard input into
 * clicks. The mouse and key handlers change the pressed bit in m_buttonState and the hover bit in
 * m_stateFlags, and paint derives the look from those bits. Hovering and pressing both hold the
 * mouse capture, so the hover bit tells which of the two is going on. A click by either route
 * calls setPressedFlash first and sendClick after it.
 */
#include "push_button.h"

#include "field_catalogue.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/borders.h"
#include "tulbgui/colors.h"
#include "tulbgui/control_drawing.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/theme.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extfldval.h"
#include "vx/win_user.h"

namespace fields {

namespace {
constexpr qcol kColorFocusBack = kColor3dFace;

// Flags of the system button drawings.
constexpr qulong kDrawPressed = 0x1;
constexpr qulong kDrawHot = 0x2000;
constexpr qulong kDrawGrey = 0x10;

} // namespace

PushButton::PushButton(HWND window, qlong componentId)
    : ButtonField(window, componentId)
{
    setHotTracking(true);
}

void PushButton::init()
{
    FieldObject::init();
    // The flag is or-ed into the style read back from the window, so the other extended style bits
    // survive. Centred text and the focus rectangle depend on the whole client area, so a resize
    // needs a full repaint.
    WNDsetWindowLong(m_window, GWL_EXSTYLE, WNDgetWindowLong(m_window, GWL_EXSTYLE) | kWNDflagInvalidateOnSize);
    WNDborderStruct border {};
    WNDgetBorderSpec(m_window, &border);
    border.pen.color = kColorDefault;
    WNDsetBorderSpec(m_window, &border, 1);
    m_buttonState = static_cast<qbyte>(m_buttonState & ~0x03);
    m_justificationFlags = static_cast<qbyte>(m_justificationFlags & ~0x01);
    m_lineCount = 0;
    m_buttonFlags = kButtonGreyInactive | kButtonUnderlineMnemonic;
    // The bit is cleared before it is set from the platform test, so running init again cannot
    // leave a stale value.
    m_buttonState
        = static_cast<qbyte>((m_buttonState & ~kButtonWindowsFour) | (windowsFourOrLater() ? kButtonWindowsFour : 0));
    m_textWidth = 0;
    m_textHeight = 0;
    m_textSpec.jst = m_icon ? 1 : 2;
    setForeColor(static_cast<qcol>(readLong(kPropForeColor)), false);
    setBackColor(static_cast<qcol>(readLong(kPropBackColor)), false);
}

// Ignores the old justification and applies the rule init uses: 1 with an icon, 2 without. A null
// result pointer still leads to a redraw.
void PushButton::adjustJustification(qjst, qjst* newJustification)
{
    if (newJustification)
        *newJustification = m_icon ? 1 : 2;
    redraw();
}

void PushButton::newObjectDefaults(qlong)
{
    EXTfldval centre;
    centre.setLong(2);
    ECOsetProperty(m_window, kPropJustification, centre);
    setBackPattern(0, false);
    WNDborderStruct border {};
    border.type = 0;
    border.pen.width = 1;
    border.pen.color = kColorDefault;
    WNDsetBorderSpec(m_window, &border, 1);
}

// Only style 1 under theme state 2 needs the base erase, because paint draws the button's face
// itself. The answer is true whether or not anything was drawn.
bool PushButton::eraseBackground(HWND window, HDC dc)
{
    if (m_buttonStyle == 1 && WNDgetThemeState(window) == 2) {
        const qulong theme = WNDgetWindowLong(window, -22);
        // The base erase must run while the window long holds 254. The saved value goes back
        // straight afterwards, or later drawing would see the temporary one.
        WNDsetWindowLong(window, -22, 254);
        FieldObject::eraseBackground(window, dc);
        WNDsetWindowLong(window, -22, theme);
    }
    return true;
}

// Works from back to front: face, icon, text, focus rectangle. The justification comes from the
// property at each paint and overrides the one init put in m_textSpec.
bool PushButton::paint(HWND window, WNDpaintStruct* paintState)
{
    HDC dc = paintState->dc;
    GDItextSpecStruct look = m_textSpec;
    look.jst = readLong(kPropJustification);
    const bool grey = isInactive() && !isDesign() && (m_buttonFlags & kButtonGreyInactive);
    const bool four = windowsFour();

    // Pressed wins over hot, so a button that is both passes 0x1 and not 0x2001. The grey bit is
    // added on top of either, as in 0x11 for a pressed grey button.
    qulong flags = pressed() ? kDrawPressed : (isHot() ? kDrawHot : 0);
    if (grey && four)
        flags |= kDrawGrey;

    qrect client {};
    WNDgetClientRect(window, &client);
    qrect content = client;
    WNDborderStruct border {};
    WNDgetBorderSpec(window, &border);
    const qcol pen = border.pen.color;
    const qcol back = m_backColor == kColorDefault ? kColorButtonFace : m_backColor;
    // Styles that share a call differ in one flag bit. A style without a case gets no face, but
    // its icon, text and focus rectangle are still drawn.
    switch (m_buttonStyle) {
    case 0:
        fillBackground(window, dc);
        break;
    case 1:
    case 7:
        GDIdrawSystemPushButton(dc, &content, pen, m_backPattern, m_backColor, m_backColor, look.textColor,
            flags | (m_buttonStyle == 7 ? 0x4000 : 0));
        break;
    case 4:
        GDIdrawHeadingButton(dc, &content, pen, m_backColor, flags);
        break;
    case 5:
        GDIdrawComboButton(dc, &content, flags);
        break;
    case 6:
    case 8:
        GDIdrawSystem3dPushButton(dc, &content, pen, m_foreColor, flags | (m_buttonStyle == 6 ? 0x800 : 0x100));
        break;
    case 20: {
        const qulong oldBack = GDIsetBkColor(dc, back);
        GDIfillRect(dc, &content, GDIgetStockBrush(4));
        GDIsetBkColor(dc, oldBack);
        WNDborderStruct frame {};
        frame.type = static_cast<qshort>(pressed() ? 9 : 10);
        frame.pen.width = 1;
        WNDpaintBorder(window, dc, &content, &frame);
        // A pressed button moves its content by 2 instead of 1, so icon and text shift one pixel
        // down and right while the frame stays put.
        content.left += pressed() ? 2 : 1;
        content.top += pressed() ? 2 : 1;
        content.right -= 1;
        content.bottom -= 1;
        break;
    }
    default:
        break;
    }
    const qrect focusBase = four ? client : content;

    qrect textRect = content;
    if (m_icon) {
        const qjst placement = look.jst;
        // Extent is the room the text takes beside or below the icon. Styles 6 and 8 draw no text
        // further down, so they reserve none.
        qlong extent = 0;
        if (m_buttonStyle != 6 && m_buttonStyle != 8)
            extent = placement == 2 ? m_textHeight : m_textWidth;
        const qlong gap = m_lineCount == 0 ? 0 : (placement == 2 ? 4 : 8);
        drawButtonIcon(dc, pressed() ? 1 : 0, textRect, placement, extent, gap, !grey);
        // Several lines, or placement 2, are centred. A single line beside the icon starts at the
        // left of its rectangle.
        look.jst = (m_lineCount > 1 || placement == 2) ? 2 : 0;
    }

    if (m_lineCount != 0 && m_buttonStyle != 5 && m_buttonStyle != 6 && m_buttonStyle != 8) {
        if (grey)
            look.textColor = kColorGreyText;
        if (four) {
            textRect.top -= 1;
            textRect.bottom -= 1;
        }
        // This shift adds to the one above: with both in force, a top of 10 becomes 8 while a left
        // of 10 becomes 9.
        if (themesActive() && !m_icon && pressed() && m_buttonStyle != 0 && m_buttonStyle != 4 && m_buttonStyle != 7) {
            textRect.top -= 1;
            textRect.bottom -= 1;
            textRect.left -= 1;
            textRect.right -= 1;
        }
        const bool embossed = grey && four;
        if (m_lineCount == 1)
            drawButtonText(dc, buttonCharacters(), buttonLength(), textRect, look, m_textHeight, m_textWidth, embossed);
        else
            drawButtonTextLines(dc, buttonCharacters(), buttonLength(), textRect, look, m_textHeight,
                !(m_buttonFlags & kButtonUnderlineMnemonic), embossed);
    }

    if (hasFocus() && m_buttonStyle != 0) {
        qcol focusBack = m_backColor;
        if (m_backColor == kColorDefault)
            focusBack = m_buttonStyle == 1 ? kColorFocusBack : kColorButtonFace;
        qrect focus = focusBase;
        if (!four) {
            focus.left += 1;
            focus.top += 1;
            focus.right -= 1;
            focus.bottom -= 1;
            // Text narrower than the button gets a focus rectangle that hugs it. With edges 1 and
            // 98 and a text width of 40, space is 58 and a centred text moves both edges by 27,
            // giving 28 to 71, two pixels wider than the text on each side.
            const qlong space = (focus.right - focus.left + 1) - m_textWidth;
            if (!m_icon && space > 4) {
                if (look.jst == 0) {
                    focus.right = focus.left + m_textWidth + 1;
                } else if (look.jst == 1) {
                    focus.left = focus.right - m_textWidth - 1;
                } else {
                    const qlong move = space / 2 - 2;
                    focus.left += move;
                    focus.right -= move;
                }
            }
        } else {
            focus.left += 4;
            focus.right -= 4;
            focus.bottom -= 4;
            // The top inset is picked so that the rectangle has an odd number of pixel rows. For a
            // client of 0 to 22 the bottom is 18 and remaining 17, so the top is 4 and the height
            // 15; for 0 to 23 it is 3 to 19, a height of 17.
            const qlong remaining = focus.bottom - client.top - 1;
            focus.top += (remaining % 2 == 0) ? 3 : 4;
        }
        const qulong oldText = GDIsetTextColor(dc, look.textColor);
        const qulong oldBack = GDIsetBkColor(dc, focusBack);
        GDIdrawFocusRect(dc, &focus);
        GDIsetTextColor(dc, oldText);
        GDIsetBkColor(dc, oldBack);
    }
    return true;
}

// Without the capture the pointer is idle; with it, the hover bit separates hovering from a press
// in progress. True means the message was used up.
bool PushButton::mouse(HWND window, qlong message, qkey*, qpoint* point)
{
    if (isInactive()) {
        endHover();
        return false;
    }
    if (window != m_window || !point)
        return false;
    const bool in = inside(*point);
    switch (message) {
    case WM_MOUSEMOVE: {
        if (!WNDhasCapture(window, kWNDcaptureMouse)) {
            if (in && hotTrackingOn()) {
                // The capture makes the move that leaves the button arrive here too, and that move
                // is what ends the hover.
                WNDsetCapture(window, kWNDcaptureMouse);
                m_stateFlags |= kStateHover;
                redrawNow(nullptr, nullptr, 0);
            }
            return false;
        }
        if (m_stateFlags & kStateHover) {
            if (!in) {
                m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
                WNDreleaseCapture(kWNDcaptureMouse);
                redrawNow(nullptr, nullptr, 0);
            }
            return true;
        }
        // During a press the pressed bit follows the pointer, so dragging off lifts the button and
        // dragging back pushes it down again. Releasing outside therefore sends no click.
        if (in != pressed()) {
            m_buttonState ^= kButtonPressed;
            redrawNow(nullptr, nullptr, 0);
        }
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        WNDsetCapture(window, kWNDcaptureMouse);
        m_buttonState |= kButtonPressed;
        // Clearing the hover bit makes the following moves count as part of the press, although
        // hovering may already hold the capture.
        m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
        redrawNow(nullptr, nullptr, 0);
        return true;
    case WM_LBUTTONUP:
        if (!WNDhasCapture(window, kWNDcaptureMouse))
            return true;
        // The capture is given up before the click is sent, so whatever handles the event does not
        // run with the mouse still held by this button.
        WNDreleaseCapture(kWNDcaptureMouse);
        if (pressed()) {
            m_stateFlags |= kStateHover;
            setPressedFlash(false);
            sendClick(1);
        } else {
            m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
        }
        if (hotTrackingOn())
            redrawNow(nullptr, nullptr, 0);
        return true;
    default:
        return false;
    }
}

bool PushButton::key(HWND, qlong message, qkey* key)
{
    if (message != WM_KEYDOWN || isDesign() || !key)
        return false;
    bool press = false;
    // Space needs the focus and neither Alt nor Control. Return and Enter are taken without a
    // focus test, so a key passed on from elsewhere can press the button.
    if (hasFocus() && key->getPChar() == ' ' && !key->isAlt() && !key->isControl())
        press = true;
    else if (key->getVChar() == vcReturn || key->getVChar() == vcEnter)
        press = true;
    if (!press)
        return false;
    setPressedFlash(true);
    sendClick(1);
    return true;
}

} // namespace fields
