// The evaluator: operators and their precedence, literals, the limits of
// the stacks, text with embedded calculations, dates under + and -, the
// table of named constants and entries found by name, operand slots with
// display texts, and the property that turns calculation errors off.

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "calc_harness.h"
#include "calculation/calc_work_area.h"
#include "calculation/calculation.h"
#include "calculation/constants.h"
#include "calculation/functions.h"
#include "calculation/text_append.h"
#include "method_assembler.h"
#include "tulbmain/crb.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "values/exec_state.h"
#include "values/method_frame.h"

namespace {

struct CalcCase {
    const char* calculation;
    const char* text;
};

TEST(CalcEvaluator, OperatorsAndLiterals)
{
    const CalcCase cases[] = {
        { "1 + 2 * 3", "7" },
        { "(1 + 2) * 3", "9" },
        { "8 - 3 - 2", "3" },
        { "7 / 2", "3.5" },
        { "2147483647 + 1", "2147483648" },
        { "'a''b'", "a'b" },
        // A literal may start with its point, and carry an exponent.
        { ".5 + 1", "1.5" },
        { "2 * .25", ".5" },
        { "1e3 + 1", "1001" },
        { "2.5e-1 * 4", "1" },
        { "-(2 - 5) * 2", "6" },
        { "1 = 1 & 2 > 3", "0" },
        { "1 = 1 | 2 > 3", "1" },
        { "'abc' < 'abd'", "1" },
        { "1 / 0", "error 8080" },
    };
    CalcHarness harness;
    for (const CalcCase& c : cases)
        EXPECT_EQ(harness.text(c.calculation), c.text) << c.calculation;
}

TEST(CalcEvaluator, IntegerAndFloatingResults)
{
    CalcHarness harness;
    fldval result;
    ASSERT_EQ(harness.evaluate("2147483647 + 1", result), 0);
    EXPECT_EQ(result.type, fftNumber);
    ASSERT_EQ(harness.evaluate("7 / 2", result), 0);
    EXPECT_EQ(result.type, fftNumber);
    EXPECT_EQ(result.subtype & kSubtypePlacesMask, 24);
    ASSERT_EQ(harness.evaluate("3 + 4", result), 0);
    EXPECT_EQ(result.type, fftInteger);
}

TEST(CalcEvaluator, NumberTextsFollowTheRoundingSetting)
{
    CalcHarness harness;
    const qshort saved = executiveSettings().roundingDigits;
    executiveSettings().roundingDigits = 4;
    EXPECT_EQ(harness.text("1 / 3"), ".3333");
    executiveSettings().roundingDigits = 12;
    EXPECT_EQ(harness.text("1 / 3"), ".333333333333");
    executiveSettings().roundingDigits = saved;
}

TEST(CalcEvaluator, ComparisonWithNullIsNullCharacter)
{
    CalcHarness harness;
    fldval null;
    null.setNull(fftInteger, 0);
    harness.setLocal(1, null);
    fldval result;
    ASSERT_EQ(harness.evaluate("L1 = 1", result), 0);
    EXPECT_EQ(result.type, fftCharacter);
    EXPECT_EQ(result.kind, kStoreNull);
}

TEST(CalcEvaluator, StackLimits)
{
    CalcHarness harness;
    // A call the client leaves to the server keeps its arguments stacked:
    // 21 of them need a 21st slot.
    std::string call = "@39(1";
    for (int i = 2; i <= 21; ++i)
        call += ", " + std::to_string(i);
    EXPECT_EQ(harness.text(call + ")"), "error 1026");
    EXPECT_EQ(harness.text("@39(1, 2, 3)"), "1");
    // Fifteen pending operators.
    EXPECT_EQ(harness.text(std::string(15, '(') + "1" + std::string(15, ')')), "error 1026");
    EXPECT_EQ(harness.text(std::string(14, '(') + "1" + std::string(14, ')')), "1");
}

TEST(CalcEvaluator, EmptyStreamAndTextWithCalculations)
{
    CalcHarness harness;
    fldval result;
    ASSERT_EQ(harness.evaluate("", result), 0);
    EXPECT_EQ(result.type, fftCharacter);
    EXPECT_EQ(textOf(result), "");

    // Kind 0: text with calculations between '[' and ']'.
    ASSERT_EQ(harness.evaluate("a[[b", result, 0), 0);
    EXPECT_EQ(textOf(result), "a[b");
    methodasm::Bytes sum;
    std::string error;
    ASSERT_TRUE(methodasm::compileCalculation("1 + 1", sum, error));
    ASSERT_EQ(harness.evaluate("x[" + std::string(sum.begin(), sum.end()) + "]y", result, 0), 0);
    EXPECT_EQ(textOf(result), "x2y");
}

TEST(CalcEvaluator, AssembledMethods)
{
    EXPECT_EQ(runCalcMethod("Quit method 1 + 2 * 3").text, "7");
    const MethodOutcome division = runCalcMethod("Quit method 1 / 0");
    EXPECT_EQ(division.errors, std::vector<qlong> { 108080 });
    const MethodOutcome functions
        = runCalcMethod("Calculate L1 as textPosition('c', 'abc')\n"
                        "Calculate L7 as concatenate(upperText('x'), L1, rightText('hello', 2))\n"
                        "Quit method L7");
    EXPECT_EQ(functions.text, "X3lo");
    EXPECT_TRUE(functions.errors.empty());
}

qbyte propertyZero(tTULBform*, tTULBobj*, qshort property, fldval*, fldval* result)
{
    if (property != 1139)
        return 0;
    result->setLong(0);
    return 1;
}

qbyte propertyOne(tTULBform*, tTULBobj*, qshort, fldval*, fldval* result)
{
    result->setLong(1);
    return 1;
}

TEST(CalcEvaluator, PropertyTurnsCalculationErrorsOff)
{
    CalcHarness harness;
    MethodLocation location = harness.frame()->location;
    int form = 0;
    location.form = reinterpret_cast<tTULBform*>(&form);
    methodasm::Bytes bytes;
    std::string error;
    ASSERT_TRUE(methodasm::compileCalculation("-1 / 0", bytes, error));
    fldval result;

    calcSetPropertyReader(&propertyZero);
    EXPECT_EQ(calcValue(location, 1, { bytes.data(), static_cast<qlong>(bytes.size()) }, result), 0);
    EXPECT_EQ(textOf(result), "1e100");
    calcSetPropertyReader(&propertyOne);
    EXPECT_EQ(calcValue(location, 1, { bytes.data(), static_cast<qlong>(bytes.size()) }, result), 8080);
    calcSetPropertyReader(nullptr);
    // A form tulbmain does not know answers nothing: errors are reported.
    EXPECT_EQ(calcValue(location, 1, { bytes.data(), static_cast<qlong>(bytes.size()) }, result), 8080);
}

TEST(CalcEvaluator, TimesWrapAtMidnight)
{
    CalcHarness harness;
    EXPECT_EQ(harness.text("timeFromText('23:30') + 60.0"), "00:30");
    EXPECT_EQ(harness.text("timeFromText('00:10') - 20.0"), "23:50");
    EXPECT_EQ(harness.text("timeFromText('23:30') + 60"), "00:30");
    // Time minus time is the difference.
    EXPECT_EQ(harness.text("timeFromText('10:30') - timeFromText('09:00')"), "90");
    // The sum keeps the format of its date side.
    EXPECT_EQ(harness.text("concatenate(dateFromText('2020-02-28', 'y-M-D') + 2)"), "2020-03-01");
    EXPECT_EQ(harness.text("dayOfMonth(dateFromText('2020-03-01', 'y-M-D') - 1)"), "29th");
}

// The task definitions row with constants in column 1.
class ConstantTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* constants = new rdeftype();
        add(*constants, 1, "kRed:the colour red", "255:Red:more");
        add(*constants, 2, "kBlue", "-16:Blue");
        add(*constants, 3, "kNone", "");
        add(*constants, 851, "kStyleColour", "2:colour");
        auto* rowDefinition = new rdeftype();
        rowDefinition->setColInfo(1, { fftRowDefinition, 0, 0 });
        qshort error = 0;
        auto* row = new crbtype(rowDefinition, qtrue, qfalse, &error);
        fldval value;
        value.setRdef(constants, qtrue);
        row->storeValue(1, value);
        executiveProcess().taskDefinitions = row;
    }
    void TearDown() override
    {
        delete executiveProcess().taskDefinitions;
        executiveProcess().taskDefinitions = nullptr;
    }

    static rdeftype* taskDefinitionsRdef()
    {
        fldval cell;
        executiveProcess().taskDefinitions->getValue(1, fftCharacterArgument, kSubtypeDefault, cell);
        return cell.data.rdef;
    }

    // Constant numbers run past the 512 columns of a row: the lines of the
    // definition list are written directly.
    static void add(rdeftype& definitions, qshort column, const std::string& name, const std::string& value)
    {
        lsttype* list = definitions.definitionList();
        fldval count;
        list->getColVal(-1, kColRowCount, fftInteger, 0, count);
        if (count.getLong() < column)
            list->setFinalRow(column);
        fldval cell;
        setAsciiText(cell, name);
        list->putColVal(column, 2, cell);
        if (!value.empty()) {
            setAsciiText(cell, value);
            list->putColVal(column, 3, cell);
        }
    }
};

