#pragma once

// The executive's state: one tExecState per remote form instance, and the
// data shared by every instance of the process.
//
// tulbmain keeps the address of an instance's state in the state slot of
// its request block; every call of the entry procedure first makes that
// state the current one, and the rest of the executive reaches the
// instance being served only through currentExecState(). The executive has
// no lock of its own: all calls come on the user-interface thread under
// tulbmain's runtime lock.

#include "common/qtypes.h"

class crbtype;
struct MethodCache;
struct tMethodThread;
struct tDebugState;

struct tExecState {
    tExecState() = default;
    tExecState(const tExecState&) = delete;
    tExecState& operator=(const tExecState&) = delete;
    // Frees the found methods (run/executive_lifecycle.cpp).
    ~tExecState();

    tMethodThread* firstThread = nullptr;
    tMethodThread* lastThread = nullptr;
    tDebugState* debugger = nullptr;
    // The client methods its calls found (owned; method_cache.h).
    MethodCache* methods = nullptr;
    // Set while a thread waits for the answer of a server method call:
    // while it is set no thread runs.
    qbyte waiting = 0;
    // Set by request 15, cleared by 16: running threads stop after their
    // current command.
    qbyte stop = 0;
    // Set while the scheduler runs, so that a nested run (an event while a
    // box is open) runs only its own thread.
    qbyte runActive = 0;
};

tExecState* currentExecState();
void setCurrentExecState(tExecState* state);

// Process-wide data, shared by all instances.
struct ExecutiveProcess {
    qlong instanceCount = 0;
    // The task definitions row handed over by request 6 (owned); null until
    // then.
    crbtype* taskDefinitions = nullptr;
    // Counters that number threads and frames, process-wide.
    qlong threadSerial = 0;
    qlong frameSerial = 0;
    // Commands that may still run, or -1 for no bound. Methods may loop
    // for ever (Until never); the fuzz target sets a bound so that every
    // input ends. A thread that reaches it is suspended.
    qlong commandBudget = -1;
    // Commands the run loop runs before it asks the host again whether the
    // run is ending (vxBusyShouldStop): a method that never ends must not
    // keep a closed window or a stopped browser waiting. Once the host said
    // so, no method runs again until the last instance has closed.
    qlong commandsBeforeHostCheck = kCommandsBetweenHostChecks;
    qbyte hostStopped = 0;
    static constexpr qlong kCommandsBetweenHostChecks = 4096;
};
ExecutiveProcess& executiveProcess();

// The lifecycle below is defined with the run loop
// (run/executive_lifecycle.cpp), since freeing reaches every layer.

// What the first instance of the process loads: the character tables and
// the date formats from the library's resources, so that formats an
// earlier run of instances set through #m, #n and #y do not outlive it.
void executiveFirstInstanceLoad();

// Frees the process-wide data (the last instance closed, or the library is
// unloaded); each part is cleared after freeing, so nothing is freed twice.
void executiveProcessRelease();

// The library is detached (its last FreeLibrary): the process-wide data goes
// and every setting that lives until the library unloads returns to its
// value at load, since the library stays mapped for its next load.
void executiveLibraryDetach();

// Threads run only once task definitions have come from the server. A run
// without a server (a test driving the run loop, the fuzz target) gives
// itself an empty row with this, unless one is there already.
void useEmptyTaskDefinitions();

// The hash variable settings that outlive instances.
struct ExecutiveSettings {
    // Significant digits of number texts ("#r"), -20 to 20.
    qshort roundingDigits = 12;
};
ExecutiveSettings& executiveSettings();
