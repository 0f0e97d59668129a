/*
 * Draws a two-state button as an image followed by text, and turns clicks, Space and incoming data
 * into the low bit of m_checkValue. This behaviour applies while m_buttonStyle is 0, which the
 * constructor sets; with another style, painting and mouse input go to PushButton. A press and a
 * hover both hold the mouse capture, so trackMove tells them apart by the hover flag. A completed
 * click or Space changes the value before sendClick, so a click handler runs against the new
 * state.
 */
#include "check_box.h"

#include "field_catalogue.h"
#include "tulbgui/borders.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/theme.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extfldval.h"

namespace fields {

namespace {
// The check images of the web client's icon pages.
constexpr qlong kCheckImage = 200;
constexpr qlong kCheckImageFour = 206;

} // namespace

// The check box's properties, in the order wobrel lists them.
constexpr components::PropertyRow<CheckBox> CheckBox::kPropertyRows[] = {
    components::passOnRow<CheckBox>(sharedRow(kPropText)),
    components::passOnRow<CheckBox>(
        components::propertyRow(kPropFieldDataName, 5000, components::kTypeBoolean, components::kFlagDataName)),
    components::passOnRow<CheckBox>(sharedRow(kPropBackColor)),
    components::passOnRow<CheckBox>(sharedRow(kPropNoGray)),
};

std::span<ECOproperty> checkBoxProperties()
{
    return components::reportedTable<CheckBox>();
}

CheckBox::CheckBox(HWND window, qlong componentId)
    : PushButton(window, componentId)
{
    m_buttonStyle = 0;
}

qlong CheckBox::checkImageId()
{
    // An assigned icon id wins over both built-in images. The method is virtual, so a derived
    // class can supply other images and still use drawCheckBox.
    if (m_iconId)
        return m_iconId;
    return windowsFour() ? kCheckImageFour : kCheckImage;
}

bool CheckBox::grey() const
{
    return isInactive() && !isDesign() && (m_buttonFlags & kButtonGreyInactive);
}

bool CheckBox::paint(HWND window, WNDpaintStruct* paintState)
{
    if (m_buttonStyle != 0)
        return PushButton::paint(window, paintState);
    drawCheckBox(paintState->dc);
    return true;
}

void CheckBox::drawCheckBox(HDC dc)
{
    eraseBackground(m_window, dc);
    const bool isGrey = grey();
    qrect client {};
    WNDgetClientRect(m_window, &client);
    qrect textRect = client;

    // The theme state combines value and interaction: 0 and 1 are plain unchecked and checked, 2
    // and 3 pressed, 4 and 5 hot, 8 and 9 grey. Pressed is tested before hot, so a checked box
    // that is both gives 3; grey overrides both.
    qulong state = 0;
    if (isGrey)
        state = 8 + (checked() ? 1 : 0);
    else if (checked())
        state = pressed() ? 3 : isHot() ? 5 : 1;
    else
        state = pressed() ? 2 : isHot() ? 4 : 0;
    qrect box = client;
    // An own icon skips the theme, and a failed theme draw also ends in the image branch. If the
    // image has no icon id either, textRect keeps the full client width.
    if (!m_icon && WNDdrawThemeControl(m_window, dc, kThemeCheckBox, state, &box)) {
        qpoint size {};
        WNDgetThemeControlSize(m_window, dc, kThemeCheckBox, state, &size);
        textRect.left = size.x + 2;
    } else {
        EXTBMPref image(checkImageId(), 0, m_app);
        if (image.getIconId()) {
            qrect placed = client;
            // Bit 0 is checked and bit 1 pressed, so a checked box held down gives 1 + 2 = 3.
            const qlong mode = (checked() ? 1 : 0) + (pressed() ? 2 : 0);
            image.draw(dc, &placed, ePicSizeOwn, static_cast<ePicModes>(mode), isGrey ? 1 : 0, static_cast<qulong>(-1),
                0, 0, 2);
            textRect.left = placed.right + 2;
        }
    }

    if (m_buttonText.info() && buttonLength() > 0) {
        // The copy keeps the forced justification and the grey colour out of m_textSpec, which the
        // focus rectangle below still reads.
        GDItextSpecStruct look = m_textSpec;
        look.jst = 0;
        if (isGrey)
            look.textColor = kColorGreyText;
        drawButtonText(
            dc, buttonCharacters(), buttonLength(), textRect, look, m_textHeight, m_textWidth, isGrey && windowsFour());
    }

    if (hasFocus()) {
        qrect focus = textRect;
        focus.right = focus.left + m_textWidth + 2;
        const qlong height = focus.bottom - focus.top + 1;
        // Edges are inclusive. With top 0, bottom 29 and a text height of 16, height is 30, top
        // moves down by (30 - 18) / 2 = 6 and bottom becomes 23, so the frame is 18 high and
        // centred.
        if (height > m_textHeight + 2) {
            focus.top += (height - (m_textHeight + 2)) / 2;
            focus.bottom = focus.top + m_textHeight + 1;
        }
        const qulong oldText = GDIsetTextColor(dc, m_textSpec.textColor);
        GDIdrawFocusRect(dc, &focus);
        GDIsetTextColor(dc, oldText);
    }
}

bool CheckBox::eraseBackground(HWND window, HDC dc)
{
    // Other button styles get no fill here, yet the answer is still true.
    if (m_buttonStyle == 0)
        fillBackground(window, dc);
    return true;
}

qlong CheckBox::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // A drag from the check box carries its state.
    if (message == kMsgDrag && wParam == kDragSetValue && !isDesign() && dragMode() == 1) {
        EXTfldval value;
        value.setLong(m_checkValue);
        if (setDragData(lParam, value))
            return 1;
    }
    return PushButton::handleMessage(window, message, wParam, lParam, info);
}

