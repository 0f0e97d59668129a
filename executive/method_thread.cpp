/*
 * Runs client methods on threads, each a stack of frames linked through their callers. runThreads
 * walks the threads of the current state, runThread keeps running the frame on top, and runFrame
 * dispatches that frame's commands one by one. A command can push or destroy frames, so the stack
 * is looked at again after each dispatch. Errors reach runThread either as a command's result or
 * through pendingError, and one of 100 or more empties the whole stack.
 */
#include "method_thread.h"

#include <new>

#include "command_dispatcher.h"
#include "command_record.h"
#include "debugger.h"
#include "exec_state.h"
#include "tulbmain/crb.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/tulb_executive.h"

tMethodCode::~tMethodCode()
{
    delete variables;
}

// The body runs before the members go, so the locals are deleted while the code holding the
// definition they were built from still exists.
tMethodFrame::~tMethodFrame()
{
    delete locals;
}

// The new thread goes to the end of the current state's list; without a state it stays unlinked
// and works only through the pointer returned. Null when memory runs out.
tMethodThread* createThread()
{
    tExecState* state = currentExecState();
    auto* thread = new (std::nothrow) tMethodThread();
    if (!thread)
        return nullptr;
    thread->serial = ++executiveProcess().threadSerial;
    if (state) {
        thread->previous = state->lastThread;
        if (state->lastThread)
            state->lastThread->next = thread;
        else
            state->firstThread = thread;
        state->lastThread = thread;
    }
    return thread;
}

void destroyThread(tMethodThread* thread)
{
    if (!thread)
        return;
    // Frames go first, top down, because destroyFrame reaches back into the thread to unlink each
    // one.
    while (thread->top)
        destroyFrame(thread->top);
    // An end of the list moves only when it points to this thread, so a thread that was never
    // linked leaves the list as it is.
    if (tExecState* state = currentExecState()) {
        if (thread->previous)
            thread->previous->next = thread->next;
        else if (state->firstThread == thread)
            state->firstThread = thread->next;
        if (thread->next)
            thread->next->previous = thread->previous;
        else if (state->lastThread == thread)
            state->lastThread = thread->previous;
    }
    debuggerContinue();
    delete thread;
}

// Takes over the code and gives the frame its own row of locals when the code defines variables.
// The frame is on no stack until pushFrame links it.
tMethodFrame* createFrame(const MethodLocation& location, std::unique_ptr<tMethodCode> code)
{
    auto* frame = new (std::nothrow) tMethodFrame();
    if (!frame)
        return nullptr;
    frame->serial = ++executiveProcess().frameSerial;
    frame->location = location;
    // Must follow the copy above, which brings in the frame of the location given; commands
    // receive this location and must find the new frame in it.
    frame->location.frame = frame;
    frame->code = std::move(code);
    if (frame->code && frame->code->variables && frame->code->variables->colCnt() > 0) {
        qshort error = 0;
        frame->locals = new (std::nothrow) crbtype(frame->code->variables, qfalse, qtrue, &error);
        if (frame->locals && error != 0) {
            delete frame->locals;
            frame->locals = nullptr;
        }
    }
    return frame;
}

void pushFrame(tMethodThread* thread, tMethodFrame* frame)
{
    if (!thread || !frame)
        return;
    frame->thread = thread;
    frame->caller = thread->top;
    thread->top = frame;
}

void destroyFrame(tMethodFrame* frame)
{
    if (!frame)
        return;
    if (tMethodThread* thread = frame->thread) {
        if (thread->top == frame) {
            thread->top = frame->caller;
        } else {
            // A frame below the top is cut out by relinking the one above it: with C on B on A,
            // destroying B makes A the caller of C.
            for (tMethodFrame* above = thread->top; above; above = above->caller) {
                if (above->caller == frame) {
                    above->caller = frame->caller;
                    break;
                }
            }
        }
    }
    delete frame;
}

// A fatal error is stored raised by kFatalErrorOffset, so one field tells both kinds apart: 25156
// is kept as it is when soft, as kFatalErrorOffset + 25156 when fatal. lastError keeps the value
// after pendingError is cleared for the next command.
void recordThreadError(tMethodThread* thread, qlong error, bool fatal)
{
    if (!thread || error == 0)
        return;
    thread->pendingError = fatal ? kFatalErrorOffset + error : error;
    thread->lastError = thread->pendingError;
    thread->commandCounter = 0;
}

bool threadCanRun(tMethodThread* thread)
{
    // An empty thread counts as runnable even during a stop, so that the loop in runThreads enters
    // it and finds it finished.
    if (!thread->top)
        return true;
    // FIXME: threads wait for the task definitions (request 6) once the
    // server sends them with forms that have client methods.
    tExecState* state = currentExecState();
    return !(state && (state->stop || state->waiting));
}

bool threadFinished(tMethodThread* thread)
{
    // FIXME: an event context starts its next handler stage here once
    // event contexts are built.
    return thread->top == nullptr;
}

namespace {

// Reports the method error: to tulbmain, which shows it and sends it to
// the server, and into the thread's list of reported errors.
void reportMethodError(tMethodThread* thread, tMethodFrame* frame, qlong error)
{
    thread->reportedErrors.push_back(error);
    if (!frame || !frame->location.form)
        return;
    qshort rowError = 0;
    crbtype first(&rowError);
    crbtype second(&rowError);
    first.setLong(4, frame->location.fieldNumber);
    first.setLong(6, frame->currentOffset);
    second.setLong(1, error);
    TULB_MethodError(frame->location.form, frame->location.object, &first, &second);
}

} // namespace

