// Client methods assembled from text and run by the executive's run loop:
// the calculation evaluator, the flow commands and their errors, and
// malformed method bytes. Each method ends with Quit method, whose value is
// the run's result; the errors the run reported (100000 plus the code)
// are checked with it.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calculation/calc_work_area.h"
#include "method_assembler.h"
#include "run/method_thread.h"
#include "testsupport/value_text.h"
#include "tulbmain/fldval.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "values/exec_state.h"
#include "vx/window_host.h"

namespace {

struct Outcome {
    std::string text; // the result as text
    std::vector<qlong> errors; // reported errors
    bool framesLeft = false;
};

std::string textOf(fldval& value)
{
    str255 text;
    value.getText(text, qfalse);
    return testsupport::narrow(text);
}

// Local variable definitions: one column per letter, I integer, N number,
// C character, L list, B boolean.
rdeftype* localDefinitions(const std::string& kinds)
{
    auto* definitions = new rdeftype();
    qshort column = 0;
    for (char kind : kinds) {
        crbFieldInfo info {};
        info.type = kind == 'C' ? fftCharacter
            : kind == 'N'       ? fftNumber
            : kind == 'L'       ? fftList
            : kind == 'B'       ? fftBoolean
                                : fftInteger;
        info.subtype = kind == 'N' ? kSubtypeDefault : 0;
        info.length = kind == 'C' ? kDefaultColumnLength : 0;
        definitions->setColInfo(++column, info);
    }
    return definitions;
}

Outcome runBytes(const methodasm::Bytes& bytes, const std::string& locals)
{
    tExecState state;
    setCurrentExecState(&state);
    useEmptyTaskDefinitions();
    auto code = std::make_unique<tMethodCode>();
    code->bytes = bytes;
    code->variables = localDefinitions(locals);
    tMethodThread* thread = createThread();
    tMethodFrame* frame = createFrame(MethodLocation {}, std::move(code));
    fldval result;
    frame->resultValue = &result;
    pushFrame(thread, frame);
    runThreads(thread);
    Outcome outcome;
    outcome.errors = thread->reportedErrors;
    outcome.framesLeft = thread->top != nullptr;
    outcome.text = textOf(result);
    destroyThread(thread);
    setCurrentExecState(nullptr);
    return outcome;
}

Outcome runMethod(const std::string& text, const std::string& locals = "IIII")
{
    const methodasm::Assembly assembly = methodasm::assembleMethod(text);
    EXPECT_EQ(assembly.error, "") << "line " << assembly.errorLine;
    return runBytes(assembly.bytes, locals);
}

struct FlowCase {
    const char* name;
    const char* method;
    const char* result;
    std::vector<qlong> errors;
};

const FlowCase kFlowCases[] = {
    { "precedence", "Quit method 1 + 2 * 3", "7", {} },
    // Byte 0 is not read: FF there would start a record of command 0xFF00.
    { "byte 0 is not read", "Byte 0 ff\nQuit method 4", "4", {} },
    // At a level the locals are item paths the executive reads as them.
    { "locals at a level",
        "Level 1\nCalculate L2 as 6\nFor L1 from 1 to 3\nCalculate L2 as L2 + L1\nEnd for\nQuit method L2", "12", {} },
    { "parentheses", "Quit method (1 + 2) * 3", "9", {} },
    { "left grouping", "Quit method 8 - 3 - 2", "3", {} },
    { "division is floating", "Quit method 7 / 2", "3.5", {} },
    { "integer overflow becomes a number", "Quit method 2147483647 + 1", "2147483648", {} },
    { "negating the smallest integer",
        "Calculate L1 as 0 - 2147483647 - 1\n"
        "Quit method -L1",
        "2147483648", {} },
    { "comparison and logic", "Quit method (2 > 1) & (3 <= 2 | 1 = 1)", "1", {} },
    { "doubled quote", "Quit method 'a''b'", "a'b", {} },
    { "division by zero", "Quit method 1 / 0", "", { 108080 } },
    // Quit method ends the method at once, inside a loop too; without a
    // value the result is empty.
    { "Quit method ends the method", "Quit method 1\nQuit method 2", "1", {} },
    { "Quit method inside a loop ends the method",
        "For L1 from 1 to 5\nIf L1 = 3\nQuit method L1 * 10\nEnd if\nEnd for\nQuit method 0", "30", {} },
    { "Quit method without a value", "Quit method\nQuit method 2", "", {} },
    { "nested If skips the inner block",
        "Calculate L1 as 0\n"
        "If 1 = 2\n"
        "  If 1 = 1\n"
        "    Calculate L1 as 5\n"
        "  Else\n"
        "    Calculate L1 as 6\n"
        "  End if\n"
        "Else if 2 = 2\n"
        "  Calculate L1 as 7\n"
        "Else\n"
        "  Calculate L1 as 8\n"
        "End if\n"
        "Quit method L1",
        "7", {} },
    { "Switch runs the Default after the Cases",
        "Switch 3\n"
        "Case 1\n"
        "  Calculate L1 as 10\n"
        "Case 2, 4\n"
        "  Calculate L1 as 20\n"
        "Default\n"
        "  Calculate L1 as 30\n"
        "End switch\n"
        "Quit method L1",
        "30", {} },
    { "Switch matches a Case of a list",
        "Switch 4\n"
        "Case 1\n"
        "  Calculate L1 as 10\n"
        "Case 2, 4\n"
        "  Calculate L1 as 20\n"
        "Default\n"
        "  Calculate L1 as 30\n"
        "End switch\n"
        "Quit method L1",
        "20", {} },
    { "End switch goes back to a Default that stands first",
        "Switch 9\n"
        "Default\n"
        "  Calculate L1 as L1 + 1\n"
        "Case 2\n"
        "  Calculate L1 as L1 + 10\n"
        "End switch\n"
        "Quit method L1",
        "1", {} },
    { "For sums 1 to 5",
        "Calculate L2 as 0\n"
        "For L1 from 1 to 5\n"
        "  Calculate L2 as L2 + L1\n"
        "End for\n"
        "Quit method L2",
        "15", {} },
    { "For with a step",
        "For L1 from 10 to 1 step -3\n"
        "  Calculate L2 as L2 + L1\n"
        "End for\n"
        "Quit method L2",
        "22", {} },
    { "For of another column kind takes its values from the second on",
        "For L1 from 2 to 4 kind 61\n"
        "  Calculate L2 as L2 + L1\n"
        "End for\n"
        "Quit method L2",
        "9", {} },
    { "For past its end runs nothing and leaves no level",
        "For L1 from 5 to 1\n"
        "  Calculate L2 as 99\n"
        "End for\n"
        "Break to end of loop\n"
        "Quit method L2",
        "", { 108106 } },
    { "Repeat until",
        "Repeat\n"
        "  Calculate L1 as L1 + 1\n"
        "Until L1 >= 3\n"
        "Quit method L1",
        "3", {} },
    { "While with break",
        "While 1\n"
        "  Calculate L1 as L1 + 1\n"
        "  If L1 = 4\n"
        "    Break to end of loop\n"
        "  End if\n"
        "End while\n"
        "Quit method L1",
        "4", {} },
    { "Jump to start of a Repeat goes to its Until",
        "Repeat\n"
        "  Calculate L1 as L1 + 1\n"
        "  Jump to start of loop\n"
        "  Calculate L2 as 99\n"
        "Until L1 = 3\n"
        "Quit method L1 * 100 + L2",
        "300", {} },
    { "Jump to start from a Switch inside a While continues at the While",
        "While L1 < 3\n"
        "  Calculate L1 as L1 + 1\n"
        "  Switch 1\n"
        "  Case 1\n"
        "    Jump to start of loop\n"
        "  End switch\n"
        "  Calculate L2 as 99\n"
        "End while\n"
        "Quit method L1 * 100 + L2",
        "300", {} },
    { "Jump to start with only a Switch level",
        "Switch 1\n"
        "Case 1\n"
        "  Jump to start of loop\n"
        "End switch\n"
        "Quit method 5",
        "", { 108107 } },
    { "rounding setting starts at 12 and is held to 20",
        "Calculate L1 as #r\n"
        "Calculate #r as 50\n"
        "Calculate L2 as #r\n"
        "Calculate #r as 12\n"
        "Quit method L1 * 100 + L2",
        "1220", {} },
    { "the flag through #e",
        "Calculate #e as 5 > 3\n"
        "If flag\n"
        "  Calculate L1 as 1\n"
        "End if\n"
        "Calculate #e as 0\n"
        "If not flag\n"
        "  Calculate L1 as L1 + 10\n"
        "End if\n"
        "Quit method L1",
        "11", {} },
    { "Until without Repeat", "Until 1\nQuit method 5", "", { 108101 } },
    { "If without End if", "If 0\nCalculate L1 as 1", "", { 108105 } },
};

class FlowMethods : public ::testing::TestWithParam<FlowCase> { };

TEST_P(FlowMethods, RunsAsExpected)
{
    const FlowCase& flow = GetParam();
    const Outcome outcome = runMethod(flow.method);
    EXPECT_EQ(outcome.text, flow.result);
    EXPECT_EQ(outcome.errors, flow.errors);
    // An error unwinds the thread: no frame is left.
    EXPECT_FALSE(outcome.framesLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlowMethods, ::testing::ValuesIn(kFlowCases), [](const ::testing::TestParamInfo<FlowCase>& parameter) {
        std::string name;
        for (const char* c = parameter.param.name; *c; ++c)
            name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
        return name;
    });

// Eleven nested loops of one kind: the eleventh opener fails.
std::string nested(const char* opener, const char* closer, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += std::string(opener) + "\n";
    text += "Calculate L2 as 1\n";
    for (int i = 0; i < depth; ++i)
        text += std::string(closer) + "\n";
    return text + "Quit method 7";
}

TEST(FlowLimits, TheEleventhLevelFails)
{
    EXPECT_EQ(runMethod(nested("Repeat", "Until 1", 11)).errors, std::vector<qlong> { 108108 });
    EXPECT_EQ(runMethod(nested("While L1 = 0", "End while", 11)).errors, std::vector<qlong> { 108108 });
    EXPECT_EQ(runMethod(nested("For L1 from 1 to 1", "End for", 11)).errors, std::vector<qlong> { 108192 });
    // Ten levels are allowed.
    const Outcome ten = runMethod(nested("Repeat", "Until 1", 10));
    EXPECT_TRUE(ten.errors.empty());
    EXPECT_EQ(ten.text, "7");
}

TEST(FlowLimits, TwentyOperandsOverflowTheStack)
{
    std::string deep = "Quit method ";
    for (int i = 0; i < 20; ++i)
        deep += "1 + (";
    deep += "1";
    for (int i = 0; i < 20; ++i)
        deep += ")";
    EXPECT_EQ(runMethod(deep).errors, std::vector<qlong> { 101026 });
}

TEST(MalformedMethods, EndWithAnErrorAndNoRead)
{
    methodasm::Bytes bytes = methodasm::assembleMethod("Calculate L1 as 5\nQuit method L1").bytes;
    // A record whose 32-bit length runs past the end of the method.
    methodasm::Bytes cut = bytes;
    const methodasm::Bytes header = { 0x00, 0x01, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x01 };
    cut.insert(cut.begin() + 1, header.begin(), header.end());
    EXPECT_EQ(runBytes(cut, "I").errors, std::vector<qlong> { 108280 });

    // A parameter row whose cell length runs past the record.
    const methodasm::Bytes row = { 0x00, 0x8C, 0x20, 0x00, 0x01 };
    methodasm::Bytes badRow = { 0 };
    const methodasm::Bytes record = methodasm::commandRecord(1, row);
    badRow.insert(badRow.end(), record.begin(), record.end());
    EXPECT_EQ(runBytes(badRow, "I").errors, std::vector<qlong> { 108279 });

    // A variable token cut short inside a calculation.
    const methodasm::Bytes calc = methodasm::rawParameter(1, { '1', 0x01, 0x7F, 0x00 });
    methodasm::Bytes shortToken = { 0 };
    const methodasm::Bytes quit = methodasm::commandRecord(41, methodasm::packRow({ methodasm::Cell::binary(calc) }));
    shortToken.insert(shortToken.end(), quit.begin(), quit.end());
    EXPECT_EQ(runBytes(shortToken, "I").errors, std::vector<qlong> { 108277 });

    // A method of one byte returns at once.
    EXPECT_TRUE(runBytes({ 0 }, "I").errors.empty());
}

// A For over a variable that the step cannot move (a list keeps no number, a
// boolean stays 1) ends with an error instead of looping for ever, with the
// plain calculation forms on and off. The command budget bounds a run that
// would not end: it leaves the thread suspended, with its frame.
TEST(FlowLimits, AForOverAVariableThatCannotCountEnds)
{
    struct Case {
        const char* method;
        const char* locals;
        const char* result;
        std::vector<qlong> errors;
    };
    const Case cases[] = {
        { "For L3 from 1 to 5\n  Calculate L1 as L1 + 1\nEnd for\nQuit method L1", "IIL", "", { 108233 } },
        // Read as 0, the list is past the end of a downward count at once.
        { "For L3 from 5 to 1 step -1\n  Calculate L1 as L1 + 1\nEnd for\nQuit method L1", "IIL", "1", {} },
        { "For L3 from 5 to -1 step -1\n  Calculate L1 as L1 + 1\nEnd for\nQuit method L1", "IIL", "", { 108233 } },
        { "For L3 from 0 to 3\n  Calculate L1 as L1 + 1\nEnd for\nQuit method L1", "IIB", "", { 108233 } },
        // A boolean counts 0 and 1: the loop ends when the end is reached.
        { "For L3 from 0 to 1\n  Calculate L1 as L1 + 1\nEnd for\nQuit method L1", "IIB", "2", {} },
        { "For L3 from 1 to 3 step 0.5\n  Calculate L1 as L1 + 1\nEnd for\nQuit method L1", "IIN", "5", {} },
        // An integer rounds what it takes: 1.5 is 2, and 1.2 stays 1.
        { "For L3 from 1 to 3 step 0.5\n  Calculate L1 as L1 + 1\nEnd for\nQuit method L1", "III", "3", {} },
        { "For L3 from 1 to 3 step 0.2\n  Calculate L1 as L1 + 1\nEnd for\nQuit method L1", "III", "", { 108233 } },
    };
    // Without a budget fused rounds may run; a run that would not end was
    // caught by the budgeted ones, so this one is reached only when they end.
    struct Mode {
        bool plain;
        qlong budget;
    };
    for (const Mode mode : { Mode { true, 10000 }, Mode { false, 10000 }, Mode { true, -1 } }) {
        if (mode.budget < 0 && HasFailure())
            return;
        for (const Case& loop : cases) {
            calcUsePlainForms(mode.plain);
            executiveProcess().commandBudget = mode.budget;
            const Outcome outcome = runMethod(loop.method, loop.locals);
            executiveProcess().commandBudget = -1;
            calcUsePlainForms(true);
            const std::string where
                = std::string(loop.method) + (mode.plain ? " plain" : "") + " budget " + std::to_string(mode.budget);
            EXPECT_EQ(outcome.text, loop.result) << where;
            EXPECT_EQ(outcome.errors, loop.errors) << where;
            EXPECT_FALSE(outcome.framesLeft) << where;
        }
    }
}

// A method that never ends asks the host now and then whether the run is
// ending (vxBusyShouldStop). Once the host says so, the thread stops before
// its next command and keeps its frame, and no method runs again until the
// last instance has closed.
TEST(FlowLimits, AMethodThatNeverEndsStopsWhenTheHostEndsTheRun)
{
    struct Host {
        int asked = 0;
    } host;
    vxSetBusyCheckHost(
        [](void* context) -> BOOL { return ++static_cast<Host*>(context)->asked >= 3 ? TRUE : FALSE; }, &host);
    const Outcome endless = runMethod("While 1\n  Calculate L1 as L1 + 1\nEnd while\nQuit method L1");
    vxSetBusyCheckHost(nullptr, nullptr);
    const bool stopped = executiveProcess().hostStopped != 0;
    const Outcome later = runMethod("Quit method 5");
    executiveProcessRelease();
    EXPECT_EQ(host.asked, 3);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(endless.framesLeft);
    EXPECT_TRUE(endless.errors.empty());
    EXPECT_TRUE(later.framesLeft) << "nothing runs once the host ended the run";
    EXPECT_EQ(runMethod("Quit method 5").text, "5") << "the last instance closed";
}

} // namespace
