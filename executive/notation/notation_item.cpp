/*
 * Builds the behaviour shared by notation items, which are chains of steps linked from a leaf up
 * through its parents. A chain with relative steps is first resolved into a new chain from the top
 * down; notationSend then climbs over plain steps to the item that can answer and calls its
 * evaluate, which falls back to the generic answers. The set of live items and the serial numbers
 * are shared by these operations, so that a link or value pointing at a destroyed item reads as
 * empty. Group operations walk members through the same sending path, and calculated parameters
 * find the member being visited through shared state.
 */
#include "notation/notation_item.h"

#include "tulbmain/crb.h"

#include <unordered_set>

#include "calculation/calculation.h"
#include "calculation/constants.h"
#include "handles/handle.h"
#include "notation/notation_form.h"
#include "tulbgui/chr.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/value_object_hooks.h"
#include "values/method_frame.h"

namespace {

// The set lives inside the function so that it exists on first use, even when that happens while
// other static objects are still being constructed. Entries are bare addresses, because a lookup
// must not touch memory that may already be freed.
std::unordered_set<const void*>& liveItems()
{
    static std::unordered_set<const void*> items;
    return items;
}

qlong s_serialCounter = 0;
// The group member for which a parameter is being calculated. tItemCall::parameter sets it around
// the evaluation and tNotationItem::resolve reads it for a leading kAttrMember step; null outside
// such an evaluation.
tNotationItem* s_currentMember = nullptr;

void setEmptyCharacter(fldval& value)
{
    value.reset();
    value.setEmpty(fftCharacter, 0);
}

// The nearest item with the id up the chain from the item (itself
// included).
tNotationItem* nearestWithId(tNotationItem* item, qshort id)
{
    return item ? item->findUp(id, id) : nullptr;
}

// Takes the item out of an item reference: an owned one is handed over
// (the value no longer destroys it), a borrowed one is cloned. Null for an
// empty reference or another value.
tNotationItem* takeItem(fldval& value)
{
    tNotationItem* item = itemOfValue(value);
    if (!item)
        return nullptr;
    if (value.owned) {
        // Ownership and pointer are cleared before the reset, since releaseItemValue destroys an
        // item that its value still owns and the caller would receive a dead pointer.
        value.owned = 0;
        value.data.object = nullptr;
        value.reset();
        return item;
    }
    return deepClone(item);
}

// Members of a group: attribute 42, then 47 with the previous member.
tNotationItem* firstMember(tNotationItem* group, const MethodLocation& location)
{
    fldval answer;
    notationSend(group, kAttrFirst, 0, 0, location, 127, 255, nullptr, 0, answer, 1);
    tNotationItem* member = takeItem(answer);
    // A plain item, without kind, id or live parent, ends the walk just as an empty reference
    // does. It was handed over by takeItem, so it has to be destroyed here.
    if (member && member->isPlain()) {
        destroyItem(member);
        return nullptr;
    }
    return member;
}

tNotationItem* nextMember(tNotationItem* group, tNotationItem* member, const MethodLocation& location)
{
    fldval parameter;
    // The parameter only borrows the member, so the value going out of scope leaves it alive for
    // the caller, which destroys it later.
    setItemReference(parameter, member, false);
    fldval* parameters[1] = { &parameter };
    fldval answer;
    // The count of -1 says that parameters is an array holding one value pointer; a positive count
    // would be the byte length of calculations.
    notationSend(group, kAttrNext, 0, 0, location, 127, 255, parameters, -1, answer, 1);
    tNotationItem* next = takeItem(answer);
    if (next && next->isPlain()) {
        destroyItem(next);
        return nullptr;
    }
    return next;
}

// A bound on members visited, so that a group whose next never ends
// cannot loop for ever.
constexpr qlong kMaxGroupMembers = 10000000;

// Attributes 50 to 54 over the members of the group.
void groupOperation(tNotationItem* group, qshort attribute, tItemCall& call, fldval& result)
{
    const MethodLocation& location = *call.location;
    const qlong parameterCount = call.parameterCount();
    // With nothing to calculate for the members the walk is skipped and the count of evaluated
    // members is 0.
    if (attribute == kAttrForEach && parameterCount == 0) {
        result.setLong(0);
        return;
    }
    lsttype* list = nullptr;
    lsttype* ownList = nullptr;
    fldval target;
    // Number of the first parameter that supplies a cell: 1 when making a list, 2 when the list
    // itself comes first, 3 when list and insert position come first.
    qlong firstCell = 1;
    qlong insertAt = 0;
    if (attribute == kAttrMakeList) {
        qshort error = 0;
        ownList = new (std::nothrow) lsttype(listOrdinary, &error);
        if (!ownList || error) {
            delete ownList;
            result.reset();
            result.setEmpty(fftList, 255);
            return;
        }
        list = ownList;
    } else if (attribute == kAttrBuildList || attribute == kAttrInsertList) {
        tVarRef reference;
        if (call.parameterReference(1, reference)) {
            // The list is changed in place through the row that holds it.
            reference.read(target);
        }
        // Anything but a value that really holds a list answers false before the group is walked,
        // so no parameter is calculated for a member.
        if (target.type != fftList || target.kind != kStoreList || !target.data.list) {
            setBooleanValue(result, false);
            return;
        }
        list = target.data.list;
        firstCell = 2;
        if (attribute == kAttrInsertList) {
            fldval position;
            call.parameter(2, position);
            insertAt = position.getLong();
            if (insertAt < 0)
                insertAt = 1;
            firstCell = 3;
        }
        target.owned = 1;
        (void)reference;
    }
    qlong members = 0;
    qlong evaluated = 0;
    tNotationItem* member = firstMember(group, location);
    while (member && members < kMaxGroupMembers) {
        ++members;
        tNotationItem* next = nullptr;
        if (attribute == kAttrForEach) {
            // The following member is fetched before the parameters are calculated, because a
            // calculation can change the group or remove the current member, and the walk needs
            // the member to ask for the next one.
            next = nextMember(group, member, location);
            bool run = true;
            // Without a second parameter every visited member counts as evaluated. With one, a
            // member counts only when its value is not 0, so 5 members of which 3 satisfy the
            // condition give the result 3.
            if (parameterCount >= 2) {
                fldval condition;
                call.parameter(2, condition, member);
                run = condition.getLong() != 0;
            }
            if (run) {
                fldval ignored;
                call.parameter(1, ignored, member);
                ++evaluated;
            }
        } else if (list) {
            // The columns of a new list take their types from the parameter values of the first
            // member, so an empty group gives a list without columns. The bound 0x7FFF keeps the
            // column number within a qshort.
            if (attribute == kAttrMakeList && members == 1) {
                for (qlong i = 1; i <= parameterCount && i <= 0x7FFF; ++i) {
                    fldval cell;
                    call.parameter(i, cell, member);
                    ffttype type = cell.type;
                    qbyte subtype = cell.subtype;
                    // A constant or missing value gives no usable column type, so such a column
                    // becomes a character column.
                    if (type == fftConstant || type == fftNone) {
                        type = fftCharacter;
                        subtype = 0;
                    }
                    list->addCol(type, subtype, 255, nullptr);
                }
            }
            qlong row = 0;
            if (attribute == kAttrInsertList) {
                // The position moves on with each member so that the rows keep the order of the
                // group: starting at 4, three members are inserted at 4, 5 and 6.
                list->insertRow(insertAt, &row);
                ++insertAt;
            } else if (list->addRow() == 0) {
                row = list->rowCnt();
            }
            if (row > 0) {
                // Parameter i fills column i - firstCell + 1. When inserting, parameter 3 goes to
                // column 1 and parameter 5 to column 3; parameters beyond the last column of the
                // list are left out.
                for (qlong i = firstCell; i <= parameterCount && i - firstCell + 1 <= list->colCnt(); ++i) {
                    fldval cell;
                    call.parameter(i, cell, member);
                    list->putColVal(row, static_cast<qshort>(i - firstCell + 1), cell);
                }
            }
        }
        if (attribute != kAttrForEach)
            next = nextMember(group, member, location);
        // The member can go only now, since nextMember needed it as its parameter. The walk owns
        // one member at a time, apart from the fetched next one.
        destroyItem(member);
        member = next;
    }
    // Frees the member still in hand when the walk stopped at kMaxGroupMembers; after a normal end
    // it is null, which destroyItem accepts.
    destroyItem(member);
    switch (attribute) {
    case kAttrMakeList:
        result.reset();
        result.setList(ownList, qtrue, qfalse);
        return;
    case kAttrBuildList:
    case kAttrInsertList:
        // The ownership set before the walk is withdrawn, so that target going out of scope leaves
        // the list with the variable it was read from.
        target.owned = 0;
        setBooleanValue(result, true);
        return;
    // Counting needs neither list nor parameters, so the loop above only steps through the members
    // and their number is the answer.
    case kAttrCount:
        result.setLong(members);
        return;
    default:
        result.setLong(evaluated);
        return;
    }
}

// The value operations of item references in the executive's copy of the
// value library: an owned item goes with its value; a copy of a value
// gets its own deep copy; flattened values carry the path bytes.
void releaseItemValue(fldval& cell)
{
    // The liveness test keeps a value from destroying an item that has already gone by another
    // way. A borrowed item is left alone and only the pointer is dropped below.
    if (cell.kind == kStoreExecItem && cell.owned && notationItemIsLive(cell.data.object))
        destroyItem(static_cast<tNotationItem*>(cell.data.object));
    if (cell.kind == kStoreExecItem)
        cell.data.object = nullptr;
}

// The copy gets its own chain even when the source only borrows its item, so it can outlive the
// source. An empty reference, or one whose item has gone, copies to an empty reference and
// succeeds; false means that cloning failed.
bool copyItemValue(fldval& target, const fldval& source)
{
    tNotationItem* item = itemOfValue(source);
    tNotationItem* copy = item ? deepClone(item) : nullptr;
    target.type = fftItemReference;
    target.subtype = source.subtype;
    target.kind = kStoreExecItem;
    target.data.object = copy;
    target.owned = copy ? 1 : 0;
    return item == nullptr || copy != nullptr;
}

bool fetchItemBytes(fldval& cell, handle& out)
{
    tNotationItem* item = itemOfValue(cell);
    if (!item)
        return false;
    // The value library passes no location to this operation, so the path is written for the
    // current one, which notationSend sets before it evaluates.
    const MethodLocation& location = currentLocation();
    qlong length = 0;
    // The first pass has no buffer and only measures the path. The second writes it and must
    // arrive at the same length, otherwise the handle is emptied and the fetch fails.
    if (!notationToBytes(item, location, 0, nullptr, length) || length <= 0 || !out.setSize(length))
        return false;
    // The cell's writer takes the used length.
    out.setLen(length);
    qlong written = 0;
    if (!notationToBytes(item, location, length, out.data(), written) || written != length) {
        out.setSize(0);
        return false;
    }
    return true;
}

struct RegisterValueOperations {
    RegisterValueOperations()
    {
        FldvalExecutiveOperations operations {};
        operations.release = releaseItemValue;
        operations.copy = copyItemValue;
        operations.fetchBytes = fetchItemBytes;
        fldvalSetExecutiveOperations(operations);
    }
};
// This object exists for its constructor, which installs the three operations during static
// initialisation, before ordinary code copies or releases item values.
const RegisterValueOperations s_register;

} // namespace

