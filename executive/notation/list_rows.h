#pragma once

// What the executive adds to lists: columns bound to variables (the bound
// variable's name kept in column 5 of the column's definition line, found
// again by name at every use), loading a line into variables, filling a
// line from variables or calculations, and changing the list type.

#include <vector>

#include "common/qtypes.h"
#include "tulbmain/lsttype.h"
#include "values/command_record.h"
#include "values/variable_scopes.h"
#include "values/variables.h"

// The definition line's column that holds a binding.
constexpr qshort kBindingColumn = 5;
// A parameter that leaves its cell alone when a line is filled.
constexpr qbyte kSkipToken = 16;
// A parameter that is a variable token.
constexpr qbyte kVariableTokenType = 2;

// The name a column is bound to; empty when it is not bound.
std::vector<qchar> columnBindingName(lsttype& list, qshort column);
// Binds a column (1 to the column count) to the variable of that name; with
// nameToo the column takes the name as well (an empty one when it holds a
// "?").
void bindColumn(lsttype& list, qshort column, const std::vector<qchar>& name, bool nameToo);

// Loads the line into the columns' bound variables, or, with parameters,
// into the variables given from parameter first on (the loop stops at the
// first missing parameter; only variable tokens receive values). A line
// outside 1 to the count loads empty values and answers 1; else 0.
qlong loadLine(lsttype& list, qlong line, const MethodLocation& location, const ValueList* parameters, qshort first);
// Fills the line from the bound variables, or from the parameters (first
// on), evaluated in the location; a skip token, or a value of type 20,
// leaves its cell alone. 1 when refused (a line outside 1 to the count, or
// no parameters and no definition), else 0.
qlong fillLine(lsttype& list, qlong line, const MethodLocation& location, const ValueList* parameters, qshort first);
// The cells of the source's current line go into the line: column i of the
// source into column i, or, by binding, into the column bound to the same
// variable (else the column of the same name). 1 when the line is outside
// 1 to the count, else 0.
qlong mergeLine(lsttype& list, bool byBinding, qlong line, lsttype& source, const MethodLocation& location);
// Appends the source's lines (all, or only line when it is above 0;
// with selectedOnly only its selected ones), each mapped cell copied as by
// mergeLine. 1 for a single-row list; otherwise 0 or the error of adding a
// line (the lines added so far stay).
qlong merge(
    lsttype& list, bool byBinding, bool selectedOnly, lsttype& source, qlong line, const MethodLocation& location);
// A new list type: nothing for the present one; otherwise the list is
// emptied and, for types 0 and 3, a character column longer than 255
// becomes 255 long and any other variable-length column character of
// length 0. False when the list could not be rebuilt.
bool setListType(lsttype& list, listtype type);
// Appends every line of the source (one for a row) to the list, the first
// cells copied by position (as many as the smaller column count); an empty
// source adds one empty line. A single-row list becomes a list first. 0,
// or the error of adding a line (the lines added so far stay).
qlong appendAll(lsttype& list, lsttype& source);
// Defines column i from variable i (an empty reference leaves column i as
// it is): the column takes the variable's type and name and is bound to
// it; columns past the count are added. The extra row is dropped, the
// lines keep their values (converted to the new types) and the other
// columns their bindings; a tracked list keeps its hidden rows, their
// states, old values and deleted records. False when the list could not be
// rebuilt or a 513th column would be needed.
bool defineColumnsFromVariables(lsttype& list, const std::vector<tVarRef>& variables);
