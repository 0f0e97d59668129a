#include "run/method_thread.h"

#include <new>

#include "calculation/calculation.h"
#include "commands/command_dispatcher.h"
#include "commands/debugger.h"
#include "commands/event_handlers.h"
#include "commands/method_cache.h"
#include "tulbmain/crb.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "values/command_record.h"
#include "values/exec_state.h"
#include "vx/window_host.h"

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
    while (thread->top)
        destroyFrame(thread->top);
    delete thread->context;
    thread->context = nullptr;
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

bool threadCanRun(tMethodThread* thread)
{
    if (!thread->top)
        return true;
    // Nothing runs before the task definitions (request 6) have come: the
    // names of hash variables, event parameters and constants are in them.
    if (!executiveProcess().taskDefinitions)
        return false;
    tExecState* state = currentExecState();
    if ((state && state->stop) || executiveProcess().hostStopped)
        return false;
    return !thread->top->waitingForServer;
}

bool threadFinished(tMethodThread* thread)
{
    if (thread->top)
        return false;
    return !startNextHandler(thread);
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
    first.setLong(1, frame->call.kind);
    if (frame->call.number == 0 && frame->call.name.length() > 0) {
        fldval name;
        name.setChar(frame->call.name, 0);
        first.storeValue(2, name);
    } else {
        first.setLong(2, frame->call.number);
    }
    first.setLong(3, frame->call.identifier);
    first.setLong(4, frame->location.fieldNumber);
    first.setLong(6, frame->currentOffset);
    second.setLong(1, error);
    TULB_MethodError(frame->location.form, frame->location.object, &first, &second);
}

// Looks the frame's method up on the client; gives the frame its code
// when found.
bool findMethodOnClient(tMethodFrame& frame)
{
    if (frame.code)
        return true;
    if (frame.findTried)
        return false;
    frame.findTried = 1;
    const FoundMethod* found = findClientMethod(frame.location, frame.call);
    if (!found)
        return false;
    MethodLocation& location = frame.location;
    location.form = found->form;
    location.object = found->object;
    location.fieldNumber = found->classIndex;
    location.formNumber = found->formNumber;
    frame.methodId1 = found->methodId1;
    frame.methodId2 = found->methodId2;
    attachMethodCode(&frame, found->code);
    return true;
}

// Sends the call to the server: line 1 the call (kind, name or number,
// further identifier, the search limits), then one line per argument
// (column 1 its value). True when sent.
bool sendServerCall(tMethodFrame& frame)
{
    qshort error = 0;
    lsttype list(listOrdinary, &error);
    if (error != 0)
        return false;
    for (qshort column = 1; column <= 5; ++column)
        list.addCol(fftNone, 0, 0, nullptr);
    const CallDescription& call = frame.call;
    if (list.addRow() != 0)
        return false;
    fldval cell;
    cell.setLong(call.kind);
    list.putColVal(1, 1, cell);
    if (call.number == 0 && call.name.length() > 0)
        cell.setChar(call.name, 0);
    else
        cell.setLong(call.number);
    list.putColVal(1, 2, cell);
    cell.setLong(call.identifier);
    list.putColVal(1, 3, cell);
    cell.setLong(call.lowest);
    list.putColVal(1, 4, cell);
    cell.setLong(call.highest);
    list.putColVal(1, 5, cell);
    for (const auto& parameter : frame.parameters) {
        if (list.addRow() != 0)
            return false;
        fldval value;
        value.assignRef(*parameter);
        value.makeOwnCopy();
        // A constant goes to the server as its number.
        if (value.type == fftConstant)
            value.setLong(value.getLong());
        list.putColVal(list.rowCnt(), 1, value);
    }
    tMethodThread* thread = frame.thread;
    return TULB_SendMethod(frame.location.form, frame.location.object, thread ? thread->serial : 0, &list) != 0;
}

// The method is not on the client: the server runs it. A refusal while
// another request is outstanding suspends the thread, which sends again at
// its next run; a call that can never be sent ends the thread.
RunResult callServer(tMethodFrame& frame)
{
    if (!sendServerCall(frame)) {
        if (TULB_RequestOutstanding(frame.location.form)) {
            frame.sendRefused = 1;
            return RunOutcome::Suspend;
        }
        return RunResult::fromCode(kErrorServerCallUnsendable);
    }
    frame.sendRefused = 0;
    frame.waitingForServer = 1;
    if (tExecState* state = currentExecState())
        state->waiting = 1;
    return RunOutcome::Continue;
}

