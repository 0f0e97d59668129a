#pragma once

// The date, time or date-and-time of a packed cell's data (stored types 8,
// 9 and 10), as the row's own reading makes it.

#include "common/qtypes.h"
#include "tulbmain/datestamp.h"

datestamptype readPackedDate(qbyte storedType, const qbyte* data);
