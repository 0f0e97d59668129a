/*
 * Makes a form, or an object on a form, usable as a step in a notation path, and passes reads,
 * assignments and calls on it to the host. evaluate is the main entry: it tries a client method
 * first, then checks that the form and object still exist, then handles the attribute itself or
 * through propertyAccess, and leaves the rest to evaluateGeneric. formObjectMemberAccess takes a
 * similar route for members given by name. All host calls go through the shared table s_host,
 * whose entries are tested for null before use, so a partly filled table works too. Items keep
 * bare form and object pointers, which is why the existence check has to come before the property
 * and method calls.
 */
#include "notation/notation_form.h"

#include "notation/notation_calls.h"
#include "notation/notation_root.h"
#include "notation/notation_steps.h"
#include <memory>

#include "tulbmain/cset.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_notation.h"

namespace {

// Attributes of the form instance.
enum : qshort {
    kAttrIsForm = 132,
    // evaluate answers false to a read of this attribute and the next, for forms and objects
    // alike.
    kAttrFalse1 = 323,
    kAttrFalse2 = 324,
    kAttrRedraw = 327,
    kAttrCommsTimeout = 946,
    kAttrSetCurrentField = 959,
    kAttrMessage = 960,
    kAttrRedirect = 964,
};

// The shortest communications time-out, in seconds.
constexpr qlong kMinimumTimeout = 60;

// The reset drops whatever an earlier step left in value before the boolean goes in.
void setBoolean(fldval& value, bool on)
{
    value.reset();
    setBooleanValue(value, on);
}

bool defaultAlive(tTULBform* form, tTULBobj* object)
{
    // A form counts as alive when the lookup returns the very same pointer; an object does when
    // some form is found for it.
    if (!form || TULB_GetForm(form, nullptr) != form)
        return false;
    return !object || TULB_GetForm(nullptr, object) != nullptr;
}

void defaultObjectName(tTULBobj* object, strxxx& out)
{
    fldval name;
    // When the property cannot be read, out keeps what it had, so callers pass in an empty string.
    if (TULB_GetProperty(nullptr, object, 1, nullptr, &name))
        name.getText(out, qfalse);
}

void defaultCachePath(strxxx& out)
{
    TULB_getCachePath(&out);
}

NotationHost defaultHost()
{
    // Value initialisation leaves any entry not assigned below null, which the callers treat as
    // not available.
    NotationHost host {};
    host.alive = defaultAlive;
    host.getForm = TULB_GetForm;
    host.getCForm = TULB_GetCForm;
    host.parentObject = TULB_GetParentObject;
    host.nextObject = TULB_NextObject;
    host.findObject = TULB_FindObject;
    host.objectName = defaultObjectName;
    host.getProperty = TULB_GetProperty;
    host.setProperty = TULB_SetProperty;
    host.callMethod = TULB_CallMethod;
    host.findIvarName = TULB_FindIvarName;
    host.redraw = TULB_Redraw;
    host.getCurField = TULB_GetCurField;
    host.setCurField = TULB_SetCurField;
    host.getCommsTimeout = TULB_GetCommsTimeout;
    host.setCommsTimeout = TULB_SetCommsTimeout;
    host.showMessage = TULB_ShowMessage;
    host.redirect = TULB_RedirectClient;
    host.cachePath = defaultCachePath;
    host.claimSection = TULB_ClaimCriticalSection;
    host.releaseSection = TULB_ReleaseCriticalSection;
    return host;
}

// One table for the whole program; notationHost hands it out by reference, so a change there takes
// effect on the next call made here.
NotationHost s_host = defaultHost();

void toStr(const std::vector<qchar>& chars, str255& out)
{
    // A str255 takes 255 characters, so a longer text is cut: of 300 characters the first 255 are
    // kept.
    const auto n = static_cast<qshort>(chars.size() > 255 ? 255 : chars.size());
    out.set(chars.data(), n, kCsetText);
}

// The integer a long integer (type 35) stands for, in place.
void integerFromConstant(fldval& value)
{
    if (value.type == fftConstant)
        value.conv(fftInteger, 0);
}

} // namespace

