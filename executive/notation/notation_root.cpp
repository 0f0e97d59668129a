/*
 * Implements the root of the notation, the variable groups below it and the item that stands for
 * one variable. A group finds a variable by name, by number or in order, and answers with a new
 * variable item whose parent chain is a clone of the group's. The variable item answers what it
 * can itself, then lets a list value answer, and then passes the request on to the item its
 * variable refers to, if there is one. References are followed only while the call's flag is 0 and
 * ReferenceFollow allows it. Instance variables need a field number beside their number, so
 * lookups hand both on in the location.
 */
#include "notation/notation_root.h"

#include "notation/list_notation.h"
#include "notation/notation_form.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "tulbmain/tulb_notation.h"
#include "values/event_context.h"
#include "values/method_frame.h"

namespace {

// Variable numbers a group finds by number.
constexpr qlong kMaxVariableNumber = 400;

void setEmptyCharacter(fldval& value)
{
    value.reset();
    value.setEmpty(fftCharacter, 0);
}

// Together with scopeOfGroup this is the one mapping between scopes and groups. A scope without a
// group gives 0, on which makeVariableItem puts the variable directly below the root.
qshort groupIdOfScope(qlong scope)
{
    switch (scope) {
    case kScopeEventParameter:
        return kAttrEventParameters;
    case kScopeInstance:
        return kAttrInstanceVariables;
    case kScopeLocal:
        return kAttrLocalVariables;
    default:
        return 0;
    }
}

qlong scopeOfGroup(qshort group)
{
    switch (group) {
    case kAttrEventParameters:
        return kScopeEventParameter;
    case kAttrInstanceVariables:
        return kScopeInstance;
    case kAttrLocalVariables:
        return kScopeLocal;
    default:
        return 0;
    }
}

// The column definitions of a scope's variables, or null (not owned).
rdeftype* definitionsOf(const MethodLocation& location, qlong scope)
{
    // Event parameters have no definitions here, so nextNamedColumn finds nothing for their group;
    // they are looked up through the event context.
    if (scope == kScopeLocal)
        return location.frame && location.frame->code ? location.frame->code->variables : nullptr;
    if (scope == kScopeInstance && location.form)
        return TULB_GetIvarsRdef(location.form, location.object);
    return nullptr;
}

bool sameText(const strxxx& a, const std::vector<qchar>& b)
{
    // The lengths must agree first, because the comparison reads b.size() characters from both
    // sides.
    if (a.length() != static_cast<qshort>(b.size()))
        return false;
    return sameCharsIgnoringCase(a.chars(), b.data(), b.size());
}

// The number of the column with that name in the scope's definitions.
qshort columnByName(const MethodLocation& location, qlong scope, const std::vector<qchar>& name)
{
    rdeftype* definitions = definitionsOf(location, scope);
    if (!definitions || name.empty())
        return 0;
    // The test for a positive column ends the loop if the 16-bit counter wraps after 32767. When
    // two columns share a name, the lower one is found.
    for (qshort column = 1; column <= definitions->colCnt() && column > 0; ++column) {
        str255 columnName;
        definitions->getColName(column, columnName);
        if (sameText(columnName, name))
            return column;
    }
    return 0;
}

// The number of the current event's parameter of that name, or 0.
qshort eventParameterByName(const MethodLocation& location, const std::vector<qchar>& name)
{
    tEventContext* context = eventContextOf(location);
    // A str255 holds at most 255 characters, so a longer name cannot match and is refused before
    // it is copied.
    if (!context || name.empty() || name.size() > 255)
        return 0;
    str255 text;
    text.set(name.data(), static_cast<qshort>(name.size()), kCsetText);
    const qlong number = context->byName(text);
    // The context answers a wider number, which is checked against the range of a qshort before it
    // is narrowed.
    return number >= 1 && number <= 0x7FFF ? static_cast<qshort>(number) : 0;
}

// The name of a scope's variable by its column: an instance variable's
// from tulbmain's definitions (the values row's own columns have no names
// on a form from the server), else the column name of the scope's
// definitions. Empty when it has none.
void columnName(const MethodLocation& location, qlong scope, qshort column, str255& name)
{
    // The name is cleared first, so a column that is out of range or has no name leaves it empty.
    name.set();
    if (column <= 0)
        return;
    if (scope == kScopeInstance && location.form) {
        TULB_GetIvarName(location.form, location.object, column, &name);
        if (name.length() > 0)
            return;
    }
    rdeftype* definitions = definitionsOf(location, scope);
    if (definitions && column <= definitions->colCnt())
        definitions->getColName(column, name);
}

// The first column after the given one whose name is not empty.
qshort nextNamedColumn(const MethodLocation& location, qlong scope, qshort after)
{
    rdeftype* definitions = definitionsOf(location, scope);
    if (!definitions)
        return 0;
    // The counter is wider than a qshort, so that starting after 32767 gives 32768 and ends the
    // loop instead of wrapping. After column 3, with column 4 unnamed and 5 named, the answer is
    // 5; an after of 0 gives the first named column.
    for (qlong column = after + 1; column <= definitions->colCnt() && column <= 0x7FFF; ++column) {
        str255 name;
        columnName(location, scope, static_cast<qshort>(column), name);
        if (name.length() > 0)
            return static_cast<qshort>(column);
    }
    return 0;
}

// An instance variable by name: its number, and the field number its
// location takes (the variable's scope within the form).
bool instanceVariableByName(
    const MethodLocation& location, const std::vector<qchar>& name, qshort& number, qshort& fieldNumber)
{
    if (!location.form || name.empty() || name.size() > 255)
        return false;
    str255 text;
    text.set(name.data(), static_cast<qshort>(name.size()), kCsetText);
    // The search starts from the location's own field number, and the host may answer another one,
    // where it found the variable. The caller must put that one into the location it uses with the
    // number.
    qshort scopeOut = location.fieldNumber;
    qshort numberOut = 0;
    NotationHost& host = notationHost();
    // The host may not have installed the lookup; the name then counts as not found, and the
    // caller's outputs stay as they were.
    if (!host.findIvarName
        || !host.findIvarName(location.form, location.object, &text, location.fieldNumber, &numberOut, &scopeOut))
        return false;
    number = numberOut;
    fieldNumber = scopeOut;
    return number > 0;
}

} // namespace

