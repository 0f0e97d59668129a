#pragma once

// Out of memory for C++ allocations: the test program that compiles
// failing_new.cpp replaces the global operator new and delete, and while a
// window is open every operator new on the thread that opened it, from the
// nth on, fails (std::bad_alloc, or null for the nothrow forms), as when
// memory has run out for good. Other threads allocate as usual, so the
// platform's own threads never see a failure meant for the test.
//
// The platform's block allocations (GlobalAlloc and the like) have their
// own seam, vxFaultArm; this one reaches the C++ containers and objects
// behind the platform's calls, which that seam does not.

#include <cstdint>

namespace failingnew {

// While the window is open the thread's first `succeeding` allocations
// succeed and every one after them fails. Windows do not nest.
class AllocationFailures {
public:
    explicit AllocationFailures(uint64_t succeeding);
    ~AllocationFailures() { close(); }
    AllocationFailures(const AllocationFailures&) = delete;
    AllocationFailures& operator=(const AllocationFailures&) = delete;

    // Ends the failures; true when at least one was injected.
    bool close();

private:
    bool m_open = true;
    bool m_injected = false;
};

} // namespace failingnew
