#pragma once

// Pixel maps (HPIXMAP): a movable global memory block holding a packed
// device-independent bitmap: the 40-byte info header (little-endian: size
// 40, width, height, 1 plane, bits per pixel, no compression, image size,
// colour count), the colour table (2, 16 or 256 qColorEntry for 1, 4 and 8
// bits, none for deeper maps) and the rows bottom-up, each padded to a
// multiple of 4 bytes. The block holds one spare byte per row. A map of
// 2 MiB or more is a mapping of its own (vxGlobalAllocMapping); any map,
// wherever it was made, is freed with GDIdeleteHPIXMAP or GlobalFree.
//
// Device contexts and bitmaps are the drawing layer's handles, passed
// untyped.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"
#include "vx/win_types.h"

typedef HGLOBAL HPIXMAP;

struct HPIXMAPinfo {
    qlong width;
    qlong height;
    qulong colors; // colour table entries
    qulong bitsPerPixel;
};

// A zero-filled map, or null for a size below 1, a depth other than 1, 2,
// 4, 8, 16, 24 or 32, a map too large, or no memory. 2 bits become 4. With
// usePalette the colour table is filled from the application palette.
VX_EXPORT HPIXMAP GDIcreateHPIXMAP(qlong width, qlong height, qbyte bitsPerPixel, qbool usePalette);
// A map as GDIcreateHPIXMAP makes it without the palette, except that its
// pixels are left as the memory comes instead of zeroed: for a writer that
// sets every pixel of every row, such as a decoder, to whom zeroing a
// large map first costs a pass over all of it. The colour table, the
// padding at the end of each row and the spare bytes are zero.
VX_EXPORT HPIXMAP vxCreateHPIXMAPforWriter(qlong width, qlong height, qbyte bitsPerPixel);
VX_EXPORT void GDIdeleteHPIXMAP(HPIXMAP map);
// The first byte of the top row of the picture, which is the last row in
// memory; the next row down lies one padded row size lower. Null for a map
// that is not valid.
VX_EXPORT qbyte* GDIlockHPIXMAP(HPIXMAP map);
VX_EXPORT void GDIunlockHPIXMAP(HPIXMAP map);
// All zero for a map that is not valid.
VX_EXPORT void GDIgetHPIXMAPinfo(HPIXMAP map, HPIXMAPinfo* info);
// Copy colour table entries in or out; the count is cut to the entries
// that exist from the first index. Return the count copied.
VX_EXPORT qshort GDIsetColorEntries(HPIXMAP map, qshort first, qshort count, qColorEntry* entries);
VX_EXPORT qshort GDIgetColorEntries(HPIXMAP map, qshort first, qshort count, qColorEntry* entries);

// Draws the map (or its source part) at natural size at the destination's
// top-left corner, or stretched (halftone) to the destination.
VX_EXPORT void GDIdrawHPIXMAP(void* dc, HPIXMAP map, qrect* source, qrect* destination, qbool stretch);
// Two-colour copies at natural size: white where a pixel equals the colour
// (chisel: also where all three components are above 135), black elsewhere.
VX_EXPORT void GDIdrawHPIXMAPmask(void* dc, HPIXMAP map, qrect* destination, qcol color);
VX_EXPORT void GDIdrawHPIXMAPchisel(void* dc, HPIXMAP map, qrect* destination, qcol color);

// New maps of 24, 32 and 1 bits per pixel from a system bitmap.
VX_EXPORT HPIXMAP GDIbitmapToPIXMAP(void* bitmap);
VX_EXPORT HPIXMAP GDIalphaBitmapToPIXMAP(void* bitmap);
VX_EXPORT HPIXMAP GDIbitmapToMonoPIXMAP(void* bitmap);
// A new 32-bit DIB section with the map's pixels (other depths are
// widened); null when the map is not valid.
VX_EXPORT void* GDIalphaPixmapToBitmap(HPIXMAP map);
