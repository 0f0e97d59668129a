/*
 * Carries the debugger's orders into the executive and decides, at each check, whether a thread
 * must pause. debuggerRequest stores the orders in the instance's one tDebugState: breakpoints,
 * the step mode with its target serial, and the report flags. stopCheck compares that state with a
 * frame and, when it pauses, records the frame's serial and the skip-once flag before it sends the
 * position through g_report. Orders that follow find the frame again by that serial and reach its
 * callers from there. debuggerSnapshot and writeBack share one column layout, so a change to one
 * needs the same change in the other.
 */
#include "commands/debugger.h"

#include <memory>
#include <new>
#include <vector>

#include "calculation/calculation.h"
#include "notation/notation_item.h"
#include "notation/notation_requests.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "values/command_record.h"
#include "values/event_context.h"
#include "values/exec_state.h"
#include "values/method_frame.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

namespace {

void reportThroughTulbmain(method_pt* position, qlong request, fldval* value)
{
    TULB_Debug(position, request, value);
}

// Every report leaves through this pointer, which setDebugReportProc can replace. It is kept
// non-null, because a null argument there puts this default back.
DebugReportProc g_report = reportThroughTulbmain;

// Null both when there is no current executive state and when that state has no debugger yet.
// Callers treat the two alike and leave without doing anything.
tDebugState* debugState()
{
    tExecState* state = currentExecState();
    return state ? state->debugger : nullptr;
}

void report(method_pt& position, qlong request, fldval* value)
{
    g_report(&position, request, value);
}

void removeBreakpoint(tDebugState& debug, tBreakpoint* breakpoint)
{
    if (breakpoint->previous)
        breakpoint->previous->next = breakpoint->next;
    else
        debug.breakpoints = breakpoint->next;
    if (breakpoint->next)
        breakpoint->next->previous = breakpoint->previous;
    delete breakpoint;
}

void removeAllBreakpoints(tDebugState& debug)
{
    // Taking the head each time needs no saved next pointer, since removeBreakpoint moves
    // debug.breakpoints on before it deletes.
    while (debug.breakpoints)
        removeBreakpoint(debug, debug.breakpoints);
}

// A frame of any thread of the current state, by serial.
tMethodFrame* frameWithSerial(qlong serial)
{
    tExecState* state = currentExecState();
    // Serial 0 means no frame. It is what stoppedSerial holds before the first stop or report, so
    // it must find nothing here.
    if (!state || serial == 0)
        return nullptr;
    for (tMethodThread* thread = state->firstThread; thread; thread = thread->next)
        for (tMethodFrame* frame = thread->top; frame; frame = frame->caller)
            if (frame->serial == serial)
                return frame;
    return nullptr;
}

// Orders name frames by serial; only the stopped frame and its callers
// can be meant.
tMethodFrame* stoppedFrameOrCaller(const tDebugState& debug, qlong serial)
{
    // The walk starts at the stopped frame and goes up through its callers. A serial from another
    // thread, or a stopped frame that has gone since, gives null, and the order is then dropped
    // for that frame.
    for (tMethodFrame* frame = frameWithSerial(debug.stoppedSerial); frame; frame = frame->caller)
        if (frame->serial == serial)
            return frame;
    return nullptr;
}

// The frame's line as positions name it (see the header).
qshort positionLine(const tMethodFrame& frame)
{
    return static_cast<qshort>(frame.line + 1);
}

// Line, method ids and form must all agree, while the serial counts just for a frame-specific
// breakpoint, so any other one also stops in recursive calls of the method. Ids and serials are
// narrowed to int32_t because debuggerPosition narrows them the same way.
bool breakpointMatches(const tBreakpoint& breakpoint, const tMethodFrame& frame)
{
    const method_pt& at = breakpoint.position;
    return at.line == positionLine(frame) && at.methodId1 == static_cast<int32_t>(frame.methodId1)
        && at.methodId2 == static_cast<int32_t>(frame.methodId2) && at.form == frame.location.form
        && at.formNumber == static_cast<int32_t>(frame.location.formNumber)
        && (!breakpoint.frameSpecific || at.frameSerial == static_cast<int32_t>(frame.serial));
}

// Step over: the frame it started from, or any frame once that one has
// returned (no caller has its serial any more).
bool stepOverStops(const tDebugState& debug, const tMethodFrame& frame)
{
    if (frame.serial == debug.targetSerial)
        return true;
    // Suppose the step began in serial 7. A method it calls has 7 among its callers and is passed
    // over. Once 7 has returned, the frame that called it finds no 7 above itself and stops.
    for (const tMethodFrame* caller = frame.caller; caller; caller = caller->caller)
        if (caller->serial == debug.targetSerial)
            return false;
    return true;
}

// True tells the run loop to leave, for a stop, a position report and an unwinding thread alike.
// The order of the tests matters: unwinding counts even while debugging is disabled, and skip-once
// is used up before breakpoints and step mode are looked at.
bool stopCheck(tMethodFrame* frame, qushort command, bool skipFlag)
{
    tDebugState* debug = debugState();
    if (!debug || !frame)
        return false;
    if (frame->thread && frame->thread->unwinding)
        return true;
    if (!debug->enabled)
        return false;
    // The first frame checked after the parking takes the reference, and clearing it at once keeps
    // later frames from taking it too. This stands ahead of the skip-once test, so a check that is
    // skipped still hands the reference over.
    if (!debug->parkedReference.isEmpty()) {
        frame->returnReference = debug->parkedReference;
        debug->parkedReference.clear();
    }
    // Set when the thread last paused before a command. Without it the resumed thread would pause
    // at that same command again and never get past it.
    if (debug->skipOnce) {
        debug->skipOnce = 0;
        return false;
    }
    // Command 388 asks for a stop in every step mode and needs no entry in the breakpoint list.
    bool stop = command == kCommandBreakpoint || debug->stepMode == kDebugStepInto;
    if (!stop && debug->stepMode == kDebugStepOver && debug->targetSerial != 0)
        stop = stepOverStops(*debug, *frame);
    bool matched = false;
    for (tBreakpoint* breakpoint = debug->breakpoints; breakpoint; breakpoint = breakpoint->next) {
        if (!breakpointMatches(*breakpoint, *frame))
            continue;
        // A one-shot entry goes as soon as it causes the stop. The break below is then essential,
        // because the loop's own step would read next from the deleted entry. If stepping had
        // already asked for the stop, the entry is left to removeAllBreakpoints further down.
        if (breakpoint->oneShot && !stop)
            removeBreakpoint(*debug, breakpoint);
        stop = true;
        matched = true;
        break;
    }
    // Stepping passes over command 145 and over the end of a method.
    if (!matched && stop && (command == kCommandNoStep || command == 0))
        return false;
    // Tracing and the report-every settings pause the thread without a snapshot. A stop at the
    // same command takes precedence, so one check sends at most one report.
    const bool reportOnly
        = !stop && (debug->reportEveryCommand || debug->trace || debug->stepMode == kDebugReportEvery);
    if (!stop && !reportOnly)
        return false;
    method_pt position = debuggerPosition(frame);
    fldval snapshot;
    // The snapshot gathers the variables of this frame and all its callers, so it is built for a
    // stop and left out for a plain position report.
    if (stop)
        debuggerSnapshot(frame, snapshot);
    // Both fields are set before the report goes out, so an order handled during the report
    // already finds the right frame. At the end of a method skipFlag is false: no command waits
    // there to be run, and a set flag would swallow the next check instead.
    debug->skipOnce = skipFlag ? 1 : 0;
    debug->stoppedSerial = frame->serial;
    if (stop) {
        // The debugger sends again the breakpoints it still wants before
        // the thread resumes.
        removeAllBreakpoints(*debug);
        report(position, kDebugReportStop, &snapshot);
    } else {
        fldval empty;
        empty.setEmpty(fftCharacter, 0);
        report(position, kDebugReportPosition, &empty);
    }
    return true;
}

// An item-reference value's item when the debugger sees it as its
// "$clientnotation" path: every item but a value holder, which goes as its
// raw cell.
tNotationItem* pathItem(fldval& value)
{
    // snapshotLocals and writeBackLocals share this test, which keeps a column that was sent as a
    // path from being stored back as text.
    tNotationItem* item = itemOfValue(value);
    return item && item->kind != kItemValue ? item : nullptr;
}

// The frame's local variables for the snapshot: a row (a one-line list)
// on a copy of their definition, filled column by column. An item
// reference is shown as its client notation path, so its column of the
// copy holds characters.
lsttype* snapshotLocals(tMethodFrame& frame)
{
    const qshort columns = frame.locals ? frame.locals->colCount() : 0;
    // The values are read before the definition is copied, because they decide which columns of
    // the copy become character columns. Columns count from 1 and these two arrays from 0, hence
    // column - 1 throughout.
    auto values = std::make_unique<fldval[]>(static_cast<size_t>(columns));
    std::vector<bool> asPath(static_cast<size_t>(columns), false);
    for (qshort column = 1; column <= columns; ++column) {
        const crbFieldInfo info = frame.locals->columnInfo(column);
        fldval& value = values[static_cast<size_t>(column - 1)];
        frame.locals->getValue(column, info.type, info.subtype, value);
        if (info.type == fftItemReference)
            if (tNotationItem* item = pathItem(value)) {
                // text ends with this block, so value has to make its own copy of the characters
                // before then.
                fldval text;
                notationClientPath(item, frame.location, text);
                value.reset();
                value.assignRef(text);
                value.makeOwnCopy();
                asPath[static_cast<size_t>(column - 1)] = true;
            }
    }
    qshort error = 0;
    rdeftype* definition = nullptr;
    // A frame without locals gets a fresh, empty definition, and its snapshot is a row with no
    // columns.
    if (frame.locals && frame.locals->getRdef())
        definition = new (std::nothrow) rdeftype(*frame.locals->getRdef(), &error);
    else
        definition = new (std::nothrow) rdeftype();
    if (!definition)
        return nullptr;
    if (error != 0) {
        delete definition;
        return nullptr;
    }
    for (qshort column = 1; column <= columns; ++column)
        if (asPath[static_cast<size_t>(column - 1)])
            definition->setColInfo(column, crbFieldInfo { fftCharacter, 0, kDefaultColumnLength });
    // Once the list exists it owns the definition, so the later failure path deletes just the row.
    // If the list could not be allocated, nothing has taken the definition over and it is deleted
    // by hand.
    auto* row = new (std::nothrow) lsttype(definition, qtrue, &error);
    if (!row) {
        delete definition;
        return nullptr;
    }
    qlong line = 0;
    if (error != 0 || row->insertRow(1, &line) != 0 || line != 1) {
        delete row;
        return nullptr;
    }
    for (qshort column = 1; column <= columns; ++column)
        row->putColVal(1, column, values[static_cast<size_t>(column - 1)]);
    row->setIsRow(qtrue);
    return row;
}

// The event parameters of the frame's thread: number, name, value.
lsttype* snapshotEventParameters(tMethodFrame& frame)
{
    // A thread without an event context gives a list with the three columns and no lines. When a
    // line cannot be inserted, the parameters gathered so far are still returned.
    auto* list = new (std::nothrow) lsttype(listOrdinary);
    if (!list)
        return nullptr;
    list->addCol(fftInteger, 0, 0, nullptr);
    list->addCol(fftCharacter, 0, kDefaultColumnLength, nullptr);
    list->addCol(fftNone, 0, 0, nullptr);
    tEventContext* context = frame.thread ? frame.thread->context : nullptr;
    if (!context)
        return list;
    for (const auto& parameter : context->parameters) {
        qlong line = 0;
        if (list->insertRow(list->rowCnt() + 1, &line) != 0 || line == 0)
            break;
        fldval number;
        number.setLong(parameter->number);
        list->putColVal(line, 1, number);
        fldval name;
        name.setChar(parameter->name, 0);
        list->putColVal(line, 2, name);
        list->putColVal(line, 3, parameter->current());
    }
    return list;
}

// Column 2 of a written-back line: column 3 of each line goes into the
// event parameter numbered by its column 1.
void writeBackEventParameters(tMethodFrame& frame, lsttype& list, qlong line)
{
    tEventContext* context = frame.thread ? frame.thread->context : nullptr;
    if (!context || context->parameters.empty())
        return;
    fldval cell;
    if (list.getColVal(line, kSnapshotEventParameters, fftList, 0, cell) != 0 || cell.kind != kStoreList
        || !cell.data.list)
        return;
    lsttype& parameters = *cell.data.list;
    // Parameters are matched by the number in column 1 and not by line position, so the order of
    // the lines does not matter. A number that the context does not know is passed over.
    for (qlong at = 1; at <= parameters.rowCnt(); ++at) {
        fldval number;
        if (parameters.getColVal(at, 1, fftInteger, 0, number) != 0)
            continue;
        EventParameter* parameter = context->byNumber(number.getLong());
        if (!parameter)
            continue;
        fldval value;
        if (parameters.getColVal(at, 3, fftCharacterArgument, 255, value) != 0)
            continue;
        // value is destroyed at the end of this pass, so the parameter needs a copy of its own.
        fldval& target = parameter->current();
        target.reset();
        target.assignRef(value);
        target.makeOwnCopy();
    }
}

void putLong(lsttype& list, qlong line, qshort column, qlong number)
{
    fldval value;
    value.setLong(number);
    list.putColVal(line, column, value);
}

// Code 17: the frame continues at the given line.
void goToLine(tDebugState& debug, const method_pt* position)
{
    if (!position)
        return;
    tMethodFrame* frame = stoppedFrameOrCaller(debug, position->frameSerial);
    if (!frame || !frame->code || position->line < 1)
        return;
    const qbyte* code = frame->code->bytes.data();
    const auto length = static_cast<qlong>(frame->code->bytes.size());
    qlong offset = 1;
    qlong before = 0;
    for (qshort line = 1; line < position->line; ++line) {
        if (offset >= length)
            return;
        const auto header = readCommandHeader(code, length, offset);
        if (!header)
            return;
        before = offset;
        offset += header->totalLength();
    }
    if (offset >= length)
        return;
    frame->nextOffset = offset;
    frame->currentOffset = before;
    frame->line = static_cast<qshort>(position->line - 1);
    // Frames called from the chosen one are destroyed from the top down until it is the top frame
    // itself. The loop relies on destroyFrame taking the frame off its thread.
    while (frame->thread && frame->thread->top && frame->thread->top != frame)
        destroyFrame(frame->thread->top);
    // The frame that was stopped may just have been destroyed, so later orders, a step over among
    // them, must start from this one.
    debug.stoppedSerial = frame->serial;
    debug.targetSerial = frame->serial;
}

// The position is copied, so the block need not outlive the request. The new entry becomes the
// head and its previous pointer stays null, which is how removeBreakpoint recognises the head. A
// second breakpoint at the same place is added beside the first.
void addBreakpoint(tDebugState& debug, const TULBexecBlock& block)
{
    const auto* position = static_cast<const method_pt*>(block.pointer);
    if (!position)
        return;
    auto* breakpoint = new (std::nothrow) tBreakpoint();
    if (!breakpoint)
        return;
    breakpoint->position = *position;
    breakpoint->value = static_cast<qshort>(block.integer);
    breakpoint->oneShot = block.firstByte;
    breakpoint->frameSpecific = block.secondByte;
    breakpoint->next = debug.breakpoints;
    if (debug.breakpoints)
        debug.breakpoints->previous = breakpoint;
    debug.breakpoints = breakpoint;
}

// Column 1 of a written-back line: the edited local variables.
void writeBackLocals(tMethodFrame& frame, lsttype& list, qlong line)
{
    if (!frame.locals)
        return;
    fldval rowValue;
    if (list.getColVal(line, kSnapshotLocals, fftList, kSubtypeSingleRow, rowValue) != 0 || rowValue.kind != kStoreList
        || !rowValue.data.list || rowValue.data.list->rowCnt() < 1)
        return;
    lsttype& edited = *rowValue.data.list;
    // The smaller column count bounds the loop, so an edited row with fewer columns leaves the
    // remaining variables as they were.
    const qshort columns = frame.locals->colCount() < edited.colCnt() ? frame.locals->colCount() : edited.colCnt();
    for (qshort column = 1; column <= columns; ++column) {
        const crbFieldInfo info = frame.locals->columnInfo(column);
        // An item reference shown as its path is not written back; one to
        // a value holder went as its cell and comes back as one.
        if (info.type == fftItemReference) {
            fldval current;
            frame.locals->getValue(column, info.type, info.subtype, current);
            if (pathItem(current))
                continue;
        }
        fldval value;
        // A cell that cannot be read as the variable's type leaves that variable unchanged.
        if (edited.getColVal(1, column, info.type, info.subtype, value) == 0)
            frame.locals->storeValue(column, value);
    }
}

// Code 20: the debugger's edited values go back into the frames named by
// the serials of the lines.
void writeBack(tDebugState& debug, lsttype* list)
{
    // The pointer comes untyped out of the request block, so isValidList checks it before any line
    // is read.
    if (!list || !lsttype::isValidList(list))
        return;
    for (qlong line = 1; line <= list->rowCnt(); ++line) {
        fldval serial;
        if (list->getColVal(line, kSnapshotFrameSerial, fftInteger, 0, serial) != 0)
            continue;
        tMethodFrame* frame = stoppedFrameOrCaller(debug, serial.getLong());
        if (!frame)
            continue;
        writeBackLocals(*frame, *list, line);
        writeBackEventParameters(*frame, *list, line);
    }
}

// The stopped frame's thread, or every thread: their frames go without
// running further commands.
void unwind(tDebugState& debug, bool everyThread)
{
    tExecState* state = currentExecState();
    if (!state)
        return;
    tMethodFrame* stopped = frameWithSerial(debug.stoppedSerial);
    // The stopped command never runs now; another thread must not take
    // its skip-once.
    debug.skipOnce = 0;
    // This marks threads and leaves their frames in place; stopCheck then answers true for those
    // frames. When the stopped frame has gone, an abort marks no thread, while an end still marks
    // every thread that has frames.
    for (tMethodThread* thread = state->firstThread; thread; thread = thread->next)
        if (thread->top && (everyThread || (stopped && stopped->thread == thread)))
            thread->unwinding = 1;
}

// Step over aims at the stopped frame by serial. Run, step into and report-every take the default
// branch, where the order's number is itself the step mode and an earlier target is dropped.
void debuggerOrder(tDebugState& debug, qlong order)
{
    switch (order) {
    case kDebugStepOver:
        debug.targetSerial = debug.stoppedSerial;
        debug.stepMode = kDebugStepOver;
        break;
    case kDebugAbort:
        unwind(debug, false);
        debug.stepMode = kDebugRun;
        break;
    case kDebugEnd:
        // The debugger's "end" stops the program being debugged. Here that
        // is this instance's methods, not the browser that hosts every
        // instance: all its threads unwind.
        unwind(debug, true);
        debug.stepMode = kDebugRun;
        debug.targetSerial = 0;
        removeAllBreakpoints(debug);
        break;
    default:
        debug.stepMode = order;
        debug.targetSerial = 0;
        break;
    }
}

std::u16string tulbmainString(qlong number)
{
    // GetModuleHandleW finds the module if it is already loaded and adds no reference, so nothing
    // has to be released. LoadStringW returns the length without the ending zero, or 0 when the
    // string does not exist, so either failure gives an empty text.
    HMODULE tulbmain = GetModuleHandleW(reinterpret_cast<LPCWSTR>(u"tulbmain.dll"));
    WCHAR text[256] = {};
    const int n = tulbmain ? LoadStringW(tulbmain, static_cast<UINT>(number), text, 256) : 0;
    return std::u16string(reinterpret_cast<const char16_t*>(text), n > 0 ? static_cast<size_t>(n) : 0);
}

void setText(fldval& value, const std::u16string& text)
{
    str255 characters;
    // A str255 holds at most 255 characters, so a text of 300 keeps its first 255.
    characters.set(text.c_str(), static_cast<qshort>(text.size() > 255 ? 255 : text.size()), kCsetStandard);
    value.setChar(characters, 0);
}

} // namespace

