// The library's process-wide set-up and tear-down: TULB_InitInstance, run by
// the host before any instance, and the entry point the loader calls when
// the library is attached to and detached from the process.

#include "components/component_calls.h"
#include "forms/request_list.h"
#include "instance/form_cache.h"
#include "instance/request_protocol.h"
#include "instance/runtime_lock.h"
#include "tulbmain/cset.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/rdef.h"
#include "tulbmain/tulb_instance.h"
#include "vx/win_module.h"

namespace {

HINSTANCE g_module = nullptr;

// Set by the detach. A library that something else still holds stays
// mapped after its last FreeLibrary, and its static constructors do not run
// when it is loaded again: the attach then makes again what the detach
// freed and what no first use makes.
bool g_detached = false;

// The runtime lock made by TULB_InitInstance (or the first claim) is
// deleted when the library leaves the process. DllMain sees that only when
// the library was loaded by name; a library that the plug-in links is
// unloaded with it, and then this object's destructor is the detach.
// Deleting twice is harmless: the second call finds no lock.
struct RuntimeLockLifetime {
    RuntimeLockLifetime() = default;
    RuntimeLockLifetime(const RuntimeLockLifetime&) = delete;
    RuntimeLockLifetime& operator=(const RuntimeLockLifetime&) = delete;
    ~RuntimeLockLifetime()
    {
        // The platform stays after the runtime: its observer of window
        // procedures must not point into code that is gone.
        stopObservingWindowProcedures();
        runtimeLockTerm();
    }
};
RuntimeLockLifetime g_runtimeLockLifetime;

} // namespace

void TULB_InitInstance()
{
    try {
        runtimeLockInit();
        TULBclaim claim(nullptr);
        csetInitTables();
        dateStaticsInit();
    } catch (...) {
        // Nothing crosses the library boundary.
    }
}

void TULB_ExitInstance()
{
    // Process state is released when the library is detached.
}

VX_EXTERN_C VX_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    try {
        if (reason == DLL_PROCESS_ATTACH) {
            // String resources are read from this module.
            g_module = instance;
            if (g_detached) {
                g_detached = false;
                dateStaticsInit();
            }
        } else if (reason == DLL_PROCESS_DETACH) {
            dateStaticsTerm();
            formCacheTerm();
            // The kept connect rows refer to the request lists' definition.
            connectRowsTerm();
            requestListTerm();
            // The value library's shared row definition goes last: the
            // lists freed above were made on it.
            rdeftype::releaseTemplateDefinition();
            stopObservingWindowProcedures();
            runtimeLockTerm();
            g_module = nullptr;
            g_detached = true;
        }
    } catch (...) {
        // Nothing leaves the loader's call; a throw (out of memory) fails the load.
        return FALSE;
    }
    return TRUE;
}
