#pragma once

// Exports kept for callers written for other platforms; they do nothing.

#include "common/qtypes.h"
#include "vx/export.h"

class EXTfldval;

// Converting picture data into a value is done by the value library.
VX_EXPORT void GDIconvToVimoxPict(qbyte* data, qlong length, EXTfldval& value);
