#pragma once

// Decimal rounding and scaling of reals, shared by the value library and
// the number formatting of the executive.

#include "common/qtypes.h"
#include "vx/export.h"

// Rounds half away from zero to `places` decimals (negative places round to
// tens, hundreds, ...; -1 rounds to a whole number). Below 10 places 1e-12
// is added first, so that 1.005 stored as 1.00499999... rounds to 1.01.
VX_EXPORT double GDIroundReal(double value, qshort places);
// value *= 10 to the power (a - b).
VX_EXPORT void GDInormReal(double& value, qshort a, qshort b);