// Entries can be replaced one at a time through this reference; resetNotationHost puts the
// defaults back.
NotationHost& notationHost()
{
    return s_host;
}

void resetNotationHost()
{
    s_host = defaultHost();
}

// ---------------------------------------------------------------- the item

tFormObjectItem::tFormObjectItem(tTULBform* itemForm, tTULBobj* itemObject, qshort itemLevel)
    : tNotationItem(kItemFormObject, 0)
    , form(itemForm)
    , object(itemObject)
    , level(itemLevel)
{
}

// The copy points to the same form and object; neither of them is duplicated.
tNotationItem* tFormObjectItem::clone(qlong* serialOut) const
{
    return finishClone(new (std::nothrow) tFormObjectItem(form, object, level), serialOut);
}

// The stored pointer may outlast the form, so callers ask here before using it. Without an alive
// entry in the host, every form counts as gone.
tTULBform* tFormObjectItem::liveForm() const
{
    if (!form || !s_host.alive || !s_host.alive(form, nullptr))
        return nullptr;
    return form;
}

// An item for the form itself has no object that could vanish, so it passes; liveForm has to be
// asked separately.
bool tFormObjectItem::objectAlive() const
{
    return !object || (s_host.alive && s_host.alive(form, object));
}

// A null location only asks whether the item can give one, and is answered without an existence
// check. When the form or object is gone, false is returned before location is touched.
bool tFormObjectItem::fillLocation(MethodLocation* location, qbyte flag)
{
    if (flag)
        return false;
    if (!location)
        return true;
    if (!liveForm() || !objectAlive())
        return false;
    *location = MethodLocation {};
    location->form = form;
    location->object = object;
    location->fieldNumber = level;
    return true;
}

void tFormObjectItem::text(const MethodLocation& location, fldval& result, qbyte& hasName, qbyte& computed, qbyte flag)
{
    // Only an object step with identifier 0 is shown by its object's name; form steps and steps
    // with an identifier use the general text.
    if (id != 0 || !object) {
        tNotationItem::text(location, result, hasName, computed, flag);
        return;
    }
    str255 name;
    // If the object is gone the name stays empty, yet the step still reports that it has one.
    if (s_host.objectName && liveForm() && objectAlive())
        s_host.objectName(object, name);
    setTextValue(result, name.chars(), name.length());
    hasName = 1;
    computed = 1;
}

bool tFormObjectItem::writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position)
{
    // A step with an identifier is written as such. The others become name steps of kind 1, which
    // notationFromBytes looks up by name again when it reads them.
    if (id != 0)
        return tNotationItem::writeStep(location, capacity, buffer, position);
    fldval name;
    qbyte hasName = 0;
    qbyte computed = 0;
    text(location, name, hasName, computed, 0);
    return writeTextStep(capacity, buffer, position, 1, implicitStep, reachedByNumber, name);
}

// Reads, assigns or asks about a property by number, or by name when name is given. It does not
// check that the form exists; evaluate and formObjectMemberAccess do so before they call it. False
// means not handled, and result is then untouched.
bool tFormObjectItem::propertyAccess(
    qshort attribute, qshort operation, qshort detail, const std::vector<qchar>* name, tItemCall& call, fldval& result)
{
    if (detail != 0)
        return false;
    fldval nameValue;
    if (name)
        setTextValue(nameValue, name->data(), static_cast<qlong>(name->size()));
    fldval* namePointer = name ? &nameValue : nullptr;
    switch (operation) {
    case 0: {
        fldval answer;
        if (s_host.getProperty && s_host.getProperty(form, object, attribute, namePointer, &answer)) {
            result.reset();
            result.assign(answer);
            return true;
        }
        // What is not a property may be a method of the object with the same number or name, so
        // that is tried next.
        return callObjectMethod(attribute, namePointer, call, result);
    }
    case kAttrAssign: {
        fldval value;
        call.parameter(1, value);
        integerFromConstant(value);
        const bool set = s_host.setProperty && s_host.setProperty(form, object, attribute, namePointer, &value);
        // A refused assignment still counts as handled: the failure is reported as a false result,
        // and the evaluation does not go on to the general rules.
        setBoolean(result, set);
        return true;
    }
    case kAttrAssignable:
        // The host is not asked here; the answer is the same for every attribute.
        setBoolean(result, true);
        return true;
    default:
        return false;
    }
}

