/*
 * Turns the byte form of a notation path into a variable reference and back, and stores item
 * references in variables and list cells. A path that resolves to a plain variable is reduced to
 * that variable's scope and column. Other paths keep their bytes, and each read or assignment
 * builds the item chain from them again and destroys it afterwards. Storing a reference works in
 * two steps: the target is resolved and its type checked, and only then is the parameter turned
 * into an item. Items made here belong to the function that made them until they are returned or
 * handed to a value that owns them.
 */
#include "notation/notation_reference.h"

#include <new>
#include <vector>

#include "calculation/calculation.h"
#include "method_codes.h"
#include "notation/notation_item.h"
#include "notation/notation_root.h"
#include "notation/notation_steps.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/rdef.h"
#include "tulbmain/tulb_executive.h"
#include "values/command_record.h"
#include "values/method_frame.h"
#include "values/variables.h"

namespace {

// Whether the chain holds only steps whose resolution runs no code.
bool resolvesQuietly(tNotationItem* leaf)
{
    // One call step or computed name anywhere up the chain is enough to refuse, since resolving
    // the leaf needs its parents too.
    for (tNotationItem* at = leaf; at; at = at->validParent())
        if (at->kind == kItemCallStep || at->kind == kItemComputedName)
            return false;
    return true;
}

} // namespace

// Answers false only when the bytes form no path, and consumed is then 0. Otherwise consumed is
// the length of the path, which may be less than length: with 20 bytes given and a path that ends
// after 12, consumed is 12 and the caller continues there.
bool notationReferenceFromBytes(
    tVarRef& reference, const MethodLocation& where, const qbyte* bytes, qlong length, qlong& consumed)
{
    consumed = 0;
    tNotationItem* item = nullptr;
    qlong position = 0;
    if (!notationFromBytes(item, where, bytes, position, length))
        return false;
    // A path that names a variable is that variable: the reference keeps
    // only its scope and column, so that it equals the variable's own. Only
    // a path without calls and computed names is resolved here, since
    // those run code.
    MethodLocation variableLocation;
    qlong scope = 0;
    qshort number = 0;
    bool named = false;
    if (item && resolvesQuietly(item)) {
        tNotationItem* resolved = nullptr;
        qshort error = 0;
        // The location check and the strict flag are both on, so a local of another frame, a task
        // scope variable or a temporary one is not reduced. Such a path stays in its byte form.
        if (resolveChain(item, where, resolved, error) && resolved)
            named = resolved->asVariable(true, false, true, &where, &variableLocation, &scope, &number);
        // Resolution may answer the very item it was given. The comparison keeps that item from
        // being destroyed twice, here and just below.
        if (resolved != item)
            destroyItem(resolved);
    }
    destroyItem(item);
    if (named) {
        reference.location = variableLocation;
        reference.scope = scope;
        reference.column = number;
        // The path fields are cleared because the reference passed in may still carry those of an
        // earlier use.
        reference.pathBytes = nullptr;
        reference.pathLength = 0;
        consumed = position;
        return true;
    }
    reference.location = where;
    reference.scope = kScopeItemPath;
    reference.column = 0;
    // The reference points into the caller's bytes and takes no copy here, so the buffer must
    // outlive its use. The length kept is that of the path alone, without whatever follows it.
    reference.pathBytes = bytes;
    reference.pathLength = position;
    consumed = position;
    return true;
}

namespace {

// Builds a new chain from the reference's bytes on each call. The caller owns it and must destroy
// it; null means that the reference has no path bytes or that they do not parse.
tNotationItem* itemOf(const tVarRef& reference)
{
    tNotationItem* item = nullptr;
    qlong position = 0;
    if (!reference.pathBytes
        || !notationFromBytes(item, reference.location, reference.pathBytes, position, reference.pathLength))
        return nullptr;
    return item;
}

} // namespace

