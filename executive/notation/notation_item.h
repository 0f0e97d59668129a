#pragma once

// Notation items. Client methods reach the form, its objects, variables,
// lists and event parameters through paths of attribute steps. A path is
// held as a chain of items, leaf first: each item owns the item of the
// previous step (its parent). A chain is resolved against the method that
// runs, asked for one attribute, assigned, typed, named or written back as
// path bytes.
//
// Items never leave the executive as addresses: values carry them as item
// references (type 33, storage kind 8) and tulbmain sees only their path
// bytes.
//
// Parent links are checked on every walk: a link counts only while the
// parent is a live item (a process-wide registry) whose serial is still
// the one recorded when the link was made, so a chain whose parent was
// destroyed elsewhere simply ends there.

#include <memory>
#include <vector>

#include "calculation/item_operands.h"
#include "common/qtypes.h"
#include "item_attributes.h"
#include "tulbmain/fldval.h"
#include "values/variables.h"

struct crbFieldInfo;
class tNotationItem;

// Item kinds.
enum : qulong {
    kItemPlain = 0,
    kItemRoot = 1,
    kItemNameStep = 4,
    kItemNumberStep = 5,
    kItemComputedName = 6,
    kItemCallStep = 7,
    kItemValue = 8,
    kItemVariable = 26,
    kItemListColumn = 27,
    kItemListCell = 28,
    kItemMemberName = 53,
    kItemListLine = 57,
    kItemListEntry = 64,
    kItemListEntryPart = 65,
    kItemFormObject = 91,
};

// Resolution errors.
constexpr qshort kNotationNameNotFound = 835;
constexpr qshort kNotationNumberNotFound = 836;
constexpr qshort kNotationFormNameNotFound = 25227;

// Bounds on walks through data that comes from the server or from values:
// item references followed inside one another, and steps of index walks.
constexpr int kMaxReferenceDepth = 20;

// Counts item references followed inside one another (a variable holding
// an item that names a variable holding an item ...); past the bound the
// reference is not followed, so that references that lead back to
// themselves end.
class ReferenceFollow {
public:
    ReferenceFollow();
    ~ReferenceFollow();
    ReferenceFollow(const ReferenceFollow&) = delete;
    ReferenceFollow& operator=(const ReferenceFollow&) = delete;
    bool allowed() const;
};

// What evaluate receives: the leaf the evaluation started on, the method
// location, the wanted type, and the parameters.
//
// Parameters: count 0 means the attribute is read, not called; -999 called
// with empty parentheses; -n n pointers to values (parameters points at an
// array of fldval*); a positive count is the byte length of compiled
// calculations, one after another, each ending with the end code.
struct tItemCall {
    tNotationItem* item = nullptr;
    const MethodLocation* location = nullptr;
    qlong wantedType = 127;
    qshort wantedSubtype = 255;
    const void* parameters = nullptr;
    qlong count = 0;
    qbyte flag = 1;
    qbyte noClientMethod = 0;

    bool called() const { return count != 0; }
    // The number of parameters.
    qlong parameterCount() const;
    // Parameter n (1-based) into out (reset first): a missing one is an
    // empty character value. A compiled parameter is evaluated with member
    // as the current member item (id 13 of a path inside it names it).
    void parameter(qlong n, fldval& out, tNotationItem* member = nullptr) const;
    // Parameter n as a variable reference (a compiled parameter that is one
    // variable token); false when it is none.
    bool parameterReference(qlong n, tVarRef& out) const;
    // Parameter n as an item held by an item reference (borrowed: the
    // caller does not own it), or null.
    tNotationItem* parameterItem(qlong n, fldval& holder) const;

    tItemCall() = default;
    tItemCall(const tItemCall&) = delete;
    tItemCall& operator=(const tItemCall&) = delete;

private:
    // Compiled parameters evaluated once, in order, the first time one is
    // needed without a member item (so that a parameter with effects runs
    // once however often the attribute reads it).
    void evaluateAll() const;
    mutable std::vector<std::unique_ptr<fldval>> m_evaluated;
    mutable bool m_evaluatedAll = false;
};

