#pragma once

// State of the graphics layer shared by the drawing, font and geometry
// services inside the library: what GDI_init found and made.

#include "tulbgui/gdi_types.h"
#include "vx/win_gdi.h"

namespace gdi {

struct GdiState {
    int initCount = 0;
    void* app = nullptr;
    void* instance = nullptr;
    GDIbmpCallbackProc iconProc = nullptr;
    int bitsPerPixel = 32;
    bool newLook = true; // system major version above 3
    bool version6 = false; // system major version above 5
    bool segoeFound = false; // "Segoe UI" exists on a version-6 system
    HDC measureDc = nullptr; // measuring context (fonts, resolutions)
    HDC tempDc = nullptr; // temporary context handed out by GDIgetTempDC
    // The image library loaded by name for alpha blending, and its entry;
    // both null when the system offers none (alpha drawing then fails).
    HMODULE imageLibrary = nullptr;
    using AlphaBlendProc = BOOL (*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
    AlphaBlendProc alphaBlend = nullptr;
};

GdiState& state();

// The measuring context; made on demand when the layer is not started, so
// that measuring and scaling work before GDI_init.
HDC measureDc();
HDC tempDc();

// Horizontal and vertical pixels per inch of a context (96 without one).
int dpiX(HDC dc);
int dpiY(HDC dc);

// System version flags, read once.
bool systemNewLook();
bool systemVersion6();

} // namespace gdi
