#pragma once

// Locks and a wait condition of the layer's own, each on one futex word.
//
// The window lock, the handle table and the dispatcher are taken hundreds of
// times for each message a program handles, almost always by one thread
// with nobody else waiting: taking and letting go of a free lock here is one
// atomic step each, with no call into the C library. A thread that finds a
// lock taken sleeps in the kernel until the holder lets go, as with the
// system's own mutexes.
//
// While the process has a single thread, nobody else can hold or want a
// lock, and taking and letting go of one skip the atomic steps, as the C
// library's own locks do; the C library clears the flag before a second
// thread starts.
//
// FutexCondition stands where a condition variable would: woken threads
// take their mutex back as an ordinary lock, so letting go of it afterwards
// wakes nobody when nobody waits (a condition variable of the C library
// takes it back marked as contended, and the next unlock makes a system
// call for nothing).

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <mutex>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vx {

namespace futex {

inline void wait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* absoluteMonotonic = nullptr)
{
    if (absoluteMonotonic) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected, absoluteMonotonic,
            nullptr, FUTEX_BITSET_MATCH_ANY);
    } else {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
    }
}

inline void wake(std::atomic<uint32_t>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace futex

// A mutex of three states: free (0), taken (1), taken with sleepers (2).
class FutexMutex {
public:
    FutexMutex() = default;
    FutexMutex(const FutexMutex&) = delete;
    FutexMutex& operator=(const FutexMutex&) = delete;

    void lock()
    {
        if (__libc_single_threaded && m_state.load(std::memory_order_relaxed) == 0) {
            m_state.store(1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_acquire);
            return;
        }
        uint32_t state = 0;
        if (!m_state.compare_exchange_strong(state, 1, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended(state);
    }

    bool try_lock()
    {
        uint32_t state = 0;
        return m_state.compare_exchange_strong(state, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void unlock()
    {
        if (__libc_single_threaded) {
            std::atomic_signal_fence(std::memory_order_release);
            m_state.store(0, std::memory_order_relaxed);
            return;
        }
        if (m_state.exchange(0, std::memory_order_release) == 2)
            futex::wake(m_state, 1);
    }

private:
    void lockContended(uint32_t state)
    {
        // Marked as having sleepers before sleeping, so the holder wakes one
        // as it lets go; a thread that takes the lock this way keeps the
        // mark, since others may still sleep.
        if (state != 2)
            state = m_state.exchange(2, std::memory_order_acquire);
        while (state != 0) {
            futex::wait(m_state, 2);
            state = m_state.exchange(2, std::memory_order_acquire);
        }
    }

    std::atomic<uint32_t> m_state { 0 };
};

// A mutex its holder may take again; each lock needs its unlock.
class FutexRecursiveMutex {
public:
    FutexRecursiveMutex() = default;
    FutexRecursiveMutex(const FutexRecursiveMutex&) = delete;
    FutexRecursiveMutex& operator=(const FutexRecursiveMutex&) = delete;

    void lock()
    {
        const void* self = threadTag();
        // Only the holder stores its own tag here, so a thread that reads its
        // tag holds the lock; any other value means it does not.
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        m_mutex.lock();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    bool try_lock()
    {
        const void* self = threadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        if (!m_mutex.try_lock())
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }

    void unlock()
    {
        if (--m_depth != 0)
            return;
        m_owner.store(nullptr, std::memory_order_relaxed);
        m_mutex.unlock();
    }

private:
    // The thread's own block, distinct for every running thread.
    static const void* threadTag() { return __builtin_thread_pointer(); }

    FutexMutex m_mutex;
    std::atomic<const void*> m_owner { nullptr };
    unsigned m_depth = 0;
};

// Wakes every thread waiting on it. Waiters call wait with their lock held,
// after looking at what they wait for under that lock; a notifier changes
// that state, then takes and lets go of the same lock (or holds it while it
// changes the state), then notifies, so no wake-up falls between a waiter's
// look and its sleep. Wake-ups may come for nothing: waiters look again.
template <typename Mutex> class FutexCondition {
public:
    FutexCondition() = default;
    FutexCondition(const FutexCondition&) = delete;
    FutexCondition& operator=(const FutexCondition&) = delete;

    void notify_all()
    {
        m_sequence.fetch_add(1, std::memory_order_seq_cst);
        if (m_sleepers.load(std::memory_order_seq_cst) != 0)
            futex::wake(m_sequence, INT_MAX);
    }

    void wait(std::unique_lock<Mutex>& lock) { waitUntil(lock, nullptr); }

    // False when the steady clock reached the deadline.
    bool wait_until(std::unique_lock<Mutex>& lock, std::chrono::steady_clock::time_point deadline)
    {
        const auto since = deadline.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        timespec at {};
        at.tv_sec = static_cast<time_t>(seconds.count());
        at.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
        waitUntil(lock, &at);
        return std::chrono::steady_clock::now() < deadline;
    }

    // After fork: the parent's sleepers do not exist in the child.
    void reset()
    {
        m_sequence.store(0);
        m_sleepers.store(0);
    }

private:
    void waitUntil(std::unique_lock<Mutex>& lock, const timespec* deadline)
    {
        // The sequence is read under the lock: a notification after the
        // waiter's look changes it, and the kernel then does not let the
        // waiter sleep.
        const uint32_t seen = m_sequence.load(std::memory_order_seq_cst);
        m_sleepers.fetch_add(1, std::memory_order_seq_cst);
        lock.unlock();
        futex::wait(m_sequence, seen, deadline);
        m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
        lock.lock();
    }

    std::atomic<uint32_t> m_sequence { 0 };
    std::atomic<uint32_t> m_sleepers { 0 };
};

} // namespace vx
