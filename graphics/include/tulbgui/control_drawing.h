#pragma once

// The parts of standard controls in the look of the platform: push buttons,
// list heading buttons, the drop-down button of a combo box and a drop-down
// field. Each first tries the visual style and otherwise draws the classic
// 3D look from one colour set. Rectangles are inclusive; colours are
// colour values (qcol). Nothing is drawn in option-click mode.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Button flags (the flags argument of the button operations).
constexpr qulong kButtonPressed = 0x1;
constexpr qulong kButtonDefault = 0x2; // push buttons; the combo style of a drop-down button;
                                       // sorted for heading buttons
constexpr qulong kButtonNoArrow = 0x4; // drop-down button without its glyph
constexpr qulong kButtonFlat = 0x8; // a pressed flat button swaps its light and dark edges
constexpr qulong kButtonDisabled = 0x10;
constexpr qulong kButtonNoAnimate = 0x80; // with kButtonDefault: no default-animating state
constexpr qulong kButtonArrowUp = 0x100; // arrow direction; none of them: down
constexpr qulong kButtonArrowLeft = 0x200;
constexpr qulong kButtonArrowRight = 0x300;
constexpr qulong kButtonArrowMask = 0x300;
constexpr qulong kButtonSmallArrow = 0x1000; // the small glyph even before the new look
constexpr qulong kButtonHot = 0x2000;
constexpr qulong kButtonNoTheme = 0x4000;
constexpr qulong kButtonAnimate = 0x10000; // with kButtonDefault, without kButtonNoAnimate

// Move all four sides in (or out) by 5 pixels for styles 1 to 3 and by 2
// for styles 4 and 5; other styles leave the rectangle alone.
VX_EXPORT void GDIinsetButtonRect(qrect* rect, qshort style);
VX_EXPORT void GDIinflateButtonRect(qrect* rect, qshort style);

// A push button from a frame colour, a fill pattern (0 to 31) and a face
// and background colour; the rectangle becomes the content area: inset by
// 3 on every side, moved one pixel right and down when pressed.
VX_EXPORT void GDIdrawSystemPushButton(
    void* dc, qrect* rect, qcol frame, qushort pattern, qcol face, qcol background, qcol unused, qulong flags);
// A push button of pattern 0 with the face colour as face and background.
VX_EXPORT void GDIdraw3dPushButton(void* dc, qrect* rect, qcol frame, qcol face, qulong flags);
VX_EXPORT void GDIdrawSystem3dPushButton(void* dc, qrect* rect, qcol frame, qcol face, qulong flags);
// A list heading button; kButtonDefault marks a sorted column.
VX_EXPORT void GDIdrawHeadingButton(void* dc, qrect* rect, qcol frame, qcol face, qulong flags);
// The drop-down (or spin) button with its arrow.
VX_EXPORT void GDIdrawComboButton(void* dc, qrect* rect, qulong flags);
// A drop-down field: a two-pixel 3D frame (sunken when pressed), the
// drop-down button in the rightmost 17 columns inside it; the rectangle
// becomes the area left of the button.
VX_EXPORT void GDIdrawSystemPopup(void* dc, qrect* rect, qcol unused, qulong flags);
