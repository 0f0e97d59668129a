#pragma once

// Built-in functions whose arguments are notation items: the text of the
// item an argument came from (itemName, 75), a cell of a list at a line and
// at the column an item names (listCell, 40) and a column's total over the
// lines (listTotal, 41). The calculation evaluator keeps the variable or
// path each operand was read from; these functions read it back as an item.

#include <vector>

#include "calculation/item_operands.h"
#include "common/qtypes.h"
#include "values/command_record.h"
#include "values/variables.h"

// The target of a calculation command given as a calculation (our own
// form: Calculate with no first reference and the calculation in column
// 5): the variable or item the calculation's value came from, such as the
// item a concatenateItem call names. The target keeps its own copy of a
// path's bytes, so it outlives the evaluation.
struct CalculationTarget {
    tVarRef reference;
    std::vector<qbyte> path;
};
// False (and an empty reference) when the column is absent, the
// calculation fails or its value came from no variable or item.
bool notationCalculationTarget(const MethodLocation& location, const RawParameter& column, CalculationTarget& target);
