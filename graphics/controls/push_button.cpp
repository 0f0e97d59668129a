// Push buttons: the visual style's push button, or the classic 3D button.

#include "tulbgui/control_drawing.h"

#include "../drawing/drawing_internal.h"
#include "button_colors.h"
#include "theme_states.h"
#include "tulbgui/theme.h"

namespace {

using controls::ButtonColors;

// Both rectangle functions below take their distance from here, which makes them exact inverses
// for the same style. Styles outside 1 to 5 leave the rectangle as it is.
int buttonInset(qshort style)
{
    if (style >= 1 && style <= 3)
        return 5;
    if (style == 4 || style == 5)
        return 2;
    return 0;
}

// The classic look of systems with the new look.
void drawClassic(HDC dc, const qrect& button, const ButtonColors& colors, qulong flags)
{
    const bool pressed = (flags & kButtonPressed) != 0;
    if (pressed && (flags & kButtonFlat)) {
        // Light and dark edges swapped instead of the pressed frame.
        controls::bottomRightSides(dc, colors.edge1, button);
        controls::topLeftSides(dc, colors.edge2, button);
        const qrect inner = controls::inset(button, 1);
        controls::fillRect(dc, colors.faceBrush, inner);
        // The fill covers the whole inner rectangle, so this edge has to be drawn after it.
        controls::topLeftSides(dc, colors.edge3, inner);
        return;
    }
    qrect ring = button;
    // The extra frame pushes everything else in by one pixel: for a button from 0 to 20 the ring
    // becomes 1 to 19, and a pressed face fills 2 to 18.
    if (pressed || (flags & kButtonDefault)) {
        controls::frameRect(dc, colors.frameBrush, ring);
        ring = controls::inset(ring, 1);
    }
    if (pressed) {
        controls::frameRect(dc, colors.darkBrush, ring);
        controls::fillRect(dc, colors.faceBrush, controls::inset(ring, 1));
        return;
    }
    controls::topLeftSides(dc, colors.edge1, ring);
    controls::bottomRightSides(dc, colors.edge2, ring);
    const qrect inner = controls::inset(ring, 1);
    controls::fillRect(dc, colors.faceBrush, inner);
    // Drawn after the fill, which would otherwise cover it. The inner ring has no top or left line
    // of its own, so the face reaches up to edge1 there.
    controls::bottomRightSides(dc, colors.edge3, inner);
}

// The look of systems before the new look: a frame with its corners left
// out, the face, and rings or a pressed shadow inside. The platform reports
// a new-look system, so this runs only where an older one is reported.
void drawLegacy(HDC dc, const qrect& button, const ButtonColors& colors, qulong flags)
{
    controls::horizontalLine(dc, colors.edge2, button.left + 1, button.right - 1, button.top);
    controls::horizontalLine(dc, colors.edge2, button.left + 1, button.right - 1, button.bottom);
    controls::verticalLine(dc, colors.edge2, button.left, button.top + 1, button.bottom - 1);
    controls::verticalLine(dc, colors.edge2, button.right, button.top + 1, button.bottom - 1);
    qrect inner = controls::inset(button, 1);
    controls::fillRect(dc, colors.faceBrush, inner);
    // A default button gets a second ring in the frame's pen, and the remaining edges move in by
    // one pixel.
    if (flags & kButtonDefault) {
        controls::topLeftSides(dc, colors.edge2, inner);
        controls::bottomRightSides(dc, colors.edge2, inner);
        inner = controls::inset(inner, 1);
    }
    // Returning here skips the raised rings; the pressed look is a single shadow line along the
    // top and left of the face.
    if (flags & kButtonPressed) {
        controls::topLeftSides(dc, colors.edge3, inner);
        return;
    }
    // The two rings lie at insets 0 and 1, which makes the raised edge two pixels wide.
    for (int ring = 0; ring < 2; ++ring) {
        const qrect sides = controls::inset(inner, ring);
        controls::topLeftSides(dc, colors.edge1, sides);
        controls::bottomRightSides(dc, colors.edge3, sides);
    }
}

} // namespace

void GDIinsetButtonRect(qrect* rect, qshort style)
{
    if (!rect)
        return;
    const int by = buttonInset(style);
    *rect = controls::inset(*rect, by);
}

// Nothing is clamped in either direction, so this restores even a rectangle that
// GDIinsetButtonRect turned inside out.
void GDIinflateButtonRect(qrect* rect, qshort style)
{
    if (!rect)
        return;
    const int by = buttonInset(style);
    *rect = controls::inset(*rect, -by);
}

void GDIdrawSystemPushButton(
    void* dcv, qrect* rect, qcol frame, qushort pattern, qcol face, qcol background, qcol, qulong flags)
{
    const HDC dc = gdi::asDc(dcv);
    if (!dc || !rect)
        return;
    // The drawing needs the full button, so it is copied before the caller's rectangle is
    // overwritten with the content area. That happens ahead of every drawing decision, so the
    // caller gets the content area even if nothing is drawn. A button from 0 to 20 gives 3 to 17,
    // or 4 to 18 when pressed.
    qrect button = *rect;
    const int shift = (flags & kButtonPressed) ? 1 : 0;
    qrect content = controls::inset(button, 3);
    content.left += shift;
    content.top += shift;
    content.right += shift;
    content.bottom += shift;
    *rect = content;

    if (gdi::optionClickOn())
        return;
    if (!(flags & kButtonNoTheme)
        && WNDdrawThemeControl(nullptr, dc, kThemePushButton, controls::pushButtonThemeState(flags), &button))
        return;
    try {
        const ButtonColors colors(dc, frame, pattern, face, background, flags);
        // Both looks use the same colour set, which restores the context when this block ends.
        if (gdi::systemNewLook())
            drawClassic(dc, button, colors, flags);
        else
            drawLegacy(dc, button, colors, flags);
    } catch (...) {
        // Out of memory: the button stays undrawn.
    }
}

// The face also serves as the background, with pattern 0. As in the function it calls, rect comes
// back as the content area.
void GDIdraw3dPushButton(void* dc, qrect* rect, qcol frame, qcol face, qulong flags)
{
    GDIdrawSystemPushButton(dc, rect, frame, 0, face, face, 0, flags);
}

// Passes on the same arguments as GDIdraw3dPushButton, so the two draw alike.
void GDIdrawSystem3dPushButton(void* dc, qrect* rect, qcol frame, qcol face, qulong flags)
{
    GDIdrawSystemPushButton(dc, rect, frame, 0, face, face, 0, flags);
}
