// Speed of client calculations: an assembled method with local variables
// runs For i = 1 to 1000000 with s = s + i * 2 - i / 3 as the event method
// of a loaded form, each click reaching ExecWndProc (ExecutiveFormLoop, in
// calc_form_bench.cpp), beside the same loop as a function with locals in
// Lua 5.4 and in CPython 3.11, both embedded. ExecutiveSchedulerLoop starts
// the same method straight through the scheduler, without a form, to show
// what the entry costs. Beside them, patternMatch's regular expressions
// beside PCRE2 (32-bit, without JIT) on the same patterns and texts,
// compiling and matching each time as patternMatch does (and both in
// turn in one benchmark, PatternMatchVsPcre2, which prints the ratio).
//
// Each loop benchmark counts its loop iterations as items: the time of one
// iteration is the inverse of items_per_second.

#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <Python.h>
#include <lua.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "calculation/calculation.h"
#include "calculation/regex_matcher.h"
#include "method_assembler.h"
#include "run/method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/rdef.h"
#include "values/exec_state.h"
#include "vxbench/growth_bench.h"

namespace {

constexpr int kLoopCount = 1000000;

// Large blocks come from the heap, not from fresh mappings: otherwise
// whether a block of megabytes is mapped (and faulted in page by page)
// anew at each iteration depends on which benchmark ran before, and the
// texts of a million characters measure the page faults.
const bool kHeapForLargeBlocks = [] {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    return true;
}();

rdeftype* localDefinitions()
{
    auto* definitions = new rdeftype();
    crbFieldInfo integer { fftInteger, 0, 0 };
    crbFieldInfo number { fftNumber, kSubtypeDefault, 0 };
    definitions->setColInfo(1, integer);
    definitions->setColInfo(2, number);
    return definitions;
}

void reportPerIteration(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLoopCount);
}

// The method started through the scheduler, in this program's own
// executive.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveSchedulerLoop(benchmark::State& state)
{
    const methodasm::Assembly assembly = methodasm::assembleMethod("Calculate L2 as 0\n"
                                                                   "For L1 from 1 to 1000000\n"
                                                                   "Calculate L2 as L2 + L1 * 2 - L1 / 3\n"
                                                                   "End for\n"
                                                                   "Quit method L2\n");
    if (!assembly.error.empty()) {
        state.SkipWithError(assembly.error.c_str());
        return;
    }
    tExecState execState;
    setCurrentExecState(&execState);
    qshort error = 0;
    executiveProcess().taskDefinitions = new crbtype(&error);
    for (auto _ : state) {
        auto code = std::make_unique<tMethodCode>();
        code->bytes = assembly.bytes;
        code->variables = localDefinitions();
        tMethodThread* thread = createThread();
        tMethodFrame* frame = createFrame(MethodLocation {}, std::move(code));
        fldval result;
        frame->resultValue = &result;
        pushFrame(thread, frame);
        runThreads(thread);
        benchmark::DoNotOptimize(result.getLong());
        destroyThread(thread);
    }
    delete executiveProcess().taskDefinitions;
    executiveProcess().taskDefinitions = nullptr;
    setCurrentExecState(nullptr);
    reportPerIteration(state);
}
BENCHMARK(ExecutiveSchedulerLoop)->Unit(benchmark::kMillisecond);

// The loop's calculation alone, through calcValue in a frame.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveCalculation(benchmark::State& state)
{
    methodasm::Bytes bytes;
    std::string error;
    methodasm::compileCalculation("L2 + L1 * 2 - L1 / 3", bytes, error);
    tExecState execState;
    setCurrentExecState(&execState);
    auto code = std::make_unique<tMethodCode>();
    code->variables = localDefinitions();
    tMethodFrame* frame = createFrame(MethodLocation {}, std::move(code));
    fldval one;
    one.setLong(7);
    frame->locals->storeValue(1, one);
    fldval result;
    for (auto _ : state) {
        calcValue(frame->location, 1, { bytes.data(), static_cast<qlong>(bytes.size()) }, result);
        benchmark::DoNotOptimize(result.type);
    }
    destroyFrame(frame);
    setCurrentExecState(nullptr);
}
BENCHMARK(ExecutiveCalculation);

