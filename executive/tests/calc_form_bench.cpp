// The calculation loop as a client method runs it: tulbmain opens a remote
// form whose definition carries the assembled method (the gadget's event
// method), loads tulbexec.so beside the program, and each click of the
// gadget reaches ExecWndProc, which runs the method's million rounds.
// The click and the entry are paid once per million iterations.
//
// The form, its fields and the fake host come from the forms tests' own
// support (the test component library must lie in the output folder).
//
// ExecutiveFormLoopVsPeers clicks the gadget and calls the same loop in
// Lua 5.4 and in CPython (both embedded) one after the other, in turn, so
// that the load of a shared machine falls on all three alike; the counters
// give each side's median in milliseconds and the ratios of ours to each
// peer's (median and fastest wall time, median processor time).

#include <Python.h>
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "forms/executive_methods.h"
#include "forms/remote_form_fixture.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/tulb_executive.h"
#include "vx/scripted_ui.h"
#include "vx/win_user.h"
#include "vxbench/growth_bench.h"

namespace formstest {
namespace {

constexpr int kFormLoopCount = 1000000;

// Packed column information of the loop's locals: L1 integer, L2 number
// of floating places.
constexpr qlong kIntegerLocal = static_cast<qlong>(fftInteger) << 16;
constexpr qlong kNumberLocal
    = static_cast<qlong>((static_cast<qulong>(kSubtypeDefault) << 24) | (static_cast<qulong>(fftNumber) << 16));

// A method line as the server sends it: name, source, locals, and the
// method's number in columns 7 and 9.
std::vector<Cell> methodLine(const char* name, const char* source, FlatList locals, qlong number)
{
    std::vector<Cell> line(10);
    line[0] = std::string(name);
    line[2] = assembled(source);
    line[3] = std::move(locals);
    line[6] = number;
    line[7] = qlong { 0 };
    line[8] = number;
    line[9] = qlong { 0 };
    return line;
}

// The gadget's event method (number 300): no On block, so it runs for the
// click; its sum goes to the form's instance variable Name as text.
FlatList gadgetMethods()
{
    return listOf({ methodLine("$event",
        "Calculate L2 as 0\n"
        "For L1 from 1 to 1000000\n"
        "Calculate L2 as L2 + L1 * 2 - L1 / 3\n"
        "End for\n"
        "Calculate I1 as L2\n",
        listOf({ { kIntegerLocal, std::string("i"), {}, {}, {}, qlong { 0 } },
            { kNumberLocal, std::string("s"), {}, {}, {}, qlong { 0 } } }),
        300) });
}

// The second loop's methods: the event method calls $twice for each round
// and reads line L1 of a list (a copy of the instance variable Nums, as
// the server sent it) through list notation.
constexpr qlong kListLocal = static_cast<qlong>(fftList) << 16;

FlatList gadgetMethodsWithCall()
{
    // $twice: L1 is its parameter 1.
    return listOf({ methodLine("$event",
                        "Calculate L2 as 0\n"
                        "Calculate L3 as I3\n"
                        "For L1 from 1 to 100000\n"
                        "Do method $twice with L1 returns L5\n"
                        "Calculate L2 as L2 + L5 + ~[60].[491].[41].(3).[41].(L1).[41].(2)\n"
                        "End for\n"
                        "Calculate I1 as L2\n",
                        listOf({ { kIntegerLocal, std::string("i"), {}, {}, {}, qlong { 0 } },
                            { kNumberLocal, std::string("s"), {}, {}, {}, qlong { 0 } },
                            { kListLocal, std::string("nums"), {}, {}, {}, qlong { 0 } },
                            { kIntegerLocal, std::string("unused"), {}, {}, {}, qlong { 0 } },
                            { kIntegerLocal, std::string("twice"), {}, {}, {}, qlong { 0 } } }),
                        300),
        methodLine("$twice", "Quit method L1 * 2\n",
            listOf({ { kIntegerLocal, std::string("x"), {}, {}, {}, qlong { 1 } } }), 301) });
}

// The third loop's method: each round stores into the instance variable
// Count, which keeps the loop out of the fused rounds, so every command
// goes through the run loop; it adds cell (L1, 1) of the instance variable
// Nums (10,000 lines) over its first 1,000 lines.
constexpr int kCellReadRounds = 1000;
constexpr qlong kCellReadListLines = 10000;

FlatList gadgetMethodsReadingCells()
{
    return listOf({ methodLine("$event",
        "Calculate L2 as 0\n"
        "For L1 from 1 to 1000\n"
        "Calculate I2 as L1\n"
        "Calculate L2 as L2 + ~[77].[146].\"Nums\".[41].(L1).[41].(1)\n"
        "End for\n"
        "Calculate I1 as L2\n",
        listOf({ { kIntegerLocal, std::string("i"), {}, {}, {}, qlong { 0 } },
            { kNumberLocal, std::string("s"), {}, {}, {}, qlong { 0 } } }),
        300) });
}

// The fourth loop's method: the instance variable Name built up one
// character a round, its length then stored into Count.
int64_t g_appendRounds = 1000;

FlatList gadgetMethodsAppending()
{
    const std::string source = "Calculate I1 as ''\n"
                               "For L1 from 1 to "
        + std::to_string(g_appendRounds)
        + "\n"
          "Calculate I1 as concatenate(I1, 'x')\n"
          "End for\n"
          "Calculate I2 as textLength(I1)\n";
    return listOf({ methodLine(
        "$event", source.c_str(), listOf({ { kIntegerLocal, std::string("i"), {}, {}, {}, qlong { 0 } } }), 300) });
}

// The fifth and sixth loops' methods: a line added with $add (the line
// numbered L1 filled with L1) to a local copy of the instance variable
// Nums (one line as the form opens), or to Nums itself, in each round;
// the list's line count then stored into Count.
int64_t g_addRounds = 1000;

// The seventh: the line filled with the values of expressions (L1 and
// L1 * 3) added to Nums itself.
FlatList gadgetMethodsAdding(bool local, bool expression = false)
{
    const std::string list = local ? "~[60].[491].[41].(3)" : "~[77].[146].\"Nums\"";
    const std::string values = expression ? "(L1, L1 * 3)" : "(L1)";
    const std::string source = std::string(local ? "Calculate L3 as I3\n" : "") + "For L1 from 1 to "
        + std::to_string(g_addRounds) + "\n" + "Calculate L2 as " + list + ".[44]." + values + "\n" + "End for\n"
        + "Calculate I2 as " + list + ".[620]\n";
    return listOf({ methodLine("$event", source.c_str(),
        listOf({ { kIntegerLocal, std::string("i"), {}, {}, {}, qlong { 0 } },
            { kIntegerLocal, std::string("line"), {}, {}, {}, qlong { 0 } },
            { kListLocal, std::string("nums"), {}, {}, {}, qlong { 0 } } }),
        300) });
}

// Instance variables Name, Count and Nums (n, 3 * n in line n).
constexpr qlong kListLines = 100000;
FlatList variableDefinitionsWithList()
{
    return listOf({ { std::string("Name"), qlong { 2 }, qlong { fftCharacter } },
        { std::string("Count"), qlong { 2 }, qlong { fftInteger } },
        { std::string("Nums"), qlong { 2 }, qlong { fftList } } });
}

FlatList variableValuesWithList(qlong lines = kListLines)
{
    return listOf({ { std::string("Ann"), qlong { 3 }, FlatList { numberListBytes(lines) } } });
}

FlatList definitionWith(const FlatList& gadget)
{
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    const FlatList objects = listOf({
        { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
        { qlong { 12 }, std::string("gadget"), {}, {}, attributeRow("", 10, 40, "Gadget") },
    });
    // One class per line: the form's, the entry's, the gadget's methods.
    const FlatList methods = listOf({ { qlong { 0 }, qlong { 0 }, listOf({}) },
        { qlong { 0 }, qlong { 0 }, listOf({}) }, { qlong { 0 }, qlong { 0 }, gadget } });
    return listOf({ { {}, {}, listOf({ attributes }), objects, methods } });
}

// The task definitions: column 2 names the event parameters.
FlatList taskDefinitions()
{
    EXTqlist names(listOrdinary);
    for (const char* name : { "pEvent", "pValue" }) {
        str255 text;
        valuetest::setText(text, name);
        names.addCol(fftCharacter, 0, 0, &text);
    }
    Bytes namesBytes(static_cast<size_t>(names.getBinLen()));
    names.getBinary(namesBytes.data());
    names = qnil;
    return listOf({ { {}, FlatList { namesBytes }, {} } });
}

// The remote form fixture, driven by hand.
class LoopForm : public RemoteFormTest {
public:
    void TestBody() override { }

    enum class Loop {
        Plain, // the calculation loop alone
        CallAndLine, // a method call and a list line read in each round
        CellReads, // list cells read through the run loop
        TextAppend, // an instance variable's text built up round by round
        LocalListAdd, // a line added to a local's list each round
        InstanceListAdd, // a line added to an instance variable's list each round
        InstanceListAddExpression, // the same, its values expressions
    };

    // Opens the form with the gadget method of the loop; empty or what
    // went wrong.
    std::string open(Loop loop = Loop::Plain)
    {
        SetUp();
        if (!m_inst)
            return "no instance (is vxcomptest.so in VX_BIN_DIR?)";
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 28 }, qlong { 7 }, {}, {}, taskDefinitions() },
                formResult(loop),
            });
        m_form = m_inst->forms().front();
        if (!m_form || m_form->children().size() != 2)
            return "the form did not open";
        if (!executiveLoaded())
            return "tulbexec.so was not loaded from VX_BIN_DIR";
        m_gadget = m_form->children()[1];
        return {};
    }

    void close() { TearDown(); }

    static std::vector<Cell> formResult(Loop loop)
    {
        switch (loop) {
        case Loop::CallAndLine:
            return { qlong { 4 }, qlong { 1 }, definitionWith(gadgetMethodsWithCall()), variableValuesWithList(),
                variableDefinitionsWithList() };
        case Loop::CellReads:
            return { qlong { 4 }, qlong { 1 }, definitionWith(gadgetMethodsReadingCells()),
                variableValuesWithList(kCellReadListLines), variableDefinitionsWithList() };
        case Loop::TextAppend:
            return { qlong { 4 }, qlong { 1 }, definitionWith(gadgetMethodsAppending()), variableValuesWithList(1),
                variableDefinitionsWithList() };
        case Loop::LocalListAdd:
        case Loop::InstanceListAdd:
        case Loop::InstanceListAddExpression:
            return { qlong { 4 }, qlong { 1 },
                definitionWith(
                    gadgetMethodsAdding(loop == Loop::LocalListAdd, loop == Loop::InstanceListAddExpression)),
                variableValuesWithList(1), variableDefinitionsWithList() };
        case Loop::Plain:
            break;
        }
        return { qlong { 4 }, qlong { 1 }, definitionWith(gadgetMethods()), variableValues(), variableDefinitions() };
    }

    // The gadget's click through the test component's $raise.
    bool click()
    {
        EXTfldval argumentValue;
        argumentValue.setChar(valuetest::text("x"), 0);
        tag_EXTParamInfo argument {};
        argument.number = 1;
        argument.value = argumentValue.getFldVal();
        EXTfldval result;
        m_host.calls.clear();
        return vxComponentHost()->callMethod(
            m_gadget->componentLink(), m_gadget->window(), -5001, nullptr, &argument, result);
    }

    // Instance variable Name as text.
    std::string name()
    {
        auto* row = static_cast<lsttype*>(TULB_GetIvarsCrb(m_form, nullptr));
        if (!row)
            return {};
        EXTqlist list(row); // refers to the list, never frees it
        EXTfldval value;
        list.getColVal(1, 1, fftCharacter, 0, value);
        str255 text;
        value.getChar(text, qfalse);
        return valuetest::utf8(text);
    }

    // Instance variable Count.
    qlong count()
    {
        auto* row = static_cast<lsttype*>(TULB_GetIvarsCrb(m_form, nullptr));
        if (!row)
            return -1;
        EXTqlist list(row); // refers to the list, never frees it
        EXTfldval value;
        list.getColVal(1, 2, fftInteger, 0, value);
        return value.getLong();
    }

    bool sentAnything() const { return !m_host.calls.empty(); }
    // What the host was asked to show (errors), for a failed run.
    std::string shown() const
    {
        std::string out;
        for (const Shown& box : m_host.shown)
            out += " [" + box.title + ": " + box.text + "]";
        return out;
    }

