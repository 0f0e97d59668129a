#include "vx/fault.h"

#include <atomic>

namespace {

struct FaultCounter {
    std::atomic<uint32_t> remaining{0}; // calls until the failing one; 0 = disarmed
    std::atomic<bool> every{false};
    std::atomic<bool> tripped{false};
};

FaultCounter g_faults[VX_FAULT_KIND_COUNT];

} // namespace

void vxFaultArm(uint32_t kind, uint32_t nth, BOOL every)
{
    if (kind >= VX_FAULT_KIND_COUNT)
        return;
    g_faults[kind].tripped = false;
    g_faults[kind].every = every != FALSE;
    g_faults[kind].remaining = nth;
}

void vxFaultDisarmAll(void)
{
    for (auto& counter : g_faults) {
        counter.remaining = 0;
        counter.every = false;
        counter.tripped = false;
    }
}

BOOL vxFaultShouldFail(uint32_t kind)
{
    if (kind >= VX_FAULT_KIND_COUNT)
        return FALSE;
    FaultCounter& counter = g_faults[kind];
    if (counter.tripped)
        return counter.every ? TRUE : FALSE;
    uint32_t remaining = counter.remaining.load();
    while (remaining != 0) {
        if (counter.remaining.compare_exchange_weak(remaining, remaining - 1)) {
            if (remaining == 1) {
                counter.tripped = counter.every.load();
                return TRUE;
            }
            return FALSE;
        }
    }
    return FALSE;
}
