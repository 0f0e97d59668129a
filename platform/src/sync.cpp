/*
 * Implements Win32-style events, semaphores, mutexes, critical sections, interlocked operations
 * and the calls that wait for handles. A wait resolves its handles to Waitable objects, tests them
 * under the dispatcher mutex, sleeps until they are signalled or pulsed or the deadline passes,
 * and takes them before it gives that mutex up. The signalling calls change an object under the
 * same mutex and wake sleepers only when the object has waiters counted on it. Critical sections
 * stay outside this scheme: they lock a FutexRecursiveMutex of their own and count blocked threads
 * separately.
 */
#include "vx/win_sync.h"

#include "dispatcher.h"
#include "futex_lock.h"
#include "utf.h"
#include "vx/win_error.h"
#include "vx/win_thread.h"
#include "waitable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#define ERROR_NOT_OWNER_CODE 288L

namespace vx {
namespace {

// The members are plain, not atomic, so once the event has a handle they may be touched only under
// the dispatcher mutex. A waiter is satisfied either by the signalled state or by a pulse that
// came after its wait began.
class Event final : public Waitable {
public:
    Event(bool manualReset, bool signalled)
        : m_manualReset(manualReset)
        , m_signalled(signalled)
    {
    }
    bool isSignalled(DWORD) const override { return m_signalled; }
    void acquire(DWORD) override
    {
        // An auto-reset event lets one waiter through: the first to take it clears the signal
        // under the dispatcher mutex, so the next waiter to test finds it reset.
        if (!m_manualReset)
            m_signalled = false;
    }
    void set(bool signalled) { m_signalled = signalled; }
    bool manualReset() const { return m_manualReset; }

