#include "procedure_observer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace vx::user {

constinit std::atomic<const ProcedureObserver*> g_procedureObserver { nullptr };

} // namespace vx::user

using namespace vx::user;

void vxSetProcedureObserver(VxProcedureEnterProc enter, VxProcedureLeaveProc leave)
{
    static std::mutex lock;
    // Every observer set stays: a procedure that was entered under it
    // leaves under it too, whenever the observer is replaced meanwhile.
    static auto* kept = new std::vector<std::unique_ptr<ProcedureObserver>>();
    std::lock_guard guard(lock);
    if (!enter || !leave) {
        g_procedureObserver.store(nullptr, std::memory_order_release);
        return;
    }
    try {
        kept->push_back(std::make_unique<ProcedureObserver>(ProcedureObserver { enter, leave }));
    } catch (...) {
        // Out of memory: the observer is not set, and calls go on unobserved.
        return;
    }
    g_procedureObserver.store(kept->back().get(), std::memory_order_release);
}
