/*
 * Turns presses on a rectangle into clicks and shows them by inverting what is on the screen. A
 * button press takes the mouse capture, moves under capture switch the inversion as the pointer
 * leaves and returns, and the release sends a click only if the area is still inverted. The
 * inverted bit in m_areaFlags therefore decides both the look and the click, and it is kept up
 * even when highlighting is off.
 */
#include "button_area.h"

#include <array>
#include <optional>

#include "component_tables.h"
#include "field_catalogue.h"
#include "property_rows.h"
#include "tulbgui/borders.h"
#include "tulbgui/drawing.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/extfldval.h"
#include "vx/win_user.h"

namespace fields {

namespace {

using components::kTypeCharacter;
using components::propertyRow;

constexpr qshort kPropNoHighlight = -459;
constexpr qulong kExStyleTransparent = 0x60000;
constexpr qbyte kNoHighlight = 0x01;
constexpr qbyte kInverted = 0x02;

// Whether the press in progress began with a double click; one press is in
// progress at a time on the user-interface thread.
bool g_lastPressWasDouble = false;

} // namespace

ButtonArea::ButtonArea(HWND window)
    : FieldObject(window, kButtonArea)
{
    m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateDesignName);
}

void ButtonArea::init()
{
    FieldObject::init();
    // The present style is read first so that its other bits survive.
    WNDsetWindowLong(m_window, GWL_EXSTYLE, WNDgetWindowLong(m_window, GWL_EXSTYLE) | kExStyleTransparent);
    WNDborderStruct border {};
    // The border is read before it is set so that only the colour of its pen changes.
    WNDgetBorderSpec(m_window, &border);
    border.pen.color = kColorDefault;
    WNDsetBorderSpec(m_window, &border, 1);
    m_areaFlags = 0;
}

void ButtonArea::setInverted(bool on, bool flash)
{
    // Without highlighting the bit still follows the pointer, because mouse reads it at the
    // release to decide on the click.
    if (m_areaFlags & kNoHighlight) {
        m_areaFlags = static_cast<qbyte>((m_areaFlags & ~kInverted) | (on ? kInverted : 0));
        return;
    }
    // Inverting twice restores the pixels, so a second call for the same state would wipe out the
    // highlight.
    if (on == inverted())
        return;
    HDC dc = WNDstartDraw(m_window);
    qrect client {};
    WNDgetClientRect(m_window, &client);
    m_areaFlags = static_cast<qbyte>((m_areaFlags & ~kInverted) | (on ? kInverted : 0));
    GDIinvertRect(dc, &client);
    // A flash leaves the area not inverted, both in the flags and on the screen.
    if (on && flash) {
        WNDdelay(200);
        m_areaFlags = static_cast<qbyte>(m_areaFlags & ~kInverted);
        GDIinvertRect(dc, &client);
    }
    WNDendDraw(m_window, dc);
}

bool ButtonArea::paint(HWND window, WNDpaintStruct* paintState)
{
    // A repaint during a press has to apply the inversion again, since the bit says it is showing.
    if (inverted() && !(m_areaFlags & kNoHighlight)) {
        qrect client {};
        WNDgetClientRect(window, &client);
        GDIinvertRect(paintState->dc, &client);
    }
    return true;
}

// The button area's properties, in the order wobrel lists them (it lists
// no common rows); the cursor is the field base's.
constexpr components::PropertyRow<ButtonArea> ButtonArea::kPropertyRows[] = {
    { .row = propertyRow(kPropNoHighlight, 5037, kTypeCharacter, 0x400000),
        .read = [](ButtonArea& area, EXTfldval& value) -> qlong {
            value.setLong(area.m_areaFlags & kNoHighlight);
            return fftInteger;
        },
        .write = [](ButtonArea& area, EXTfldval& value) -> qlong {
            // Only the low bit counts.
            const bool on = (value.getLong() & 1) != 0;
            area.m_areaFlags = static_cast<qbyte>((area.m_areaFlags & ~kNoHighlight) | (on ? kNoHighlight : 0));
            return 1;
        } },
    { .row = propertyRow(kPropBorderType, 0, components::kTypeBuiltIn, 0x800000), .passOn = true },
    { .row = propertyRow(kPropCursor, 4005), .passOn = true },
};

std::span<ECOproperty> buttonAreaProperties()
{
    return components::reportedTable<ButtonArea>();
}

// Set without a value turns the flag off.
qlong ButtonArea::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // Messages the rows leave unanswered go on to the base class.
    if (const std::optional<qlong> answer = components::answerProperty<ButtonArea>(
            kPropertyRows, *this, message, info, { .writeEmptyWithoutValue = true }))
        return *answer;
    return FieldObject::propertyMessage(message, wParam, lParam, info);
}

bool ButtonArea::mouse(HWND window, qlong message, qkey*, qpoint* point)
{
    if (isInactive() || window != m_window || !point)
        return false;
    switch (message) {
    case WM_MOUSEMOVE: {
        // Without the capture no press is in progress here, and the move is left to others.
        if (!WNDhasCapture(window, kWNDcaptureMouse))
            return false;
        qrect client {};
        WNDgetClientRect(window, &client);
        // All four edges count as inside: with left 0 and right 99, x = 99 still hits.
        const bool in = point->x >= client.left && point->x <= client.right && point->y >= client.top
            && point->y <= client.bottom;
        setInverted(in, false);
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The capture keeps moves and the release coming to this window after the pointer has left
        // it.
        WNDsetCapture(window, kWNDcaptureMouse);
        // The release message does not tell a double click from a single one, so the kind is noted
        // now.
        g_lastPressWasDouble = message == WM_LBUTTONDBLCLK;
        if (!inverted())
            setInverted(true, false);
        return true;
    case WM_LBUTTONUP:
        if (!WNDhasCapture(window, kWNDcaptureMouse))
            return false;
        WNDreleaseCapture(kWNDcaptureMouse);
        // If the pointer was outside at the last move, the press ends without a click. Capture and
        // inversion are both gone before sendClick, so whatever the click sets off finds the press
        // finished.
        if (inverted()) {
            setInverted(false, false);
            sendClick(g_lastPressWasDouble ? 2 : 1);
        }
        return true;
    default:
        return false;
    }
}

bool ButtonArea::key(HWND, qlong message, qkey* key)
{
    if (message != WM_KEYDOWN || !key)
        return false;
    if (key->getVChar() != vcReturn && key->getVChar() != vcEnter)
        return false;
    // A key sends a single click and does not touch the inversion.
    sendClick(1);
    return true;
}

void ButtonArea::newObjectDefaults(qlong)
{
    // Unlike init, this starts from an empty border, so whatever was set before is replaced.
    WNDborderStruct border {};
    border.pen.width = 1;
    border.pen.color = kColorDefault;
    WNDsetBorderSpec(m_window, &border, 1);
}

} // namespace fields