    // A pulse releases every thread waiting at that moment (manual reset)
    // or one of them (auto reset), and leaves the event reset.
    void pulse()
    {
        // The signal is cleared at once, so sleepers learn of the pulse from the counter alone.
        // With the counter at 4, threads already waiting hold mark 4 and see it become 5; a wait
        // that begins afterwards takes mark 5 and is not released.
        ++m_pulses;
        m_pulseUnclaimed = true;
        m_signalled = false;
    }
    uint64_t pulseMark() const override { return m_pulses; }
    // For an auto-reset event the changed counter is not enough: once one waiter has claimed the
    // pulse, the others with the same old mark must go on sleeping.
    bool pulsedSince(uint64_t mark) const override { return m_pulses != mark && (m_manualReset || m_pulseUnclaimed); }
    void claimPulse() override
    {
        if (!m_manualReset)
            m_pulseUnclaimed = false;
    }

private:
    bool m_manualReset;
    bool m_signalled;
    uint64_t m_pulses = 0;
    bool m_pulseUnclaimed = false;
};

class Semaphore final : public Waitable {
public:
    Semaphore(LONG count, LONG maximum)
        : m_count(count)
        , m_maximum(maximum)
    {
    }
    bool isSignalled(DWORD) const override { return m_count > 0; }
    void acquire(DWORD) override { --m_count; }
    bool release(LONG count, LONG* previous)
    {
        // Subtracting keeps the test free of overflow, which m_count + count could run into. With
        // a maximum of 5 and a count of 3, releasing 2 is accepted and releasing 3 is refused; a
        // refusal changes neither the count nor *previous.
        if (count <= 0 || count > m_maximum - m_count)
            return false;
        if (previous)
            *previous = m_count;
        m_count += count;
        return true;
    }

private:
    LONG m_count;
    LONG m_maximum;
};

// An owner of 0 means free, and the recursion count is above zero exactly while there is an owner.
// The owning thread finds its mutex signalled, so it can wait for it again without blocking, and
// it must release it once for every successful wait.
class Mutex final : public Waitable {
public:
    bool isSignalled(DWORD threadId) const override { return m_owner == 0 || m_owner == threadId; }
    void acquire(DWORD threadId) override
    {
        m_owner = threadId;
        ++m_recursion;
    }
    bool release(DWORD threadId)
    {
        if (m_owner != threadId || m_recursion == 0)
            return false;
        // Only the last release frees the mutex: after two waits by the owner the first release
        // leaves a recursion of 1 and the owner in place.
        if (--m_recursion == 0)
            m_owner = 0;
        return true;
    }

private:
    DWORD m_owner = 0;
    LONG m_recursion = 0;
};

// Looks a handle up as one given kind and sets ERROR_INVALID_HANDLE if that fails, so callers just
// return FALSE. The returned pointer shares ownership, which keeps the object alive for the call
// even if another thread closes the handle meanwhile.
template <typename T> std::shared_ptr<T> objectOf(uint32_t kind, HANDLE handle)
{
    auto object = handles::get<T>(kind, handle);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// Gives the object to the handle table; id 0 is the table's failure value and becomes a null
// handle with ERROR_NOT_ENOUGH_MEMORY.
HANDLE insertObject(uint32_t kind, std::shared_ptr<KernelObject> object)
{
    uint32_t id = handles::insert(kind, std::move(object));
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return vxHandleFromId(id);
}

void noteUnnamed(const void* name)
{
    // Named objects would be shared between processes; this system only
    // names objects it uses inside one process, so the name is ignored.
    (void)name;
}

// Sleepers of vxAwaitObjectWaiters, under the dispatcher's mutex: while
// there are none, a wait that begins wakes nobody.
LONG g_waiterWatchers = 0;

// Waits with the lock held, counted among the waiters of every object from
// before its first sleep until it ends.
template <typename Ready>
bool blockingWait(std::unique_lock<dispatcher::Mutex>& lock, const std::vector<std::shared_ptr<Waitable>>& waitables,
    uint64_t deadline, Ready ready)
{
    // Signalling calls skip the wake-up when an object has no waiters, so the count must go up
    // before the first sleep, and come down again whether the wait succeeded or timed out.
    countWaiters(waitables, 1);
    const bool satisfied = dispatcher::waitUntil(lock, deadline, ready);
    countWaiters(waitables, -1);
    return satisfied;
}

} // namespace

// Needs the dispatcher mutex, because the waiter counts and g_waiterWatchers are plain integers.
// An object listed twice is counted twice, and the matching call with -1 takes both off again.
// Only a rising count can satisfy a watcher, so a falling one wakes nobody.
void countWaiters(const std::vector<std::shared_ptr<Waitable>>& objects, LONG step)
{
    for (const auto& object : objects)
        object->waiters += step;
    if (step > 0 && g_waiterWatchers > 0)
        dispatcher::notifyAll();
}

std::shared_ptr<Waitable> waitableOf(HANDLE handle)
{
    uint32_t kind = VX_HANDLE_KIND_NONE;
    auto object = handles::findAny(vxHandleId(handle), &kind);
    // The kind decides whether the cast below is valid, so a new kind belongs here only if its
    // objects derive from Waitable. File handles can be closed but not waited for: they give null
    // like unknown handles.
    switch (kind) {
    case VX_HANDLE_KIND_EVENT:
    case VX_HANDLE_KIND_SEMAPHORE:
    case VX_HANDLE_KIND_MUTEX:
    case VX_HANDLE_KIND_THREAD:
        return std::static_pointer_cast<Waitable>(object);
    default:
        return nullptr;
    }
}

} // namespace vx

using namespace vx;

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    if (!section)
        return;
    // The section owns this lock until DeleteCriticalSection frees it. The other section calls do
    // nothing while the pointer is null, and TryEnterCriticalSection then returns FALSE.
    section->lock = new FutexRecursiveMutex;
    section->recursionCount = 0;
    section->owningThread = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    if (!section || !section->lock)
        return;
    delete static_cast<FutexRecursiveMutex*>(section->lock);
    section->lock = nullptr;
}

namespace {
// Threads waiting in EnterCriticalSection for a section another thread
// holds, and the sleepers of vxAwaitCriticalSectionWaiters. Made once and
// never freed: a thread may still enter a section while the process exits.
struct SectionWaiters {
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<LONG> count { 0 };
    std::atomic<LONG> watchers { 0 }; // threads in vxAwaitCriticalSectionWaiters
};

SectionWaiters& sectionWaiters()
{
    static auto* waiters = new SectionWaiters;
    return *waiters;
}

// One atomic step on a contended entry; the lock and the wake-up only while
// a test awaits the count. The count is changed before the watchers are
// read and a watcher is counted before it reads the count (both in
// sequential order), so either the step sees the watcher or the watcher
// sees the step.
void countSectionWaiter(LONG step)
{
    SectionWaiters& waiters = sectionWaiters();
    waiters.count.fetch_add(step);
    if (waiters.watchers.load() == 0)
        return;
    {
        // The empty locked block closes a gap: a watcher that has tested the count but is not yet
        // asleep still holds this lock. Passing through it makes sure that the watcher is asleep,
        // and so can be notified, or will test the new count.
        std::lock_guard<std::mutex> lock(waiters.lock);
    }
    waiters.changed.notify_all();
}
} // namespace