// ---------------------------------------------------------------- registry and serials

bool notationItemIsLive(const void* pointer)
{
    // The address is looked up and never followed, so a stale pointer may be passed. A later item
    // can occupy the same address, which is why parent links compare the serial as well.
    return pointer && liveItems().count(pointer) != 0;
}

qlong& notationSerialCounter()
{
    return s_serialCounter;
}

// The addition is done on the unsigned type because signed overflow is undefined. After -1 the sum
// is 0, which marks a missing parent or a destroyed item, so the counter goes on with 1 instead.
qlong nextNotationSerial()
{
    // Wraps through the negative numbers; 0 is never a live serial.
    s_serialCounter = static_cast<qlong>(static_cast<qulong>(s_serialCounter) + 1);
    if (s_serialCounter == 0)
        s_serialCounter = 1;
    return s_serialCounter;
}

size_t notationLiveItemCount()
{
    return liveItems().size();
}

namespace {
int s_referenceDepth = 0;
} // namespace

// Counts one level of following a reference for as long as the object lives; the destructor takes
// the level back on every way out of the scope.
ReferenceFollow::ReferenceFollow()
{
    ++s_referenceDepth;
}

ReferenceFollow::~ReferenceFollow()
{
    --s_referenceDepth;
}

// The object asking has already counted itself, so exactly kMaxReferenceDepth nested levels are
// allowed and the next one is refused.
bool ReferenceFollow::allowed() const
{
    return s_referenceDepth <= kMaxReferenceDepth;
}

