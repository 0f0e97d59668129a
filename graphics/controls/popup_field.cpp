// A drop-down field: a two-pixel 3D frame with the drop-down button inside
// at the right.

#include "tulbgui/control_drawing.h"

#include "../drawing/drawing_internal.h"
#include "button_colors.h"
#include "tulbgui/colors.h"

namespace {

// Columns of the drop-down button inside the field's frame.
constexpr int kPopupButtonColumns = 17;

// The two-pixel 3D edge of window borders: sunken is shadow and highlight
// outside, dark shadow and 3D light inside; raised is highlight and dark
// shadow outside, 3D light and shadow inside.
void drawEdge(HDC dc, const qrect& rect, bool sunken)
{
    const COLORREF shadow = GDIgetRealColor(kColorButtonShadow);
    const COLORREF highlight = GDIgetRealColor(kColorEmbossLight);
    const COLORREF darkShadow = GDIgetRealColor(kColor3dDarkShadow);
    const COLORREF light = GDIgetRealColor(kColor3dLight);
    const controls::SolidPen outerTopLeft(dc, sunken ? shadow : highlight);
    const controls::SolidPen outerBottomRight(dc, sunken ? highlight : darkShadow);
    const controls::SolidPen innerTopLeft(dc, sunken ? darkShadow : light);
    const controls::SolidPen innerBottomRight(dc, sunken ? light : shadow);
    const qrect inner = controls::inset(rect, 1);
    controls::topLeftSides(dc, outerTopLeft.pen(), rect);
    controls::bottomRightSides(dc, outerBottomRight.pen(), rect);
    controls::topLeftSides(dc, innerTopLeft.pen(), inner);
    controls::bottomRightSides(dc, innerBottomRight.pen(), inner);
}

} // namespace

void GDIdrawSystemPopup(void* dcv, qrect* rect, qcol, qulong flags)
{
    const HDC dc = gdi::asDc(dcv);
    if (!dc || !rect)
        return;
    if (!gdi::optionClickOn()) {
        try {
            drawEdge(dc, *rect, (flags & kButtonPressed) != 0);
        } catch (...) {
            // Out of memory: the frame stays undrawn.
        }
    }
    qrect field = controls::inset(*rect, 2);
    qrect button { field.right - (kPopupButtonColumns - 1), field.top, field.right, field.bottom };
    GDIdrawComboButton(dc, &button, flags);
    field.right -= kPopupButtonColumns - 1;
    *rect = field;
}