tDebugState::~tDebugState()
{
    removeAllBreakpoints(*this);
    parkedReference.clear();
}

void setDebugReportProc(DebugReportProc proc)
{
    g_report = proc ? proc : reportThroughTulbmain;
}

// The answer is 1 in every case, including an unknown code and a state that could not be
// allocated.
qlong debuggerRequest(qlong code, TULBexecBlock& block)
{
    tExecState* state = currentExecState();
    if (!state)
        return 1;
    // Switching the debugger on or off changes a state that exists already. It is handled ahead of
    // the creation below, so this request does not make one.
    if (code == cTULBexecDebuggerOn) {
        if (state->debugger)
            state->debugger->enabled = block.firstByte;
        return 1;
    }
    if (!state->debugger)
        state->debugger = new (std::nothrow) tDebugState();
    tDebugState* debug = state->debugger;
    if (!debug)
        return 1;
    switch (code) {
    case cTULBexecDebugGoTo:
        goToLine(*debug, static_cast<const method_pt*>(block.pointer));
        break;
    case cTULBexecDebugBreakpoint:
        addBreakpoint(*debug, block);
        break;
    case cTULBexecDebugReportEvery:
        debug->ignoredFlag = block.firstByte;
        debug->reportEveryCommand = block.secondByte;
        break;
    case cTULBexecDebugWriteBack:
        writeBack(*debug, static_cast<lsttype*>(block.pointer));
        break;
    case cTULBexecDebugCommand:
        debuggerOrder(*debug, block.integer);
        break;
    default:
        break;
    }
    return 1;
}

