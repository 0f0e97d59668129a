/*
 * Keeps the pointer to the state being served, and builds the process data and the settings on
 * their first use.
 */
#include "values/exec_state.h"

#include <new>

#include "tulbmain/crb.h"

namespace {

tExecState* g_current = nullptr;

} // namespace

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

void useEmptyTaskDefinitions()
{
    ExecutiveProcess& process = executiveProcess();
    if (process.taskDefinitions)
        return;
    qshort error = 0;
    // When memory runs out the pointer stays null, so a later call tries again.
    process.taskDefinitions = new (std::nothrow) crbtype(&error);
}
