#pragma once

// Where the method executive's copy of the value library differs. The
// executive compiles these sources with VX_EXECUTIVE_BUILD defined and
// provides the functions below; tulbmain's build never calls them.
//
// FIXME: the executive's build provides these when it is built; its
// operand slots (a cell followed by a display text and a format text) and
// its native kinds 8 and 12 plug in here.

#ifdef VX_EXECUTIVE_BUILD

#include "common/qtypes.h"

class strxxx;
struct fldval;

// Significant digits of a floating number's text: the executive's rounding
// setting (tulbmain uses 12).
qshort executiveRoundingDigits();
// The text of a value where the executive has its own: a slot's display
// text, "1"/"0" for an item reference, a constant's text. False when the
// ordinary rules apply.
bool executiveValueText(fldval& value, strxxx& out);
// The number of a constant (type 35); false when the ordinary rules apply.
bool executiveConstantValue(const fldval& value, double& number);
// Whether an executive value (kinds 8 and 12) is empty.
bool executiveValueIsEmpty(fldval& value);

#endif
