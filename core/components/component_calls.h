#pragma once

// Calls in progress into component code, and the work that waits for them
// to return.
//
// A component's code may run a loop of its own (a dialog, a message box, a
// menu, a held scroll bar) or reach the runtime's event path, and anything
// may happen meanwhile: a server's answer taken by the loop may close the
// form of the field whose code is running, or remove the field, or leave
// its library without a field. The object and the library must then stay
// until that code has returned into the runtime; what would have freed
// them is put off until then and happens once.
//
// Every entry into component code is a call: each message the runtime
// sends a library (with the object it is for, none for a library-wide
// message), each window procedure of a form object, and each window
// procedure of a window class that a component library registered (whose
// object is the nearest window up the parents that has one). The platform
// tells of the last through its procedure observer, which also counts
// every other window procedure call: the put-off work runs when the
// outermost of all of them returns, so that no frame of the runtime or of a
// component is left on the thread working on what the work frees. Used on
// the user-interface thread; the count and the work are the thread's own.

#include <functional>

#include "vx/win_types.h"

class ComponentObject;
class tTULBlib;

// One call in progress for its lifetime: the object it runs for and the
// library whose code runs, either of which may be null.
class ComponentCallScope {
public:
    ComponentCallScope(ComponentObject* object, tTULBlib* library);
    ~ComponentCallScope();
    ComponentCallScope(const ComponentCallScope&) = delete;
    ComponentCallScope& operator=(const ComponentCallScope&) = delete;

private:
    // How the call was entered (recorded, counted only, or not at all).
    int m_entry = 0;
};

// Whether a call for the object, or into the library's code, is in progress.
// A call that memory could not record (deeper than the room kept for the
// calls) may be for any object and library: while one is in progress both
// answer true.
bool objectInCall(const ComponentObject* object);
bool libraryInCall(const tTULBlib* library);
// Whether any call or window procedure is in progress on this thread.
bool callsInProgress();

// Runs the work once the outermost call in progress has returned, after the
// work put off before it; at once when no call is in progress.
void whenCallsReturn(std::function<void()> work);

// Hands the platform the observer of window procedure calls (once; later
// calls do nothing), with the room to record calls in, so that entering one
// needs no memory; and takes it back when the runtime leaves the process.
void observeWindowProcedures();
void stopObservingWindowProcedures();
