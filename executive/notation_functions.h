#pragma once

// Built-in functions whose arguments are notation items: the text of the
// item an argument came from (itemName, 75), a cell of a list at a line and
// at the column an item names (listCell, 40) and a column's total over the
// lines (listTotal, 41). The calculation evaluator keeps the variable or
// path each operand was read from; these functions read it back as an item.

#include "common/qtypes.h"

struct FunctionCall;

// The final call of one of the codes into the call's first slot; 0 or an
// error number. False in handled for any other code.
qlong notationFunction(FunctionCall& call, bool& handled);
