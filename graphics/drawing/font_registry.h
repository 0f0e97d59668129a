#pragma once

// The process-wide registry of font names. A qfnt names its font by the
// 1-based index of its name here; the registry only grows, so numbers stay
// valid until the graphics layer is shut down.

#include "common/qtypes.h"

namespace gdi {

// The number of a name, registering it when it is new. Names of 48
// characters or more give 1 without being registered; 0 when the registry
// cannot grow (the entries already registered stay as they are).
qshort registerFontName(const qchar* name, int length);
// The registered name of a number; false for 0 or an unknown number.
bool registeredFontName(qshort number, const qchar*& name, int& length);
// Frees the registry (at the last GDI_term).
void clearFontRegistry();

} // namespace gdi