// ---------------------------------------------------------------- the base item

tNotationItem::tNotationItem(qulong itemKind, qshort itemId)
    : kind(itemKind)
    , serial(nextNotationSerial())
    , id(itemId)
{
    liveItems().insert(this);
}

tNotationItem::~tNotationItem()
{
    serial = 0;
    liveItems().erase(this);
}

tNotationItem* tNotationItem::validParent() const
{
    // Liveness is tested before the parent is read. If the parent was destroyed and another item
    // now sits at its address, the address is live but the serial differs, and the link counts as
    // broken.
    if (!parent || parentSerial == 0 || !notationItemIsLive(parent))
        return nullptr;
    return parent->serial == parentSerial ? parent : nullptr;
}

// Destroys the item and all its valid parents, since a leaf owns its chain. To keep the parents,
// call detachParent first. The next parent has to be read before the current item is deleted.
void tNotationItem::destroy()
{
    // Iteratively, so that a long chain needs no deep recursion.
    tNotationItem* at = this;
    while (at) {
        tNotationItem* up = at->validParent();
        at->parent = nullptr;
        at->parentSerial = 0;
        at->serial = 0;
        delete at;
        at = up;
    }
}

// Completes the copy made by a clone method with the id and the step flags. The parent is left out
// on purpose: deepClone links the copies, and the serial is the copy's own new one.
tNotationItem* tNotationItem::finishClone(tNotationItem* copy, qlong* serialOut) const
{
    if (copy) {
        copy->id = id;
        copy->implicitStep = implicitStep;
        copy->reachedByNumber = reachedByNumber;
    }
    if (serialOut)
        *serialOut = copy ? copy->serial : 0;
    return copy;
}

tNotationItem* tNotationItem::clone(qlong* serialOut) const
{
    return finishClone(new (std::nothrow) tNotationItem(kind, id), serialOut);
}

// Two items are equal when kind and id agree on every level and both chains end at the same
// height; one chain being longer makes them unequal.
bool tNotationItem::equals(qbyte flag, tNotationItem& other)
{
    if (kind != other.kind || id != other.id)
        return false;
    tNotationItem* mine = validParent();
    tNotationItem* theirs = other.validParent();
    if (!mine || !theirs)
        return !mine && !theirs;
    return mine->equals(flag, *theirs);
}

// The base item is no variable. The numbers are still set to 0, so that a caller that ignores the
// answer reads defined values; the location is left untouched.
bool tNotationItem::asVariable(
    bool, bool, bool, const MethodLocation*, MethodLocation*, qlong* outScope, qshort* outNumber)
{
    if (outScope)
        *outScope = 0;
    if (outNumber)
        *outNumber = 0;
    return false;
}

bool tNotationItem::fillLocation(MethodLocation*, qbyte)
{
    return false;
}

void tNotationItem::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    evaluateGeneric(attribute, operation, detail, call, result);
}

// A step with an id has no name of its own and gets a fixed text, marked as not computed.
// Otherwise the name comes from the virtual evaluate, so a derived class supplies it by answering
// kAttrName.
void tNotationItem::text(const MethodLocation& location, fldval& result, qbyte& hasName, qbyte& computed, qbyte)
{
    if (id != 0) {
        setAsciiValue(result, "$noname");
        hasName = 1;
        computed = 0;
        return;
    }
    tItemCall call;
    call.item = this;
    call.location = &location;
    result.reset();
    evaluate(kAttrName, 0, 0, call, result);
    hasName = 1;
    computed = 1;
}

// Tells whether the step can be asked as it stands. The relative ids listed here mean something
// only once resolve has replaced the plain step by a real item, while a member step needs a parent
// to refer to.
bool tNotationItem::isReady(qbyte)
{
    switch (id) {
    case kAttrMember:
        return parent != nullptr;
    case kAttrThisObject:
    case kAttrTopForm:
    case kAttrThisForm:
    case kAttrThisObjectAlias:
    case kAttrCurrentField:
    case kAttrFieldLevel:
    case kAttrThisObjectAlias2:
        return kind != kItemPlain;
    default:
        return true;
    }
}

namespace {

// The form and object of the location, or of the first calling frame
// whose location has an object.
bool objectOfLocation(const MethodLocation& location, tTULBform*& form, tTULBobj*& object)
{
    form = location.form;
    object = location.object;
    if (object)
        return form != nullptr;
    // The location's own object was tried above, so the search begins with the caller. The nearest
    // calling frame with an object decides, even if it has no form and the answer is therefore
    // false.
    for (tMethodFrame* frame = location.frame ? location.frame->caller : nullptr; frame; frame = frame->caller) {
        if (frame->location.object) {
            form = frame->location.form;
            object = frame->location.object;
            return form != nullptr;
        }
    }
    return false;
}

} // namespace