// A text built up by a loop, "Calculate L4 as concatenate(L4, 'x')", over
// 1,000, 10,000 and 100,000 rounds in one run, through the scheduler; the
// time of each and the growth from one to the next.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ExecutiveTextAppendGrowth(benchmark::State& state)
{
    tExecState execState;
    setCurrentExecState(&execState);
    qshort error = 0;
    executiveProcess().taskDefinitions = new crbtype(&error);
    bool whole = true;
    vxbench::measureGrowth(state, { 1000, 10000, 100000 }, [&](int64_t rounds, vxbench::GrowthTimer& timer) {
        const methodasm::Assembly assembly = methodasm::assembleMethod("Calculate L4 as ''\n"
                                                                       "For L1 from 1 to "
            + std::to_string(rounds)
            + "\n"
              "Calculate L4 as concatenate(L4, 'x')\n"
              "End for\n"
              "Quit method textLength(L4)\n");
        auto code = std::make_unique<tMethodCode>();
        code->bytes = assembly.bytes;
        code->variables = localDefinitions();
        crbFieldInfo character { fftCharacter, 0, kDefaultColumnLength };
        code->variables->setColInfo(4, character);
        tMethodThread* thread = createThread();
        tMethodFrame* frame = createFrame(MethodLocation {}, std::move(code));
        fldval result;
        frame->resultValue = &result;
        pushFrame(thread, frame);
        timer.start();
        runThreads(thread);
        timer.stop();
        whole = whole && assembly.error.empty() && result.getLong() == rounds;
        destroyThread(thread);
    });
    delete executiveProcess().taskDefinitions;
    executiveProcess().taskDefinitions = nullptr;
    setCurrentExecState(nullptr);
    if (!whole)
        state.SkipWithError("the text did not grow by one character a round");
}
BENCHMARK(ExecutiveTextAppendGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void LuaLoop(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    luaL_dostring(lua, "function loop() local s = 0 for i = 1, 1000000 do s = s + i * 2 - i / 3 end return s end");
    for (auto _ : state) {
        lua_getglobal(lua, "loop");
        lua_call(lua, 0, 1);
        benchmark::DoNotOptimize(lua_tonumber(lua, -1));
        lua_pop(lua, 1);
    }
    lua_close(lua);
    reportPerIteration(state);
}
BENCHMARK(LuaLoop)->Unit(benchmark::kMillisecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void PythonLoop(benchmark::State& state)
{
    Py_Initialize();
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* defined = PyRun_String("def loop():\n"
                                     "    s = 0\n"
                                     "    for i in range(1, 1000001):\n"
                                     "        s = s + i * 2 - i / 3\n"
                                     "    return s\n",
        Py_file_input, globals, globals);
    Py_XDECREF(defined);
    PyObject* loop = PyDict_GetItemString(globals, "loop");
    for (auto _ : state) {
        PyObject* result = PyObject_CallNoArgs(loop);
        benchmark::DoNotOptimize(result);
        Py_XDECREF(result);
    }
    Py_DECREF(globals);
    reportPerIteration(state);
}
BENCHMARK(PythonLoop)->Unit(benchmark::kMillisecond);

// Patterns and texts shared by both matchers.
struct PatternCase {
    const char32_t* pattern;
    std::u32string text;
};

const std::vector<PatternCase>& patternCases()
{
    static const std::vector<PatternCase> cases = [] {
        std::u32string prose;
        for (int i = 0; i < 40; ++i)
            prose += U"the quick brown fox jumps over the lazy dog ";
        // Subjects of 100,000 characters.
        std::u32string long100k;
        while (long100k.size() < 100000)
            long100k += U"the quick brown fox jumps over the lazy dog ";
        long100k.resize(100000);
        std::u32string pairs;
        for (int i = 0; i < 49999; ++i)
            pairs += U"ab";
        pairs += U"c";
        std::u32string as(99999, U'a');
        as += U"c";
        return std::vector<PatternCase> {
            { U"lazy cat", prose },
            { U"[xyz]+ dog $", prose },
            { U"(fox|dog) jumps", prose },
            { U"q[a-z]*k", prose },
            { U"^the", prose },
            { U"lazy cat", long100k },
            { U"(fox|dog) jumps$", long100k },
            { U"(ab)*c", pairs },
            { U"(a|b)*c", as },
        };
    }();
    return cases;
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void PatternMatchOurs(benchmark::State& state)
{
    const PatternCase& c = patternCases()[static_cast<size_t>(state.range(0))];
    std::string error;
    for (auto _ : state) {
        const auto program = vxregex::regcomp(reinterpret_cast<const qchar*>(c.pattern), error);
        vxregex::Match match {};
        const auto* text = reinterpret_cast<const qchar*>(c.text.c_str());
        benchmark::DoNotOptimize(vxregex::regexec(program.get(), text, text, match, error));
    }
}
BENCHMARK(PatternMatchOurs)->DenseRange(0, 8);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void PatternMatchPcre2(benchmark::State& state)
{
    const PatternCase& c = patternCases()[static_cast<size_t>(state.range(0))];
    const std::u32string pattern = c.pattern;
    for (auto _ : state) {
        int code = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
            PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY, &code, &offset, nullptr);
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled, nullptr);
        benchmark::DoNotOptimize(
            pcre2_match(compiled, reinterpret_cast<PCRE2_SPTR>(c.text.data()), c.text.size(), 0, 0, data, nullptr));
        pcre2_match_data_free(data);
        pcre2_code_free(compiled);
    }
}
BENCHMARK(PatternMatchPcre2)->DenseRange(0, 8);

// Ours and PCRE2 on one case, in turn (the order swapping each round), so
// that a shared machine's load falls on both alike: each round times a
// batch of searches on each side; the counters give the median time of one
// search on each side in nanoseconds and "ratio", ours over PCRE2's.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void PatternMatchVsPcre2(benchmark::State& state)
{
    const PatternCase& c = patternCases()[static_cast<size_t>(state.range(0))];
    const int batch = c.text.size() > 10000 ? 4 : 200;
    const auto* text = reinterpret_cast<const qchar*>(c.text.c_str());
    const std::u32string pattern = c.pattern;
    auto ours = [&] {
        std::string error;
        for (int k = 0; k < batch; ++k) {
            const auto program = vxregex::regcomp(reinterpret_cast<const qchar*>(c.pattern), error);
            vxregex::Match match {};
            benchmark::DoNotOptimize(vxregex::regexec(program.get(), text, text, match, error));
        }
    };
    auto pcre2 = [&] {
        for (int k = 0; k < batch; ++k) {
            int code = 0;
            PCRE2_SIZE offset = 0;
            pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY, &code, &offset, nullptr);
            pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled, nullptr);
            benchmark::DoNotOptimize(
                pcre2_match(compiled, reinterpret_cast<PCRE2_SPTR>(c.text.data()), c.text.size(), 0, 0, data, nullptr));
            pcre2_match_data_free(data);
            pcre2_code_free(compiled);
        }
    };
    auto timed = [batch](const auto& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / batch;
    };
    std::vector<double> ourTimes;
    std::vector<double> peerTimes;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            ourTimes.push_back(timed(ours));
            peerTimes.push_back(timed(pcre2));
        } else {
            peerTimes.push_back(timed(pcre2));
            ourTimes.push_back(timed(ours));
        }
        oursFirst = !oursFirst;
    }
    std::sort(ourTimes.begin(), ourTimes.end());
    std::sort(peerTimes.begin(), peerTimes.end());
    const double ourMedian = ourTimes[ourTimes.size() / 2];
    const double peerMedian = peerTimes[peerTimes.size() / 2];
    state.counters["ours_ns"] = ourMedian;
    state.counters["pcre2_ns"] = peerMedian;
    state.counters["ratio"] = ourMedian / peerMedian;
}
BENCHMARK(PatternMatchVsPcre2)->DenseRange(0, 8)->Iterations(100)->Unit(benchmark::kMillisecond);

