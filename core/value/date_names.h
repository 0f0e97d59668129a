#pragma once

// The process-wide name table: localised day and month names, AM/PM,
// yes/no and the like (see dateName in tulbmain/datestamp.h). An entry
// holds text of its own when the locale supplied one; otherwise its string
// resource answers.

#include "tulbmain/datestamp.h"
#include "tulbmain/strxxx.h"

// Stores a text of the locale into an entry; an empty text leaves the
// entry as it is. False when memory runs out (the entry stays empty, so the
// resource text answers).
bool dateNameTableSet(qshort entry, const qchar* text, qlong length);