// Binds the frame's arguments (values) to the parameters of its method:
// parameter number 255 receives the count, number n the n-th argument;
// a parameter without an argument is emptied.
qlong bindParameters(tMethodFrame& frame)
{
    frame.parametersBound = 1;
    if (!frame.code || !frame.code->variables || !frame.locals)
        return 0;
    rdeftype& definitions = *frame.code->variables;
    const std::vector<qlong>& numbers = methodParameterNumbers(*frame.code);
    const auto count = static_cast<qlong>(frame.parameters.size());
    for (qshort column = 1; column <= definitions.colCnt() && column <= frame.locals->colCount(); ++column) {
        const qlong number = numbers[static_cast<size_t>(column - 1)];
        if (number == 0)
            continue;
        fldval value;
        if (number == 255) {
            value.setLong(count);
        } else if (number <= count && definitions.getColInfo(column).type == fftFieldReference) {
            // A reference parameter refers to the caller's variable: reads
            // and writes of it pass through to that variable.
            const tVarRef& variable = frame.parameterVariables[static_cast<size_t>(number - 1)];
            if (variable.isEmpty())
                return kErrorReferenceParameter;
            frame.referenceParameters.push_back({ column, variable });
            continue;
        } else if (number <= count) {
            value.assignRef(*frame.parameters[static_cast<size_t>(number - 1)]);
            value.makeOwnCopy();
        } else {
            const crbFieldInfo info = definitions.getColInfo(column);
            if (info.type == fftObject)
                continue;
            value.setEmpty(fftCharacter, 0);
            frame.locals->storeValue(column, value);
            // The definition's initial value: a calculation (column 8 of
            // its line), evaluated where the method runs.
            if (info.type == fftFieldReference)
                continue;
            fldval initial;
            lsttype* list = definitions.definitionList();
            if (!list || column > list->rowCnt() || list->colCnt() < kRdefInitialValueColumn
                || list->getColVal(column, kRdefInitialValueColumn, fftBinary, 0, initial) != 0)
                continue;
            qlong length = 0;
            const qbyte* bytes = initial.getData(length);
            if (!bytes || length <= 0)
                continue;
            fldval computed;
            if (calcValue(frame.location, kRawCalculation, ByteSpan { bytes, length }, computed) == 0)
                frame.locals->storeValue(column, computed);
            continue;
        }
        frame.locals->storeValue(column, value);
    }
    return 0;
}

} // namespace

void serverResult(qlong threadSerial, lsttype* result)
{
    tExecState* state = currentExecState();
    if (!state)
        return;
    tMethodThread* thread = state->firstThread;
    while (thread && thread->serial != threadSerial)
        thread = thread->next;
    // Only a frame that waits for the server takes an answer: a stray or
    // repeated answer changes nothing.
    if (!thread || !thread->top || !thread->top->waitingForServer)
        return;
    tMethodFrame& frame = *thread->top;
    state->waiting = 0;
    if (!result || result->rowCnt() < 1) {
        thread->flag = 0;
    } else {
        thread->flag = 1;
        fldval value;
        if (!frame.returnReference.isEmpty() && result->getColVal(1, 1, fftCharacterArgument, 255, value) == 0) {
            value.makeOwnCopy();
            frame.returnReference.assign(value);
        }
        for (qlong line = 2; line <= result->rowCnt(); ++line) {
            fldval number;
            fldval written;
            if (result->getColVal(line, 1, fftInteger, 0, number) != 0
                || result->getColVal(line, 2, fftCharacterArgument, 255, written) != 0)
                continue;
            const qlong n = number.getLong();
            if (n < 1 || n > static_cast<qlong>(frame.parameterVariables.size()))
                continue;
            const tVarRef& variable = frame.parameterVariables[static_cast<size_t>(n - 1)];
            if (variable.isEmpty())
                continue;
            written.makeOwnCopy();
            variable.assign(written);
        }
    }
    frame.waitingForServer = 0;
    frame.serverResultReceived = 1;
    // An answer that arrives while a run is active (a command of another
    // thread shows a box) continues only its own thread now; the resume
    // that follows it does nothing inside that run.
    if (state->runActive)
        runThreads(thread);
}

