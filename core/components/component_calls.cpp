#include "components/component_calls.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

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

// How deep the calls may nest before recording one needs memory: the
// stack's room is taken when the observer is installed, so that entering a
// call never allocates at any depth a page reaches.
constexpr size_t kReservedCalls = 1024;

// The calls in progress, innermost last, and the work waiting for the
// outermost to return. They belong to the user-interface thread: the
// thread that first made a call. Window procedures of other threads are
// not calls into components and are not counted.
struct Calls {
    DWORD thread = 0;
    std::vector<Call> stack;
    // Calls deeper than the stack's room that memory could not record: still
    // counted, and while there are any every object and every library counts
    // as running, so that nothing is freed under a call not known.
    size_t unrecorded = 0;
    std::deque<std::function<void()>> waiting;
    bool running = false;
};

// How a call was entered, and so how it leaves.
enum class Entry { None, Recorded, Unrecorded };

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

// Within the reserved room the push allocates nothing; past it, a call that
// memory cannot record is counted all the same.
Entry enter(ComponentObject* object, const tTULBlib* library)
{
    if (!onCallsThread())
        return Entry::None;
    Calls& kept = calls();
    try {
        kept.stack.push_back(Call { object, library });
    } catch (...) {
        ++kept.unrecorded;
        return Entry::Unrecorded;
    }
    return Entry::Recorded;
}

bool anyCall()
{
    const Calls& kept = calls();
    return !kept.stack.empty() || kept.unrecorded > 0;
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
    while (!anyCall() && !kept.waiting.empty()) {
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

void leave(Entry entry)
{
    Calls& kept = calls();
    if (entry == Entry::Recorded && !kept.stack.empty())
        kept.stack.pop_back();
    else if (entry == Entry::Unrecorded && kept.unrecorded > 0)
        --kept.unrecorded;
    else
        return;
    if (!anyCall())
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

// The token a window procedure's entry hands the platform: null when the
// call is not counted, else one of two markers that say how to leave it.
void* procedureToken(Entry entry)
{
    static int recorded = 0;
    static int unrecorded = 0;
    switch (entry) {
    case Entry::Recorded:
        return &recorded;
    case Entry::Unrecorded:
        return &unrecorded;
    case Entry::None:
        break;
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
    return procedureToken(enter(object, library));
}

void leaveProcedure(void* token)
{
    if (token)
        leave(token == procedureToken(Entry::Recorded) ? Entry::Recorded : Entry::Unrecorded);
}

} // namespace

ComponentCallScope::ComponentCallScope(ComponentObject* object, tTULBlib* library)
    : m_entry(static_cast<int>(enter(object, library)))
{
}

ComponentCallScope::~ComponentCallScope()
{
    leave(static_cast<Entry>(m_entry));
}

bool objectInCall(const ComponentObject* object)
{
    if (!object || !onCallsThread())
        return false;
    const Calls& kept = calls();
    return kept.unrecorded > 0 || std::any_of(kept.stack.begin(), kept.stack.end(), [object](const Call& call) {
        return call.object == object;
    });
}

bool libraryInCall(const tTULBlib* library)
{
    if (!library || !onCallsThread())
        return false;
    const Calls& kept = calls();
    return kept.unrecorded > 0 || std::any_of(kept.stack.begin(), kept.stack.end(), [library](const Call& call) {
        return call.library == library;
    });
}

bool callsInProgress()
{
    return onCallsThread() && anyCall();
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
    try {
        calls().stack.reserve(kReservedCalls);
    } catch (...) {
        // Without the room, each call past what the stack holds asks for
        // memory, and one that gets none is still counted (enter).
    }
    vxSetProcedureObserver(&enterProcedure, &leaveProcedure);
}

void stopObservingWindowProcedures()
{
    if (!g_observing)
        return;
    g_observing = false;
    vxSetProcedureObserver(nullptr, nullptr);
}
