// The functions tulbmain exports for the client method executive: forms,
// objects, instance variables, method errors and server methods, the
// runtime lock and the executive's heap blocks. Every pointer that comes
// from the executive is checked against the live-object registry before it
// is used; a null or dead form or object gives the neutral answer.

#include "tulbmain/tulb_executive.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "forms/form_object.h"
#include "forms/instance_variables.h"
#include "forms/remote_form.h"
#include "instance/executive_bridge.h"
#include "instance/request_protocol.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"

namespace {

// Request rows of the executive's requests.
constexpr qlong kRowMethodCall = 22;
constexpr qlong kRowMethodError = 25;
// The instance's error number for a failed client method.
constexpr qlong kErrorClientMethod = 8;

tTULBobj* liveObject(const void* pointer)
{
    return tTULBobj::isValid(pointer) ? static_cast<tTULBobj*>(const_cast<void*>(pointer)) : nullptr;
}

tTULBform* liveForm(tTULBform* form)
{
    return liveObject(form) ? form : nullptr;
}

// The form of an object (the object itself counts): its nearest form of
// object type 4 or 5.
tTULBform* formOf(tTULBobj* object)
{
    for (tTULBobj* at = object; at; at = at->parentObject()) {
        const qlong type = at->objectType();
        if (type == kObjSubformForm || type == kObjTopForm)
            return static_cast<tTULBform*>(at);
    }
    return nullptr;
}

// Walks the objects of a tree in order (containers' children included),
// returning the first accepted one after 'after' (from the first when
// after is null).
template <typename Accept> tTULBobj* walkObjects(tTULBobj* root, tTULBobj* after, bool& passed, Accept accept)
{
    for (tTULBobj* child : root->children()) {
        if (passed && accept(child))
            return child;
        if (child == after)
            passed = true;
        if (tTULBobj* found = walkObjects(child, after, passed, accept))
            return found;
    }
    return nullptr;
}

// Appends the form number, field number and a copy of a row as a list
// value in the given column.
void putRowValue(TULBrequest& request, qlong row, qshort column, crbtype* value)
{
    if (!value || !crbtype::isValid(value))
        return;
    qshort error = 0;
    auto* copy = new (std::nothrow) crbtype(*value, &error);
    if (!copy)
        return;
    fldval cell;
    cell.setCrb(copy, qtrue);
    request.putValue(row, column, cell);
}

} // namespace

VX_EXTERN_C VX_EXPORT tTULBobj* TULB_GetParentObject(tTULBobj* object)
{
    TULBclaim claim(nullptr);
    tTULBobj* live = liveObject(object);
    return live ? live->parentObject() : nullptr;
}

VX_EXTERN_C VX_EXPORT tTULBform* TULB_GetCForm(tTULBobj* object)
{
    TULBclaim claim(nullptr);
    for (tTULBobj* at = liveObject(object); at; at = at->parentObject()) {
        if (at->objectType() == kObjTopForm)
            return static_cast<tTULBform*>(at);
    }
    return nullptr;
}

VX_EXTERN_C VX_EXPORT qbyte TULB_IsSubform(tTULBobj* object)
{
    TULBclaim claim(nullptr);
    tTULBobj* live = liveObject(object);
    return live && live->objectType() == kObjSubformForm ? 1 : 0;
}

VX_EXTERN_C VX_EXPORT tTULBform* TULB_GetForm(tTULBform* form, tTULBobj* object)
{
    TULBclaim claim(nullptr);
    if (tTULBobj* live = liveObject(object))
        return formOf(live);
    return liveForm(form);
}

VX_EXTERN_C VX_EXPORT qlong TULB_GetFormNumber(tTULBform* form)
{
    TULBclaim claim(nullptr);
    tTULBform* live = liveForm(form);
    return live ? live->formNumber() : -1;
}

