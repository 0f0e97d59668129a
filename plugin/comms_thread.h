#pragma once

// The system threads that carry the communications threads of the plug-in's
// instances. Each instance has a thread of its own from its first send to
// its stop; when its thread body has returned, the system thread is kept,
// parked, for the next instance that starts one, instead of ending. A new
// system thread is slow to run for the first time on a busy machine (it
// waits for the scheduler's first turn), and its end is seen only after
// the platform has joined it: both sat between a page's first request and
// its answer, and in every page's close.

#include "vx/win32.h"

namespace nptulb {

// Runs body(parameter) on a thread that nothing else uses meanwhile: a
// parked one, else a new one. `finished`, an event, is set once the body
// has returned; the thread touches nothing of the caller's after that.
// False when no thread could be started (the body does not run).
bool runCommsThread(LPTHREAD_START_ROUTINE body, void* parameter, HANDLE finished);

// Ends the parked threads and waits until they have ended. Called when the
// last user of the plug-in's code goes (the library may be unloaded next),
// after every instance has stopped its thread: a body still running then
// is not waited for.
void endCommsThreads();

// For tests: the number of parked threads.
size_t parkedCommsThreads();

} // namespace nptulb