// The operation of an item call: 0 reads the attribute; any other value is
// the attribute of what is done to it (kAttrAssign writes it).
constexpr qshort kOperationRead = 0;

// A boolean answer of an item call (booleans are 1 false and 2 true, 0
// none).
inline void setBooleanValue(fldval& value, bool on)
{
    value.setBool(on ? 2 : 1, 0);
}

class tNotationItem {
public:
    explicit tNotationItem(qulong kind = kItemPlain, qshort id = 0);
    virtual ~tNotationItem();
    tNotationItem(const tNotationItem&) = delete;
    tNotationItem& operator=(const tNotationItem&) = delete;

    // The eleven operations of every item class.
    //
    // destroy: the parent chain (while the link is valid), then the item.
    // Never call delete on an item; call destroy.
    virtual void destroy();
    // A new item of the same class and fields, without parent; flags A and
    // B copied. serialOut receives its serial.
    virtual tNotationItem* clone(qlong* serialOut) const;
    virtual bool equals(qbyte flag, tNotationItem& other);
    // Whether the item names one variable: its location, scope and number.
    virtual bool asVariable(bool checkLocation, bool noOuter, bool strict, const MethodLocation* location,
        MethodLocation* outLocation, qlong* outScope, qshort* outNumber);
    virtual bool fillLocation(MethodLocation* location, qbyte flag);
    virtual void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result);
    virtual void text(const MethodLocation& location, fldval& result, qbyte& hasName, qbyte& computed, qbyte flag);
    virtual bool isReady(qbyte flag);
    // The concrete item for this step given the item resolved so far
    // (current, owned by the resolution); null with an error number.
    virtual tNotationItem* resolve(const MethodLocation& location, tNotationItem*& current, qshort& error);
    // Writes this item's own step; a null buffer only measures.
    virtual bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position);
    // A plain item with the id whose parent is this item.
    virtual tNotationItem* child(const MethodLocation& location, qshort id);

    // The parent when the link is valid, else null.
    tNotationItem* validParent() const;
    void setParent(tNotationItem* newParent, bool destroyOld);
    // Detaches the parent chain without destroying it; answers it.
    tNotationItem* detachParent();
    // No kind, no id, no valid parent: the empty result of a failed lookup.
    bool isPlain() const;
    bool hasNoKind() const;
    tNotationItem* findUp(qshort low, qshort high);
    bool hasId26Up() const;
    bool isReadyChain(qbyte flag);
    // The first item of the chain (the last one reachable upwards).
    tNotationItem* top();

    // The generic attributes that every item answers.
    void evaluateGeneric(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result);

    qulong kind;
    qlong serial;
    tNotationItem* parent = nullptr;
    qlong parentSerial = 0;
    qshort id;
    // A step the written notation did not name (the root of a path, the
    // group in front of a variable): bit 6 of the step's header.
    qbyte implicitStep = 0;
    // The item was reached by number rather than by name: bit 7 of the
    // step's header.
    qbyte reachedByNumber = 0;

protected:
    // An item named relative to the running method (ids 62, 66, 77, 84,
    // 86, 88, 89): the concrete item, null when there is none, or this
    // item when the id is not one of them.
    tNotationItem* resolveRelative(const MethodLocation& location);
    // Copies the base fields that every clone keeps.
    tNotationItem* finishClone(tNotationItem* copy, qlong* serialOut) const;
};

// Whether the pointer names a live item.
bool notationItemIsLive(const void* pointer);
// The serial counter (process-wide); tests set it to see it wrap.
qlong& notationSerialCounter();
qlong nextNotationSerial();
// Live items (tests check that chains go away).
size_t notationLiveItemCount();

