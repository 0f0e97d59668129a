// The lifecycle of the executive's state: an instance's state going with
// its parts, the first instance's load, the process-wide data freed with
// the last instance, and the library's detach. Declared with the state
// (values/exec_state.h); defined here, with the run loop, since freeing
// reaches into every layer (found methods, the evaluator's settings,
// declared constants).

#include "values/exec_state.h"

#include "calculation/calculation.h"
#include "calculation/constants.h"
#include "calculation/functions.h"
#include "commands/method_cache.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/datestamp.h"
#include "values/variables.h"

tExecState::~tExecState()
{
    releaseMethodCache(*this);
}

void executiveFirstInstanceLoad()
{
    csetInitTables();
    dateStaticsInit();
}

void executiveProcessRelease()
{
    ExecutiveProcess& process = executiveProcess();
    delete process.taskDefinitions;
    process.taskDefinitions = nullptr;
    process.hostStopped = 0;
    calcRelease();
}

void executiveLibraryDetach()
{
    executiveProcessRelease();
    executiveProcess() = ExecutiveProcess {};
    executiveSettings() = ExecutiveSettings {};
    calcResetSettings();
    resetDeclaredConstantNumbers();
    // The location of the last command run points into frames and forms of
    // pages that are gone; a fresh load starts with none.
    currentLocation() = MethodLocation {};
}
