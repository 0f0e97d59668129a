#include "components/component_calls.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "components/component_library.h"
#include "components/object_registry.h"
#include "vx/win_thread.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

namespace {

struct Call {
    ComponentObject* object;
    const tTULBlib* library;
};

// The calls in progress, innermost last, and the work waiting for the
// outermost to return. They belong to the user-interface thread: the
// thread that first made a call. Window procedures of other threads are
// not calls into components and are not counted.
struct Calls {
    DWORD thread = 0;
    std::vector<Call> stack;
    std::deque<std::function<void()>> waiting;
    bool running = false;
};

Calls& calls()
{
    // Never destroyed: window procedures may still be called while the
    // process ends.
    static auto* kept = new Calls;
    return *kept;
}

bool onCallsThread()
{
    Calls& kept = calls();
    const DWORD thread = GetCurrentThreadId();
    if (kept.thread == 0)
        kept.thread = thread;
    return kept.thread == thread;
}

bool enter(ComponentObject* object, const tTULBlib* library)
{
    if (!onCallsThread())
        return false;
    try {
        calls().stack.push_back(Call { object, library });
    } catch (...) {
        // Out of memory: the call goes on uncounted, as calls did before
        // they were counted.
        return false;
    }
    return true;
}

// The work runs in the order it was put off; work may put off more, which
// runs in the same round, and makes calls of its own, whose return does
// not start another round.
void runWaiting()
{
    Calls& kept = calls();
    if (kept.running)
        return;
    kept.running = true;
    while (kept.stack.empty() && !kept.waiting.empty()) {
        std::function<void()> work = std::move(kept.waiting.front());
        kept.waiting.pop_front();
        try {
            work();
        } catch (...) {
            // Out of memory inside the work: what it could not do stays
            // undone, and the rest still runs.
        }
    }
    kept.running = false;
}

void leave()
{
    Calls& kept = calls();
    if (!kept.stack.empty())
        kept.stack.pop_back();
    if (kept.stack.empty())
        runWaiting();
}

// The object a window of a component's own class stands for: the nearest
// window up the parents that has an object (the field the component made
// the window in).
ComponentObject* objectUp(HWND window)
{
    for (HWND w = window; w; w = GetParent(w)) {
        if (ComponentObject* object = objectOfWindow(w))
            return object;
    }
    return nullptr;
}

void* enterProcedure(HWND window, HINSTANCE classModule)
{
    if (!onCallsThread())
        return nullptr;
    // A window of a class that a component library registered runs that
    // library's code; any other window procedure counts as a call, for
    // the work waiting on the outermost one.
    tTULBlib* library = nullptr;
    ComponentObject* object = nullptr;
    try {
        library = classModule ? libraryOfModule(reinterpret_cast<HMODULE>(classModule)) : nullptr;
        object = library ? objectUp(window) : nullptr;
    } catch (...) {
        // Nothing throws here but memory running out; the call is then
        // counted without its library.
        library = nullptr;
        object = nullptr;
    }
    // Any non-null token; the stack itself says what the call was.
    static int marker = 0;
    return enter(object, library) ? &marker : nullptr;
}

void leaveProcedure(void* token)
{
    if (token)
        leave();
}

} // namespace

ComponentCallScope::ComponentCallScope(ComponentObject* object, tTULBlib* library)
    : m_entered(enter(object, library))
{
}

ComponentCallScope::~ComponentCallScope()
{
    if (m_entered)
        leave();
}

bool objectInCall(const ComponentObject* object)
{
    if (!object || !onCallsThread())
        return false;
    const auto& stack = calls().stack;
    return std::any_of(stack.begin(), stack.end(), [object](const Call& call) { return call.object == object; });
}

bool libraryInCall(const tTULBlib* library)
{
    if (!library || !onCallsThread())
        return false;
    const auto& stack = calls().stack;
    return std::any_of(stack.begin(), stack.end(), [library](const Call& call) { return call.library == library; });
}

std::vector<ComponentObject*> objectsInCall()
{
    std::vector<ComponentObject*> objects;
    if (!onCallsThread())
        return objects;
    for (const Call& call : calls().stack)
        if (call.object)
            objects.push_back(call.object);
    return objects;
}

bool callsInProgress()
{
    return onCallsThread() && !calls().stack.empty();
}

void whenCallsReturn(std::function<void()> work)
{
    if (!work)
        return;
    if (!callsInProgress()) {
        work();
        return;
    }
    calls().waiting.push_back(std::move(work));
}

namespace {

// Kept apart from the library's statics that a load makes again: a runtime
// that stayed mapped after it left the process sets the observer again.
bool g_observing = false;

} // namespace

void observeWindowProcedures()
{
    if (g_observing)
        return;
    g_observing = true;
    onCallsThread();
    vxSetProcedureObserver(&enterProcedure, &leaveProcedure);
}

void stopObservingWindowProcedures()
{
    if (!g_observing)
        return;
    g_observing = false;
    vxSetProcedureObserver(nullptr, nullptr);
}
