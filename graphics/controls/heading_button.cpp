// List heading buttons: the visual style's header item, or the classic
// raised (or pressed) face.

#include "tulbgui/control_drawing.h"

#include "../drawing/drawing_internal.h"
#include "button_colors.h"
#include "theme_states.h"
#include "tulbgui/theme.h"

void GDIdrawHeadingButton(void* dcv, qrect* rect, qcol frame, qcol face, qulong flags)
{
    const HDC dc = gdi::asDc(dcv);
    if (!dc || !rect || gdi::optionClickOn())
        return;
    qrect button = *rect;
    if (!(flags & kButtonNoTheme)
        && WNDdrawThemeControl(nullptr, dc, kThemeHeaderItem, controls::headingThemeState(flags), &button))
        return;
    try {
        const controls::ButtonColors colors(dc, frame, 0, face, face, 0);
        controls::fillRect(dc, colors.faceBrush, button);
        if (flags & kButtonPressed) {
            controls::frameRect(dc, colors.darkBrush, button);
            return;
        }
        controls::topLeftSides(dc, colors.edge1, button);
        controls::bottomRightSides(dc, colors.edge2, button);
        controls::bottomRightSides(dc, colors.edge3, controls::inset(button, 1));
    } catch (...) {
        // Out of memory: the button stays undrawn.
    }
}
