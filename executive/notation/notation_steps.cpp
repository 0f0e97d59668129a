/*
 * Turns the steps of a notation path into live items. A name, number, computed name or call step
 * takes the item reached so far as current, asks it for a member or calls it, and hands back the
 * item that takes its place. On success the step destroys current and sets it to null, and the
 * caller owns the returned item; when a lookup finds nothing, current stays with the caller. Until
 * it is resolved, a step can still give its text, be compared, be cloned and be written into a
 * byte buffer. Member names and plain values are items too, and answer attribute requests
 * themselves.
 */
#include "notation/notation_steps.h"

#include <string>

#include "calculation/calculation.h"
#include "notation/list_notation.h"
#include "notation/notation_form.h"
#include "notation/notation_root.h"
#include "tulbgui/chr.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/strxxx.h"

namespace {

void setEmptyCharacter(fldval& value)
{
    value.reset();
    value.setEmpty(fftCharacter, 0);
}

// Asks the item for attribute 40 (by name) or 41 (by number) with one
// parameter; the item found (owned by the caller) when it is not plain.
tNotationItem* findIn(
    tNotationItem* current, const MethodLocation& location, qshort attribute, fldval& parameter, qbyte flag)
{
    fldval* parameters[1] = { &parameter };
    fldval answer;
    notationSend(current, attribute, 0, 0, location, 127, 255, parameters, -1, answer, flag);
    tNotationItem* found = itemOfValue(answer);
    if (!found)
        return nullptr;
    // An owned answer gives up its object: clearing both the flag and the pointer leaves the
    // caller as the only owner when answer goes out of scope. An object that is merely borrowed is
    // deep-cloned instead, so the caller may destroy what it gets in either case.
    if (answer.owned) {
        answer.owned = 0;
        answer.data.object = nullptr;
    } else {
        found = deepClone(found);
    }
    // A plain item counts as nothing found. By now it belongs to this function, so it has to be
    // destroyed before null is returned. The null test covers a clone that could not be made.
    if (found && found->isPlain()) {
        destroyItem(found);
        return nullptr;
    }
    return found;
}

// A found item that is not ready is resolved in turn.
tNotationItem* readyItem(tNotationItem* found, const MethodLocation& location)
{
    // Takes over found: it is either returned unchanged or destroyed after its chain has been
    // resolved. Null passes straight through, so callers need not test first.
    if (!found || found->isReadyChain(1))
        return found;
    tNotationItem* resolved = nullptr;
    qshort error = 0;
    // The error number stays local, so the caller learns of a failure only through the null
    // result. Whatever was resolved up to the failure is destroyed here.
    const bool ok = resolveChain(found, location, resolved, error);
    destroyItem(found);
    if (!ok) {
        destroyItem(resolved);
        return nullptr;
    }
    return resolved;
}

// The lengths are compared first because sameCharsIgnoringCase takes one length for both runs.
// Only A to Z are folded, so accented letters that differ in case make different names.
bool sameName(const std::vector<qchar>& a, const std::vector<qchar>& b)
{
    if (a.size() != b.size())
        return false;
    return sameCharsIgnoringCase(a.data(), b.data(), a.size());
}

} // namespace

bool sameNameIgnoringCase(const std::vector<qchar>& name, const char* other)
{
    std::vector<qchar> chars;
    // Going through unsigned char keeps bytes above 127 positive: byte 0xE9 becomes character 233,
    // not a negative number where char is signed. The text must end in a zero byte and must not be
    // null.
    for (const char* at = other; *at; ++at)
        chars.push_back(static_cast<qchar>(static_cast<unsigned char>(*at)));
    return sameName(name, chars);
}

// ---------------------------------------------------------------- name step

tNameStep::tNameStep(const qchar* chars, qlong count)
    : tNotationItem(kItemNameStep, 0)
{
    if (chars && count > 0)
        name.assign(chars, chars + count);
}

tNotationItem* tNameStep::clone(qlong* serialOut) const
{
    return finishClone(new (std::nothrow) tNameStep(name.data(), static_cast<qlong>(name.size())), serialOut);
}

// The characters must match exactly here, case included, unlike in tMemberNameItem. The kind is
// tested first because the cast is valid only for another name step.
bool tNameStep::equals(qbyte flag, tNotationItem& other)
{
    return other.kind == kind && static_cast<tNameStep&>(other).name == name && tNotationItem::equals(flag, other);
}

