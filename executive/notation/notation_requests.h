#pragma once

// The request codes through which tulbmain hands items in and out: an
// item's path bytes (8), an item from path bytes (9), a value's own copy
// (10) and release (11), the form and object of an item (13), the text path
// of an item (23), and the item of a form or object (24). Items cross as path bytes only; an item address
// that tulbmain passes back is checked against the live items first.

#include "common/qtypes.h"

struct TULBexecBlock;

class tNotationItem;
struct MethodLocation;
struct fldval;

// The text path of an item: from the item up to the root each step puts
// "." and "[" id "]" (or its name) in front, then "$clientnotation",
// which stands for the root itself.
void notationClientPath(tNotationItem* item, const MethodLocation& location, fldval& result);

// Answers one of the codes; 0 for any other.
qlong notationRequest(qlong code, TULBexecBlock& block);