bool tFormObjectItem::callObjectMethod(qshort number, fldval* name, tItemCall& call, fldval& result)
{
    if (!s_host.callMethod)
        return false;
    // One entry per parameter, each with a copy of its value (a long
    // integer as an integer); without parameters one entry with an empty
    // value.
    const qlong count = call.parameterCount();
    // A call without parameters still gets one entry, holding an empty character value.
    const qlong entries = count > 0 ? count : 1;
    // Sized in full at the start, because the entries point to each other through next and growing
    // the vector would move them.
    std::vector<tag_EXTParamInfo> chain(static_cast<size_t>(entries));
    // Owns the values that the entries point to, and must live until the changed parameters have
    // been copied back.
    std::vector<std::unique_ptr<fldval>> values;
    for (qlong n = 1; n <= entries; ++n) {
        auto value = std::make_unique<fldval>();
        if (count > 0) {
            call.parameter(n, *value);
            integerFromConstant(*value);
        } else {
            value->setEmpty(fftCharacter, 0);
        }
        tag_EXTParamInfo& entry = chain[static_cast<size_t>(n - 1)];
        entry = tag_EXTParamInfo {};
        entry.value = value.get();
        entry.type = value->type;
        // The number field is one byte, so parameters beyond 255 all carry 255; their order in the
        // chain still tells them apart.
        entry.number = static_cast<qbyte>(n > 255 ? 255 : n);
        entry.next = n < entries ? &chain[static_cast<size_t>(n)] : nullptr;
        values.push_back(std::move(value));
    }
    fldval answer;
    // When the method is refused, neither result nor any variable has been changed.
    if (!s_host.callMethod(form, object, number, name, chain.data(), &answer))
        return false;
    // Parameters the method changed go back into the variables they came
    // from.
    for (qlong n = 1; n <= count; ++n) {
        const tag_EXTParamInfo& entry = chain[static_cast<size_t>(n - 1)];
        // The loop runs to count and not to entries, so the empty placeholder of a call without
        // parameters is never written back.
        if (!(entry.owner & kECOparamChanged) || !entry.value)
            continue;
        tVarRef reference;
        // A parameter that was an expression has no variable behind it, and a change to it is
        // dropped.
        if (call.parameterReference(n, reference))
            reference.assign(*entry.value);
    }
    result.reset();
    result.assign(answer);
    return true;
}

