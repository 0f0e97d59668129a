#pragma once

// Rounding and scaling of real numbers by decimal places.
//
// FIXME: tulbgui will export these two as GDIroundReal and GDInormReal with
// its geometry services; until then the value library carries its own copy
// under these internal names, and switches to the exported ones then.

#include "tulbgui/qtypes.h"

// Rounds half away from zero to places decimal places. Negative values
// round as the negation of their magnitude; below 10 places 1e-12 is added
// first so that values printed as ...5 round up; places -1 rounds to a whole
// number without scaling.
double roundRealToPlaces(double x, qshort places);
// x multiplied by 10 to the power (a - b); a == b changes nothing.
void scaleRealByPlaces(double& x, qshort a, qshort b);
// 10 to the power n, as exactly as a double allows (n may be negative).
double powerOfTen(qlong n);
