// The debugger in the run loop: assembled methods run by the scheduler
// while a fake debugger gives orders through the request codes and catches
// the reports that would go to tulbmain. Like tulbmain, it sets the stop
// flag whenever a stop or a report was sent, and the test resumes the
// threads as tulbmain does after the debugger's answer.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/debugger.h"
#include "method_assembler.h"
#include "notation/notation_item.h"
#include "notation/notation_root.h"
#include "run/method_thread.h"
#include "testsupport/value_text.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "values/exec_state.h"

namespace {

struct Report {
    qlong request = 0;
    qlong line = 0;
    qlong serial = 0;
    // Of a stop: the snapshot's lines (one per frame) and columns, and
    // each line's frame serial, line and first local.
    qlong snapshotLines = 0;
    qshort snapshotColumns = 0;
    std::vector<qlong> frameSerials;
    std::vector<qlong> frameLines;
    std::vector<qlong> firstLocals;
    // Of a stop: the top frame's second local as text.
    std::string secondLocal;
    // Any other value, as text, and its type.
    std::string text;
    ffttype type = fftNone;
};

std::vector<Report> g_reports;

void catchReport(method_pt* position, qlong request, fldval* value)
{
    Report report;
    report.request = request;
    report.line = position->line;
    report.serial = position->frameSerial;
    if (request == kDebugReportStop && value && value->kind == kStoreList && value->data.list) {
        lsttype& list = *value->data.list;
        report.snapshotLines = list.rowCnt();
        report.snapshotColumns = list.colCnt();
        for (qlong line = 1; line <= list.rowCnt(); ++line) {
            fldval number;
            list.getColVal(line, kSnapshotFrameSerial, fftInteger, 0, number);
            report.frameSerials.push_back(number.getLong());
            list.getColVal(line, kSnapshotLine, fftInteger, 0, number);
            report.frameLines.push_back(number.getLong());
            fldval row;
            list.getColVal(line, kSnapshotLocals, fftList, kSubtypeSingleRow, row);
            fldval second;
            if (line == 1 && row.kind == kStoreList && row.data.list && row.data.list->colCnt() >= 2
                && row.data.list->getColVal(1, 2, fftCharacter, 0, second) == 0) {
                str255 text;
                second.getText(text, qfalse);
                report.secondLocal += testsupport::narrow(text);
            }
            fldval first;
            report.firstLocals.push_back(
                row.kind == kStoreList && row.data.list && row.data.list->getColVal(1, 1, fftInteger, 0, first) == 0
                    ? first.getLong()
                    : -1);
        }
    }
    if (value && value->kind != kStoreList) {
        report.type = value->type;
        str255 text;
        value->getText(text, qfalse);
        report.text += testsupport::narrow(text);
    }
    g_reports.push_back(report);
    // tulbmain holds the threads until the debugger answers.
    if (tExecState* state = currentExecState(); state && request >= kDebugReportPosition)
        state->stop = 1;
}

rdeftype* integerLocals(qshort count)
{
    auto* definitions = new rdeftype();
    for (qshort column = 1; column <= count; ++column)
        definitions->setColInfo(column, crbFieldInfo { fftInteger, 0, 0 });
    return definitions;
}

class DebuggerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        setCurrentExecState(&m_state);
        setDebugReportProc(catchReport);
        // Methods run once the task definitions have come.
        if (!executiveProcess().taskDefinitions) {
            qshort error = 0;
            executiveProcess().taskDefinitions = new crbtype(&error);
        }
    }
    void TearDown() override
    {
        setCurrentExecState(&m_state);
        while (m_state.firstThread)
            destroyThread(m_state.firstThread);
        debuggerDestroy(m_state);
        setDebugReportProc(nullptr);
        setCurrentExecState(nullptr);
    }

    // Threads that have ended go first: a thread that goes tells the
    // debugger to run on, so the mode is set after that.
    tMethodThread* start(const std::string& text, qlong mode, bool run = true, rdeftype* locals = nullptr)
    {
        for (tMethodThread* thread = m_state.firstThread; thread;) {
            tMethodThread* next = thread->next;
            if (!thread->top)
                destroyThread(thread);
            thread = next;
        }
        command(mode);
        const methodasm::Assembly assembly = methodasm::assembleMethod(text);
        EXPECT_EQ(assembly.error, "") << "line " << assembly.errorLine;
        auto code = std::make_unique<tMethodCode>();
        code->bytes = assembly.bytes;
        code->variables = locals ? locals : integerLocals(3);
        tMethodThread* thread = createThread();
        tMethodFrame* frame = createFrame(MethodLocation {}, std::move(code));
        frame->resultValue = &m_result;
        pushFrame(thread, frame);
        if (run)
            runThreads(thread);
        return thread;
    }

    // The debugger answered: tulbmain clears the stop flag and resumes.
    void resume(tMethodThread* thread)
    {
        m_state.stop = 0;
        runThreads(thread);
    }

    // Resumes until the thread has no frame; the lines of the stops.
    std::vector<qlong> resumeToEnd(tMethodThread* thread)
    {
        for (int guard = 0; thread->top && guard < 100; ++guard)
            resume(thread);
        return stopLines();
    }

    std::vector<qlong> stopLines() const
    {
        std::vector<qlong> lines;
        for (const Report& report : g_reports)
            if (report.request == kDebugReportStop)
                lines.push_back(report.line);
        return lines;
    }

    void order(qlong code, void* pointer = nullptr, qbyte first = 0, qbyte second = 0, qlong integer = 0)
    {
        TULBexecBlock block;
        block.pointer = pointer;
        block.firstByte = first;
        block.secondByte = second;
        block.integer = integer;
        block.stateSlot = &m_state;
        debuggerRequest(code, block);
    }
    void command(qlong number) { order(cTULBexecDebugCommand, nullptr, 0, 0, number); }
    void breakpointAt(qshort line, qbyte oneShot, qbyte frameSpecific = 0, qlong serial = 0)
    {
        method_pt position {};
        position.line = line;
        position.frameSerial = static_cast<int32_t>(serial);
        order(cTULBexecDebugBreakpoint, &position, oneShot, frameSpecific);
    }
    qlong breakpointCount() const
    {
        qlong count = 0;
        for (tBreakpoint* at = m_state.debugger ? m_state.debugger->breakpoints : nullptr; at; at = at->next)
            ++count;
        return count;
    }
    std::string result()
    {
        str255 text;
        m_result.getText(text, qfalse);
        return testsupport::narrow(text);
    }

    tExecState m_state;
    fldval m_result;
};

