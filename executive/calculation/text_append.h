#pragma once

// A Calculate that appends to the text it assigns, "Calculate L4 as
// concatenate(L4, ...)", grows the local's text where it lies instead of
// copying it into the result and back, so that a text built up in a loop
// costs each round only what it adds.

#include "values/command_record.h"
#include "values/variables.h"

// True when the calculation was such an append and is done: the target
// holds what the evaluation and the assignment would have left in it.
// False, with nothing changed, for any other calculation or target, which
// then runs as usual: the first argument must be the target itself, an
// ordinary local holding a long text of its own, and every other argument
// a text literal, a number literal or a variable.
bool calcAppendInPlace(const MethodLocation& location, const tVarRef& target, ByteSpan stream);
// Appends done in place so far in the process (tests watch it move).
qulong calcAppendsInPlace();
