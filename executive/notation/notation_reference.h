#pragma once

// Notation paths taken as variable references: a command's target or
// parameter that is a path (first byte 126) reads and assigns through the
// path's items.

#include "common/qtypes.h"
#include "values/variable_scopes.h"

struct fldval;
struct MethodLocation;
struct tVarRef;
class tNotationItem;

struct ByteSpan;

// Set reference (command 421): error when the target cannot take an item
// reference (its variable is of another type).
constexpr qlong kErrorNotAnItemVariable = 25201;

// An item for the parameter (calcItem): an item token (kind 2), or a
// calculation (kinds 1 and 28) that is one path or variable token, or
// whose result is an item reference; any other result is held by a value
// item. The caller owns the item; null when the parameter gives none.
tNotationItem* notationCalcItem(const MethodLocation& location, qushort kind, ByteSpan bytes);

// storeReference: the item of the parameter into the target as an item
// reference. A variable (field references followed) must be of the item
// reference type; a path target is resolved: a list cell of an item
// reference column takes it in its cell, an item that names a variable is
// that variable. 0, or kErrorNotAnItemVariable when the target cannot
// take it.
qlong notationStoreReference(const MethodLocation& location, const tVarRef& target, qushort kind, ByteSpan bytes);
