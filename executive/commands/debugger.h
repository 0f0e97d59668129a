#pragma once

// The executive's side of the method debugger.
//
// The debugger runs in the development environment behind the server.
// tulbmain carries its orders to the executive as request codes 17 to 21
// and 25, and carries the executive's reports (positions, stops, trace
// output) to it with TULB_Debug. Each instance has at most one debugger
// state, made (enabled) by the first debugger order and freed when the
// instance closes.
//
// Before every command the run loop asks the stop check whether it must
// stop. A stop sends the position and a snapshot of the variables of every
// frame of the thread (TULB_Debug 113); tulbmain then sets the stop flag
// (request code 15), so the run loop returns, until the debugger's answer
// clears it again (16) and the threads are resumed. A report (112) pauses
// the same way. The command at which the thread stopped runs once when it
// resumes (skip-once).
//
// Lines: the run loop counts a frame's line from 1 at the first command,
// raising it just before each command runs, so at a stop check a frame's
// line is that of the command before. Positions name the command that runs
// next (the stopped command, or for a caller the command after its call),
// which is the frame's line plus 1.

#include "common/qtypes.h"
#include "tulbmain/tulb_instance.h"
#include "values/method_frame.h"
#include "values/variables.h"

class tCommand;
class tTULBform;
struct TULBexecBlock;
struct fldval;
struct tExecState;
struct tMethodFrame;

// Debugger command numbers (request code 21).
enum : qlong {
    kDebugRun = 0,
    kDebugStepInto = 2,
    kDebugStepOver = 3,
    kDebugReportEvery = 4,
    kDebugAbort = 5,
    kDebugEnd = 6,
};

// What TULB_Debug is asked to send.
enum : qlong {
    kDebugReportSetting = 108,
    kDebugReportTraceOn = 109,
    kDebugReportTraceOff = 110,
    kDebugReportTraceLog = 111,
    kDebugReportPosition = 112,
    kDebugReportStop = 113,
    kDebugReportEventStart = 114,
};

// Command numbers the debugger knows.
enum : qushort {
    kCommandNoStep = 145, // stepping passes over it
    kCommandBreakpoint = 388,
    kCommandTraceOn = 389,
    kCommandTraceOff = 390,
    kCommandTraceLog = 391,
    kCommandDebugSetting = 486,
};

// tulbmain's string told to the debugger when a calculation's method call
// would have to go to the server.
constexpr qlong kMessageServerCallInCalculation = 2013;

// Columns of a snapshot line.
enum : qshort {
    kSnapshotLocals = 1,
    kSnapshotEventParameters = 2,
    kSnapshotFormNumber = 3,
    kSnapshotFieldNumber = 4,
    kSnapshotMethodId1 = 5,
    kSnapshotFrameSerial = 6,
    kSnapshotLine = 7,
    kSnapshotMethodField = 8,
    kSnapshotMethodId2 = 9,
    kSnapshotColumns = 9,
};

struct tBreakpoint {
    tBreakpoint* next = nullptr;
    tBreakpoint* previous = nullptr;
    method_pt position {};
    // Stored with the breakpoint; the executive never reads it.
    qshort value = 0;
    qbyte oneShot = 0;
    // Only the frame with the position's serial stops here.
    qbyte frameSpecific = 0;
};

struct tDebugState {
    qbyte enabled = 1;
    // 0 run, 2 stop before every command, 3 step over, 4 report every
    // command; other values stop nowhere.
    qlong stepMode = kDebugRun;
    // The variable that a method started by a running "calculate into
    // method result" takes as its return-value reference.
    tVarRef parkedReference;
    // Newest first; owned.
    tBreakpoint* breakpoints = nullptr;
    // The frame of the last stop or report is kept by serial only: frames
    // go away under the debugger (returns, unwinding), serials never
    // repeat.
    qlong stoppedSerial = 0;
    qlong targetSerial = 0;
    qbyte skipOnce = 0;
    qbyte ignoredFlag = 0;
    qbyte reportEveryCommand = 0;
    qbyte trace = 0;
    // Frames whose called method returned: their next run first checks
    // for a stop at their own end. By serial, as above.
    std::vector<qlong> checkAtEnd;

    ~tDebugState();
};

// Request codes 17 to 21 (creating the state first) and 25.
qlong debuggerRequest(qlong code, TULBexecBlock& block);
// Frees the state's debugger state (the instance closes).
void debuggerDestroy(tExecState& state);

// The stop check before a command (skip flag set: the command runs when
// the thread resumes). True when the run loop must return without running
// it. Also true for a thread that unwinds (its frames go without running
// further commands, even when the order came while a command was running).
bool debuggerStopBefore(tMethodFrame* frame, qushort command);
// A frame's method ends (the run loop returns 11 for it): its caller
// checks for a stop at its own end when it runs next.
void debuggerMethodEnds(tMethodFrame* frame);
// At the start of a frame's run: when its callee ended and the frame is at
// its own end, the stop check with command 0. True to stop.
bool debuggerStopAtEnd(tMethodFrame* frame, qlong codeLength);

// An event starts and the instance has no thread.
void debuggerEventStart(tTULBform* form);
// Reports tulbmain's string with that number at the frame's position.
void debuggerReportMessage(tMethodFrame* frame, qlong number);
// A thread was destroyed: the debugger runs on (command 0).
void debuggerContinue();
// Commands 388 to 391 and 486 (388 does nothing itself). Always 0.
RunResult debuggerCommand(tCommand& command, const MethodLocation& location);
// Command 1827 parks its reference while its calculation runs, and clears
// it afterwards (null).
void debuggerParkReference(const tVarRef* reference);

// The frame's method position (completed by TULB_InitMethodPt).
method_pt debuggerPosition(tMethodFrame* frame);
// The snapshot of the frame and its callers: a list value, one line per
// frame, nine columns.
void debuggerSnapshot(tMethodFrame* frame, fldval& out);

// Where reports go: TULB_Debug unless a test catches them.
using DebugReportProc = void (*)(method_pt* position, qlong request, fldval* value);
void setDebugReportProc(DebugReportProc proc);
