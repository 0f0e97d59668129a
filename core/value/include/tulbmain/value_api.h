#pragma once

// The export macro of the value library. tulbmain exports the value
// library's entries; the method executive compiles its own copy of the same
// sources with VX_EXECUTIVE_BUILD defined and exports none of them.

#include "vx/export.h"

#ifdef VX_EXECUTIVE_BUILD
#define VX_VALUE_API
#else
#define VX_VALUE_API VX_EXPORT
#endif
