#include "comms_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace nptulb {

namespace {

// A few pages with the plug-in at once are usual; a thread beyond that many
// parked ones ends when its body has returned.
constexpr size_t kMostParked = 4;

struct Carrier {
    HANDLE thread = nullptr;
    // The rest is guarded by the pool's mutex.
    LPTHREAD_START_ROUTINE body = nullptr;
    void* parameter = nullptr;
    HANDLE finished = nullptr;
    bool ending = false;
    // In the parked or the ended list.
    Carrier* next = nullptr;
    std::condition_variable wake;
};

struct Pool {
    std::mutex mutex;
    Carrier* parked = nullptr;
    size_t parkedCount = 0;
    // Carriers whose system thread is ending; whoever takes one waits for
    // its handle and frees it.
    Carrier* ended = nullptr;
};

// Parked carriers wait on their own condition, never on the pool's, so the
// pool may go with the library once endCommsThreads has returned.
Pool& pool()
{
    static Pool instance;
    return instance;
}

DWORD WINAPI carry(LPVOID self)
{
    Carrier& carrier = *static_cast<Carrier*>(self);
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    for (;;) {
        carrier.wake.wait(lock, [&] { return carrier.body || carrier.ending; });
        if (!carrier.body)
            return 0; // told to end while parked; the one who told it joins it
        LPTHREAD_START_ROUTINE body = std::exchange(carrier.body, nullptr);
        void* parameter = carrier.parameter;
        HANDLE finished = std::exchange(carrier.finished, nullptr);
        lock.unlock();
        body(parameter);
        lock.lock();
        // Set with the lock held, so that whoever saw it finds this thread
        // parked or ending, never between the two. The caller may free what
        // the body used from now on.
        SetEvent(finished);
        const bool leave = p.parkedCount >= kMostParked;
        Carrier*& list = leave ? p.ended : p.parked;
        carrier.next = list;
        list = &carrier;
        if (leave)
            return 0;
        ++p.parkedCount;
    }
}

// Waits for the system threads of a list of carriers to end and frees
// them.
void join(Carrier* carriers)
{
    while (carriers) {
        Carrier* next = carriers->next;
        WaitForSingleObject(carriers->thread, INFINITE);
        CloseHandle(carriers->thread);
        delete carriers;
        carriers = next;
    }
}

// Takes the ended carriers whose system thread is gone already, leaving
// the others for later; called with the pool's mutex held.
Carrier* takeGone(Pool& p)
{
    Carrier* gone = nullptr;
    for (Carrier** link = &p.ended; *link;) {
        Carrier* carrier = *link;
        if (WaitForSingleObject(carrier->thread, 0) == WAIT_OBJECT_0) {
            *link = carrier->next;
            carrier->next = gone;
            gone = carrier;
        } else {
            link = &carrier->next;
        }
    }
    return gone;
}

} // namespace

bool runCommsThread(LPTHREAD_START_ROUTINE body, void* parameter, HANDLE finished)
{
    if (!body || !finished)
        return false;
    Pool& p = pool();
    Carrier* gone = nullptr;
    Carrier* carrier = nullptr;
    bool started = false;
    {
        std::lock_guard lock(p.mutex);
        gone = takeGone(p);
        if (p.parked) {
            carrier = p.parked;
            p.parked = carrier->next;
            --p.parkedCount;
        } else {
            carrier = new (std::nothrow) Carrier;
        }
        if (carrier) {
            carrier->body = body;
            carrier->parameter = parameter;
            carrier->finished = finished;
            carrier->next = nullptr;
            // A new thread waits for this lock before it looks at its
            // carrier, so its handle is stored before anyone can join it.
            if (!carrier->thread)
                carrier->thread = CreateThread(nullptr, 0, &carry, carrier, 0, nullptr);
            started = carrier->thread != nullptr;
        }
    }
    if (carrier && !started)
        delete carrier;
    else if (carrier)
        carrier->wake.notify_one();
    join(gone);
    return started;
}

void endCommsThreads()
{
    Pool& p = pool();
    Carrier* leaving = nullptr;
    {
        std::lock_guard lock(p.mutex);
        while (Carrier* carrier = p.parked) {
            p.parked = carrier->next;
            carrier->ending = true;
            carrier->wake.notify_one();
            carrier->next = leaving;
            leaving = carrier;
        }
        p.parkedCount = 0;
        while (Carrier* carrier = p.ended) {
            p.ended = carrier->next;
            carrier->next = leaving;
            leaving = carrier;
        }
    }
    join(leaving);
}

size_t parkedCommsThreads()
{
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.parkedCount;
}

} // namespace nptulb