TEST_F(ConstantTable, LookupsAndConstantValues)
{
    EXPECT_EQ(constValueOf(1), 255);
    EXPECT_EQ(constValueOf(2), -16);
    EXPECT_EQ(constValueOf(3), -999);
    EXPECT_EQ(constValueOf(9), -999);
    EXPECT_EQ(constText(1), U"Red");
    EXPECT_EQ(constName(1), U"kRed");
    EXPECT_EQ(constFindByName(1, 3, U"blue"), 2);
    EXPECT_EQ(constFindByValue(1, 3, 255), 1);
    EXPECT_EQ(constFindByValue(2, 3, 255), 0);

    fldval value;
    setConstOrLong(value, 1, 3, -16);
    EXPECT_EQ(value.type, fftConstant);
    setConstOrLong(value, 1, 3, 7);
    EXPECT_EQ(value.type, fftInteger);

    CalcHarness harness;
    EXPECT_EQ(harness.text("$kRed"), "Red");
    EXPECT_EQ(harness.text("$kRed + 1"), "256");
    EXPECT_EQ(harness.text("$kBlue * 2"), "-32");
    // A constant whose entry has no value text reads -999.
    EXPECT_EQ(harness.text("$kNone + 0"), "-999");
    // An unknown name gives an empty value.
    EXPECT_EQ(harness.text("$kGreen"), "");
}

