// Calls of client methods in fused For loops against the run loop. The
// called methods lie in the method table of a real remote form of
// tulbmain, as the server sends them (command bytes and local definitions
// in the method's line); the calling method runs in a frame of that form
// twice, once with fused loops and once with every command through the run
// loop, and the locals, the method's value and the errors reported must be
// the same. The cases are those where a call made inside the rounds could
// part from one the run loop makes: a value returned into an integer or
// into the loop variable, arguments that are calculations or numbers that
// the parameter rounds, a called method that fails, changes its own locals,
// calls itself or lacks an argument for a parameter. A method replaced
// between two runs is called as it is now.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc_run.h"
#include "calculation/calc_work_area.h"
#include "calculation/calculation.h"
#include "commands/fused_loop.h"
#include "commands/method_cache.h"
#include "forms/remote_form_fixture.h"
#include "method_assembler.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "values/exec_state.h"
#include "values/method_frame.h"

namespace formstest {
namespace {

constexpr qlong kIntegerLocal = static_cast<qlong>(fftInteger) << 16;

// A client method: its name, number, text, and its integer locals (the
// parameter number of each, 0 for a local that is none).
struct Callee {
    const char* name;
    qlong number;
    const char* text;
    std::vector<qlong> parameters;
};

std::vector<Cell> methodLine(const Callee& callee)
{
    const methodasm::Assembly code = methodasm::assembleMethod(callee.text);
    EXPECT_EQ(code.error, "") << callee.name;
    std::vector<std::vector<Cell>> locals;
    for (size_t n = 0; n < callee.parameters.size(); ++n)
        locals.push_back({ kIntegerLocal, "v" + std::to_string(n + 1), {}, {}, {}, callee.parameters[n] });
    std::vector<Cell> line(10);
    line[0] = std::string(callee.name);
    line[2] = Bytes(code.bytes.begin(), code.bytes.end());
    line[3] = listOf(locals);
    line[6] = callee.number;
    line[7] = qlong { 0 };
    line[8] = callee.number;
    line[9] = qlong { 0 };
    return line;
}

// A form definition whose own methods (class index 0) are the callees.
FlatList definitionWith(const std::vector<Callee>& callees)
{
    std::vector<std::vector<Cell>> lines;
    lines.reserve(callees.size());
    for (const Callee& callee : callees)
        lines.push_back(methodLine(callee));
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    const FlatList objects
        = listOf({ { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") } });
    return listOf(
        { { {}, {}, listOf({ attributes }), objects, listOf({ { qlong { 0 }, qlong { 0 }, listOf(lines) } }) } });
}

const std::vector<Callee> kCallees = {
    { "$twice", 301, "Quit method L1 * 2\n", { 1 } },
    { "$combine", 302, "Quit method L1 - L2 * 3 + 7\n", { 1, 2 } },
    { "$inverse", 303, "Quit method 12 / (L1 - 3)\n", { 1 } },
    { "$ownlocal", 304, "Calculate L2 as L1 + 1\nQuit method L2 * L1\n", { 1, 0 } },
    { "$down", 305, "If L1 > 0\nDo method $down with L1 - 1 returns L2\nQuit method L2 + L1\nEnd if\nQuit method 0\n",
        { 1, 0 } },
    { "$huge", 306, "Quit method L1 * 100000000\n", { 1 } },
    { "$sumtwo", 307, "Quit method L1 + L2\n", { 1, 2 } },
    { "$count", 308, "Quit method L1 + 1\n", { 255 } },
    { "$square", 309, "Quit method L1 * L1 - L1\n", { 1 } },
    { "$per", 310, "Quit method 1000 / L1\n", { 1 } },
};

struct CallCase {
    const char* name;
    const char* method;
    const char* locals;
    bool fuses; // whether any round runs fused (typed, in the typed table)
    const char* result; // the method's value, or null to compare only
};

class FusedCallTest : public RemoteFormTest {
protected:
    void SetUp() override
    {
        RemoteFormTest::SetUp();
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 4 }, qlong { 1 }, definitionWith(kCallees), variableValues(), variableDefinitions() },
            });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
    }

    struct Outcome {
        std::string locals;
        std::string result;
        std::vector<qlong> errors;
        qulong fusedRounds = 0;
        qulong typedRounds = 0;
    };

    Outcome runOnce(const std::string& method, const std::string& locals, bool fused)
    {
        calcUsePlainForms(fused);
        const qulong before = calcFusedRounds();
        const qulong typedBefore = calcTypedRounds();
        MethodRun run(method, locals, m_form);
        run.run();
        Outcome outcome;
        outcome.locals = run.describeLocals();
        outcome.result = run.resultText();
        outcome.errors = run.errors();
        outcome.fusedRounds = calcFusedRounds() - before;
        outcome.typedRounds = calcTypedRounds() - typedBefore;
        calcUsePlainForms(true);
        return outcome;
    }