// replaceAll (code 155) on a text of range(0) characters ("ab" repeated),
// every "b" replaced by range(1) characters, through calcValue on a
// character local, beside a plain std::string loop over the same 8-bit
// text (find and replace in place when the lengths are equal; appending
// to a new string otherwise, since replacing in place would move the tail
// at each occurrence). Items are characters of the input.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ReplaceAllOurs(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    const bool longer = state.range(1) > 1;
    methodasm::Bytes bytes;
    std::string error;
    methodasm::compileCalculation(longer ? "replaceAll(L3, 'b', 'xy')" : "replaceAll(L3, 'b', 'c')", bytes, error);
    tExecState execState;
    setCurrentExecState(&execState);
    auto code = std::make_unique<tMethodCode>();
    code->variables = localDefinitions();
    crbFieldInfo character { fftCharacter, 0, kDefaultColumnLength };
    code->variables->setColInfo(3, character);
    tMethodFrame* frame = createFrame(MethodLocation {}, std::move(code));
    std::string text;
    text.reserve(size);
    while (text.size() < size)
        text += "ab";
    text.resize(size);
    fldval value;
    value.setEncoded(0, reinterpret_cast<const qbyte*>(text.data()), static_cast<qlong>(text.size()));
    frame->locals->storeValue(3, value);
    fldval result;
    for (auto _ : state) {
        calcValue(frame->location, 1, { bytes.data(), static_cast<qlong>(bytes.size()) }, result);
        benchmark::DoNotOptimize(result.type);
    }
    destroyFrame(frame);
    setCurrentExecState(nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(ReplaceAllOurs)
    ->Args({ 100000, 1 })
    ->Args({ 1000000, 1 })
    ->Args({ 100000, 2 })
    ->Args({ 1000000, 2 })
    ->Unit(benchmark::kMillisecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ReplaceAllStdString(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    const bool longer = state.range(1) > 1;
    std::string text;
    text.reserve(size);
    while (text.size() < size)
        text += "ab";
    text.resize(size);
    const std::string find = "b";
    const std::string by = longer ? "xy" : "c";
    for (auto _ : state) {
        std::string work = text;
        if (!longer) {
            for (size_t at = work.find(find); at != std::string::npos; at = work.find(find, at + by.size()))
                work.replace(at, find.size(), by);
        } else {
            std::string out;
            size_t from = 0;
            for (size_t at = work.find(find); at != std::string::npos; at = work.find(find, from)) {
                out.append(work, from, at - from);
                out += by;
                from = at + find.size();
            }
            out.append(work, from, std::string::npos);
            work.swap(out);
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(ReplaceAllStdString)
    ->Args({ 100000, 1 })
    ->Args({ 1000000, 1 })
    ->Args({ 100000, 2 })
    ->Args({ 1000000, 2 })
    ->Unit(benchmark::kMillisecond);

} // namespace