// Answers for the two object groups. A plain read gives the group itself, the find and walk
// operations give an object item, and whatever finds nothing falls through to the type answers and
// then to evaluateGeneric.
void tFormObjectItem::objectsGroup(qshort group, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    const bool clientOnly = group == kAttrClientObjects;
    // When the path being evaluated already contains the group step, it is reused so that the
    // answer keeps the path as it was given.
    tNotationItem* groupStep = call.item ? call.item->findUp(group, group) : nullptr;
    if (operation == kOperationRead && detail == 0) {
        if (groupStep) {
            // This step belongs to the path under evaluation, so the result only refers to it; the
            // step made below is handed over instead.
            setItemReference(result, groupStep, false);
            return;
        }
        // With no group step in the path, one is made under a copy of this item. If that fails the
        // copy has no other owner and is destroyed here.
        tNotationItem* copy = deepClone(this);
        tNotationItem* made = copy ? copy->child(*call.location, group) : nullptr;
        if (!made)
            destroyItem(copy);
        setItemReference(result, made, true);
        return;
    }
    tTULBobj* found = nullptr;
    if (detail == 0) {
        switch (operation) {
        case kAttrFindByName:
            // The client group offers no search by name; found stays null and the general answer
            // follows.
            if (!clientOnly && s_host.findObject) {
                fldval parameter;
                call.parameter(1, parameter);
                str255 name;
                toStr(textOfValue(parameter), name);
                found = s_host.findObject(form, level, 0, &name);
            }
            break;
        case kAttrFindByNumber:
            if (s_host.findObject) {
                fldval parameter;
                call.parameter(1, parameter);
                found = s_host.findObject(form, level, parameter.getLong(), nullptr);
            }
            break;
        case kAttrFirst:
            // The second argument, 1 or 0, tells the host whether to walk the client objects only.
            // Both walk operations must pass the same choice, or a loop would change lists midway.
            if (s_host.nextObject)
                found = s_host.nextObject(form, clientOnly ? 1 : 0, nullptr);
            break;
        case kAttrNext: {
            fldval holder;
            tNotationItem* previous = call.parameterItem(1, holder);
            // The walk goes on only from an object item of the same form; anything else ends it
            // with nothing found.
            if (previous && previous->kind == kItemFormObject && s_host.nextObject) {
                auto* previousObject = static_cast<tFormObjectItem*>(previous);
                if (previousObject->object && previousObject->form == form)
                    found = s_host.nextObject(form, clientOnly ? 1 : 0, previousObject->object);
            }
            break;
        }
        default:
            break;
        }
        // On an object item only its children count.
        if (found && object && (operation == kAttrFindByName || operation == kAttrFindByNumber)
            && (!s_host.parentObject || s_host.parentObject(found) != object))
            found = nullptr;
    }
    if (found) {
        tNotationItem* chain = nullptr;
        if (groupStep) {
            // The result gets its own copy of the path, since the step in the evaluated path does
            // not belong to it.
            chain = deepClone(groupStep);
        } else {
            tNotationItem* copy = deepClone(this);
            chain = copy ? copy->child(*call.location, group) : nullptr;
            if (!chain)
                destroyItem(copy);
        }
        tNotationItem* item = chain ? makeFormObjectItem(form, found, 0, chain, 0) : nullptr;
        if (item) {
            // Keeps a record of how the object was reached; writeStep later passes this flag into
            // the step header.
            if (operation == kAttrFindByNumber)
                item->reachedByNumber = 1;
            setItemReference(result, item, true);
            return;
        }
        destroyItem(chain);
    }
    // The group's defaults.
    if ((operation == kAttrType || operation == kAttrSubtype || operation == kAttrLength) && detail == 0) {
        reportTypeAttribute(operation, fftItemReference, 0, 0, result);
        return;
    }
    if ((detail == kAttrType || detail == kAttrSubtype || detail == kAttrLength) && operation >= 40
        && operation <= 48) {
        reportTypeAttribute(detail, fftItemReference, kItemFormObject, 0, result);
        return;
    }
    // Within 40 to 49 only the two finds, first and next answer true; the other numbers answer
    // false and do not reach the general rules.
    if (detail == kAttrCanAssign && operation >= 40 && operation <= 49) {
        setBoolean(result,
            operation == kAttrFindByName || operation == kAttrFindByNumber || operation == kAttrFirst
                || operation == kAttrNext);
        return;
    }
    evaluateGeneric(group, operation, detail, call, result);
}

