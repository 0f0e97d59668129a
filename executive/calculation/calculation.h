#pragma once

// The calculation evaluator. The server compiles every calculation into a
// byte stream that alternates operands and codes; the evaluator reads it
// once, left to right, into a fixed operand stack of 20 value slots and an
// operator stack of 14 entries, and yields one value. Nested evaluations
// (a calculation that runs a method that calculates) push onto the same
// stack above the caller's slots.
//
// Codes: 0 end, 1-4 + - * /, 5 (, 6 ), 7-12 > < <> = >= <=, 13 and,
// 14 or, 19 argument separator, 25 unary minus, 15 to 205 otherwise a
// built-in function. Precedence from tightest: unary minus; * /; + -; the
// comparisons; and, or. Binary operators group from the left.

#include "common/qtypes.h"
#include "values/command_record.h"
#include "values/variables.h"

struct fldval;

constexpr qlong kCalcErrorStack = 1026; // more than 20 operands or 14 pending operators
constexpr qlong kCalcErrorDivision = 8080; // division by zero while errors are reported
// Our own number: a built-in function, a named entry or a notation path
// that this executive cannot evaluate yet.
constexpr qlong kCalcErrorUnsupported = 1030;

// Frees the work area and its values (the last instance closed).
void calcRelease();

// Evaluates stream[start..) until its end code; stop receives the position
// where evaluation stopped and result the result slot (valid until the next
// evaluation). 0 or an error number.
qlong calcEvaluate(const MethodLocation& location, ByteSpan stream, qlong start, qlong& stop, fldval*& result);

// A parameter of a command (kind and bytes) into result (reset first); 0 or
// the error, which is also reported.
qlong calcValue(const MethodLocation& location, qushort kind, ByteSpan bytes, fldval& result);
// Evaluates the parameter and assigns it to the target; on error the target
// gets an empty character value. 0 or the error (reported).
qlong calcAssign(const MethodLocation& location, const tVarRef& target, qushort kind, ByteSpan bytes);
// The parameter's value by pointer: for a calculation the result slot
// (valid until the next evaluation), else a process-wide spare value. On
// error an empty character value; the error is reported.
fldval* calcResult(const MethodLocation& location, qushort kind, ByteSpan bytes, qlong* error = nullptr);
// Evaluates from a position inside a longer stream into result; stop
// receives where evaluation stopped. 0 or the error (reported).
qlong calcAt(const MethodLocation& location, ByteSpan stream, qlong start, qlong& stop, fldval& result);
// Text with calculations between the opener and ']' into result.
qlong calcExpandText(qbyte opener, const MethodLocation& location, ByteSpan bytes, fldval& result);

// The integer of an ordinary local integer variable (in its cell, or 0
// when empty), read in place without a copy; false for anything else (a
// reference parameter, another scope or type), which is read as usual.
bool calcLocalInteger(const tVarRef& variable, qlong& value);
// Stores an integer or number held in value's cell into an ordinary local
// integer or number variable as its assignment does, without the copy
// (value may be converted); false when the assignment must run instead.
bool calcStoreLocalNumber(const tVarRef& variable, fldval& value, qlong& error);

// Reports the error as the current method's error (recorded on the
// location's thread as a fatal error).
void calcReportError(const MethodLocation& location, qlong error);