// Returns a new item, or null on failure. On success current has been taken over, either as the
// parent of the new item or by being destroyed; on failure it stays with the caller, and
// resolveChain relies on this to free it.
tNotationItem* tNotationItem::resolve(const MethodLocation& location, tNotationItem*& current, qshort& error)
{
    error = 0;
    // A leading member step names the member being visited. It is cloned because the group walk
    // destroys its own item; outside a walk the step becomes a plain item.
    if (kind == kItemPlain && id == kAttrMember && !current) {
        if (s_currentMember)
            return deepClone(s_currentMember);
        return new (std::nothrow) tNotationItem();
    }
    if (kind == kItemPlain) {
        tNotationItem* made = resolveRelative(location);
        // Getting this back means that the step was not replaced, and the general handling below
        // goes on with it. Null is a failure and leaves current alone.
        if (made != this) {
            // The item named relative to the method replaces what was
            // resolved so far (the implicit root).
            if (made) {
                destroyItem(current);
                current = nullptr;
            }
            return made;
        }
    }
    // A numbered step is made by the item resolved so far, so a derived class can return its own
    // kind of child for the id.
    if (id != 0 && current)
        return current->child(location, id);
    tNotationItem* copy = clone(nullptr);
    if (copy && current)
        copy->setParent(current, false);
    return copy;
}

// Three outcomes: a new item without a parent that starts a fresh chain, null when the step names
// something that does not exist here, or this when the step is not relative and must be handled by
// the caller.
tNotationItem* tNotationItem::resolveRelative(const MethodLocation& location)
{
    {
        switch (id) {
        case kAttrThisObject:
        case kAttrThisObjectAlias:
        case kAttrThisObjectAlias2: {
            tTULBform* form = nullptr;
            tTULBobj* object = nullptr;
            if (!objectOfLocation(location, form, object))
                return nullptr;
            return makeFormObjectItem(form, object, 0, nullptr, 0);
        }
        case kAttrTopForm: {
            tTULBform* form = notationTopForm(location);
            return form ? makeFormObjectItem(form, nullptr, 0, nullptr, kAttrThisForm) : nullptr;
        }
        case kAttrThisForm: {
            tTULBform* form = notationFormOf(location.form, location.object);
            return form ? makeFormObjectItem(form, nullptr, 0, nullptr, kAttrThisForm) : nullptr;
        }
        case kAttrCurrentField: {
            tTULBform* form = nullptr;
            tTULBobj* object = nullptr;
            if (notationCurrentField(location, form, object))
                return makeFormObjectItem(form, object, 0, nullptr, 0);
            // Without a current field the step stays unresolved instead of failing, so resolve
            // makes it a child of what it has so far or a clone.
            return this;
        }
        case kAttrFieldLevel:
            if (!location.form)
                return nullptr;
            // The level passed is one above the field number of the location, so field number 4
            // gives level 5.
            return makeFormObjectItem(
                location.form, nullptr, static_cast<qshort>(location.fieldNumber + 1), nullptr, kAttrFieldLevel);
        default:
            break;
        }
    }
    return this;
}

bool tNotationItem::writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position)
{
    // A step with an id is written as its number; one without is written as text, using the name
    // that the virtual text method gives.
    if (id != 0)
        return writeNumberStep(
            capacity, buffer, position, 0, implicitStep, reachedByNumber, static_cast<qushort>(id), true);
    fldval name;
    qbyte hasName = 0;
    qbyte computed = 0;
    text(location, name, hasName, computed, 0);
    return writeTextStep(capacity, buffer, position, 1, implicitStep, reachedByNumber, name);
}

// The child points up to this item, but this item keeps no list of children. The caller owns the
// child, and destroying it with destroyItem destroys this item too.
tNotationItem* tNotationItem::child(const MethodLocation&, qshort childId)
{
    auto* item = new (std::nothrow) tNotationItem(kItemPlain, childId);
    if (item)
        item->setParent(this, false);
    return item;
}

void tNotationItem::setParent(tNotationItem* newParent, bool destroyOld)
{
    // Nothing to do when the link already points to this very item. The same address with another
    // serial is a different item, so the link is then renewed.
    if (newParent == parent && (!newParent || newParent->serial == parentSerial))
        return;
    // Destroying the old parent takes the whole chain above it along, because destroyItem works
    // upwards.
    if (destroyOld) {
        if (tNotationItem* old = validParent())
            destroyItem(old);
    }
    parent = newParent;
    parentSerial = newParent ? newParent->serial : 0;
}

// Hands the parents over to the caller, who must keep or destroy them. Null when there were none
// or they have gone.
tNotationItem* tNotationItem::detachParent()
{
    tNotationItem* old = validParent();
    parent = nullptr;
    parentSerial = 0;
    return old;
}

// The neutral item that stands for nothing: resolveChain gives it on failure and the group walk
// takes it as the end. A parent that has been destroyed counts as no parent.
bool tNotationItem::isPlain() const
{
    return kind == kItemPlain && id == 0 && validParent() == nullptr;
}

bool tNotationItem::hasNoKind() const
{
    for (const tNotationItem* at = this; at; at = at->validParent())
        if (at->kind != kItemPlain)
            return false;
    return true;
}

// The search starts with the item itself and returns the nearest match; both bounds belong to the
// range.
tNotationItem* tNotationItem::findUp(qshort low, qshort high)
{
    for (tNotationItem* at = this; at; at = at->validParent())
        if (at->id >= low && at->id <= high)
            return at;
    return nullptr;
}

bool tNotationItem::hasId26Up() const
{
    for (const tNotationItem* at = this; at; at = at->validParent())
        if (at->id == kAttrVariableLink)
            return true;
    return false;
}

// A single step that is not ready makes the whole chain unready, and the callers then resolve all
// of it instead of that step alone.
bool tNotationItem::isReadyChain(qbyte flag)
{
    for (tNotationItem* at = this; at; at = at->validParent())
        if (!at->isReady(flag))
            return false;
    return true;
}

tNotationItem* tNotationItem::top()
{
    tNotationItem* at = this;
    while (tNotationItem* up = at->validParent())
        at = up;
    return at;
}

// ---------------------------------------------------------------- chain operations

void destroyItem(tNotationItem* item)
{
    // Null and an item already destroyed are accepted. The test has to come before the call,
    // because destroy reads the item.
    if (item && notationItemIsLive(item))
        item->destroy();
}