// Four commands: a count, a command stepping passes over, a second count
// and the end.
constexpr const char* kCountingMethod = "Calculate L1 as L1 + 1\n"
                                        "Command 145\n"
                                        "Calculate L1 as L1 + 10\n"
                                        "Quit method L1\n";

TEST_F(DebuggerRun, StepModeStopsBeforeEveryCommandButThePassedOneAndTheEnd)
{
    tMethodThread* thread = start(kCountingMethod, kDebugStepInto);
    EXPECT_EQ(stopLines(), (std::vector<qlong> { 1 }));
    // Each resume runs the command it stopped at once, then stops again.
    EXPECT_EQ(resumeToEnd(thread), (std::vector<qlong> { 1, 3, 4 }));
    EXPECT_EQ(result(), "11");
    for (const Report& report : g_reports) {
        EXPECT_EQ(report.request, kDebugReportStop);
        EXPECT_EQ(report.snapshotLines, 1);
        EXPECT_EQ(report.snapshotColumns, kSnapshotColumns);
    }
    // The snapshot shows the locals as they are before the stopped command.
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[0].firstLocals, (std::vector<qlong> { 0 }));
    EXPECT_EQ(g_reports[1].firstLocals, (std::vector<qlong> { 1 }));
    EXPECT_EQ(g_reports[2].firstLocals, (std::vector<qlong> { 11 }));
    EXPECT_EQ(g_reports[2].frameLines, (std::vector<qlong> { 4 }));
}

TEST_F(DebuggerRun, ABreakpointCommandStopsEvenWhileRunning)
{
    tMethodThread* thread = start("Calculate L1 as 5\nCommand 388\nQuit method L1\n", kDebugRun);
    EXPECT_EQ(stopLines(), (std::vector<qlong> { 2 }));
    EXPECT_EQ(resumeToEnd(thread), (std::vector<qlong> { 2 }));
    EXPECT_EQ(result(), "5");
}

