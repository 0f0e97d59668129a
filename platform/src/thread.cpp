#include "vx/win_thread.h"

#include "dispatcher.h"
#include "vx/win_error.h"
#include "waitable.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

// How a thread of CreateThread ends. Its start routine returns (or the
// thread calls ExitThread); then its thread-local objects are destroyed
// (its windows among them), the last of them records the end, and the
// platform's reaper thread joins the system thread. Only then is the
// handle signalled and the exit code set, as a handle is signalled only
// when the thread has terminated: whoever waits on it (and then unloads
// the library the thread ran, or ends the process) never races the rest of
// the thread's teardown, which the system and the sanitizer runtime do
// after every thread-local object is gone.
//
// No thread is detached: each is known from its start until it is joined,
// so at process exit (or when this library is unloaded) the platform waits
// for every thread that has left its code and is still tearing down. A
// thread still running its code then (blocked in a wait, say) is left as
// it is, as the system ends it with the process; the reaper stays blocked
// beside it, to join it should a static destructor end it later.

namespace vx {
namespace {

class Thread final : public Waitable {
public:
    bool isSignalled(DWORD) const override { return m_finished; }
    void acquire(DWORD) override { }

    // Guarded by the dispatcher's mutex.
    bool m_finished = false;
    bool m_suspended = false;
    DWORD m_exitCode = STILL_ACTIVE;
    DWORD m_threadId = 0;

    // Guarded by the registry's mutex.
    std::thread m_system;
    DWORD m_endCode = 0;
};

// The threads that CreateThread started and that are not joined yet.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Thread>> started;
    // Threads whose thread-local objects are gone, for the reaper to join.
    // Its room is kept for every started thread, so that adding to it at a
    // thread's end never allocates.
    std::vector<std::shared_ptr<Thread>> ended;
    // Threads that have left their code and are not joined yet.
    size_t ending = 0;
    std::thread reaper;
    bool stopReaper = false;
    // Set once the exit pass has stopped the reaper: no thread starts then.
    bool woundUp = false;
    bool exitPassRegistered = false;
    // The system threads of another process: after a fork they do not exist
    // in the child, and their records must be neither joined nor destroyed.
    std::vector<std::thread> forkedAway;
};

// Never destroyed: threads may still use it while the process ends.
Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

void reap()
{
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    for (;;) {
        r.changed.wait(lock, [&] { return !r.ended.empty() || r.stopReaper; });
        if (r.ended.empty())
            return;
        std::shared_ptr<Thread> thread = std::move(r.ended.front());
        r.ended.erase(r.ended.begin());
        std::thread system = std::move(thread->m_system);
        DWORD code = thread->m_endCode;
        lock.unlock();
        if (system.joinable())
            system.join();
        {
            std::lock_guard dispatcherLock(dispatcher::mutex());
            thread->m_exitCode = code;
            thread->m_finished = true;
        }
        dispatcher::notifyAll();
        lock.lock();
        --r.ending;
        const auto record = std::find(r.started.begin(), r.started.end(), thread);
        if (record != r.started.end())
            r.started.erase(record);
        r.changed.notify_all();
    }
}

// At process exit and when this library is unloaded: waits until every
// thread that has left its code is joined. The reaper itself is stopped and
// joined when no started thread is left; otherwise it stays, blocked.
void exitPass()
{
    Registry& r = registry();
    std::thread reaper;
    {
        std::unique_lock lock(r.mutex);
        r.changed.wait(lock, [&] { return r.ending == 0; });
        if (!r.started.empty())
            return;
        r.stopReaper = true;
        r.woundUp = true;
        reaper = std::move(r.reaper);
    }
    r.changed.notify_all();
    if (reaper.joinable())
        reaper.join();
}

// fork() copies the registry but none of its threads: the child forgets
// them (their handles stay unsignalled) and starts a reaper of its own when
// it starts a thread.
void prepareFork()
{
    registry().mutex.lock();
}
void afterForkInParent()
{
    registry().mutex.unlock();
}
std::shared_ptr<Thread> currentThread();

void afterForkInChild()
{
    Registry& r = registry();
    // The forking thread took the lock; waiters on the condition in the
    // parent are not in the child.
    r.mutex.unlock();
    new (&r.changed) std::condition_variable;
    // A thread of CreateThread that forked is the child's one thread and
    // still one of CreateThread: its record stays, with its system thread,
    // which the child's reaper joins when it ends.
    std::shared_ptr<Thread> self = currentThread();
    try {
        for (auto& thread : r.started)
            if (thread != self)
                r.forkedAway.push_back(std::move(thread->m_system));
        r.forkedAway.push_back(std::move(r.reaper));
    } catch (...) {
        // Out of memory in a child that just started: its records stay as
        // they are, and it must not end through the exit pass's joins.
        std::_Exit(1);
    }
    r.started.clear();
    r.ended.clear();
    r.ending = 0;
    r.stopReaper = false;
    // The room kept for the parent's threads holds it.
    if (self)
        r.started.push_back(std::move(self));
}

// A thread of CreateThread and how it left its code. Made by CreateThread
// and handed to the thread as its value of the end key, whose destructor
// the system runs after every thread-local object of the thread is gone.
// A key and not a thread-local object with a destructor: registering such
// an object takes the system loader's lock, so a thread that starts while a
// library is loaded or unloaded would wait for that load, and a library's
// constructor or destructor that waited for the thread would never end.
struct EndOfThread {
    std::shared_ptr<Thread> thread;
    DWORD code = 0;
};

pthread_key_t g_endKey;

void endOfThread(void* value)
{
    std::unique_ptr<EndOfThread> end(static_cast<EndOfThread*>(value));
    if (!end->thread)
        return;
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        end->thread->m_endCode = end->code;
        r.ended.push_back(std::move(end->thread));
    }
    r.changed.notify_all();
}

