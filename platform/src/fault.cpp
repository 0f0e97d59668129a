/*
 * Injects failures into chosen kinds of calls by counting them down. vxFaultArm sets the count,
 * and each vxFaultShouldFail of that kind uses up one until the nth reports a failure. With every
 * set, the later ones fail too, until the kind is armed again or disarmed.
 */
#include "vx/fault.h"

#include <atomic>

namespace {

struct FaultCounter {
    std::atomic<uint32_t> remaining { 0 }; // calls until the failing one; 0 = disarmed
    std::atomic<bool> every { false };
    std::atomic<bool> tripped { false };
    std::atomic<uint32_t> failures { 0 }; // failures injected since the last arming
};

FaultCounter g_faults[VX_FAULT_KIND_COUNT];

} // namespace

void vxFaultArm(uint32_t kind, uint32_t nth, BOOL every)
{
    if (kind >= VX_FAULT_KIND_COUNT)
        return;
    g_faults[kind].tripped = false;
    g_faults[kind].failures = 0;
    g_faults[kind].every = every != FALSE;
    // Stored last, so a thread that sees the new count also sees the settings above. An nth of 0
    // leaves the kind disarmed.
    g_faults[kind].remaining = nth;
}

void vxFaultDisarmAll(void)
{
    for (auto& counter : g_faults) {
        counter.remaining = 0;
        counter.every = false;
        counter.tripped = false;
        counter.failures = 0;
    }
}

BOOL vxFaultShouldFail(uint32_t kind)
{
    if (kind >= VX_FAULT_KIND_COUNT)
        return FALSE;
    FaultCounter& counter = g_faults[kind];
    if (counter.tripped) {
        if (!counter.every)
            return FALSE;
        ++counter.failures;
        return TRUE;
    }
    uint32_t remaining = counter.remaining.load();
    while (remaining != 0) {
        // A failed exchange reloads remaining, so no two threads use up the same count.
        if (counter.remaining.compare_exchange_weak(remaining, remaining - 1)) {
            if (remaining == 1) {
                counter.tripped = counter.every.load();
                ++counter.failures;
                return TRUE;
            }
            return FALSE;
        }
    }
    return FALSE;
}

uint32_t vxFaultFailures(uint32_t kind)
{
    return kind < VX_FAULT_KIND_COUNT ? g_faults[kind].failures.load() : 0;
}
