/*
 * Checks comparison, case change, set rules and conversion of character runs, each passed with the
 * number of its set. Texts become qchar runs through chars, and compareTexts turns two of them
 * into one csetCompare call, which the first test makes with and without the locale flag. The
 * ASCII case test takes the system's own mapping as its reference. The last test reads tables
 * shared by the whole process, so its check before csetInitTables needs them not to be loaded yet.
 */
#include "tulbmain/cset.h"

#include "value_test_text.h"

#include "vx/win_locale.h"

#include <gtest/gtest.h>

namespace {

using valuetest::chars;

// A run from chars has one element more than its text, so size() - 1 is the length passed, and an
// empty text gives length 0.
qshort compareTexts(qbyte setA, const char* a, qbyte setB, const char* b, qbool locale)
{
    const auto runA = chars(a);
    const auto runB = chars(b);
    return csetCompare(setA, runA.data(), static_cast<qlong>(runA.size() - 1), setB, runB.data(),
        static_cast<qlong>(runB.size() - 1), locale);
}

TEST(Cset, CompareWithAndWithoutTheLocaleFlag)
{
    // Without the flag the character codes decide: 'a' (0x61) is above 'A' (0x41), so abc against
    // ABD gives 1. With it the order is alphabetical and ignores case: c comes before D, which
    // gives -1, and abc equals ABC.
    const struct {
        qbyte setA;
        const char* a;
        qbyte setB;
        const char* b;
        qshort plain;
        qshort locale;
    } cases[] = {
        { 2, "abc", 3, "ABD", 1, -1 },
        { 2, "abc", 2, "ABC", 1, 0 },
        { 2, "B", 2, "a", -1, 1 },
        { 1, "b", 2, "a", 1, 1 },
        { 2, "abc", 2, "abcd", -1, -1 },
        { 2, "", 2, "", 0, 0 },
        { 2, "", 2, "x", -1, -1 },
        { 2, "x", 2, "", 1, 1 },
        { 3, "\u00e9", 1, "f", 1, -1 },
        // Outside the text sets the locale flag has no effect.
        { 0, "B", 0, "a", -1, -1 },
        { 5, "b", 3, "A", 1, 1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareTexts(c.setA, c.a, c.setB, c.b, qfalse), c.plain) << c.a << " / " << c.b;
        EXPECT_EQ(compareTexts(c.setA, c.a, c.setB, c.b, qtrue), c.locale) << c.a << " / " << c.b;
    }
}

TEST(Cset, CaseChangesOnlyTextSets)
{
    auto run = chars("abc\u00e9");
    EXPECT_FALSE(csetChangeCase(0, run.data(), 4, qtrue));
    EXPECT_EQ(run[0], qchar('a'));
    // The result tells whether the set is a text set, not whether a character changed: with length
    // 0, set 4 gives false and set 2 gives true.
    EXPECT_TRUE(csetChangeCase(4, run.data(), 0, qtrue) == false);
    EXPECT_TRUE(csetChangeCase(2, run.data(), 0, qtrue)) << "an empty run";
    EXPECT_TRUE(csetChangeCase(3, run.data(), 4, qtrue));
    EXPECT_EQ(valuetest::utf8(run.data(), 4), "ABC\u00c9");
    EXPECT_EQ(csetCharCase(1, 'Q', qfalse), qchar('q'));
    EXPECT_EQ(csetCharCase(9, 'Q', qfalse), qchar('Q'));

    qchar target[8] = {};
    // The call with set 3 left run in upper case, so lowering it has a visible effect.
    EXPECT_EQ(localeChangeCase(run.data(), target, 2, qfalse), 2);
    EXPECT_EQ(target[0], qchar('a'));
    EXPECT_EQ(target[2], 0u) << "at most length characters are written";
}

TEST(Cset, AsciiRunsChangeCaseAsTheSystemDoes)
{
    // Every ASCII character, alone in a run and inside a run that also
    // holds a character outside ASCII, against the system's own mapping.
    for (const qbool upper : { qtrue, qfalse }) {
        for (qchar ch = 0; ch < 0x80; ++ch) {
            char16_t expected = static_cast<char16_t>(ch);
            if (upper)
                CharUpperBuffW(&expected, 1);
            else
                CharLowerBuffW(&expected, 1);
            qchar alone = 0;
            EXPECT_EQ(localeChangeCase(&ch, &alone, 1, upper), 1);
            EXPECT_EQ(alone, qchar(expected)) << ch << (upper ? " upper" : " lower");
            // The second character is picked so that it changes in either direction: E9 to C9 when
            // raising, C9 to E9 when lowering.
            const qchar mixed[] = { ch, upper ? qchar(0xE9) : qchar(0xC9) };
            qchar changed[2] = {};
            EXPECT_EQ(localeChangeCase(mixed, changed, 2, upper), 2);
            EXPECT_EQ(changed[0], qchar(expected)) << ch << (upper ? " upper" : " lower");
            EXPECT_EQ(changed[1], upper ? qchar(0xC9) : qchar(0xE9));
        }
    }
}

TEST(Cset, SetsAndConversion)
{
    EXPECT_FALSE(csetIsText(0));
    EXPECT_TRUE(csetIsText(1));
    EXPECT_TRUE(csetIsText(3));
    EXPECT_FALSE(csetIsText(4));
    EXPECT_TRUE(csetYields(1, 3));
    EXPECT_FALSE(csetYields(3, 1));
    const auto run = chars("xy");
    const qchar* result = nullptr;
    qlong length = 0;
    EXPECT_TRUE(csetConvertRun(3, run.data(), 2, 1, result, length));
    // The input pointer itself comes back, so here the result lives only as long as run.
    EXPECT_EQ(result, run.data());
    EXPECT_EQ(length, 2);
}

TEST(Cset, ConversionTablesComeFromTheLibraryResource)
{
    EXPECT_EQ(csetToAnsiTable()[0x80], 0x80) << "identity before loading";
    EXPECT_EQ(csetInitTables(), 0);
    EXPECT_EQ(csetToAnsiTable()[0x41], 0x41);
    EXPECT_EQ(csetToAnsiTable()[0x80], 0xC4) << "A with diaeresis";
    EXPECT_EQ(csetToAnsiTable()[0xDB], 0x80) << "the euro sign";
    EXPECT_EQ(csetFromAnsiTable()[0xC4], 0x80);
    EXPECT_EQ(csetFromAnsiTable()[0x80], 0xDB);
}

} // namespace
