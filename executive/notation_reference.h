#pragma once

// Notation paths taken as variable references: a command's target or
// parameter that is a path (first byte 126) reads and assigns through the
// path's items.

#include "common/qtypes.h"

struct fldval;
struct MethodLocation;
struct tVarRef;

// Checks the path at bytes[0..length) and points the reference at it;
// consumed receives the path's length. False when the bytes form no path.
bool notationReferenceFromBytes(
    tVarRef& reference, const MethodLocation& where, const qbyte* bytes, qlong length, qlong& consumed);
void notationReferenceRead(const tVarRef& reference, fldval& out);
// 0, like the other assignments.
qlong notationReferenceAssign(const tVarRef& reference, fldval& value);
