#pragma once

// Highlighting of selected text: the highlight fill and the text colour
// to draw the selected text in.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Highlights the rectangle and sets the text colour to the highlighted
// text colour (colour-table index 14). The colour argument is not used.
VX_EXPORT void GDIhiliteTextStart(void* dc, qrect* rect, qulong unused);
// Outside option-click mode fills the rectangle in the highlight colour
// (index 13) when textColor is the highlighted text colour (index 14), else
// in the button face colour (index 51); then sets the text colour to
// textColor.
VX_EXPORT void GDIhiliteTextStartEx(void* dc, qrect* rect, qulong unused, qulong textColor);
// Nothing to undo here.
VX_EXPORT void GDIhiliteTextEnd(void* dc, qrect* rect, qulong color);