// Request 14's declaration: a library's constant list (column 2 of each
// line) under its prefix.
TEST_F(ConstantTable, DeclaredConstantsTakeNumbersThatNameNoConstantYet)
{
    const auto declare = [](const std::vector<std::string>& texts) {
        lsttype list(listOrdinary);
        list.addCol(fftInteger, 0, 0, nullptr);
        list.addCol(fftCharacter, 0, 0, nullptr);
        for (const std::string& text : texts) {
            ASSERT_EQ(list.addRow(), 0);
            fldval cell;
            setAsciiText(cell, text);
            list.putColVal(list.rowCnt(), 2, cell);
        }
        fldval value;
        value.setList(&list, qfalse, qfalse);
        str255 prefix;
        const std::u32string lib = U"lib";
        prefix.set(reinterpret_cast<const qchar*>(lib.data()), 3, kCsetText);
        declareConstants(&value, &prefix);
    };
    // A group text before "~" is cut; a line without a name declares
    // nothing.
    declare({ "Sizes~kBig:10:Big", ":5:nameless", "kSmall:2:Small" });
    const qlong big = taskNameNumber(1, U"libkBig");
    ASSERT_GE(big, 1768);
    EXPECT_EQ(taskNameNumber(1, U"libkSmall"), big + 1);
    EXPECT_EQ(taskNameNumber(1, U"lib"), 0);
    EXPECT_EQ(constValueOf(big), 10);
    EXPECT_EQ(constText(big), U"Big");
    CalcHarness harness;
    EXPECT_EQ(harness.text("$libkBig + $libkSmall"), "12");

    // A name already declared keeps its number and value; a number whose
    // line names a constant already is passed over.
    add(*taskDefinitionsRdef(), static_cast<qshort>(big + 2), "kTaken", "7:Taken");
    declare({ "KSMALL:99:Again", "kNext:3:Next" });
    EXPECT_EQ(taskNameNumber(1, U"libkSmall"), big + 1);
    EXPECT_EQ(constValueOf(big + 1), 2);
    EXPECT_EQ(taskNameNumber(1, U"kTaken"), big + 2);
    EXPECT_EQ(constValueOf(big + 2), 7);
    EXPECT_EQ(taskNameNumber(1, U"libkNext"), big + 3);

    // Without task definitions nothing is declared (and nothing fails).
    delete executiveProcess().taskDefinitions;
    executiveProcess().taskDefinitions = nullptr;
    declare({ "kLost:1:Lost" });
    EXPECT_EQ(taskNameNumber(1, U"libkLost"), 0);
}

