#pragma once

// The table of named constants and the names of the task's variable
// groups. The task definitions row (handed over by request 6) holds, in
// column 1, the definitions of the constants: for constant n, line n of the
// definition list carries the name text (column 2: the name, a colon and
// further text) and the value text (column 3: a number, a colon, the
// display text and further colon-separated parts). Column 2 of the row
// names the event parameters, column 3 the hash variables.

#include <string>

#include "common/qtypes.h"

class lsttype;
class strxxx;
struct fldval;
struct MethodLocation;
struct tVarRef;

// The definition list of a column of the task definitions row, or null.
lsttype* taskDefinitionList(qshort column);

// The number at the start of entry n's value text (digits with at most one
// '-' before them); -999 when the entry has no value text.
qlong constValueOf(qlong n);
// The part of entry n's value text between its first and second colon.
std::u32string constText(qlong n);
// The part of entry n's name text before its first colon.
std::u32string constName(qlong n);
// The first entry in first..last whose constText equals the text (the
// locale's order, case ignored); 0 when none.
qlong constFindByName(qlong first, qlong last, const std::u32string& text);
// The first entry in first..last whose value is value; 0 when none.
qlong constFindByValue(qlong first, qlong last, qlong value);
// The entry a value stands for: a text by its display text, a constant by
// its own number (in range, or any when last is 0), anything else by its
// integer. found receives whether one was found.
qlong constMatch(fldval& value, qlong first, qlong last, qshort* found);
// The value of the entry constMatch finds (the value's integer when none).
qlong constValue(fldval& value, qlong first, qlong last, qshort* found);
// A constant (type 35) when an entry in first..last has the number's
// value, else the number as an integer.
void setConstOrLong(fldval& value, qlong first, qlong last, qlong number);
// A value of type 35 holding constant n.
void setConstant(fldval& value, qlong n);

// The entry named by a name text (the part before the first colon of the
// name texts) in a column of the task definitions; 0 when none.
qlong taskNameNumber(qshort column, const std::u32string& name);

// Declares a component library's constants (request 14): each line of the
// list (column 2: an optional group text up to a "~", the name, a colon and
// the value text) becomes a constant named by the prefix and the name, unless
// the task definitions' constants already have one of that name. New
// constants take their numbers from a process-wide counter that starts at
// 1768 and is reset only when the library is unloaded. Nothing happens
// without task definitions.
void declareConstants(const fldval* list, const strxxx* prefix);
void resetDeclaredConstantNumbers();

// The name of the variable a reference names: a local's or an instance
// variable's column name, a constant's name, the name of an event
// parameter or hash variable in the task definitions; empty when unknown.
std::u32string calcVariableName(const tVarRef& reference);

// Reference from a name: local variables of the frame, instance variables
// of the form, event parameters and constants, in that order. False when
// none has the name (or the name is empty or holds a '.'). Instance
// variables are found by tulbmain's lookup of their names, then by the
// names in the form's row definition; with formLookup false only by the
// latter (notation as text names the others through the form instead).
bool calcFindVariableByName(
    const MethodLocation& location, const std::u32string& name, tVarRef& out, bool formLookup = true);