void tFormObjectItem::evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result)
{
    // The client method comes first, so a method of the form takes precedence over the built-in
    // attributes below.
    if (notationClientMethod(*this, attribute, operation, detail, nullptr, call, result))
        return;
    // Once the form or object is gone no host function may be given its pointer, so only the
    // general answers remain.
    if (!liveForm() || !objectAlive()) {
        evaluateGeneric(attribute, operation, detail, call, result);
        return;
    }
    const MethodLocation& location = *call.location;
    switch (attribute) {
    case kAttrValue:
        if (operation == kOperationRead) {
            // An object item is made without a parent, which makes makeFormObjectItem build the
            // full path from the form; a form item keeps its identifier.
            setItemReference(result, makeFormObjectItem(form, object, level, nullptr, object ? 0 : id), true);
            return;
        }
        break;
    case kAttrName:
        // A plain read takes the short way through objectName. Assignments, and the name of the
        // form itself, go through the property functions.
        if (object && operation == kOperationRead && detail == 0 && s_host.objectName) {
            str255 name;
            s_host.objectName(object, name);
            setTextValue(result, name.chars(), name.length());
            return;
        }
        if (propertyAccess(attribute, operation, detail, nullptr, call, result))
            return;
        break;
    case 2:
    case 3:
        if (propertyAccess(attribute, operation, detail, nullptr, call, result))
            return;
        break;
    case kAttrType:
    case kAttrSubtype:
    case kAttrLength:
        if (operation == kOperationRead) {
            reportTypeAttribute(attribute, fftItemReference, kItemFormObject, 0, result);
            return;
        }
        break;
    case kAttrGroup:
        if (operation == kOperationRead && object) {
            // The group of an object is rebuilt from its form rather than taken from the path, so
            // it does not depend on how the object was reached.
            tNotationItem* formItem = makeFormObjectItem(form, nullptr, 0, nullptr, kAttrThisForm);
            tNotationItem* made = formItem ? formItem->child(location, kAttrObjects) : nullptr;
            if (!made)
                destroyItem(formItem);
            setItemReference(result, made, true);
            return;
        }
        break;
    case kAttrFindByName:
        // On the form itself a name means an instance variable, not an object; objects are found
        // through their group.
        if (detail == 0 && !object) {
            if (operation == kOperationRead) {
                fldval parameter;
                call.parameter(1, parameter);
                const std::vector<qchar> name = textOfValue(parameter);
                str255 text;
                toStr(name, text);
                qshort number = 0;
                qshort scope = 0;
                // Both a successful lookup and a number above 0 are needed. The scope that comes
                // back becomes the field number of the variable's location.
                if (!name.empty() && s_host.findIvarName
                    && s_host.findIvarName(form, nullptr, &text, level, &number, &scope) && number > 0) {
                    MethodLocation where;
                    where.form = form;
                    where.fieldNumber = scope;
                    setItemReference(result, makeVariableItem(where, kScopeInstance, number, nullptr, 0), true);
                } else {
                    // An unknown or empty name gives an empty reference, which ends the evaluation
                    // here without trying the general rules.
                    setEmptyItemReference(result);
                }
                return;
            }
            if (operation == kAttrCanAssign) {
                setBoolean(result, true);
                return;
            }
        }
        break;
    case kAttrIsForm:
        if (operation == kOperationRead) {
            setBoolean(result, true);
            return;
        }
        break;
    case kAttrInstanceVariables:
        if (!object) {
            // The variables belong to the form, so the location is redirected to this item's form
            // and level and carries no object, whatever the caller's own location was.
            MethodLocation where = location;
            where.form = form;
            where.object = nullptr;
            where.fieldNumber = level;
            groupEvaluate(where, kScopeInstance, attribute, operation, detail, call, result);
            return;
        }
        break;
    case kAttrObjects:
    case kAttrClientObjects:
        // A form answers for both groups. An object answers only for the two finds in the objects
        // group, where objectsGroup accepts nothing but its direct children.
        if (!object
            || (attribute == kAttrObjects && (operation == kAttrFindByName || operation == kAttrFindByNumber))) {
            objectsGroup(attribute, operation, detail, call, result);
            return;
        }
        break;
    case kAttrFalse1:
    case kAttrFalse2:
        if (operation == kOperationRead) {
            setBoolean(result, false);
            return;
        }
        break;
    case kAttrRedraw:
        if (operation == kOperationRead) {
            const qlong count = call.parameterCount();
            // Without parameters the contents are redrawn and the window is not. The parameters 0
            // and 1 reverse both, and a single parameter changes only the first.
            bool contents = true;
            bool window = false;
            if (count >= 1) {
                fldval first;
                call.parameter(1, first);
                contents = first.getLong() != 0;
            }
            if (count >= 2) {
                fldval second;
                call.parameter(2, second);
                window = second.getLong() != 0;
            }
            if (s_host.redraw)
                s_host.redraw(form, object, contents ? 1 : 0, window ? 1 : 0);
            setBoolean(result, true);
            return;
        }
        break;
    case kAttrCommsTimeout:
        if (detail == 0) {
            if (operation == kOperationRead) {
                result.reset();
                // Without a host function the read gives the minimum of 60.
                result.setLong(s_host.getCommsTimeout ? s_host.getCommsTimeout(form) : kMinimumTimeout);
                return;
            }
            if (operation == kAttrAssign) {
                fldval value;
                call.parameter(1, value);
                qlong seconds = value.getLong();
                // Shorter times are raised and not refused: assigning 10 sets 60, while 90 is
                // passed on as it is. The answer is true in both cases.
                if (seconds < kMinimumTimeout)
                    seconds = kMinimumTimeout;
                if (s_host.setCommsTimeout)
                    s_host.setCommsTimeout(form, seconds);
                setBoolean(result, true);
                return;
            }
            if (operation == kAttrAssignable) {
                setBoolean(result, true);
                return;
            }
        }
        break;
    case kAttrSetCurrentField:
        if (operation == kOperationRead && !object) {
            fldval parameter;
            call.parameter(1, parameter);
            tTULBobj* target = nullptr;
            if (s_host.findObject) {
                // Text is looked up as an object name and an integer as an object number. Any
                // other type leaves target null, and the result is false.
                if (parameter.type == fftCharacter) {
                    str255 name;
                    toStr(textOfValue(parameter), name);
                    target = s_host.findObject(form, level, 0, &name);
                } else if (parameter.type == fftInteger || parameter.type == fftLongInteger) {
                    target = s_host.findObject(form, level, parameter.getLong(), nullptr);
                }
            }
            setBoolean(result, target && s_host.setCurField && s_host.setCurField(form, target));
            return;
        }
        break;
    case kAttrMessage:
        if (operation == kOperationRead) {
            fldval text;
            call.parameter(1, text);
            fldval title;
            // The title is optional; without a second parameter it stays empty.
            if (call.parameterCount() >= 2)
                call.parameter(2, title);
            str255 textString;
            str255 titleString;
            toStr(textOfValue(text), textString);
            toStr(textOfValue(title), titleString);
            // The critical section is given up while the message is shown, so that other threads
            // are not held up by it, and claimed again before the evaluation goes on. The two
            // calls have to stay paired around showMessage.
            if (s_host.releaseSection)
                s_host.releaseSection();
            if (s_host.showMessage)
                s_host.showMessage(form, &titleString, &textString);
            if (s_host.claimSection)
                s_host.claimSection(form);
            setBoolean(result, true);
            return;
        }
        break;
    case kAttrRedirect:
        if (operation == kOperationRead) {
            std::vector<qchar> texts[3];
            for (int i = 0; i < 3; ++i) {
                fldval parameter;
                call.parameter(i + 1, parameter);
                // The host gets plain character pointers, so each text that is not empty is given
                // a closing zero after escaping. An empty one is passed as null. The vectors must
                // stay in scope until redirect returns.
                texts[i] = escapeRedirectText(textOfValue(parameter));
                if (!texts[i].empty())
                    texts[i].push_back(0);
            }
            if (s_host.redirect)
                s_host.redirect(form, texts[0].empty() ? nullptr : texts[0].data(),
                    texts[1].empty() ? nullptr : texts[1].data(), texts[2].empty() ? nullptr : texts[2].data());
            setBoolean(result, true);
            return;
        }
        break;
    default:
        // Attributes without a case of their own are offered to the host as properties and then as
        // methods before the general rules apply.
        if (propertyAccess(attribute, operation, detail, nullptr, call, result))
            return;
        break;
    }
    evaluateGeneric(attribute, operation, detail, call, result);
}

