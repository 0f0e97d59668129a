#pragma once

// Objects that threads wait on. Their state is read and changed only with
// the dispatcher's mutex held.

#include "handle_table.h"

#include <memory>
#include <vector>

namespace vx {

class Waitable : public KernelObject {
public:
    // Whether a wait by this thread would be satisfied now.
    virtual bool isSignalled(DWORD threadId) const = 0;
    // Takes what a satisfied wait takes (resets an auto event, counts a
    // semaphore down, takes a mutex).
    virtual void acquire(DWORD threadId) = 0;

    // Pulses (an event set and reset at once) release only the threads that
    // were waiting when they came. A wait takes a mark when it starts; an
    // object that has been pulsed since that mark satisfies it.
    virtual uint64_t pulseMark() const { return 0; }
    virtual bool pulsedSince(uint64_t) const { return false; }
    // Takes what a wait satisfied by a pulse takes.
    virtual void claimPulse() { }

    // Threads blocked in a wait on this object, counted once the wait has
    // taken its pulse mark.
    LONG waiters = 0;
};

// The waitable object of a handle, or null.
std::shared_ptr<Waitable> waitableOf(HANDLE handle);

// Counts a blocking wait on every object (step 1 as it begins, -1 as it
// ends), with the dispatcher's mutex held. Signals wake sleepers only when
// the object has waiters, so every wait that sleeps counts itself first.
void countWaiters(const std::vector<std::shared_ptr<Waitable>>& objects, LONG step);

} // namespace vx
