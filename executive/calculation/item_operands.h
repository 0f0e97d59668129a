#pragma once

// What the evaluator asks of notation items: the value of an item token in
// a calculation, and the functions whose arguments are items. Declared
// here, with the calculations that call them, and defined by the notation
// (notation/notation_item.cpp, notation/notation_functions.cpp), whose
// paths hold calculations in turn: the calculation layer names no header
// above it.

#include "common/qtypes.h"

struct fldval;
struct FunctionCall;
struct MethodLocation;

// Reads an item token (a path starting with "~" or a variable token) at
// bytes[0..length) into the value, as the calculation evaluator does: the
// path's value. consumed receives the bytes used. False when the bytes do
// not form a path.
bool notationReadToken(const MethodLocation& location, const qbyte* bytes, qlong length, qlong& consumed, fldval& out);

// The final call of one of the codes into the call's first slot; 0 or an
// error number. False in handled for any other code.
qlong notationFunction(FunctionCall& call, bool& handled);

// concatenateItem (33) at its final call, after its arguments were joined
// into the first slot: the text read as notation (notation_text.h). When it
// names an item the slot receives the item's value and keeps the item (a
// variable as itself, anything else as its path), so that the in-place
// functions and a calculation command's target reach it; otherwise the
// integer 0 without a reference. 0 (the call never fails).
qlong concatenateItemFinal(FunctionCall& call);
