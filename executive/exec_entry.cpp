// The executive's entry procedure. tulbmain loads tulbexec like a component
// library (the entry's name is string 31000) and afterwards calls the entry
// with a request code from 1 to 25 and the instance's request block.

#include <new>

#include "calculation.h"
#include "debugger.h"
#include "exec_state.h"
#include "method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "vx/export.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

namespace {

constexpr UINT kVersionString = 31020;
constexpr int kVersionUnits = 256;
// Component messages of the loader are 0x10000 and above.
constexpr qlong kFirstComponentMessage = 0x10000;

void destroyState(tExecState* state)
{
    setCurrentExecState(state);
    while (state->firstThread)
        destroyThread(state->firstThread);
    debuggerDestroy(*state);
    delete state;
    setCurrentExecState(nullptr);
}

qlong openInstance(TULBexecBlock& block)
{
    ExecutiveProcess& process = executiveProcess();
    ++process.instanceCount;
    // FIXME: the first instance loads the character tables and the date
    // formats of the hash variables once those exist.
    auto* state = new (std::nothrow) tExecState();
    // Without a state every later code finds a null slot and does nothing.
    block.stateSlot = state;
    setCurrentExecState(state);
    return 1;
}

qlong closeInstance(TULBexecBlock& block)
{
    ExecutiveProcess& process = executiveProcess();
    if (process.instanceCount > 0)
        --process.instanceCount;
    if (auto* state = static_cast<tExecState*>(block.stateSlot))
        destroyState(state);
    block.stateSlot = nullptr;
    if (process.instanceCount == 0)
        executiveProcessRelease();
    return 1;
}

qlong taskDefinitions(TULBexecBlock& block)
{
    fldval* value = block.value;
    if (!value || value->kind != kStoreList || !value->data.list)
        return 1;
    // A copy of the list's current line becomes the task definitions row.
    // A row handed over before is freed: it is replaced, and nothing else
    // holds it.
    qshort error = 0;
    auto* row = new (std::nothrow) crbtype(*value->data.list, &error);
    if (!row)
        return 1;
    if (error != 0) {
        delete row;
        return 1;
    }
    delete executiveProcess().taskDefinitions;
    executiveProcess().taskDefinitions = row;
    return 1;
}

qlong version(TULBexecBlock& block)
{
    auto* out = static_cast<strxxx*>(block.buffer);
    if (!out)
        return 1;
    WCHAR text[kVersionUnits + 1] = {};
    const int n = LoadStringW(vxThisModule(), kVersionString, text, kVersionUnits + 1);
    out->set(reinterpret_cast<const qoschar*>(text), static_cast<qshort>(n > 0 ? n : 0), kCsetStandard);
    return 1;
}

qlong threadUnfinished()
{
    tExecState* state = currentExecState();
    if (!state)
        return 0;
    for (tMethodThread* thread = state->firstThread; thread; thread = thread->next)
        if (!threadFinished(thread))
            return 1;
    return 0;
}

qlong request(qlong code, TULBexecBlock& block)
{
    tExecState* state = currentExecState();
    switch (code) {
    case cTULBexecOpen:
        return openInstance(block);
    case cTULBexecClose:
        return closeInstance(block);
    case cTULBexecEvent:
        // FIXME: event methods run once tulbmain's method lookup answers;
        // until then no event is handled on the client.
        block.resultByte = 0;
        return 0;
    case cTULBexecResume:
        block.resultByte = 0;
        runThreads(nullptr);
        return 1;
    case cTULBexecTasksMissing:
        return executiveProcess().taskDefinitions == nullptr ? 1 : 0;
    case cTULBexecTaskDefinitions:
        return taskDefinitions(block);
    case cTULBexecVersion:
        return version(block);
    case cTULBexecStop:
        if (state)
            state->stop = 1;
        return 1;
    case cTULBexecContinue:
        if (state)
            state->stop = 0;
        return 1;
    case cTULBexecDebugGoTo:
    case cTULBexecDebugBreakpoint:
    case cTULBexecDebugReportEvery:
    case cTULBexecDebugWriteBack:
    case cTULBexecDebugCommand:
    case cTULBexecDebuggerOn:
        return debuggerRequest(code, block);
    case cTULBexecThreadUnfinished:
        return threadUnfinished();
    case cTULBexecItemToBytes:
    case cTULBexecItemOwner:
    case cTULBexecNotationPath:
    case cTULBexecItemForObject:
        // FIXME: notation items are not built; no item is found.
        return 0;
    default:
        // FIXME: server results (7), items (9 to 11) and constants (14)
        // come with their parts.
        return 1;
    }
}

} // namespace

// window, message, wParam, lParam (the request block), component info.
VX_EXTERN_C VX_EXPORT qlong ExecWndProc(HWND window, qlong message, WPARAM, LPARAM lParam, EXTCompInfo*)
{
    try {
        // A component message of the loader: only the Unicode probe is
        // answered (so the connect answer, the flag word, is 0).
        if (window || lParam == 0 || message >= kFirstComponentMessage)
            return message == ECM_ISUNICODE ? 1 : 0;
        if (message < 1 || message > cTULBexecLastCode)
            return 0;
        auto& block = *reinterpret_cast<TULBexecBlock*>(lParam);
        setCurrentExecState(static_cast<tExecState*>(block.stateSlot));
        if (!block.stateSlot && message != cTULBexecOpen)
            return 0;
        return request(message, block);
    } catch (...) {
        return 0;
    }
}

// The library unloads: the process-wide data goes as when the last
// instance closes.
__attribute__((destructor)) static void executiveUnload()
{
    executiveProcessRelease();
}