// ---------------------------------------------------------------- helpers

tNotationItem* makeFormObjectItem(tTULBform* form, tTULBobj* object, qshort level, tNotationItem* parent, qshort id)
{
    if (!parent && object) {
        // An object item made from a bare object reads as form, [151],
        // object.
        tNotationItem* formItem = makeFormObjectItem(form, nullptr, 0, nullptr, kAttrThisForm);
        MethodLocation where;
        where.form = form;
        parent = formItem ? formItem->child(where, kAttrObjects) : nullptr;
        if (!parent) {
            destroyItem(formItem);
            return nullptr;
        }
    }
    auto* item = new (std::nothrow) tFormObjectItem(form, object, level);
    if (!item) {
        destroyItem(parent);
        return nullptr;
    }
    // Identifier 0 marks an object step that is known by its name; text and writeStep depend on
    // it.
    item->id = id;
    if (parent)
        item->setParent(parent, false);
    return item;
}

// Gives the stored pointer without checking that the form still exists; items of another kind give
// null.
tTULBform* formObjectForm(tNotationItem& item)
{
    return item.kind == kItemFormObject ? static_cast<tFormObjectItem&>(item).form : nullptr;
}

tTULBform* notationFormOf(tTULBform* form, tTULBobj* object)
{
    // Without a host function the form passed in is returned unchanged and the object is ignored.
    return s_host.getForm ? s_host.getForm(form, object) : form;
}

