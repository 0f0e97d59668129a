/*
 * Sets up everything a single method needs to run without a surrounding program: the constructor
 * assembles it, makes an execution state current and puts one frame on a new thread. Values given
 * to setLocal go straight into that frame, and run() drives the thread. A watcher copies the
 * locals when the frame ends, and the reading methods use that copy. The watcher's data is global,
 * so runs must not overlap.
 */
#include "calc_run.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "calc_harness.h"
#include "method_assembler.h"
#include "run/method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "values/exec_state.h"

namespace {

// The run whose frame is watched, and the copy of its locals the watcher
// keeps (one run at a time).
tMethodFrame* g_watched = nullptr;
crbtype* g_kept = nullptr;

// Frames of methods called by the watched one end here too and are passed over. The first copy
// stays; run() takes ownership of it.
void keepLocals(tMethodFrame& frame)
{
    if (&frame != g_watched || !frame.locals || g_kept)
        return;
    qshort error = 0;
    g_kept = new crbtype(*frame.locals, &error);
}

// Type, subtype and kind come from the value itself, and only the text is made from a separate
// copy.
std::string describeValue(fldval& value)
{
    fldval copy;
    copy.assignRef(value);
    copy.makeOwnCopy();
    std::string text = "type " + std::to_string(static_cast<int>(value.type)) + " subtype "
        + std::to_string(static_cast<int>(value.subtype)) + " kind " + std::to_string(static_cast<int>(value.kind));
    if (value.kind == kStoreInCell && value.type == fftNumber) {
        char bits[40];
        // 17 significant digits tell any two doubles apart, so 0.1 shows as 0.10000000000000001.
        std::snprintf(bits, sizeof bits, " %.17g", value.data.number);
        text += bits;
    }
    return text + " '" + textOf(copy) + "'";
}

} // namespace

MethodRun::MethodRun(const std::string& method, const std::string& locals, tTULBform* form)
    : m_state(std::make_unique<tExecState>())
    , m_count(static_cast<qshort>(locals.size()))
{
    const methodasm::Assembly assembly = methodasm::assembleMethod(method);
    EXPECT_EQ(assembly.error, "") << "line " << assembly.errorLine;
    setCurrentExecState(m_state.get());
    // Definitions that already exist are used and left alone; only a set made here is deleted by
    // the destructor.
    m_ownDefinitions = !executiveProcess().taskDefinitions;
    if (m_ownDefinitions) {
        qshort error = 0;
        executiveProcess().taskDefinitions = new crbtype(&error);
    }
    auto code = std::make_unique<tMethodCode>();
    code->bytes = assembly.bytes;
    code->variables = localDefinitions(locals);
    m_thread = createThread();
    MethodLocation location;
    location.form = form;
    m_frame = createFrame(location, std::move(code));
    // The frame writes its result into this object, which must therefore stay where it is while
    // the frame lives.
    m_frame->resultValue = &m_result;
    pushFrame(m_thread, m_frame);
}

MethodRun::~MethodRun()
{
    // The thread goes first, while the execution state and the task definitions are still in
    // place.
    destroyThread(m_thread);
    setCurrentExecState(nullptr);
    if (m_ownDefinitions) {
        delete executiveProcess().taskDefinitions;
        executiveProcess().taskDefinitions = nullptr;
    }
}

void MethodRun::setLocal(qshort column, fldval& value)
{
    fldval copy;
    copy.assignRef(value);
    copy.makeOwnCopy();
    m_frame->locals->storeValue(column, copy);
}

void MethodRun::run()
{
    g_watched = m_frame;
    g_kept = nullptr;
    setFrameEndWatcher(keepLocals);
    m_result.reset();
    runThreads(m_thread);
    setFrameEndWatcher(nullptr);
    g_watched = nullptr;
    // Stays null when the frame has not ended, as when the thread waits; the readers then turn to
    // the live frame.
    m_locals.reset(g_kept);
    g_kept = nullptr;
    m_errors = m_thread->reportedErrors;
    m_ran = true;
}

std::string MethodRun::resultText()
{
    return textOf(m_result);
}

std::string MethodRun::localText(qshort column)
{
    // The kept copy comes first, then the live frame if it is still on top of the thread. A frame
    // that is neither gives "(no frame)".
    crbtype* row = m_locals ? m_locals.get() : (m_thread->top == m_frame ? m_frame->locals : nullptr);
    if (!row)
        return "(no frame)";
    fldval shallow;
    row->getValue(column, fftCharacterArgument, kSubtypeDefault, shallow);
    fldval copy;
    copy.assignRef(shallow);
    copy.makeOwnCopy();
    return textOf(copy);
}

std::string MethodRun::describeLocal(qshort column)
{
    crbtype* row = m_locals ? m_locals.get() : (m_thread->top == m_frame ? m_frame->locals : nullptr);
    if (!row)
        return "(no frame)";
    // Looks at the stored cell itself, without asking for a character value as localText does, so
    // the type shown is the local's own.
    fldval* cell = row->getValueRef(column, qfalse);
    return cell ? describeValue(*cell) : "(no cell)";
}

std::string MethodRun::describeLocals()
{
    std::string out;
    for (qshort column = 1; column <= m_count; ++column)
        out += "L" + std::to_string(column) + " " + describeLocal(column) + "\n";
    return out;
}