void tNameStep::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    if ((attribute == kAttrName || attribute == kAttrValue) && operation == kOperationRead && detail == 0) {
        setTextValue(result, name.data(), static_cast<qlong>(name.size()));
        return;
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}

void tNameStep::text(const MethodLocation&, fldval& result, qbyte& hasName, qbyte& computed, qbyte)
{
    setTextValue(result, name.data(), static_cast<qlong>(name.size()));
    hasName = 1;
    computed = 0;
}

tNotationItem* tNameStep::resolve(const MethodLocation& location, tNotationItem*& current, qshort& error)
{
    error = 0;
    // A path that begins with a name starts from the root. The root is put into the caller's
    // current, so after a failed lookup it is still there and belongs to the caller.
    if (!current)
        current = makeRootItem(1);
    if (!current)
        return nullptr;
    fldval parameter;
    setTextValue(parameter, name.data(), static_cast<qlong>(name.size()));
    tNotationItem* found = findIn(current, location, kAttrFindByName, parameter, 0);
    if (found) {
        // Only a successful lookup uses up current; found is owned separately, because findIn took
        // it over or cloned it.
        destroyItem(current);
        current = nullptr;
        return found;
    }
    // The error depends on the item that was searched, so current must still exist at this point:
    // a miss below kAttrThisForm is reported as a missing form name, any other as a missing name.
    error = current->id == kAttrThisForm ? kNotationFormNameNotFound : kNotationNameNotFound;
    return nullptr;
}

bool tNameStep::writeStep(const MethodLocation&, qlong capacity, qbyte* buffer, qlong& position)
{
    fldval text;
    setTextValue(text, name.data(), static_cast<qlong>(name.size()));
    // The fourth argument tells the kinds of step apart in the written path: 4 for a name, 5 for a
    // computed name, 6 for a call, 7 for a number and 8 for a member name. Two kinds must not
    // share a number.
    return writeTextStep(capacity, buffer, position, 4, implicitStep, reachedByNumber, text);
}

// ---------------------------------------------------------------- number step

tNumberStep::tNumberStep(qlong value)
    : tNotationItem(kItemNumberStep, 0)
    , number(value)
{
    reachedByNumber = 1;
}

tNotationItem* tNumberStep::clone(qlong* serialOut) const
{
    return finishClone(new (std::nothrow) tNumberStep(number), serialOut);
}

bool tNumberStep::equals(qbyte flag, tNotationItem& other)
{
    return other.kind == kind && static_cast<tNumberStep&>(other).number == number
        && tNotationItem::equals(flag, other);
}

void tNumberStep::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    // An unresolved step with number 12 reads as the text "12" for its name, the long 12 for its
    // number and empty text for its value. Other attributes, and operations other than a plain
    // read, go to evaluateGeneric.
    if (operation == kOperationRead && detail == 0) {
        switch (attribute) {
        case kAttrValue:
            setEmptyCharacter(result);
            return;
        case kAttrName: {
            const std::string text = std::to_string(number);
            setAsciiValue(result, text.c_str());
            return;
        }
        case kAttrNumber:
            result.reset();
            result.setLong(number);
            return;
        default:
            break;
        }
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}

void tNumberStep::text(const MethodLocation&, fldval& result, qbyte& hasName, qbyte& computed, qbyte)
{
    const std::string text = std::to_string(number);
    setAsciiValue(result, text.c_str());
    hasName = 1;
    computed = 0;
}

// A number has meaning only within an item, so no root is made for it: without current the result
// is null and error stays 0. A miss sets kNotationNumberNotFound and leaves current alone.
tNotationItem* tNumberStep::resolve(const MethodLocation& location, tNotationItem*& current, qshort& error)
{
    error = 0;
    if (!current)
        return nullptr;
    fldval parameter;
    parameter.setLong(number);
    tNotationItem* found = findIn(current, location, kAttrFindByNumber, parameter, 0);
    if (!found) {
        error = kNotationNumberNotFound;
        return nullptr;
    }
    // The mark moves from the step to the item found, so that the item still shows it was reached
    // by number once the step is gone.
    found->reachedByNumber = reachedByNumber;
    destroyItem(current);
    current = nullptr;
    return found;
}

bool tNumberStep::writeStep(const MethodLocation&, qlong capacity, qbyte* buffer, qlong& position)
{
    return writeNumberStep(capacity, buffer, position, 7, implicitStep, reachedByNumber, number, false);
}

