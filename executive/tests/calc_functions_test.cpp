// The built-in functions by family, through calcValue on calculations
// from the method assembler.

#include <gtest/gtest.h>

#include "calc_harness.h"
#include "calculation/functions.h"
#include "notation/notation_item.h"
#include "notation/notation_steps.h"
#include "run/method_thread.h"
#include "tulbmain/cset.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "values/event_context.h"
#include "values/exec_state.h"
#include "values/variables.h"
#include "vx/clock.h"

namespace {

// One row of a table test: a calculation in infix text and the text its result must have. A
// calculation that fails also yields text, "error " followed by its code, so a row can expect an
// error in the same way as a value.
struct CalcCase {
    const char* calculation;
    const char* text;
};

// Runs the rows in order on the harness passed in, so whatever one row leaves in a variable is
// there for the next. EXPECT_EQ lets the remaining rows run after a mismatch, and the calculation
// is streamed because the loop reports the same source line for each row.
void expectTable(CalcHarness& harness, const CalcCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(harness.text(cases[i].calculation), cases[i].text) << cases[i].calculation;
}

// Arguments outside a function's domain give fixed numbers here rather than errors: power(-8,
// 0.5), remainder(7, 0) and arcCosine(2) give 0, naturalLog(0) gives -1e100, and squareRoot(-16)
// works on the magnitude and gives 4.
TEST(CalcFunctions, NumbersAndLogic)
{
    // choose counts its alternatives from 0 and gives empty text outside them. sine takes degrees,
    // and remainder takes the sign of the dividend, so -7 by 3 gives -1. rgbColour puts the first
    // argument in the lowest byte: 1 + 2 * 256 + 3 * 65536 = 197121.
    const CalcCase cases[] = {
        { "choose(1, 'a', 'b', 'c')", "b" },
        { "choose(0, 'a', 'b', 'c')", "a" },
        { "choose(5, 'a', 'b', 'c')", "" },
        { "choose(-1, 'a', 'b', 'c')", "" },
        { "minimum(3, 1, 2)", "1" },
        { "maximum(3, 1, 2)", "3" },
        { "maximum('b', 'a')", "b" },
        { "roundToText(1.5, 0)", "2" },
        { "roundToText(7, 2)", "7.00" },
        { "logicalNot(0.5)", "0" },
        { "logicalNot(0)", "1" },
        { "absolute(-3)", "3" },
        { "absolute(-2.25)", "2.25" },
        { "integerPart(-2.75)", "-2" },
        { "power(2, 10)", "1024" },
        { "power(-8, 0.5)", "0" },
        { "squareRoot(-16)", "4" },
        { "naturalLog(0)", "-1e100" },
        { "remainder(-7, 3)", "-1" },
        { "remainder(7, 0)", "0" },
        { "arcTangent2(1, 0)", "0" },
        { "sine(90)", "1" },
        { "arcCosine(2)", "0" },
        { "factorial(5)", "120" },
        { "factorial(-3)", "1" },
        { "rgbColour(1, 2, 3)", "197121" },
        { "isNull(1)", "0" },
        { "isZeroOrEmpty('')", "1" },
        { "isZeroOrEmpty(0.0)", "1" },
        { "isZeroOrEmpty('x')", "0" },
        { "yieldsOne() + yieldsZero()", "1" },
        { "@39('passed', 2)", "passed" },
    };
    CalcHarness harness;
    expectTable(harness, cases, std::size(cases));
}

TEST(CalcFunctions, NullArguments)
{
    CalcHarness harness;
    fldval null;
    null.setNull(fftInteger, 0);
    harness.setLocal(1, null);
    fldval result;
    // A single null argument makes the whole result null, whatever its position and whatever the
    // other arguments hold.
    for (const char* calculation : { "minimum(3, L1, 2)", "maximum(L1, 3)", "power(2, L1)", "absolute(L1)" }) {
        ASSERT_EQ(harness.evaluate(calculation, result), 0) << calculation;
        EXPECT_EQ(result.kind, kStoreNull) << calculation;
    }
    // minimum and maximum keep a null character value, whichever argument
    // was null.
    for (const char* calculation : { "minimum(3, L1, 2)", "maximum(L1, 3)", "minimum(L1)" }) {
        // L1 holds an integer null, so a result of type character shows that the type is set by
        // the function and not copied from the argument.
        ASSERT_EQ(harness.evaluate(calculation, result), 0) << calculation;
        EXPECT_EQ(result.kind, kStoreNull) << calculation;
        EXPECT_EQ(result.type, fftCharacter) << calculation;
    }
    // isNull has to look at the null instead of passing it on, so its result is an ordinary 1.
    ASSERT_EQ(harness.evaluate("isNull(L1)", result), 0);
    EXPECT_EQ(textOf(result), "1");
}

TEST(CalcFunctions, LogicalNotHonoursDecimalPlaces)
{
    CalcHarness harness;
    fldval tiny;
    // The value is not zero, but it carries 2 decimal places, and at that precision it counts as
    // zero. logicalNot must therefore use the places of the value and not just compare the stored
    // double with 0.
    tiny.setNum(0.0000000000001, 2);
    harness.setLocal(5, tiny);
    EXPECT_EQ(harness.text("logicalNot(L5)"), "1");
    // With more than 9 places any non-zero value counts.
    EXPECT_EQ(harness.text("logicalNot(0.0000000000001)"), "0");
}

// Positions count from 1 and 0 means not found. Searching for empty text differs by direction:
// textPosition gives 0, while lastPosition gives the place after the end, 3 + 1 = 4 for 'abc'.
TEST(CalcFunctions, Text)
{
    // replaceAll goes from left to right and does not look again at what it inserted, or 'a' to
    // 'aa' would have no end. In 'aaaaa' it finds 'aa' twice and leaves the last letter: bbb + bbb
    // + a. A plain text comparison would place 'abcd' between 'a' and 'zzz', but charsInRange
    // gives 0 there. 1114112 is 0x110000, one past the last Unicode code point. A position past
    // the end is error 1300 for unicodeValue but -1 for charCode.
    const CalcCase cases[] = {
        { "textLength('hello')", "5" },
        { "textPosition('', 'abc')", "0" },
        { "textPosition('c', 'abcabc')", "3" },
        { "lastPosition('', 'abc')", "4" },
        { "lastPosition('b', 'abcabc')", "5" },
        { "lastPosition('x', 'abc')", "0" },
        { "rightText('abc', 5)", "abc" },
        { "rightText('abc', 2)", "bc" },
        { "leftText('abc', 0)", "" },
        { "leftText('abc', 2)", "ab" },
        { "subText('abcdef', 2, 3)", "bcd" },
        { "subText('abcdef', 4)", "def" },
        { "charsFromCodes(65, 300, 66)", "AB" },
        { "unicodeValue('A', 1, 1)", "U+41" },
        { "unicodeValue('A')", "65" },
        { "unicodeValue('A', 2)", "error 1300" },
        { "unicodeChars('U+48', 105)", "Hi" },
        { "unicodeChars('U+4G')", "error 1301" },
        { "unicodeChars(1114112)", "error 1301" },
        { "charCode('AB', 2)", "66" },
        { "charCode('AB', 3)", "-1" },
        { "upperText('mixed Case')", "MIXED CASE" },
        { "lowerText('MIXED')", "mixed" },
        { "capitalizeText('hello wORLD it''s')", "Hello World It's" },
        { "trimText('  a b  ')", "a b" },
        { "trimText('xxaxx', 0, 1, 'x')", "xxa" },
        { "replaceFirst('a-b-c', '-', '+')", "a+b-c" },
        { "replaceAll('a-b-c', '-', '+')", "a+b+c" },
        { "replaceAll('aaa', 'a', 'aa')", "aaaaaa" },
        { "replaceAll('aaaaa', 'aa', 'bbb')", "bbbbbba" },
        { "replaceAll('ab-ab-a', 'ab', 'xyz')", "xyz-xyz-a" },
        { "charsInRange('bcd', 'a', 'zzz')", "1" },
        { "charsInRange('bcd', 'c', 'zzz')", "0" },
        { "charsInRange('', 'a', 'z')", "0" },
        { "charsInRange('abcd', 'a', 'zzz')", "0" },
        { "concatenate('a', 1, 2.5)", "a12.5" },
        { "extended(200271002, 'aab', 'a')", "3" },
        { "extended(5, 'x')", "error 1" },
    };
    CalcHarness harness;
    expectTable(harness, cases, std::size(cases));
}

TEST(CalcFunctions, ScramblePair)
{
    CalcHarness harness;
    EXPECT_EQ(harness.text("scrambleText('A')"), "00000092"); // 65 + 'Q' (81)
    // Each character becomes eight hexadecimal digits, as in the line above, where 65 + 81 = 146
    // is 0x92. Three characters therefore give 3 * 8 = 24.
    EXPECT_EQ(harness.text("textLength(scrambleText('abc'))"), "24");
    EXPECT_EQ(harness.text("unscrambleText(scrambleText('hello there'))"), "hello there");
    EXPECT_EQ(harness.text("unscrambleText(scrambleText('secret', 'k3y'), 'k3y')"), "secret");
    // A wrong key is not reported as an error. It just gives some other text, so a caller cannot
    // tell from the error code that the key did not fit.
    EXPECT_NE(harness.text("unscrambleText(scrambleText('secret', 'k3y'), 'other')"), "secret");
    // Twelve digits are not a whole number of eight-digit groups, so the result is empty text.
    EXPECT_EQ(harness.text("unscrambleText('123456789012')"), "");
    EXPECT_EQ(harness.text("scrambleText('abc', '')"), "");
    // The default key is a setting.
    calcSetScrambleKey(U"AB");
    // The key advances with the text: 65 + 65 = 130 is 0x82 and 65 + 66 = 131 is 0x83, so the same
    // letter twice gives two different groups.
    EXPECT_EQ(harness.text("scrambleText('AA')"), "0000008200000083");
    // The key outlives the harness, and later tests expect 'A' to scramble to 00000092, which
    // needs a key that starts with 'Q'. It has to be put back here.
    calcSetScrambleKey(U"QZVK");
}

// Nested scrambles grow eightfold and nested replacements by the
// replacement's length each time: a result beyond the longest character
// value (100,000,000 characters, lowered here to 100,000) is error 1109
// before it is built.
TEST(CalcFunctions, TextsThatWouldOutgrowACharacterValueAreRefused)
{
    // The normal limit is checked first, because the next line replaces it for the rest of the
    // test.
    EXPECT_EQ(calcLongestText(), size_t { 100000000 });
    calcSetLongestText(100000);
    CalcHarness harness;
    std::string scrambles = "'aa'";
    // Wraps the text in five scrambles, each multiplying the length by 8: 2 * 8^5 = 65536, still
    // below the lowered limit.
    for (int i = 0; i < 5; ++i)
        scrambles.insert(0, "scrambleText(").append(")");
    EXPECT_EQ(harness.text("textLength(" + scrambles + ")"), "65536");
    // A sixth scramble would need 65536 * 8 = 524288 characters. The error comes through the
    // enclosing textLength, which does not get to measure anything.
    EXPECT_EQ(harness.text("textLength(scrambleText(" + scrambles + "))"), "error 1109");

    const std::string by = "'" + std::string(40, 'a') + "'";
    std::string replaced = "'" + std::string(50, 'a') + "'";
    // Every character is an 'a' and is replaced by forty of them, so two rounds give 50 * 40 * 40
    // = 80000 characters.
    for (int i = 0; i < 2; ++i)
        replaced.insert(0, "replaceAll(").append(", 'a', ").append(by).append(")");
    EXPECT_EQ(harness.text("textLength(" + replaced + ")"), "80000");
    // A third round would give 80000 * 40 = 3200000 characters, beyond the lowered limit.
    EXPECT_EQ(harness.text("textLength(replaceAll(" + replaced + ", 'a', " + by + "))"), "error 1109");
    // Replacing the first occurrence only grows by one replacement.
    EXPECT_EQ(harness.text("textLength(replaceFirst(" + replaced + ", 'a', " + by + "))"), "80039");
    // The limit is shared by later tests. The checks above are all EXPECT, which does not leave
    // the test on failure, so this line is reached in that case too.
    calcSetLongestText(kCalcLongestText);
}

// The function receives the name of a variable as text, 'v7' for local 7, and changes that
// variable: each call returns the text before the first delimiter and cuts it off together with
// the delimiter. The three calls look alike but depend on their order and on sharing one harness.
TEST(CalcFunctions, TakeToken)
{
    CalcHarness harness;
    fldval text;
    setAsciiText(text, "alpha,beta;gamma");
    harness.setLocal(7, text);
    // The third argument is a set of single delimiters, not a sequence: the comma ends 'alpha' and
    // the semicolon ends 'beta'.
    EXPECT_EQ(harness.text("extended(200271004, 'v7', ',;')"), "alpha");
    EXPECT_EQ(harness.text("extended(200271004, 'v7', ',;')"), "beta");
    EXPECT_EQ(harness.text("extended(200271004, 'v7', ',;')"), "gamma");
    fldval rest;
    // The last token has no delimiter after it, so taking it leaves the variable empty.
    harness.local(7, rest);
    EXPECT_EQ(textOf(rest), "");
    // A name that leads to no variable is an error, not an empty token.
    EXPECT_EQ(harness.text("extended(200271004, 'missing', ',')"), "error 1");
}

// Date results have a text side and a number side, and the context picks one: dayOfWeek reads
// "Friday" as text and 5 once 0 is added. Text that is no date gives empty text on one side and 0
// on the other.
TEST(CalcFunctions, Dates)
{
    // addMonths keeps the day where the target month has it and otherwise takes that month's last
    // day: 31 January plus one month is 28 February in 2021 and 29 February in 2020. Month 11 plus
    // 3 runs over into February of the next year. The ordinal of 11 is "11th", although 1 and 31
    // end in "st".
    const CalcCase cases[] = {
        { "dayOfMonth(dateFromText('2020-01-22', 'y-M-D'))", "22nd" },
        { "dayOfMonth(dateFromText('2020-01-11', 'y-M-D'))", "11th" },
        { "dayOfMonth(dateFromText('2020-01-01', 'y-M-D'))", "1st" },
        { "dayOfMonth(dateFromText('2020-01-31', 'y-M-D'))", "31st" },
        { "dayOfMonth(addMonths(dateFromText('2021-01-31', 'y-M-D'), 1))", "28th" },
        { "monthOfYear(addMonths(dateFromText('2021-01-31', 'y-M-D'), 1))", "February" },
        { "dayOfMonth(addMonths(dateFromText('2020-01-31', 'y-M-D'), 1))", "29th" },
        { "fullYear(addMonths(dateFromText('2020-11-15', 'y-M-D'), 3))", "2021" },
        { "shortYear(dateFromText('2007-05-05', 'y-M-D'))", "07" },
        { "fullYear(dateFromText('0950-05-05', 'y-M-D'))", "0950" },
        { "dayOfWeek(dateFromText('2024-06-14', 'y-M-D'))", "Friday" },
        { "dayOfWeek(dateFromText('2024-06-14', 'y-M-D')) + 0", "5" },
        { "dayOfMonth('not a date')", "" },
        { "dayOfMonth('not a date') + 0", "0" },
    };
    CalcHarness harness;
    expectTable(harness, cases, std::size(cases));
}

TEST(CalcFunctions, Lists)
{
    CalcHarness harness;
    EXPECT_EQ(harness.text("listFromValues(1, 'two', 3)"), harness.text("listFromValues(1, 'two', 3)"));
    fldval list;
    ASSERT_EQ(harness.evaluate("listFromValues(1, 'two', 3)", list), 0);
    ASSERT_EQ(list.kind, kStoreList);
    EXPECT_EQ(list.data.list->colCnt(), 3);
    fldval cell;
    list.data.list->getColVal(1, 2, fftCharacter, 0, cell);
    EXPECT_EQ(textOf(cell), "two");
    // Columns are named after the variables the values came from.
    fldval named;
    ASSERT_EQ(harness.evaluate("listFromValues(L2, 5)", named), 0);
    str255 name;
    named.data.list->getCol(1, name);
    EXPECT_EQ(name.length(), 2);
    EXPECT_EQ(name[1], static_cast<qulong>('v'));
    // The constant 5 has no variable to take a name from, so its column is called 'C' followed by
    // the column number, here "C2". Characters of a str255 are read from index 1.
    named.data.list->getCol(2, name);
    EXPECT_EQ(name[1], static_cast<qulong>('C'));
    EXPECT_EQ(name[2], static_cast<qulong>('2'));

    // Three lines: the expression is evaluated once per line.
    harness.setLocal(9, list);
    EXPECT_EQ(harness.text("appendLines(L9, L9, L9)"), harness.text("appendLines(L9, L9, L9)"));
    fldval three;
    ASSERT_EQ(harness.evaluate("appendLines(L9, L9, L9)", three), 0);
    ASSERT_EQ(three.kind, kStoreList);
    harness.setLocal(9, three);
    // The expression is 2 on each of the three lines: 3 * 2 = 6.
    EXPECT_EQ(harness.text("totalOverLines(L9, 2)"), "6");
    EXPECT_EQ(harness.text("totalOverLines(L9, 1.5) + 1"), "5.5");
    // The inner total runs over the same list while the outer one is still going through it, so it
    // must leave the outer loop's place in the list intact. Inner: 3 * 1 = 3. Outer: 3 * 3 = 9.
    // Adding 1 gives 10.
    EXPECT_EQ(harness.text("1 + totalOverLines(L9, totalOverLines(L9, 1))"), "10");
    // A list without lines totals 0.
    fldval empty;
    empty.setList(new lsttype(listOrdinary), qtrue, qfalse);
    harness.setLocal(9, empty);
    EXPECT_EQ(harness.text("totalOverLines(L9, 2)"), "0");
}

TEST(CalcFunctions, NotationArgumentsAreReported)
{
    CalcHarness harness;
    // A joined text that names no item gives 0.
    EXPECT_EQ(harness.text("concatenateItem('a', 'b')"), "0");
    // listCell takes its list from #231 here, which holds none.
    EXPECT_EQ(harness.text("listCell(1, 1, 1)"), "");
}

} // namespace

