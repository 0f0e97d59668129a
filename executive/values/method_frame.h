#pragma once

// Method threads and frames: what a running method holds.
//
// A thread (one per event being handled) holds a stack of frames; the top
// frame executes the commands of its method until the method ends, calls a
// method, must wait for the server, fails, or is asked to stop. Every layer
// reads and builds frames; only the run loop (run/method_thread.h) creates
// threads and runs them.

#include <memory>
#include <utility>
#include <vector>

#include "common/qtypes.h"
#include "tulbmain/fldval.h"
#include "tulbmain/strxxx.h"
#include "values/command_record.h"
#include "values/variables.h"

class crbtype;
class lsttype;
class rdeftype;
struct tEventContext;
struct tMethodThread;

// Depth of the loop and switch stack of a frame.
constexpr qshort kMaxLoopLevels = 10;

// One level of the loop and switch stack.
struct LoopLevel {
    // Where to continue: for Repeat and For the offset of the command after
    // the opener; for While minus the offset of the While command.
    qlong position = 0;
    qshort line = 0;
    qushort opener = 0;
    // Switch levels.
    std::unique_ptr<fldval> switchValue;
    qbyte caseMatched = 0;
    // For levels.
    double forEnd = 0;
    double forStep = 0;
    tVarRef forVariable;
};

// A method's code: its command bytes, the definitions of its local
// variables (owned), and its command records as the run loop decoded them
// (gone with the code; clear it when rewriting the bytes in place). The
// code of a client method is shared: the frames running it (a recursion
// runs it in several at once) and the executive's store of found methods
// hold it, and it goes with the last of them. Its bytes and definitions
// never change once it is loaded.
struct tMethodCode {
    std::vector<qbyte> bytes;
    rdeftype* variables = nullptr;
    tCommandCache commands;
    // The parameter number of each local (index column - 1; 0 for a local
    // that is no parameter), read from the definitions on the first call.
    std::vector<qlong> parameterNumbers;
    bool parameterNumbersRead = false;
    ~tMethodCode();
};

// What a frame was called for: the kind of call (0 unqualified, 77 a form
// method, 89 an object method), the method's number or name, the further
// identifier and the class range to search.
enum : qshort {
    kCallUnqualified = 0,
    kCallForm = 77,
    kCallObject = 89,
    kCallContainingForm = 66,
};
struct CallDescription {
    qshort kind = kCallUnqualified;
    qshort number = 0;
    qshort identifier = 0;
    str255 name; // kept only when no number is given
    qshort lowest = 0;
    qshort highest = 999;
};

struct tMethodFrame {
    tMethodThread* thread = nullptr;
    tMethodFrame* caller = nullptr;
    crbtype* locals = nullptr;
    qlong methodId1 = 0;
    qlong methodId2 = 0;
    qlong serial = 0;
    MethodLocation location;
    std::shared_ptr<tMethodCode> code;
    CallDescription call;
    // The arguments of a call: their values and, for arguments that are
    // variables, the caller's variable (written back from a server
    // method's result).
    std::vector<std::unique_ptr<fldval>> parameters;
    std::vector<tVarRef> parameterVariables;
    bool hasParameterArray = false;
    // Locals that are reference parameters (type 32): the column and the
    // caller's variable that reads and writes of it pass through to.
    std::vector<std::pair<qshort, tVarRef>> referenceParameters;
    qbyte findTried = 0;
    qbyte waitingForServer = 0;
    qbyte serverResultReceived = 0;
    qbyte calledQualified = 0;
    qbyte parametersBound = 0;
    qbyte returnMode = 0;
    // A server call that could not be sent because a request was
    // outstanding: the thread is suspended and tries again at the next
    // run; one that can never be sent ends the thread with an error.
    qbyte sendRefused = 0;

    // Code position: offset of the next command (1 at the first command, 0
    // before the method started), of the current command, the line.
    qlong nextOffset = 0;
    qlong currentOffset = 0;
    qshort line = 0;

    // The variable that receives the method's return value, and the value
    // that receives it for a nested run.
    tVarRef returnReference;
    fldval* resultValue = nullptr;
    qbyte onBlockEntered = 0;