VX_EXTERN_C VX_EXPORT tTULBobj* TULB_NextObject(tTULBform* form, qbyte clientOnly, tTULBobj* object)
{
    TULBclaim claim(nullptr);
    tTULBform* live = liveForm(form);
    if (!live)
        return nullptr;
    bool passed = object == nullptr;
    return walkObjects(live, object, passed,
        [&](tTULBobj* candidate) { return (candidate->fieldNumber() >= kClientOnlyFieldBase) == (clientOnly != 0); });
}

VX_EXTERN_C VX_EXPORT void TULB_GetCurFieldData(tTULBform* form)
{
    TULBclaim claim(nullptr);
    tTULBform* live = liveForm(form);
    tTULBinst* inst = live ? instanceOfForm(live) : nullptr;
    tTULBobj* current = inst ? liveObject(inst->forms().current()) : nullptr;
    if (current)
        current->storeDataChange();
}

VX_EXTERN_C VX_EXPORT rdeftype* TULB_GetIvarsRdef(tTULBform* form, tTULBobj* object)
{
    crbtype* row = TULB_GetIvarsCrb(form, object);
    return row ? row->getRdef() : nullptr;
}

VX_EXTERN_C VX_EXPORT crbtype* TULB_GetIvarsCrb(tTULBform* form, tTULBobj* object)
{
    TULBclaim claim(nullptr);
    tTULBform* target = liveObject(object) ? formOf(static_cast<tTULBobj*>(object)) : liveForm(form);
    return target ? target->variables().row() : nullptr;
}

VX_EXTERN_C VX_EXPORT void TULB_SetIvarAltered(tTULBform* form, tTULBobj* object, qshort column, strxxx* name)
{
    TULBclaim claim(nullptr);
    tTULBform* target = liveObject(object) ? formOf(static_cast<tTULBobj*>(object)) : liveForm(form);
    if (!target)
        return;
    InstanceVariables& variables = target->variables();
    TULBivarRef* entry = name ? variables.findByName(*name, 0) : variables.findByNumber(column);
    // A client method changed it, as a field does: it goes to the server
    // with the next request even when the server tracks it not yet.
    if (entry)
        variables.setAltered(*entry, kIvarValueAltered, true);
}

VX_EXTERN_C VX_EXPORT qshort TULB_GetCrbXn(tTULBform* form, tTULBobj* object, qshort scope, qshort number)
{
    if (scope <= 0)
        return number;
    TULBclaim claim(nullptr);
    tTULBform* target = liveObject(object) ? formOf(static_cast<tTULBobj*>(object)) : liveForm(form);
    lsttype* definitions = target ? target->variables().definitions() : nullptr;
    if (!definitions)
        return 0;
    // Line n of the definitions describes column n of the row: column 2
    // holds its scope, column 6 its number.
    for (qlong line = 1; line <= definitions->rowCnt() && line <= 0x7FFF; ++line) {
        fldval lineScope;
        fldval lineNumber;
        if (definitions->getColVal(line, 2, fftInteger, 0, lineScope) != 0
            || definitions->getColVal(line, 6, fftInteger, 0, lineNumber) != 0)
            continue;
        if (lineScope.getLong() == scope && lineNumber.getLong() == number)
            return static_cast<qshort>(line);
    }
    return 0;
}

VX_EXTERN_C VX_EXPORT qulong TULB_MethodsSerial()
{
    return tTULBform::methodsSerial();
}

VX_EXTERN_C VX_EXPORT qbyte TULB_FindMethod(tTULBform* form, tTULBobj* object, qshort lowestClass, qshort highestClass,
    qshort methodNumber, strxxx* name, qshort kind, method_info* info)
{
    TULBclaim claim(nullptr);
    tTULBform* live = liveForm(form);
    if (!live)
        return 0;
    // A dead object pointer is not searched for: the form's own methods are
    // not what the caller asked for either.
    tTULBobj* target = nullptr;
    if (object) {
        target = liveObject(object);
        if (!target)
            return 0;
    }
    return live->findMethod(target, lowestClass, highestClass, methodNumber, name, kind, info) ? 1 : 0;
}

