#pragma once

// The command dispatcher and the block-matching scanner.
//
// The dispatcher maps a command number to its handler; a handler returns a
// RunResult: go on, return from the method, or an error code of 100 and
// more.
// The scanner finds the command that ends or continues the current block
// (Else, End if, Until, End while, End for, Case, End switch, ...),
// skipping nested blocks; the flow commands move the frame's code position
// with it.

#include "common/qtypes.h"
#include "values/method_frame.h"

class tCommand;
struct MethodLocation;
struct tMethodFrame;
struct tMethodThread;

// Errors of the flow commands.
constexpr qlong kErrorUntilNoLevel = 8101;
constexpr qlong kErrorWhileMismatch = 8102;
constexpr qlong kErrorEndWhileNoLevel = 8103;
constexpr qlong kErrorNotWhile = 8104;
constexpr qlong kErrorIfUnclosed = 8105;
constexpr qlong kErrorBreakNoLevel = 8106;
constexpr qlong kErrorJumpNoLevel = 8107;
constexpr qlong kErrorTooManyLevels = 8108;
constexpr qlong kErrorForTooManyLevels = 8192;
constexpr qlong kErrorForValues = 8193;
// For over a variable that cannot hold its count: a byte integer with a
// start or end outside 0 to 255, or a variable that the step does not move
// (a list, which keeps no number; a boolean past 1), which would loop for
// ever.
constexpr qlong kErrorForVariable = 8233;
constexpr qlong kErrorForUnclosed = 8194;
constexpr qlong kErrorSwitchUnclosed = 8195;
constexpr qlong kErrorSwitchNoCase = 8196;
constexpr qlong kErrorEndForNoLevel = 8197;
constexpr qlong kErrorCaseNoSwitchValue = 8198;
constexpr qlong kErrorBreakSwitchInLoop = 8227;
constexpr qlong kErrorOnInsideLoop = 2975;
// Our own number: a command record whose parameters cannot be read
// (a cell runs past the record).
constexpr qlong kErrorMalformedCommand = 8279;
// Our own number: a command header that runs past the method's end.
constexpr qlong kErrorMalformedMethod = 8280;

// The command sets the scanner looks for.
enum class CommandSet {
    IfContinuation,
    EndIf,
    Until,
    EndWhile,
    EndFor,
    CaseOrEndSwitch,
    EndSwitch,
    Default,
};

// Scans forward from the frame's next offset; on success the frame's line
// grows by the records read, its current offset is the found record's and
// its next offset the one after it.
bool scanForBlock(tMethodFrame& frame, CommandSet target, qushort& found);

// Runs the command's handler.
RunResult dispatchCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread);
