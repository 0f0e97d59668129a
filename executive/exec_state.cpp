/*
 * Holds the executive's process-wide state: the pointer to the current execution state, and the
 * process and settings objects, each built on its first use. The first load sets up the character
 * set tables and the date statics. Detaching releases what the process object owns, then puts both
 * objects back to their defaults.
 */
#include "exec_state.h"

#include <new>

#include "calculation.h"
#include "constants.h"
#include "functions.h"
#include "method_cache.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/datestamp.h"
#include "variables.h"

namespace {

tExecState* g_current = nullptr;

} // namespace

tExecState::~tExecState()
{
    releaseMethodCache(*this);
}

tExecState* currentExecState()
{
    return g_current;
}

void setCurrentExecState(tExecState* state)
{
    g_current = state;
}

ExecutiveProcess& executiveProcess()
{
    static ExecutiveProcess process;
    return process;
}

ExecutiveSettings& executiveSettings()
{
    static ExecutiveSettings settings;
    return settings;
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
    calcRelease();
}

void executiveLibraryDetach()
{
    // Must run before the resets: a default ExecutiveProcess assigned first would overwrite the
    // taskDefinitions pointer before its delete.
    executiveProcessRelease();
    executiveProcess() = ExecutiveProcess {};
    executiveSettings() = ExecutiveSettings {};
    calcResetSettings();
    resetDeclaredConstantNumbers();
    // The location of the last command run points into frames and forms of
    // pages that are gone; a fresh load starts with none.
    currentLocation() = MethodLocation {};
}

void useEmptyTaskDefinitions()
{
    ExecutiveProcess& process = executiveProcess();
    // Existing definitions are kept; after a failed allocation the pointer stays null, so a later
    // call tries again.
    if (process.taskDefinitions)
        return;
    qshort error = 0;
    process.taskDefinitions = new (std::nothrow) crbtype(&error);
}
