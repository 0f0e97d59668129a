#pragma once

// Start-up and shutdown of the graphics layer. Both are reference counted:
// only the first GDI_init and the GDI_term that brings the count back to 0
// do the work. GDI_init sets up the colour table and the font cache with
// its default font; the shared contexts, the fill patterns and the stock
// objects are made when first asked for. GDI_term frees them all and the
// font registry.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

VX_EXPORT void GDI_init(void* app, void* instance, void* mainWindow, GDIbmpCallbackProc iconProc);
VX_EXPORT void GDI_term();