// Copies the leaf and every valid parent, so the result shares no item with the source and is
// destroyed independently of it.
tNotationItem* deepClone(const tNotationItem* item)
{
    if (!item)
        return nullptr;
    tNotationItem* leaf = item->clone(nullptr);
    tNotationItem* made = leaf;
    for (const tNotationItem* at = item->validParent(); at && made; at = at->validParent()) {
        tNotationItem* copy = at->clone(nullptr);
        if (!copy) {
            // The copies made so far hang together from the leaf upwards, so destroying the leaf
            // frees them all.
            destroyItem(leaf);
            return nullptr;
        }
        made->setParent(copy, false);
        made = copy;
    }
    return leaf;
}

void notationSend(tNotationItem* leaf, qshort attribute, qshort operation, qshort detail,
    const MethodLocation& location, qlong wantedType, qshort wantedSubtype, const void* parameters, qlong count,
    fldval& result, qbyte flag)
{
    if (!leaf)
        return;
    tNotationItem* at = leaf;
    // Plain steps cannot answer, so the question moves up and each step's id is put in front.
    // Asking kAttrType of a plain kAttrFirst step below a group calls the group with kAttrFirst,
    // kAttrType, 0. The climb stops when detail is filled or no valid parent is left; a
    // kAttrVariableLink step is passed without being recorded.
    while (at->id != 0 && at->kind == kItemPlain && detail == 0) {
        tNotationItem* up = at->validParent();
        if (!up)
            break;
        if (at->id != kAttrVariableLink) {
            detail = operation;
            operation = attribute;
            attribute = at->id;
        }
        at = up;
    }
    currentLocation() = location;
    tItemCall call;
    // The call keeps the original leaf, not the item that answers, so that evaluateGeneric can
    // find the step asked about and its parent.
    call.item = leaf;
    call.location = &location;
    call.wantedType = wantedType;
    call.wantedSubtype = wantedSubtype;
    call.parameters = parameters;
    call.count = count;
    call.flag = flag;
    at->evaluate(attribute, operation, detail, call, result);
}

// The leaf's own chain is left unchanged. The caller owns out after success and failure alike;
// after a failure it is a plain item, or null if that could not be allocated.
bool resolveChain(tNotationItem* leaf, const MethodLocation& location, tNotationItem*& out, qshort& error)
{
    error = 0;
    out = nullptr;
    std::vector<tNotationItem*> chain;
    for (tNotationItem* at = leaf; at; at = at->validParent())
        chain.push_back(at);
    tNotationItem* current = nullptr;
    // The links run from leaf to top, but a step can be resolved only against what stands before
    // it, so the collected chain is replayed from the end.
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        tNotationItem* next = (*step)->resolve(location, current, error);
        if (!next) {
            destroyItem(current);
            current = nullptr;
            break;
        }
        current = next;
    }
    if (current) {
        out = current;
        return true;
    }
    out = new (std::nothrow) tNotationItem();
    return false;
}

bool resolveAndReport(tNotationItem* leaf, const MethodLocation& location, tNotationItem*& out, bool report)
{
    qshort error = 0;
    const bool ok = resolveChain(leaf, location, out, error);
    // Only errors from 100 upwards are recorded with the thread; lower codes just make the
    // resolution fail quietly.
    if (!ok && report && error >= 100) {
        if (tMethodThread* thread = threadOf(location))
            recordThreadError(thread, static_cast<qushort>(error), false);
    }
    return ok;
}

// Reads the item's value. A ready chain is asked directly, any other through a resolved copy that
// is destroyed afterwards. A null leaf, a failed resolution and a missing answer all give an empty
// character value.
void notationGet(tNotationItem* leaf, const MethodLocation& location, qlong wantedType, qshort wantedSubtype,
    const void* parameters, qlong count, fldval& result, qbyte flag)
{
    if (!leaf) {
        setEmptyCharacter(result);
        return;
    }
    if (leaf->isReadyChain(1)) {
        notationSend(leaf, 0, 0, 0, location, wantedType, wantedSubtype, parameters, count, result, flag);
    } else {
        tNotationItem* resolved = nullptr;
        if (resolveAndReport(leaf, location, resolved, true) && resolved->isReadyChain(1))
            notationSend(resolved, 0, 0, 0, location, wantedType, wantedSubtype, parameters, count, result, flag);
        else
            setEmptyCharacter(result);
        destroyItem(resolved);
    }
    if (result.type == fftNone)
        setEmptyCharacter(result);
    // A wanted type of 127 accepts the answer as it comes; another type converts it when it
    // differs.
    if (wantedType != 127 && result.type != wantedType)
        result.conv(static_cast<ffttype>(wantedType), wantedSubtype);
}

// The value travels as a single parameter by pointer. The answer to the assignment is dropped, and
// a chain that cannot be resolved is passed over without assigning.
void notationAssign(tNotationItem* leaf, const MethodLocation& location, fldval& value, qbyte flag)
{
    if (!leaf)
        return;
    fldval* parameters[1] = { &value };
    fldval ignored;
    if (leaf->isReadyChain(1)) {
        notationSend(leaf, kAttrAssign, 0, 0, location, 127, 255, parameters, -1, ignored, flag);
        return;
    }
    tNotationItem* resolved = nullptr;
    if (resolveAndReport(leaf, location, resolved, true) && resolved->isReadyChain(1))
        notationSend(resolved, kAttrAssign, 0, 0, location, 127, 255, parameters, -1, ignored, flag);
    destroyItem(resolved);
}

