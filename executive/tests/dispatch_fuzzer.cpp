// Fuzz target: method bytes from the server, run by the executive. The
// input is a method's command bytes (records with packed parameter rows,
// value lists, calculation streams, variable tokens); it is run by the
// scheduler with a bound on the commands, and evaluated once more as a
// calculation stream on its own. Nothing may read past the input or crash.
// Message boxes take their default answers (nothing is scripted).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "calculation/calculation.h"
#include "calculation/functions.h"
#include "run/method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/rdef.h"
#include "tulbmain/tulb_instance.h"
#include "values/exec_state.h"

namespace {

rdeftype* localDefinitions()
{
    auto* definitions = new rdeftype();
    const ffttype types[] = { fftInteger, fftInteger, fftNumber, fftCharacter };
    for (qshort column = 1; column <= 4; ++column) {
        crbFieldInfo info {};
        info.type = types[column - 1];
        info.subtype = info.type == fftNumber ? kSubtypeDefault : 0;
        info.length = info.type == fftCharacter ? kDefaultColumnLength : 0;
        definitions->setColInfo(column, info);
    }
    return definitions;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Texts of up to a million characters: the refusal of longer ones is
    // reached without building 100 MB texts on every input.
    calcSetLongestText(1000000);
    // tulbmain holds its runtime lock whenever it calls the executive; a
    // message box lets go of it while it is open.
    TULB_ClaimCriticalSection(nullptr);
    tExecState state;
    setCurrentExecState(&state);
    useEmptyTaskDefinitions();
    executiveProcess().commandBudget = 2000;

    auto code = std::make_unique<tMethodCode>();
    code->bytes.assign(data, data + size);
    code->variables = localDefinitions();
    tMethodThread* thread = createThread();
    tMethodFrame* frame = createFrame(MethodLocation {}, std::move(code));
    fldval result;
    frame->resultValue = &result;
    pushFrame(thread, frame);
    runThreads(thread);
    destroyThread(thread);

    // The same bytes as one calculation, in a frame's location so that
    // local variable tokens reach a row.
    auto calculationCode = std::make_unique<tMethodCode>();
    calculationCode->variables = localDefinitions();
    tMethodThread* calculationThread = createThread();
    tMethodFrame* calculationFrame = createFrame(MethodLocation {}, std::move(calculationCode));
    pushFrame(calculationThread, calculationFrame);
    qlong stop = 0;
    fldval* value = nullptr;
    calcEvaluate(calculationFrame->location, { data, static_cast<qlong>(size) }, 0, stop, value);
    destroyThread(calculationThread);

    executiveProcess().commandBudget = -1;
    executiveProcessRelease();
    setCurrentExecState(nullptr);
    TULB_ReleaseCriticalSection();
    return 0;
}
