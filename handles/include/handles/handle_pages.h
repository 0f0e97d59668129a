#pragma once

// Large blocks with pages of their own.

#include "handles/handle.h"

// setSize for a large block filled once and kept for a while (the rows of a
// list read from bytes): a new block is a mapping of its own, whose pages,
// when it is freed, are kept for the next such block of about its size, so
// that a program reading one large block after another writes into pages
// already in place instead of faulting in fresh ones each time the heap has
// handed its free memory back to the system. A block that exists keeps its
// kind (and is resized as setSize does); size 0 or less frees it.
bool setSizeOwnPages(handle& block, qlong size);
