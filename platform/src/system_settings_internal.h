#pragma once

// The system version as the layer reports it, for the version functions.

#include "vx/win_types.h"

namespace vx {

struct SystemVersion {
    DWORD major = 5;
    DWORD minor = 1;
    DWORD build = 0;
    const char16_t* servicePack = u"";
    WORD servicePackMajor = 0;
};

SystemVersion systemVersion();

} // namespace vx
