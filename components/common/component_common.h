#pragma once

// Code that every web component library carries: its own module handle,
// the font its fields start with, and the word scan. Compiled into each
// component library (component_common.cmake lists it), so that a component
// needs nothing but the web client's exports. The byte fill and move
// routines are the memory handle module's, which each component library
// also links as its own copy.

#include "common/qtypes.h"
#include "handles/handle.h"
#include "tulbgui/gdi_types.h"
#include "vx/win_types.h"

namespace components {

// The library's module: every resource and table call passes it.
HINSTANCE moduleHandle();

// Index of the first 32-bit word that equals value (wantEqual non-zero) or
// differs from it. A negative count scans backwards from pointer (the last
// word) and gives 0, -1, ...; no hit, a null pointer or count 0 give count.
qlong scanLongs(qshort wantEqual, qlong count, qulong value, const qulong* pointer);

// Packs size, extra line spacing, character set and pitch-and-family into
// the font and registers its name (a 0-terminated text).
void makeFont(qfnt& font, const char* name, qbyte size, qbyte pitchAndFamily, qbyte charset, qbyte extra);

// The font a field starts with until the form gives it its own: "MS Shell
// Dlg" 8, variable pitch, Swiss family.
const qfnt& defaultFieldFont();

} // namespace components