namespace {

// Binary operands of different length are lined up at their first byte and the shorter one is
// filled with zero bytes at the end: FF0F and 0F gives FF & 0F = 0F, then 0F & 00 = 00. The or and
// xor rows keep the longer operand's tail, 20 and 01.
TEST(CalcFunctions, BitsAndBytes)
{
    // Integers convert with the high byte first, and a short binary value fills from the top: the
    // single byte 01 reads as 0x01000000 = 16777216, and 258 is 0x0102, written 00000102. An odd
    // last hexadecimal digit is dropped. binaryFind counts positions from 1 and returns the place
    // in the whole value, even when the search starts later.
    const CalcCase cases[] = {
        { "bitAnd(12, 10)", "8" },
        { "bitOr(12, 10)", "14" },
        { "bitXor(12, 10)", "6" },
        { "bytesToHex(bitAnd(hexToBytes('FF0F'), hexToBytes('0F')))", "0F00" },
        { "bytesToHex(bitOr(hexToBytes('01'), hexToBytes('1020')))", "1120" },
        { "bytesToHex(bitXor(hexToBytes('FF'), hexToBytes('0F01')))", "F001" },
        { "binaryToInteger(hexToBytes('01'))", "16777216" },
        { "bytesToHex(integerToBinary(258))", "00000102" },
        { "bytesToHex(hexToBytes('AB0'))", "AB" },
        { "bytesToHex(hexToBytes('ab01'))", "AB01" },
        { "binaryFind(hexToBytes('02'), hexToBytes('010202'), 3)", "3" },
        { "binaryFind(hexToBytes('03'), hexToBytes('010202'))", "0" },
        { "bytesToHex(binaryConcat(hexToBytes('01'), hexToBytes('02')))", "0102" },
        { "binaryEqual(hexToBytes('0102'), hexToBytes('0102'))", "1" },
        { "binaryEqual(hexToBytes('0102'), hexToBytes('01'))", "0" },
        // Without a variable the functions that act on one do nothing.
        { "bitSet(1, 0, 0)", "0" },
        { "bitTest(1, 31, 31)", "0" },
        { "bitExtract(240, 24, 27)", "0" },
        { "firstSetBit(1)", "0" },
        { "byteExtract(hexToBytes('010203'), 0, 1)", "0" },
        { "byteSize(hexToBytes('010203'))", "0" },
        { "byteSum(hexToBytes('FF01'))", "0" },
    };
    CalcHarness harness;
    expectTable(harness, cases, std::size(cases));
}

// The reading functions of the bit family on the variable an argument came
// from: an integer local (L1) or a binary one (L10).
TEST(CalcFunctions, BitsReadFromVariables)
{
    // One row sets both variables, though its calculation reads just one of them; the other gets 0
    // or an empty binary value.
    struct Case {
        qlong integer;
        const char* hex;
        const char* calculation;
        const char* text;
    };
    // Bit 0 is the highest bit of the first byte. In a 32-bit integer 1 the set bit is therefore
    // 31, and in 0010 it is 8 + 3 = 11. Bits 2 to 5 of F0 are 1100: a binary result holds them
    // from the top, C0, while an integer result holds them at the bottom, so bits 24 to 27 of 240
    // give 15. byteExtract counts bytes from 0 and cuts a range that runs past the end: 1 to 9
    // gives 0203.
    const Case cases[] = {
        { 1, "", "firstSetBit(L1)", "31" },
        { 0, "", "firstSetBit(L1)", "-1" },
        { 0, "0010", "firstSetBit(L10)", "11" },
        { 1, "", "bitTest(L1, 31, 31)", "1" },
        { 1, "", "bitTest(L1, 5, 2)", "0" },
        { 0, "F0", "bytesToHex(bitExtract(L10, 2, 5))", "C0" },
        { 240, "", "bitExtract(L1, 24, 27)", "15" },
        { 240, "", "bitExtract(L1, 27, 24)", "0" },
        { 0, "010203", "bytesToHex(byteExtract(L10, 1, 9))", "0203" },
        // An invalid range gives 0, as for bitExtract.
        { 0, "010203", "byteExtract(L10, 2, 1)", "0" },
        { 0, "010203", "byteExtract(L10, -1, 1)", "0" },
        { 0, "010203", "byteSize(L10)", "3" },
        { 0, "FF01", "byteSum(L10)", "256" },
    };
    for (const Case& c : cases) {
        // A fresh harness for each row keeps the variables of one case out of the next.
        CalcHarness harness;
        fldval integer;
        integer.setLong(c.integer);
        harness.setLocal(1, integer);
        fldval bytes;
        ASSERT_EQ(harness.evaluate(std::string("hexToBytes('") + c.hex + "')", bytes), 0);
        harness.setLocal(10, bytes);
        EXPECT_EQ(harness.text(c.calculation), c.text) << c.calculation;
    }
}

// Byte forms of the stream that infix text does not make, written raw.
TEST(CalcFunctions, RawStreamForms)
{
    // Hexadecimal digits between backquotes go into the stream as raw bytes. The first two rows
    // write the same operator in two ways, as 7d with the two-byte code 0001 and as the single
    // byte 01, so both add 2 and 3. In the last row the bytes 01 and 02 count as data, which makes
    // the length 5.
    const CalcCase cases[] = {
        { "2 `7d0001` 3", "5" }, // a code in the "}" form
        { "2 `01` 3", "5" }, // a control byte as its code
        { "7 `7d`", "7" }, // "}" at the end: code 0
        { "7 `7d00`", "7" }, // "}" and one byte at the end: code 0
        { "'ab'`6364`", "abcd" }, // bytes after the closing quote join the text
        { "`27016162 27`", "ab" }, // a byte 1 after the opening quote is skipped
        { "textLength(@87(`0141024243`))", "5" }, // a raw operand run, taken whole
    };
    CalcHarness harness;
    expectTable(harness, cases, std::size(cases));
}

// Results that once differed from the rules: each row is one fault seen.
TEST(CalcFunctions, CorrectedResults)
{
    // The question marks are spread over several literals because two of them followed by an
    // apostrophe form a trigraph; the pieces join again after that stage, so the calculation sees
    // them side by side. For period 1 the two parts add up to the whole payment: -69.0295 - 80 =
    // -149.0295. In period 2 the first part has grown by the rate: 69.0295 * 1.08 = 74.5518.
    // factorial rounds its argument first, so 2.5 becomes 3 and gives 6. A replacement holding the
    // character 0 leaves replaceAll's text unchanged, while replaceFirst does insert it.
    const CalcCase cases[] = {
        { "roundToText(annuity(0.08, 10, '?"
          "?"
          "?', 1000, 0, 1), 4)",
            "-69.0295" },
        { "roundToText(annuity(0.08, 10, '?"
          "?', 1000, 0, 1), 4)",
            "-80.0000" },
        { "roundToText(annuity(0.08, 10, '?"
          "?"
          "?', 1000, 0, 2), 4)",
            "-74.5518" },
        { "roundToText(annuityDue(0.08, 10, '?"
          "?"
          "?', 1000, 0, 2), 4)",
            "-74.5518" },
        { "factorial(2.5)", "6" },
        { "factorial(-2.5)", "1" },
        { "patternMatch('-|^b', 'a-b', 0, 1)", "3" },
        { "replaceAll('abc', 'b', unicodeChars(0))", "abc" },
        { "charCode(replaceFirst('abc', 'b', unicodeChars(0)), 2)", "0" },
        { "subText('abcdef', 0, 3)", "" },
        { "subText('abcdef', -2, 3)", "" },
        { "subText('abcdef', 1, 3)", "abc" },
        { "concatenate('[', addMonths('x', 1), ']')", "[]" },
        { "addMonths('x', 1) + 1", "1" },
    };
    CalcHarness harness;
    expectTable(harness, cases, std::size(cases));
}

// These functions change the variable named by their first argument and return 1 when they did, 0
// when they refused. The new value has to be read separately, and each step starts from what the
// step before left, so the order of the lines matters.
TEST(CalcFunctions, BitsInPlace)
{
    CalcHarness harness;
    fldval zero;
    zero.setLong(0);
    harness.setLocal(1, zero);
    EXPECT_EQ(harness.text("bitSet(L1, 0, 0)"), "1");
    fldval value;
    harness.local(1, value);
    // Bit 0 is the sign bit of a 32-bit integer, so setting it alone gives -2^31.
    EXPECT_EQ(textOf(value), "-2147483648");
    // The shift fills with zeros: the top bit moves 31 places to the bottom and leaves 1. Carrying
    // the sign along would give -1.
    EXPECT_EQ(harness.text("bitShiftRight(L1, 31)"), "1");
    harness.local(1, value);
    EXPECT_EQ(textOf(value), "1");
    // Rotating brings the lowest bit round to the top instead of dropping it.
    EXPECT_EQ(harness.text("bitRotateRight(L1, 1)"), "1");
    harness.local(1, value);
    EXPECT_EQ(textOf(value), "-2147483648");
    EXPECT_EQ(harness.text("bitClear(L1, 3, 1)"), "0"); // an invalid range changes nothing

    // An empty binary variable grows to hold the bit.
    EXPECT_EQ(harness.text("bitSet(L10, 15, 15)"), "1");
    // Bit 15 is the last bit of the second byte, so two bytes are needed to hold it.
    EXPECT_EQ(harness.text("bytesToHex(L10)"), "0001");
    // Left means towards bit 0: bit 15 moves to bit 11, which is 10 in the second byte.
    EXPECT_EQ(harness.text("bitShiftLeft(L10, 4)"), "1");
    EXPECT_EQ(harness.text("bytesToHex(L10)"), "0010");
    EXPECT_EQ(harness.text("bitShiftLeft(L10, 17)"), "0"); // wider than the value
    // Bit 11 rotated 12 places towards bit 0 comes round to bit 15.
    EXPECT_EQ(harness.text("bitRotateLeft(L10, 12)"), "1");
    EXPECT_EQ(harness.text("bytesToHex(L10)"), "0001");
    EXPECT_EQ(harness.text("bitRotateRight(L10, 1)"), "1");
    EXPECT_EQ(harness.text("bytesToHex(L10)"), "8000");
    EXPECT_EQ(harness.text("bitNot(L10)"), "1");
    EXPECT_EQ(harness.text("bytesToHex(L10)"), "7FFF");
    // Byte offsets count from 0, so offset 3 extends the two bytes to four and the gap is filled
    // with 00. Just the low byte of the value is kept: 511 is 0x1FF and stores FF.
    EXPECT_EQ(harness.text("byteSet(L10, 3, 511)"), "1");
    EXPECT_EQ(harness.text("bytesToHex(L10)"), "7FFF00FF");
    EXPECT_EQ(harness.text("byteSet(L10, -1, 1)"), "0");
    // Growing a value towards 2^31 bits or bytes is refused, and the
    // variable keeps its value.
    EXPECT_EQ(harness.text("bitSet(L10, 2147483000, 2147483000)"), "0");
    EXPECT_EQ(harness.text("byteSet(L10, 2147483000, 1)"), "0");
    EXPECT_EQ(harness.text("bytesToHex(L10)"), "7FFF00FF");
}

// Arguments come in pairs of a value and its format, and the pieces are joined in order. A numeric
// format is a width: positive pads on the right, negative on the left.
TEST(CalcFunctions, FormatPairs)
{
    // A plain width pads but does not shorten; with X it also cuts, so 'abcdef' with '3X' is
    // "abc". With 'N0(' a positive number gets a trailing space where a negative one has its
    // closing bracket, which keeps the digits in line. The row with three pairs joins "a  ", "  b"
    // and "1.0".
    const CalcCase cases[] = {
        { "formatPairs(1234567.891, 'N2,')", "1,234,567.89" },
        { "formatPairs(-5, 'N0(')", "(5)" },
        { "formatPairs(5, 'N0(')", "5 " },
        { "formatPairs('ab', '5-')", "   ab" },
        { "formatPairs('abcdef', '3X')", "abc" },
        { "formatPairs('abcdef', '3')", "abcdef" },
        { "formatPairs(5, ':Total X items')", "Total 5 items" },
        { "formatPairs('ab', 5)", "ab   " },
        { "formatPairs('ab', -5)", "   ab" },
        { "formatPairs('ab', '6^P*')", "**ab**" },
        { "formatPairs('Mixed', 'U')", "MIXED" },
        { "formatPairs(0, 'N2E')", "" },
        { "formatPairs(7, 'N1+')", "+7.0" },
        { "formatPairs(-7, 'N0)')", "7-" },
        { "formatPairs(12.5, 'N2$')", "$12.50" },
        { "formatPairs('a', 3, 'b', -3, 1, 'N1')", "a    b1.0" },
        { "formatPairs(dateFromText('2021-06-02', 'y-M-D'), 'D:D/M/y')", "02/06/2021" },
    };
    CalcHarness harness;
    expectTable(harness, cases, std::size(cases));
}

// The '?' takes the place of the argument to solve for, in the order rate, number of periods,
// payment, present value and future value. Signs follow the flow of money: 1000 received means
// payments of -100 over 10 periods without interest.
TEST(CalcFunctions, Annuities)
{
    // Paying at the start of each period saves one period's interest: 129.50 / 1.05 = 123.34. Over
    // 30000 periods the payment tends to the bare interest, 1000 * 0.05 = 50, or 1050 * 0.05 /
    // 1.05 = 50 when paid at the start. In the last period the debt left is 50 / 1.05 = 47.62 and
    // its interest 2.38, together one payment of 50.
    const CalcCase cases[] = {
        { "annuity(0, 10, '?', 1000)", "-100" },
        { "annuity(0, 10, 100, '?')", "-1000" },
        { "annuity(0, 10, -100, 1000, '?')", "0" },
        { "annuity(0, '?', -100, 1000)", "10" },
        { "annuity(0, 10, 100, 1000)", "0" }, // nothing asked
        { "roundToText(annuity(0.05, 10, '?', 1000), 2)", "-129.50" },
        { "roundToText(annuityDue(0.05, 10, '?', 1000), 2)", "-123.34" },
        { "roundToText(annuity('?', 10, -129.5046, 1000), 4)", "0.0500" },
        { "roundToText(annuity(0.05, 10, -129.5046, 1000, '?'), 2)", "0.00" },
        { "roundToText(annuity(0.05, 10, -129.5046, '?'), 2)", "1000.00" },
        { "annuity(0.05, '?', -129.5046, 1000)", "10" },
        { "roundToText(annuity(0.05, 10, '?"
          "?', 1000, 0, 1), 2)",
            "-50.00" },
        // g^n beyond a double (1.05^30000): the answers are finite all the same.
        { "roundToText(annuity(0.05, 30000, '?', 1000), 2)", "-50.00" },
        { "roundToText(annuityDue(0.05, 30000, '?', 1050), 2)", "-50.00" },
        { "roundToText(annuity(0.05, 30000, -50, 1000, '?'), 2)", "-1000.00" },
        { "roundToText(annuity('?', 30000, -50, 1000), 4)", "0.0500" },
        { "roundToText(annuity(0.05, 30000, '?"
          "?', 1000, 0, 30000), 2)",
            "-2.38" },
        { "roundToText(annuity(0.05, 30000, '?"
          "?"
          "?', 1000, 0, 30000), 2)",
            "-47.62" },
        // Where the answer itself is beyond every double, the limit.
        { "annuity(0.05, 30000, 0, 1000, '?') = -1e100", "1" },
    };
    CalcHarness harness;
    expectTable(harness, cases, std::size(cases));
}

// The result is the position of the match, counted from 1, or 0 for none. The third argument
// ignores case and the fourth accepts whole words only, so 'cat' is found in 'a cat.' but not in
// 'concatenate'.
TEST(CalcFunctions, PatternMatch)
{
    // A bracket that comes first in a set and a dash that comes last stand for themselves, and
    // braces are ordinary characters: 'a{2}' is found literally at position 2 of 'aa{2}'. Error
    // 24956 is the answer to an empty pattern, to repeating a group that can itself match nothing,
    // and to one nested group more than the row before it has. The doubled backslash is C++
    // escaping; the pattern itself is \d.
    const CalcCase cases[] = {
        { "patternMatch('a|ab', 'ab')", "1" },
        { "patternMatch('[]a]', 'x]')", "2" },
        { "patternMatch('[a-]', 'x-')", "2" },
        { "patternMatch('x$', 'ax')", "2" },
        { "patternMatch('x$', 'xa')", "0" },
        { "patternMatch('a*', '')", "1" },
        { "patternMatch('cat', 'concatenate', 0, 1)", "0" },
        { "patternMatch('cat', 'a cat.', 0, 1)", "3" },
        { "patternMatch('ABC', 'xabc', 1)", "2" },
        { "patternMatch('ABC', 'xabc')", "0" },
        { "patternMatch('', 'abc')", "error 24956" },
        { "patternMatch('(a*)*', 'abc')", "error 24956" },
        { "patternMatch('(((((((((a)))))))))', 'a')", "1" },
        { "patternMatch('((((((((((a))))))))))', 'a')", "error 24956" },
        { "patternMatch('\\d', 'ad')", "2" },
        { "patternMatch('a{2}', 'aa{2}')", "2" },
        { "patternMatch('^b', 'ab b', 0, 1)", "0" },
    };
    CalcHarness harness;
    expectTable(harness, cases, std::size(cases));
}

TEST(CalcFunctions, PatternMatchLengthAndBound)
{
    CalcHarness harness;
    // The fifth argument is a variable that receives the length of the match. The length 1 shows
    // that the first alternative that fits wins, even though 'ab' would match more.
    EXPECT_EQ(harness.text("patternMatch('a|ab', 'ab', 0, 0, L2)"), "1");
    fldval length;
    harness.local(2, length);
    EXPECT_EQ(textOf(length), "1");
    EXPECT_EQ(harness.text("patternMatch('cat', 'a cat.', 0, 1, L2)"), "3");
    harness.local(2, length);
    EXPECT_EQ(textOf(length), "3");
    EXPECT_EQ(harness.text("patternMatch('a*', '', 0, 0, L2)"), "1");
    harness.local(2, length);
    // An empty match has position 1 and length 0, so the position and not the length tells a match
    // from a failure.
    EXPECT_EQ(textOf(length), "0");

    // Long texts: the matcher's backtracking does not grow the stack with
    // the text, and nested repetitions that cannot match end as no match.
    struct Case {
        std::string subject;
        const char* calculation;
        const char* text;
        long length;
    };
    std::string pairs;
    for (int i = 0; i < 50000; ++i)
        pairs += "ab";
    // 50000 pairs and the final c make 100001 characters. For '(a+)+b' a run of 30 letters can be
    // split into groups in 2^29 ways, and '(a|aa)*' also divides its run in exponentially many
    // ways, so a matcher that tried them all would not finish in useful time.
    const Case cases[] = {
        { pairs + "c", "patternMatch('(ab)*c', L7, 0, 0, L2)", "1", 100001 },
        { std::string(100000, 'a') + "c", "patternMatch('(a|b)*c', L7, 0, 0, L2)", "1", 100001 },
        { std::string(100000, 'a'), "patternMatch('(a|b)*$', L7, 0, 0, L2)", "1", 100000 },
        { std::string(100000, 'a'), "patternMatch('a*$', L7, 0, 0, L2)", "1", 100000 },
        { std::string(100000, 'a') + "b", "patternMatch('(a|b)*(b|c)$', L7, 0, 0, L2)", "1", 100001 },
        { std::string(30, 'a'), "patternMatch('(a+)+b', L7, 0, 0, L2)", "0", 0 },
        { std::string(5000, 'a'), "patternMatch('(a|aa)*(c|d)', L7, 0, 0, L2)", "0", 0 },
        { std::string(5000, 'a') + "c", "patternMatch('(a|aa)*c', L7, 0, 0, L2)", "1", 5001 },
    };
    for (const Case& c : cases) {
        fldval text;
        setAsciiText(text, c.subject);
        harness.setLocal(7, text);
        EXPECT_EQ(harness.text(c.calculation), c.text) << c.calculation;
        // L2 still holds the length from the row before, 100001 when the first failing row starts,
        // so reading 0 shows that a failed match also writes the length.
        harness.local(2, length);
        EXPECT_EQ(textOf(length), std::to_string(c.length)) << c.calculation;
    }
}

} // namespace