TEST_F(DebuggerRun, BreakpointsGoAtEveryStopAndAOneShotOneWhenItFires)
{
    // A loop whose body (line 2) runs three times.
    const char* loop = "For L2 from 1 to 3\n"
                       "  Calculate L1 as L1 + L2\n"
                       "End for\n"
                       "Quit method L1\n";
    breakpointAt(2, 1);
    ASSERT_EQ(breakpointCount(), 1);
    tMethodThread* thread = start(loop, kDebugRun);
    EXPECT_EQ(stopLines(), (std::vector<qlong> { 2 }));
    EXPECT_EQ(breakpointCount(), 0);
    EXPECT_EQ(resumeToEnd(thread), (std::vector<qlong> { 2 })) << "the one-shot breakpoint fired once";
    EXPECT_EQ(result(), "6");

    // A lasting breakpoint goes at the stop too; the debugger sends it
    // again when it still wants it.
    g_reports.clear();
    breakpointAt(2, 0);
    breakpointAt(4, 0);
    thread = start(loop, kDebugRun);
    EXPECT_EQ(stopLines(), (std::vector<qlong> { 2 }));
    EXPECT_EQ(breakpointCount(), 0);
    breakpointAt(2, 0);
    resume(thread);
    EXPECT_EQ(stopLines(), (std::vector<qlong> { 2, 2 }));
    EXPECT_EQ(resumeToEnd(thread), (std::vector<qlong> { 2, 2 }));

    // A frame-specific breakpoint of another frame does not stop.
    g_reports.clear();
    breakpointAt(2, 0, 1, 999999);
    thread = start(loop, kDebugRun);
    EXPECT_TRUE(stopLines().empty());
    EXPECT_EQ(thread->top, nullptr);
}

TEST_F(DebuggerRun, ReportEveryCommandReportsWithoutSnapshotAndDisabledDoesNothing)
{
    order(cTULBexecDebugReportEvery, nullptr, 0, 1);
    tMethodThread* thread = start(kCountingMethod, kDebugRun);
    resumeToEnd(thread);
    std::vector<qlong> reported;
    for (const Report& report : g_reports) {
        EXPECT_EQ(report.request, kDebugReportPosition);
        reported.push_back(report.line);
    }
    EXPECT_EQ(reported, (std::vector<qlong> { 1, 2, 3, 4 }));
    EXPECT_EQ(result(), "11");

    // Off: nothing stops, nothing is reported.
    g_reports.clear();
    order(cTULBexecDebuggerOn, nullptr, 0);
    thread = start(kCountingMethod, kDebugStepInto);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(thread->top, nullptr);
    order(cTULBexecDebuggerOn, nullptr, 1);
}

TEST_F(DebuggerRun, TraceAndDebugCommandsReportAndTraceReportsEveryCommand)
{
    tMethodThread* thread = start("Trace on\n"
                                  "Calculate L1 as 1\n"
                                  "Send to trace log L1 + 41\n"
                                  "Trace off\n"
                                  "Debug setting\n"
                                  "Quit method L1\n",
        kDebugRun);
    resumeToEnd(thread);
    std::vector<std::string> seen;
    seen.reserve(g_reports.size());
    for (const Report& report : g_reports) {
        std::string entry = std::to_string(report.request);
        entry.append("@").append(std::to_string(report.line)).append(":").append(report.text);
        seen.push_back(std::move(entry));
    }
    EXPECT_EQ(
        seen, (std::vector<std::string> { "109@2:0", "112@2:", "112@3:", "111@4:42", "112@4:", "110@5:", "108@6:0" }))
        << "a report made by a command names the position after it, as a caller's position does";
    for (const Report& report : g_reports) {
        if (report.request == kDebugReportTraceLog) {
            EXPECT_EQ(report.type, fftCharacter) << "the trace log gets the text of a numeric expression";
        }
    }

    // Off: only the trace log still goes.
    g_reports.clear();
    order(cTULBexecDebuggerOn, nullptr, 0);
    thread = start("Trace on\nSend to trace log 'y'\nDebug setting\n", kDebugRun);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].request, kDebugReportTraceLog);
    EXPECT_EQ(g_reports[0].text, "y");
    order(cTULBexecDebuggerOn, nullptr, 1);
}

TEST_F(DebuggerRun, ItemReferencesShowAsTheirClientNotationPath)
{
    // L2 is an item reference to L1; it is neither shown as its cell nor
    // written back.
    rdeftype* locals = integerLocals(1);
    locals->setColInfo(2, crbFieldInfo { fftItemReference, 0, 0 });
    tMethodThread* thread = start("Calculate L1 as 1\nQuit method L1\n", kDebugStepInto, false, locals);
    tMethodFrame* frame = thread->top;
    fldval reference;
    setItemReference(reference, makeVariableItem(frame->location, kScopeLocal, 1, nullptr, 0), true);
    ASSERT_EQ(frame->locals->storeValue(2, reference), 0);
    runThreads(thread);
    ASSERT_EQ(stopLines(), (std::vector<qlong> { 1 }));
    EXPECT_EQ(g_reports[0].secondLocal.rfind("$clientnotation.", 0), 0u) << g_reports[0].secondLocal;

    fldval snapshot;
    debuggerSnapshot(thread->top, snapshot);
    order(cTULBexecDebugWriteBack, snapshot.data.list);
    fldval after;
    frame->locals->getValue(2, fftItemReference, 0, after);
    EXPECT_EQ(itemOfValue(after), itemOfValue(reference)) << "the reference stays as it was";
    resumeToEnd(thread);
}

