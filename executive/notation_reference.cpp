/*
 * Keeps a notation path in a variable reference as bytes plus a location, and decodes it afresh
 * for each read or assignment. The first decoding only checks and measures the path. Whichever
 * function obtains an item to use destroys it.
 */
#include "notation_reference.h"

#include "notation_item.h"
#include "tulbmain/fldval.h"
#include "variables.h"

bool notationReferenceFromBytes(
    tVarRef& reference, const MethodLocation& where, const qbyte* bytes, qlong length, qlong& consumed)
{
    consumed = 0;
    tNotationItem* item = nullptr;
    qlong position = 0;
    if (!notationFromBytes(item, where, bytes, position, length))
        return false;
    destroyItem(item);
    reference.location = where;
    reference.scope = kScopeItemPath;
    reference.column = 0;
    // Only the pointer is kept, so the bytes must outlive the reference.
    reference.pathBytes = bytes;
    // With 20 bytes given and a 12-byte path, pathLength and consumed both become 12.
    reference.pathLength = position;
    consumed = position;
    return true;
}

namespace {

tNotationItem* itemOf(const tVarRef& reference)
{
    tNotationItem* item = nullptr;
    qlong position = 0;
    if (!reference.pathBytes || !notationFromBytes(item, reference.location, reference.pathBytes, position,
            reference.pathLength))
        return nullptr;
    return item;
}

} // namespace

void notationReferenceRead(const tVarRef& reference, fldval& out)
{
    tNotationItem* item = itemOf(reference);
    // A path that does not decode reads as empty text.
    if (!item) {
        out.reset();
        out.setEmpty(fftCharacter, 0);
        return;
    }
    notationGet(item, reference.location, 127, 255, nullptr, 0, out, 0);
    destroyItem(item);
}

qlong notationReferenceAssign(const tVarRef& reference, fldval& value)
{
    // Without an item nothing is assigned, and the result is still 0.
    if (tNotationItem* item = itemOf(reference)) {
        notationAssign(item, reference.location, value, 0);
        destroyItem(item);
    }
    return 0;
}