    // Runs the case fused and through the run loop alone and compares what
    // each leaves; typed says which count shows that the rounds were taken
    // (fused steps or typed rounds).
    void expectWhatTheRunLoopLeaves(const CallCase& c, bool typed)
    {
        SCOPED_TRACE(c.name);
        const Outcome fused = runOnce(c.method, c.locals, true);
        const Outcome plain = runOnce(c.method, c.locals, false);
        EXPECT_EQ(fused.locals, plain.locals);
        EXPECT_EQ(fused.result, plain.result);
        EXPECT_EQ(fused.errors, plain.errors);
        EXPECT_EQ(plain.fusedRounds, 0u);
        const qulong rounds = typed ? fused.typedRounds : fused.fusedRounds;
        EXPECT_EQ(rounds > 0, c.fuses) << rounds;
        if (c.result) {
            EXPECT_EQ(fused.result, c.result);
        }
    }

    tTULBform* m_form = nullptr;
};

const CallCase kCases[] = {
    { "a value returned into an integer local",
        "For L1 from 1 to 200\nDo method $twice with L1 returns L3\nCalculate L2 as L2 + L3\nEnd for\nQuit method "
        "L2\n",
        "INI", true, "40200" },
    { "a call by number and a call without a return variable",
        "For L1 from 1 to 20\nDo method 301 with L1 returns L3\nDo method $twice with L1\nCalculate L2 as L2 + "
        "L3\nEnd for\nQuit method L2\n",
        "INI", true, "420" },
    { "two arguments, one a calculation",
        "For L1 from 1 to 50\nDo method $combine with L1, L1 + 7 returns L2\nCalculate L3 as L3 + L2\nEnd for\nQuit "
        "method L3\n",
        "INN", true, nullptr },
    { "the loop variable receives the value",
        "For L1 from 1 to 1000\nDo method $twice with L1 returns L1\nCalculate L2 as L2 + L1\nEnd for\nQuit method "
        "L2\n",
        "II", true, "2026" },
    { "a number argument that the integer parameter rounds",
        "For L1 from 1 to 9\nCalculate L3 as L1 / 2\nDo method $twice with L3 returns L4\nCalculate L2 as L2 + "
        "L4\nEnd for\nQuit method L2\n",
        "INNI", false, nullptr },
    { "the called method divides by 0 with errors reported",
        "For L1 from 1 to 6\nDo method $inverse with L1 returns L2\nCalculate L3 as L3 + L2\nEnd for\nQuit method "
        "L3\n",
        "INN", true, nullptr },
    { "the called method stores into its own local first",
        "For L1 from 1 to 30\nDo method $ownlocal with L1 returns L2\nCalculate L3 as L3 + L2\nEnd for\nQuit method "
        "L3\n",
        "III", false, nullptr },
    { "the called method calls itself",
        "For L1 from 1 to 12\nDo method $down with L1 returns L2\nCalculate L3 as L3 + L2\nEnd for\nQuit method L3\n",
        "III", false, nullptr },
    { "a value past the integers returned into an integer local",
        "For L1 from 15 to 30\nDo method $huge with L1 returns L2\nCalculate L3 as L3 + L2 / 1000\nEnd for\nQuit "
        "method L3\n",
        "IIN", true, nullptr },
    { "a parameter without an argument",
        "For L1 from 1 to 10\nDo method $sumtwo with L1 returns L2\nCalculate L3 as L3 + L2\nEnd for\nQuit method "
        "L3\n",
        "III", false, nullptr },
    { "a parameter that receives the argument count",
        "For L1 from 1 to 10\nDo method $count with L1 returns L2\nCalculate L3 as L3 + L2\nEnd for\nQuit method "
        "L3\n",
        "III", false, nullptr },
    { "a method that is not on the form",
        "For L1 from 1 to 3\nDo method $absent with L1 returns L2\nCalculate L3 as L3 + 1\nEnd for\nQuit method L3\n",
        "III", false, nullptr },
};

TEST_F(FusedCallTest, CallsInFusedRoundsLeaveWhatTheRunLoopLeaves)
{
    for (const CallCase& c : kCases)
        expectWhatTheRunLoopLeaves(c, false);
}

// Calls in loops long enough to run typed: the called method's steps read
// the argument's own value, so each case is where that could part from
// binding the argument: an argument the body changes, read twice, a
// divisor that becomes 0 through it, a value that leaves the integers.
TEST_F(FusedCallTest, CallsInTypedRoundsLeaveWhatTheRunLoopLeaves)
{
    // fuses: here whether any round runs typed.
    const CallCase cases[] = {
        { "a value returned into an integer local",
            "For L1 from 1 to 300\nDo method $twice with L1 returns L3\nCalculate L2 as L2 + L3\nEnd for\nQuit method "
            "L2\n",
            "INI", true, "90300" },
        { "an argument the body changes, read twice by the method",
            "For L1 from 1 to 300\nCalculate L4 as L4 - 3\nDo method $square with L4 returns L3\nCalculate L2 as L2 + "
            "L3\nEnd for\nQuit method L2\n",
            "INII", true, nullptr },
        { "two arguments, one a calculation, into a number local",
            "For L1 from 1 to 300\nDo method $combine with L1 * 2, L1 + 7 returns L3\nCalculate L2 as L2 + L3\nEnd "
            "for\nQuit method L2\n",
            "INN", false, nullptr },
        { "two arguments, both integers",
            "For L1 from 1 to 300\nDo method $combine with L1, L1 + 7 returns L3\nCalculate L2 as L2 + L3\nEnd "
            "for\nQuit method L2\n",
            "INN", true, nullptr },
        { "a divisor argument the body brings to 0",
            "For L1 from 1 to 300\nCalculate L4 as 200 - L1\nDo method $per with L4 returns L3\nCalculate L2 as L2 + "
            "L3\nEnd for\nQuit method L2\n",
            "INNI", true, nullptr },
        { "the called method divides by 0 late in the loop",
            "For L1 from 1 to 300\nDo method $inverse with L1 - 197 returns L3\nCalculate L2 as L2 + L3\nEnd "
            "for\nQuit method L2\n",
            "INN", true, nullptr },
        { "a value that leaves the integers",
            "For L1 from 1 to 300\nDo method $huge with L1 returns L3\nCalculate L2 as L2 + L3 / 1000\nEnd for\nQuit "
            "method L2\n",
            "INI", true, nullptr },
        { "the loop variable receives the value",
            "For L1 from 1 to 100000\nDo method $twice with L1 returns L1\nCalculate L2 as L2 + L1\nEnd for\nQuit "
            "method L2\n",
            "II", true, "262108" },
    };
    for (const CallCase& c : cases)
        expectWhatTheRunLoopLeaves(c, true);
}

TEST_F(FusedCallTest, AMethodReplacedBetweenCallsIsCalledAsItIsNow)
{
    const char* method = "For L1 from 1 to 10\nDo method $twice with L1 returns L3\nCalculate L2 as L2 + L3\nEnd "
                         "for\nQuit method L2\n";
    const Outcome before = runOnce(method, "INI", true);
    EXPECT_EQ(before.result, "110");
    EXPECT_GT(before.fusedRounds, 0u);
    // The executive keeps what a search found for as long as the form's
    // methods stay as they are.
    tExecState state;
    setCurrentExecState(&state);
    MethodLocation location;
    location.form = m_form;
    CallDescription call;
    call.number = 301;
    const FoundMethod* found = findClientMethod(location, call);
    ASSERT_NE(found, nullptr);
    const std::shared_ptr<tMethodCode> first = found->code;
    ASSERT_NE(findClientMethod(location, call), nullptr);
    EXPECT_EQ(findClientMethod(location, call)->code, first);
    // The server sends the form again, $twice now adding 1.
    std::vector<Callee> replaced = kCallees;
    replaced[0].text = "Quit method L1 + 1\n";
    respondToEvent({ { qlong { 4 }, qlong { 1 }, definitionWith(replaced), variableValues(), variableDefinitions() } });
    m_form = m_inst->forms().front();
    ASSERT_NE(m_form, nullptr);
    location.form = m_form;
    found = findClientMethod(location, call);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found->code->bytes, first->bytes);
    setCurrentExecState(nullptr);
    for (const bool fused : { true, false }) {
        const Outcome after = runOnce(method, "INI", fused);
        EXPECT_EQ(after.result, "65") << fused;
    }
}

