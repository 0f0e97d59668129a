#pragma once

// Bitmaps, masks, alpha drawing, palettes and cursors. Bitmaps, masks,
// palettes and cursors are the drawing layer's objects, passed untyped. A
// mask is a 1-bit bitmap in which a set bit (white) is a transparent pixel.
// Rectangles are inclusive. Drawing services draw nothing in option-click
// mode.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Creation and selection. 1 bit gives a monochrome bitmap, 32 bits a
// bottom-up 32-bit DIB section on 16- and 24-bit screens (else a plain
// 32-bit bitmap), any other depth a bitmap compatible with the context (or
// the screen). Null when the system refuses.
VX_EXPORT void* GDIcreateBitmap(qlong width, qlong height, int bitsPerPixel, void* dc);
VX_EXPORT void* GDIcreateBitmapEx(qlong width, qlong height, int bitsPerPixel, void* dc);
VX_EXPORT void GDIdeleteBitmap(void* bitmap);
VX_EXPORT void GDIdeleteBitmapMask(void* mask);
// The existing mask when one is given, else a new blank 1-bit bitmap one
// pixel wider and higher than the rect (or the bitmap). The flag is unused.
VX_EXPORT void* GDIcreateBitmapMask(void* bitmap, void* mask, qrect* rect, qbool flag);
VX_EXPORT void* GDIcreateBitmapChisel(void* bitmap, void* mask, qrect* rect);
// Removes the context's clip region, selects the bitmap and returns the
// previous one.
VX_EXPORT void* GDIselectBitmap(void* dc, void* bitmap);
// Copies the source area (the size of the mask rect) into the mask at the
// mask rect: pixels of the colour become white (transparent), others black.
VX_EXPORT void GDImakeMask(void* sourceDc, qrect* maskRect, void* mask, qrect* sourceRect, qcol color);
// A new mask of width x height made from the area at (0, 0).
VX_EXPORT void* GDImaskFromBitmap(void* sourceDc, qlong width, qlong height, qcol color);

// Drawing. Without stretch the destination is the source's size at the
// destination's top-left, and the destination rect is set to it.
VX_EXPORT void GDIdrawBitmap(void* dc, void* bitmap, void* mask, qrect* source, qrect* destination, qbool stretch);
// Draws a 32-bit bitmap by its per-pixel alpha; false without alpha
// support or in option-click mode (callers then draw without alpha).
VX_EXPORT qbool GDIdrawAlphaBitmap(void* dc, void* bitmap, qrect* source, qrect* destination, qbool stretch);
VX_EXPORT qbool GDIhasAlphaSupport();
VX_EXPORT void GDIcopyBits(void* sourceDc, void* destinationDc, qrect* source, qrect* destination, qbool stretch);
// The embossed look of a disabled picture: black pixels in button
// highlight one pixel right and down, then in button shadow in place. The
// destination rect is set to the area drawn, right and bottom one beyond.
VX_EXPORT void GDIdrawBitmapChisel(void* dc, void* bitmap, qrect* source, qrect* destination, qbool stretch);
// Overlays a checkerboard of the colour (over the bitmap's black pixels
// when a bitmap is given).
VX_EXPORT void GDIhiliteBitmap(void* dc, void* bitmap, qrect* source, qrect* destination, qcol color, qbool stretch);
// The library carries no icons: nothing is drawn; always true.
VX_EXPORT qbool GDIdrawIcon(void* dc, qlong iconId, qrect* rect, qbyte unused, qbool draw);
VX_EXPORT GDIbmpCallbackProc GDImakeBmpCallback(GDIbmpCallbackProc proc, void* data);

// Cursors of the system cursor size from a colour bitmap and a mask: the
// colour shows where the mask is black; white in the mask is transparent.
VX_EXPORT void* GDIcreateCursor(qpoint* hotSpot, void* colorBitmap, void* maskBitmap);
VX_EXPORT void GDIdeleteCursor(void* cursor);

// Palettes of qColorEntry (blue, green, red, flags).
VX_EXPORT void* GDIcreatePalette(qshort count, qColorEntry* entries);
VX_EXPORT void GDIdeletePalette(void* palette);
VX_EXPORT qshort GDIsetPaletteEntries(void* palette, qshort first, qshort count, qColorEntry* entries);
VX_EXPORT qshort GDIgetPaletteEntries(void* palette, qshort first, qshort count, qColorEntry* entries);
VX_EXPORT void GDIanimatePalette(void* palette, qshort first, qshort count, qColorEntry* entries);
// Sends the palette to the window (message 1025, wParam 30013); the low
// byte of the answer.
VX_EXPORT qbool GDIsetPalette(void* window, void* palette);