TEST_F(ConstantTable, StyleCodesNameTheirKindByConstant)
{
    CalcHarness harness;
    EXPECT_EQ(harness.text("charCode(styleCode($kStyleColour, 255), 1)"), "27");
    EXPECT_EQ(harness.text("charCode(styleCode($kStyleColour, 255), 2)"), "2");
    EXPECT_EQ(harness.text("subText(styleCode($kStyleColour, 255), 3, 9)"), "000000FF#");
    // By the constant's display text.
    EXPECT_EQ(harness.text("subText(styleCode('colour', -1), 3, 9)"), "FFFFFFFF#");
    // A constant outside 850 to 859 gives no escape.
    EXPECT_EQ(harness.text("styleCode($kRed, 1)"), "");
}

TEST(CalcEvaluator, EntriesFoundByName)
{
    CalcHarness harness;
    fldval value;
    value.setLong(41);
    harness.setLocal(2, value);
    EXPECT_EQ(harness.text("{v2} + 1"), "42");
    EXPECT_EQ(harness.text("{nothing}"), "");
}

TEST(CalcEvaluator, DisplayTextOfDateParts)
{
    CalcHarness harness;
    const std::string date = "dateFromText('2021-06-02', 'y-M-D')";
    EXPECT_EQ(harness.text("dayOfMonth(" + date + ") = '2nd'"), "1");
    EXPECT_EQ(harness.text("dayOfMonth(" + date + ") + 1"), "3");
    EXPECT_EQ(harness.text("dayOfMonth(" + date + ")"), "2nd");
    // Taken as character, the slot becomes its display text, which it then
    // no longer carries.
    EXPECT_EQ(harness.text("concatenate(dayOfMonth(" + date + "), '!')"), "2nd!");
    EXPECT_EQ(harness.text("textLength(dayOfMonth(" + date + "))"), "3");
}

} // namespace

namespace {

// The value's type, subtype, storage and in-cell bytes, or its text.
std::string describe(fldval& value)
{
    std::string text
        = std::to_string(value.type) + "/" + std::to_string(value.subtype) + "/" + std::to_string(value.kind) + ":";
    if (value.kind == kStoreInCell) {
        char hex[3];
        for (const qbyte byte : value.data.bytes) {
            std::snprintf(hex, sizeof hex, "%02x", byte);
            text += hex;
        }
        return text;
    }
    return text + textOf(value);
}

} // namespace

