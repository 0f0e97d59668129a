#pragma once

// Numbers and text: strx and valx convert between doubles and text, the
// helpers below compare and round reals, and the process-wide decimal point
// and thousands separator follow the locale.

#include "common/qtypes.h"
#include "tulbmain/value_api.h"

class strxxx;

// Decimal places that select the floating form of strx (and that valx
// reports for a text with an exponent).
constexpr qshort kFloatingPlaces = 24;

// ---------------------------------------------------------------------------
// Exported entries.

// The number as text in set 2. dp below 24: fixed with dp decimals ("?" for
// 1e100 and more). dp 24 or more: floating; digits negative selects the
// exponent form with -digits - 1 decimals, else up to digits significant
// digits (at most 15) in the shortest of plain or exponent form. The text is
// cut at the target's maximum; the decimal point is the locale's.
VX_VALUE_API void strx(double x, qshort dp, strxxx& out, qshort digits);
// The text as a number; dp receives the decimal places found (24 when an
// exponent was used). False, with x = 0, for a text that is not a number.
VX_VALUE_API qbool valx(const strxxx& text, double& x, qshort& dp);

// ---------------------------------------------------------------------------
// Internal operations of the value library (not exported).

// The sign of x: -1, 0 or 1; when dp is 9 or less, values within 1e-12 of 0
// count as 0.
qshort compareReal(double x, qshort dp);
// Rounded half away from zero to a whole number, clamped to
// -2147483647..2147483647 (NaN gives 0).
qlong roundLong(double x);
// Eight bytes from or to an address of any alignment, in machine order.
double readDouble(const void* source);
void writeDouble(double value, void* destination);

// The process-wide decimal point and thousands separator.
qchar numberDecimalPoint();
qchar numberThousandsSeparator();
// Reads them: the first two characters of string resource 712, then the
// first character of the thread locale's LOCALE_SDECIMAL and LOCALE_STHOUSAND
// where the locale answers. Runs when the library is loaded; a host or a
// test calls it again after switching the locale.
void numberSeparatorsInit();
