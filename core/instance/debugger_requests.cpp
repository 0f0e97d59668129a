// Requests of the server-side method debugger (type 25): a debugging
// session's commands about a method position. Outside a debugging session
// only 108 and 111 go to the server.

#include "instance/debugger_requests.h"

#include "tulbmain/tulb_instance.h"

#include <memory>

#include "forms/remote_form.h"
#include "forms/request_list.h"
#include "instance/executive_bridge.h"
#include "instance/request_protocol.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_executive.h"

namespace {

constexpr qlong kFirstRequest = 108;
constexpr qlong kLastRequest = 114;
constexpr qlong kRowChangedValue = 106;
constexpr qlong kRowBreakValue = 111;
constexpr qlong kRowVariableValues = 6;
// Debugger orders inside a result.
constexpr qlong kRowGoToLine = 101;
constexpr qlong kRowBreakpoint = 102;
constexpr qlong kRowBreakpointOnce = 103;
constexpr qlong kRowBreakpointOnceInFrame = 104;
constexpr qlong kRowReportFlags = 105;
constexpr qlong kRowWriteBack = 106;
constexpr qlong kRowDebuggerCommand = 107;

// Every top form takes no input while the server's debugger has control.
void enableTopForms(tTULBinst& inst, bool enable)
{
    inst.forms().forEachTopForm([enable](tTULBform* form) {
        if (form->window())
            EnableWindow(form->window(), enable ? TRUE : FALSE);
    });
}

void putPosition(TULBrequest& request, qlong row, const method_pt& position)
{
    request.putLong(row, 2, position.formNumber);
    request.putLong(row, 3, position.fieldNumber);
    request.putLong(row, 4, position.methodId1);
    request.putLong(row, 5, position.frameSerial);
    request.putLong(row, 6, position.line);
    request.putLong(row, 7,
        static_cast<qlong>(static_cast<uint32_t>(static_cast<uint16_t>(position.methodField)) << 16
            | static_cast<uint16_t>(position.methodId2)));
}

// Whether a value was given (an empty or null value counts as none).
bool hasValue(const fldval* value)
{
    return value && value->kind != kStoreEmpty && value->kind != kStoreNull;
}

void putValue(TULBrequest& request, qlong row, qshort column, fldval* value)
{
    if (row && hasValue(value))
        request.putValue(row, column, *value);
}

void debugRequest(tTULBinst& inst, const method_pt& position, qlong request, fldval* value)
{
    if (request < kFirstRequest || request > kLastRequest)
        return;
    if (!inst.serverSession().debugSession && request != 108 && request != 111)
        return;
    std::unique_ptr<TULBrequest> sent = newRequest(inst, false, false);
    if (request <= 111) {
        putValue(*sent, sent->addRow(request), 2, value);
    } else if (request == 112 || request == 113) {
        if (request == 113) {
            storeChangedData(inst, *sent);
            putValue(*sent, sent->addRow(kRowChangedValue), 2, value);
        } else if (hasValue(value)) {
            const qlong row = sent->addRow(kRowBreakValue);
            putValue(*sent, row, 2, value);
            if (row)
                sent->putLong(row, 3, 1);
        }
        const qlong row = sent->addRow(request);
        if (row)
            putPosition(*sent, row, position);
    } else {
        sent->addRow(request);
    }
    if (sendRequest(inst, cTULBmessDebug, sent.get(), 0) != 0)
        return;
    // Client methods wait until the debugger answers.
    execSend(inst.execLink(), cTULBexecStop);
    enableTopForms(inst, false);
}

qlong cellLong(lsttype& rows, qlong row, qshort column)
{
    fldval value;
    return rows.getColVal(row, column, fftInteger, 0, value) == 0 ? value.getLong() : 0;
}

// A debugger order for the executive; the block's fields are set right
// before the call, since calls nest.
void sendOrder(tTULBinst& inst, qlong code, void* pointer, qbyte first, qbyte second, qlong integer)
{
    TULBexecBlock* block = execBlock(inst.execLink());
    if (!block)
        return;
    block->pointer = pointer;
    block->firstByte = first;
    block->secondByte = second;
    block->integer = integer;
    execSend(inst.execLink(), code);
    block->pointer = nullptr;
}

// The position of rows 101 to 104: c2 form number, c3 field number, c4
// the first method identifier, c5 the frame serial, c6 the line, c7 the
// method field number times 65536 plus the second method identifier.
method_pt rowPosition(tTULBinst& inst, lsttype& rows, qlong row)
{
    method_pt position {};
    position.formNumber = static_cast<int32_t>(cellLong(rows, row, 2));
    position.fieldNumber = static_cast<int32_t>(cellLong(rows, row, 3));
    position.methodId1 = static_cast<int32_t>(cellLong(rows, row, 4));
    position.frameSerial = static_cast<int32_t>(cellLong(rows, row, 5));
    position.line = static_cast<int16_t>(cellLong(rows, row, 6));
    const auto packed = static_cast<uint32_t>(cellLong(rows, row, 7));
    position.methodId2 = static_cast<int32_t>(packed & 0xFFFF);
    position.methodField = static_cast<int16_t>(packed >> 16);
    TULB_InitMethodPt(&position, &inst);
    return position;
}

// The objects of a form, containers' children included, by field number.
tTULBobj* objectOfField(tTULBobj* root, qlong fieldNumber)
{
    return root ? root->findByFieldNumber(fieldNumber) : nullptr;
}

} // namespace