// Calculations of local variables and digits under + - * / run from a
// cached plain form; each gives exactly what the evaluator gives (type,
// places, bits, errors), and whatever the form does not know goes to the
// evaluator.
TEST(CalcEvaluator, PlainFormsGiveTheEvaluatorsResults)
{
    const char* calculations[] = {
        "L2 + L1 * 2 - L1 / 3",
        "L1 + L2",
        "L1 - L2",
        "L1 * L2",
        "L5 + L6",
        "L5 - L1",
        "L6 * L5 + L5",
        "L5 / L6",
        "-L2 + 0",
        "-L5 - L6",
        "L1 - -L2",
        "-(L1 - L2) * 3",
        "((L1 + 2) * (L2 - 3)) / 7",
        "L3 + L4",
        "L3 * 9",
        "L1 / L3",
        "L1 + L7",
        "L1 + 25",
        "L1 * 10 - 007",
        "L1 + 2147483647",
        "L2 - 2147483648",
        "L5 * 0.5 + 0.250",
        "L5 * .5 + .250",
        "L1 * 1e3 - 2.5e-1",
        "L6 + 123456789012345678901234567890",
        "L1 + '25'",
        "L1 + 1 = 2",
        "-L1",
    };
    struct Values {
        qlong one;
        qlong two;
        double five;
        qshort fivePlaces;
        double six;
    };
    const Values sets[] = {
        { 7, 5, 1.25, 2, 0.1 },
        { 2147483647, -2147483647 - 1, -3.5, 1, 1e99 },
        { -1, 0, 0, 0, -2.5 },
    };
    for (const Values& values : sets) {
        CalcHarness harness;
        fldval value;
        value.setLong(values.one);
        harness.setLocal(1, value);
        value.setLong(values.two);
        harness.setLocal(2, value);
        value.setNum(values.five, values.fivePlaces);
        harness.setLocal(5, value);
        value.setNum(values.six, kSubtypeDefault);
        harness.setLocal(6, value);
        setAsciiText(value, "12");
        harness.setLocal(7, value);
        for (const char* calculation : calculations) {
            fldval plain;
            fldval evaluated;
            const qulong runs = calcPlainRuns();
            const qlong plainError = harness.evaluate(calculation, plain);
            const bool ranPlain = calcPlainRuns() != runs;
            calcUsePlainForms(false);
            const qlong evaluatedError = harness.evaluate(calculation, evaluated);
            calcUsePlainForms(true);
            EXPECT_EQ(plainError, evaluatedError) << calculation << " with L1 " << values.one;
            EXPECT_EQ(describe(plain), describe(evaluated)) << calculation << " with L1 " << values.one;
            // The forms that stay with the evaluator: a text operand or
            // literal, comparisons, no binary operator, a divisor of 0.
            const std::string text = calculation;
            const bool evaluatorOnly = text.find("L7") != std::string::npos || text.find('\'') != std::string::npos
                || text.find('=') != std::string::npos || text == "-L1" || (text == "L1 / L3");
            EXPECT_EQ(ranPlain, !evaluatorOnly) << calculation;
        }
    }
}

// A form is known by the stream's bytes, not by where they lie: bytes
// rewritten in place are read anew.
TEST(CalcEvaluator, PlainFormsFollowRewrittenBytes)
{
    CalcHarness harness;
    fldval one;
    one.setLong(40);
    harness.setLocal(1, one);
    methodasm::Bytes first;
    methodasm::Bytes second;
    std::string error;
    ASSERT_TRUE(methodasm::compileCalculation("L1 + 2", first, error)) << error;
    ASSERT_TRUE(methodasm::compileCalculation("L1 * 3", second, error)) << error;
    ASSERT_EQ(first.size(), second.size());
    fldval result;
    const ByteSpan stream { first.data(), static_cast<qlong>(first.size()) };
    ASSERT_EQ(calcValue(harness.frame()->location, 1, stream, result), 0);
    EXPECT_EQ(result.getLong(), 42);
    std::copy(second.begin(), second.end(), first.begin());
    ASSERT_EQ(calcValue(harness.frame()->location, 1, stream, result), 0);
    EXPECT_EQ(textOf(result), "120");
}

