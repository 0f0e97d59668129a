#pragma once

// The built-in functions of calculations. A function call in a compiled
// calculation is a code from 15 to 205 that opens an argument list; the
// evaluator hands the pending call to calcCallFunction at every argument
// separator (argument mode) and when the call closes (final call). The
// arguments are the operand slots from the call's first slot to the
// current depth; the result replaces the first argument and the depth
// comes back to the first slot.

#include <memory>
#include <vector>

#include "calculation/calc_work_area.h"
#include "common/qtypes.h"
#include "values/command_record.h"
#include "values/line_bindings.h"
#include "values/variable_scopes.h"
#include "values/variables.h"

class tTULBform;
class tTULBobj;

// Our own number: a function whose arguments are notation items.
constexpr qlong kCalcErrorFunctionNeedsItems = 1030;
constexpr qlong kCalcErrorExtended = 1;
constexpr qlong kCalcErrorCharacterNumber = 1300;
constexpr qlong kCalcErrorCodePoint = 1301;
constexpr qlong kCalcErrorPattern = 24956;
// Out of memory: a text function's result would be longer than the longest
// character value (calcLongestText(), kCalcLongestText by default).
constexpr qlong kCalcErrorMemory = 1109;
constexpr size_t kCalcLongestText = 100000000;

// A result of calcCallFunction: evaluate the last argument again (the
// stream position has been moved back).
constexpr qlong kCalcAgain = -1;

struct ListTotalIteration;

// What the functions of one evaluation share: the method location, the
// work area, the stream (so that a function can have its last argument
// evaluated again) and the iterations of list totals in progress.
struct FunctionContext {
    FunctionContext(const MethodLocation& where, CalcWorkArea& area);
    ~FunctionContext();
    FunctionContext(const FunctionContext&) = delete;
    FunctionContext& operator=(const FunctionContext&) = delete;

    const MethodLocation& location;
    CalcWorkArea& work;
    std::vector<std::unique_ptr<ListTotalIteration>> totals;
};

// 0, kCalcAgain (final calls only) or an error number.
qlong calcCallFunction(FunctionContext& context, CalcCall& call, bool final, qlong& position);

// Whether calculation errors are reported for the location: not when its
// form's property 1139 reads 0.
bool calcErrorsReported(const MethodLocation& location);

// The key of the scramble pair; a setting with the default "QZVK".
void calcSetScrambleKey(const std::u32string& key);
const std::u32string& calcScrambleKey();
// The longest text the text functions build. Lowered by tests and fuzz
// targets, so that a refused result need not be preceded by 100 MB texts.
void calcSetLongestText(size_t characters);
size_t calcLongestText();

// Puts the settings above and those of the hash variables (#s, #t) back to
// their values at the library's load.
void calcResetSettings();

// Tests replace the reader of property 1139 (tulbmain's TULB_GetProperty);
// null restores it.
using CalcPropertyReader = qbyte (*)(tTULBform* form, tTULBobj* object, qshort property, fldval* name, fldval* result);
void calcSetPropertyReader(CalcPropertyReader reader);

// + (code 1) or - (2) with a date on either side, through the date side's
// format; false when neither side is a date.
bool calcDateArithmetic(CalcWorkArea& work, qshort code, qshort leftSlot, qshort rightSlot);

// The first guess of the annuity solver's rate (hash variable #t): 0.05 at
// start; values above -1 and below 100 are taken, others ignored.
double calcAnnuityRateGuess();
void calcSetAnnuityRateGuess(double guess);
// The hash variable settings (#s, #t) as at the library's load.
void calcResetHashSettings();