    qshort loopDepth = 0;
    LoopLevel levels[kMaxLoopLevels];

    ~tMethodFrame();
};

struct tMethodThread {
    tMethodThread* next = nullptr;
    tMethodThread* previous = nullptr;
    qlong serial = 0;
    tMethodFrame* top = nullptr;
    // The event being handled (owned), or null for none.
    tEventContext* context = nullptr;
    qbyte flag = 0;
    // Whether the user chose Cancel in the last message box.
    qbyte cancelled = 0;
    qbyte unwinding = 0;
    qlong nesting = 0;
    // An error recorded during a command: above 100000 fatal (100000 plus
    // the code), others soft.
    qlong pendingError = 0;
    // Raised before each command, lowered again by the block and loop
    // commands; recording an error clears it.
    qlong commandCounter = 0;
    qlong lastError = 0;
    // The errors reported for this thread, in order (the reports that go to
    // tulbmain as method errors), for hosts and tests to follow.
    std::vector<qlong> reportedErrors;
};

// What running a frame's commands comes to, besides an error. The numbers
// are those a command answers the run with (0 to go on, 11 to leave its
// method) and share their space with the error codes (100 and up).
enum class RunOutcome : qlong {
    // The frame goes on (or a stop, a debugger break or a fatal error
    // recorded on the thread ends this run of it).
    Continue = 0,
    // The thread is suspended until its next run.
    Suspend = 2,
    // The frame's method has ended: the frame goes.
    Return = 11,
    // The command's frame left the thread's stack while it ran.
    FrameGone = 14,
    // A soft error was recorded on the thread during the frame's run.
    SoftError = 99,
};

// The result of running a frame: an outcome, or an error code (100 and
// up). It carries the number as a command answered it, unchanged.
class RunResult {
public:
    // An outcome is a result as it stands.
    constexpr RunResult(RunOutcome outcome)
        : m_code(static_cast<qlong>(outcome))
    {
    }
    // The result a command answered (0, 11 or an error code), or an error
    // code of the run itself.
    static constexpr RunResult fromCode(qlong code)
    {
        RunResult result(RunOutcome::Continue);
        result.m_code = code;
        return result;
    }
    constexpr bool operator==(RunOutcome outcome) const { return m_code == static_cast<qlong>(outcome); }
    // An error code, which ends the thread's frames.
    constexpr bool isError() const { return m_code >= 100; }
    constexpr qlong code() const { return m_code; }

private:
    qlong m_code;
};

// Fatal errors are recorded as 100000 plus the code.
constexpr qlong kFatalErrorOffset = 100000;

// A frame for the code (shared) at the location; its local row is made
// from the code's variable definitions. Null when memory runs out.
tMethodFrame* createFrame(const MethodLocation& location, std::shared_ptr<tMethodCode> code);
void pushFrame(tMethodThread* thread, tMethodFrame* frame);
// Gives the frame its code and makes its local variable row.
void attachMethodCode(tMethodFrame* frame, std::shared_ptr<tMethodCode> code);
// Unlinks the frame from its thread's stack, wherever it is, and frees it.
void destroyFrame(tMethodFrame* frame);
// Tests watch frames end (with their locals as the method left them); null
// stops watching.
using FrameEndWatcher = void (*)(tMethodFrame& frame);
void setFrameEndWatcher(FrameEndWatcher watcher);

// The parameter number of each of the code's locals (index column - 1; 0
// for a local that is no parameter, 255 for the one that receives the
// argument count), read from its definitions once.
const std::vector<qlong>& methodParameterNumbers(tMethodCode& code);

// Records an error on the thread: fatal adds 100000.
void recordThreadError(tMethodThread* thread, qlong error, bool fatal);

// Errors of method calls (our own numbers where marked).
// A server method call that can never be sent (the instance is gone or
// disconnected).
constexpr qlong kErrorServerCallUnsendable = 8281;
// A reference parameter whose argument is no variable.
constexpr qlong kErrorReferenceParameter = 8276;
