#pragma once

// Fault injection for tests: make the Nth call of a kind fail the way the
// real call fails when its resource runs out.

#include "vx/export.h"
#include "vx/win_types.h"

enum VxFaultKind : uint32_t {
    VX_FAULT_ALLOC = 0, // GlobalAlloc, GlobalReAlloc, LocalAlloc
    VX_FAULT_FILE = 1, // CreateFileW, ReadFile, WriteFile
    VX_FAULT_SOCKET = 2, // socket calls of the platform layer
    VX_FAULT_KIND_COUNT = 3,
};

// The nth call from now (1 = the next) fails; 0 disarms. With every = TRUE
// every call from the nth on fails, as when memory has run out for good: a
// retry of the failed call (a smaller block, a second attempt) fails too, so
// a sweep of n over an operation reaches every failure path behind it.
VX_PLATFORM_API void vxFaultArm(uint32_t kind, uint32_t nth, BOOL every);
VX_PLATFORM_API void vxFaultDisarmAll(void);
// Failures injected for the kind since it was last armed or disarmed: 0
// after an operation means that the sweep has passed its last call.
VX_PLATFORM_API uint32_t vxFaultFailures(uint32_t kind);
// Counts a call of the kind; TRUE when this call must fail.
VX_PLATFORM_API BOOL vxFaultShouldFail(uint32_t kind);