namespace {

TEST(CalcHashVariables, DatesTimesAndSettings)
{
    // 14 June 2024 10:30:15 UTC, in a zone two hours east.
    vxClockSetManual(1000, 1718361015000LL);
    // The offset is in minutes and counts west as positive, so -120 makes 10:30 UTC into 12:30
    // local time.
    vxClockSetTimeZone(-120, u"Test");
    CalcHarness harness;
    fldval value;
    MethodLocation location;
    ASSERT_TRUE(calcReadHashVariable('?', location, value));
    EXPECT_EQ(value.type, fftDate);
    EXPECT_EQ(value.data.date.year, 2024);
    EXPECT_EQ(value.data.date.day, 14);
    EXPECT_EQ(value.data.date.hour, 12);
    // The same moment as for '?', but with a subtype under which its text is just the hour and
    // minute.
    ASSERT_TRUE(calcReadHashVariable('d', location, value));
    EXPECT_EQ(value.subtype, 6);
    EXPECT_EQ(textOf(value), "12:30");
    ASSERT_TRUE(calcReadHashVariable('v', location, value));
    EXPECT_EQ(value.getLong(), 60);
    // Through calculations.
    EXPECT_EQ(harness.text("dayOfMonth(#?)"), "14th");
    EXPECT_EQ(harness.text("concatenate(#d)"), "12:30");
    EXPECT_EQ(harness.text("#v + 0"), "60");
    // Without an event the key flags read 0.
    for (const qshort column : { qshort { 'X' }, qshort { 'Y' }, qshort { 'Z' }, qshort { '[' }, qshort { '\\' } }) {
        ASSERT_TRUE(calcReadHashVariable(column, location, value));
        EXPECT_EQ(value.getLong(), 0);
    }
    // The manual clock and the zone are not part of the harness, so both are put back before the
    // rest of the test and later tests go on.
    vxClockUseSystemTimeZone();
    vxClockSetReal();

    // The annuity rate guess takes values above -1 and below 100.
    value.setNum(0.1, 2);
    EXPECT_TRUE(calcAssignHashVariable('t', value));
    value.setLong(100);
    // Assigning a value outside the range still returns true, but the value is not stored: the
    // guess read next is the 0.1 from before. The return value therefore does not show whether the
    // setting changed.
    EXPECT_TRUE(calcAssignHashVariable('t', value));
    EXPECT_EQ(calcAnnuityRateGuess(), 0.1);
    // The later test of the settings expects to find 0.05 when it starts.
    calcSetAnnuityRateGuess(0.05);
    // The time format is a setting of its own.
    ASSERT_TRUE(calcReadHashVariable('n', location, value));
    EXPECT_EQ(textOf(value), "H:N");
    setAsciiText(value, "H.N.S");
    EXPECT_TRUE(calcAssignHashVariable('n', value));
    // The format serves both ways: it reads the text into a time and also writes that time out
    // again.
    EXPECT_EQ(harness.text("timeFromText('10.20.30')"), "10.20.30");
    setAsciiText(value, "H:N");
    EXPECT_TRUE(calcAssignHashVariable('n', value));
    // A column that this reader does not handle is reported by false, not by an empty value.
    EXPECT_FALSE(calcReadHashVariable('e', location, value));
}

TEST(CalcHashVariables, KeyFlagsOfTheEvent)
{
    CalcHarness harness;
    tMethodThread* thread = createThread();
    tEventContext context;
    context.key = qkey(static_cast<qulong>('a'), 1, 0, 1); // shift and control
    // The flags are found through the frame's thread and that thread's current event, so both
    // links must be in place before a calculation reads them.
    thread->context = &context;
    harness.frame()->thread = thread;
    EXPECT_EQ(harness.text("#X"), "1");
    EXPECT_EQ(harness.text("#Y + #Z"), "2");
    EXPECT_EQ(harness.text("#["), "0");
    // 92 is the code of the backslash, the last of the five columns read in the test above.
    EXPECT_EQ(harness.text("V100.92"), "0");
    // The context is a local object and the thread is about to be destroyed, so both links are cut
    // first and the harness is not left with a dangling pointer.
    thread->context = nullptr;
    harness.frame()->thread = nullptr;
    destroyThread(thread);
}

// The library stays mapped after its last instance: its detach puts the
// settings that live until an unload back to what a fresh load reads.
TEST(CalcHashVariables, SettingsReturnToTheirStartWhenTheLibraryIsDetached)
{
    // Read before the settings are changed and again after the detach. The first pass also fails
    // if an earlier test left one of these settings altered.
    const std::pair<const char*, const char*> atStart[] = {
        { "#t", "0.050000000000000" },
        { "#s", "1" },
        { "#r", "12" },
        { "scrambleText('A')", "00000092" },
    };
    {
        CalcHarness harness;
        for (const auto& [calculation, text] : atStart)
            EXPECT_EQ(harness.text(calculation), text) << calculation;
    }
    fldval value;
    value.setNum(0.25, 2);
    ASSERT_TRUE(calcAssignHashVariable('t', value));
    value.setBool(2, 0);
    ASSERT_TRUE(calcAssignHashVariable('s', value));
    executiveSettings().roundingDigits = 4;
    calcSetScrambleKey(U"WXYZ");
    {
        CalcHarness harness;
        EXPECT_EQ(harness.text("#t"), "0.250000000000000");
        EXPECT_EQ(harness.text("#s"), "2");
        EXPECT_NE(harness.text("scrambleText('A')"), "00000092");
    }
    // Leaves the current location pointing at a local frame, as if a calculation had been cut
    // short. The detach has to clear it, since the frame goes away with this function.
    tMethodFrame staleFrame {};
    currentLocation().frame = &staleFrame;
    executiveLibraryDetach();
    EXPECT_EQ(currentLocation().frame, nullptr);
    EXPECT_EQ(currentLocation().form, nullptr);
    CalcHarness harness;
    for (const auto& [calculation, text] : atStart)
        EXPECT_EQ(harness.text(calculation), text) << calculation;
}

// Assigning to an event parameter that holds an item reference keeps it
// one: the value is held by a value item. Other parameters take the value.
TEST(CalcEventParameters, AParameterHoldingAnItemReferenceStaysOne)
{
    CalcHarness harness;
    tMethodThread* thread = createThread();
    tEventContext context;
    // Parameters 1 and 2 start as empty item references and parameter 3 as a plain integer, so one
    // loop of assignments covers the three outcomes.
    for (qlong number : { 1, 2, 3 }) {
        auto parameter = std::make_unique<EventParameter>();
        parameter->number = number;
        if (number == 3)
            parameter->value.setLong(1);
        else
            setEmptyItemReference(parameter->value);
        context.parameters.push_back(std::move(parameter));
    }
    thread->context = &context;
    harness.frame()->thread = thread;
    MethodLocation location;
    location.frame = harness.frame();
    fldval five;
    five.setLong(5);
    for (qshort column : { 1, 2, 3 }) {
        tVarRef parameter;
        parameter.location = location;
        parameter.scope = kScopeEventParameter;
        // The column is the number of the parameter, from 1, while the vector below is indexed
        // from 0: column 2 is parameters[1].
        parameter.column = column;
        // Success is returned for parameter 1 as well, although its value is left as it was.
        EXPECT_EQ(parameter.assign(five), 0);
    }
    // Parameter 1, the event, is left alone.
    EXPECT_EQ(itemOfValue(context.parameters[0]->value), nullptr);
    // The reference was empty before, so assigning 5 must have supplied the value item that is now
    // found behind it.
    tNotationItem* held = itemOfValue(context.parameters[1]->value);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->kind, kItemValue);
    EXPECT_EQ(textOf(static_cast<tValueItem*>(held)->value), "5");
    EXPECT_EQ(context.parameters[2]->value.type, fftInteger);
    // Parameter 3 started as the integer 1, so the type alone would not prove the assignment; the
    // text does.
    EXPECT_EQ(textOf(context.parameters[2]->value), "5");
    thread->context = nullptr;
    harness.frame()->thread = nullptr;
    destroyThread(thread);
}

} // namespace

// A format set through #m lasts until the next first instance of the
// process, which loads the formats and the character tables afresh.
TEST(CalcFunctions, TheFirstInstanceLoadsTheDateFormatsAndCharacterTablesAfresh)
{
    const MethodLocation location {};
    fldval original;
    // The starting format is read and kept instead of being written out here, so the test does not
    // depend on which one gets loaded.
    ASSERT_TRUE(calcReadHashVariable('m', location, original));
    fldval format;
    setAsciiText(format, "Y-M-D");
    ASSERT_TRUE(calcAssignHashVariable('m', format));
    fldval read;
    calcReadHashVariable('m', location, read);
    EXPECT_EQ(textOf(read), "Y-M-D");
    // Without this difference the comparison after the reload would pass even if nothing had been
    // loaded.
    EXPECT_NE(textOf(read), textOf(original));

    executiveFirstInstanceLoad();
    calcReadHashVariable('m', location, read);
    EXPECT_EQ(textOf(read), textOf(original));
    // The entry differs from its own index, so a table that was left zeroed or that maps each code
    // to itself would fail here.
    EXPECT_EQ(csetToAnsiTable()[0x80], 0xC4) << "A with diaeresis";
}