void mergeTypeAttribute(qshort attribute, fldval& answer, crbFieldInfo& info)
{
    switch (attribute) {
    case kAttrType: {
        qshort found = 0;
        const qlong v = constValue(answer, 30, 49, &found);
        // Values from 101 carry type and subtype together, as reportTypeAttribute packs them for
        // lists: 329 gives type 29 and subtype (329 - 100) / 100 = 2.
        if (v >= 101) {
            info.type = static_cast<ffttype>(v % 100);
            info.subtype = static_cast<qbyte>((v - 100) / 100);
        } else if (v >= fftNone && v <= fftObject) {
            info.type = static_cast<ffttype>(v);
        }
        return;
    }
    case kAttrSubtype: {
        // An empty character answer says that the type has no subtype, so the one already in info
        // stays.
        if (answer.type == fftCharacter && answer.isEmpty())
            return;
        qlong first = 0;
        qlong last = 0;
        switch (info.type) {
        case fftCharacter:
            first = 50;
            last = 54;
            break;
        case fftNumber:
            first = 60;
            last = 79;
            break;
        case fftInteger:
            first = 55;
            last = 59;
            break;
        case fftDate:
            first = 80;
            last = 84;
            break;
        default:
            break;
        }
        qshort found = 0;
        // A type with its own constant group has the answer looked up there; with first still 0
        // the answer is read as a plain number.
        const qlong s = first ? constValue(answer, first, last, &found) : answer.getLong();
        // A date subtype holds its kind in the low three bits and a number above them. 1000
        // becomes 4 and 1003 becomes 8 * 3 + 4 = 28; 0 to 255 is taken as the finished subtype.
        if (info.type == fftDate) {
            if (s >= 1000 && s <= 1030)
                info.subtype = static_cast<qbyte>(8 * (s - 1000) + 4);
            else if (s >= 0 && s <= 255)
                info.subtype = static_cast<qbyte>(s);
            else
                info.subtype = 0;
        } else if (info.type == fftCharacter || info.type == fftNumber || info.type == fftInteger
            || info.type == fftItemReference || info.type == fftList) {
            info.subtype = static_cast<qbyte>(s);
        }
        return;
    }
    case kAttrLength: {
        const qlong l = answer.getLong();
        if (info.type == fftCharacter || info.type == fftBinary) {
            info.length = l < 0 ? 0 : l > kDefaultColumnLength ? kDefaultColumnLength : l;
        } else if (info.type == fftDate) {
            // The length of a date is packed into its subtype: 6 gives 6 * 8 + 4 = 52, which
            // reportTypeAttribute reads back as 52 / 8 = 6. Length 0 clears the upper bits and
            // keeps the kind.
            if (l >= 1 && l <= 29)
                info.subtype = static_cast<qbyte>(l * 8 + 4);
            else if (l == 0)
                info.subtype &= 7;
        }
        return;
    }
    default:
        return;
    }
}

void notationTypeOf(
    tNotationItem* leaf, const MethodLocation& location, fldval& result, qbyte flag, crbFieldInfo* description)
{
    result.reset();
    result.setEmpty(fftCharacter, 0);
    // The defaults, an empty character type, are what the caller gets for a null leaf or a chain
    // that cannot be resolved.
    crbFieldInfo info { fftCharacter, 0, 0 };
    if (description)
        *description = info;
    if (!leaf)
        return;
    tNotationItem* resolved = nullptr;
    tNotationItem* item = leaf;
    if (!leaf->isReadyChain(1)) {
        if (!resolveAndReport(leaf, location, resolved, true)) {
            destroyItem(resolved);
            return;
        }
        item = resolved;
    }
    // The order matters: mergeTypeAttribute interprets subtype and length by the type already
    // stored in info, and a date's length changes the subtype merged before it.
    for (qshort attribute : { kAttrType, kAttrSubtype, kAttrLength }) {
        fldval answer;
        notationSend(item, attribute, 0, 0, location, 127, 255, nullptr, 0, answer, flag);
        mergeTypeAttribute(attribute, answer, info);
    }
    destroyItem(resolved);
    // The value carries the type and subtype; the length goes with the
    // description.
    if (description)
        *description = info;
    result.reset();
    result.setEmpty(info.type, info.subtype);
}

void notationNameText(tNotationItem* leaf, const MethodLocation& location, fldval& result, qbyte flag)
{
    if (!leaf) {
        setEmptyCharacter(result);
        return;
    }
    qbyte hasName = 0;
    qbyte computed = 0;
    leaf->text(location, result, hasName, computed, flag);
}

// ---------------------------------------------------------------- generic attributes

void tNotationItem::evaluateGeneric(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    // Shifts the question until detail is filled, with the item's own id coming in at the front.
    // Asked for kAttrType alone, this ends with c as kAttrType and b as the id; asked for
    // kAttrFirst and kAttrType, b is kAttrFirst. So c is always the question and b the step it
    // concerns, 0 for the item itself.
    for (int i = 0; i < 2 && detail == 0; ++i) {
        detail = operation;
        operation = attribute;
        attribute = id;
    }
    const qshort c = detail;
    const qshort b = operation;
    result.reset();
    switch (c) {
    case kAttrName:
        if (b != 0)
            setAsciiValue(result, "$noname");
        else
            setEmptyCharacter(result);
        return;
    case kAttrType:
    case kAttrSubtype:
    case kAttrLength:
        if (b == 0)
            reportTypeAttribute(c, static_cast<ffttype>(126), 0, 0, result);
        else if (b == 1)
            reportTypeAttribute(c, fftCharacter, 0, 255, result);
        else if (b == kAttrMember || b == kAttrGroup || (b >= 40 && b <= 48))
            reportTypeAttribute(c, fftItemReference, 0, 0, result);
        else
            reportTypeAttribute(c, fftInteger, 0, 0, result);
        return;
    case kAttrAssign:
    case kAttrAssignable:
    case kAttrNumber:
    case 31:
    case 49:
        setBooleanValue(result, false);
        return;
    case kAttrCanAssign:
        if (b == kAttrAssign) {
            // Whether assigning is possible depends on the class of the item, so the question goes
            // back through the virtual evaluate. The generic answer to kAttrAssignable is false,
            // which ends the recursion.
            evaluate(attribute, kAttrAssignable, 0, call, result);
            return;
        }
        if (b == kAttrGroup || b == kAttrNumber || b == 31 || (b >= 40 && b <= 49)) {
            setBooleanValue(result, false);
            return;
        }
        if (b >= kAttrMakeList && b <= kAttrCount) {
            // The group operations are available exactly when the item can give a first member. An
            // item that leaves kAttrFirst to the generic code gets false here.
            fldval answer;
            evaluate(attribute, kAttrFirst, kAttrCanAssign, call, answer);
            setBooleanValue(result, answer.getLong() != 0);
            return;
        }
        setBooleanValue(result, true);
        return;
    case kAttrMember: {
        // The search starts from the original leaf, because this item may stand above the step.
        // The parent of the member step is cloned, so the answer stays valid after the asked chain
        // is destroyed.
        tNotationItem* step = nearestWithId(call.item, kAttrMember);
        tNotationItem* up = step ? step->validParent() : nullptr;
        if (up)
            setItemReference(result, deepClone(up), true);
        else
            setEmptyItemReference(result);
        return;
    }
    case kAttrGroup:
        setEmptyItemReference(result);
        return;
    case kAttrVariableLink:
        setBooleanValue(result, true);
        return;
    case kAttrMakeList:
    case kAttrBuildList:
    case kAttrInsertList:
    case kAttrCount:
    case kAttrForEach: {
        tNotationItem* step = nearestWithId(call.item, c);
        tNotationItem* group = step ? step->validParent() : nullptr;
        // Without a parent there is no group to walk; the answer is then an empty list for
        // kAttrMakeList and false for the other operations, counting included.
        if (!group) {
            if (c == kAttrMakeList)
                result.setEmpty(fftList, 255);
            else
                setBooleanValue(result, false);
            return;
        }
        groupOperation(group, c, call, result);
        return;
    }
    default:
        if (c >= 40 && c <= 48) {
            setEmptyItemReference(result);
            return;
        }
        setEmptyCharacter(result);
        return;
    }
}

