#pragma once

// Drawing primitives on device contexts: lines, frames and fills of
// inclusive rectangles, rounded rectangles, ellipses and polygons, focus
// and highlight, flood fill; the drawing mode and resolution of a context;
// option-click mode, in which nothing is drawn and text goes to a
// procedure instead.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Lines and outlines with the context's current pen. Dash-pattern pens
// are drawn pixel by pixel; a one-pixel line includes its end point.
VX_EXPORT void GDIlineTo(void* dc, int x, int y);
VX_EXPORT void GDIframeRect(void* dc, qrect* rect);
VX_EXPORT void GDIframeRoundRect(void* dc, qrect* rect, int cornerWidth, int cornerHeight);
VX_EXPORT void GDIframeEllipse(void* dc, qrect* rect);
VX_EXPORT void GDIframePoly(void* dc, qpoint* points, qshort count);

// Fills without outline.
VX_EXPORT void GDIfillRect(void* dc, qrect* rect, void* brush);
// As GDIfillRect; on a device that is not a display with a scaled mapping
// mode, a pattern brush is drawn through a bitmap.
VX_EXPORT void GDIfillRectEx(void* dc, qrect* rect, void* brush);
VX_EXPORT void GDIfillRoundRect(void* dc, qrect* rect, int cornerWidth, int cornerHeight, void* brush);
VX_EXPORT void GDIfillEllipse(void* dc, qrect* rect, void* brush);
// With the context's current brush.
VX_EXPORT void GDIfillPoly(void* dc, qpoint* points, qshort count);

VX_EXPORT void GDIinvertRect(void* dc, qrect* rect);
// Fills with the highlight colour and keeps the context's text colour.
VX_EXPORT void GDIhiliteRect(void* dc, qrect* rect);
VX_EXPORT void GDIdrawFocusRect(void* dc, qrect* rect);
// Fills the connected area of the given colour around (x, y).
VX_EXPORT void GDIfloodFill(void* dc, int x, int y, qcol color);

// Drawing mode of lines (ROP2); the previous mode.
VX_EXPORT qdmd GDIsetDrawingMode(void* dc, qdmd mode);
// Pixels per inch of the device in the context's logical units.
VX_EXPORT void GDIgetDeviceDPI(void* dc, int* x, int* y);
// Kept for callers written for other platforms; they do nothing here.
VX_EXPORT void GDIflushDC(void* dc);
VX_EXPORT void GDIsetDeviceDPI(void* dc, int x, int y);
// The library's version text; its length.
VX_EXPORT qshort GDIreadVersion(qchar* text, qshort max);

// Option-click mode.
VX_EXPORT void GDIgetOptionClick(GDIoptionClickProc* proc, qbool* on);
VX_EXPORT qbool GDIisOptionClick();
VX_EXPORT void GDIsetOptionClick(GDIoptionClickProc proc, qbool on);
VX_EXPORT GDIoptionClickProc GDImakeOptionClickProc(GDIoptionClickProc proc, void* unused);
VX_EXPORT void GDIdisposeOptionClickProc(GDIoptionClickProc proc);

// A counter of unfinished flushes: false adds one, true takes one away.
VX_EXPORT void GDIsetFlush(qbool done);