void debuggerDestroy(tExecState& state)
{
    // debugState() reads this pointer afresh on each call, so it is cleared as soon as the object
    // has gone.
    delete state.debugger;
    state.debugger = nullptr;
}

bool debuggerStopBefore(tMethodFrame* frame, qushort command)
{
    return stopCheck(frame, command, true);
}

// Reads the caller from the ending frame, so it must run while that frame still exists. A frame
// without a caller leaves no mark.
void debuggerMethodEnds(tMethodFrame* frame)
{
    tDebugState* debug = debugState();
    if (debug && frame && frame->caller)
        debug->checkAtEnd.push_back(frame->caller->serial);
}

bool debuggerStopAtEnd(tMethodFrame* frame, qlong codeLength)
{
    tDebugState* debug = debugState();
    if (!debug || !frame)
        return false;
    // Every mark of this frame is removed, repeated ones too, even when the frame is not at its
    // end; an old mark would otherwise cause a stop in a later run. stopCheck stands last in the
    // final test because it has effects of its own, such as using up skip-once.
    bool marked = false;
    for (auto at = debug->checkAtEnd.begin(); at != debug->checkAtEnd.end();) {
        if (*at == frame->serial) {
            at = debug->checkAtEnd.erase(at);
            marked = true;
        } else {
            ++at;
        }
    }
    return marked && frame->nextOffset >= codeLength && stopCheck(frame, 0, false);
}

