// The format-string language: compiling, checking and writing numbers,
// texts and booleans, with the error texts of the library's resources
// (compiled into this program).

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "format_language.h"
#include "language_test_support.h"
#include "tulbmain/datestamp.h"

using namespace fields;
using languagetest::chars;
using languagetest::narrow;
using languagetest::wide;

namespace {

// Checks the format language by compiling a format, applying it to one value and comparing the
// written text with an expected string. The helpers widen the narrow test strings to UTF-32, build
// the format object, format once and narrow the result again. They return "(refused)" when the
// formatting call fails, which keeps a refusal apart from a successful but empty result. The last
// test works on the format objects themselves, through their common base, to compare error ids and
// messages. SetUp runs before each test, and a failed assertion there keeps the test body from
// running with other separators.
class FormatLanguage : public ::testing::Test {
protected:
    void SetUp() override
    {
        qulong point = 0;
        qulong thousands = 0;
        EXTgetDpchAndCoch(point, thousands);
        // The tables below are written with the default separators.
        ASSERT_EQ(point, qulong { '.' });
        ASSERT_EQ(thousands, qulong { ',' });
    }
};

// The widened text is a local that is gone once this returns, so the returned object must not
// depend on that buffer after construction.
NumberFormat numberFormat(const std::string& text)
{
    const std::u32string w = wide(text);
    return NumberFormat(chars(w), static_cast<qlong>(w.size()));
}

// Colour is passed on as it is; with the default nullptr the caller asks for no colour.
std::string formatDouble(const std::string& format, double value, bool isNull = false, qlong* colour = nullptr)
{
    str255 out;
    if (!numberFormat(format).formatDouble(value, out, isNull, colour))
        return "(refused)";
    return narrow(out);
}

std::string formatLong(const std::string& format, qlong value)
{
    str255 out;
    if (!numberFormat(format).formatLong(value, out, false, nullptr))
        return "(refused)";
    return narrow(out);
}

std::string formatText(const std::string& format, const std::string& text)
{
    const std::u32string f = wide(format);
    const std::u32string t = wide(text);
    CharacterFormat compiled(chars(f), static_cast<qlong>(f.size()));
    qchar buffer[255];
    // The call reports the length separately from the buffer, and narrow reads just that many
    // characters. The starting -1 is no valid length, so it cannot pass for an empty result.
    qlong length = -1;
    if (!compiled.formatText(chars(t), static_cast<qlong>(t.size()), buffer, 255, &length, false, nullptr))
        return "(refused)";
    return narrow(buffer, length);
}

// State is 2 for true, 1 for false and 0 for neither, as the cases in BooleanFormats show.
std::string formatBoolean(const std::string& format, qshort state)
{
    const std::u32string f = wide(format);
    BooleanFormat compiled(chars(f), static_cast<qlong>(f.size()));
    str255 out;
    if (!compiled.formatBoolean(state, out, nullptr))
        return "(refused)";
    return narrow(out);
}

} // namespace