TEST_F(DebuggerRun, GoToLineRunsFromThatLineAgain)
{
    tMethodThread* thread = start("Calculate L1 as L1 + 1\nCalculate L2 as 5\nQuit method L1\n", kDebugStepInto);
    resume(thread);
    ASSERT_EQ(stopLines(), (std::vector<qlong> { 1, 2 }));
    method_pt position {};
    position.frameSerial = static_cast<int32_t>(g_reports.back().serial);
    position.line = 1;
    order(cTULBexecDebugGoTo, &position);
    command(kDebugRun);
    resume(thread);
    EXPECT_EQ(thread->top, nullptr);
    EXPECT_EQ(result(), "2") << "line 1 ran again";

    // A line past the end, or a frame that is not stopped, changes nothing.
    g_reports.clear();
    thread = start("Calculate L1 as L1 + 1\nQuit method L1\n", kDebugStepInto);
    position.frameSerial = static_cast<int32_t>(g_reports.back().serial);
    position.line = 9;
    order(cTULBexecDebugGoTo, &position);
    position.frameSerial = 999999;
    position.line = 1;
    order(cTULBexecDebugGoTo, &position);
    EXPECT_EQ(resumeToEnd(thread), (std::vector<qlong> { 1, 2 }));
    EXPECT_EQ(result(), "1");
}

TEST_F(DebuggerRun, EditedVariablesGoBackIntoTheirFrame)
{
    tMethodThread* thread = start("Calculate L1 as 1\nQuit method L1 + L2\n", kDebugStepInto);
    resume(thread);
    ASSERT_EQ(stopLines(), (std::vector<qlong> { 1, 2 }));
    // The debugger's list: the snapshot with column 1's L2 changed.
    fldval snapshot;
    debuggerSnapshot(thread->top, snapshot);
    ASSERT_EQ(snapshot.kind, kStoreList);
    lsttype& list = *snapshot.data.list;
    fldval row;
    list.getColVal(1, kSnapshotLocals, fftList, kSubtypeSingleRow, row);
    ASSERT_EQ(row.kind, kStoreList);
    fldval forty;
    forty.setLong(40);
    row.data.list->putColVal(1, 2, forty);
    list.putColVal(1, kSnapshotLocals, row);
    order(cTULBexecDebugWriteBack, &list);
    command(kDebugRun);
    resume(thread);
    EXPECT_EQ(result(), "41");
}

TEST_F(DebuggerRun, AbortEndsTheStoppedThreadAndEndEndsEveryThread)
{
    const char* method = "Calculate L1 as 1\nCalculate L1 as 2\nQuit method L1\n";
    tMethodThread* thread = start(method, kDebugStepInto);
    ASSERT_EQ(stopLines(), (std::vector<qlong> { 1 }));
    // A second thread waits behind it, not started yet.
    tMethodThread* waiting = start("Command 388\nQuit method 5\n", kDebugStepInto, false);
    command(kDebugAbort);
    resume(thread);
    EXPECT_EQ(thread->top, nullptr) << "the stopped thread's frames went without running";
    EXPECT_EQ(result(), "") << "no Quit method ran";
    // The other thread ran on to its own stop: the aborted command's
    // skip-once did not pass to it.
    EXPECT_EQ(stopLines(), (std::vector<qlong> { 1, 1 }));
    ASSERT_NE(waiting->top, nullptr);

    // End: every thread of the instance unwinds, the process goes on.
    tMethodThread* another = start(method, kDebugStepInto, false);
    command(kDebugEnd);
    m_state.stop = 0;
    runThreads(nullptr);
    EXPECT_EQ(m_state.firstThread, nullptr) << "both threads ended and went";
    EXPECT_EQ(result(), "");
    EXPECT_EQ(m_state.debugger->stepMode, kDebugRun);
    (void)another;
}

TEST_F(DebuggerRun, AThreadThatGoesLetsTheDebuggerRunOn)
{
    tMethodThread* thread = start("Quit method 1\n", kDebugStepInto);
    resumeToEnd(thread);
    destroyThread(thread);
    EXPECT_EQ(m_state.debugger->stepMode, kDebugRun);
}

} // namespace