// Destroys an item and its chain; null does nothing.
void destroyItem(tNotationItem* item);
// Clone of the item and of its parent chain; null when a step cannot be
// cloned.
tNotationItem* deepClone(const tNotationItem* item);

// Path operations, all starting at the leaf.
void notationSend(tNotationItem* leaf, qshort attribute, qshort operation, qshort detail,
    const MethodLocation& location, qlong wantedType, qshort wantedSubtype, const void* parameters, qlong count,
    fldval& result, qbyte flag);
// Resolves a chain that is not ready; out receives the concrete item
// (owned by the caller), or a new plain item when it fails.
bool resolveChain(tNotationItem* leaf, const MethodLocation& location, tNotationItem*& out, qshort& error);
bool resolveAndReport(tNotationItem* leaf, const MethodLocation& location, tNotationItem*& out, bool report);
void notationGet(tNotationItem* leaf, const MethodLocation& location, qlong wantedType, qshort wantedSubtype,
    const void* parameters, qlong count, fldval& result, qbyte flag);
void notationAssign(tNotationItem* leaf, const MethodLocation& location, fldval& value, qbyte flag);
// The type description of the item's value (attributes 4, 5 and 6): an
// empty value of its type and subtype, and with description the type,
// subtype and length.
void notationTypeOf(tNotationItem* leaf, const MethodLocation& location, fldval& result, qbyte flag,
    crbFieldInfo* description = nullptr);
// Merges the answer of attribute 4 (type), 5 (subtype) or 6 (length) into
// a type description, as typeOf does; an answer that names nothing of its
// group changes nothing.
void mergeTypeAttribute(qshort attribute, fldval& answer, crbFieldInfo& info);
void notationNameText(tNotationItem* leaf, const MethodLocation& location, fldval& result, qbyte flag);

// The byte form of a path. toBytes: a null buffer only measures; length
// receives the bytes written (or needed). fromBytes reads from
// buffer[position..end) and moves position past the path.
bool notationToBytes(
    tNotationItem* leaf, const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& length, bool top = true);
bool notationFromBytes(
    tNotationItem*& out, const MethodLocation& location, const qbyte* buffer, qlong& position, qlong end);
// A path step: header, escaped kind, length class, data.
bool writeStepBytes(qlong capacity, qbyte* buffer, qlong& position, qulong stepKind, qbyte implicitStep,
    qbyte reachedByNumber, const qbyte* data, qlong length);
// A number as 1, 2 or 4 big-endian bytes.
bool writeNumberStep(qlong capacity, qbyte* buffer, qlong& position, qulong stepKind, qbyte implicitStep,
    qbyte reachedByNumber, qlong number, bool unsignedShort);
// A text as encoded characters.
bool writeTextStep(qlong capacity, qbyte* buffer, qlong& position, qulong stepKind, qbyte implicitStep,
    qbyte reachedByNumber, fldval& text);

// Item references. Storing with owns set makes the value destroy the
// item when it is cleared or overwritten.
void setItemReference(fldval& value, tNotationItem* item, bool owns);
void setEmptyItemReference(fldval& value, qbyte subtype = 0);
// The live item of an item reference, or null.
tNotationItem* itemOfValue(const fldval& value);
// An item reference stored as path bytes (a flattened list, a row's
// packed cell) becomes an item again, owned by the value. False when the
// value is no such reference or the bytes do not form a path (the value is
// then an empty reference).
bool materializeItemReference(fldval& value, const MethodLocation& location);
// The value's own copy: a borrowed item is deep cloned.
void ownItemReference(fldval& value);

// Type constants: attributes 4, 5, 6 reporting a value's type.
void reportTypeAttribute(qshort attribute, ffttype type, qbyte subtype, qlong length, fldval& result);

// A text value of the characters.
void setTextValue(fldval& value, const qchar* chars, qlong count);
void setAsciiValue(fldval& value, const char* text);
// The characters of a value (its text).
std::vector<qchar> textOfValue(fldval& value);