private:
    tTULBform* m_form = nullptr;
    tTULBobj* m_gadget = nullptr;
};

} // namespace
} // namespace formstest

namespace {

// Opens the form with the loop; false (the run marked skipped, the form
// closed) when it does not open.
bool openOrSkip(benchmark::State& state, formstest::LoopForm& form, formstest::LoopForm::Loop loop)
{
    if (const std::string problem = form.open(loop); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        form.close();
        return false;
    }
    return true;
}

// Opens the form with the loop and clicks it once an iteration; false when
// the form does not open.
bool clickEachIteration(benchmark::State& state, formstest::LoopForm& form, formstest::LoopForm::Loop loop)
{
    if (!openOrSkip(state, form, loop))
        return false;
    for (auto _ : state) {
        if (!form.click()) {
            state.SkipWithError("the click was refused");
            break;
        }
    }
    return true;
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveFormLoop(benchmark::State& state)
{
    formstest::LoopForm form;
    if (!clickEachIteration(state, form, formstest::LoopForm::Loop::Plain))
        return;
    // The method ran in the executive: Name holds its sum, nothing went to
    // the server.
    const std::string sum = form.name();
    if (sum.rfind("8333341666", 0) != 0 || form.sentAnything())
        state.SkipWithError(("the method left Name as '" + sum + "'" + form.shown()).c_str());
    form.close();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * formstest::kFormLoopCount);
}
BENCHMARK(ExecutiveFormLoop)->Unit(benchmark::kMillisecond);

// The thread's processor time in milliseconds: what a side costs when
// another process shares the core.
double processorMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double fastest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// Each side's times (wall and processor), taken in turn; the order rotates
// at each round.
struct Sides {
    std::vector<std::function<void()>> work;
    std::vector<std::vector<double>> times;
    std::vector<std::vector<double>> processor;