TEST_F(FormatLanguage, NumbersAsTheFormatsSay)
{
    // A trailing comma divides by 1000 and the result is rounded: 1234567 becomes 1234.567 and
    // shows as 1,235. A negative value gets a minus sign from a single section, but a second
    // section replaces that sign with its own literals, so -1.5 shows as (1.50).
    struct Case {
        const char* format;
        double value;
        const char* shown;
    } cases[] = {
        { "#,##0.00", 1234567.891, "1,234,567.89" },
        { "#,##0", 12, "12" },
        { "#,##0", 0, "0" },
        { "p*#,##0", 12, "***12" },
        { "0.00;(0.00)", -1.5, "(1.50)" },
        { "0.00", -1.5, "-1.50" },
        { "#,##0,", 1234567, "1,235" },
        { "0.00E+00", 1234, "1.23E+03" },
        { "0.0E-0", 0.05, "5.0E-2" },
        { "0.0E-0", 5000, "5.0E3" },
        { "0%", 0.25, "25%" },
        { "#.##", 3.1, "3.1" },
        { "?.??", 3.1, "3.1 " },
        { "000.0", 7.26, "007.3" },
        { "0.0;;\"zero\"", 0, "zero" },
        { "\"$\"#,##0.00", 1234.5, "$1,234.50" },
        // Digits past the 15 significant ones a number keeps are written
        // as zeros.
        { "0.000000000000", 123456789.123456789, "123456789.123457000000" },
        { "#,##0.00", 1e23, "100,000,000,000,000,000,000,000.00" },
        { "#,##0.00", 1.0000000000000001e23, "100,000,000,000,000,000,000,000.00" },
        { "#,##0.00", 1234567890123456.75, "1,234,567,890,123,460.00" },
        { "#,##0", 99999999999999999.0, "100,000,000,000,000,000" },
        { "0.00000000000000000E+00", 1234567890123456789.0, "1.23456789012346000E+18" },
        { "0.000000000000000000", 0.1234567890123456789, "0.123456789012346000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDouble(c.format, c.value), c.shown) << c.format << " " << c.value;
}

TEST_F(FormatLanguage, IntegersScaleByIntegerDivisionAndPercentIsSixtyFourBit)
{
    // The same format gives 1,235 for a double; here 1234567 / 1000 drops the remainder and leaves
    // 1,234.
    EXPECT_EQ(formatLong("#,##0,", 1234567), "1,234");
    EXPECT_EQ(formatLong("#,##0", 1234567), "1,234,567");
    EXPECT_EQ(formatLong("0", 0), "0");
    // The # placeholder writes no digit for zero, so the result is empty yet not refused.
    EXPECT_EQ(formatLong("#", 0), "");
    // 30,000,000 % is 3,000,000,000: more than 32 bits hold.
    EXPECT_EQ(formatLong("0%", 30000000), "3000000000%");
    // The magnitude 2147483648 does not fit a signed 32-bit integer, so simply negating the value
    // in 32 bits would overflow.
    EXPECT_EQ(formatLong("0", INT32_MIN), "-2147483648");
}

TEST_F(FormatLanguage, SectionsForNullZeroAndNegativeAndTheirColours)
{
    qlong colour = 0;
    // The negative value takes the second section, whose literal minus is the only sign written;
    // the colour comes from the same section.
    EXPECT_EQ(formatDouble("[kRed]#;[Blue]-#", -3, false, &colour), "-3");
    EXPECT_EQ(colour, static_cast<qlong>(0x80000026));
    // Cleared so that the colour left by the previous call cannot satisfy the next check.
    colour = 0;
    EXPECT_EQ(formatDouble("[kRed]#;[Blue]-#", 3, false, &colour), "3");
    EXPECT_EQ(colour, static_cast<qlong>(0x80000029));
    // Null takes the fourth section; without one nothing is written and the
    // call succeeds.
    EXPECT_EQ(formatDouble("0;0;0;\"none\"", 5, true), "none");
    EXPECT_EQ(formatDouble("0", 5, true), "");
}

TEST_F(FormatLanguage, LargeNumbersAreNotFormatted)
{
    // 1e100 needs 101 digits before the decimal point, one more than the 100 that 9.9e99 needs
    // below.
    EXPECT_EQ(formatDouble("0", 1e100), "(refused)");
    // The limit applies after the percent scaling: 1.5e98 times 100 is 1.5e100, which is too large
    // although the value itself is not.
    EXPECT_EQ(formatDouble("0%", 1.5e98), "(refused)");
    const std::string big = formatDouble("0", 9.9e99);
    EXPECT_EQ(big.size(), 100u);
}

TEST_F(FormatLanguage, OutputStopsAt255Characters)
{
    // 80 locale true texts are longer than the output holds.
    const std::string shown = formatBoolean(std::string(80, 'T'), 2);
    // Eighty times "True" would be 320 characters; the output is cut at 255 and the call still
    // succeeds.
    EXPECT_EQ(shown.size(), 255u);
    EXPECT_EQ(shown.substr(0, 8), "TrueTrue");
    // The prefix and 78 placeholders make exactly 80 characters, the longest format that compiles.
    // The fill covers every unused placeholder: 77 asterisks and the digit.
    const std::string padded = formatDouble("p*" + std::string(78, '#'), 1);
    EXPECT_EQ(padded, std::string(77, '*') + "1");
    // The widest number accepted: 100 digits and 33 separators.
    EXPECT_EQ(formatDouble("#,##0", 9.9e99).size(), 133u);
}

TEST_F(FormatLanguage, CharacterFormats)
{
    // Short text is padded on the left unless < puts the padding on the right. Text longer than
    // the placeholders is kept whole, except with X: "abcd" in two places keeps its last two
    // characters, or its first two when < is also given.
    struct Case {
        const char* format;
        const char* text;
        const char* shown;
    } cases[] = {
        // The punctuation literals of numbers stand as they are here too.
        { "@@@-@@", "12345", "123-45" },
        { "(@@@) $+@", "1234", "(123) $+4" },
        { "<&&&&P_", "ab", "ab__" },
        { "@@@", "a", "  a" },
        { "&&&P*", "a", "**a" },
        { "@@", "abcd", "abcd" },
        { "X@@", "abcd", "cd" },
        { "<X@@", "abcd", "ab" },
        { "U@@@", "abc", "ABC" },
        { "L@@@", "ABC", "abc" },
        { "\"(\"@@@\")\"", "xyz", "(xyz)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatText(c.format, c.text), c.shown) << c.format << " " << c.text;
    // An empty text takes the second section; none gives an empty result.
    EXPECT_EQ(formatText("@@;\"empty\"", ""), "empty");
    EXPECT_EQ(formatText("@@", ""), "");
}

TEST_F(FormatLanguage, BooleanFormats)
{
    EXPECT_EQ(formatBoolean("Y", 2), "YES");
    EXPECT_EQ(formatBoolean("Y", 1), "NO");
    EXPECT_EQ(formatBoolean("Y", 0), "");
    // State 0 takes the third section; without one, as in the line before, the result is empty.
    EXPECT_EQ(formatBoolean("1;1;\"?\"", 0), "?");
    // One section serves both states, each symbol switching to its opposite for false. The C++
    // escape leaves a single backslash in the format, which makes the slash a literal.
    EXPECT_EQ(formatBoolean("t y\\/1", 2), "T Y/1");
    EXPECT_EQ(formatBoolean("t y\\/1", 1), "F N/0");
    // A bare hyphen is not a literal in boolean formats, unlike in character formats.
    EXPECT_EQ(formatBoolean("t-", 1), "(refused)");
    EXPECT_EQ(formatBoolean("\"on\";\"off\"", 1), "off");
}

TEST_F(FormatLanguage, ErrorsWithTheirTexts)
{
    // The format is a std::string because one case is built by repetition.
    struct Case {
        int kind; // 0 number, 1 character, 2 boolean
        std::string format;
        qlong id;
        const char* text;
    } cases[] = {
        { 0, "0.0E0", 5087,
            "Invalid numeric format. Scientific format symbol 'e' must be followed by a sign character." },
        { 0, "0.0E+", 5088, "Invalid numeric format. Exponent must contain at least one digit placeholder." },
        { 0, "00.0E+0", 5089,
            "Invalid numeric format. Mantissa must contain exactly one digit placeholder before the decimal point." },
        { 0, "#,#0", 5090, "Invalid numeric format. Placing of comma separators is illegal." },
        { 0, ",##0", 5090, "Invalid numeric format. Placing of comma separators is illegal." },
        { 0, "[Purple]0", 5091, "Invalid format. Color string is not a recognized constant value." },
        { 0, "0x", 5092, "Invalid format. Character 'x' in format string was not expected." },
        { 2, "Y;N", 5092, "Invalid format. Character 'N' in format string was not expected." },
        { 1, "@@#", 5092, "Invalid format. Character '#' in format string was not expected." },
        { 0, std::string(81, '0'), 5097, "Invalid format. Format string is too long." },
    };
    for (const auto& c : cases) {
        const std::u32string w = wide(c.format);
        // The base pointer lets the three kinds share the checks below.
        std::unique_ptr<CompiledFormat> format;
        if (c.kind == 0)
            format = std::make_unique<NumberFormat>(chars(w), static_cast<qlong>(w.size()));
        else if (c.kind == 1)
            format = std::make_unique<CharacterFormat>(chars(w), static_cast<qlong>(w.size()));
        else
            format = std::make_unique<BooleanFormat>(chars(w), static_cast<qlong>(w.size()));
        str255 message;
        EXPECT_FALSE(format->check(message)) << c.format;
        EXPECT_EQ(narrow(message), c.text) << c.format;
        // The too-long case is compared by its message alone.
        if (c.id != 5097) {
            EXPECT_EQ(format->errorId(), c.id) << c.format;
        }
    }
    // 80 characters compile; an invalid format formats nothing.
    str255 message;
    // The boundary is between 80 and 81 characters, the latter being the last case of the table.
    EXPECT_TRUE(numberFormat(std::string(80, '0')).check(message));
    EXPECT_EQ(formatDouble("#,#0", 5), "(refused)");
    // An empty format is refused, not treated as one that writes nothing.
    EXPECT_EQ(formatDouble("", 5), "(refused)");
}