void debuggerEventStart(tTULBform* form)
{
    tDebugState* debug = debugState();
    if (!debug || !debug->enabled)
        return;
    method_pt position {};
    position.form = form;
    TULB_InitMethodPt(&position, nullptr);
    // Dropped before the report, as for a stop, so that breakpoints sent in answer to it are kept.
    removeAllBreakpoints(*debug);
    // Marks left by frames that were unwound are of no use any more.
    debug->checkAtEnd.clear();
    report(position, kDebugReportEventStart, nullptr);
}

void debuggerReportMessage(tMethodFrame* frame, qlong number)
{
    tDebugState* debug = debugState();
    if (!debug || !debug->enabled || !frame)
        return;
    method_pt position = debuggerPosition(frame);
    fldval text;
    setText(text, tulbmainString(number));
    // Recorded as stopCheck records a pause: the next check passes without stopping, and the
    // orders that follow find this frame by its serial.
    debug->skipOnce = 1;
    debug->stoppedSerial = frame->serial;
    report(position, kDebugReportPosition, &text);
}

void debuggerContinue()
{
    // Ends stepping and clears its target, while breakpoints and the trace flag stay as they are.
    if (tDebugState* debug = debugState())
        debuggerOrder(*debug, kDebugRun);
}

RunResult debuggerCommand(tCommand& command, const MethodLocation& location)
{
    tDebugState* debug = debugState();
    const qushort number = command.number();
    // Command 391 reports even while debugging is disabled, provided a debugger state exists. The
    // others need it enabled.
    if (!debug || (!debug->enabled && number != kCommandTraceLog) || !location.frame)
        return RunOutcome::Continue;
    method_pt position = debuggerPosition(location.frame);
    fldval value;
    switch (number) {
    case kCommandTraceOn:
        // While this is set, stopCheck reports the position at commands where it does not stop.
        debug->trace = 1;
        value.setLong(command.hasOption(1) ? 1 : 0);
        report(position, kDebugReportTraceOn, &value);
        break;
    case kCommandTraceOff:
        debug->trace = 0;
        report(position, kDebugReportTraceOff, nullptr);
        break;
    case kCommandTraceLog: {
        const RawParameter text = command.rawParameter(0);
        // A calculation that fails sends no report, and the method simply goes on.
        if (calcValue(location, text.kind, text.bytes, value) != 0)
            return RunOutcome::Continue;
        // The log takes text: a number or a date goes as its characters.
        value.convToChar(qfalse);
        report(position, kDebugReportTraceLog, &value);
        break;
    }
    case kCommandDebugSetting:
        value.setLong(command.hasOption(1) ? 1 : 0);
        report(position, kDebugReportSetting, &value);
        break;
    default:
        break;
    }
    return RunOutcome::Continue;
}

