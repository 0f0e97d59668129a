#pragma once

// One lock and one condition for every waitable object and the clock. Any
// signal and any step of a manual clock wakes all waiters, which then check
// their own condition. The objects of this system are few and waits are
// short, so one condition is simpler than one per object and makes waiting
// on several objects at once straightforward.

#include "vx/win_types.h"

#include <condition_variable>
#include <mutex>

namespace vx::dispatcher {

std::mutex& mutex();
// Wakes every waiter; call with the mutex held or just after changing state.
void notifyAll();

// Waits with the lock held until ready() is true or the platform clock
// reaches deadline (an absolute tick count from clock::ticks64(); use
// kNoDeadline to wait forever). True when ready() became true.
template <typename Ready> bool waitUntil(std::unique_lock<std::mutex>& lock, uint64_t deadline, Ready ready);

constexpr uint64_t kNoDeadline = ~uint64_t(0);

// Implementation detail of waitUntil.
bool waitStep(std::unique_lock<std::mutex>& lock, uint64_t deadline);

template <typename Ready> bool waitUntil(std::unique_lock<std::mutex>& lock, uint64_t deadline, Ready ready)
{
    while (!ready()) {
        if (!waitStep(lock, deadline))
            return ready();
    }
    return true;
}

} // namespace vx::dispatcher

namespace vx::clock {

// Milliseconds of the platform clock as a 64-bit count (GetTickCount is its
// low 32 bits).
uint64_t ticks64();
// The deadline of a wait of the given length from now.
uint64_t deadlineAfter(DWORD milliseconds);

} // namespace vx::clock
