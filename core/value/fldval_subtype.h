#pragma once

// The subtype a value stores for a subtype it is given: the default
// subtype is stored as 0.

#include "tulbmain/fldval.h"

inline qbyte storedSubtype(qshort subtype)
{
    return subtype == kSubtypeDefault ? 0 : static_cast<qbyte>(subtype);
}