tTULBform* notationTopForm(const MethodLocation& location)
{
    // The object decides when there is one; the form is used only if the location has no object.
    if (location.object && s_host.getCForm)
        return s_host.getCForm(location.object);
    if (location.form && s_host.getCForm)
        return s_host.getCForm(reinterpret_cast<tTULBobj*>(location.form));
    return nullptr;
}

bool notationCurrentField(const MethodLocation& location, tTULBform*& form, tTULBobj*& object)
{
    // The search starts from the form of the location, and the host may put another one in its
    // place. Only when both a form and an object come back is the answer true.
    form = location.form;
    object = nullptr;
    return s_host.getCurField && s_host.getCurField(&form, &object) && form && object;
}

bool formObjectMemberAccess(
    tNotationItem& item, const std::vector<qchar>& name, qshort operation, tItemCall& call, fldval& result)
{
    if (item.kind != kItemFormObject)
        return false;
    auto& target = static_cast<tFormObjectItem&>(item);
    // The same existence check as in evaluate, needed because propertyAccess makes none. Here it
    // also comes before the client method is tried.
    if (!target.liveForm() || !target.objectAlive())
        return false;
    if (notationClientMethod(target, 0, operation, 0, &name, call, result))
        return true;
    // The attribute number is 0 because the name identifies the member. Every operation other than
    // an assignment is passed on as a read.
    return target.propertyAccess(0, operation == kAttrAssign ? kAttrAssign : 0, 0, &name, call, result);
}

void notationCachePath(fldval& result)
{
    // Starts out empty, so without a host function the result is an empty text.
    str255 path;
    if (s_host.cachePath)
        s_host.cachePath(path);
    setTextValue(result, path.chars(), path.length());
}

// Replaces control characters and the double quote by a percent sign and two hexadecimal digits: a
// line feed (10) becomes %0A and a quote (34) becomes %22. The percent sign itself is left alone,
// so text that is already escaped is not escaped twice.
std::vector<qchar> escapeRedirectText(const std::vector<qchar>& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::vector<qchar> out;
    out.reserve(text.size());
    for (qchar c : text) {
        if (c < 32 || c == '"') {
            out.push_back('%');
            // Two digits are enough, because the characters that get here are all below 35.
            out.push_back(static_cast<qchar>(kHex[(c >> 4) & 15]));
            out.push_back(static_cast<qchar>(kHex[c & 15]));
        } else {
            out.push_back(c);
        }
    }
    return out;
}
