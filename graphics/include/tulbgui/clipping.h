#pragma once

// Clipping of device contexts in logical coordinates with inclusive
// rectangles. While a child window is painted into its parent's context,
// the origin that the child paint saved is used and the clip stays inside
// the child's region.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

VX_EXPORT void GDIsetClipRect(void* dc, qrect* rect);
VX_EXPORT void GDIexcludeClipRect(void* dc, qrect* rect);
VX_EXPORT void GDIintersectClipRect(void* dc, qrect* rect);
VX_EXPORT void GDIunionClipRect(void* dc, qrect* rect);
// The clip box; right and bottom one beyond the last visible pixel.
VX_EXPORT void GDIgetClipRect(void* dc, qrect* rect);
// A null region removes the clip.
VX_EXPORT void GDIsetClipRgn(void* dc, qrgn* rgn);
// The region becomes the clip box.
VX_EXPORT void GDIgetClipRgn(void* dc, qrgn* rgn);
VX_EXPORT void GDIexcludeClipRgn(void* dc, qrgn* rgn);
VX_EXPORT void GDIunionClipRgn(void* dc, qrgn* rgn);
VX_EXPORT void GDIintersectClipRgn(void* dc, qrgn* rgn);
