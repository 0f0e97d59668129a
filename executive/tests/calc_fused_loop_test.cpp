// Fused For loops against the run loop: each method runs twice, once with
// plain forms and fused loops and once with every calculation through the
// evaluator and every command through the run loop, and the locals (type,
// subtype, storage and bits), the method's value and the errors reported
// must be the same. The cases are those where the fused rounds could part
// from the run loop: integers that overflow into numbers, division by 0
// with errors reported or not, values of other types, a local that the
// body changes, the loop variable assigned inside the loop or leaving the
// integers, columns that round or clamp, Break and Jump to start, nested
// loops, and a breakpoint inside the loop. Cells of a list held by a local
// are read in the rounds as the list's own read gives them: the lists come
// from their flattened bytes, as the server sends them.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc_harness.h"
#include "calc_run.h"
#include "calculation/calc_work_area.h"
#include "calculation/calculation.h"
#include "calculation/functions.h"
#include "commands/debugger.h"
#include "commands/fused_loop.h"
#include "run/method_thread.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_executive.h"
#include "values/exec_state.h"

namespace {

struct Outcome {
    std::string locals;
    std::string result;
    std::vector<qlong> errors;
    qulong fusedRounds = 0;
    qulong typedRounds = 0;
};

// Locals: I integer, Y byte integer, N number, P number of 2 places, C
// character (holding "12").
Outcome runOnce(
    const std::string& method, const std::string& locals, bool fused, tTULBform* form = nullptr, fldval* list = nullptr)
{
    calcUsePlainForms(fused);
    const qulong before = calcFusedRounds();
    const qulong typedBefore = calcTypedRounds();
    MethodRun run(method, locals, form);
    fldval text;
    setAsciiText(text, "12");
    for (qshort column = 1; column <= static_cast<qshort>(locals.size()); ++column)
        if (locals[static_cast<size_t>(column - 1)] == 'C')
            run.setLocal(column, text);
        else if (locals[static_cast<size_t>(column - 1)] == 'L' && list)
            run.setLocal(column, *list);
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

struct LoopCase {
    const char* name;
    const char* method;
    const char* locals;
    // Whether rounds run fused (else the run loop runs them all).
    bool fuses;
    const char* result; // the method's value, or null to compare only
};

const LoopCase kCases[] = {
    { "the benchmark's loop",
        "Calculate L2 as 0\nFor L1 from 1 to 1000\nCalculate L2 as L2 + L1 * 2 - L1 / 3\nEnd for\n"
        "Quit method L2\n",
        "IN", true, "834166.666667" },
    { "an integer sum that overflows into a number stored into an integer",
        "Calculate L2 as 2147483000\nCalculate L4 as 100\nFor L1 from 1 to 20\nCalculate L2 as L2 + L1 * 0 + "
        "L4\nCalculate L3 as L3 + L2 - 1\nEnd for\nQuit method L3\n",
        "IIII", true, nullptr },
    { "an integer sum that overflows into a number column",
        "Calculate L2 as 2147483000\nCalculate L3 as 100\nFor L1 from 1 to 20\nCalculate L2 as L2 + L3\nEnd "
        "for\nQuit method L2\n",
        "INI", true, nullptr },
    { "a negative sum past the smallest integer",
        "Calculate L2 as -2147483000\nCalculate L4 as 100\nFor L1 from 1 to 20\nCalculate L2 as L2 - L4\nCalculate "
        "L3 as -L2 + 0\nEnd for\nQuit method L3\n",
        "IIII", true, nullptr },
    { "division by 0 with errors reported ends the method",
        "For L1 from 1 to 10\nCalculate L2 as L2 + 9 / (L1 - 4)\nEnd for\nQuit method L2\n", "IN", true, nullptr },
    { "a number rounded into a column of 2 places",
        "For L1 from 1 to 30\nCalculate L2 as L2 + L1 / 7\nCalculate L3 as L2 * 3\nEnd for\nQuit method L3\n", "IPN",
        true, nullptr },
    { "a number stored into an integer local",
        "For L1 from 1 to 30\nCalculate L2 as L2 + L1 / 4\nEnd for\nQuit method L2\n", "II", true, nullptr },
    { "a character local read by the body", "For L1 from 1 to 5\nCalculate L2 as L2 + L3\nEnd for\nQuit method L2\n",
        "INC", false, nullptr },
    { "a character local stored into by the body",
        "For L1 from 1 to 5\nCalculate L3 as L1 * 2\nCalculate L2 as L2 + L1\nEnd for\nQuit method L3\n", "INC", true,
        nullptr },
    { "numbers stored as text under a rounding setting",
        "Calculate #r as 3\nFor L1 from 1 to 5\nCalculate L3 as L1 / 7\nCalculate L2 as L2 + L1 / 7\nEnd "
        "for\nCalculate #r as 12\nQuit method L3\n",
        "INC", true, ".714" },
    { "a local whose type changes inside the loop",
        "Calculate L2 as 1\nFor L1 from 1 to 6\nCalculate L2 as L2 * 2\nCalculate L3 as L2 - L1\nCalculate L2 as L3 "
        "+ L1\nEnd for\nQuit method L2\n",
        "INN", true, nullptr },
    { "the loop variable stepped by the body",
        "For L1 from 1 to 20\nCalculate L1 as L1 + 2\nCalculate L2 as L2 + L1\nEnd for\nQuit method L2\n", "II", true,
        "84" },
    { "the loop variable halved by the body",
        "For L1 from 1 to 50\nCalculate L2 as L2 + L1\nCalculate L1 as L1 / 2 + L1\nEnd for\nQuit method L2\n", "IN",
        true, nullptr },
    { "the loop variable made a number in a number column",
        "For L1 from 1 to 9\nCalculate L2 as L2 + L1\nCalculate L1 as L1 + 1 / 2\nEnd for\nQuit method L2\n", "NN",
        false, nullptr },
    { "a step of minus 3", "For L1 from 20 to -7 step -3\nCalculate L2 as L2 + L1\nEnd for\nQuit method L2\n", "II",
        true, "65" },
    { "a step of a half never fuses", "For L1 from 1 to 5 step 0.5\nCalculate L2 as L2 + L1\nEnd for\nQuit method L2\n",
        "NN", false, nullptr },
    { "the loop variable leaves the integers in a number column",
        "For L1 from 2147483640 to 2147483650\nCalculate L2 as L2 + 1\nEnd for\nQuit method L2\n", "NI", true, "11" },
    { "an empty body", "For L1 from 1 to 100\nEnd for\nQuit method L1\n", "I", true, "101" },
    { "Break to end of loop inside an If",
        "For L1 from 1 to 100\nCalculate L2 as L2 + L1\nIf L1 = 10\nBreak to end of loop\nEnd if\nEnd for\nQuit "
        "method L2\n",
        "II", false, "55" },
    { "Jump to start of loop",
        "For L1 from 1 to 10\nCalculate L2 as L2 + L1\nJump to start of loop\nCalculate L2 as 0\nEnd for\nQuit "
        "method L2\n",
        "II", false, "55" },
    { "an inner loop fuses inside an outer one",
        "For L1 from 1 to 10\nFor L3 from 1 to L1\nCalculate L2 as L2 + L3 * L1\nEnd for\nCalculate L4 as L4 + "
        "1\nEnd for\nQuit method L2\n",
        "IIII", true, nullptr },
    { "every kind of operand on either side, and unary minus",
        "Calculate L2 as 1\nFor L1 from 1 to 12\nCalculate L3 as 2 * L1 - (L1 + 3) * L2 + -(L1 - 1) / (2 + L1) + (2 + "
        "3) * L1 - 7 * -1 + L2 * L1 - -L2\nCalculate L2 as L2 + L3 / 9\nEnd for\nQuit method L3\n",
        "INN", true, nullptr },
    { "integer literals of many digits",
        "For L1 from 1 to 40\nCalculate L2 as L2 + L1 * 10 - 007\nCalculate L3 as 2147483647 - L1 + 1\nCalculate L4 as "
        "L1 + 2147483648\nCalculate L5 as L5 + 2147483647 * L1\nEnd for\nQuit method L2\n",
        "IIINN", true, "7920" },
    { "decimal and exponent literals, and one of many digits",
        "For L1 from 1 to 40\nCalculate L2 as L2 + L1 * 0.5 + 1000.0\nCalculate L3 as L1 + 0.25 - 0.125\nCalculate L4 "
        "as "
        "L4 + 123456789012345678901234567890 / L1\nCalculate L5 as L1 - 3.50\nEnd for\nQuit method L2\n",
        "INNNN", true, "40410" },
    { "literals with a leading point or an exponent",
        "For L1 from 1 to 40\nCalculate L2 as L2 + L1 * .5 + 1e3\nCalculate L3 as L1 + 2.5e-1 - .125\nCalculate L4 as "
        "L4 + L1 * 1.5E+2\nEnd for\nQuit method L2\n",
        "INNN", true, "40410" },
    { "literals into integer and 2-place columns",
        "For L1 from 1 to 40\nCalculate L2 as L2 + L1 * 0.5\nCalculate L3 as L3 + 0.125 * L1 + 10.5\nCalculate L4 as "
        "L1 + 2147483648 - 100\nEnd for\nQuit method L3\n",
        "IIPI", true, nullptr },
    { "a body with a comparison never fuses",
        "For L1 from 1 to 10\nCalculate L2 as L2 + (L1 > 5)\nEnd for\nQuit method L2\n", "II", false, "5" },
};

TEST(CalcFusedLoops, FusedRoundsLeaveWhatTheRunLoopLeaves)
{
    for (const LoopCase& c : kCases) {
        const Outcome fused = runOnce(c.method, c.locals, true);
        const Outcome general = runOnce(c.method, c.locals, false);
        EXPECT_EQ(fused.locals, general.locals) << c.name;
        EXPECT_EQ(fused.result, general.result) << c.name;
        EXPECT_EQ(fused.errors, general.errors) << c.name;
        EXPECT_EQ(general.fusedRounds, 0u) << c.name;
        EXPECT_EQ(fused.fusedRounds > 0, c.fuses) << c.name;
        if (c.result) {
            EXPECT_EQ(fused.result, c.result) << c.name;
        }
    }
}

// Bodies whose locals keep their kinds from round to round run typed:
// each case is where the typed rounds could part from the fused steps or
// the run loop (a sum leaving the integers, the smallest integer negated,
// a divisor that becomes 0, the loop variable near the integers' limits or
// stepped by the body, places and limits of numbers, stores that round).
TEST(CalcFusedLoops, TypedRoundsLeaveWhatTheRunLoopLeaves)
{
    struct Case {
        const char* name;
        const char* method;
        const char* locals;
        bool typed; // whether some rounds run typed
        const char* result = nullptr; // the method's value, or null to compare only
    };
    // Typed rounds start when enough rounds are left to pay for compiling
    // the body: each case runs a hundred typed rounds or so before the
    // value it turns on.
    const Case cases[] = {
        { "integers summed as integers",
            "For L1 from 1 to 1000\nCalculate L2 as L2 + L1 - 3\nCalculate L3 as L3 - L2 + L1\nEnd for\nQuit method "
            "L3\n",
            "III", true, "-165165000" },
        { "an integer sum that leaves the integers in an integer local",
            "Calculate L2 as 2147483000\nCalculate L4 as 5\nFor L1 from 1 to 200\nCalculate L2 as L2 + L4\nEnd "
            "for\nQuit method L2\n",
            "IIII", true },
        { "an integer sum that leaves the integers in a number local",
            "Calculate L2 as 2147483000\nFor L1 from 1 to 200\nCalculate L2 as L2 + L1 * 0 + 5\nCalculate L3 as "
            "L3 + 1\nEnd for\nQuit method L2\n",
            "INI", true },
        { "the smallest integer negated in the last round",
            "Calculate L2 as -2147482648\nFor L1 from 1 to 100\nCalculate L2 as L2 - 10\nCalculate L3 as -L2 + "
            "0\nCalculate L4 as L4 + 1\nEnd for\nQuit method L3\n",
            "IIII", true },
        { "a divisor that becomes 0 ends the method",
            "For L1 from 1 to 200\nCalculate L3 as L3 + 1\nCalculate L2 as L2 + 9 / (L1 - 150)\nEnd for\nQuit method "
            "L2\n",
            "INI", true },
        { "a divisor local that holds 0",
            "For L1 from 1 to 200\nCalculate L2 as L2 + L1 / L3\nEnd for\nQuit method L2\n", "INI", false },
        { "a divisor local that holds 4",
            "Calculate L3 as 4\nFor L1 from 1 to 200\nCalculate L2 as L2 + L1 / L3 - L1 / 3 * L3\nEnd for\nQuit "
            "method L2\n",
            "INI", true },
        { "a negative step past the end",
            "For L1 from 300 to -7 step -3\nCalculate L2 as L2 + L1 * L1\nCalculate L3 as L3 - L1\nEnd for\nQuit "
            "method L1\n",
            "INI", true, "-9" },
        { "a step of 3 towards the integers' limit",
            "For L1 from 2147483000 to 2147483646 step 3\nCalculate L2 as L2 + 1\nEnd for\nQuit method L1\n", "NI",
            true },
        { "a step of minus 3 towards the smallest integer",
            "For L1 from -2147483000 to -2147483646 step -3\nCalculate L2 as L2 + 1\nEnd for\nQuit method L2\n", "NI",
            true },
        { "the loop variable stepped by the body",
            "For L1 from 1 to 400\nCalculate L1 as L1 + 2\nCalculate L2 as L2 + L1 * 0.5\nEnd for\nQuit method L2\n",
            "IN", true },
        { "the loop variable made a number by the body",
            "For L1 from 1 to 200\nCalculate L2 as L2 + L1\nCalculate L1 as L1 + 1 / 2\nEnd for\nQuit method L2\n",
            "IN", false },
        { "places of numbers summed",
            "Calculate L3 as 1.25\nFor L1 from 1 to 200\nCalculate L2 as L2 + L3 + L1\nCalculate L4 as -L3 - "
            "L2\nCalculate L5 as L5 + L1 / 8\nEnd for\nQuit method L4\n",
            "INPNN", true },
        { "a number rounded into a column of 2 places",
            "For L1 from 1 to 200\nCalculate L2 as L2 + L1 / 7\nEnd for\nQuit method L2\n", "IP", false },
        { "a number stored into an integer local, whole in every fourth round",
            "For L1 from 1 to 200\nCalculate L2 as L2 + L1 / 4\nEnd for\nQuit method L2\n", "II", true },
        { "products and quotients stored into integer locals",
            "For L1 from 1 to 300\nCalculate L2 as L1 * 3 - 1\nCalculate L3 as L3 + L2 / 2 - 1 / 2\nCalculate L4 as "
            "L1 * 10000000\nEnd for\nQuit method L3\n",
            "IIII", true },
        { "products held within the limits",
            "Calculate L2 as 1\nFor L1 from 1 to 200\nCalculate L2 as L2 * 1e9 + 1\nCalculate L3 as -L2 * 1e9 - "
            "L1\nCalculate L4 as L4 + L1 * L1 / 3\nEnd for\nQuit method L3\n",
            "INNN", true },
        { "an integer local read as a number and a number read after its store",
            "For L1 from 1 to 300\nCalculate L3 as L1 * 3\nCalculate L2 as L2 + L3 / (L1 + 1) - L1\nEnd for\nQuit "
            "method L2\n",
            "INN", true },
        { "a negative zero stored into an integer local reads as 0",
            "For L1 from -1 to -300 step -1\nCalculate L2 as L1 * 0\nCalculate L3 as -1 * L2\nEnd for\nQuit method "
            "L3\n",
            "IIN", true },
        { "a short loop runs untyped", "For L1 from 1 to 40\nCalculate L2 as L2 + L1\nEnd for\nQuit method L2\n", "II",
            false, "820" },
    };
    for (const Case& c : cases) {
        const Outcome fused = runOnce(c.method, c.locals, true);
        const Outcome general = runOnce(c.method, c.locals, false);
        EXPECT_EQ(fused.locals, general.locals) << c.name;
        EXPECT_EQ(fused.result, general.result) << c.name;
        EXPECT_EQ(fused.errors, general.errors) << c.name;
        EXPECT_EQ(fused.typedRounds > 0, c.typed) << c.name;
        if (c.result) {
            EXPECT_EQ(fused.result, c.result) << c.name;
        }
    }
}

// Random loops of plain calculations over integer, number and 2-place
// locals (literals near the integers' limits, decimals, products that pass
// the limits, divisors that may be 0, steps either way), run fused and
// through the run loop: the same locals, value and errors. The seed is
// fixed, so a failure names its loop.
// With listCells, local 6 holds serverList's list of 100 lines and its
// cells are operands too (by the loop's line or a number).
class RandomLoop {
public:
    explicit RandomLoop(unsigned seed, bool listCells = false)
        : m_random(seed)
        , m_listCells(listCells)
    {
    }

    std::string locals()
    {
        std::string text = "I";
        for (int n = 0; n < 4; ++n)
            text += "IINNP"[pick(5)];
        return m_listCells ? text + "L" : text;
    }

    // Each local starts from a literal other than 0; the loop runs about a
    // hundred rounds, some of them up to or past an end of the integers.
    std::string method()
    {
        const int steps[] = { 1, 1, 2, -1, -3 };
        int step = steps[pick(5)];
        int rounds = 90 + pick(60);
        long long first = pick(20) - 10;
        if (m_listCells) {
            // The loop's lines lie in the list but for a few past its end.
            step = pick(2) == 0 ? 1 : -1;
            rounds = 70 + pick(20);
            first = step > 0 ? 1 + pick(20) : 100 - pick(10);
        } else if (pick(3) == 0) {
            first = (step > 0 ? 2147483647LL : -2147483647LL) - static_cast<long long>(rounds - pick(10)) * step;
        }
        std::string text;
        for (int n = 2; n <= 5; ++n)
            text += "Calculate L" + std::to_string(n) + " as " + literal(true) + "\n";
        text += "For L1 from " + std::to_string(first) + " to "
            + std::to_string(first + static_cast<long long>(rounds) * step) + " step " + std::to_string(step) + "\n";
        const int commands = 1 + pick(3);
        for (int n = 0; n < commands; ++n)
            text += "Calculate L" + std::to_string(2 + pick(4)) + " as " + binary(3) + "\n";
        text += "End for\nQuit method L" + std::to_string(2 + pick(4)) + "\n";
        return text;
    }

private:
    int pick(int count) { return static_cast<int>(m_random() % static_cast<unsigned>(count)); }

    std::string literal(bool nonZero)
    {
        static const char* const literals[]
            = { "0", "1", "2", "3", "7", "100", "0.5", "0.25", "1.5", "1e9", "2147483000", "2147483647" };
        return literals[nonZero ? 1 + pick(11) : pick(12)];
    }

    std::string listCell()
    {
        static const char* const lines[] = { "L1", "L1", "L1", "7", "100" };
        static const char* const columns[] = { "1", "2", "3", "5", "6", "7", "8", "10", "11", "12", "13" };
        return std::string("~[60].[491].[41].(6).[41].(") + lines[pick(5)] + ").[41].(" + columns[pick(11)] + ")";
    }

    std::string expression(int depth)
    {
        if (m_listCells && (depth == 0 || pick(3) == 0) && pick(3) == 0)
            return listCell();
        if (depth == 0 || pick(3) == 0)
            return pick(3) == 0 ? literal(false) : "L" + std::to_string(1 + pick(5));
        if (pick(8) == 0)
            return "-(" + expression(depth - 1) + ")";
        return binary(depth);
    }

    std::string binary(int depth)
    {
        static const char* const operators[] = { " + ", " - ", " * ", " / " };
        return "(" + expression(depth - 1) + operators[pick(4)] + expression(depth - 1) + ")";
    }

    std::mt19937 m_random;
    bool m_listCells = false;
};

TEST(CalcFusedLoops, RandomLoopsRunFusedAsThroughTheRunLoop)
{
    RandomLoop loops(20261215);
    int typed = 0;
    constexpr int kLoops = 200;
    for (int n = 0; n < kLoops; ++n) {
        const std::string locals = loops.locals();
        const std::string method = loops.method();
        const Outcome fused = runOnce(method, locals, true);
        const Outcome general = runOnce(method, locals, false);
        EXPECT_EQ(fused.locals, general.locals) << locals << "\n" << method;
        EXPECT_EQ(fused.result, general.result) << locals << "\n" << method;
        EXPECT_EQ(fused.errors, general.errors) << locals << "\n" << method;
        typed += fused.typedRounds > 0 ? 1 : 0;
    }
    // Enough of them run typed for the typed rounds to be what is tested.
    EXPECT_GE(typed, kLoops / 5);
}

// A list of 20 lines (or as many as asked) as the server sends it (read
// from its flattened bytes): 1 integer n, 2 number of 2 places n / 7, 3 floating number
// n * 1.5, 4 character, 5 integer empty in every third line, 6 number of 0
// places 10 * n, 7 integer whose line 13 is null, 8 byte integer, 9 long
// integer, 10 and 11 integers empty together in every fourth line (0, 1,
// -1 and the integers' ends in the others), 12 floating number n / 3
// after them, 13 integer null in every fifth line.
void serverList(fldval& out, qlong lines = 20)
{
    qshort error = 0;
    lsttype built(listOrdinary, &error);
    built.addCol(fftInteger, 0, 0, nullptr);
    built.addCol(fftNumber, 2, 0, nullptr);
    built.addCol(fftNumber, kSubtypeDefault, 0, nullptr);
    built.addCol(fftCharacter, 0, 20, nullptr);
    built.addCol(fftInteger, 0, 0, nullptr);
    built.addCol(fftNumber, 0, 0, nullptr);
    built.addCol(fftInteger, 0, 0, nullptr);
    built.addCol(fftInteger, kSubtypeShort, 0, nullptr);
    built.addCol(fftLongInteger, 0, 0, nullptr);
    built.addCol(fftInteger, 0, 0, nullptr);
    built.addCol(fftInteger, 0, 0, nullptr);
    built.addCol(fftNumber, kSubtypeDefault, 0, nullptr);
    built.addCol(fftInteger, 0, 0, nullptr);
    const qlong ends[] = { 0, 1, -1, 2147483647, -2147483647, 70000 };
    for (qlong n = 1; n <= lines; ++n) {
        built.addRow();
        fldval cell;
        cell.setLong(n);
        built.putColVal(n, 1, cell);
        cell.setNum(static_cast<double>(n) / 7.0, 2);
        built.putColVal(n, 2, cell);
        cell.setNum(static_cast<double>(n) * 1.5, kSubtypeDefault);
        built.putColVal(n, 3, cell);
        setAsciiText(cell, "12");
        built.putColVal(n, 4, cell);
        if (n % 3 != 0) {
            cell.setLong(n * 1000);
            built.putColVal(n, 5, cell);
        }
        cell.setNum(static_cast<double>(n) * 10.0, 0);
        built.putColVal(n, 6, cell);
        if (n == 13)
            cell.setNull(fftInteger, 0);
        else
            cell.setLong(-n);
        built.putColVal(n, 7, cell);
        cell.setLong(n * 13 % 256);
        built.putColVal(n, 8, cell);
        cell.setLong(n);
        built.putColVal(n, 9, cell);
        if (n % 4 != 0) {
            cell.setLong(ends[n % 6]);
            built.putColVal(n, 10, cell);
            cell.setLong(ends[(n + 1) % 6]);
            built.putColVal(n, 11, cell);
        }
        cell.setNum(static_cast<double>(n) / 3.0, kSubtypeDefault);
        built.putColVal(n, 12, cell);
        if (n % 5 == 0)
            cell.setNull(fftInteger, 0);
        else
            cell.setLong(n);
        built.putColVal(n, 13, cell);
    }
    built.loadRow(-1, qfalse);
    std::vector<qbyte> bytes(static_cast<size_t>(built.getFlatSize(qfalse)));
    built.flatten(bytes.data(), qfalse);
    out.setList(new lsttype(bytes.data(), static_cast<qlong>(bytes.size()), &error), qtrue, qfalse);
}

// The path of column c of line (line) of the list in local 3.
std::string cellOf(const char* line, int column)
{
    return std::string("~[60].[491].[41].(3).[41].(") + line + ").[41].(" + std::to_string(column) + ")";
}

TEST(CalcFusedLoops, ListCellsReadInTheRoundsAreWhatTheRunLoopReads)
{
    struct Case {
        const char* name;
        std::string method;
        const char* locals;
        bool fuses;
        const char* result = nullptr; // the method's value, or null to compare only
    };
    const std::string loop = "For L1 from 1 to 20\nCalculate L2 as L2 + ";
    const std::string end = "\nEnd for\nQuit method L2\n";
    const Case cases[] = {
        { "integers by the loop's line", loop + cellOf("L1", 1) + " * 2" + end, "INL", true, "420" },
        { "a cell after a local the body stores",
            "For L1 from 1 to 20\nCalculate L4 as L1 * 2\nCalculate L2 as L2 + L4 + " + cellOf("L1", 1) + end, "INLI",
            true, "630" },
        { "inside an outer loop",
            "For L5 from 1 to 2\nFor L1 from 1 to 3\nCalculate L2 as L2 + L1 * 2 + " + cellOf("L1", 1) + "\nEnd for"
                + end,
            "INLII", true, "36" },
        { "numbers of 2 places into a number", loop + cellOf("L1", 2) + " + 0" + end, "INL", true },
        { "numbers of 2 places into an integer", loop + cellOf("L1", 2) + " * 3" + end, "IIL", true },
        { "floating numbers and an integer local", loop + cellOf("L1", 3) + " - L1" + end, "INL", true },
        { "empty cells read 0", loop + cellOf("L1", 5) + " + 1" + end, "INL", true },
        { "a number column of 0 places", loop + cellOf("L1", 6) + " / 4" + end, "INL", true },
        { "a null cell stops the rounds", loop + cellOf("L1", 7) + " + 1" + end, "INL", true },
        { "a character column never fuses", loop + cellOf("L1", 4) + " + 1" + end, "INL", false },
        { "a fixed line", loop + cellOf("7", 2) + " * L1" + end, "INL", true },
        { "a line past the end", "For L1 from 1 to 25\nCalculate L2 as L2 + " + cellOf("L1", 1) + " + 1" + end, "INL",
            true },
        { "a line given by a number local",
            "Calculate L4 as 2.5\nFor L1 from 1 to 5\nCalculate L2 as L2 + " + cellOf("L4", 1) + " + L4" + end, "INLN",
            false },
        { "a line local the body changes",
            "Calculate L4 as 1\nFor L1 from 1 to 9\nCalculate L4 as L4 + 2\nCalculate L2 as L2 + " + cellOf("L4", 1)
                + " * 3" + end,
            "INLI", true },
        { "a column past the last", loop + cellOf("L1", 14) + " + 1" + end, "INL", false },
        { "byte integers", loop + cellOf("L1", 8) + " * 3" + end, "IIL", true },
        { "a long integer column", loop + cellOf("L1", 9) + " + 1" + end, "INL", true },
        { "0, 1, -1 and the integers' ends, empty every fourth line",
            loop + cellOf("L1", 10) + " + " + cellOf("L1", 11) + end, "INL", true },
        { "a number after a run of empty columns", loop + cellOf("L1", 12) + " * 2" + end, "INL", true },
        { "lines read backwards",
            "For L1 from 20 to 1 step -1\nCalculate L2 as L2 + " + cellOf("L1", 12) + " - " + cellOf("L1", 10) + end,
            "INL", true },
        { "null in every fifth line", loop + cellOf("L1", 13) + " + 1" + end, "INL", true },
        { "two cells of two columns", loop + cellOf("L1", 1) + " * " + cellOf("L1", 2) + " - " + cellOf("L1", 6) + end,
            "INL", true },
        { "the list's local stored into by the body",
            "For L1 from 1 to 5\nCalculate L2 as L2 + " + cellOf("L1", 1) + " + 1\nCalculate L3 as L1 + 1" + end, "INL",
            false },
    };
    fldval list;
    serverList(list);
    for (const Case& c : cases) {
        const Outcome fused = runOnce(c.method, c.locals, true, nullptr, &list);
        const Outcome general = runOnce(c.method, c.locals, false, nullptr, &list);
        EXPECT_EQ(fused.locals, general.locals) << c.name;
        EXPECT_EQ(fused.result, general.result) << c.name;
        EXPECT_EQ(fused.errors, general.errors) << c.name;
        EXPECT_EQ(fused.fusedRounds > 0, c.fuses) << c.name;
        if (c.result) {
            EXPECT_EQ(fused.result, c.result) << c.name;
        }
    }
    // The plain form reads the cells too, outside fused loops (4 / 7 is
    // kept to 2 places in the list).
    const char* once = "Calculate L2 as ~[60].[491].[41].(3).[41].(4).[41].(2) * 7 + "
                       "~[60].[491].[41].(3).[41].(5).[41].(1)\nQuit method L2\n";
    const qulong before = calcPlainRuns();
    EXPECT_EQ(runOnce(once, "INL", true, nullptr, &list).result, "8.99");
    EXPECT_GT(calcPlainRuns(), before);
    EXPECT_EQ(runOnce(once, "INL", false, nullptr, &list).result, "8.99");
}

// The same reads in loops long enough to run typed: a cell that is not of
// the kind the last round read (null, empty, past the end, a sum leaving
// the integers) stops the typed rounds before its calculation, and the
// fused steps or the run loop read it.
TEST(CalcFusedLoops, ListCellsReadInTypedRoundsAreWhatTheRunLoopReads)
{
    struct Case {
        const char* name;
        std::string method;
        const char* locals;
        bool typed;
        const char* result = nullptr; // the method's value, or null to compare only
    };
    const std::string loop = "For L1 from 1 to 100\nCalculate L2 as L2 + ";
    const std::string end = "\nEnd for\nQuit method L2\n";
    const Case cases[] = {
        { "integers by the loop's line", loop + cellOf("L1", 1) + " * 2" + end, "INL", true, "10100" },
        { "integers into an integer local", loop + cellOf("L1", 1) + " - L1" + end, "IIL", true, "0" },
        { "numbers of 2 places and a fixed line", loop + cellOf("L1", 2) + " + " + cellOf("7", 2) + end, "INL", true },
        { "numbers of 2 places into an integer, whole in some lines", loop + cellOf("L1", 2) + " * 7" + end, "IIL",
            false },
        { "empty in every third line", loop + cellOf("L1", 5) + " + 1" + end, "INL", true },
        { "null in every fifth line", loop + cellOf("L1", 13) + " + 1" + end, "INL", true },
        { "0, 1, -1 and the integers' ends, empty every fourth line",
            loop + cellOf("L1", 10) + " + " + cellOf("L1", 11) + end, "INL", true },
        { "lines read backwards past a run of empty columns",
            "For L1 from 100 to 1 step -1\nCalculate L2 as L2 + " + cellOf("L1", 12) + " - " + cellOf("L1", 1) + end,
            "INL", true },
        { "byte integers and a long integer column", loop + cellOf("L1", 8) + " * " + cellOf("L1", 9) + end, "INL",
            true },
        { "a line past the end", "For L1 from 1 to 110\nCalculate L2 as L2 + " + cellOf("L1", 1) + " + 1" + end, "INL",
            true },
        { "a line local the body changes",
            "For L1 from 1 to 100\nCalculate L4 as 101 - L1\nCalculate L2 as L2 + " + cellOf("L4", 6) + end, "INLI",
            true },
        { "a line local that holds a number",
            "Calculate L4 as 2.5\nFor L1 from 1 to 100\nCalculate L2 as L2 + " + cellOf("L4", 1) + " + L4" + end,
            "INLN", false },
    };
    fldval list;
    serverList(list, 100);
    for (const Case& c : cases) {
        const Outcome fused = runOnce(c.method, c.locals, true, nullptr, &list);
        const Outcome general = runOnce(c.method, c.locals, false, nullptr, &list);
        EXPECT_EQ(fused.locals, general.locals) << c.name;
        EXPECT_EQ(fused.result, general.result) << c.name;
        EXPECT_EQ(fused.errors, general.errors) << c.name;
        EXPECT_EQ(fused.typedRounds > 0, c.typed) << c.name << " " << fused.typedRounds;
        if (c.result) {
            EXPECT_EQ(fused.result, c.result) << c.name;
        }
    }
}

TEST(CalcFusedLoops, RandomLoopsWithListCellsRunFusedAsThroughTheRunLoop)
{
    RandomLoop loops(20261216, true);
    fldval list;
    serverList(list, 100);
    int typed = 0;
    // Few: each cell the run loop reads through notation costs a copy of
    // the list there.
    constexpr int kLoops = 24;
    for (int n = 0; n < kLoops; ++n) {
        const std::string locals = loops.locals();
        const std::string method = loops.method();
        const Outcome fused = runOnce(method, locals, true, nullptr, &list);
        const Outcome general = runOnce(method, locals, false, nullptr, &list);
        EXPECT_EQ(fused.locals, general.locals) << locals << "\n" << method;
        EXPECT_EQ(fused.result, general.result) << locals << "\n" << method;
        EXPECT_EQ(fused.errors, general.errors) << locals << "\n" << method;
        typed += fused.typedRounds > 0 ? 1 : 0;
    }
    EXPECT_GE(typed, kLoops / 5);
}

qbyte errorsOff(tTULBform*, tTULBobj*, qshort property, fldval*, fldval* result)
{
    if (property != 1139)
        return 0;
    result->setLong(0);
    return 1;
}

// With errors off a quotient by 0 is 1e100 and the loop goes on.
TEST(CalcFusedLoops, DivisionByZeroWithErrorsOff)
{
    int stand = 0;
    auto* form = reinterpret_cast<tTULBform*>(&stand);
    calcSetPropertyReader(&errorsOff);
    const char* method = "For L1 from 1 to 10\nCalculate L2 as L2 + 9 / (L1 - 4)\nCalculate L3 as L3 + 1\nEnd for\n"
                         "Quit method L3\n";
    const Outcome fused = runOnce(method, "INI", true, form);
    const Outcome general = runOnce(method, "INI", false, form);
    calcSetPropertyReader(nullptr);
    EXPECT_EQ(fused.locals, general.locals);
    EXPECT_EQ(fused.result, "10");
    EXPECT_TRUE(fused.errors.empty());
    EXPECT_GT(fused.fusedRounds, 0u);
}

// An error inside the loop stops it after the commands the run loop ran.
TEST(CalcFusedLoops, AnErrorInsideTheLoopStopsItWhereTheRunLoopWould)
{
    const char* method = "For L1 from 1 to 10\nCalculate L3 as L3 + 1\nCalculate L2 as L2 + 9 / (L1 - 4)\nEnd for\n"
                         "Quit method L3\n";
    MethodRun run(method, "INI");
    run.run();
    ASSERT_EQ(run.errors().size(), 1u);
    EXPECT_EQ(run.errors()[0], kFatalErrorOffset + kCalcErrorDivision);
    EXPECT_EQ(run.localText(3), "4");
}

// A command budget (the run loop yields after so many commands) runs every
// command through the run loop.
TEST(CalcFusedLoops, ACommandBudgetRunsEveryCommandThroughTheRunLoop)
{
    const qulong before = calcFusedRounds();
    executiveProcess().commandBudget = 1000000;
    MethodRun run("For L1 from 1 to 100\nCalculate L2 as L2 + L1\nEnd for\nQuit method L2\n", "II");
    run.run();
    executiveProcess().commandBudget = -1;
    EXPECT_EQ(run.resultText(), "5050");
    EXPECT_EQ(calcFusedRounds(), before);
}

// A byte integer column clamps what it takes: through the value library.
TEST(CalcFusedLoops, ABytesColumnClampsAsTheValueLibraryDoes)
{
    for (const bool fused : { true, false }) {
        calcUsePlainForms(fused);
        MethodRun run("For L1 from 1 to 40\nCalculate L2 as L2 + L1\nEnd for\nQuit method L2\n", "IY");
        run.run();
        calcUsePlainForms(true);
        EXPECT_EQ(run.resultText(), "255") << fused;
    }
}

// A breakpoint inside the loop: with a debugger the run loop runs every
// command, so the loop stops at the breakpoint in each round it is set.
std::vector<qlong> g_stops;
std::vector<std::string> g_stopLoopValues;

void catchStop(method_pt* position, qlong request, fldval*)
{
    if (request == kDebugReportStop)
        g_stops.push_back(position->line);
    if (tExecState* state = currentExecState(); state && request >= kDebugReportPosition)
        state->stop = 1;
}

TEST(CalcFusedLoops, ABreakpointInsideTheLoopStopsInEveryRound)
{
    g_stops.clear();
    setDebugReportProc(catchStop);
    MethodRun run("For L1 from 1 to 1000\nCalculate L2 as L2 + L1\nEnd for\nQuit method L2\n", "II");
    tExecState& state = *run.state();
    auto order = [&state](qlong code, void* pointer, qbyte first, qlong integer) {
        TULBexecBlock block;
        block.pointer = pointer;
        block.firstByte = first;
        block.secondByte = 0;
        block.integer = integer;
        block.stateSlot = &state;
        debuggerRequest(code, block);
    };
    auto breakAt = [&order](qshort line) {
        method_pt position {};
        position.line = line;
        order(cTULBexecDebugBreakpoint, &position, 0, 0);
    };
    order(cTULBexecDebugCommand, nullptr, 0, kDebugRun);
    breakAt(2);
    const qulong before = calcFusedRounds();
    run.run();
    ASSERT_EQ(g_stops, (std::vector<qlong> { 2 }));
    EXPECT_EQ(run.localText(1), "1");
    // Breakpoints go at every stop: set again, the next round stops.
    breakAt(2);
    state.stop = 0;
    runThreads(run.thread());
    ASSERT_EQ(g_stops, (std::vector<qlong> { 2, 2 }));
    EXPECT_EQ(run.localText(1), "2");
    EXPECT_EQ(run.localText(2), "1");
    // Without breakpoints, the debugger still there, it runs to the end.
    state.stop = 0;
    runThreads(run.thread());
    EXPECT_EQ(run.resultText(), "500500");
    EXPECT_EQ(calcFusedRounds(), before);
    debuggerDestroy(state);
    setDebugReportProc(nullptr);
}

} // namespace

// A For over a byte integer fails before it starts when its start or end
// lies outside 0 to 255; an ordinary integer counts anywhere.
TEST(CalcFusedLoops, AByteIntegerCountsOnlyFrom0To255)
{
    struct Case {
        const char* method;
        const char* locals;
        std::vector<qlong> errors;
    };
    const Case cases[] = {
        { "For L1 from 250 to 255\nCalculate L2 as L2 + 1\nEnd for\nQuit method L2\n", "YI", {} },
        { "For L1 from 250 to 256\nCalculate L2 as L2 + 1\nEnd for\nQuit method L2\n", "YI", { 8233 } },
        { "For L1 from -1 to 3\nCalculate L2 as L2 + 1\nEnd for\nQuit method L2\n", "YI", { 8233 } },
        { "For L1 from 250 to 256\nCalculate L2 as L2 + 1\nEnd for\nQuit method L2\n", "II", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locals) + ": " + c.method);
        MethodRun run(c.method, c.locals);
        run.run();
        std::vector<qlong> errors;
        for (qlong error : run.errors())
            errors.push_back(error % kFatalErrorOffset);
        EXPECT_EQ(errors, c.errors);
        if (c.errors.empty()) {
            EXPECT_EQ(run.localText(2), c.locals[0] == 'Y' ? "6" : "7");
        }
    }
}
