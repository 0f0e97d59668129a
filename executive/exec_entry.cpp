// The executive's entry procedure. tulbmain loads tulbexec like a component
// library (the entry's name is string 31000) and afterwards calls the entry
// with a request code from 1 to 25 and the instance's request block.

#include "common/guarded.h"
#include <new>

#include "calculation/calculation.h"
#include "calculation/constants.h"
#include "commands/debugger.h"
#include "commands/event_handlers.h"
#include "notation/notation_requests.h"
#include "run/method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/numbers.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "values/exec_state.h"
#include "vx/export.h"
#include "vx/library_file.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

namespace {

using vx::kVersionString;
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
    if (++process.instanceCount == 1)
        executiveFirstInstanceLoad();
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
    // A copy of the list's current line (its first when none is current)
    // becomes the task definitions row, on a copy of the list's definition.
    lsttype& list = *value->data.list;
    const qlong line = list.curRow() >= 1 ? list.curRow() : 1;
    if (line > list.rowCnt() || !list.getRdef())
        return 1;
    qshort error = 0;
    auto* row = new (std::nothrow) crbtype(list.getRdef(), qfalse, qtrue, &error);
    if (!row)
        return 1;
    for (qshort column = 1; error == 0 && column <= list.colCnt(); ++column) {
        fldval cell;
        if (list.getColVal(line, column, fftCharacterArgument, 255, cell) != 0)
            continue;
        cell.makeOwnCopy();
        row->storeValue(column, cell);
    }
    if (error != 0) {
        delete row;
        return 1;
    }
    // A row handed over before is freed: it is replaced, and nothing else
    // holds it.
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

// Request 3: runs the client event method of the event in the block. The
// object's method 300 is looked for first, then the form's 301; with
// neither the event is not handled here (0) and no thread is made.
qlong eventRequest(TULBexecBlock& block)
{
    block.resultByte = 0;
    tExecState* state = currentExecState();
    if (!state || !block.form)
        return 0;
    fldval line;
    method_info info {};
    info.method = &line;
    bool fellBack = false;
    if (!TULB_FindMethod(block.form, block.object, 0, 999, kObjectEventMethod, nullptr, 0, &info)) {
        if (!block.object || !TULB_FindMethod(block.form, nullptr, 0, 999, kFormEventMethod, nullptr, 0, &info))
            return 0;
        fellBack = true;
    }
    if (state->debugger && !state->firstThread)
        debuggerEventStart(block.form);
    TULB_GetCurFieldData(block.form);
    std::unique_ptr<tEventContext> context = createEventContext(
        block.form, block.object, block.eventCode, block.eventText, block.eventList, block.key, info, fellBack);
    if (!context)
        return 0;
    tMethodThread* thread = createThread();
    if (!thread)
        return 0;
    thread->context = context.release();
    startNextHandler(thread);
    runThreads(thread);
    // The run leaves the thread it was given for us to read; it goes now
    // when it has finished.
    const bool discarded = thread->context && thread->context->discard == kEventDiscarded;
    block.resultByte = discarded ? 1 : 0;
    if (threadFinished(thread))
        destroyThread(thread);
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
        return eventRequest(block);
    case cTULBexecResume:
        block.resultByte = 0;
        runThreads(nullptr, &block.resultByte);
        return 1;
    case cTULBexecServerResult:
        serverResult(block.threadSerial, block.resultList);
        return 1;
    case cTULBexecTasksMissing:
        return executiveProcess().taskDefinitions == nullptr ? 1 : 0;
    case cTULBexecTaskDefinitions:
        return taskDefinitions(block);
    case cTULBexecVersion:
        return version(block);
    case cTULBexecConstants:
        declareConstants(block.value, static_cast<const strxxx*>(block.buffer));
        return 1;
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
    case cTULBexecBytesToItem:
    case cTULBexecOwnCopy:
    case cTULBexecRelease:
    case cTULBexecItemOwner:
    case cTULBexecNotationPath:
    case cTULBexecItemForObject:
        return notationRequest(code, block);
    default:
        return 1;
    }
}

} // namespace

// window, message, wParam, lParam (the request block), component info.
VX_EXTERN_C VX_EXPORT qlong ExecWndProc(HWND window, qlong message, WPARAM, LPARAM lParam, EXTCompInfo*)
{
    return vxguard::guarded<qlong>(0, [&]() -> qlong {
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
    });
}

// The library stays mapped from its first load to the end of the process
// (it is linked so): each FreeLibrary of the last instance detaches it, and
// it then puts its state back to what a fresh load would find, and a load
// after that reads the number separators again, as its start did.
VX_EXTERN_C VX_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    try {
        if (reason == DLL_PROCESS_ATTACH)
            numberSeparatorsInit();
        else if (reason == DLL_PROCESS_DETACH)
            executiveLibraryDetach();
    } catch (...) {
        // Nothing leaves the loader's call; a throw (out of memory) leaves the separators at their defaults.
    }
    return TRUE;
}

// The process ends: the process-wide data goes as when the last instance
// closes.
__attribute__((destructor)) static void executiveUnload()
{
    executiveProcessRelease();
}