void applyDebugRows(tTULBinst& inst, lsttype& rows)
{
    for (qlong row = 1; row <= rows.rowCnt(); ++row) {
        fldval code;
        if (rows.getColVal(row, 1, fftInteger, 0, code) != 0)
            continue;
        if (code.getLong() == kRowVariableValues) {
            fldval number;
            rows.getColVal(row, 2, fftInteger, 0, number);
            tTULBform* form = inst.forms().findForm(number.getLong());
            const crbFieldInfo info = rows.getColInfo(3);
            fldval values;
            if (form && rows.getColVal(row, 3, info.type, info.subtype, values) == 0)
                form->variables().setValues(&values, nullptr);
        } else {
            applyDebugRow(inst, rows, row, code.getLong());
        }
    }
    enableTopForms(inst, true);
    execSend(inst.execLink(), cTULBexecContinue);
}

bool applyDebugRow(tTULBinst& inst, lsttype& rows, qlong row, qlong code)
{
    switch (code) {
    case kRowGoToLine: {
        method_pt position = rowPosition(inst, rows, row);
        sendOrder(inst, cTULBexecDebugGoTo, &position, 0, 0, 0);
        return true;
    }
    case kRowBreakpoint:
    case kRowBreakpointOnce:
    case kRowBreakpointOnceInFrame: {
        method_pt position = rowPosition(inst, rows, row);
        sendOrder(inst, cTULBexecDebugBreakpoint, &position, code == kRowBreakpoint ? 0 : 1,
            code == kRowBreakpointOnceInFrame ? 1 : 0, 0);
        return true;
    }
    case kRowReportFlags:
        sendOrder(inst, cTULBexecDebugReportEvery, nullptr, cellLong(rows, row, 2) != 0 ? 1 : 0,
            cellLong(rows, row, 3) != 0 ? 1 : 0, 0);
        return true;
    case kRowWriteBack: {
        // The executive reads a copy, so that the result's list stays as
        // it was received.
        const crbFieldInfo info = rows.getColInfo(2);
        fldval cell;
        if (rows.getColVal(row, 2, info.type, info.subtype, cell) != 0 || cell.kind != kStoreList || !cell.data.list)
            return true;
        qshort error = 0;
        std::unique_ptr<lsttype> copy(new (std::nothrow) lsttype(*cell.data.list, &error));
        if (copy && error == 0)
            sendOrder(inst, cTULBexecDebugWriteBack, copy.get(), 0, 0, 0);
        return true;
    }
    case kRowDebuggerCommand:
        sendOrder(inst, cTULBexecDebugCommand, nullptr, 0, 0, cellLong(rows, row, 2));
        return true;
    default:
        return false;
    }
}

void startDebugSession(tTULBinst& inst)
{
    inst.serverSession().debugSession = true;
    // The first order makes the executive's debugger state; 0 lets the
    // methods run until a breakpoint or a step order.
    sendOrder(inst, cTULBexecDebugCommand, nullptr, 0, 0, 0);
}

VX_EXTERN_C VX_EXPORT qbyte TULB_InitMethodPt(method_pt* position, tTULBinst* instance)
{
    if (!position)
        return 0;
    try {
        TULBclaim claim(nullptr);
        position->valid = 0;
        tTULBform* form = position->form;
        if (form) {
            if (!tTULBobj::isValid(form))
                return 0;
            const qlong type = form->objectType();
            if (type != kObjTopForm && type != kObjSubformForm)
                return 0;
        } else if (position->formNumber >= 0 && instance && tTULBinst::isValid(instance)) {
            form = instance->forms().findForm(position->formNumber);
        }
        if (!form)
            return 0;
        position->form = form;
        position->formNumber = static_cast<int32_t>(form->formNumber());
        if (position->object) {
            if (!tTULBobj::isValid(position->object))
                return 0;
            position->fieldNumber = static_cast<int32_t>(position->object->fieldNumber());
        } else if (position->fieldNumber != 0) {
            position->object = objectOfField(form, position->fieldNumber);
            if (!position->object)
                return 0;
        }
        position->valid = 1;
        return 1;
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) reports the position as not found.
        return 0;
    }
}

VX_EXTERN_C VX_EXPORT void TULB_Debug(method_pt* position, qlong request, fldval* value)
{
    if (!position)
        return;
    try {
        TULBclaim claim(nullptr);
        tTULBinst* inst = position->form ? instanceOfForm(position->form) : nullptr;
        if (!inst || !tTULBinst::isValid(inst))
            return;
        TULBclaim instanceClaim(inst);
        debugRequest(*inst, *position, request, value);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the request undone.
    }
}