BOOL vxAwaitCriticalSectionWaiters(LONG count, DWORD timeoutMs)
{
    SectionWaiters& waiters = sectionWaiters();
    waiters.watchers.fetch_add(1);
    BOOL reachedInTime = TRUE;
    {
        std::unique_lock<std::mutex> lock(waiters.lock);
        const auto reached = [&] { return waiters.count.load() >= count; };
        if (timeoutMs == INFINITE)
            waiters.changed.wait(lock, reached);
        else
            reachedInTime
                = waiters.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), reached) ? TRUE : FALSE;
    }
    waiters.watchers.fetch_sub(1);
    return reachedInTime;
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    if (!section || !section->lock)
        return;
    auto* lock = static_cast<FutexRecursiveMutex*>(section->lock);
    // An entry that succeeds at once never touches the shared waiter count; only a thread about to
    // block is counted, and only until it has the lock.
    if (!lock->try_lock()) {
        countSectionWaiter(1);
        lock->lock();
        countSectionWaiter(-1);
    }
    // Both fields are written only after the lock is held, so the lock itself protects them.
    section->owningThread = GetCurrentThreadId();
    ++section->recursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    if (!section || !section->lock)
        return FALSE;
    if (!static_cast<FutexRecursiveMutex*>(section->lock)->try_lock())
        return FALSE;
    section->owningThread = GetCurrentThreadId();
    ++section->recursionCount;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    if (!section || !section->lock)
        return;
    // The bookkeeping comes before the unlock, since afterwards another thread may enter and write
    // the same fields. After two entries the first leave brings the count from 2 to 1 and keeps
    // the owner.
    if (--section->recursionCount == 0)
        section->owningThread = 0;
    static_cast<FutexRecursiveMutex*>(section->lock)->unlock();
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    noteUnnamed(name);
    return insertObject(VX_HANDLE_KIND_EVENT, std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    noteUnnamed(name);
    return CreateEventW(attributes, manualReset, initialState, nullptr);
}

BOOL SetEvent(HANDLE handle)
{
    auto event = objectOf<Event>(VX_HANDLE_KIND_EVENT, handle);
    if (!event)
        return FALSE;
    bool waited = false;
    {
        std::lock_guard lock(dispatcher::mutex());
        event->set(true);
        // Read under the mutex together with the change: a thread that is not counted yet will
        // test the event after this block and see it signalled, so skipping the wake-up loses
        // nothing.
        waited = event->waiters > 0;
    }
    // Every blocked wait counts itself on the object first: an event that
    // nobody waits for (one that is only looked at) wakes nobody.
    if (waited)
        dispatcher::notifyAll();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    auto event = objectOf<Event>(VX_HANDLE_KIND_EVENT, handle);
    if (!event)
        return FALSE;
    std::lock_guard lock(dispatcher::mutex());
    event->set(false);
    return TRUE;
}

BOOL PulseEvent(HANDLE handle)
{
    auto event = objectOf<Event>(VX_HANDLE_KIND_EVENT, handle);
    if (!event)
        return FALSE;
    bool waited = false;
    {
        std::lock_guard lock(dispatcher::mutex());
        event->pulse();
        waited = event->waiters > 0;
    }
    if (waited)
        dispatcher::notifyAll();
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name)
{
    noteUnnamed(name);
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return insertObject(VX_HANDLE_KIND_SEMAPHORE, std::make_shared<Semaphore>(initialCount, maximumCount));
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCSTR name)
{
    noteUnnamed(name);
    return CreateSemaphoreW(attributes, initialCount, maximumCount, nullptr);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount)
{
    auto semaphore = objectOf<Semaphore>(VX_HANDLE_KIND_SEMAPHORE, handle);
    if (!semaphore)
        return FALSE;
    bool waited = false;
    {
        std::lock_guard lock(dispatcher::mutex());
        if (!semaphore->release(releaseCount, previousCount)) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        waited = semaphore->waiters > 0;
    }
    if (waited)
        dispatcher::notifyAll();
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    noteUnnamed(name);
    auto mutex = std::make_shared<Mutex>();
    // The mutex has no handle yet, so no other thread can reach it and the dispatcher mutex is not
    // needed.
    if (initialOwner)
        mutex->acquire(GetCurrentThreadId());
    return insertObject(VX_HANDLE_KIND_MUTEX, mutex);
}

