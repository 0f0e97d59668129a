#pragma once

// Reading a date from text by a date format (EXTcheckdate, declared in
// tulbmain/datestamp.h).

#include "tulbmain/datestamp.h"

// The year that two-digit years of the subtype count from: 1900 for
// subtype 0, 1980 for 1, 2000 for 2 (255 counts as 4, then modulo 8);
// any other subtype takes the format's pivot year, else 1980.
qshort datePivotYear(qshort subtype, qshort formatPivotYear);