thread_local EndOfThread* t_end __attribute__((tls_model("initial-exec"))) = nullptr;

std::shared_ptr<Thread> currentThread()
{
    return t_end ? t_end->thread : nullptr;
}

// Thrown by ExitThread and caught where the thread started, so that the
// thread's objects are destroyed on the way out.
struct ThreadExit {
    DWORD code;
};

// Set on the threads that CreateThread started, where ThreadExit is caught.
thread_local bool t_startedByCreateThread __attribute__((tls_model("initial-exec"))) = false;

void leftCode(DWORD code)
{
    t_end->code = code;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.reaper.joinable()) {
        // Only in a child forked by this thread before it started any:
        // the reaper is the parent's. One is started here, as no exit may
        // wait for a thread that nobody joins.
        try {
            if (r.woundUp)
                throw std::bad_alloc();
            r.stopReaper = false;
            r.reaper = std::thread(reap);
        } catch (...) {
            // Forgotten like the parent's other threads: the system thread
            // is let go and the handle stays unsignalled.
            const auto record = std::find(r.started.begin(), r.started.end(), t_end->thread);
            if (record != r.started.end())
                r.started.erase(record);
            t_end->thread->m_system.detach();
            t_end->thread.reset();
            return;
        }
    }
    ++r.ending;
}

// The check for null references is off here: the unwinding of the system's
// thread exit is caught by a reference to an object that does not exist.
__attribute__((no_sanitize("null"))) void runThread(EndOfThread* end, LPTHREAD_START_ROUTINE start, LPVOID parameter)
{
    std::shared_ptr<Thread> thread = end->thread;
    t_end = end;
    // Without the key's value (no memory for it), the end is recorded as
    // the thread leaves its code.
    const bool keyed = pthread_setspecific(g_endKey, end) == 0;
    t_startedByCreateThread = true;
    {
        std::unique_lock lock(dispatcher::mutex());
        thread->m_threadId = GetCurrentThreadId();
        dispatcher::notifyAll();
        dispatcher::waitUntil(lock, dispatcher::kNoDeadline, [&] { return !thread->m_suspended; });
    }
    thread.reset();
    DWORD code = 0;
    try {
        code = start(parameter);
    } catch (const ThreadExit& exit) {
        code = exit.code;
    } catch (abi::__forced_unwind&) {
        // The system's thread exit (pthread_exit, called by the routine or a
        // library under it) unwinds the stack with this; swallowing it would
        // abort the process. The thread ends: record that and let it go on.
        leftCode(0);
        if (!keyed)
            endOfThread(end);
        throw;
    } catch (...) {
        // An exception must not end the process from a worker thread.
        code = 0xE06D7363u;
    }
    leftCode(code);
    if (!keyed)
        endOfThread(end);
}

} // namespace
} // namespace vx

