// The drop-down (or spin) button of a combo box: the visual style's button,
// or two classic rings with an arrow glyph.

#include "tulbgui/control_drawing.h"

#include "../drawing/drawing_internal.h"
#include "button_colors.h"
#include "theme_states.h"
#include "tulbgui/colors.h"
#include "tulbgui/theme.h"

namespace {

// Takes a size instead of inclusive corners, so left + width already is the excluded edge that
// FillRect expects.
void fillPixels(HDC dc, HBRUSH brush, int left, int top, int width, int height)
{
    const RECT area { left, top, left + width, top + height };
    FillRect(dc, &area, brush);
}

// A solid triangle whose base is size pixels long (odd), pointing in the
// flag's direction, centred in the button. The small glyph has size 5; the
// glyph of systems before the new look has size 7 and a bar beyond its tip.
void drawArrow(HDC dc, HBRUSH brush, const qrect& button, qulong direction, int size, bool bar, int shift)
{
    // On an inclusive rectangle these are one less than the pixel count: columns 0 to 16 give a
    // width of 16, and an upward glyph of size 5 then starts at column (16 - 4) / 2 = 6 and ends
    // at 10.
    const int width = button.right - button.left;
    const int height = button.bottom - button.top;
    const int half = size / 2; // rows after the base: the tip is row half
    switch (direction) {
    case kButtonArrowUp: {
        const int x = button.left + (width - (size - 1)) / 2 + shift;
        const int y = button.top + (height - size) / 2 + shift;
        // The tip comes first and each further row gains a pixel on both sides: size 5 gives rows
        // of 1, 3 and 5 pixels.
        for (int row = 0; row <= half; ++row)
            fillPixels(dc, brush, x + half - row, y + row, 2 * row + 1, 1);
        // One empty row stays between the bar and the tip.
        if (bar)
            fillPixels(dc, brush, x, y - 2, size, 1);
        break;
    }
    case kButtonArrowLeft: {
        const int x = button.left + (width - (half + 1)) / 2 + shift;
        const int y = button.top + (height - size) / 2 + shift;
        for (int column = 0; column <= half; ++column)
            fillPixels(dc, brush, x + column, y + half - column, 1, 2 * column + 1);
        if (bar)
            fillPixels(dc, brush, x - 2, y, 1, size);
        break;
    }
    case kButtonArrowRight: {
        const int x = button.left + (width - (half + 1)) / 2 + shift;
        const int y = button.top + (height - size) / 2 + shift;
        // Here the base comes first and the columns shrink towards the tip: size 5 gives heights
        // of 5, 3 and 1.
        for (int column = 0; column <= half; ++column)
            fillPixels(dc, brush, x + column, y + column, 1, size - 2 * column);
        if (bar)
            fillPixels(dc, brush, x + half + 2, y, 1, size);
        break;
    }
    // Takes the downward direction and every value without a case of its own.
    default: {
        const int x = button.left + (width - size) / 2 + shift;
        const int y = button.top + (height - (half + 1)) / 2 + shift;
        for (int row = 0; row <= half; ++row)
            fillPixels(dc, brush, x + row, y + row, size - 2 * row, 1);
        if (bar)
            fillPixels(dc, brush, x, y + half + 2, size, 1);
        break;
    }
    }
}

} // namespace

void GDIdrawComboButton(void* dcv, qrect* rect, qulong flags)
{
    const HDC dc = gdi::asDc(dcv);
    if (!dc || !rect || gdi::optionClickOn())
        return;
    qrect button = *rect;
    // The classic drawing below runs when the flags rule the theme out or the theme call reports
    // that it drew nothing.
    if (!(flags & kButtonNoTheme)
        && WNDdrawThemeControl(nullptr, dc, kThemeDropDownButton, controls::comboThemeState(flags), &button))
        return;
    try {
        // The default frame colour selects the system edge colours, and the flags are passed on
        // because their 0x2000 and 0x4000 bits rearrange the three edge pens.
        const controls::ButtonColors colors(dc, kColorDefault, 0, kColorButtonFace, kColorButtonFace, flags);
        int shift = 0;
        if (flags & kButtonPressed) {
            controls::frameRect(dc, colors.darkBrush, button);
            controls::fillRect(dc, colors.faceBrush, controls::inset(button, 1));
            // The glyph moves one pixel right and down with the pressed face.
            shift = 1;
        } else {
            // Unless the button is hot or unthemed, the outer top and left lines take the face
            // colour and so blend into the button.
            const COLORREF outer
                = (flags & (kButtonHot | kButtonNoTheme)) ? GDIgetRealColor(kColorEmbossLight) : colors.face;
            const controls::SolidPen outerPen(dc, outer);
            const qrect inner = controls::inset(button, 1);
            controls::topLeftSides(dc, outerPen.pen(), button);
            controls::bottomRightSides(dc, colors.edge2, button);
            controls::topLeftSides(dc, colors.edge1, inner);
            controls::bottomRightSides(dc, colors.edge3, inner);
            // The two rings take one pixel each, so the face starts two pixels in.
            controls::fillRect(dc, colors.faceBrush, controls::inset(button, 2));
        }
        if (flags & kButtonNoArrow)
            return;
        const qcol glyph = (flags & kButtonDisabled) ? kColorButtonShadow : kColorButtonText;
        const HBRUSH brush = CreateSolidBrush(GDIgetRealColor(glyph));
        if (!brush)
            return;
        // The small glyph goes without the bar; only the size 7 glyph has one.
        const bool small = gdi::systemNewLook() || (flags & kButtonSmallArrow);
        drawArrow(dc, brush, button, flags & kButtonArrowMask, small ? 5 : 7, !small, shift);
        // ButtonColors does not own this brush, and FillRect does not leave it selected, so it can
        // be deleted at once.
        DeleteObject(brush);
    } catch (...) {
        // Out of memory: the button stays undrawn.
    }
}