RunResult runFrame(tMethodFrame* frame)
{
    tMethodThread* thread = frame->thread;
    if (!frame->code) {
        if (frame->serverResultReceived)
            return RunOutcome::Return;
        if (frame->waitingForServer)
            return RunOutcome::Continue;
        if (!findMethodOnClient(*frame))
            return callServer(*frame);
    }
    const qbyte* code = frame->code->bytes.data();
    const auto length = static_cast<qlong>(frame->code->bytes.size());
    if (frame->nextOffset == 0) {
        if (length <= 1)
            return RunOutcome::Return;
        if (!frame->parametersBound) {
            if (const qlong error = bindParameters(*frame))
                return RunResult::fromCode(error);
        }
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
    tCommandCache& commands = frame->code->commands;
    ExecutiveProcess& process = executiveProcess();
    MethodLocation& current = currentLocation();
    for (;;) {
        // Without a debugger the stop checks have nothing to do.
        tExecState* state = currentExecState();
        const bool debugging = state && state->debugger;
        if (debugging && debuggerStopAtEnd(frame, length))
            return RunOutcome::Continue;
        if (frame->nextOffset <= 0 || frame->nextOffset >= length) {
            debuggerMethodEnds(frame);
            return RunOutcome::Return;
        }
        // The host is asked now and then whether the run is ending; then
        // the thread stops as request 15 stops it, before its next command.
        if (--process.commandsBeforeHostCheck <= 0) {
            process.commandsBeforeHostCheck = ExecutiveProcess::kCommandsBetweenHostChecks;
            if (vxBusyShouldStop())
                process.hostStopped = 1;
        }
        if (process.hostStopped)
            return RunOutcome::Continue;
        if (process.commandBudget == 0)
            return RunOutcome::Suspend;
        if (process.commandBudget > 0)
            --process.commandBudget;
        // The record as decoded when it ran before; read as it stands when
        // it cannot be kept.
        tDecodedCommand* decoded = commands.find(code, length, frame->nextOffset);
        std::optional<CommandHeader> read;
        if (!decoded) {
            read = readCommandHeader(code, length, frame->nextOffset);
            if (!read)
                return RunResult::fromCode(kErrorMalformedMethod);
        }
        const CommandHeader& header = decoded ? decoded->header : *read;
        // A stop leaves the command to run when the thread resumes.
        if (debugging && debuggerStopBefore(frame, header.command))
            return RunOutcome::Continue;
        frame->currentOffset = frame->nextOffset;
        frame->nextOffset += header.totalLength();
        ++frame->line;
        thread->pendingError = 0;
        ++thread->commandCounter;
        current = frame->location;
        tCommand command = decoded ? tCommand(code, frame->currentOffset, *decoded)
                                   : tCommand(code, length, frame->currentOffset, header);
        // The command answers with an outcome or an error code.
        const RunResult result = dispatchCommand(command, frame->location, thread);
        state = currentExecState();
        if (state && state->stop)
            return RunOutcome::Continue;
        if (thread->top == frame && frame->serial == serial) {
            // A fatal error recorded during the command (a calculation that
            // failed) wins over its result, so that even Quit method with a
            // failing value reports it.
            if (thread->pendingError > kFatalErrorOffset)
                return RunOutcome::Continue;
            if (result != RunOutcome::Continue)
                return result;
            if (thread->pendingError != 0)
                return RunOutcome::Continue;
            continue;
        }
        for (tMethodFrame* f = thread->top; f; f = f->caller) {
            if (f == frame)
                return result;
        }
        return RunOutcome::FrameGone;
    }
}

namespace {

bool inStack(tMethodThread* thread, tMethodFrame* frame)
{
    for (tMethodFrame* f = thread->top; f; f = f->caller)
        if (f == frame)
            return true;
    return false;
}

} // namespace

RunOutcome runThread(tMethodThread* thread, tMethodFrame* target, fldval* resultValue)
{
    ++thread->nesting;
    if (resultValue) {
        resultValue->reset();
        resultValue->setEmpty(fftCharacter, 0);
    }
    RunOutcome outcome = RunOutcome::Continue;
    while (tMethodFrame* top = thread->top) {
        if (target && !inStack(thread, target))
            break;
        if (thread->unwinding) {
            destroyFrame(top);
            continue;
        }
        if (!threadCanRun(thread))
            break;
        thread->pendingError = 0;
        if (top == target && resultValue)
            top->resultValue = resultValue;
        RunResult result = runFrame(top);
        if (result == RunOutcome::Continue && thread->pendingError != 0) {
            result = thread->pendingError <= kFatalErrorOffset
                ? RunResult(RunOutcome::SoftError)
                : RunResult::fromCode(
                    static_cast<qlong>(static_cast<qushort>(thread->pendingError - kFatalErrorOffset)));
            thread->pendingError = 0;
        }
        if (result.isError()) {
            thread->pendingError = kFatalErrorOffset + result.code();
            thread->lastError = thread->pendingError;
            thread->commandCounter = 0;
        }
        if (result == RunOutcome::Suspend) {
            outcome = RunOutcome::Suspend;
            break;
        }
        if (result == RunOutcome::Return) {
            destroyFrame(thread->top);
            continue;
        }
        if (result.isError()) {
            reportMethodError(thread, thread->top, thread->lastError);
            thread->unwinding = 1;
        }
    }
    if (!thread->top)
        thread->unwinding = 0;
    --thread->nesting;
    return outcome;
}

void runThreads(tMethodThread* given, qbyte* discarded)
{
    tExecState* state = currentExecState();
    if (!state || state->waiting)
        return;
    if (state->runActive) {
        if (!given)
            return;
        while (threadCanRun(given)) {
            if (runThread(given) == RunOutcome::Suspend || threadFinished(given))
                break;
        }
        return;
    }
    state->runActive = 1;
    tMethodThread* thread = state->firstThread;
    // A thread that starts waiting for the server stops every run.
    while (thread && !state->waiting) {
        tMethodThread* next = thread->next;
        while (!state->waiting && threadCanRun(thread)) {
            const RunOutcome result = runThread(thread);
            if (discarded && *discarded == 0 && thread->context && thread->context->discard == kEventDiscarded)
                *discarded = 1;
            if (threadFinished(thread)) {
                if (thread != given)
                    destroyThread(thread);
                break;
            }
            if (result == RunOutcome::Suspend)
                break;
        }
        thread = next;
    }
    state->runActive = 0;
}
