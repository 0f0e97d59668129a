#pragma once

// Region arithmetic on qrgn wrappers. Coordinates are those of the region;
// rectangles are inclusive. A wrapper without a region is the empty region;
// services that store into one make its region first.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// dst = a combined with b; dst may be a or b.
VX_EXPORT void GDIrgnAnd(qrgn* dst, qrgn* a, qrgn* b);
VX_EXPORT void GDIrgnDiff(qrgn* dst, qrgn* a, qrgn* b);
VX_EXPORT void GDIrgnOr(qrgn* dst, qrgn* a, qrgn* b);
VX_EXPORT void GDIrgnXor(qrgn* dst, qrgn* a, qrgn* b);
VX_EXPORT void GDIrgnCopy(qrgn* dst, qrgn* src);
// The bounding box, inclusive; (0, 0, -1, -1) for an empty region.
VX_EXPORT void GDIgetRgnBox(qrgn* rgn, qrect* box);
VX_EXPORT void GDIoffsetRgn(qrgn* rgn, int dx, int dy);
// The region becomes the inclusive rectangle.
VX_EXPORT void GDIsetRectRgn(qrgn* rgn, int left, int top, int right, int bottom);
VX_EXPORT void GDIsetRectRgn(qrgn* rgn, qrect* rect);
VX_EXPORT qbool GDIequalRgn(qrgn* a, qrgn* b);
VX_EXPORT qbool GDIptInRegion(qrgn* rgn, int x, int y);
VX_EXPORT qbool GDIptInRegion(qrgn* rgn, qpoint* point);
// True when any part of the inclusive rectangle lies in the region.
VX_EXPORT qbool GDIrectInRegion(qrgn* rgn, qrect* rect);

// New regions, freed with GDIdeleteRgn. Polygons are filled alternately;
// the rounded rectangle's coordinates go to the system as given.
VX_EXPORT qrgn* GDIcreatePolyRgn(qpoint* points, qshort count);
VX_EXPORT qrgn* GDIcreateRoundRectRgn(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
// Deletes the region and the wrapper; null does nothing.
VX_EXPORT void GDIdeleteRgn(qrgn* rgn);

// Drawing regions in a device context.
VX_EXPORT void GDIinvertRgn(void* dc, qrgn* rgn);
VX_EXPORT void GDIhiliteRgn(void* dc, qrgn* rgn);
VX_EXPORT void GDIframeRgn(void* dc, qrgn* rgn, void* brush);
VX_EXPORT void GDIfillRgn(void* dc, qrgn* rgn, void* brush);