    void round(size_t number)
    {
        times.resize(work.size());
        processor.resize(work.size());
        for (size_t k = 0; k < work.size(); ++k) {
            const size_t side = (k + number) % work.size();
            const double startProcessor = processorMilliseconds();
            const auto start = std::chrono::steady_clock::now();
            work[side]();
            times[side].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            processor[side].push_back(processorMilliseconds() - startProcessor);
        }
    }
};

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveFormLoopVsPeers(benchmark::State& state)
{
    formstest::LoopForm form;
    if (!openOrSkip(state, form, formstest::LoopForm::Loop::Plain))
        return;
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    luaL_dostring(lua, "function loop() local s = 0 for i = 1, 1000000 do s = s + i * 2 - i / 3 end return s end");
    Py_Initialize();
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    Py_XDECREF(PyRun_String("def loop():\n"
                            "    s = 0\n"
                            "    for i in range(1, 1000001):\n"
                            "        s = s + i * 2 - i / 3\n"
                            "    return s\n",
        Py_file_input, globals, globals));
    PyObject* pythonLoop = PyDict_GetItemString(globals, "loop");
    bool clicked = true;
    Sides sides;
    sides.work = {
        [&] { clicked = form.click() && clicked; },
        [&] {
            lua_getglobal(lua, "loop");
            lua_call(lua, 0, 1);
            benchmark::DoNotOptimize(lua_tonumber(lua, -1));
            lua_pop(lua, 1);
        },
        [&] { Py_XDECREF(PyObject_CallNoArgs(pythonLoop)); },
    };
    size_t number = 0;
    for (auto _ : state)
        sides.round(number++);
    const std::string sum = form.name();
    if (!clicked || sum.rfind("8333341666", 0) != 0 || form.sentAnything())
        state.SkipWithError(("the method left Name as '" + sum + "'" + form.shown()).c_str());
    form.close();
    lua_close(lua);
    Py_DECREF(globals);
    const double ours = median(sides.times[0]);
    state.counters["ours_ms"] = ours;
    state.counters["lua_ms"] = median(sides.times[1]);
    state.counters["python_ms"] = median(sides.times[2]);
    state.counters["ratio_lua"] = ours / median(sides.times[1]);
    state.counters["ratio_python"] = ours / median(sides.times[2]);
    state.counters["best_ratio_lua"] = fastest(sides.times[0]) / fastest(sides.times[1]);
    state.counters["best_ratio_python"] = fastest(sides.times[0]) / fastest(sides.times[2]);
    state.counters["processor_ratio_lua"] = median(sides.processor[0]) / median(sides.processor[1]);
    state.counters["processor_ratio_python"] = median(sides.processor[0]) / median(sides.processor[2]);
}
BENCHMARK(ExecutiveFormLoopVsPeers)->Iterations(30)->Unit(benchmark::kMillisecond);

// The loop with a method call and a list line read in each round, against
// the same in Lua 5.4: a local function and a table of 100,000 rows, as
// many as the list has lines.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveCallLoopVsLua(benchmark::State& state)
{
    formstest::LoopForm form;
    if (!openOrSkip(state, form, formstest::LoopForm::Loop::CallAndLine))
        return;
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    luaL_dostring(lua,
        "nums = {} for n = 1, 100000 do nums[n] = { n, 3 * n } end\n"
        "local function twice(x) return x * 2 end\n"
        "function loop() local t = nums local s = 0 for i = 1, 100000 do "
        "s = s + twice(i) + t[i][2] end return s end");
    bool clicked = true;
    Sides sides;
    sides.work = {
        [&] { clicked = form.click() && clicked; },
        [&] {
            lua_getglobal(lua, "loop");
            lua_call(lua, 0, 1);
            benchmark::DoNotOptimize(lua_tonumber(lua, -1));
            lua_pop(lua, 1);
        },
    };
    size_t number = 0;
    for (auto _ : state)
        sides.round(number++);
    const std::string sum = form.name();
    if (!clicked || sum != "25000250000" || form.sentAnything())
        state.SkipWithError(("the method left Name as '" + sum + "'" + form.shown()).c_str());
    form.close();
    lua_close(lua);
    const double ours = median(sides.times[0]);
    state.counters["ours_ms"] = ours;
    state.counters["lua_ms"] = median(sides.times[1]);
    state.counters["ratio_lua"] = ours / median(sides.times[1]);
    state.counters["best_ratio_lua"] = fastest(sides.times[0]) / fastest(sides.times[1]);
    state.counters["processor_ratio_lua"] = median(sides.processor[0]) / median(sides.processor[1]);
}
BENCHMARK(ExecutiveCallLoopVsLua)->Iterations(30)->Unit(benchmark::kMillisecond);

// List cells read through the run loop: each click sums cell (L1, 1) of
// the instance variable Nums over 1,000 of its 10,000 lines, one command of
// each round storing into an instance variable. Items are cell reads.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveListCellReads(benchmark::State& state)
{
    formstest::LoopForm form;
    if (!clickEachIteration(state, form, formstest::LoopForm::Loop::CellReads))
        return;
    const std::string sum = form.name();
    if (sum != "500500" || form.sentAnything())
        state.SkipWithError(("the method left Name as '" + sum + "'" + form.shown()).c_str());
    form.close();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * formstest::kCellReadRounds);
}
BENCHMARK(ExecutiveListCellReads)->Unit(benchmark::kMicrosecond);

