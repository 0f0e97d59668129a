/*
 * Keeps the hooks of the process in one list and runs them as a chain. callHooks starts the newest
 * hook that matches; its procedure may call CallNextHookEx, which looks for the next match further
 * down the list. The lock covers only access to the list, so procedures run unlocked and may add
 * or remove hooks. A thread-local pointer to the running hook lets the chain go on without a
 * handle.
 */
#include "hooks.h"

#include "vx/win_error.h"
#include "vx/win_thread.h"

#include <algorithm>

namespace vx::user {
namespace {

class Hook final : public KernelObject {
public:
    HHOOK handle = nullptr;
    int kind = 0;
    HOOKPROC procedure = nullptr;
    DWORD threadId = 0; // 0: every thread
};

using HookPtr = std::shared_ptr<Hook>;

// Newest first. Guarded by the user lock.
std::vector<HookPtr>& hooks()
{
    static auto* list = new std::vector<HookPtr>;
    return *list;
}

// The hook whose procedure runs on this thread now; CallNextHookEx goes on
// from it when its handle argument is null (callers may pass null).
thread_local Hook* t_running __attribute__((tls_model("initial-exec"))) = nullptr;

// The destructor puts the outer hook back, also when an exception passes, so a procedure that sets
// off another chain can still continue its own afterwards.
class Running {
public:
    explicit Running(Hook* hook)
        : m_previous(t_running)
    {
        t_running = hook;
    }
    ~Running() { t_running = m_previous; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    Hook* m_previous;
};

bool applies(const Hook& hook, int kind, DWORD thread)
{
    return hook.kind == kind && (hook.threadId == 0 || hook.threadId == thread);
}

// The first hook of the kind for the thread after `after` (null: from the
// start of the chain).
HookPtr nextHook(int kind, DWORD thread, const Hook* after)
{
    UserLock lock;
    auto& list = hooks();
    auto it = list.begin();
    if (after) {
        it = std::find_if(list.begin(), list.end(), [&](const HookPtr& h) { return h.get() == after; });
        // A hook that has been removed meanwhile has no place in the list to go on from, so the
        // chain ends.
        if (it == list.end())
            return nullptr;
        ++it;
    }
    for (; it != list.end(); ++it) {
        if (applies(**it, kind, thread))
            return *it;
    }
    return nullptr;
}

} // namespace

LRESULT callHooks(int kind, int code, WPARAM wParam, LPARAM lParam, bool* called)
{
    // The shared pointer keeps the hook alive during its procedure, even if the procedure unhooks
    // it.
    HookPtr first = nextHook(kind, GetCurrentThreadId(), nullptr);
    if (called)
        *called = first != nullptr;
    if (!first)
        return 0;
    Running running(first.get());
    return first->procedure(code, wParam, lParam);
}

} // namespace vx::user

using namespace vx;
using namespace vx::user;

HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE, DWORD threadId)
{
    if (kind != WH_KEYBOARD && kind != WH_CBT && kind != WH_GETMESSAGE) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (!procedure) {
        SetLastError(ERROR_INVALID_FILTER_PROC);
        return nullptr;
    }
    return guarded<HHOOK>(nullptr, [&]() -> HHOOK {
        auto hook = std::make_shared<Hook>();
        hook->kind = kind;
        hook->procedure = procedure;
        hook->threadId = threadId;
        uint32_t id = handles::insert(kHookKind, hook);
        if (!id) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Set before the hook enters the list, where UnhookWindowsHookEx searches by this handle.
        hook->handle = reinterpret_cast<HHOOK>(vxHandleFromId(id));
        UserLock lock;
        hooks().insert(hooks().begin(), hook);
        return hook->handle;
    });
}

BOOL UnhookWindowsHookEx(HHOOK handle)
{
    UserLock lock;
    auto& list = hooks();
    auto it = std::find_if(list.begin(), list.end(), [&](const HookPtr& h) { return h->handle == handle; });
    if (it == list.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    // The handle and the list entry go under one lock, so a second call with the same handle
    // fails.
    handles::remove(kHookKind, vxHandleId(handle));
    list.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK handle, int code, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Hook> current;
    {
        UserLock lock;
        if (handle)
            current = std::static_pointer_cast<Hook>(handles::find(kHookKind, vxHandleId(handle)));
        // Reached for a null handle or one that is no longer found.
        if (!current && t_running) {
            auto& list = hooks();
            auto it = std::find_if(list.begin(), list.end(), [](const HookPtr& h) { return h.get() == t_running; });
            if (it != list.end())
                current = *it;
        }
    }
    if (!current)
        return 0;
    // The chain keeps to one kind. With the list CBT, keyboard, CBT, going on from the first skips
    // the second and runs the third; after that the result is 0.
    HookPtr next = nextHook(current->kind, GetCurrentThreadId(), current.get());
    if (!next)
        return 0;
    Running running(next.get());
    return next->procedure(code, wParam, lParam);
}
