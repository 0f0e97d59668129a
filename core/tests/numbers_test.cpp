/*
 * Checks the conversion of doubles to decimal text by strx and of text to doubles by valx, mostly
 * from tables of inputs and expected results. A place count of 24 stands for the floating form in
 * both directions: strx takes it as a request, and valx reports it for text with an exponent. The
 * last test chains the two, feeding what strx wrote in that form to valx.
 */
#include "tulbmain/numbers.h"

#include "tulbmain/strxxx.h"
#include "value_test_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using valuetest::text;
using valuetest::utf8;

std::string strxText(double x, qshort dp, qshort digits = 12)
{
    str255 out;
    strx(x, dp, out, digits);
    EXPECT_EQ(out.getcset(), kCsetStandard);
    return utf8(out);
}

TEST(Numbers, StrxFixedDecimals)
{
    EXPECT_EQ(strxText(3.14159, 2), "3.14");
    EXPECT_EQ(strxText(2.5, 0), "3");
    EXPECT_EQ(strxText(-2.5, 0), "-3");
    // The double nearest to 1.005 lies slightly below it, so plain rounding of the binary value
    // would give 1.00.
    EXPECT_EQ(strxText(1.005, 2), "1.01") << "rounded half away from zero first";
    EXPECT_EQ(strxText(-0.125, 2), "-0.13");
    EXPECT_EQ(strxText(1234567.891, 1), "1234567.9") << "no thousands separators";
    EXPECT_EQ(strxText(1e100, 2), "?");
    EXPECT_EQ(strxText(0, 3), "0.000");
    str15 small;
    strx(123456789.0, 5, small, 12);
    EXPECT_EQ(utf8(small), "123456789.00000") << "cut at the target's maximum";
}

TEST(Numbers, StrxFloatingForms)
{
    // A positive digit count limits the significant digits: at 12, 1e11 still fits as plain
    // digits, while 1e12 needs 13 and gets an exponent. A negative count forces the exponent form,
    // so -3 writes 1.50e+05.
    const struct {
        double x;
        qshort digits;
        const char* text;
    } cases[] = {
        { 0.00012, 12, ".00012" },
        { 123456, 12, "123456" },
        { 1.5e20, 12, "1.5e20" },
        { -1.5e20, 12, "-1.5e20" },
        { 1.25e-20, 12, "1.25e-20" },
        { 0.5, 12, ".5" },
        { -0.05, 12, "-.05" },
        { 1.0 / 3, 12, ".333333333333" },
        { 2.0 / 3, 4, ".6667" },
        { 100, 12, "100" },
        { 1e11, 12, "100000000000" },
        { 1e12, 12, "1e12" },
        { 123.456, 12, "123.456" },
        { 0, 12, "0" },
        { -0.0, 12, "0" },
        { 1e18, 20, "1000000000000000000" },
        { 1.5e5, -3, "1.50e+05" },
        { -2.0, -1, "-2e+00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(strxText(c.x, 24, c.digits), c.text) << c.x << " with " << c.digits;
}

TEST(Numbers, ValxParsesNumbers)
{
    const struct {
        const char* text;
        bool ok;
        double x;
        qshort dp;
    } cases[] = {
        { "1,234.5", true, 1234.5, 1 },
        { "1e3", true, 1000, 24 },
        { "1.2.3", false, 0, 0 },
        { "7", true, 7, 0 },
        { "?", false, 0, 0 },
        { ".00012", true, 0.00012, 5 },
        { "1.5e20", true, 1.5e20, 24 },
        { "2.5E-3", true, 0.0025, 24 },
        { "-12.50", true, -12.5, 2 },
        { "12-", true, -12, 0 },
        { " + 3 ", true, 3, 0 },
        { "123456789012", true, 123456789012.0, 0 },
        { "0.3", true, 0.3, 1 },
        { "1e", false, 0, 0 },
        { "1e101", false, 0, 0 },
        { "1e100", true, 1e100, 24 },
        { "12a", false, 0, 0 },
        { "", true, 0, 0 },
    };
    for (const auto& c : cases) {
        // Starting at -1 shows that a refused text sets both outputs to 0.
        double x = -1;
        qshort dp = -1;
        EXPECT_EQ(valx(text(c.text), x, dp), c.ok ? 1 : 0) << c.text;
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(dp, c.dp) << c.text;
    }
}

TEST(Numbers, StrxAndValxRoundTrip)
{
    for (const double x : { 0.1, 2.75, -1234.5678, 1e-7, 6.02214076e23, 999999999999.0 }) {
        str255 s;
        strx(x, 24, s, 12);
        double back = 0;
        qshort dp = 0;
        ASSERT_TRUE(valx(s, back, dp)) << utf8(s);
        // Twelve significant digits leave a relative error of at most about 5e-12, within the
        // 1e-11 allowed.
        EXPECT_NEAR(back, x, std::fabs(x) * 1e-11) << utf8(s);
    }
}

} // namespace
