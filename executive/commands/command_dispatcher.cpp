/*
 * Runs one method command at a time: dispatchCommand picks a handler by the command's number, and
 * the handler acts on the method's frame and answers with go on, return or an error code. Flow
 * control works by moving the frame, so a handler that changes nextOffset has to bring line along
 * with it. Loops and Switch keep a stack of levels in the frame, while If blocks keep no state and
 * rely on scanning alone. scanForBlock makes the forward jumps; backward jumps use the position
 * stored in the level. A handler that jumps past a closer must pop the level itself.
 */
#include "commands/command_dispatcher.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "calculation/calculation.h"
#include "calculation/constants.h"
#include "commands/debugger.h"
#include "commands/fused_loop.h"
#include "commands/message_box.h"
#include "commands/method_calls.h"
#include "method_codes.h"
#include "notation/notation_functions.h"
#include "notation/notation_reference.h"
#include "tulbmain/fldval.h"
#include "value/executive_seams.h"
#include "values/command_record.h"
#include "values/event_context.h"
#include "values/method_frame.h"

namespace {

using namespace command_numbers;

bool isOneOf(qushort number, std::initializer_list<qushort> set)
{
    for (qushort member : set)
        if (member == number)
            return true;
    return false;
}

// The scanner goes one level deeper for each of these. If an opener were missing here, the closer
// of that inner block would be taken for the closer of the outer one.
bool isOpener(qushort number)
{
    return isOneOf(number,
        { kIfFlag, kIfNotFlag, kIfCalculation, kIfBlock, kRepeat, kWhileFlag, kWhileNotFlag, kWhileCalculation, kFor,
            kForEach, kSwitch });
}

// All kinds of closer lower the same depth count. The scanner therefore relies on properly nested
// blocks and does not check that a closer fits its opener.
bool isCloser(qushort number)
{
    return isOneOf(
        number, { kEndIf, kUntilFlag, kUntilNotFlag, kUntilCalculation, kUntilNever, kEndWhile, kEndFor, kEndSwitch });
}

bool inSet(CommandSet set, qushort number)
{
    switch (set) {
    case CommandSet::IfContinuation:
        return isOneOf(number, { kElseIfFlag, kElseIfNotFlag, kElseIfCalculation, kElse, kEndIf });
    case CommandSet::EndIf:
        return number == kEndIf;
    case CommandSet::Until:
        return isOneOf(number, { kUntilFlag, kUntilNotFlag, kUntilCalculation, kUntilNever });
    case CommandSet::EndWhile:
        return number == kEndWhile;
    case CommandSet::EndFor:
        return number == kEndFor;
    // Default is not part of this set, so the search for a matching Case passes over it.
    // handleEndSwitch goes back for it when no Case matched.
    case CommandSet::CaseOrEndSwitch:
        return number == kCase || number == kEndSwitch;
    case CommandSet::EndSwitch:
        return number == kEndSwitch;
    case CommandSet::Default:
        return number == kDefault;
    }
    return false;
}

bool isWhileOpener(qushort opener)
{
    return opener == kWhileFlag || opener == kWhileNotFlag || opener == kWhileCalculation;
}

bool isForOpener(qushort opener)
{
    return opener == kFor || opener == kForEach;
}

// Continue at the command the scanner found, so that it runs next.
void continueAtFound(tMethodFrame& frame)
{
    frame.nextOffset = frame.currentOffset;
    --frame.line;
}

// Clears the switch value and the variable reference when the level closes, not when its slot is
// used again. Does nothing when no level is open.
void popLevel(tMethodFrame& frame)
{
    if (frame.loopDepth <= 0)
        return;
    LoopLevel& level = frame.levels[frame.loopDepth - 1];
    level.switchValue.reset();
    level.forVariable.clear();
    level.caseMatched = 0;
    --frame.loopDepth;
}

// Returns a pointer into the frame's own array, or null when kMaxLoopLevels levels are open. Slots
// are reused, so the values of an earlier loop are overwritten here. The caller decides what
// position means: for Repeat, For and Switch it is the offset after the opener, for While the
// negated offset of the opener itself.
LoopLevel* pushLevel(tMethodFrame& frame, qushort opener, qlong position)
{
    if (frame.loopDepth >= kMaxLoopLevels)
        return nullptr;
    LoopLevel& level = frame.levels[frame.loopDepth++];
    level.opener = opener;
    level.position = position;
    level.line = frame.line;
    level.caseMatched = 0;
    level.switchValue.reset();
    level.forVariable.clear();
    level.forEnd = 0;
    level.forStep = 0;
    return &level;
}

LoopLevel* topLevel(tMethodFrame& frame)
{
    return frame.loopDepth > 0 ? &frame.levels[frame.loopDepth - 1] : nullptr;
}

// The condition of column 1: an integer is true when not 0; any other
// result is taken as a number. A calculation that fails counts as false.
bool condition(tCommand& command, const MethodLocation& location)
{
    const RawParameter raw = command.rawParameter(0);
    fldval value;
    if (calcValue(location, raw.kind, raw.bytes, value) != 0)
        return false;
    if (value.type == fftInteger || value.type == fftLongInteger)
        return value.getLong() != 0;
    // The type is tested again after the conversion, so that a result which is now an integer is
    // still read as one.
    value.conv(fftNumber, 255);
    if (value.type == fftInteger || value.type == fftLongInteger)
        return value.getLong() != 0;
    double x = 0;
    qshort places = 0;
    value.getNum(x, places, nullptr);
    return x != 0;
}

// The record the scanner found last (at the frame's current offset).
std::optional<tCommand> foundRecord(tMethodFrame& frame)
{
    const auto& bytes = frame.code->bytes;
    const auto header = readCommandHeader(bytes.data(), static_cast<qlong>(bytes.size()), frame.currentOffset);
    // Without a readable header there is no record; handleIf turns this into
    // kErrorMalformedMethod.
    if (!header)
        return std::nullopt;
    return tCommand(bytes.data(), static_cast<qlong>(bytes.size()), frame.currentOffset, *header);
}

// A missing cell and a cell that does not parse both give an empty reference, so callers need only
// test isEmpty.
tVarRef firstReference(tCommand& command, const MethodLocation& location, bool second = false)
{
    tVarRef reference;
    const ByteSpan bytes = command.referenceBytes(second);
    qlong consumed = 0;
    if (bytes.length == 0 || !reference.fromBytes(location, bytes.data, bytes.length, consumed))
        reference.clear();
    return reference;
}

// Finds the branch to run and leaves the frame at its first command. No level is pushed, so a
// Break or a return out of an If block has nothing to clean up for it.
RunResult handleIf(tCommand& command, const MethodLocation& location, tMethodThread* thread, tMethodFrame& frame)
{
    bool pass = false;
    switch (command.number()) {
    case kIfFlag:
        pass = thread->flag != 0;
        break;
    case kIfNotFlag:
        pass = thread->flag == 0;
        break;
    default:
        pass = condition(command, location);
        break;
    }
    // Each round moves to the next Else if, Else or End if of this block. The scan leaves
    // nextOffset behind the command it found, so the branch body follows directly and the Else or
    // Else if is not dispatched itself.
    while (!pass) {
        qushort found = 0;
        if (!scanForBlock(frame, CommandSet::IfContinuation, found))
            return RunResult::fromCode(kErrorIfUnclosed);
        switch (found) {
        case kElse:
        case kEndIf:
            return RunOutcome::Continue;
        case kElseIfFlag:
            pass = thread->flag != 0;
            break;
        case kElseIfNotFlag:
            pass = thread->flag == 0;
            break;
        default: {
            // The condition to test now belongs to the Else if that was found, not to the If being
            // dispatched, so its record is read from the frame's current offset.
            auto record = foundRecord(frame);
            if (!record)
                return RunResult::fromCode(kErrorMalformedMethod);
            pass = condition(*record, location);
            break;
        }
        }
    }
    return RunOutcome::Continue;
}

// Decides at the bottom of the loop whether to go round again. The level stays open between rounds
// and is popped only when the loop is done.
RunResult handleUntil(tCommand& command, const MethodLocation& location, tMethodThread* thread, tMethodFrame& frame)
{
    LoopLevel* level = topLevel(frame);
    if (!level)
        return RunResult::fromCode(kErrorUntilNoLevel);
    // A While level stores a negated position, which would be no valid offset to jump to from
    // here.
    if (isWhileOpener(level->opener))
        return RunResult::fromCode(kErrorWhileMismatch);
    bool done = false;
    switch (command.number()) {
    case kUntilFlag:
        done = thread->flag != 0;
        break;
    case kUntilNotFlag:
        done = thread->flag == 0;
        break;
    case kUntilCalculation:
        done = condition(command, location);
        break;
    default:
        done = false;
        break; // Until never
    }
    if (done) {
        popLevel(frame);
    } else {
        // Goes back to the command after the opener. The opener is not run again, so the line
        // stored is the opener's own and the next command read counts on from it.
        frame.nextOffset = level->position;
        frame.line = level->line;
    }
    return RunOutcome::Continue;
}

// Tests the condition and opens a level for one round only. End while pops that level and returns
// to this command, which tests again and pushes a new one, so the depth does not grow with the
// number of rounds.
RunResult handleWhile(tCommand& command, const MethodLocation& location, tMethodThread* thread, tMethodFrame& frame)
{
    bool pass = false;
    switch (command.number()) {
    case kWhileFlag:
        pass = thread->flag != 0;
        break;
    case kWhileNotFlag:
        pass = thread->flag == 0;
        break;
    default:
        pass = condition(command, location);
        break;
    }
    if (!pass) {
        qushort found = 0;
        // No level has been pushed yet, and the scan ends behind the End while, so there is
        // nothing to pop for a loop that does not run.
        return RunResult::fromCode(scanForBlock(frame, CommandSet::EndWhile, found) ? 0 : kErrorWhileMismatch);
    }
    const qlong whileOffset = frame.currentOffset;
    LoopLevel* level = pushLevel(frame, command.number(), -whileOffset);
    if (!level)
        return RunResult::fromCode(kErrorTooManyLevels);
    level->line = static_cast<qshort>(frame.line - 1);
    return RunOutcome::Continue;
}

RunResult handleEndWhile(tMethodFrame& frame)
{
    LoopLevel* level = topLevel(frame);
    if (!level)
        return RunResult::fromCode(kErrorEndWhileNoLevel);
    if (!isWhileOpener(level->opener))
        return RunResult::fromCode(kErrorNotWhile);
    // Undoes the negation made by handleWhile. Position and line are taken before the level is
    // popped.
    frame.nextOffset = -level->position;
    frame.line = level->line;
    popLevel(frame);
    return RunOutcome::Continue;
}

// Scans for the command that closes the level's kind of block.
qlong scanToClose(tMethodFrame& frame, const LoopLevel& level)
{
    // A successful scan leaves the frame behind the closer, so the closer does not run and the
    // caller has to pop the level. A failed scan leaves the frame as it was.
    qushort found = 0;
    if (isWhileOpener(level.opener))
        return scanForBlock(frame, CommandSet::EndWhile, found) ? 0 : kErrorWhileMismatch;
    if (level.opener == kRepeat)
        return scanForBlock(frame, CommandSet::Until, found) ? 0 : kErrorNotWhile;
    if (isForOpener(level.opener))
        return scanForBlock(frame, CommandSet::EndFor, found) ? 0 : kErrorForUnclosed;
    return scanForBlock(frame, CommandSet::EndSwitch, found) ? 0 : kErrorSwitchUnclosed;
}

RunResult handleBreak(tCommand& command, tMethodFrame& frame)
{
    LoopLevel* level = topLevel(frame);
    if (!level)
        return RunResult::fromCode(kErrorBreakNoLevel);
    // This form is refused when the innermost level is a Repeat or a For, so it cannot end such a
    // loop by mistake for a Switch outside it.
    if (command.number() == kBreakSwitch && (level->opener == kRepeat || isForOpener(level->opener)))
        return RunResult::fromCode(kErrorBreakSwitchInLoop);
    // The level is popped only after the closer was found; on an error both the stack and the code
    // position are unchanged.
    const qlong error = scanToClose(frame, *level);
    if (error)
        return RunResult::fromCode(error);
    popLevel(frame);
    return RunOutcome::Continue;
}

// Starts the next round of the innermost loop by going to the command that decides about it: the
// While itself, or the Until or End for. That command then tests or counts as it does after a full
// round.
RunResult handleJumpToStart(tMethodFrame& frame)
{
    if (!topLevel(frame))
        return RunResult::fromCode(kErrorJumpNoLevel);
    // Switch levels on top are left first, each through its End switch.
    while (LoopLevel* level = topLevel(frame)) {
        // A Switch is no loop, so it is skipped to its End switch and its level dropped. Otherwise
        // the later scan would start inside the Switch while its level still lay on top of the
        // loop's.
        if (level->opener != kSwitch)
            break;
        qushort found = 0;
        if (!scanForBlock(frame, CommandSet::EndSwitch, found))
            return RunResult::fromCode(kErrorSwitchUnclosed);
        popLevel(frame);
    }
    LoopLevel* level = topLevel(frame);
    if (!level)
        return RunResult::fromCode(kErrorJumpNoLevel); // only Switch levels: no loop to continue
    // The same steps as End while: the While pushes its own level again, so this one has to go
    // first.
    if (isWhileOpener(level->opener)) {
        frame.nextOffset = -level->position;
        frame.line = level->line;
        popLevel(frame);
        return RunOutcome::Continue;
    }
    qushort found = 0;
    if (level->opener == kRepeat) {
        if (!scanForBlock(frame, CommandSet::Until, found))
            return RunResult::fromCode(kErrorNotWhile);
    } else if (!scanForBlock(frame, CommandSet::EndFor, found)) {
        return RunResult::fromCode(kErrorForUnclosed);
    }
    // The Until or End for must still run, since it tests the condition or adds the step. Its
    // level therefore stays open.
    continueAtFound(frame);
    return RunOutcome::Continue;
}

// Reads the value as a number and reports its decimal places, 0 for an integer. A value of another
// type is converted in place, so the caller's value changes.
double numberOf(fldval& value, qshort& places)
{
    double x = 0;
    places = 0;
    if (value.type != fftInteger && value.type != fftLongInteger)
        value.conv(fftNumber, 255);
    value.getNum(x, places, nullptr);
    if (value.type == fftInteger || value.type == fftLongInteger)
        places = 0;
    return x;
}

void assignNumber(const tVarRef& variable, double x, qshort places)
{
    fldval value;
    // Whole numbers without decimal places are kept as integers: 3 with 0 places is stored as a
    // long, 2.5 with 1 place as a number. The range test comes before the cast, which could not
    // hold a larger value in 32 bits.
    if (places == 0 && std::fabs(x) < 2147483647.0 && x == std::trunc(x))
        value.setLong(static_cast<qlong>(x));
    else
        value.setNum(x, places);
    qlong error = 0;
    // calcStoreLocalNumber gets the first try; the general assign runs only when it returns false.
    if (!calcStoreLocalNumber(variable, value, error))
        variable.assign(value);
}

RunResult handleFor(tCommand& command, const MethodLocation& location, tMethodFrame& frame)
{
    // Tested before the values are calculated and the variable is set, so a For refused for its
    // depth changes nothing. It also means that the push at the end finds a free slot.
    if (frame.loopDepth >= kMaxLoopLevels)
        return RunResult::fromCode(kErrorForTooManyLevels);
    const RawParameter raw = command.rawParameter(0);
    // The values start at the first value of a column of kind 62, at the
    // second for any other kind.
    const ValueList values(raw.bytes);
    const qshort first = raw.kind == kRawValueList ? 1 : 2;
    // Start and end are required and the step is optional. With first = 1 at least two values are
    // needed, with first = 2 at least three.
    if (values.count() < first + 1)
        return RunResult::fromCode(kErrorForValues);
    // Start, end and step in this order. A missing third value ends the loop below early and
    // leaves the step at 1.
    double numbers[3] = { 0, 0, 1 };
    qshort places[3] = { 0, 0, 0 };
    for (qshort i = 0; i < 3; ++i) {
        qbyte type = 0;
        ByteSpan bytes;
        if (!values.value(static_cast<qshort>(first + i), type, bytes))
            break;
        fldval value;
        const qlong error = calcValue(location, type, bytes, value);
        if (error)
            return RunOutcome::Continue; // reported; the method fails after this command
        numbers[i] = numberOf(value, places[i]);
    }
    tVarRef variable = firstReference(command, location);
    if (!variable.isEmpty()) {
        // A byte integer cannot count outside 0 to 255.
        fldval current;
        variable.read(current);
        const auto outsideByte = [](double n) { return n < 0 || n > 255; };
        // Checked against the variable's present type before the start value is written. Example:
        // a For from 1 to 300 over such a variable is refused here, since 300 lies outside its
        // range.
        if (current.type == fftInteger && current.subtype == kSubtypeShort
            && (outsideByte(numbers[0]) || outsideByte(numbers[1])))
            return RunResult::fromCode(kErrorForVariable);
        assignNumber(variable, numbers[0], places[0]);
    }
    const double step = numbers[2];
    // A step of 0 or less counts as downward. Example: 5 to 1 with step 1 runs no round, and
    // neither does 1 to 5 with step -1. The variable has already received its start value by then.
    const bool never = (step > 0 && numbers[0] > numbers[1]) || (step <= 0 && numbers[0] < numbers[1]);
    if (never) {
        qushort found = 0;
        return RunResult::fromCode(scanForBlock(frame, CommandSet::EndFor, found) ? 0 : kErrorForUnclosed);
    }
    // Each further round starts at the command behind the For, so the values are calculated only
    // once and a change to their sources inside the body does not move the end.
    LoopLevel* level = pushLevel(frame, kFor, frame.nextOffset);
    level->forEnd = numbers[1];
    level->forStep = step;
    level->forVariable = variable;
    return RunOutcome::Continue;
}

// The loop variable's value as a number, with its decimal places.
double forValue(const tVarRef& variable, qshort& places)
{
    places = 0;
    // An integer that can be fetched directly has no decimal places; the slower read and
    // conversion serve the other values.
    if (qlong integer = 0; calcLocalInteger(variable, integer))
        return static_cast<double>(integer);
    fldval current;
    variable.read(current);
    return numberOf(current, places);
}

// Adds the step to the variable's present value, so a change made by the body counts. The new
// value is stored before the end test: 1 to 3 with step 1 stores 4 after the third round, finds 4
// > 3 and stops, leaving 4 in the variable.
RunResult handleEndFor(tMethodFrame& frame)
{
    LoopLevel* level = topLevel(frame);
    if (!level)
        return RunResult::fromCode(kErrorEndForNoLevel);
    if (isWhileOpener(level->opener))
        return RunResult::fromCode(kErrorForUnclosed);
    // Without a variable there is nothing to count, so the body has run once and the level is
    // closed.
    if (!isForOpener(level->opener) || level->forVariable.isEmpty()) {
        popLevel(frame);
        return RunOutcome::Continue;
    }
    qshort places = 0;
    const double before = forValue(level->forVariable, places);
    const double x = before + level->forStep;
    assignNumber(level->forVariable, x, places);
    const bool runs = level->forStep > 0 ? !(x > level->forEnd) : !(x < level->forEnd);
    // A variable that does not take the sum (a list keeps no number, a
    // boolean stays 1) would run the body for ever: the loop ends with an
    // error instead.
    if (runs && level->forStep != 0) {
        qshort ignored = 0;
        const double after = forValue(level->forVariable, ignored);
        // Compares what the variable really holds with its value before the step. Example: a
        // variable that is 1 and stays 1 after adding 1 has not moved upward, so the loop stops
        // with an error.
        if (level->forStep > 0 ? !(after > before) : !(after < before)) {
            popLevel(frame);
            return RunResult::fromCode(kErrorForVariable);
        }
    }
    if (runs) {
        frame.nextOffset = level->position;
        frame.line = level->line;
        // A body of plain calculations runs its further rounds at once.
        if (runFusedRounds(frame, *level))
            popLevel(frame);
    } else {
        popLevel(frame);
    }
    return RunOutcome::Continue;
}

// Stores the value to compare and moves to the first Case, which does the comparing. The level
// remembers the offset behind the Switch, from which handleEndSwitch later searches for a Default.
RunResult handleSwitch(tCommand& command, const MethodLocation& location, tMethodFrame& frame)
{
    LoopLevel* level = pushLevel(frame, kSwitch, frame.nextOffset);
    if (!level)
        return RunResult::fromCode(kErrorSwitchNoCase);
    level->switchValue = std::make_unique<fldval>();
    const RawParameter raw = command.rawParameter(0);
    calcValue(location, raw.kind, raw.bytes, *level->switchValue);
    qushort found = 0;
    if (!scanForBlock(frame, CommandSet::CaseOrEndSwitch, found))
        return RunResult::fromCode(kErrorSwitchNoCase);
    // The Case has to be dispatched, not skipped, because its values are tested in handleCase.
    continueAtFound(frame);
    return RunOutcome::Continue;
}

// Reached in two ways: sent here to be tested, or by running off the end of a branch that matched.
// caseMatched tells the two apart.
RunResult handleCase(tCommand& command, const MethodLocation& location, tMethodFrame& frame)
{
    LoopLevel* level = topLevel(frame);
    // Only handleSwitch fills switchValue, so a Case directly inside another loop's level is
    // refused here, even with a Switch further out.
    if (!level || !level->switchValue)
        return RunResult::fromCode(kErrorCaseNoSwitchValue);
    qushort found = 0;
    // A branch has already run, so there is no falling through into the next one. End switch is
    // run, not skipped, because it pops the level.
    if (level->caseMatched) {
        if (!scanForBlock(frame, CommandSet::EndSwitch, found))
            return RunResult::fromCode(kErrorSwitchUnclosed);
        continueAtFound(frame);
        return RunOutcome::Continue;
    }
    // No value is tested: Default is run only after handleEndSwitch found that nothing matched.
    // Setting the mark makes the second arrival at End switch close the level.
    if (command.number() == kDefault) {
        level->caseMatched = 1;
        return RunOutcome::Continue;
    }
    const RawParameter raw = command.rawParameter(0);
    // The values are tried in order and the first equal one wins; those behind it are not
    // calculated. A column of another kind matches nothing and goes on to the next Case.
    if (raw.kind == kRawValueList) {
        const ValueList values(raw.bytes);
        for (qshort i = 1; i <= values.count(); ++i) {
            qbyte type = 0;
            ByteSpan bytes;
            if (!values.value(i, type, bytes))
                break;
            fldval value;
            if (calcValue(location, type, bytes, value) != 0)
                return RunOutcome::Continue; // reported; the method fails after this command
            if (level->switchValue->compare(value) == 0) {
                level->caseMatched = 1;
                return RunOutcome::Continue;
            }
        }
    }
    if (!scanForBlock(frame, CommandSet::CaseOrEndSwitch, found))
        return RunResult::fromCode(kErrorSwitchNoCase);
    continueAtFound(frame);
    return RunOutcome::Continue;
}

// Closes the level, or first sends the method back to the Default. Since Default marks the level
// as matched, that detour happens at most once for each Switch entered.
RunResult handleEndSwitch(tMethodFrame& frame)
{
    LoopLevel* level = topLevel(frame);
    if (!level || level->opener != kSwitch)
        return RunOutcome::Continue;
    if (level->caseMatched) {
        popLevel(frame);
        return RunOutcome::Continue;
    }
    // Nothing matched: a Default of this level before this End switch runs
    // now, and this End switch is reached again after it.
    const qlong endOffset = frame.currentOffset;
    const qlong endNext = frame.nextOffset;
    const qshort endLine = frame.line;
    frame.nextOffset = level->position;
    frame.line = level->line;
    qushort found = 0;
    // The scan does not stop at this End switch and may find the Default of an enclosing Switch.
    // Example: with End switch at 90, a Default at 60 is this level's own, while one at 120 is not
    // and is refused.
    if (scanForBlock(frame, CommandSet::Default, found) && frame.currentOffset < endOffset) {
        continueAtFound(frame);
        return RunOutcome::Continue;
    }
    // The search has moved the frame, so all three fields are put back and the method goes on
    // behind the End switch.
    frame.currentOffset = endOffset;
    frame.nextOffset = endNext;
    frame.line = endLine;
    popLevel(frame);
    return RunOutcome::Continue;
}

// Quit method (41) and Set return value (77).
RunResult handleReturnValue(tCommand& command, const MethodLocation& location, tMethodFrame& frame)
{
    const RawParameter raw = command.rawParameter(0);
    // A Quit method without a value leaves a value set earlier by Set return value in place. Set
    // return value without one goes on and stores an empty character value.
    if (!raw.present || raw.bytes.length == 0) {
        if (command.number() == kQuitMethod)
            return RunOutcome::Return;
    }
    fldval value;
    if (raw.present && raw.bytes.length > 0)
        calcValue(location, raw.kind, raw.bytes, value);
    else
        value.setEmpty(fftCharacter, 0);
    if (frame.resultValue) {
        frame.resultValue->reset();
        // The value is a local of this function, so the result must have its own copy before the
        // function returns.
        frame.resultValue->assignRef(value);
        frame.resultValue->makeOwnCopy();
    }
    if (!frame.returnReference.isEmpty())
        frame.returnReference.assign(value);
    return command.number() == kQuitMethod ? RunResult(RunOutcome::Return) : RunResult(RunOutcome::Continue);
}

// Whether an entry of an On command names the event: byte 0 and a 16-bit
// big-endian code, or a length (255: a 16-bit big-endian length follows)
// and the bytes of an event name.
bool onEntryMatches(const ByteSpan& entry, qlong code, const strxxx& name)
{
    if (entry.length < 1)
        return false;
    // Example: the bytes 0, 1, 44 stand for code 1 * 256 + 44 = 300. An entry too short to hold
    // both code bytes matches nothing.
    if (entry.data[0] == 0)
        return entry.length >= 3 && ((entry.data[1] << 8) | entry.data[2]) == code;
    qlong at = 1;
    qlong length = entry.data[0];
    if (length == 255) {
        if (entry.length < 3)
            return false;
        length = (entry.data[1] << 8) | entry.data[2];
        at = 3;
    }
    // A length that runs past the entry is cut to the bytes present, so the comparison below stays
    // inside the entry.
    if (at + length > entry.length)
        length = entry.length - at;
    // Lengths must be equal, so a prefix does not match, and an entry without a name matches
    // nothing.
    if (length <= 0 || length != name.length())
        return false;
    for (qlong k = 0; k < length; ++k) {
        qchar a = entry.data[at + k];
        // The event name counts its characters from 1, the entry's bytes from 0. Only the letters
        // A to Z are folded to lower case; other bytes must be equal.
        qchar b = name[static_cast<qshort>(k + 1)];
        if (a >= 'A' && a <= 'Z')
            a += 'a' - 'A';
        if (b >= 'A' && b <= 'Z')
            b += 'a' - 'A';
        if (a != b)
            return false;
    }
    return true;
}

bool onEntriesMatch(const ValueList& values, qlong code, const strxxx& name)
{
    for (qshort i = 1; i <= values.count(); ++i) {
        qbyte type = 0;
        ByteSpan entry;
        if (!values.value(i, type, entry))
            break;
        if (onEntryMatches(entry, code, name))
            return true;
    }
    return false;
}

// The event test of an On command (column 1, a value list of entries). An
// event that goes by its name (code 99) and matches no entry is tested
// again by the value of the event constant of that name.
bool onMatches(tCommand& command, const tEventContext& context)
{
    const RawParameter raw = command.rawParameter(0);
    if (raw.kind != kRawValueList)
        return false;
    const ValueList values(raw.bytes);
    if (onEntriesMatch(values, context.eventCode, context.eventName))
        return true;
    if (context.eventCode != kNamedEventCode || context.eventName.length() == 0)
        return false;
    std::u32string text;
    for (qshort i = 1; i <= context.eventName.length(); ++i)
        text.push_back(static_cast<char32_t>(context.eventName[i]));
    // The lookup is limited to the event constants, so a constant of another group with the same
    // name does not count. A result of 0 means that none was found.
    const qlong constant = constFindByName(kFirstEventConstant, kLastEventConstant, text);
    if (constant == 0)
        return false;
    return onEntriesMatch(values, constValueOf(constant), str255());
}

// On and On default: the first On of an event method selects the block of
// the event (this one, or the next On that matches, or the next On
// default); entering it keeps the event from further handler stages. A
// later On ends the method, as does an On without an event.
RunResult handleOn(tCommand& command, tMethodThread* thread, tMethodFrame& frame)
{
    // An On inside an open loop or Switch would leave levels behind when its block is entered or
    // skipped, so it is refused.
    if (frame.loopDepth > 0)
        return RunResult::fromCode(kErrorOnInsideLoop);
    tEventContext* context = thread->context;
    if (!context || frame.onBlockEntered)
        return RunOutcome::Return;
    // The test of this command comes first. Only when it fails are the records behind it searched,
    // and the first that fits is taken, so an On default placed before a matching On wins.
    bool enter = command.number() == kOnDefault || onMatches(command, *context);
    if (!enter) {
        const qbyte* code = frame.code->bytes.data();
        const auto length = static_cast<qlong>(frame.code->bytes.size());
        qlong at = frame.nextOffset;
        qshort count = 0;
        // Walks record by record without counting nested blocks. The frame is moved only when a
        // block is chosen.
        while (!enter && at > 0 && at < length) {
            const auto header = readCommandHeader(code, length, at);
            if (!header)
                return RunResult::fromCode(kErrorMalformedMethod);
            ++count;
            if (header->command == kOnDefault) {
                enter = true;
            } else if (header->command == kOn) {
                tCommand candidate(code, length, at, *header);
                enter = onMatches(candidate, *context);
            }
            if (enter) {
                frame.line = static_cast<qshort>(frame.line + count);
                frame.currentOffset = at;
                // Continues behind the On that was found. Were it dispatched as well, it would
                // count as a later On once onBlockEntered is set, and end the method.
                frame.nextOffset = at + header->totalLength();
                break;
            }
            at += header->totalLength();
        }
        if (!enter)
            return RunOutcome::Return;
    }
    // Set only once a block is chosen. A method whose entries do not fit returns above with passOn
    // untouched.
    frame.onBlockEntered = 1;
    context->passOn = 0;
    return RunOutcome::Continue;
}

// Quit event handler: option 1 discards the event, option 2 passes it on
// to the next handler stage; the method returns.
RunResult handleQuitEventHandler(tCommand& command, tMethodThread* thread, tMethodFrame& frame)
{
    tEventContext* context = thread->context;
    if (command.hasOption(1)) {
        // The discard is reported in both the result value and the event context, and either may
        // be absent.
        if (frame.resultValue) {
            frame.resultValue->reset();
            frame.resultValue->setLong(kEventDiscarded);
        }
        if (context)
            context->discard = kEventDiscarded;
    }
    if (command.hasOption(2) && context)
        context->passOn = 1;
    return RunOutcome::Return;
}

} // namespace

