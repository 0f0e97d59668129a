// Behaviour that follows the user's locale: the decimal point and thousands
// separator of numbers, under a day-first, comma-decimal locale.

#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/numbers.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/strxxx.h"
#include "value_test_text.h"
#include "vx/win_locale.h"

#include <gtest/gtest.h>

namespace {

using valuetest::chars;
using valuetest::text;
using valuetest::utf8;

// Runs its tests under locale 0x0407. Both hooks set the locale first and then call
// numberSeparatorsInit, so that the separators follow the new setting.
class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxLocaleSet(0x0407));
        numberSeparatorsInit();
    }
    void TearDown() override
    {
        // Without this step a later test that sets no locale itself, such as EnglishByDefault,
        // would meet the comma as decimal point.
        vxLocaleSet(0x0409);
        numberSeparatorsInit();
    }
};

TEST(NumberSeparators, EnglishByDefault)
{
    EXPECT_EQ(numberDecimalPoint(), qchar('.'));
    EXPECT_EQ(numberThousandsSeparator(), qchar(','));
}

TEST_F(GermanLocale, NumbersUseTheCommaAsDecimalPoint)
{
    EXPECT_EQ(numberDecimalPoint(), qchar(','));
    EXPECT_EQ(numberThousandsSeparator(), qchar('.'));

    str255 out;
    strx(3.14159, 2, out, 12);
    EXPECT_EQ(utf8(out), "3,14");
    // Places 24 means floating: as many digits as the value needs are written, with no zero before
    // the decimal point.
    strx(0.00012, 24, out, 12);
    EXPECT_EQ(utf8(out), ",00012");
    strx(1.5e20, 24, out, 12);
    EXPECT_EQ(utf8(out), "1,5e20");

    const struct {
        const char* text;
        bool ok;
        double x;
        qshort dp;
    } cases[] = {
        { "3,14", true, 3.14, 2 },
        { "1.234,5", true, 1234.5, 1 },
        { "1,2,3", false, 0, 0 },
        { "2,5e3", true, 2500, 24 },
    };
    for (const auto& c : cases) {
        // Both start at -1, so the refused "1,2,3", with its second decimal point, shows that valx
        // writes 0 to x and dp on failure. "2,5e3" gives dp 24, the floating places, because of
        // its exponent.
        double x = -1;
        qshort dp = -1;
        EXPECT_EQ(valx(text(c.text), x, dp), c.ok ? 1 : 0) << c.text;
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(dp, c.dp) << c.text;
    }

    qlong value = 0;
    EXPECT_TRUE(vali(text("1.234"), value));
    EXPECT_EQ(value, 1234);
    EXPECT_FALSE(vali(text("1,234"), value));
}

TEST_F(GermanLocale, TypedValuesUseTheLocaleNumbers)
{
    fldval decimal;
    const auto pi = chars("3,14");
    decimal.setChars(kCsetStandard, pi.data(), 4, 0);
    // Subtype 255 fixes no places, so the two digits after the comma become the subtype.
    EXPECT_TRUE(decimal.conv(fftNumber, 255));
    EXPECT_EQ(decimal.type, fftNumber);
    EXPECT_EQ(decimal.subtype, 2);
    EXPECT_EQ(decimal.data.number, 3.14);
    str255 out;
    decimal.getText(out, 0);
    EXPECT_EQ(utf8(out), "3,14");

    fldval thousands;
    const auto grouped = chars("1.234");
    thousands.setChars(kCsetStandard, grouped.data(), 5, 0);
    EXPECT_TRUE(thousands.conv(fftNumber, 0));
    EXPECT_EQ(thousands.type, fftInteger) << "a whole number stays an integer";
    EXPECT_EQ(thousands.data.integer, 1234);
}

TEST_F(GermanLocale, LocaleOrderPutsUmlautsWithTheirLetters)
{
    const auto a = chars("\u00e4rger");
    const auto b = chars("Bank");
    // In locale order the umlaut sorts with a, ahead of B; by code unit 0xE4 is above 0x42, hence
    // the 1 below. The -1 from uprcmp needs locale order too, as the capital umlaut, 0xC4, is
    // still above B.
    EXPECT_EQ(csetCompare(2, a.data(), 5, 2, b.data(), 4, qtrue), -1);
    EXPECT_EQ(csetCompare(2, a.data(), 5, 2, b.data(), 4, qfalse), 1) << "code units";
    EXPECT_EQ(uprcmp(a.data(), b.data(), 4, kCsetStandard), -1);
}

} // namespace