void reportTypeAttribute(qshort attribute, ffttype type, qbyte subtype, qlong length, fldval& result)
{
    // Answers are the notation constants of the groups (types 30 to 49,
    // character subtypes 50 to 54, integer 55 to 59, number 60 to 79, date
    // 80 to 84), or the number itself when no constant has the value.
    result.reset();
    switch (attribute) {
    case 4:
    case 441:
    case 630:
        // A list with a subtype packs both into one number: subtype 2 gives 2 * 100 + 129 = 329,
        // which mergeTypeAttribute takes apart again. Subtype 255 means none and leaves the plain
        // type.
        if (type == fftList && subtype != 255)
            result.setLong(subtype * 100 + 129);
        else
            setConstOrLong(result, 30, 49, type);
        return;
    case 5:
    case 600:
    case 631:
        switch (type) {
        case fftDate:
            // Only the kind in the low three bits is reported: 52 & 7 is 4 and answers 1000. The
            // upper bits are reported as the length.
            setConstOrLong(result, 80, 84, (subtype & 7) == 4 ? 1000 : subtype & 7);
            return;
        case fftObject:
            result.setEmpty(fftCharacter, 0);
            return;
        case fftCharacter:
            setConstOrLong(result, 50, 54, subtype);
            return;
        case fftNumber:
            setConstOrLong(result, 60, 79, subtype);
            return;
        case fftInteger:
            setConstOrLong(result, 55, 59, subtype);
            return;
        case fftItemReference:
            result.setLong(subtype);
            return;
        default:
            result.setLong(0);
            return;
        }
    default:
        if (type == fftCharacter || type == fftBinary)
            result.setLong(length);
        else if (type == fftDate)
            result.setLong(subtype / 8);
        else
            result.setLong(0);
        return;
    }
}

// ---------------------------------------------------------------- item references

void setItemReference(fldval& value, tNotationItem* item, bool owns)
{
    value.reset();
    value.type = fftItemReference;
    value.subtype = item ? static_cast<qbyte>(item->kind) : 0;
    value.kind = kStoreExecItem;
    value.data.object = item;
    value.owned = item && owns ? 1 : 0;
}

void setEmptyItemReference(fldval& value, qbyte subtype)
{
    value.reset();
    value.type = fftItemReference;
    value.subtype = subtype;
    value.kind = kStoreExecItem;
    value.data.object = nullptr;
    value.owned = 0;
}

// The returned item still belongs to whoever owned it. An item that has been destroyed gives null,
// so callers need no liveness test of their own.
tNotationItem* itemOfValue(const fldval& value)
{
    if (value.type != fftItemReference || value.kind != kStoreExecItem)
        return nullptr;
    return notationItemIsLive(value.data.object) ? static_cast<tNotationItem*>(value.data.object) : nullptr;
}

// Turns the path bytes of a flattened reference into an item that the value owns. The bytes belong
// to the value, so they are read completely before it is reset. False leaves a value that already
// holds an item or is no reference unchanged, but empties one whose bytes cannot be read.
bool materializeItemReference(fldval& value, const MethodLocation& location)
{
    if (value.type != fftItemReference || value.kind == kStoreExecItem)
        return false;
    qlong length = 0;
    const qbyte* bytes = value.getData(length);
    tNotationItem* item = nullptr;
    qlong position = 0;
    if (bytes && length > 0 && notationFromBytes(item, location, bytes, position, length)) {
        setItemReference(value, item, true);
        return true;
    }
    setEmptyItemReference(value);
    return false;
}

// Gives a borrowing value its own copy of the chain, so that it survives the item's owner. Values
// that already own their item, or hold none alive, are left as they are.
void ownItemReference(fldval& value)
{
    tNotationItem* item = itemOfValue(value);
    if (!item || value.owned)
        return;
    value.data.object = deepClone(item);
    value.owned = value.data.object ? 1 : 0;
}

// ---------------------------------------------------------------- parameters

namespace {

// Takes the value a calculation left in its work area's scratch slot into a
// value the caller owns, and empties the slot at once: an item the
// calculation made (a reference to a field, say) would otherwise stay alive
// in the slot until the slot is next used.
void takeCalcResult(fldval& value, fldval& out)
{
    out.assignRef(value);
    out.makeOwnCopy();
    if (out.type == fftItemReference)
        ownItemReference(out);
    value.reset();
}

// Calculations of a parameter area, one after another.
struct ParameterArea {
    const qbyte* bytes;
    qlong length;
};

} // namespace