VX_EXTERN_C VX_EXPORT qbyte TULB_SendMethod(tTULBform* form, tTULBobj* object, qlong methodId, lsttype* parameters)
{
    TULBclaim claim(nullptr);
    tTULBform* live = liveForm(form);
    tTULBinst* inst = live ? instanceOfForm(live) : nullptr;
    // Nothing is built while another request is outstanding: the changed
    // data stays for the request that does go out.
    if (!inst || inst->exchange().state == kInstWaiting)
        return 0;
    std::unique_ptr<TULBrequest> request = newRequest(*inst, true, false);
    if (!request)
        return 0;
    storeChangedData(*inst, *request);
    const qlong row = request->addRow(kRowMethodCall);
    if (row == 0)
        return 0;
    request->putLong(row, 2, live->formNumber());
    tTULBobj* liveTarget = liveObject(object);
    request->putLong(row, 3, liveTarget ? liveTarget->fieldNumber() : 0);
    request->putLong(row, 4, methodId);
    if (parameters) {
        qshort error = 0;
        auto* copy = new (std::nothrow) lsttype(*parameters, &error);
        if (copy) {
            fldval cell;
            cell.setList(copy, qtrue, qfalse);
            request->putValue(row, 5, cell);
        }
    }
    return sendRequest(*inst, cTULBmessMethodCall, request.get(), 0) == 0 ? 1 : 0;
}

VX_EXTERN_C VX_EXPORT qbyte TULB_RequestOutstanding(tTULBform* form)
{
    TULBclaim claim(nullptr);
    tTULBform* live = liveForm(form);
    tTULBinst* inst = live ? instanceOfForm(live) : nullptr;
    return inst && inst->exchange().state == kInstWaiting ? 1 : 0;
}

VX_EXTERN_C VX_EXPORT qbyte TULB_MethodError(tTULBform* form, tTULBobj* object, crbtype* first, crbtype* second)
{
    TULBclaim claim(nullptr);
    tTULBform* live = liveForm(form);
    tTULBinst* inst = live ? instanceOfForm(live) : nullptr;
    if (!inst)
        return 0;
    inst->exchange().lastError = kErrorClientMethod;
    reportLastError(*inst);
    std::unique_ptr<TULBrequest> request = newRequest(*inst, true, false);
    if (!request)
        return 0;
    storeChangedData(*inst, *request);
    const qlong row = request->addRow(kRowMethodError);
    if (row == 0)
        return 0;
    request->putLong(row, 2, live->formNumber());
    tTULBobj* liveTarget = liveObject(object);
    request->putLong(row, 3, liveTarget ? liveTarget->fieldNumber() : 0);
    putRowValue(*request, row, 4, first);
    putRowValue(*request, row, 5, second);
    return sendRequest(*inst, cTULBmessMethodError, request.get(), 0) == 0 ? 1 : 0;
}

VX_EXTERN_C VX_EXPORT void* TULB_Calloc(qshort count, qlong size)
{
    if (count <= 0 || size <= 0)
        return nullptr;
    // calloc checks the product for overflow itself.
    return std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
}

VX_EXTERN_C VX_EXPORT void TULB_Free(void* block)
{
    std::free(block);
}

VX_EXTERN_C VX_EXPORT void TULB_runningStandardAlert(qbyte running)
{
    TULBclaim claim(nullptr);
    // The box belongs to the instance whose executive is running.
    TULBexecLink* link = currentExecLink();
    tTULBinst* inst = link ? tTULBinst::fromOutside(link->instance) : nullptr;
    if (!inst)
        return;
    hostRequest(*inst, cTULBhostStandardAlert, reinterpret_cast<void*>(static_cast<uintptr_t>(running)), 0, 0);
}
