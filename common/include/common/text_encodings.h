#pragma once

// The encodings of text in a file or a binary value (kUniType numbers), as
// methods and the data access modules name them. The web client's text
// converters (tulbgui, chr.h) and the desktop SDK's (chrconv.h) take the
// same numbers, so both take them from here.

#include "common/qtypes.h"

constexpr qshort kUniTypeAuto = 1500; // detect by byte order mark (reading only)
constexpr qshort kUniTypeUTF8 = 1501;
constexpr qshort kUniTypeUTF16BE = 1502;
constexpr qshort kUniTypeUTF16LE = 1503;
constexpr qshort kUniTypeUTF16 = 1504; // taken as little-endian
constexpr qshort kUniTypeUTF32BE = 1505;
constexpr qshort kUniTypeUTF32LE = 1506;
constexpr qshort kUniTypeUTF32 = 1507; // taken as little-endian
constexpr qshort kUniTypeNativeCharacters = 1508;
constexpr qshort kUniTypeBinary = 1509;
// 1510 is Windows code page 874; 1511 to 1519 are code pages 1250 to 1258.
constexpr qshort kUniTypeCodePageFirst = 1510;
constexpr qshort kUniTypeCodePageLast = 1519;
