/*
 * Builds, stacks and frees method frames, and keeps a thread's errors and a method's parameter
 * numbers. A frame gets its code and its row of locals when it is created, is linked on top of a
 * thread by pushFrame, and is unlinked and freed by destroyFrame. Frames may share one code, but
 * each owns its locals.
 */
#include "values/method_frame.h"

#include <new>

#include "tulbmain/crb.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "values/exec_state.h"

tMethodCode::~tMethodCode()
{
    delete variables;
}

tMethodFrame::~tMethodFrame()
{
    delete locals;
}

tMethodFrame* createFrame(const MethodLocation& location, std::shared_ptr<tMethodCode> code)
{
    auto* frame = new (std::nothrow) tMethodFrame();
    if (!frame)
        return nullptr;
    frame->serial = ++executiveProcess().frameSerial;
    frame->location = location;
    // The location passed in may name another frame; the copy must name this one.
    frame->location.frame = frame;
    attachMethodCode(frame, std::move(code));
    return frame;
}

void attachMethodCode(tMethodFrame* frame, std::shared_ptr<tMethodCode> code)
{
    frame->code = std::move(code);
    // The row stays null when the code has no variables or the new row can't be made.
    delete frame->locals;
    frame->locals = nullptr;
    if (frame->code && frame->code->variables && frame->code->variables->colCnt() > 0) {
        qshort error = 0;
        frame->locals = new (std::nothrow) crbtype(frame->code->variables, qfalse, qtrue, &error);
        if (frame->locals && error != 0) {
            delete frame->locals;
            frame->locals = nullptr;
        }
        // A local's initial value is evaluated where the method runs when
        // the local is first read.
        if (frame->locals)
            frame->locals->setInitialValuesPending(qtrue, frame);
    }
}

void pushFrame(tMethodThread* thread, tMethodFrame* frame)
{
    if (!thread || !frame)
        return;
    frame->thread = thread;
    // The old top must be saved before it is replaced, or the frame would become its own caller.
    frame->caller = thread->top;
    thread->top = frame;
}

namespace {
FrameEndWatcher g_frameEndWatcher = nullptr;
} // namespace

void setFrameEndWatcher(FrameEndWatcher watcher)
{
    g_frameEndWatcher = watcher;
}

void destroyFrame(tMethodFrame* frame)
{
    if (!frame)
        return;
    // Called before unlinking, so the watcher still sees the frame on its stack.
    if (g_frameEndWatcher)
        g_frameEndWatcher(*frame);
    if (tMethodThread* thread = frame->thread) {
        if (thread->top == frame) {
            thread->top = frame->caller;
        } else {
            // For a stack C, B, A from the top, destroying B makes A the caller of C.
            for (tMethodFrame* above = thread->top; above; above = above->caller) {
                if (above->caller == frame) {
                    above->caller = frame->caller;
                    break;
                }
            }
        }
    }
    delete frame;
}

void recordThreadError(tMethodThread* thread, qlong error, bool fatal)
{
    if (!thread || error == 0)
        return;
    // Error 8276 is kept as 108276 when fatal, as 8276 when soft; a later error replaces it.
    thread->pendingError = fatal ? kFatalErrorOffset + error : error;
    thread->lastError = thread->pendingError;
    thread->commandCounter = 0;
}

namespace {

// The parameter number of local variable n: the low 15 bits of column 6 of
// its definition line.
qlong parameterNumberOf(rdeftype& definitions, qshort column)
{
    lsttype* list = definitions.definitionList();
    if (!list || column > list->rowCnt() || list->colCnt() < 6)
        return 0;
    fldval cell;
    if (list->getColVal(column, 6, fftInteger, 0, cell) != 0)
        return 0;
    // The mask drops bit 15: 0x8003 gives 3.
    return cell.getLong() & 0x7FFF;
}

} // namespace

const std::vector<qlong>& methodParameterNumbers(tMethodCode& code)
{
    // The code's definitions never change once it is loaded.
    if (!code.parameterNumbersRead) {
        code.parameterNumbers.clear();
        // Without definitions the loop doesn't run and the list stays empty.
        for (qshort column = 1; code.variables && column <= code.variables->colCnt(); ++column)
            code.parameterNumbers.push_back(parameterNumberOf(*code.variables, column));
        code.parameterNumbersRead = true;
    }
    return code.parameterNumbers;
}