// A list assigned to a local shares its rows with the instance variable
// it came from (the form's variable Nums, as the server sent it: 100 lines,
// line n holds n and 3 * n) until either changes: a change through one name never
// shows through the other, in a cell read by notation or by a fused loop,
// and a variable replaced meanwhile leaves the local as it was.
class SharedListTest : public RemoteFormTest {
protected:
    void SetUp() override
    {
        RemoteFormTest::SetUp();
        const Bytes bytes = numberListBytes(100);
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 4 }, qlong { 1 }, definitionWith(kCallees),
                    listOf({ { std::string("Ann"), qlong { 3 }, FlatList { bytes } } }),
                    listOf({ { std::string("Name"), qlong { 2 }, qlong { fftCharacter } },
                        { std::string("Count"), qlong { 2 }, qlong { fftInteger } },
                        { std::string("Nums"), qlong { 2 }, qlong { fftList } } }) },
            });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
    }

    tTULBform* m_form = nullptr;
};

TEST_F(SharedListTest, AChangeThroughOneNameNeverShowsThroughTheOther)
{
    // Cell (line, 2) of the local L3 and of the variable Nums.
    auto local = [](const char* line) { return std::string("~[60].[491].[41].(3).[41].(") + line + ").[41].(2)"; };
    auto variable = [](const char* line) { return std::string("~[77].[146].\"Nums\".[41].(") + line + ").[41].(2)"; };
    const std::string share = "Calculate L3 as I3\n";
    const std::string sumLocal = "For L1 from 1 to 10\nCalculate L2 as L2 + " + local("L1") + "\nEnd for\n";
    struct Case {
        const char* name;
        std::string method;
        const char* result;
    };
    const Case cases[] = {
        { "the local changed",
            share + "Calculate " + local("2") + " as 99\nQuit method " + local("2") + " * 1000 + " + variable("2")
                + "\n",
            "99006" },
        { "the variable changed",
            share + "Calculate " + variable("2") + " as 99\nQuit method " + local("2") + " * 1000 + " + variable("2")
                + "\n",
            "6099" },
        { "the variable changed between two loops over the local",
            share + sumLocal + "Calculate " + variable("3") + " as 1000\n" + sumLocal + "Quit method L2 * 10000 + "
                + variable("3") + "\n",
            "3301000" },
        { "the local changed between two loops over it",
            share + sumLocal + "Calculate " + local("3") + " as 1000\n" + sumLocal + "Quit method L2 * 10000 + "
                + variable("3") + "\n",
            "13210009" },
        { "a second local shares the first",
            share + "Calculate L4 as L3\nCalculate " + local("4") + " as 7\nQuit method " + local("4") + " * 1000 + "
                + "~[60].[491].[41].(4).[41].(4).[41].(2) * 10 + " + variable("4") + "\n",
            "7132" },
        { "a cell of the variable set from another of its cells",
            share + "Calculate " + variable("2") + " as " + variable("3") + " + 1\nQuit method " + local("2")
                + " * 1000 + " + variable("2") + "\n",
            "6010" },
        { "the current line of the variable read as line 0",
            share + "Calculate ~[77].[146].\"Nums\".[622] as 5\nCalculate L2 as " + variable("0")
                + "\nCalculate ~[77].[146].\"Nums\".[622] as 7\nQuit method L2 * 1000 + " + variable("0") + "\n",
            "15021" },
    };
    // Each run starts from the variable as the server sent it.
    const std::string restore
        = "Calculate " + variable("2") + " as 6\nCalculate " + variable("3") + " as 9\nQuit method 0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool fused : { true, false }) {
            calcUsePlainForms(fused);
            MethodRun run(c.method, "IILL", m_form);
            run.run();
            calcUsePlainForms(true);
            EXPECT_EQ(run.resultText(), c.result) << fused;
            EXPECT_TRUE(run.errors().empty()) << fused;
            MethodRun restored(restore, "", m_form);
            restored.run();
        }
    }
    // A call and a line read in each round, as typed rounds run them, over
    // the rows the local shares with the variable.
    const std::string callAndRead = share + "For L1 from 1 to 100\nDo method $twice with L1 returns L5\n"
        + "Calculate L2 as L2 + L5 + " + local("L1") + "\nEnd for\nQuit method L2\n";
    for (const bool fused : { true, false }) {
        calcUsePlainForms(fused);
        const qulong typedBefore = calcTypedRounds();
        MethodRun run(callAndRead, "INLII", m_form);
        run.run();
        calcUsePlainForms(true);
        EXPECT_EQ(run.resultText(), "25250") << fused;
        EXPECT_TRUE(run.errors().empty()) << fused;
        EXPECT_EQ(calcTypedRounds() > typedBefore, fused);
    }
    // The variable replaced (by an assignment, as by the server's data):
    // the local keeps the rows it had.
    MethodRun replaced(
        share + "Calculate I3 as L4\nQuit method " + local("5") + " * 1000 + " + variable("5") + "\n", "IILL", m_form);
    replaced.run();
    EXPECT_EQ(replaced.resultText(), "15000");
}

} // namespace
} // namespace formstest
