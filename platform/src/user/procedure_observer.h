#pragma once

// The observer of window procedure calls (vxSetProcedureObserver): every
// call of a window's procedure that the message queues make goes through
// callObserved, which tells the observer before and after.

#include "vx/window_host.h"
#include "window.h"

#include <atomic>

namespace vx::user {

struct ProcedureObserver {
    VxProcedureEnterProc enter;
    VxProcedureLeaveProc leave;
};

// Null while nobody observes: a call then costs one load. An observer once
// set is never freed, so that a call in flight when it is replaced still
// finds the leave it entered with.
extern constinit std::atomic<const ProcedureObserver*> g_procedureObserver;

// The module that registered the window's class. The lock is held.
inline HINSTANCE classModuleOf(const Window& window)
{
    return window.windowClass ? window.windowClass->instance : nullptr;
}

// Calls the procedure between the observer's enter and leave. classModule
// is the module that registered the window's class.
inline LRESULT callObserved(
    WNDPROC procedure, HWND window, HINSTANCE classModule, UINT message, WPARAM wParam, LPARAM lParam)
{
    const ProcedureObserver* observer = g_procedureObserver.load(std::memory_order_acquire);
    if (!observer)
        return procedure(window, message, wParam, lParam);
    class Leave {
    public:
        Leave(const ProcedureObserver* observer, void* token)
            : m_observer(observer)
            , m_token(token)
        {
        }
        Leave(const Leave&) = delete;
        Leave& operator=(const Leave&) = delete;
        ~Leave() { m_observer->leave(m_token); }

    private:
        const ProcedureObserver* m_observer;
        void* m_token;
    };
    const Leave leave(observer, observer->enter(window, classModule));
    return procedure(window, message, wParam, lParam);
}

} // namespace vx::user