using namespace vx;

HANDLE CreateThread(
    LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, LPDWORD threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>();
    thread->m_suspended = (flags & CREATE_SUSPENDED) != 0;
    uint32_t id = handles::insert(VX_HANDLE_KIND_THREAD, thread);
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Registry& r = registry();
    DWORD failure = 0;
    {
        std::lock_guard lock(r.mutex);
        try {
            if (r.woundUp) {
                failure = ERROR_SHUTDOWN_IN_PROGRESS;
            } else {
                r.started.reserve(r.started.size() + 1);
                r.ended.reserve(r.started.size() + 1);
                if (!r.reaper.joinable()) {
                    r.stopReaper = false;
                    r.reaper = std::thread(reap);
                }
                if (!r.exitPassRegistered) {
                    // Registered with the first thread, so the pass runs
                    // before the static objects made until then are gone.
                    if (pthread_key_create(&g_endKey, endOfThread) != 0)
                        throw std::bad_alloc();
                    if (std::atexit(exitPass) != 0
                        || pthread_atfork(prepareFork, afterForkInParent, afterForkInChild) != 0) {
                        pthread_key_delete(g_endKey);
                        throw std::bad_alloc();
                    }
                    r.exitPassRegistered = true;
                }
                auto end = std::make_unique<EndOfThread>();
                end->thread = thread;
                thread->m_system = std::thread(runThread, end.get(), start, parameter);
                static_cast<void>(end.release()); // the thread frees it when it ends
                r.started.push_back(thread);
            }
        } catch (...) {
            // Out of memory or no system thread: the failure is reported below as the last error.
            failure = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    if (failure) {
        handles::remove(VX_HANDLE_KIND_THREAD, id);
        SetLastError(failure);
        return nullptr;
    }
    if (threadId) {
        std::unique_lock lock(dispatcher::mutex());
        dispatcher::waitUntil(lock, dispatcher::kNoDeadline, [&] { return thread->m_threadId != 0; });
        *threadId = thread->m_threadId;
    }
    return vxHandleFromId(id);
}

DWORD ResumeThread(HANDLE handle)
{
    auto thread = handles::get<Thread>(VX_HANDLE_KIND_THREAD, handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    DWORD previous = 0;
    {
        std::lock_guard lock(dispatcher::mutex());
        previous = thread->m_suspended ? 1 : 0;
        thread->m_suspended = false;
    }
    dispatcher::notifyAll();
    return previous;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    auto thread = handles::get<Thread>(VX_HANDLE_KIND_THREAD, handle);
    if (!thread || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(dispatcher::mutex());
    *exitCode = thread->m_exitCode;
    return TRUE;
}

BOOL SetThreadPriority(HANDLE handle, int)
{
    // Priorities are a hint; every thread runs at the normal priority.
    if (!handles::get<Thread>(VX_HANDLE_KIND_THREAD, handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void ExitThread(DWORD exitCode)
{
    if (t_startedByCreateThread)
        throw ThreadExit { exitCode };
    // Any other thread (the main thread, one started by the host) has no
    // place that catches ThreadExit: an escaping exception would end the
    // process. The system's own thread exit unwinds it instead.
    pthread_exit(nullptr);
}

DWORD GetCurrentThreadId(void)
{
    thread_local DWORD id __attribute__((tls_model("initial-exec"))) = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

DWORD GetCurrentProcessId(void)
{
    return static_cast<DWORD>(getpid());
}
