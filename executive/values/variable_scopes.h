#pragma once

// The scopes a variable reference reaches beyond the values layer. Reading
// and assigning a variable (values/variables.cpp) goes through hash
// variables that the functions keep, columns of lists bound to variables,
// notation paths and item references, and finds instance variables by
// name through tulbmain; the layers that own those define these functions
// (calculation/hash_variables.cpp, notation/list_rows.cpp,
// notation/notation_reference.cpp, notation/notation_root.cpp), so that
// the values layer names no header above it.

#include <string>
#include <vector>

#include "common/qtypes.h"

class lsttype;
struct fldval;
struct MethodLocation;
struct tVarRef;

// Hash variables (scope 100) that the calculation layer keeps.

// The hash variables of dates, times and the event's keys: #? the local
// date and time (subtype 1), #d the same as a time (subtype 6), #X the
// shift flag, #Y and #Z the control flag, #[ and #\ the alt flag; #m, #n
// and #y the date, time and date-and-time format texts; #s a setting kept
// as 2 or 1; #t the annuity rate guess; #v the tick count. False for other
// columns.
bool calcReadHashVariable(qshort column, const MethodLocation& location, fldval& out);
bool calcAssignHashVariable(qshort column, fldval& value);

// List columns bound to variables (the notation's lists).

// The variable a column is bound to, found by its name in the location (a
// local, then an instance variable); false when the column is not bound or
// the name finds nothing.
bool columnBinding(lsttype& list, qshort column, const MethodLocation& location, tVarRef& out);

// Notation paths taken as variable references (scope 1126).

// Checks the path at bytes[0..length) and points the reference at it;
// consumed receives the path's length. False when the bytes form no path.
bool notationReferenceFromBytes(
    tVarRef& reference, const MethodLocation& where, const qbyte* bytes, qlong length, qlong& consumed);
void notationReferenceRead(const tVarRef& reference, fldval& out);
// 0, like the other assignments.
qlong notationReferenceAssign(const tVarRef& reference, fldval& value);

// A variable written as an item path (starting with "~"), as a task
// variable or a variable of a method at a level is written; false when the
// item cannot be made or written.
bool appendVariableItemPath(const tVarRef& reference, std::vector<qbyte>& out);

// Assigns a value that is no item reference to a cell that holds one: a
// value item takes a copy of the value, and the cell refers to it. 0 or
// kListOutOfMemory.
qlong assignHeldByValueItem(fldval& target, fldval& value);

// Instance variables by name (the notation's root asks tulbmain).

// An instance variable of the location's form by tulbmain's lookup of its
// name: its number and the field number its location takes.
bool instanceVariableNamed(
    const MethodLocation& location, const std::u32string& name, qshort& number, qshort& fieldNumber);