void notationReferenceRead(const tVarRef& reference, fldval& out)
{
    tNotationItem* item = itemOf(reference);
    if (!item) {
        out.reset();
        out.setEmpty(fftCharacter, 0);
        return;
    }
    // A count of 0 with no parameters makes this a read of the attribute and not a call. The
    // result is in out before the chain that produced it is destroyed.
    notationGet(item, reference.location, 127, 255, nullptr, 0, out, 0);
    destroyItem(item);
}

qlong notationReferenceAssign(const tVarRef& reference, fldval& value)
{
    if (tNotationItem* item = itemOf(reference)) {
        notationAssign(item, reference.location, value, 0);
        destroyItem(item);
    }
    return 0;
}

// Appends to out only when the whole path was written, so out keeps its old content when this
// answers false.
bool appendVariableItemPath(const tVarRef& reference, std::vector<qbyte>& out)
{
    tNotationItem* item = makeVariableItem(reference.location, reference.scope, reference.column, nullptr, 0);
    if (!item)
        return false;
    // Written as a path, not through the item's variable, which would come
    // back here.
    qlong length = 0;
    // The first pass has no buffer and only measures; the second writes into a buffer of exactly
    // that size. The final test that both passes agree on the length keeps a partly written path
    // out of the result.
    bool written = notationToBytes(item, reference.location, 0, nullptr, length, false);
    std::vector<qbyte> bytes(static_cast<size_t>(written ? length : 0));
    qlong position = 0;
    written = written && notationToBytes(item, reference.location, length, bytes.data(), position, false)
        && position == length;
    destroyItem(item);
    if (written)
        out.insert(out.end(), bytes.begin(), bytes.end());
    return written;
}

qlong assignHeldByValueItem(fldval& target, fldval& value)
{
    auto* holder = new (std::nothrow) tValueItem();
    if (!holder)
        return kListOutOfMemory;
    // The copy is complete before the target is touched, so value and target may be the same
    // object. The holder needs its own copy because a borrowed value could change or go away while
    // the item still lives.
    holder->value.reset();
    holder->value.assignRef(value);
    holder->value.makeOwnCopy();
    setItemReference(target, holder, true);
    return 0;
}

namespace {

// The type of the variable: its value's, or for an empty value the type
// its row declares for it.
ffttype declaredType(const tVarRef& variable, const fldval& now)
{
    if (now.type != fftNone)
        return now.type;
    // An empty value says nothing about its variable, so the column definition of the row is
    // asked. Only locals and instance variables have such a row here; other scopes end as fftNone,
    // which notationStoreReference accepts as a target.
    const MethodLocation& where = variable.location;
    crbtype* row = nullptr;
    qshort column = variable.column;
    if (variable.scope == kScopeLocal && where.frame) {
        row = where.frame->locals;
    } else if (variable.scope == kScopeInstance && where.form) {
        row = TULB_GetIvarsCrb(where.form, where.object);
        // With a field number the variable's number counts within that field's scope, and it must
        // be translated to the column of the whole instance row before the definition is looked
        // up.
        if (where.fieldNumber > 0)
            column = TULB_GetCrbXn(where.form, where.object, where.fieldNumber, column);
    }
    rdeftype* definition = row ? row->getRdef() : nullptr;
    if (!definition || column < 1)
        return fftNone;
    return definition->getColInfo(column).type;
}

} // namespace