// ---------------------------------------------------------------- computed name and call steps

tBytesStep::tBytesStep(qulong stepKind, const qbyte* data, qlong length)
    : tNotationItem(stepKind, 0)
{
    if (data && length > 0)
        bytes.assign(data, data + length);
}

bool tBytesStep::equals(qbyte flag, tNotationItem& other)
{
    return other.kind == kind && static_cast<tBytesStep&>(other).bytes == bytes && tNotationItem::equals(flag, other);
}

void tBytesStep::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    // Unresolved, the step answers its stored text.
    if ((attribute == kAttrValue || attribute == kAttrName) && operation == kOperationRead && detail == 0) {
        result.reset();
        result.setEncoded(0, bytes.data(), static_cast<qlong>(bytes.size()));
        return;
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}

// The text of a path step, never its compiled bytes: a computed name gives
// the name its calculations build in the location (the literal bytes before
// the first calculation when one fails), a call step nothing, so that a
// path ends at the attribute called.
void tBytesStep::text(const MethodLocation& location, fldval& result, qbyte& hasName, qbyte& computed, qbyte)
{
    result.reset();
    hasName = 0;
    computed = 0;
    if (kind != kItemComputedName) {
        setEmptyCharacter(result);
        return;
    }
    hasName = 1;
    // On failure buildName leaves result untouched, as it sets the name only at its very end.
    if (static_cast<const tComputedNameStep*>(this)->buildName(location, result))
        return;
    // Byte 1 starts a calculation, so the bytes before the first one are literal text. For the
    // bytes of "ab", then 1 and a calculation that fails, the text is "ab".
    qlong literal = 0;
    while (literal < static_cast<qlong>(bytes.size()) && bytes[literal] != 1)
        ++literal;
    result.reset();
    result.setEncoded(0, bytes.data(), literal);
}

bool tBytesStep::writeStep(const MethodLocation&, qlong capacity, qbyte* buffer, qlong& position)
{
    const qulong stepKind = kind == kItemComputedName ? 5 : 6;
    return writeStepBytes(capacity, buffer, position, stepKind, implicitStep, reachedByNumber, bytes.data(),
        static_cast<qlong>(bytes.size()));
}

tNotationItem* tComputedNameStep::clone(qlong* serialOut) const
{
    return finishClone(new (std::nothrow) tComputedNameStep(bytes.data(), static_cast<qlong>(bytes.size())), serialOut);
}

// The stored bytes are runs of literal text, each calculation among them introduced by a byte 1.
// The characters collect in out and reach name only when every calculation has succeeded. The
// bytes of "col", then 1 and a calculation whose text is "3", give "col3"; no bytes at all give an
// empty name and true.
bool tComputedNameStep::buildName(const MethodLocation& location, fldval& name) const
{
    // The separator text of the process (string 712, characters 5 and 6).
    static const qbyte kSeparator[2] = { '/', '/' };
    std::vector<qchar> out;
    const auto appendEncoded = [&](const qbyte* data, qlong n) {
        if (n <= 0)
            return;
        fldval part;
        part.setEncoded(0, data, n);
        const std::vector<qchar> chars = textOfValue(part);
        out.insert(out.end(), chars.begin(), chars.end());
    };
    const ByteSpan span { bytes.data(), static_cast<qlong>(bytes.size()) };
    qlong at = 0;
    while (at < span.length) {
        qlong literalEnd = at;
        while (literalEnd < span.length && span.data[literalEnd] != 1)
            ++literalEnd;
        appendEncoded(span.data + at, literalEnd - at);
        if (literalEnd >= span.length)
            break;
        at = literalEnd + 1;
        bool separated = false;
        // Two slashes right after the byte 1 are not part of the calculation. They ask for its
        // text to be enclosed, with two slashes and character 31 put both before and after it. The
        // length is tested first so that neither byte is read past the end.
        if (span.length - at >= 2 && span.data[at] == kSeparator[0] && span.data[at + 1] == kSeparator[1]) {
            separated = true;
            at += 2;
            out.push_back('/');
            out.push_back('/');
            out.push_back(31);
        }
        qlong stop = at;
        fldval* value = nullptr;
        // A calculation that reports an error, or that does not move stop forward, ends the whole
        // build. This keeps at advancing, and keeps the bytes of a calculation from being taken
        // for literal text in the next round.
        if (calcEvaluate(location, span, at, stop, value) != 0 || stop <= at)
            return false;
        // A calculation without a value adds no characters and is not a failure; the enclosing
        // separators are still written if they were asked for.
        if (value) {
            const std::vector<qchar> chars = textOfValue(*value);
            out.insert(out.end(), chars.begin(), chars.end());
        }
        if (separated) {
            out.push_back('/');
            out.push_back('/');
            out.push_back(31);
        }
        at = stop;
    }
    setTextValue(name, out.data(), static_cast<qlong>(out.size()));
    return true;
}