// "Calculate I1 as concatenate(I1, 'x')" into an instance variable over
// 1,000, 10,000 and 100,000 rounds, each run by one click of a form opened
// for it; the time of the click and the growth from one size to the next.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveInstanceTextAppendGrowth(benchmark::State& state)
{
    bool whole = true;
    std::string problem;
    vxbench::measureGrowth(state, { 1000, 10000, 100000 }, [&](int64_t rounds, vxbench::GrowthTimer& timer) {
        formstest::g_appendRounds = rounds;
        formstest::LoopForm form;
        if (const std::string opened = form.open(formstest::LoopForm::Loop::TextAppend); !opened.empty()) {
            problem = opened;
            form.close();
            return;
        }
        timer.start();
        whole = form.click() && whole;
        timer.stop();
        whole = whole && form.count() == rounds && !form.sentAnything();
        form.close();
    });
    if (!problem.empty())
        state.SkipWithError(problem.c_str());
    else if (!whole)
        state.SkipWithError("the text did not grow by one character a round");
}
BENCHMARK(ExecutiveInstanceTextAppendGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// "$add" of one line to a list over 1,000, 10,000 and 100,000 rounds (or
// the sizes given), each run by one click of a form opened for it; the time
// of the click and the growth from one size to the next.
void listAddGrowth(benchmark::State& state, formstest::LoopForm::Loop loop,
    const std::array<int64_t, 3>& sizes = { 1000, 10000, 100000 })
{
    bool whole = true;
    std::string problem;
    vxbench::measureGrowth(state, sizes, [&](int64_t rounds, vxbench::GrowthTimer& timer) {
        formstest::g_addRounds = rounds;
        formstest::LoopForm form;
        if (const std::string opened = form.open(loop); !opened.empty()) {
            problem = opened;
            form.close();
            return;
        }
        timer.start();
        whole = form.click() && whole;
        timer.stop();
        whole = whole && form.count() == rounds + 1;
        if (!whole && problem.empty())
            problem = "the list has " + std::to_string(form.count()) + " lines after " + std::to_string(rounds)
                + " rounds" + form.shown();
        form.close();
    });
    if (!problem.empty())
        state.SkipWithError(problem.c_str());
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveLocalListAddGrowth(benchmark::State& state)
{
    listAddGrowth(state, formstest::LoopForm::Loop::LocalListAdd);
}
BENCHMARK(ExecutiveLocalListAddGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveInstanceListAddGrowth(benchmark::State& state)
{
    listAddGrowth(state, formstest::LoopForm::Loop::InstanceListAdd);
}
BENCHMARK(ExecutiveInstanceListAddGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// "$add" of a line whose values are expressions, (L1, L1 * 3), to an
// instance variable's list over 6,250, 25,000 and 100,000 rounds.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveInstanceListAddExpressionGrowth(benchmark::State& state)
{
    listAddGrowth(state, formstest::LoopForm::Loop::InstanceListAddExpression, { 6250, 25000, 100000 });
}
BENCHMARK(ExecutiveInstanceListAddExpressionGrowth)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
