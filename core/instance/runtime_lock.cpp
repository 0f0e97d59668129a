/*
 * Serialises entry into the runtime through one critical section and remembers which instance is
 * being served. The section counts re-entries per thread, so each claim needs its own release. A
 * claim for an instance replaces the current instance, its executive link and the encoding mode; a
 * release puts none of them back.
 */
#include "instance/runtime_lock.h"

#include <atomic>
#include <mutex>

#include "instance/tulb_inst.h"
#include "tulbgui/chr.h"
#include "vx/win_sync.h"

namespace {

CRITICAL_SECTION g_lock;
std::atomic<bool> g_lockReady { false };
std::mutex g_lockSetUp;

tTULBinst* g_currentInstance = nullptr;
TULBexecLink* g_currentExecLink = nullptr;

} // namespace

void runtimeLockInit()
{
    if (g_lockReady.load())
        return;
    std::lock_guard<std::mutex> guard(g_lockSetUp);
    // Checked again under the mutex: two threads may both have found the flag false, and the
    // section must be initialised once.
    if (!g_lockReady.load()) {
        InitializeCriticalSection(&g_lock);
        g_lockReady.store(true);
    }
}

void runtimeLockTerm()
{
    std::lock_guard<std::mutex> guard(g_lockSetUp);
    if (g_lockReady.load()) {
        DeleteCriticalSection(&g_lock);
        g_lockReady.store(false);
    }
}

void claimRuntimeLock(tTULBinst* inst)
{
    // The host may enter before TULB_InitInstance; the lock is then made on
    // first use.
    runtimeLockInit();
    EnterCriticalSection(&g_lock);
    if (inst)
        setCurrentInstance(inst);
}

void releaseRuntimeLock()
{
    if (g_lockReady.load())
        LeaveCriticalSection(&g_lock);
}

tTULBinst* currentInstance()
{
    return g_currentInstance;
}

TULBexecLink* currentExecLink()
{
    return g_currentExecLink;
}

void setCurrentInstance(tTULBinst* inst)
{
    g_currentInstance = inst;
    g_currentExecLink = inst->execLink();
    CHRunicode::setEncodingMode(inst->unicodeServer() ? 1 : 0);
}

void forgetCurrentInstance(tTULBinst* inst)
{
    if (g_currentInstance == inst) {
        g_currentInstance = nullptr;
        g_currentExecLink = nullptr;
    }
}