bool CheckBox::trackMove(HWND window, const qpoint& point)
{
    const bool in = inside(point);
    // Without the capture no press is in progress, so a move can only start a hover. Taking the
    // capture is what lets the later move outside the window arrive here and end it.
    if (!WNDhasCapture(window, kWNDcaptureMouse)) {
        if (in && hotTrackingOn()) {
            WNDsetCapture(window, kWNDcaptureMouse);
            m_stateFlags |= kStateHover;
            repaintNow();
        }
        return false;
    }
    if (m_stateFlags & kStateHover) {
        if (!in) {
            m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
            WNDreleaseCapture(kWNDcaptureMouse);
            repaintNow();
        }
        return true;
    }
    // The capture belongs to a press: the bit follows the pointer, so leaving the box shows it
    // released and coming back shows it pressed again. The exclusive or is enough because the two
    // values are known to differ.
    if (in != pressed()) {
        m_buttonState ^= kButtonPressed;
        repaintNow();
    }
    return true;
}

bool CheckBox::mouse(HWND window, qlong message, qkey* key, qpoint* point)
{
    if (isInactive() || m_buttonStyle != 0) {
        endHover();
        return PushButton::mouse(window, message, key, point);
    }
    if (window != m_window || !point)
        return PushButton::mouse(window, message, key, point);
    switch (message) {
    case WM_MOUSEMOVE:
        return trackMove(window, *point);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        WNDsetCapture(window, kWNDcaptureMouse);
        m_buttonState |= kButtonPressed;
        // A hover may already hold the capture. Its flag must go, or trackMove would treat the
        // press as a hover and release the capture on leaving.
        m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
        repaintNow();
        return true;
    case WM_LBUTTONUP:
        if (!WNDhasCapture(window, kWNDcaptureMouse))
            return PushButton::mouse(window, message, key, point);
        WNDreleaseCapture(kWNDcaptureMouse);
        // The pressed bit says whether the pointer was last inside, so only a release over the box
        // toggles the value.
        if (pressed()) {
            m_stateFlags |= kStateHover;
            setPressedFlash(false);
            m_dataChange = 2;
            m_checkValue ^= 1;
        } else {
            m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
        }
        // The click is raised also for a press released outside: the web
        // client's click method then sees the unchanged value.
        sendClick(1);
        if (hotTrackingOn())
            repaintNow();
        invalidate(nullptr);
        return true;
    default:
        return PushButton::mouse(window, message, key, point);
    }
}

bool CheckBox::key(HWND, qlong message, qkey* key)
{
    if (isDesign() || message != WM_KEYDOWN || !key || !hasFocus())
        return false;
    if (key->getPChar() != ' ' || key->isAlt() || key->isControl())
        return false;
    m_dataChange = 2;
    m_checkValue ^= 1;
    sendClick(1);
    redraw();
    return true;
}

bool CheckBox::setPrimaryData(EXTCompInfo* info, EXTfldval* value)
{
    qlong on = 0;
    // A direct value wins over parameter 1, and with neither the box becomes unchecked. Any
    // nonzero number counts as checked: 5 is stored as 1, which keeps the toggling by exclusive or
    // correct.
    if (value) {
        on = value->getLong();
    } else if (tag_EXTParamInfo* param = ECOfindParamNum(info, 1); param && param->value) {
        EXTfldval given(param->value);
        on = given.getLong();
    }
    m_checkValue = on != 0 ? 1 : 0;
    dataChanged(true);
    return true;
}

bool CheckBox::getPrimaryData(EXTCompInfo* info)
{
    EXTfldval value;
    value.setLong(m_checkValue & 1);
    ECOaddParam(info, &value, 0, fftInteger, 0, 0, 0);
    return true;
}

void CheckBox::newObjectDefaults(qlong)
{
    setBackColor(kColorButtonFace, false);
    WNDborderStruct border {};
    border.pen.width = 1;
    WNDsetBorderSpec(m_window, &border, 1);
}

} // namespace fields
