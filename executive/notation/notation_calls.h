#pragma once

// Client methods reached through notation: an attribute of a form or
// object item (or a member name) that is a client method of the form runs
// that method as a nested run on the calling thread; its return value is
// the attribute's value. Nested runs are capped in depth, so that a method
// that calls itself through notation without end fails with a reported
// error instead of exhausting the stack. Declared here, where the form and
// object items call it; defined by the run loop (run/nested_runs.cpp),
// which runs the method.

#include <vector>

#include "common/qtypes.h"

struct fldval;
struct tItemCall;
class tNotationItem;

// Nested runs a thread may be inside at once.
constexpr qlong kMaxNotationNesting = 32;
// Our own number: a client method called through notation nests too deep.
constexpr qlong kErrorNotationNesting = 8290;

// Runs the client method for attribute attribute (or the name) with further
// identifier operation; false when there is none (the evaluation goes on).
bool notationClientMethod(tNotationItem& item, qshort attribute, qshort operation, qshort detail,
    const std::vector<qchar>* name, tItemCall& call, fldval& result);
