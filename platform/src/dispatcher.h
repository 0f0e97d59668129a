#pragma once

// One lock for every waitable object, the message queues and the clock,
// and two conditions: one for waits that also watch a thread's message
// queue, one for the rest. A signalled object and any step of a manual
// clock wake every waiter, which then checks its own condition; a wake of a
// message queue (a post, a sent message) wakes only the queue waiters, since
// nothing else looks at a queue. The objects of this system are few and
// waits are short, so shared conditions are simpler than one per object and
// make waiting on several objects at once straightforward.

#include "futex_lock.h"
#include "vx/win_types.h"

#include <chrono>
#include <mutex>

namespace vx::dispatcher {

using Mutex = FutexMutex;

Mutex& mutex();
// Wakes every waiter; call with the mutex held or just after changing state.
void notifyAll();
// Wakes the waiters that watch a message queue (Waiter::Queue) alone.
void notifyQueues();

// Who waits: Queue when ready() looks at a message queue's wake sequence.
enum class Waiter : uint8_t { Objects, Queue };

// Waits with the lock held until ready() is true or the platform clock
// reaches deadline (an absolute tick count from clock::ticks64(); use
// kNoDeadline to wait forever). True when ready() became true.
template <typename Ready>
bool waitUntil(std::unique_lock<Mutex>& lock, uint64_t deadline, Ready ready, Waiter waiter = Waiter::Objects);

constexpr uint64_t kNoDeadline = ~uint64_t(0);

// Implementation detail of waitUntil.
bool waitStep(std::unique_lock<Mutex>& lock, uint64_t deadline, Waiter waiter);

// Waits like waitUntil, but for at most timeoutMs of real time (INFINITE:
// no limit) whatever the platform clock does: for a test's bound, which a
// manual clock must not stretch or cut short.
template <typename Ready> bool waitRealTime(std::unique_lock<Mutex>& lock, DWORD timeoutMs, Ready ready);

// Implementation detail of waitRealTime: false once the real-time deadline
// has passed.
bool waitRealStep(std::unique_lock<Mutex>& lock, std::chrono::steady_clock::time_point deadline);

template <typename Ready> bool waitUntil(std::unique_lock<Mutex>& lock, uint64_t deadline, Ready ready, Waiter waiter)
{
    while (!ready()) {
        if (!waitStep(lock, deadline, waiter))
            return ready();
    }
    return true;
}

template <typename Ready> bool waitRealTime(std::unique_lock<Mutex>& lock, DWORD timeoutMs, Ready ready)
{
    const auto deadline = timeoutMs == INFINITE
        ? std::chrono::steady_clock::time_point::max()
        : std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready()) {
        if (!waitRealStep(lock, deadline))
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