// A text appended to itself ("Calculate L as concatenate(L, ...)") grows
// where it lies; what it holds, its length and where a column's length
// cuts it are what the evaluator's path and the assignment store.
TEST(CalcEvaluator, TextsAppendedToThemselvesStoreAsTheEvaluatorsDo)
{
    struct AppendCase {
        const char* name;
        const char* method;
        const char* text;
        bool inPlace;
    };
    // L7 a character local, L5 one of 300 characters at most, L6 a short
    // text, L1 a counter, L2 an integer.
    const std::string start = "Calculate L7 as '" + std::string(70, 'a') + "'\n";
    const std::string report
        = "Quit method concatenate(textLength(L7), ' ', subText(L7, 65, 12), ' ', rightText(L7, 6))";
    const AppendCase cases[] = {
        { "literals and a variable",
            "Calculate L6 as 'yz'\nFor L1 from 1 to 200\nCalculate L7 as concatenate(L7, 'x', L6, '')\nEnd for\n",
            "670 aaaaaaxyzxyz xyzxyz", true },
        { "the text twice", "For L1 from 1 to 4\nCalculate L7 as concatenate(L7, L7, 'b')\nEnd for\n",
            "1135 aaaaaaaaaaaa aabbbb", true },
        { "a number and a quote", "Calculate L2 as 12\nCalculate L7 as concatenate(L7, L2, '''')\n",
            "73 aaaaaa12' aaa12'", true },
        { "from a short text",
            "Calculate L7 as 'a'\nFor L1 from 1 to 80\nCalculate L7 as concatenate(L7, 'b')\nEnd for\n",
            "81 bbbbbbbbbbbb bbbbbb", true },
        { "cut at the column's length",
            "Calculate L5 as L7\nFor L1 from 1 to 100\nCalculate L5 as concatenate(L5, 'xyz')\nEnd for\n"
            "Calculate L7 as L5\n",
            "300 aaaaaaxyzxyz zxyzxy", true },
        { "another variable's text", "Calculate L6 as concatenate(L7, 'x')\nCalculate L7 as L6\n", "71 aaaaaax aaaaax",
            false },
        { "more after the call", "Calculate L7 as concatenate(L7, 'x') + 0\n", "1  0", false },
    };
    for (const AppendCase& c : cases) {
        std::string method = start;
        method += c.method;
        method += report;
        const qulong before = calcAppendsInPlace();
        const MethodOutcome inPlace = runCalcMethod(method, "IIIITCCC");
        EXPECT_EQ(calcAppendsInPlace() != before, c.inPlace) << c.name;
        calcUsePlainForms(false);
        const MethodOutcome evaluated = runCalcMethod(method, "IIIITCCC");
        calcUsePlainForms(true);
        EXPECT_EQ(inPlace.text, c.text) << c.name;
        EXPECT_EQ(inPlace.text, evaluated.text) << c.name;
        EXPECT_EQ(inPlace.errors, evaluated.errors) << c.name;
    }
}

// Plain results stored by Calculate into integer, number and character
// locals (a column's places round, an integer column takes a number), and
// For loops over integer and number locals, store what the evaluator's
// path and the variables' assignment store.
TEST(CalcEvaluator, PlainResultsStoreAsTheEvaluatorsDo)
{
    const char* method = "Calculate L1 as 7\n"
                         "Calculate L5 as L1 / 4\n"
                         "Calculate L3 as L1 / 3\n"
                         "Calculate L2 as L1 / 2\n"
                         "Calculate L4 as L2 * 3 - L1\n"
                         "Calculate L7 as L1 * 3\n"
                         "Calculate L6 as L3 + L5\n"
                         "For L8 from 1 to 3\n"
                         "Calculate L1 as L1 + L8 * 2 - L5 / 3\n"
                         "End for\n"
                         "For L6 from L5 to 4\n"
                         "Calculate L4 as L4 + L6\n"
                         "End for\n"
                         "Quit method concatenate(L1, ' ', L2, ' ', L3, ' ', L4, ' ', L5, ' ', L6, ' ', L7, ' ', L8)";
    const std::string locals = "IIPINNCI";
    const qulong runs = calcPlainRuns();
    const MethodOutcome plain = runCalcMethod(method, locals);
    EXPECT_GT(calcPlainRuns() - runs, 6u);
    calcUsePlainForms(false);
    const MethodOutcome evaluated = runCalcMethod(method, locals);
    calcUsePlainForms(true);
    EXPECT_EQ(plain.text, evaluated.text);
    EXPECT_EQ(plain.text, "16 4 2.33 14 1.75 4.75 21 4");
    EXPECT_EQ(plain.errors, evaluated.errors);
    EXPECT_TRUE(plain.errors.empty());
}