// Folds only the letters A to Z, by adding 32 (65 becomes 97). Other letters, such as accented
// ones, must match exactly. Both arrays must hold at least length characters.
bool sameCharsIgnoringCase(const qchar* a, const qchar* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        qchar x = a[i];
        qchar y = b[i];
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- root

tNotationRoot::tNotationRoot()
    : tNotationItem(kItemRoot, kAttrRoot)
{
}

tNotationItem* tNotationRoot::clone(qlong* serialOut) const
{
    return finishClone(new (std::nothrow) tNotationRoot(), serialOut);
}

// There is only one root to name, so two root items are equal whatever their flags.
bool tNotationRoot::equals(qbyte, tNotationItem& other)
{
    return other.kind == kind;
}

void tNotationRoot::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    switch (attribute) {
    case kAttrValue:
        if (operation == kOperationRead) {
            // The answer is a new root item owned by the result, so it does not depend on the
            // chain under evaluation, which may be destroyed first.
            setItemReference(result, makeRootItem(0), true);
            return;
        }
        break;
    case kAttrType:
    case kAttrSubtype:
    case kAttrLength:
        if (operation == kOperationRead) {
            // The type is reported without making an item; the item kind serves as the subtype of
            // the reference.
            reportTypeAttribute(attribute, fftItemReference, kItemRoot, 0, result);
            return;
        }
        break;
    case kAttrEventParameters:
    case kAttrInstanceVariables:
    case kAttrLocalVariables:
        // The group is no item class of its own: the attribute selects the scope, and the
        // operation is what is asked of the group.
        groupEvaluate(*call.location, scopeOfGroup(attribute), attribute, operation, detail, call, result);
        return;
    default:
        break;
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}

tNotationItem* makeRootItem(qbyte implicitStep)
{
    auto* root = new (std::nothrow) tNotationRoot();
    if (root)
        root->implicitStep = implicitStep;
    return root;
}

// ---------------------------------------------------------------- groups

void groupEvaluate(const MethodLocation& location, qlong scope, qshort attribute, qshort operation, qshort detail,
    tItemCall& call, fldval& result)
{
    // A copy, because finding an instance variable by name may change the field number, and that
    // must reach the new item without changing the caller's location.
    MethodLocation lookup = location;
    qshort found = 0;
    switch (operation) {
    case kAttrValue: {
        tNotationItem* group = call.item ? call.item->findUp(attribute, attribute) : nullptr;
        // The group belongs to the chain under evaluation and is only lent to the result. It is
        // valid no longer than that chain, unless the value is given its own copy.
        if (group)
            setItemReference(result, group, false);
        else
            setEmptyItemReference(result);
        return;
    }
    case kAttrFindByName:
        // A detail of 0 means that the search is really run. With another detail the request is
        // about the finder itself, so nothing is looked up, the parameters are not evaluated, and
        // the defaults further down answer.
        if (detail == 0) {
            fldval parameter;
            call.parameter(1, parameter);
            const std::vector<qchar> name = textOfValue(parameter);
            if (scope == kScopeInstance) {
                qshort fieldNumber = 0;
                if (instanceVariableByName(lookup, name, found, fieldNumber))
                    lookup.fieldNumber = fieldNumber;
                else
                    found = 0;
            } else if (scope == kScopeEventParameter) {
                // The parameters of the thread's event, by their names.
                found = eventParameterByName(lookup, name);
            } else {
                found = columnByName(lookup, scope, name);
            }
        }
        break;
    case kAttrFindByNumber:
        if (detail == 0) {
            fldval parameter;
            call.parameter(1, parameter);
            const qlong number = parameter.getLong();
            // The range is checked before narrowing, so 65537 cannot turn into variable 1. Whether
            // the scope has a variable of that number is not checked here.
            if (number >= 1 && number <= kMaxVariableNumber)
                found = static_cast<qshort>(number);
        }
        break;
    case kAttrFirst:
        if (detail == 0)
            found = nextNamedColumn(lookup, scope, 0);
        break;
    case kAttrNext:
        if (detail == 0) {
            fldval holder;
            // The holder must stay in scope while the item is used, since the item is only
            // borrowed from it. A parameter that is no variable item finds nothing, which ends an
            // iteration.
            tNotationItem* previous = call.parameterItem(1, holder);
            if (previous && previous->kind == kItemVariable)
                found = nextNamedColumn(lookup, scope, static_cast<tVariableItem*>(previous)->number);
        }
        break;
    default:
        break;
    }
    if (found > 0) {
        tNotationItem* group = call.item ? call.item->findUp(attribute, attribute) : nullptr;
        // The new variable item will own its parent and destroy it along with itself, so it gets a
        // clone and the evaluated chain stays intact.
        tNotationItem* parent = deepClone(group ? group : call.item);
        tNotationItem* variable = makeVariableItem(lookup, scope, found, parent, 0);
        if (variable) {
            // The flag goes into the header of the step when the path is written, and so records
            // how the variable was reached.
            if (operation == kAttrFindByNumber)
                variable->reachedByNumber = 1;
            setItemReference(result, variable, true);
            return;
        }
        destroyItem(parent);
    }
    // The group's defaults.
    if ((detail == kAttrType || detail == kAttrSubtype || detail == kAttrLength) && operation >= 40
        && operation <= 48) {
        // Asks for the type of what a finder returns. It is known without running the finder: an
        // item reference to a variable item.
        reportTypeAttribute(detail, fftItemReference, kItemVariable, 0, result);
        return;
    }
    if ((operation == kAttrType || operation == kAttrSubtype || operation == kAttrLength) && detail == 0) {
        // The type of the group itself, which is also an item reference but without an item kind
        // as subtype.
        reportTypeAttribute(operation, fftItemReference, 0, 0, result);
        return;
    }
    if (detail == kAttrCanAssign && operation >= 40 && operation <= 49) {
        const bool finder = operation == kAttrFindByName || operation == kAttrFindByNumber || operation == kAttrFirst
            || operation == kAttrNext;
        // Among the operation codes 40 to 49, only the four finders answer true.
        result.reset();
        setBooleanValue(result, finder);
        return;
    }
    call.item->evaluateGeneric(attribute, operation, detail, call, result);
}

// ---------------------------------------------------------------- variable item

tVariableItem::tVariableItem(const MethodLocation& where, qlong variableScope, qshort variableNumber)
    : tNotationItem(kItemVariable, 0)
    , location(where)
    , scope(variableScope)
    , number(variableNumber)
{
}

// Builds the reference anew from the item's fields, without path bytes, so reading and assigning
// go straight to the variable.
tVarRef tVariableItem::reference() const
{
    tVarRef reference;
    reference.location = location;
    reference.scope = scope;
    reference.column = number;
    return reference;
}

// The copy names the same variable and does not copy its value. The temporary flag is no
// constructor argument and has to be carried over by hand.
tNotationItem* tVariableItem::clone(qlong* serialOut) const
{
    auto* copy = new (std::nothrow) tVariableItem(location, scope, number);
    if (copy)
        copy->temporary = temporary;
    return finishClone(copy, serialOut);
}

bool tVariableItem::equals(qbyte, tNotationItem& other)
{
    if (other.kind != kind)
        return false;
    auto& theirs = static_cast<tVariableItem&>(other);
    if (theirs.scope != scope || theirs.number != number)
        return false;
    // Scope and number alone do not identify every variable. Locals must also share the frame, so
    // variable 1 in two frames is two variables; instance variables must share the form and the
    // field number. For the other scopes, scope and number are enough.
    switch (scope) {
    case kScopeLocal:
        return theirs.location.frame == location.frame;
    case kScopeInstance:
        return notationFormOf(theirs.location.form, theirs.location.object)
            == notationFormOf(location.form, location.object)
            && theirs.location.fieldNumber == location.fieldNumber;
    default:
        return true;
    }
}

// The checks run from the location to the written path, and the outputs are set only after all
// have passed. Each output pointer may be null.
bool tVariableItem::asVariable(bool checkLocation, bool noOuter, bool strict, const MethodLocation* where,
    MethodLocation* outLocation, qlong* outScope, qshort* outNumber)
{
    if (checkLocation && where) {
        if (scope == kScopeLocal && where->frame != location.frame)
            return false;
        if (scope == kScopeInstance
            && notationFormOf(where->form, where->object) != notationFormOf(location.form, location.object))
            return false;
    }
    if (number <= 0)
        return false;
    // A strict caller wants a variable that scope and number can stand for alone, which rules out
    // the task scope and temporary items.
    if (strict && (scope == kScopeTask || temporary))
        return false;
    if (noOuter) {
        // Fails as soon as one step above was written out in the notation; steps marked implicit
        // do not count.
        for (tNotationItem* up = validParent(); up; up = up->validParent())
            if (!up->implicitStep)
                return false;
    }
    if (outLocation)
        *outLocation = location;
    if (outScope)
        *outScope = scope;
    if (outNumber)
        *outNumber = number;
    return true;
}

// Takes the location from the item that the variable refers to. Without such an item the location
// stays cleared, and the call succeeds only for a flag of 0.
bool tVariableItem::fillLocation(MethodLocation* where, qbyte flag)
{
    if (!where)
        return true;
    *where = MethodLocation {};
    fldval holder;
    if (tNotationItem* held = heldItemOfVariable(*this, location, holder))
        return held->fillLocation(where, flag);
    return flag == 0;
}

void tVariableItem::text(const MethodLocation& where, fldval& result, qbyte& hasName, qbyte& computed, qbyte)
{
    tItemCall call;
    call.item = this;
    call.location = &where;
    // With flag 0 the evaluation follows an item reference, so for a variable that holds an item
    // the text is the name of that item and not of the variable.
    call.flag = 0;
    result.reset();
    evaluate(kAttrName, 0, 0, call, result);
    hasName = 1;
    computed = 0;
}

bool tVariableItem::writeStep(const MethodLocation& where, qlong capacity, qbyte* buffer, qlong& position)
{
    // An ordinary variable is written by its number, which saves the name lookup when the path is
    // read back. An item with an id, of the task scope or a temporary one is written as the base
    // class does it.
    if (id == 0 && scope != kScopeTask && !temporary)
        return writeNumberStep(capacity, buffer, position, 3, implicitStep, reachedByNumber, number, false);
    return tNotationItem::writeStep(where, capacity, buffer, position);
}

// The item answered is borrowed from holder, which must stay alive and unchanged while the item is
// used. References stored as path bytes become items on the way.
tNotationItem* heldItemOfVariable(tNotationItem& variable, const MethodLocation&, fldval& holder)
{
    if (variable.kind != kItemVariable)
        return nullptr;
    auto& item = static_cast<tVariableItem&>(variable);
    if (item.temporary)
        return nullptr;
    item.reference().read(holder);
    materializeItemReference(holder, item.location);
    tNotationItem* held = itemOfValue(holder);
    // A variable that holds a reference to itself is not followed.
    return held == &variable ? nullptr : held;
}

void tVariableItem::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    const tVarRef variable = reference();
    // The variable is read once: a variable reached through another one's
    // reference would otherwise be read again for every level of the chain
    // above it.
    fldval holder;
    bool haveValue = false;
    tNotationItem* held = nullptr;
    // Counts for as long as this evaluation runs, including the nested ones it starts below. Two
    // variables that refer to each other therefore stop being followed once the bound is reached.
    const ReferenceFollow follow;
    // With any other flag the request is about the variable itself, and what it refers to is not
    // looked at.
    if (call.flag == 0 && !temporary && follow.allowed()) {
        // A variable whose own cell holds a list refers to no item: it is
        // not read (copied) only to find that out.
        const fldval* cell = variable.cellInPlace();
        if (!cell || cell->type != fftList) {
            held = heldItemOfVariable(*this, *call.location, holder);
            haveValue = true;
        }
    }
    // Reads the variable only if the search for a held item has not done so already, and then no
    // more than once. A list skipped above is thus read only when a branch needs its value.
    const auto currentValue = [&]() -> fldval& {
        if (!haveValue) {
            variable.read(holder);
            haveValue = true;
        }
        return holder;
    };
    switch (attribute) {
    case kAttrValue:
        if (operation == kOperationRead && !call.called()) {
            result.reset();
            // The holder goes away on return, so the result must not keep pointing at its data.
            result.assignRef(currentValue());
            result.makeOwnCopy();
            return;
        }
        break;
    case kAttrName:
        // Only an item without an id gives the variable's name here; one with an id goes on to the
        // list, the held item or the generic attributes.
        if (operation == kOperationRead && id == 0) {
            if (held) {
                qbyte hasName = 0;
                qbyte computed = 0;
                held->text(*call.location, result, hasName, computed, 0);
                return;
            }
            str255 name;
            qshort column = number;
            if (scope == kScopeInstance && location.fieldNumber > 0)
                column = TULB_GetCrbXn(location.form, location.object, location.fieldNumber, number);
            columnName(location, scope, column, name);
            setTextValue(result, name.chars(), name.length());
            return;
        }
        break;
    case kAttrType:
    case kAttrSubtype:
    case kAttrLength:
        if (operation == kOperationRead && !held) {
            // Without a held item the type is that of the current value. With one, the request
            // goes on to that item further down, so that its type is reported and not that of the
            // reference.
            fldval& read = currentValue();
            reportTypeAttribute(attribute, read.type, read.subtype, read.getCharLen(), result);
            return;
        }
        break;
    case kAttrAssign:
        if (operation == kOperationRead) {
            fldval value;
            call.parameter(1, value);
            // There is no test for a held item here: the value goes to the variable and not to the
            // item it refers to.
            variable.assign(value);
            result.reset();
            setBooleanValue(result, true);
            return;
        }
        break;
    case kAttrAssignable:
        if (operation == kOperationRead && !held) {
            result.reset();
            // Everything but a constant can be assigned; a held item answers for itself below.
            setBooleanValue(result, scope != kScopeConstant);
            return;
        }
        break;
    case kAttrGroup:
    case kAttrNumber:
        if (operation == kAttrCanAssign && detail == 0 && !held) {
            result.reset();
            setBooleanValue(result, true);
            return;
        }
        if (operation == kOperationRead && detail == 0 && !held) {
            result.reset();
            if (attribute == kAttrNumber) {
                result.setLong(number);
                return;
            }
            const qshort groupId = groupIdOfScope(scope);
            tNotationItem* group = groupId ? findUp(groupId, groupId) : nullptr;
            // A group found in the item's own chain is lent to the result and stays owned by the
            // chain.
            if (group) {
                setItemReference(result, group, false);
                return;
            }
            // With no group in the chain, a throwaway variable item is made just for the parent
            // steps that makeVariableItem builds. They must be detached before the item is
            // destroyed, because destroying an item takes its parents with it. The result then
            // owns them.
            tNotationItem* made = makeVariableItem(location, scope, number, nullptr, 0);
            tNotationItem* madeGroup = made ? made->detachParent() : nullptr;
            destroyItem(made);
            setItemReference(result, madeGroup, true);
            return;
        }
        break;
    default:
        break;
    }
    // A list variable's list answers first.
    if (listEvaluate(*this, attribute, operation, detail, call, result))
        return;
    if (held) {
        // Continues the request on the held item as if its path had been written out. Each nonzero
        // id of attribute, operation and detail becomes one more step, so 12, 0, 0 adds a single
        // step. The steps are hung on a clone, since the held item belongs to the holder.
        tNotationItem* path = deepClone(held);
        for (qshort childId : { attribute, operation, detail }) {
            if (!path || childId == 0)
                continue;
            tNotationItem* next = path->child(*call.location, childId);
            if (!next) {
                // The failed step took nothing over, so the chain built so far is still ours to
                // free. The null path then leads to the empty character answer below.
                destroyItem(path);
                path = nullptr;
                break;
            }
            path = next;
        }
        if (!path) {
            setEmptyCharacter(result);
            return;
        }
        // The parameters are handed on as they came, so a call stays a call and a read stays a
        // read.
        notationGet(
            path, *call.location, call.wantedType, call.wantedSubtype, call.parameters, call.count, result, call.flag);
        destroyItem(path);
        return;
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}

tNotationItem* makeVariableItem(
    const MethodLocation& location, qlong scope, qshort number, tNotationItem* parent, qshort id)
{
    // Without a parent the steps in front of the variable are made up: a local gets the root and
    // its group, an instance variable its form and its group. A scope without a group, or an
    // instance variable without a form, is placed below a bare root.
    if (!parent) {
        const qshort groupId = groupIdOfScope(scope);
        tNotationItem* base = nullptr;
        if (scope == kScopeInstance) {
            tTULBform* form = location.form ? notationFormOf(location.form, location.object) : nullptr;
            base = form ? makeFormObjectItem(form, nullptr, 0, nullptr, kAttrThisForm) : nullptr;
        } else if (groupId) {
            base = makeRootItem(0);
        }
        if (base && groupId) {
            parent = base->child(location, groupId);
            if (!parent) {
                // The group step was not made, so nothing owns the base yet and it has to be freed
                // here.
                destroyItem(base);
                return nullptr;
            }
            // The group was not named by any written notation, and the flag lets asVariable and
            // the path's step header tell it from a written step.
            parent->implicitStep = 1;
        } else {
            destroyItem(base);
            parent = makeRootItem(0);
        }
        if (!parent)
            return nullptr;
    }
    auto* item = new (std::nothrow) tVariableItem(location, scope, number);
    if (!item) {
        destroyItem(parent);
        return nullptr;
    }
    item->id = id;
    item->setParent(parent, false);
    return item;
}

// Locals are searched first, so a local hides an instance variable of the same name. Event
// parameters are not searched. The caller owns the item; null means that no variable has the name.
tNotationItem* findVariableByName(const MethodLocation& location, fldval& name)
{
    const std::vector<qchar> text = textOfValue(name);
    if (const qshort column = columnByName(location, kScopeLocal, text))
        return makeVariableItem(location, kScopeLocal, column, nullptr, 0);
    MethodLocation lookup = location;
    qshort number = 0;
    qshort fieldNumber = 0;
    if (instanceVariableByName(lookup, text, number, fieldNumber)) {
        // The number is only meaningful together with the field number it was found under, so the
        // item must carry both.
        lookup.fieldNumber = fieldNumber;
        return makeVariableItem(lookup, kScopeInstance, number, nullptr, 0);
    }
    return nullptr;
}

bool instanceVariableNamed(
    const MethodLocation& location, const std::u32string& name, qshort& number, qshort& fieldNumber)
{
    const std::vector<qchar> text(name.begin(), name.end());
    return instanceVariableByName(location, text, number, fieldNumber);
}

qshort eventParameterNamed(const MethodLocation& location, const std::u32string& name)
{
    const std::vector<qchar> text(name.begin(), name.end());
    return eventParameterByName(location, text);
}

// Tells only whether the variable exists; its number is dropped.
bool formHasInstanceVariable(tNotationItem& formItem, const MethodLocation& location, const std::vector<qchar>& name)
{
    MethodLocation lookup = location;
    if (formItem.kind == kItemFormObject) {
        // For a form object item the search runs on that item's form and not on the caller's. The
        // object is cleared because it belongs to the caller's location. For other items the
        // location is used as it is.
        lookup.form = formObjectForm(formItem);
        lookup.object = nullptr;
    }
    qshort number = 0;
    qshort fieldNumber = 0;
    return instanceVariableByName(lookup, name, number, fieldNumber);
}
