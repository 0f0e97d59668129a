#include "vx/win_thread.h"

#include "dispatcher.h"
#include "vx/win_error.h"
#include "waitable.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace vx {
namespace {

class Thread final : public Waitable {
public:
    bool isSignalled(DWORD) const override { return m_finished; }
    void acquire(DWORD) override {}

    // All fields are guarded by the dispatcher's mutex.
    bool m_finished = false;
    bool m_suspended = false;
    DWORD m_exitCode = STILL_ACTIVE;
    DWORD m_threadId = 0;
};

// Thrown by ExitThread and caught where the thread started, so that the
// thread's objects are destroyed on the way out.
struct ThreadExit {
    DWORD code;
};

// Set on the threads that CreateThread started, where ThreadExit is caught.
thread_local bool t_startedByCreateThread = false;

// The check for null references is off here: the unwinding of the system's
// thread exit is caught by a reference to an object that does not exist.
__attribute__((no_sanitize("null"))) void runThread(std::shared_ptr<Thread> thread, LPTHREAD_START_ROUTINE start,
                                                    LPVOID parameter)
{
    t_startedByCreateThread = true;
    {
        std::unique_lock lock(dispatcher::mutex());
        thread->m_threadId = GetCurrentThreadId();
        dispatcher::notifyAll();
        dispatcher::waitUntil(lock, dispatcher::kNoDeadline, [&] { return !thread->m_suspended; });
    }
    auto finish = [&](DWORD code) {
        {
            std::lock_guard lock(dispatcher::mutex());
            thread->m_exitCode = code;
            thread->m_finished = true;
        }
        dispatcher::notifyAll();
    };
    DWORD code = 0;
    try {
        code = start(parameter);
    } catch (const ThreadExit& exit) {
        code = exit.code;
    } catch (abi::__forced_unwind&) {
        // The system's thread exit (pthread_exit, called by the routine or a
        // library under it) unwinds the stack with this; swallowing it would
        // abort the process. The thread ends: record that and let it go on.
        finish(0);
        throw;
    } catch (...) {
        // An exception must not end the process from a worker thread.
        code = 0xE06D7363u;
    }
    finish(code);
}

} // namespace
} // namespace vx

using namespace vx;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId)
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
    try {
        std::thread(runThread, thread, start, parameter).detach();
    } catch (...) {
        handles::remove(VX_HANDLE_KIND_THREAD, id);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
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
        throw ThreadExit {exitCode};
    // Any other thread (the main thread, one started by the host) has no
    // place that catches ThreadExit: an escaping exception would end the
    // process. The system's own thread exit unwinds it instead.
    pthread_exit(nullptr);
}

DWORD GetCurrentThreadId(void)
{
    thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

DWORD GetCurrentProcessId(void)
{
    return static_cast<DWORD>(getpid());
}