// Builds the name first and then chooses the lookup by what it has. Without current the name is
// looked up as a variable, not below the root as tNameStep does. A name that cannot be built gives
// null with error 0 and leaves current alone.
tNotationItem* tComputedNameStep::resolve(const MethodLocation& location, tNotationItem*& current, qshort& error)
{
    error = 0;
    fldval name;
    if (!buildName(location, name))
        return nullptr;
    tNotationItem* found = nullptr;
    if (!current) {
        found = findVariableByName(location, name);
    } else {
        str255 text;
        name.getText(text, qfalse);
        qlong number = 0;
        // Text that reads as a number is looked up by number only. A computed "3" therefore finds
        // item number 3, and a miss is not tried again as a name.
        if (vali(text, number)) {
            fldval parameter;
            parameter.setLong(number);
            found = findIn(current, location, kAttrFindByNumber, parameter, 0);
            if (found)
                found->reachedByNumber = 1;
        } else {
            found = findIn(current, location, kAttrFindByName, name, 0);
        }
        // The old current is given up before the item found is resolved further, so a null from
        // readyItem comes with current already null.
        if (found) {
            destroyItem(current);
            current = nullptr;
        }
    }
    if (!found) {
        error = kNotationNameNotFound;
        return nullptr;
    }
    return readyItem(found, location);
}

tNotationItem* tCallStep::clone(qlong* serialOut) const
{
    return finishClone(new (std::nothrow) tCallStep(bytes.data(), static_cast<qlong>(bytes.size())), serialOut);
}

// Calls current with the stored bytes and turns the answer into the next item of the path. Once
// there is a current, it is used up whatever the answer was.
tNotationItem* tCallStep::resolve(const MethodLocation& location, tNotationItem*& current, qshort& error)
{
    error = 0;
    if (!current)
        return nullptr;
    fldval value;
    // With no bytes stored, notationGet gets a null pointer and the count -999, not a count of 0.
    const qlong count = bytes.empty() ? -999 : static_cast<qlong>(bytes.size());
    notationGet(current, location, 127, 255, bytes.empty() ? nullptr : bytes.data(), count, value, 0);
    tNotationItem* made = nullptr;
    // An owned item is taken over and a borrowed one cloned, so made belongs to this step either
    // way. A reference that holds no item becomes a plain tNotationItem.
    if (value.type == fftItemReference) {
        tNotationItem* held = itemOfValue(value);
        if (held && value.owned) {
            value.owned = 0;
            value.data.object = nullptr;
            made = held;
        } else {
            made = held ? deepClone(held) : new (std::nothrow) tNotationItem();
        }
    } else {
        // Any other kind of answer is wrapped in a value item, so that later steps of the path
        // have an item to ask.
        auto* holder = new (std::nothrow) tValueItem();
        if (holder)
            holder->value.assign(value);
        made = holder;
    }
    // This must come after the cloning above, since a borrowed answer may depend on current. If
    // allocation failed, made is null and current is destroyed all the same.
    destroyItem(current);
    current = nullptr;
    return made;
}

// ---------------------------------------------------------------- member name

tMemberNameItem::tMemberNameItem(const qchar* chars, qlong count)
    : tNotationItem(kItemMemberName, 0)
{
    if (chars && count > 0)
        name.assign(chars, chars + count);
}

tNotationItem* tMemberNameItem::clone(qlong* serialOut) const
{
    return finishClone(new (std::nothrow) tMemberNameItem(name.data(), static_cast<qlong>(name.size())), serialOut);
}

// Member names compare without regard to the case of A to Z, so two items whose names differ only
// in such letters can be equal.
bool tMemberNameItem::equals(qbyte flag, tNotationItem& other)
{
    return other.kind == kind && sameName(static_cast<tMemberNameItem&>(other).name, name)
        && tNotationItem::equals(flag, other);
}

void tMemberNameItem::text(const MethodLocation&, fldval& result, qbyte& hasName, qbyte& computed, qbyte)
{
    setTextValue(result, name.data(), static_cast<qlong>(name.size()));
    hasName = 1;
    computed = 0;
}