tNotationItem* notationCalcItem(const MethodLocation& location, qushort kind, ByteSpan bytes)
{
    if (!bytes.data || bytes.length <= 0)
        return nullptr;
    // A token must be exactly one path or one variable, and each failure below ends in null for
    // it. A calculation that fails the same tests goes on to be calculated.
    const bool token = kind == kRawItemToken;
    if (token || kind == kRawCalculation || kind == 28) {
        // One path or one variable token is the item itself.
        const qbyte first = bytes.data[0];
        if (first == operand_codes::kNotationPath) {
            tNotationItem* item = nullptr;
            qlong position = 0;
            // The path must fill the span. If a calculation has 9 bytes and its path ends at 6,
            // more follows the path, so the item is dropped and the whole span is calculated
            // below.
            if (notationFromBytes(item, location, bytes.data, position, bytes.length) && position == bytes.length)
                return item;
            destroyItem(item);
            if (token)
                return nullptr;
        } else if (first >= 0x7F) {
            tVarRef reference;
            qlong consumed = 0;
            // The item names the variable itself and not what it holds now, so a later read
            // through the item sees the variable's value at that time.
            if (reference.fromBytes(location, bytes.data, bytes.length, consumed) && consumed == bytes.length)
                return makeVariableItem(reference.location, reference.scope, reference.column, nullptr, 0);
            if (token)
                return nullptr;
        }
    }
    if (token)
        return nullptr;
    fldval value;
    if (calcValue(location, kind, bytes, value) != 0)
        return nullptr;
    // The item found may belong to the local value, which is cleared on return. The caller
    // therefore gets a clone of the whole chain.
    if (tNotationItem* held = itemOfValue(value))
        return deepClone(held);
    // A value that is no item is held by a value item.
    auto* item = new (std::nothrow) tValueItem();
    if (item) {
        // The calculated value may refer to storage that ends with this function, so the item
        // takes its own copy.
        item->value.assignRef(value);
        item->value.makeOwnCopy();
    }
    return item;
}

qlong notationStoreReference(const MethodLocation& location, const tVarRef& target, qushort kind, ByteSpan bytes)
{
    // Works on a copy of the target because a path that resolves to a variable replaces it below.
    tVarRef variable = target;
    if (target.scope == kScopeItemPath) {
        tNotationItem* path = itemOf(target);
        if (!path)
            return kErrorNotAnItemVariable;
        tNotationItem* resolved = nullptr;
        qshort error = 0;
        const bool ok = resolveChain(path, location, resolved, error);
        // The error is the default answer: it stands when resolution fails, when the item is
        // neither a cell nor a variable, and when the cell's column has another type.
        qlong result = kErrorNotAnItemVariable;
        bool asVariable = false;
        MethodLocation variableLocation;
        qlong scope = 0;
        qshort number = 0;
        if (ok && resolved) {
            if (resolved->kind == kItemListCell) {
                // A cell of an item reference column takes the reference.
                fldval now;
                // A cell is not a variable with a scope and number, so its type is learned by
                // reading it, and the reference is then assigned through the cell item.
                notationGet(resolved, location, 127, 255, nullptr, 0, now, 0);
                if (now.type == fftItemReference) {
                    fldval reference;
                    // The parameter becomes an item only once the cell is known to accept it. Its
                    // calculation may run code, which must not happen for a refused target.
                    setItemReference(reference, notationCalcItem(location, kind, bytes), true);
                    notationAssign(resolved, location, reference, 0);
                    result = 0;
                }
            } else if (resolved->asVariable(false, false, false, &location, &variableLocation, &scope, &number)) {
                asVariable = true;
            }
        }
        if (resolved != path)
            destroyItem(resolved);
        // The location, scope and number were copied out by asVariable, so both chains can go
        // before the variable is used.
        destroyItem(path);
        if (!asVariable)
            return result;
        // Starting from an empty reference drops the path bytes of the target; otherwise they
        // would remain beside the new scope and column.
        variable = tVarRef {};
        variable.location = variableLocation;
        variable.scope = scope;
        variable.column = number;
    }
    if (variable.isEmpty())
        return kErrorNotAnItemVariable;
    // Field references pass through to the final variable, whose type must
    // be the item reference type.
    fldval now;
    variable.read(now);
    // A variable whose row declares no type (an empty value the server
    // sent without one) takes the reference too.
    const ffttype type = declaredType(variable, now);
    if (type != fftItemReference && type != fftNone)
        return kErrorNotAnItemVariable;
    fldval reference;
    // The reference owns the item from here on, so the item is freed with the value on every way
    // out of this function.
    setItemReference(reference, notationCalcItem(location, kind, bytes), true);
    return variable.assign(reference);
}
