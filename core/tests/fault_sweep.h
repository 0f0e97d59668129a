#pragma once

// Allocation failures from the nth call on, for sweeps of n over an
// operation: the test runs the operation under a window for n = 1, 2, ...
// until a run meets no injected failure, and checks each run's outcome.

#include "vx/fault.h"

#include <cstdint>

namespace faultsweep {

// Every block allocation from the nth on fails while the window is open.
class AllocationFaults {
public:
    explicit AllocationFaults(uint32_t nth) { vxFaultArm(VX_FAULT_ALLOC, nth, TRUE); }
    ~AllocationFaults() { close(); }
    AllocationFaults(const AllocationFaults&) = delete;
    AllocationFaults& operator=(const AllocationFaults&) = delete;

    // Ends the failures; true when at least one was injected.
    bool close()
    {
        if (m_open) {
            m_injected = vxFaultFailures(VX_FAULT_ALLOC) != 0;
            vxFaultDisarmAll();
            m_open = false;
        }
        return m_injected;
    }

private:
    bool m_open = true;
    bool m_injected = false;
};

// A bound on sweeps, so that a fault that makes an operation allocate
// without end fails the test instead of hanging it.
constexpr uint32_t kSweepLimit = 20000;

} // namespace faultsweep
