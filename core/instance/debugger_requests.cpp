// Requests of the server-side method debugger (type 25): a debugging
// session's commands about a method position. Outside a debugging session
// only 108 and 111 go to the server.

#include "debugger_requests.h"

#include "tulbmain/tulb_instance.h"

#include <memory>

#include "instance_seams.h"
#include "request_list.h"
#include "request_protocol.h"
#include "runtime_lock.h"
#include "tulb_inst.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "../forms/remote_form.h"

namespace {

constexpr qlong kFirstRequest = 108;
constexpr qlong kLastRequest = 114;
constexpr qlong kRowChangedValue = 106;
constexpr qlong kRowBreakValue = 111;
constexpr qlong kExecDebugRequestSent = 15;
constexpr qlong kExecDebuggerReturned = 16;
constexpr qlong kRowVariableValues = 6;

// Every top form takes no input while the server's debugger has control.
void enableTopForms(tTULBinst& inst, bool enable)
{
    for (tTULBform* form = inst.m_firstForm; form && tTULBobj::isValid(form); form = form->m_nextForm) {
        if (form->window())
            EnableWindow(form->window(), enable ? TRUE : FALSE);
    }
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

void debugRequest(tTULBinst& inst, const method_pt& position, qlong request, qlong value)
{
    if (request < kFirstRequest || request > kLastRequest)
        return;
    if (!(inst.m_flagsD & kFlagsDDebugSession) && request != 108 && request != 111)
        return;
    std::unique_ptr<TULBrequest> sent = newRequest(inst, false, false);
    if (request <= 111) {
        const qlong row = sent->addRow(request);
        if (row)
            sent->putLong(row, 2, value);
    } else if (request == 112 || request == 113) {
        if (request == 113) {
            storeChangedData(inst, *sent);
            const qlong row = sent->addRow(kRowChangedValue);
            if (row)
                sent->putLong(row, 2, value);
        } else if (value != 0) {
            const qlong row = sent->addRow(kRowBreakValue);
            if (row) {
                sent->putLong(row, 2, value);
                sent->putLong(row, 3, 1);
            }
        }
        const qlong row = sent->addRow(request);
        if (row)
            putPosition(*sent, row, position);
    } else {
        sent->addRow(request);
    }
    if (sendRequest(inst, cTULBmessDebug, sent.get(), 0) != 0)
        return;
    execRequest(inst.m_execLink, kExecDebugRequestSent);
    enableTopForms(inst, false);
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
            tTULBform* form = findForm(inst, number.getLong());
            const crbFieldInfo info = rows.getColInfo(3);
            fldval values;
            if (form && rows.getColVal(row, 3, info.type, info.subtype, values) == 0)
                setFormVariableValues(form, values);
        }
        // FIXME: rows 101 to 107 (go to line, breakpoints, the debugger's
        // window and its lists) are requests to the executive, which is not
        // bridged yet.
    }
    enableTopForms(inst, true);
    execRequest(inst.m_execLink, kExecDebuggerReturned);
}

VX_EXTERN_C VX_EXPORT void TULB_Debug(method_pt* position, qlong request, qlong value)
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
    }
}
