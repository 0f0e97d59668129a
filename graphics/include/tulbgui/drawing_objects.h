#pragma once

// Pens, brushes, stock objects and the shared device contexts of the
// graphics layer. Objects made here are released with GDIdeleteObject.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Pen patterns with a meaning of their own; 18 and 20 to 26 are dash
// patterns that the line and frame services draw themselves.
constexpr qushort kGDIpatternNoPen = 15;
constexpr qushort kGDIpatternGrey = 16;
constexpr qushort kGDIpatternDotted = 19;
// Fill patterns of GDIcreateBrush: 0 to 31.
constexpr int kGDIpatternCount = 32;
// Slots of GDIgetStockBrush and GDIgetStockPen: 0 to 9.
constexpr int kGDIstockCount = 10;

VX_EXPORT void* GDIcreatePen(qpen* pen);
VX_EXPORT void* GDIcreatePen(int width, qulong color, qushort pattern);
// A pattern brush of fill pattern 0 to 31: 1 bits in the context's text
// colour, 0 bits in its background colour. Null for other indexes.
VX_EXPORT void* GDIcreateBrush(qushort index);
// Null does nothing. Pens and brushes are deleted; fonts from the cache go
// back to it; any other object is deleted.
VX_EXPORT void GDIdeleteObject(void* object);
// The previously selected object.
VX_EXPORT void* GDIselectObject(void* dc, void* object);

// Stock slots: brushes 0 to 4 are the fill patterns 1, 17, 16, 18 and 0;
// 6 a white and 7 a black pen, solid and one pixel wide; 5, 8 and 9 and
// any other index give null. Both read the same table.
VX_EXPORT void* GDIgetStockBrush(int index);
VX_EXPORT void* GDIgetStockPen(int index);

// The shared temporary memory context.
VX_EXPORT void* GDIgetTempDC();
// A memory context compatible with the measuring context; the previous
// palette comes back in *previousPalette when the application palette is
// selected (palette mode), else null.
VX_EXPORT void GDIcreateScreenDC(void** dc, void** previousPalette);
VX_EXPORT void GDIdeleteScreenDC(void* dc, void* previousPalette);