bool tMemberNameItem::writeStep(const MethodLocation&, qlong capacity, qbyte* buffer, qlong& position)
{
    fldval text;
    setTextValue(text, name.data(), static_cast<qlong>(name.size()));
    return writeTextStep(capacity, buffer, position, 8, implicitStep, reachedByNumber, text);
}

// The tests run from special to general, and their order matters: a request with a detail leaves
// at once, and the name and type reads are answered before the parent is looked at.
void tMemberNameItem::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    if (detail != 0) {
        evaluateGeneric(attribute, operation, detail, call, result);
        return;
    }
    if (attribute == kAttrName && operation == kOperationRead && id == 0) {
        setTextValue(result, name.data(), static_cast<qlong>(name.size()));
        return;
    }
    // A member always reports itself as character data, whatever it stands for, with the same
    // upper length that value items report.
    if ((attribute == kAttrType || attribute == kAttrSubtype || attribute == kAttrLength)
        && operation == kOperationRead) {
        reportTypeAttribute(attribute, fftCharacter, 0, 100000000, result);
        return;
    }
    tNotationItem* target = validParent();
    if ((attribute == kAttrValue || attribute == kAttrAssign) && target) {
        if (target->kind == kItemVariable) {
            fldval held;
            if (tNotationItem* inside = heldItemOfVariable(*target, *call.location, held))
                if (inside->kind == kItemFormObject)
                    target = inside;
        }
        if (target->kind == kItemFormObject
            && formObjectMemberAccess(*target, name, attribute == kAttrAssign ? kAttrAssign : kAttrValue, call, result))
            return;
    }
    // Only plain reads go on from here, so the answers below need not test the operation again.
    if (operation != kOperationRead) {
        evaluateGeneric(attribute, operation, detail, call, result);
        return;
    }
    tNotationItem* owner = validParent();
    tNotationItem* ownerParent = owner ? owner->validParent() : nullptr;
    // Applies only to a member directly below the hash group of the root. The name matches in any
    // case, and the same path is answered for each attribute that gets this far.
    if (owner && owner->id == kAttrHashGroup && ownerParent && ownerParent->kind == kItemRoot
        && sameNameIgnoringCase(name, "$cachepath")) {
        notationCachePath(result);
        return;
    }
    // Reading an unknown member is not an error: kAttrAssign answers false, and other attributes
    // give empty text.
    result.reset();
    if (attribute == kAttrAssign)
        setBooleanValue(result, false);
    else
        result.setEmpty(fftCharacter, 0);
}

// ---------------------------------------------------------------- value item

tValueItem::tValueItem()
    : tNotationItem(kItemValue, 0)
{
}

tNotationItem* tValueItem::clone(qlong* serialOut) const
{
    auto* copy = new (std::nothrow) tValueItem();
    if (copy) {
        // The copy must not lean on the original's value, because either item may be changed or
        // destroyed first; hence makeOwnCopy right after assignRef.
        copy->value.assignRef(value);
        copy->value.makeOwnCopy();
    }
    return finishClone(copy, serialOut);
}

void tValueItem::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    // Lists get the first chance to answer. Requests that listEvaluate declines are treated like
    // those to any other value.
    if (value.type == fftList && listEvaluate(*this, attribute, operation, detail, call, result))
        return;
    if (operation == kOperationRead && detail == 0) {
        if (attribute == kAttrValue) {
            result.reset();
            result.assignRef(value);
            result.makeOwnCopy();
            return;
        }
        switch (attribute) {
        case kAttrName:
            // The value has no name of its own (tulbmain's string table
            // holds no text for it).
            setEmptyCharacter(result);
            return;
        case kAttrType:
        case kAttrSubtype:
        case kAttrLength:
            reportTypeAttribute(attribute, value.type, value.subtype, 100000000, result);
            return;
        // Assignment arrives as a read of kAttrAssign with the new value as parameter 1. It
        // replaces the value in this item, which may change its type as well, and answers true.
        case kAttrAssign: {
            fldval parameter;
            call.parameter(1, parameter);
            value.reset();
            value.assign(parameter);
            value.makeOwnCopy();
            result.reset();
            setBooleanValue(result, true);
            return;
        }
        case kAttrAssignable:
            result.reset();
            setBooleanValue(result, true);
            return;
        default:
            break;
        }
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}
