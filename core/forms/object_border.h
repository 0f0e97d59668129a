#pragma once

// The window border of a form object: made from the attribute row's border
// type (column 42), pen colour (column 31) and line style (column 19) when
// the object is created, and changed later by the border-type property and
// by text styles.

#include "common/qtypes.h"
#include "tulbgui/borders.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/win_user.h"

class lsttype;

// Attribute row columns of the border.
using tulb_form::kAttrBorderColour;
using tulb_form::kAttrBorderLineStyle;
using tulb_form::kAttrBorderType;

// The border that the object's window is made with.
WNDborderStruct objectBorder(qshort type, qulong penColour, qlong lineStyle);
// The same from an attribute row (a single-row list).
WNDborderStruct objectBorderOf(lsttype& attributes);
// Sets the window's border type, with redraw; an unchanged type does
// nothing. Shadow (8) also sets values 1 and 2 to 2 and value 4 to the
// shadow colour; the ring types (4, 5) set values 1, 2 and 3 to 2.
void setBorderType(HWND window, qshort type);
// Sets the border pen's colour, with redraw.
void setBorderColour(HWND window, qulong colour);
