#pragma once

// The line bindings of the list functions, process-wide: while a list
// total evaluates its expression for a line, that line is registered for
// the list, and a variable bound to one of the list's columns reads and
// writes that column of the line (values/variables.cpp).

#include <cstddef>

#include "common/qtypes.h"

class lsttype;

void calcPushLineBinding(lsttype* list, qlong line);
void calcMoveLineBinding(lsttype* list, qlong line);
void calcPopLineBinding(lsttype* list);
// The binding `newest` places below the newest (0 the newest): its list,
// with its line in line; null past the oldest.
lsttype* calcLineBinding(size_t newest, qlong& line);
