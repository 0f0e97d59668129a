#pragma once

// Everything an external compiled with the desktop SDK uses.

#include "desktop/chrconv.h"
#include "desktop/dam_services.h"
#include "desktop/desktop_records.h"
#include "desktop/extfldval.h"
#include "desktop/host_api.h"
#include "desktop/params.h"
#include "desktop/resources.h"
#include "desktop/strxxx.h"
#include "desktop/zimbrel_table.h"

// Declares the exported entry procedure of an external; only this symbol
// leaves the library.
#define VX_DESKTOP_ENTRY(name)                                                                                         \
    extern "C" __attribute__((visibility("default"))) qlong name(                                                      \
        void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
