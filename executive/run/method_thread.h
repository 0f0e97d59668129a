#pragma once

// The run loop: the scheduler that runs an instance's threads, each frame
// command by command, and the answers of server method calls.
//
// The top frame of a thread executes the commands of its method until the
// method ends, calls a method, must wait for the server, fails, or is asked
// to stop. Errors of 100 and more returned by a command are reported once
// and unwind the thread: all its frames go without running further
// commands.

#include "common/qtypes.h"
#include "values/method_frame.h"

class lsttype;
struct fldval;

// Creates a thread at the end of the current state's chain.
tMethodThread* createThread();
// Destroys its frames from the top, unlinks and frees it.
void destroyThread(tMethodThread* thread);

// The scheduler: runs the current state's threads (or, in a nested run,
// only the given one).
// With discarded, it is set to 1 when a thread's event was discarded.
void runThreads(tMethodThread* given, qbyte* discarded = nullptr);
// Runs the thread's frames; Continue, or Suspend when the thread must be
// suspended. With a target frame, the run ends when that frame has left the
// stack, and the frame's return value goes into result (a nested run).
RunOutcome runThread(tMethodThread* thread, tMethodFrame* target = nullptr, fldval* result = nullptr);
// Executes commands of the frame: an outcome (continue, suspend, return,
// the frame is gone), or an error code.
RunResult runFrame(tMethodFrame* frame);
bool threadCanRun(tMethodThread* thread);
bool threadFinished(tMethodThread* thread);

// A server method's answer for the thread with that serial (request 7):
// line 1 column 1 is the return value, further lines write parameters
// back (column 1 the parameter number, column 2 the value).
void serverResult(qlong threadSerial, lsttype* result);
