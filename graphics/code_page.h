#pragma once

// Code page conversions: the Windows code pages 874 and 1250 to 1258
// (file encoding constants 1510 to 1519) and the system's native code page
// (1508).

#include "tulbgui/chr.h"

// Byte -> code point table of a code page constant, null for other values.
const uint16_t* codePageTable(qshort uniType);

// Byte for a code point in a code page constant 1510-1519: '.' where the
// code page has none.
qbyte codePageByteOf(qshort uniType, qchar codePoint);
