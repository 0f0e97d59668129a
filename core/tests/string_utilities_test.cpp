/*
 * Checks the conversions between numbers and strings, case changes, blank stripping and the
 * loading of library strings. Inputs are built from UTF-8 by text and chars, and results go back
 * through utf8 for comparison. The set byte matters as much as the characters: some functions
 * store it, others decide by it whether to act at all. No test uses strings built by another.
 */
#include "tulbmain/string_utilities.h"

#include "handles/handle.h"
#include "tulbmain/strxxx.h"
#include "value_test_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using valuetest::chars;
using valuetest::text;
using valuetest::utf8;

TEST(StringUtilities, StriWritesExactDecimalTextInSetThree)
{
    const struct {
        qlong value;
        const char* text;
    } cases[] = { { 0, "0" }, { -5, "-5" }, { 7, "7" }, { 1234567, "1234567" }, { INT_MAX, "2147483647" },
        { INT_MIN, "-2147483648" } };
    for (const auto& c : cases) {
        // The target starts with other text in another set, so stri has to replace both and cannot
        // pass by appending.
        str15 out = text("old", kCsetText);
        stri(c.value, out);
        EXPECT_EQ(utf8(out), c.text);
        EXPECT_EQ(out.getcset(), kCsetNeutral);
    }
}

TEST(StringUtilities, ValiParsesIntegersWithSeparatorsAndSigns)
{
    // Blanks, tabs and commas are skipped wherever they stand, so "1 2\t3" gives 123, and one sign
    // may lead or trail. Empty text counts as a valid 0.
    const struct {
        const char* text;
        qlong value;
        bool ok;
    } cases[] = {
        { " 1,234 ", 1234, true },
        { "12-", -12, true },
        { "-12", -12, true },
        { "+7", 7, true },
        { "1 2\t3", 123, true },
        { "", 0, true },
        { "2147483647", 2147483647, true },
        { "-2147483647", -2147483647, true },
        { "2147483648", 0, false },
        { "99999999999", 0, false },
        { "1a", 0, false },
        { "1.5", 0, false },
        { "--1", 0, false },
    };
    for (const auto& c : cases) {
        // No row expects 99, so a rejected text that left the target alone would fail: vali must
        // store 0 then.
        qlong value = 99;
        EXPECT_EQ(vali(text(c.text), value), c.ok ? 1 : 0) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // A string outside the text sets is parsed as a copy in set 3.
    qlong value = 0;
    EXPECT_TRUE(vali(text("42", 0), value));
    EXPECT_EQ(value, 42);
}

TEST(StringUtilities, CaseOfCharactersAndRuns)
{
    EXPECT_EQ(uppc(qulong('a'), kCsetStandard), qulong('A'));
    EXPECT_EQ(uppc(0xE9u, kCsetText), 0xC9u);
    EXPECT_EQ(lowc(qulong('Q'), kCsetNeutral), qulong('q'));
    EXPECT_EQ(uppc(qulong('a'), 0), qulong('a')) << "outside the text sets";
    EXPECT_EQ(lowc(0x1F600u, kCsetStandard), 0x1F600u);

    auto run = chars("mixed Case \u00fc");
    // The last element is the terminator and stays out of the converted run.
    uppc(run.data(), static_cast<qlong>(run.size() - 1), kCsetStandard);
    EXPECT_EQ(utf8(run.data(), static_cast<qlong>(run.size() - 1)), "MIXED CASE \u00dc");

    str80 s = text("upper me");
    upps(s);
    EXPECT_EQ(utf8(s), "UPPER ME");

    const auto b = chars("B");
    const auto a = chars("a");
    // 'B' is 0x42 and 'a' is 0x61, so comparing code units would give -1 here.
    EXPECT_EQ(uprcmp(b.data(), a.data(), 1, kCsetStandard), 1) << "alphabetical, not code units";
    const auto abc = chars("abc");
    const auto upperAbc = chars("ABC");
    EXPECT_EQ(uprcmp(abc.data(), upperAbc.data(), 3, kCsetStandard), 0);
}

TEST(StringUtilities, StripblankRemovesSpacesOnly)
{
    str80 s = text("  \tword\t  ");
    stripblank(s, 1, 0);
    EXPECT_EQ(utf8(s), "\tword\t  ");
    stripblank(s, 0, 1);
    EXPECT_EQ(utf8(s), "\tword\t");
    // With nothing but blanks the strip must end at length 0 and not run past either end.
    str80 blanks = text("    ");
    stripblank(blanks, 1, 1);
    EXPECT_TRUE(!blanks);
    str80 trailingOnly = text("   ");
    stripblank(trailingOnly, 0, 1);
    EXPECT_TRUE(!trailingOnly);

    handle h;
    const auto padded = chars("  ab c   ");
    ASSERT_TRUE(h.setSize(64));
    moveBytes(padded.data(), h.data(), 9 * 4);
    h.setLen(9 * 4 + 2); // a partial character at the end is dropped
    stripblank(h, 1, 1);
    // The 38 bytes hold 9 whole characters; two leading and three trailing blanks go, leaving 4
    // characters of 4 bytes.
    EXPECT_EQ(h.len(), 4 * 4);
    EXPECT_EQ(utf8(reinterpret_cast<qchar*>(h.data()), 4), "ab c");
    h.setLen(3);
    stripblank(h, 1, 1);
    EXPECT_EQ(h.len(), 3) << "fewer than 4 bytes stay as they are";
    h.setSize(0);
    handle none;
    stripblank(none, 1, 1);
    EXPECT_EQ(none.info(), nullptr);
}

TEST(StringUtilities, RstrLoadsTheLibraryStrings)
{
    str255 s = text("x", kCsetNeutral);
    rstr(712, s);
    EXPECT_EQ(utf8(s), ".,,.//");
    EXPECT_EQ(s.getcset(), kCsetStandard);
    // An unknown number empties the target but still sets the standard set.
    str15 missing = text("x", kCsetNeutral);
    rstr(65000, missing);
    EXPECT_TRUE(!missing);
    EXPECT_EQ(missing.getcset(), kCsetStandard);
    str15 relabelled;
    EXPECT_TRUE(rstr(712, relabelled, kCsetText));
    EXPECT_EQ(relabelled.getcset(), kCsetText);
    str15 cut;
    rstr(31020, cut);
    EXPECT_EQ(cut.length(), 15) << "cut to the string's maximum";
}

} // namespace