BOOL ReleaseMutex(HANDLE handle)
{
    auto mutex = objectOf<Mutex>(VX_HANDLE_KIND_MUTEX, handle);
    if (!mutex)
        return FALSE;
    bool waited = false;
    {
        std::lock_guard lock(dispatcher::mutex());
        if (!mutex->release(GetCurrentThreadId())) {
            SetLastError(ERROR_NOT_OWNER_CODE);
            return FALSE;
        }
        waited = mutex->waiters > 0;
    }
    if (waited)
        dispatcher::notifyAll();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    // With a single object, waiting for all and for any are the same, so success gives
    // WAIT_OBJECT_0.
    return WaitForMultipleObjects(1, &object, TRUE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !objects) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Waitable>> waitables;
    waitables.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto waitable = waitableOf(objects[i]);
        if (!waitable) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // Waiting for all of one object twice would take it twice (a
        // semaphore would count below zero); the original refuses it.
        if (waitAll) {
            for (const auto& earlier : waitables) {
                if (earlier == waitable) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
        waitables.push_back(std::move(waitable));
    }
    const DWORD self = GetCurrentThreadId();
    const uint64_t deadline = clock::deadlineAfter(milliseconds);
    DWORD satisfied = WAIT_TIMEOUT;
    std::unique_lock lock(dispatcher::mutex());
    // The marks are taken under the same lock as the first test, so pulses from before this wait
    // do not count and none can slip in between.
    std::vector<uint64_t> marks;
    marks.reserve(count);
    for (const auto& waitable : waitables)
        marks.push_back(waitable->pulseMark());
    auto satisfies = [&](DWORD i) { return waitables[i]->isSignalled(self) || waitables[i]->pulsedSince(marks[i]); };
    // Has no effect on the objects, so it can run again after each wake-up. When waiting for any,
    // the lowest index wins: if objects 1 and 2 are both signalled, the result is WAIT_OBJECT_0 +
    // 1.
    auto ready = [&] {
        if (waitAll) {
            for (DWORD i = 0; i < count; ++i) {
                if (!satisfies(i))
                    return false;
            }
            satisfied = WAIT_OBJECT_0;
            return true;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (satisfies(i)) {
                satisfied = WAIT_OBJECT_0 + i;
                return true;
            }
        }
        return false;
    };
    // A zero timeout tests once, without sleeping and without being counted as a waiter.
    if (milliseconds == 0 ? !ready() : !blockingWait(lock, waitables, deadline, ready))
        return WAIT_TIMEOUT;
    // Runs under the lock that the successful test held, so what satisfied that test still stands.
    // A signalled object is acquired in the normal way; otherwise a pulse ended the wait and is
    // claimed, which leaves the object's reset state alone.
    auto take = [&](DWORD i) {
        if (waitables[i]->isSignalled(self))
            waitables[i]->acquire(self);
        else
            waitables[i]->claimPulse();
    };
    // When waiting for all, nothing is taken until every object is ready, so a wait that times out
    // holds none of them.
    if (waitAll) {
        for (DWORD i = 0; i < count; ++i)
            take(i);
    } else {
        take(satisfied - WAIT_OBJECT_0);
    }
    return satisfied;
}

BOOL CloseHandle(HANDLE object)
{
    uint32_t kind = vxHandleKindOf(vxHandleId(object));
    switch (kind) {
    case VX_HANDLE_KIND_FILE:
    case VX_HANDLE_KIND_EVENT:
    case VX_HANDLE_KIND_SEMAPHORE:
    case VX_HANDLE_KIND_MUTEX:
    case VX_HANDLE_KIND_THREAD:
        // Removes the handle table's entry only; a wait in progress has its own shared pointer and
        // can still finish with the object.
        if (handles::remove(kind, vxHandleId(object)))
            return TRUE;
        break;
    default:
        break;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

LONG InterlockedIncrement(LONG volatile* value)
{
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value)
{
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile* target, LONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand)
{
    // A failed exchange writes the current value into comparand, and a successful one leaves it
    // equal to the old value, so both return what the target held before. With a target of 5,
    // comparand 5 and exchange 9 store 9 and return 5; comparand 4 leaves 5 in place and also
    // returns 5.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

BOOL vxAwaitObjectWaiters(HANDLE object, LONG count, DWORD timeoutMs)
{
    auto waitable = waitableOf(object);
    if (!waitable) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::unique_lock lock(dispatcher::mutex());
    // While this is above zero, countWaiters wakes the dispatcher's sleepers whenever a wait
    // begins, which is what lets the condition below be tested again. It changes under the mutex,
    // like the counts it watches.
    ++g_waiterWatchers;
    const bool reached = dispatcher::waitRealTime(lock, timeoutMs, [&] { return waitable->waiters >= count; });
    --g_waiterWatchers;
    return reached ? TRUE : FALSE;
}