qlong runFrame(tMethodFrame* frame)
{
    tMethodThread* thread = frame->thread;
    if (!frame->code)
        return kRunReturn; // FIXME: methods are looked up on the client and the server
    const qbyte* code = frame->code->bytes.data();
    const auto length = static_cast<qlong>(frame->code->bytes.size());
    // Offset 0 means not started. Commands begin at offset 1, so code of one byte or less has
    // nothing to run.
    if (frame->nextOffset == 0) {
        if (length <= 1)
            return kRunReturn;
        if (!frame->returnReference.isEmpty()) {
            fldval empty;
            empty.setEmpty(fftCharacter, 0);
            frame->returnReference.assign(empty);
        }
        frame->nextOffset = 1;
        // The line counts commands from 1: it is raised before each one.
        frame->line = 0;
    }
    const qlong serial = frame->serial;
    for (;;) {
        if (debuggerStopAtEnd(frame, length))
            return kRunContinue;
        if (frame->nextOffset <= 0 || frame->nextOffset >= length) {
            debuggerMethodEnds(frame);
            return kRunReturn;
        }
        ExecutiveProcess& process = executiveProcess();
        // The budget is checked before the command is read, so a suspended frame resumes at that
        // same command. With a budget of 2, two commands run and the third check suspends; a
        // negative budget sets no limit.
        if (process.commandBudget == 0)
            return kRunSuspend;
        if (process.commandBudget > 0)
            --process.commandBudget;
        const auto header = readCommandHeader(code, length, frame->nextOffset);
        if (!header)
            return kErrorMalformedMethod;
        // A stop leaves the command to run when the thread resumes.
        if (debuggerStopBefore(frame, header->command))
            return kRunContinue;
        // The frame moves on before the dispatch, so one left for a called method resumes after
        // the call: a command at 1 with a total length of 12 leaves nextOffset at 13.
        frame->currentOffset = frame->nextOffset;
        frame->nextOffset += header->totalLength();
        ++frame->line;
        thread->pendingError = 0;
        ++thread->commandCounter;
        currentLocation() = frame->location;
        tCommand command(code, length, frame->currentOffset, *header);
        const qlong result = dispatchCommand(command, frame->location, thread);
        tExecState* state = currentExecState();
        if (state && state->stop)
            return kRunContinue;
        // The pointers are compared before the serial is read, since the command may have deleted
        // this frame. The serial tells it from a newer frame created at the same address.
        if (thread->top == frame && frame->serial == serial) {
            // A fatal error recorded during the command (a calculation that
            // failed) wins over its result, so that even Quit method with a
            // failing value reports it.
            if (thread->pendingError > kFatalErrorOffset)
                return kRunContinue;
            if (result != 0)
                return result;
            if (thread->pendingError != 0)
                return kRunContinue;
            continue;
        }
        // Only addresses are compared here, as the frame may be gone. Found further down, it waits
        // for the method called above it.
        for (tMethodFrame* f = thread->top; f; f = f->caller) {
            if (f == frame)
                return result;
        }
        return kRunFrameGone;
    }
}

qlong runThread(tMethodThread* thread)
{
    ++thread->nesting;
    qlong outcome = 0;
    while (tMethodFrame* top = thread->top) {
        // After a fatal error the remaining frames are destroyed without running, one per pass.
        if (thread->unwinding) {
            destroyFrame(top);
            continue;
        }
        if (!threadCanRun(thread))
            break;
        thread->pendingError = 0;
        qlong result = runFrame(top);
        if (result == 0 && thread->pendingError != 0) {
            // Undoes the offset of recordThreadError: kFatalErrorOffset + 25156 becomes 25156
            // again, which the tests below treat like an error returned by the command itself.
            result = thread->pendingError <= kFatalErrorOffset
                ? kRunSoftError
                : static_cast<qlong>(static_cast<qushort>(thread->pendingError - kFatalErrorOffset));
            thread->pendingError = 0;
        }
        if (result >= 100) {
            thread->pendingError = kFatalErrorOffset + result;
            thread->lastError = thread->pendingError;
            thread->commandCounter = 0;
        }
        if (result == kRunSuspend) {
            outcome = kRunSuspend;
            break;
        }
        if (result == kRunReturn) {
            destroyFrame(thread->top);
            continue;
        }
        if (result >= 100) {
            // Reported before unwinding starts, while the top frame still gives the form, field
            // and offset.
            reportMethodError(thread, thread->top, thread->lastError);
            thread->unwinding = 1;
        }
    }
    if (!thread->top)
        thread->unwinding = 0;
    --thread->nesting;
    return outcome;
}

// Gives each thread of the state a turn and destroys those that finish, except the given one,
// which is left to the caller.
void runThreads(tMethodThread* given)
{
    tExecState* state = currentExecState();
    if (!state || state->waiting)
        return;
    // A call made while a run is active runs just the given thread, at once, and leaves the walk
    // over the list to the outer call.
    if (state->runActive) {
        if (!given)
            return;
        while (threadCanRun(given)) {
            if (runThread(given) == kRunSuspend || threadFinished(given))
                break;
        }
        return;
    }
    state->runActive = 1;
    tMethodThread* thread = state->firstThread;
    while (thread) {
        // Read before the thread runs, because a finished thread is destroyed below.
        tMethodThread* next = thread->next;
        while (threadCanRun(thread)) {
            const qlong result = runThread(thread);
            if (threadFinished(thread)) {
                if (thread != given)
                    destroyThread(thread);
                break;
            }
            if (result == kRunSuspend)
                break;
        }
        thread = next;
    }
    state->runActive = 0;
}
