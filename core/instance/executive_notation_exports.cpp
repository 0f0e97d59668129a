// tulbmain's exports for the executive's notation items (tulb_notation.h).

#include "tulbmain/tulb_notation.h"

#include "components/component_library.h"
#include "components/component_link.h"
#include "forms/container.h"
#include "forms/event_path.h"
#include "forms/form_object.h"
#include "forms/instance_variables.h"
#include "forms/remote_form.h"
#include "instance/request_protocol.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbgui/window.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_instance.h"

namespace {

// Redraw flags: update now, with the frame and the children.
constexpr qulong kRedrawFlags = 44;
constexpr qlong kDefaultTimeout = 60;

// Turns a raw pointer from the executive into an object only after tTULBobj::isValid accepts it.
// Callers must test the result for null before using it.
tTULBobj* liveObject(const void* pointer)
{
    return tTULBobj::isValid(pointer) ? static_cast<tTULBobj*>(const_cast<void*>(pointer)) : nullptr;
}

// Checks that the pointer is a live object, but does not look at its type. The caller must know
// that it points to a form.
tTULBform* liveForm(tTULBform* form)
{
    return liveObject(form) ? form : nullptr;
}

// Climbs from the object itself towards the root and stops at the first form it meets. An object
// inside a subform therefore gives that subform's form, not the top form, and a form gives itself.
tTULBform* formOf(tTULBobj* object)
{
    for (tTULBobj* at = object; at; at = at->parentObject()) {
        const qlong type = at->objectType();
        if (type == kObjSubformForm || type == kObjTopForm)
            return static_cast<tTULBform*>(at);
    }
    return nullptr;
}

// A live object decides the form, even when another form was passed. A null or dead object falls
// back to the form argument, unlike in propertyTarget.
tTULBform* targetForm(tTULBform* form, tTULBobj* object)
{
    if (tTULBobj* live = liveObject(object))
        return formOf(live);
    return liveForm(form);
}

// The object a property call is for: the object, or the form itself.
tTULBobj* propertyTarget(tTULBform* form, tTULBobj* object)
{
    // An object that was given but is no longer live makes the call fail. Falling back to the form
    // here would read or change a property of the wrong target.
    if (object)
        return liveObject(object);
    return liveForm(form);
}

// Folds only the letters A to Z, by adding 32 (65 'A' becomes 97 'a'). Characters outside that
// range must be equal as they stand.
bool sameIgnoringCase(const strxxx& a, const strxxx& b)
{
    if (a.length() != b.length())
        return false;
    for (qshort i = 0; i < a.length(); ++i) {
        qchar x = a.chars()[i];
        qchar y = b.chars()[i];
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

// The built-in properties of form objects by name: the numbers are the
// negated ids that tTULBobj::getProperty and setProperty answer (ids the
// object does not keep itself go on to its component by number). Names a
// component gives in its own table come first, so a component may name an
// id of its own like one of these.
struct BuiltInProperty {
    const char* name;
    qshort id;
};

// Names must be written in lower case here, because builtInPropertyId folds only the text it looks
// up and not the table entry.
constexpr BuiltInProperty kBuiltInProperties[] = {
    { "$name", -1 },
    { "$ident", -25 },
    { "$iconid", -250 },
    { "$tooltip", -262 },
    { "$top", -401 },
    { "$left", -402 },
    { "$height", -403 },
    { "$width", -404 },
    { "$horzscroll", -409 },
    { "$vertscroll", -410 },
    { "$backcolor", -416 },
    { "$backpattern", -417 },
    { "$sizeable", -438 },
    { "$dataname", -443 },
    { "$text", -444 },
    { "$visible", -446 },
    { "$nogray", -461 },
    { "$forecolor", -464 },
    { "$font", -465 },
    { "$fontsize", -466 },
    { "$fontstyle", -467 },
    { "$align", -468 },
    { "$edgefloat", -470 },
    { "$effect", -494 },
    { "$active", -506 },
    { "$dragmode", -508 },
    { "$dropobjects", -509 },
    { "$enabled", -514 },
    { "$dragsetting", -548 },
    { "$dragiconid", -549 },
    { "$textcolor", -721 },
    { "$cursor", -880 },
    { "$nodropcursor", -881 },
    { "$candropcursor", -882 },
    { "$fieldstyle", -887 },
    { "$backgroundtheme", -1019 },
    { "$userinfo", -1091 },
    { "$disablescrollonredraw", -1177 },
};

// The built-in id a name stands for, ignoring case; 0 for none.
qshort builtInPropertyId(fldval& name)
{
    str255 text;
    name.getText(text, qfalse);
    for (const BuiltInProperty& entry : kBuiltInProperties) {
        qshort i = 0;
        for (; entry.name[i]; ++i) {
            if (i >= text.length())
                break;
            qchar c = text.chars()[i];
            if (c >= 'A' && c <= 'Z')
                c += 32;
            if (c != static_cast<qchar>(entry.name[i]))
                break;
        }
        // Both texts must end together. "$to" stops at i = 3 with 'p' of "$top" still left, and
        // "$topx" reaches the end of "$top" at i = 4 with length 5, so neither matches.
        if (!entry.name[i] && i == text.length())
            return entry.id;
    }
    return 0;
}

// The id the object's component gives the name in its own table; 0 when
// it has no component or does not name it.
qlong componentPropertyId(tTULBobj* target, fldval& name)
{
    tTULBcomp* link = target->componentLink();
    // Zero sends the caller on to the built-in names, so an object without a component still
    // answers those.
    if (!link || !link->library())
        return 0;
    str255 text;
    name.getText(text, qfalse);
    return propertyOrMethodId(*link->library(), link->componentId(), text, false);
}

// Walks the tree below root depth first, each child before its own children. The root itself is
// not passed to visit.
template <typename Visit> void eachObject(tTULBobj* root, Visit visit)
{
    for (tTULBobj* child : root->children()) {
        if (!visit(child))
            return;
        eachObject(child, visit);
    }
}

// Pushes a parent before its children and leaves out the root, which for TULB_Redraw is the form.
void showEveryObject(tTULBobj* root)
{
    for (tTULBobj* child : root->children()) {
        child->pushPrimaryData();
        showEveryObject(child);
    }
}

// Null for a form that is no longer live, so the exports below need only this one test before they
// talk to the host.
tTULBinst* instanceOf(tTULBform* form)
{
    tTULBform* live = liveForm(form);
    return live ? instanceOfForm(live) : nullptr;
}

} // namespace

// Without a name, the group number and the ident must both match. With a name, the ident is
// ignored and the number only chooses among objects of the same name. Null when the form is not
// live or nothing matches.
VX_EXTERN_C VX_EXPORT tTULBobj* TULB_FindObject(tTULBform* form, qshort number, qlong ident, strxxx* name)
{
    TULBclaim claim(nullptr);
    tTULBform* live = liveForm(form);
    if (!live)
        return nullptr;
    tTULBobj* found = nullptr;
    if (!name) {
        eachObject(live, [&](tTULBobj* object) {
            if (object->m_groupNumber == number && object->ident() == ident) {
                found = object;
                return false;
            }
            return true;
        });
        return found;
    }
    // By name: the group number equal to the given one wins at once;
    // otherwise the nearest above it, else the smallest overall.
    qlong best = 0;
    eachObject(live, [&](tTULBobj* object) {
        if (!sameIgnoringCase(object->name(), *name))
            return true;
        const qlong d = object->m_groupNumber;
        if (d == number) {
            found = object;
            best = d;
            return false;
        }
        // Given number 5 and groups 2, 9, 7, 3 in that order: 2 is taken as the first, 9 replaces
        // it as it lies above 5, 7 replaces 9 as it is nearer, and 3 changes nothing. With only 4
        // and 2, both below 5, the smaller 2 wins.
        if (!found
            || (d != best
                && ((number < d && (d < best || best < number)) || (d < number && d < best && best < number)))) {
            found = object;
            best = d;
        }
        return true;
    });
    return found;
}

VX_EXTERN_C VX_EXPORT qbyte TULB_GetProperty(
    tTULBform* form, tTULBobj* object, qshort number, fldval* name, fldval* result)
{
    TULBclaim claim(nullptr);
    tTULBobj* target = propertyTarget(form, object);
    if (!target || !result)
        return 0;
    // A name takes precedence over the number, which is then not used at all.
    if (name) {
        // A component's own name first, then the built-in names.
        if (const qlong own = componentPropertyId(target, *name))
            return target->componentLink()->getPropertyById(target->window(), own, *result) ? 1 : 0;
        const qshort id = builtInPropertyId(*name);
        return id != 0 && target->getProperty(id, *result) ? 1 : 0;
    }
    // Callers pass the id as a positive number: 401 becomes -401, the id listed for "$top". The
    // cast is needed because negation widens a qshort to int.
    return target->getProperty(static_cast<qshort>(-number), *result) ? 1 : 0;
}

// Looks the property up in the same order as TULB_GetProperty. Each failure returns 0 before the
// repaint, so only a change that was accepted invalidates a window.
VX_EXTERN_C VX_EXPORT qbyte TULB_SetProperty(
    tTULBform* form, tTULBobj* object, qshort number, fldval* name, fldval* value)
{
    TULBclaim claim(nullptr);
    tTULBobj* target = propertyTarget(form, object);
    if (!target || !value)
        return 0;
    if (name) {
        // Once the component knows the name, its answer is final: a refused value is not tried
        // again under a built-in property of the same name.
        if (const qlong own = componentPropertyId(target, *name)) {
            if (!target->componentLink()->setPropertyById(target->window(), own, *value))
                return 0;
        } else {
            const qshort id = builtInPropertyId(*name);
            if (id == 0 || !target->setProperty(id, *value))
                return 0;
        }
    } else if (!target->setProperty(static_cast<qshort>(-number), *value)) {
        return 0;
    }
    // Only objects numbered from kClientOnlyFieldBase upwards are repainted here. One without a
    // window of its own is drawn in its form's window, so that window is invalidated instead.
    if (target->fieldNumber() >= kClientOnlyFieldBase) {
        if (HWND window = target->window())
            InvalidateRect(window, nullptr, TRUE);
        else if (tTULBform* owner = formOf(target))
            InvalidateRect(owner->window(), nullptr, TRUE);
    }
    return 1;
}

VX_EXTERN_C VX_EXPORT qbyte TULB_CallMethod(
    tTULBform* form, tTULBobj* object, qshort number, fldval* name, tag_EXTParamInfo* params, fldval* result)
{
    TULBclaim claim(nullptr);
    tTULBobj* target = object ? liveObject(object) : nullptr;
    // A method call needs a live object as well as a live form; unlike the property calls, it
    // never falls back to the form as its target.
    if (!target || !liveForm(form) || !result)
        return 0;
    // The built-in methods of objects without a component (containers).
    if (callBuiltInMethod(target, -static_cast<qlong>(number), params, *result))
        return 1;
    tTULBcomp* link = target->componentLink();
    if (!link)
        return 0;
    // The number is widened before it is negated and stays a qlong. The name goes along too, while
    // the built-in methods above are chosen by number alone.
    return link->callMethod(target->window(), -static_cast<qlong>(number), name, params, *result) ? 1 : 0;
}

VX_EXTERN_C VX_EXPORT qbyte TULB_FindIvarName(
    tTULBform* form, tTULBobj* object, strxxx* name, qshort lowestScope, qshort* number, qshort* scope)
{
    TULBclaim claim(nullptr);
    tTULBform* target = targetForm(form, object);
    if (!target || !name)
        return 0;
    InstanceVariables& variables = target->variables();
    TULBivarRef* entry = variables.findByName(*name, lowestScope);
    if (!entry)
        return 0;
    // The variable exists, but it is reached through a path or has no positive column, so there is
    // no number to report. The answer is still 1, with number 0 and scope left as the caller set
    // it.
    if (!entry->path.empty() || entry->column <= 0) {
        if (number)
            *number = 0;
        return 1;
    }
    lsttype* definitions = variables.definitions();
    fldval lineScope;
    fldval lineNumber;
    // Line entry->column of the definitions describes the variable, and column 2 of that line
    // holds its scope. getColVal returns 0 on success.
    if (!definitions || definitions->getColVal(entry->column, 2, fftInteger, 0, lineScope) != 0)
        return 0;
    // The column count is tested first, so that column 6 is read only from definitions that have
    // it. A line with 12 in column 6 and 2 in column 2 reports number 12 and scope 2.
    if (definitions->colCnt() < 6 || definitions->getColVal(entry->column, 6, fftInteger, 0, lineNumber) != 0
        || lineNumber.getLong() <= 0) {
        // A definition line without a number (column 6) names its row
        // column directly: the number is the column and no scope maps it.
        if (number)
            *number = entry->column;
        if (scope)
            *scope = 0;
        return 1;
    }
    if (number)
        *number = static_cast<qshort>(lineNumber.getLong());
    if (scope)
        *scope = static_cast<qshort>(lineScope.getLong());
    return 1;
}

VX_EXTERN_C VX_EXPORT void TULB_GetIvarName(tTULBform* form, tTULBobj* object, qshort column, strxxx* name)
{
    TULBclaim claim(nullptr);
    if (!name)
        return;
    // Emptied before any other test, so each early return below leaves the caller with an empty
    // name and not an old one.
    name->set();
    tTULBform* target = targetForm(form, object);
    if (!target || column <= 0)
        return;
    InstanceVariables& variables = target->variables();
    // The form tracks every variable the executive names, so that a later
    // change of it reaches the server.
    const TULBivarRef* entry = variables.findByNumber(column);
    if (!entry)
        return;
    // Line n of the definitions describes column n of the values row; its
    // column 1 holds the name.
    lsttype* definitions = variables.definitions();
    fldval cell;
    if (!definitions || definitions->colCnt() < 1
        || definitions->getColVal(entry->column, 1, fftCharacter, 0, cell) != 0)
        return;
    str255 text;
    cell.getText(text, qfalse);
    name->set(text);
}

VX_EXTERN_C VX_EXPORT void TULB_Redraw(tTULBform* form, tTULBobj* object, qbyte showVariables, qbyte redraw)
{
    TULBclaim claim(nullptr);
    tTULBform* live = liveForm(form);
    tTULBobj* target = object ? liveObject(object) : nullptr;
    // A dead object ends the call; without this test target would be null and the whole form would
    // be pushed and redrawn instead.
    if (!live || (object && !target))
        return;
    // Values are pushed before the redraw so that the repaint shows them. For a given object only
    // its own value is pushed, not those of its children.
    if (showVariables) {
        if (target)
            target->pushPrimaryData();
        else
            showEveryObject(live);
    }
    if (redraw) {
        HWND window = target && target->window() ? target->window() : live->window();
        if (window)
            WNDredrawWindow(window, nullptr, nullptr, kRedrawFlags);
    }
}

// The form argument is read to find the instance and then overwritten with the top form that holds
// the current field, which may differ from the form passed in.
VX_EXTERN_C VX_EXPORT qbyte TULB_GetCurField(tTULBform** form, tTULBobj** object)
{
    TULBclaim claim(nullptr);
    if (!form)
        return 0;
    tTULBinst* inst = instanceOf(*form);
    tTULBobj* field = inst ? inst->forms().current() : nullptr;
    if (!field || !liveObject(field))
        return 0;
    // Set before the top form is looked for, so object can be filled in even when the result is 0;
    // callers must go by the result.
    if (object)
        *object = field;
    for (tTULBobj* at = field; at; at = at->parentObject()) {
        // Subform forms are passed over here, unlike in formOf: the caller gets the outermost form
        // together with the field.
        if (at->objectType() == kObjTopForm) {
            *form = static_cast<tTULBform*>(at);
            return 1;
        }
    }
    return 0;
}

VX_EXTERN_C VX_EXPORT qbyte TULB_SetCurField(tTULBform* form, tTULBobj* object)
{
    TULBclaim claim(nullptr);
    tTULBinst* inst = instanceOf(form);
    tTULBobj* target = liveObject(object);
    if (!inst || !target)
        return 0;
    return setCurrentField(*inst, target) ? 1 : 0;
}

VX_EXTERN_C VX_EXPORT qlong TULB_GetCommsTimeout(tTULBform* form)
{
    TULBclaim claim(nullptr);
    // Starts at the default, which is what the caller gets when the form has no instance or the
    // host leaves the value unchanged.
    qlong seconds = kDefaultTimeout;
    if (tTULBinst* inst = instanceOf(form))
        hostRequest(*inst, cTULBhostGetTimeout, &seconds, 4, 0);
    return seconds;
}

VX_EXTERN_C VX_EXPORT void TULB_SetCommsTimeout(tTULBform* form, qlong seconds)
{
    TULBclaim claim(nullptr);
    // Without a live form's instance there is no host to tell, and the new timeout is dropped
    // silently.
    if (tTULBinst* inst = instanceOf(form))
        hostRequest(*inst, cTULBhostSetTimeout, &seconds, 4, 0);
}

VX_EXTERN_C VX_EXPORT void TULB_ShowMessage(tTULBform* form, strxxx* title, strxxx* text)
{
    // Called with the runtime lock released: the box is modal.
    tTULBinst* inst = tTULBobj::isValid(form) ? instanceOfForm(form) : nullptr;
    if (!inst || !inst->host().errorProc || !text)
        return;
    // A missing or empty title is passed to the host as null. Both texts are handed over in their
    // own character set, without conversion here.
    const qchar* titleChars = title && title->length() ? title->cstring(title->getcset()) : nullptr;
    inst->host().errorProc(titleChars, text->cstring(text->getcset()), inst->host().userData, 0);
}

VX_EXTERN_C VX_EXPORT void TULB_RedirectClient(
    tTULBform* form, const qchar* url, const qchar* frame, const qchar* properties)
{
    TULBclaim claim(nullptr);
    tTULBinst* inst = instanceOf(form);
    if (!inst || !url)
        return;
    // The record only borrows the caller's strings and lives on this stack frame, so it is valid
    // just for the length of the request. Only the url is required; frame and properties are
    // passed on even when null.
    TULBredirectRecord record { url, frame, properties };
    hostRequest(*inst, cTULBhostRedirect, &record, 12, 0);
}