// Walks the records from nextOffset and returns the first command of the target set at the depth
// where the scan began. On failure found is 0 and the frame is unchanged, so a caller can report
// an error or put its own state back.
bool scanForBlock(tMethodFrame& frame, CommandSet target, qushort& found)
{
    found = 0;
    if (!frame.code)
        return false;
    const qbyte* code = frame.code->bytes.data();
    const auto length = static_cast<qlong>(frame.code->bytes.size());
    qlong at = frame.nextOffset;
    qshort depth = 0;
    qshort count = 0;
    // An offset of 0 or less is no place to scan from, so such a frame finds nothing.
    while (at > 0 && at < length) {
        const auto header = readCommandHeader(code, length, at);
        if (!header)
            return false;
        ++count;
        const qushort number = header->command;
        // Only the block commands take part: Until never to If block, For
        // to End switch.
        if ((number >= kUntilNever && number <= kIfBlock) || (number >= kFor && number <= kEndSwitch)) {
            // The target is tested before the depth changes. Example: a search for End if over If,
            // End if, End if goes to depth 1, back to 0, and then takes the second End if.
            if (depth == 0 && inSet(target, number)) {
                found = number;
                frame.line = static_cast<qshort>(frame.line + count);
                frame.currentOffset = at;
                frame.nextOffset = at + header->totalLength();
                return true;
            }
            // A closer at depth 0 that is not wanted is passed over and the depth stays 0. This
            // lets a Break inside an If block go past its End if to reach the end of the loop.
            if (isOpener(number))
                ++depth;
            else if (isCloser(number) && depth > 0)
                --depth;
        }
        at += header->totalLength();
    }
    return false;
}