void debuggerParkReference(const tVarRef* reference)
{
    tDebugState* debug = debugState();
    if (!debug)
        return;
    // The copy waits for the next stopCheck made with the debugger enabled, which moves it into a
    // frame. The call with null drops a reference that no frame has taken.
    if (reference)
        debug->parkedReference = *reference;
    else
        debug->parkedReference.clear();
}

method_pt debuggerPosition(tMethodFrame* frame)
{
    // The braces zero every field, so a null frame gives an all-zero position. TULB_InitMethodPt
    // comes last because it completes what the frame has filled in.
    method_pt position {};
    if (!frame)
        return position;
    position.form = frame->location.form;
    position.object = frame->location.object;
    position.formNumber = static_cast<int32_t>(frame->location.formNumber);
    position.fieldNumber = frame->location.fieldNumber;
    position.methodId1 = static_cast<int32_t>(frame->methodId1);
    position.methodId2 = static_cast<int32_t>(frame->methodId2);
    position.frameSerial = static_cast<int32_t>(frame->serial);
    position.line = positionLine(*frame);
    position.methodField = frame->location.fieldNumber;
    TULB_InitMethodPt(&position, nullptr);
    return position;
}

void debuggerSnapshot(tMethodFrame* frame, fldval& out)
{
    out.reset();
    auto* list = new (std::nothrow) lsttype(listOrdinary);
    if (!list)
        return;
    list->addCol(fftList, kSubtypeSingleRow, 0, nullptr);
    list->addCol(fftList, 0, 0, nullptr);
    // Columns 3 to 9 are seven integers. They must exist before the loop below, since putLong
    // addresses them by their kSnapshot numbers.
    for (qshort column = kSnapshotFormNumber; column <= kSnapshotColumns; ++column)
        list->addCol(fftInteger, 0, 0, nullptr);
    for (tMethodFrame* at = frame; at; at = at->caller) {
        qlong line = 0;
        if (list->insertRow(list->rowCnt() + 1, &line) != 0 || line == 0)
            break;
        fldval locals;
        if (lsttype* row = snapshotLocals(*at)) {
            locals.setList(row, qtrue, qtrue);
            list->putColVal(line, kSnapshotLocals, locals);
        }
        fldval parameters;
        if (lsttype* list2 = snapshotEventParameters(*at)) {
            parameters.setList(list2, qtrue, qfalse);
            list->putColVal(line, kSnapshotEventParameters, parameters);
        }
        const method_pt position = debuggerPosition(at);
        putLong(*list, line, kSnapshotFormNumber, position.formNumber);
        putLong(*list, line, kSnapshotFieldNumber, position.fieldNumber);
        putLong(*list, line, kSnapshotMethodId1, position.methodId1);
        // writeBack finds the frame again by this number, so edited values reach the right frame
        // whatever line they come back on.
        putLong(*list, line, kSnapshotFrameSerial, position.frameSerial);
        putLong(*list, line, kSnapshotLine, position.line);
        putLong(*list, line, kSnapshotMethodField, position.methodField);
        putLong(*list, line, kSnapshotMethodId2, position.methodId2);
    }
    out.setList(list, qtrue, qfalse);
}
