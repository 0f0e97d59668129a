#pragma once

// Simple effects on pixel maps and bitmaps. Each returns a new bitmap, to
// be deleted by the caller; null when the input is not a 24- or 32-bit map
// or bitmap, or memory runs out.

#include "tulbgui/gdi_types.h"
#include "tulbgui/pixmap.h"
#include "vx/export.h"

// Grey: 0.299 red + 0.587 green + 0.114 blue, truncated. The map is changed
// in place.
VX_EXPORT void* GDImakeGrayScale(HPIXMAP map);
// Each channel c becomes (k * level + c * (255 - level)) / 256 for the
// colour's channel k; 32-bit pixels only where their alpha is not 0. The
// map is changed in place.
VX_EXPORT void* GDImakeHilited(HPIXMAP map, qbyte level, qulong color);
// Pixels equal to `from` become `to`, every other pixel becomes `other`
// unless other is kColorDefault (kept). Unless noAlpha the result has alpha:
// alphaMatch for the replaced pixels, alphaOther for the rest.
VX_EXPORT void* GDIreplaceColors(
    void* bitmap, qulong from, qulong to, qbyte alphaMatch, qbyte alphaOther, qbool noAlpha, qulong other);
// Every non-zero alpha a becomes (255 - level) * a / 256.
VX_EXPORT void* GDIsetAlphaLevel(void* bitmap, qbyte level);