void tItemCall::evaluateAll() const
{
    if (m_evaluatedAll)
        return;
    // Set before the work begins, so the calculations run once per call however often the count or
    // a value is asked, and a failed run is not repeated.
    m_evaluatedAll = true;
    if (count <= 0 || !parameters || !location)
        return;
    const ByteSpan area { static_cast<const qbyte*>(parameters), count };
    qlong at = 0;
    while (at < area.length) {
        qlong stop = at;
        fldval* value = nullptr;
        // An error, or a calculation that consumes no bytes, ends the area; without the second
        // test the loop would never advance. If the third of four calculations fails, two
        // parameters exist.
        if (calcEvaluate(*location, area, at, stop, value) != 0 || stop <= at)
            break;
        auto copy = std::make_unique<fldval>();
        if (value)
            takeCalcResult(*value, *copy);
        else
            copy->setEmpty(fftCharacter, 0);
        m_evaluated.push_back(std::move(copy));
        at = stop;
    }
}

// The sign of count selects the form: 0 and -999 mean no parameters, -3 means three value
// pointers, and a positive count is a length in bytes whose calculations must be run to be
// counted.
qlong tItemCall::parameterCount() const
{
    if (count == 0 || count == -999)
        return 0;
    if (count < 0)
        return -count;
    evaluateAll();
    return static_cast<qlong>(m_evaluated.size());
}

// A parameter that does not exist leaves an empty character value in out. Whatever is delivered
// belongs to out, including a deep copy of an item reference.
void tItemCall::parameter(qlong n, fldval& out, tNotationItem* member) const
{
    setEmptyCharacter(out);
    if (n < 1 || count == 0 || count == -999 || !parameters)
        return;
    if (count < 0) {
        if (n > -count)
            return;
        fldval* value = static_cast<fldval* const*>(parameters)[n - 1];
        if (value) {
            out.reset();
            out.assignRef(*value);
            out.makeOwnCopy();
            if (out.type == fftItemReference)
                ownItemReference(out);
        }
        return;
    }
    if (!location)
        return;
    if (!member) {
        evaluateAll();
        if (n > static_cast<qlong>(m_evaluated.size()))
            return;
        out.reset();
        out.assignRef(*m_evaluated[static_cast<size_t>(n - 1)]);
        out.makeOwnCopy();
        if (out.type == fftItemReference)
            ownItemReference(out);
        return;
    }
    // For a member of a group: evaluated again with the member as the item
    // that id 13 names.
    const ByteSpan area { static_cast<const qbyte*>(parameters), count };
    // The previous member is remembered because a calculation can itself walk another group. The
    // loop is left only by its condition or a break, so the restoring line below is always
    // reached.
    tNotationItem* saved = s_currentMember;
    s_currentMember = member;
    qlong at = 0;
    for (qlong i = 1; at < area.length; ++i) {
        qlong stop = at;
        fldval* value = nullptr;
        const qlong error = calcEvaluate(*location, area, at, stop, value);
        if (error != 0 || stop <= at)
            break;
        if (i == n) {
            if (value) {
                out.reset();
                takeCalcResult(*value, out);
            }
            break;
        }
        // Results before the wanted one are emptied at once, since an item left in the slot would
        // stay alive until the slot is used again.
        if (value)
            value->reset();
        at = stop;
    }
    s_currentMember = saved;
}

// Gives the variable itself instead of its value, so that a caller can change it in place. This
// works only for parameters passed as calculation bytes; value pointers answer false.
bool tItemCall::parameterReference(qlong n, tVarRef& out) const
{
    if (count <= 0 || !parameters || !location || n < 1)
        return false;
    const ByteSpan area { static_cast<const qbyte*>(parameters), count };
    qlong at = 0;
    for (qlong i = 1; at < area.length; ++i) {
        if (i == n) {
            qlong consumed = 0;
            if (area.data[at] < 0x7F)
                return false;
            if (!out.fromBytes(*location, area.data + at, area.length - at, consumed))
                return false;
            // Only a parameter that is the variable alone.
            return at + consumed == area.length || area.data[at + consumed] == 0;
        }
        // The start of a parameter is known only from where the one before it stopped, so the
        // earlier calculations are run and their results thrown away. For the first parameter none
        // is run.
        qlong stop = at;
        fldval* value = nullptr;
        if (calcEvaluate(*location, area, at, stop, value) != 0 || stop <= at)
            return false;
        if (value)
            value->reset();
        at = stop;
    }
    return false;
}

// The item returned belongs to holder, so holder must live as long as the item is used. Null when
// the parameter is no item reference.
tNotationItem* tItemCall::parameterItem(qlong n, fldval& holder) const
{
    parameter(n, holder);
    return itemOfValue(holder);
}

// ---------------------------------------------------------------- texts

void setTextValue(fldval& value, const qchar* chars, qlong count)
{
    value.reset();
    if (count <= 0)
        value.setEmpty(fftCharacter, 0);
    else
        value.setChars(kCsetText, chars, count, 0);
}

void setAsciiValue(fldval& value, const char* text)
{
    std::vector<qchar> chars;
    // Going through unsigned char keeps a byte above 127 from being sign-extended into a wrong
    // character.
    for (const char* at = text; *at; ++at)
        chars.push_back(static_cast<qchar>(static_cast<unsigned char>(*at)));
    setTextValue(value, chars.data(), static_cast<qlong>(chars.size()));
}

std::vector<qchar> textOfValue(fldval& value)
{
    if (value.type == fftItemReference)
        return {};
    // The conversion is done on a separate copy, so the caller's value keeps its type. Item
    // references were turned away above and give no text.
    fldval copy;
    copy.assignRef(value);
    copy.makeOwnCopy();
    copy.convToChar(qfalse);
    qlong n = 0;
    const qchar* chars = copy.charRun(n);
    if (!chars || n <= 0)
        return {};
    return std::vector<qchar>(chars, chars + n);
}