RunResult dispatchCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread)
{
    tMethodFrame* frame = location.frame;
    // Without a frame or a thread there is nothing to act on, and the command counts as done.
    if (!frame || !thread)
        return RunOutcome::Continue;
    const qushort number = command.number();
    RunResult result = RunOutcome::Continue;
    bool blockCommand = true;
    switch (number) {
    case kCalculate:
    case kCalculateResult: {
        tVarRef target = firstReference(command, location);
        // Without a first reference the target is the item that column 5's
        // calculation names (concatenateItem).
        CalculationTarget named;
        if (target.isEmpty() && notationCalculationTarget(location, command.titleParameter(), named))
            target = named.reference;
        const RawParameter raw = command.rawParameter(0);
        // A method the calculation starts takes the target as its return
        // value's place while a debugger runs.
        if (number == kCalculateResult)
            debuggerParkReference(&target);
        if (!target.isEmpty()) {
            // Cleared just before the assignment, so that a mark left by an earlier write is not
            // blamed on this command.
            executiveClearEmptyReferenceWrite();
            calcAssign(location, target, raw.kind, raw.bytes);
            // The value went to an item reference that refers to nothing.
            if (executiveTakeEmptyReferenceWrite() && number == kCalculate)
                result = RunResult::fromCode(kErrorEmptyReferenceWrite);
        }
        // target is a local of this block, so the parked pointer must be withdrawn before it goes
        // out of scope. This is done even when there was no target to assign to.
        if (number == kCalculateResult)
            debuggerParkReference(nullptr);
        break;
    }
    case kIfFlag:
    case kIfNotFlag:
    case kIfCalculation:
        result = handleIf(command, location, thread, *frame);
        break;
    case kIfBlock:
    // Neither needs an action, but the scanner counts both, so that this kind of If block stays
    // balanced with its End if.
    case kEndIf:
        break;
    case kElseIfFlag:
    case kElseIfNotFlag:
    case kElseIfCalculation:
    case kElse: {
        // Reached by running off the end of the branch that was chosen, so the remaining branches
        // are skipped up to and including the End if.
        qushort found = 0;
        result = RunResult::fromCode(scanForBlock(*frame, CommandSet::EndIf, found) ? 0 : kErrorIfUnclosed);
        break;
    }
    case kRepeat:
        // Stores the offset behind the Repeat, where handleUntil starts each further round. The
        // body runs at least once, since nothing is tested here.
        result = RunResult::fromCode(pushLevel(*frame, kRepeat, frame->nextOffset) ? 0 : kErrorTooManyLevels);
        break;
    case kUntilFlag:
    case kUntilNotFlag:
    case kUntilCalculation:
    case kUntilNever:
        result = handleUntil(command, location, thread, *frame);
        break;
    case kWhileFlag:
    case kWhileNotFlag:
    case kWhileCalculation:
        result = handleWhile(command, location, thread, *frame);
        break;
    case kEndWhile:
        result = handleEndWhile(*frame);
        break;
    case kBreak:
    case kBreakSwitch:
        result = handleBreak(command, *frame);
        break;
    case kJumpToStart:
        result = handleJumpToStart(*frame);
        break;
    case kFor:
        result = handleFor(command, location, *frame);
        break;
    case kEndFor:
        result = handleEndFor(*frame);
        break;
    case kSwitch:
        result = handleSwitch(command, location, *frame);
        break;
    case kCase:
    case kDefault:
        result = handleCase(command, location, *frame);
        break;
    case kEndSwitch:
        result = handleEndSwitch(*frame);
        break;
    case kQuitMethod:
    case kSetReturnValue:
        blockCommand = false;
        result = handleReturnValue(command, location, *frame);
        break;
    case kOn:
    case kOnDefault:
        blockCommand = false;
        result = handleOn(command, thread, *frame);
        break;
    case kQuitEventHandler:
        blockCommand = false;
        result = handleQuitEventHandler(command, thread, *frame);
        break;
    case kOkMessage:
    case kYesNoMessage:
    case kNoYesMessage:
    case kBeep:
        blockCommand = false;
        result = messageBoxCommand(command, location, thread);
        break;
    case kDoMethod:
        blockCommand = false;
        result = doMethodCommand(command, location, thread);
        break;
    case kDoInherited:
        blockCommand = false;
        result = doInheritedCommand(command, location, thread);
        break;
    case kDoMethodOfItem:
        blockCommand = false;
        result = doMethodOfItemCommand(command, location, thread);
        break;
    case kSetReference: {
        blockCommand = false;
        const tVarRef target = firstReference(command, location);
        const RawParameter raw = command.rawParameter(0);
        // Without a target the command does nothing and is not an error.
        if (!target.isEmpty())
            result = RunResult::fromCode(notationStoreReference(location, target, raw.kind, raw.bytes));
        break;
    }
    case kCommandBreakpoint:
    case kCommandTraceOn:
    case kCommandTraceOff:
    case kCommandTraceLog:
    case kCommandDebugSetting:
        blockCommand = false;
        result = debuggerCommand(command, location);
        break;
    default:
        // Every other command (357 among them) has no action on the
        // client.
        break;
    }
    // Counts down for commands that left blockCommand set, which includes Calculate and the
    // numbers without a case, and stops at 0.
    if (blockCommand && thread->commandCounter > 0)
        --thread->commandCounter;
    // Checked after the handler has run, so the command may already have had its effect. An error
    // or a return from the handler is kept and not replaced by this one.
    if (result == RunOutcome::Continue && !command.wellFormed())
        result = RunResult::fromCode(kErrorMalformedCommand);
    return result;
}
