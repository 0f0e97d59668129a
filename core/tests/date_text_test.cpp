// Date formats, formatting and parsing, and the name table, under the
// default English (United States) locale and under German, whose dates are
// written day first.

#include "date_test_support.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/strxxx.h"
#include "value_test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using valuetest::setText;
using valuetest::text;
using valuetest::utf8;

// Runs each test once per locale given at the end of the file. The fixture rebuilds the
// process-wide names and formats on entry and again on leaving, so a test may change them without
// affecting the next one.
class DateLocaleTest : public ::testing::TestWithParam<LCID> {
protected:
    void SetUp() override { DateLocaleFixture::enter(GetParam()); }
    void TearDown() override { DateLocaleFixture::leave(); }
    bool german() const { return GetParam() == kGerman; }
    // Rows carry both expected texts side by side; this takes the one for the locale of the
    // current run.
    const char* pick(const char* english, const char* inGerman) const { return german() ? inGerman : english; }
};

// For behaviour that needs one locale only; the expected texts can then hold English names
// directly.
class DateTest : public ::testing::Test {
protected:
    void SetUp() override { DateLocaleFixture::enter(kEnglishUs); }
    void TearDown() override { DateLocaleFixture::leave(); }
};

// Formats by the route callers take: the letters are compiled in a local string, which EXTdatestr
// then reads. The string is rewritten in place, so the format given by the test stays usable for
// its trace.
std::string formatted(const datestamptype& date, const char* format)
{
    str80 compiled;
    setText(compiled, format);
    EXTconvdfstr(compiled, qfalse);
    str255 out;
    EXTdatestr(date, compiled, out);
    return utf8(out);
}

// Parses with a format text that is compiled first, as callers do.
bool parsed(const char* input, qshort subtype, const char* format, datestamptype& out)
{
    // Both texts are copied into named strings because the calls take them by reference.
    str255 compiled = text(format);
    EXTconvdfstr(compiled, qfalse);
    str255 textIn = text(input);
    return EXTcheckdate(textIn, subtype, compiled, out) != 0;
}

// ---------------------------------------------------------------------------
// Formatting: one row per date code.

struct FormatCase {
    const char* format;
    const char* english;
    const char* german;
};

TEST_P(DateLocaleTest, FormatsEveryDateCode)
{
    // Sunday 29 February 2004, 13:05:07.09: day 60 of the year.
    const datestamptype leapDay = withHundredths(withSeconds(withTime(dateOnly(2004, 2, 29), 13, 5), 7), 9);
    // Each code stands alone first, then in combinations. The day of the year is 31 + 29 = 60,
    // padded to three digits, and 13 o'clock gives 1 for h with PM for A. The d suffix stays
    // English under German, while day and month names follow the locale.
    const FormatCase cases[] = {
        { "Y", "04", "04" },
        { "y", "2004", "2004" },
        { "C", "20", "20" },
        { "M", "02", "02" },
        { "m", "Feb", "Feb" },
        { "n", "February", "Februar" },
        { "D", "29", "29" },
        { "d", "29th", "29th" },
        { "W", "7", "7" },
        { "w", "Sunday", "Sonntag" },
        { "H", "13", "13" },
        { "h", "1", "1" },
        { "N", "05", "05" },
        { "S", "07", "07" },
        { "s", "09", "09" },
        { "A", "PM", "PM" }, // the German locale has no PM text: the resource answers
        { "V", "Sun", "So" },
        { "E", "060", "060" },
        { "G", "wy-10", "wy-10" },
        { "F", "wm-5", "wm-5" },
        { "D m Y", "29 Feb 04", "29 Feb 04" },
        { "w, d n y", "Sunday, 29th February 2004", "Sonntag, 29th Februar 2004" },
        { "y-M-D H:N:S.s", "2004-02-29 13:05:07.09", "2004-02-29 13:05:07.09" },
        { "h:N A", "1:05 PM", "1:05 PM" },
        { "D m CY  H:N", "29 Feb 2004  13:05", "29 Feb 2004  13:05" },
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatted(leapDay, c.format), pick(c.english, c.german));
    }

    // Friday 5 March 1999, 09:00: short months differ, D pads only beside M.
    const datestamptype march = withTime(dateOnly(1999, 3, 5), 0, 0);
    // Hour 0 shows as 12 AM on the twelve-hour clock. The day of the year is 31 + 28 + 5 = 64, one
    // less than the same date has in a leap year.
    const FormatCase marchCases[] = {
        { "m", "Mar", "Mrz" },
        { "n", "March", "M\xC3\xA4rz" },
        { "D", "5", "5" },
        { "D M", "05 03", "05 03" },
        { "d", "5th", "5th" },
        { "V w W", "Fri Friday 5", "Fr Freitag 5" },
        { "h A", "12 AM", "12 AM" },
        { "E G F", "064 wy-10 wm-1", "064 wy-10 wm-1" },
    };
    for (const FormatCase& c : marchCases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatted(march, c.format), pick(c.english, c.german));
    }
}

TEST_P(DateLocaleTest, ProcessWideFormatsFollowTheLocaleOrder)
{
    struct Case {
        // 0 and 2 share the date format, and 3 and 255 share the date-and-time format. 6 and 7
        // keep one order in both locales, and 8 answers with the date format.
        qshort subtype;
        const char* english;
        const char* german;
    } cases[] = {
        { 0, "m D Y", "D m Y" },
        { 2, "m D Y", "D m Y" },
        { 3, "m D Y  H:N:S", "D m Y  H:N:S" },
        { 255, "m D Y  H:N:S", "D m Y  H:N:S" },
        { 6, "H:N", "H:N" },
        { 7, "D m CY  H:N", "D m CY  H:N" },
        { 8, "m D Y", "D m Y" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtype);
        // The format is copied first, because EXTconvdfstr rewrites the string it is given and the
        // process-wide format must stay compiled.
        str80 format(dateFormatOfSubtype(c.subtype));
        EXTconvdfstr(format, qtrue);
        EXPECT_EQ(utf8(format), pick(c.english, c.german));
    }
    EXPECT_EQ(localeMonthFirst(), !german());
}

TEST_P(DateLocaleTest, EveryProcessWideFormatReadsBackWhatItWrites)
{
    // The stamps cover a leap day, midnight at the end of a year and the last second of a day.
    // Their years also survive formats that show two digits: 04, 99 and 10 read back as 2004, 1999
    // and 2010.
    const datestamptype stamps[] = {
        withSeconds(withTime(dateOnly(2004, 2, 29), 13, 5), 7),
        withSeconds(withTime(dateOnly(1999, 12, 31), 0, 0), 0),
        withSeconds(withTime(dateOnly(2010, 1, 1), 23, 59), 59),
    };
    for (qshort subtype : { 1, 4, 6, 7 }) {
        for (const datestamptype& stamp : stamps) {
            // A text can give back only what its format shows, so the expected stamp is cut down
            // in the same way; subtype 7, for example, has no seconds.
            datestamptype expected = stamp;
            datestampKeepParts(expected, subtype);
            str255 out;
            EXTdatestr(stamp, dateFormatOfSubtype(subtype), out);
            SCOPED_TRACE(utf8(out));
            datestamptype back = {};
            // An ASSERT, since comparing the stamp says nothing once the text was refused.
            ASSERT_TRUE(EXTcheckdate(out, subtype, dateFormatOfSubtype(subtype), back));
            // datestampKeepParts clears the date flag but leaves month and day in their fields.
            // The text "13:05" cannot carry those, so the expected stamp is built afresh.
            if (subtype == 6)
                expected = timeOnly(stamp.hour, stamp.minute); // the date is neither shown nor read
            EXPECT_EQ(back, expected);
        }
    }
}

// ---------------------------------------------------------------------------
// Parsing.

struct ParseCase {
    const char* format;
    qshort subtype;
    const char* english; // the text under each locale (names differ)
    const char* german;
    bool ok;
    // Also compared when parsing fails: a refused text must leave an empty stamp, not the parts
    // read so far.
    datestamptype expected;
};

// The rows group by rule. Two-digit years depend on a pivot: with 1950 in the format, 49 gives
// 2049 and 50 gives 1950; with none, subtype 4 uses 1980, so 79 gives 2079. Subtypes 0 to 2
// differ: 99 is 1999 for subtype 0 but 2099 for subtype 2. Parts the text leaves out come from
// today if the format has them, so "15" is 15 June 2010, whereas a year that the format itself
// lacks becomes 0. An empty text is accepted and gives an empty stamp.
TEST_P(DateLocaleTest, ParsesDatesAndTimes)
{
    // Today is Sunday 20 June 2010 (the fixture's clock).
    const ParseCase cases[] = {
        { "D m Y", 0, "5/3/99", "5.3.99", true, dateOnly(1999, 3, 5) },
        { "D m Y", 2, "5/3/99", "5.3.99", true, dateOnly(2099, 3, 5) },
        { "D m Y", 1, "5/3/85", "5.3.85", true, dateOnly(1985, 3, 5) },
        { "D m Y", 1, "5/3/05", "5.3.05", true, dateOnly(2005, 3, 5) },
        { "D m Y", 0, "31/2/2004", "31.2.2004", false, {} },
        { "D m Y", 0, "29/2/2004", "29.2.2004", true, dateOnly(2004, 2, 29) },
        { "D m Y", 0, "5 Mar 1999", "5 Mrz 1999", true, dateOnly(1999, 3, 5) },
        { "D m Y", 0, "5 march 1999", "5 m\xC3\xA4rz 1999", true, dateOnly(1999, 3, 5) },
        { "m D Y", 0, "3/5/99", "3/5/99", true, dateOnly(1999, 3, 5) },
        { "m D Y", 0, "Mar 5, 1999", "Mrz 5, 1999", true, dateOnly(1999, 3, 5) },
        { "D M Y", 0, "05031999", "05031999", true, dateOnly(1999, 3, 5) },
        { "Y M D", 0, "990305", "990305", true, dateOnly(1999, 3, 5) }, // six digits: not a four-digit year
        { "D M", 0, "0503", "0503", true, dateOnly(0, 3, 5) }, // no year in the format: 0
        { "D m Y", 0, "15", "15", true, dateOnly(2010, 6, 15) }, // month and year of today
        { "Y M D", 0, "15", "15", true, dateOnly(2010, 6, 15) }, // a lone year is the day
        { "m D Y", 0, "3", "3", true, dateOnly(2010, 6, 3) }, // a lone month number is the day
        { "D m Y", 0, "abc", "abc", false, {} },
        { "D m Y", 0, "40 50 60", "40 50 60", false, {} }, // left-over numbers and missing parts
        { "D m Y", 0, "", "", true, {} }, { "H:N A", 6, "10:15 PM", "10:15 PM", true, timeOnly(22, 15) },
        { "H:N A", 6, "12:30 am", "12:30 am", true, timeOnly(0, 30) }, { "H:N", 6, "7", "7", true, timeOnly(7, 0) },
        { "D m Y H:N:S", 0, "5/3/99 10:15:30", "5.3.99 10:15:30", true,
            withSeconds(withTime(dateOnly(1999, 3, 5), 10, 15), 30) },
        { "D m Y H:N:S.s", 0, "5/3/99 10:15:30.25", "5.3.99 10:15:30,25", true,
            withHundredths(withSeconds(withTime(dateOnly(1999, 3, 5), 10, 15), 30), 25) },
        { "E y", 0, "060 2004", "060 2004", true, dateOnly(2004, 2, 29) }, // day of the year
        { "E", 0, "060", "060", true, dateOnly(2010, 3, 1) }, // in the current year
        { "D m y G", 0, "29 Feb 2004 wy-10", "29 Feb 2004 wy-10", true, dateOnly(2004, 2, 29) },
        { "D m y F", 0, "29 Feb 2004 wm-5", "29 Feb 2004 wm-5", true, dateOnly(2004, 2, 29) },
        { "D m Y 1950", 4, "5/3/49", "5.3.49", true, dateOnly(2049, 3, 5) }, // the format's pivot year
        { "D m Y 1950", 4, "5/3/50", "5.3.50", true, dateOnly(1950, 3, 5) },
        { "D m Y", 4, "5/3/79", "5.3.79", true, dateOnly(2079, 3, 5) }, // no pivot year: 1980
    };
    for (const ParseCase& c : cases) {
        const char* input = pick(c.english, c.german);
        SCOPED_TRACE(::testing::Message() << c.format << " [" << input << "] subtype " << c.subtype);
        // Filled with unrelated values, so that any field the parser fails to set or clear shows
        // up in the comparison.
        datestamptype out = withTime(dateOnly(1, 2, 3), 4, 5);
        EXPECT_EQ(parsed(input, c.subtype, c.format, out), c.ok);
        EXPECT_EQ(out, c.expected);
    }
}

// The parsed helper compiles the format beforehand; here the plain letters go straight to
// EXTcheckdate and must give the same date.
TEST_F(DateTest, ParsingAcceptsAFormatThatIsNotCompiled)
{
    str255 format = text("D m Y");
    str255 input = text("5/3/99");
    datestamptype out = {};
    EXPECT_TRUE(EXTcheckdate(input, 0, format, out));
    EXPECT_EQ(out, dateOnly(1999, 3, 5));
    EXPECT_EQ(utf8(format), "D m Y"); // the caller's text is not changed
}

// ---------------------------------------------------------------------------
// Formatting edge cases.

TEST_F(DateTest, OrdinalSuffixes)
{
    // The last digit picks the suffix except for 11, 12 and 13, which take "th": 11 gives 11th,
    // but 21 gives 21st.
    const struct {
        int day;
        const char* text;
    } cases[] = { { 1, "1st" }, { 2, "2nd" }, { 3, "3rd" }, { 4, "4th" }, { 11, "11th" }, { 12, "12th" },
        { 13, "13th" }, { 21, "21st" }, { 22, "22nd" }, { 23, "23rd" }, { 30, "30th" }, { 31, "31st" } };
    for (const auto& c : cases)
        EXPECT_EQ(formatted(dateOnly(2004, 1, c.day), "d"), c.text);
}

TEST_F(DateTest, MissingPartsShowPlaceholders)
{
    // Without a date the date codes show zeros, but only when some other
    // part is present; a stamp with nothing present gives no text.
    EXPECT_EQ(formatted(timeOnly(10, 15), "D m Y"), "00 000 00");
    // The zeros keep the width of each code: two for the day, three for the short month name and
    // two for the year.
    EXPECT_EQ(formatted(timeOnly(10, 15), "D m Y H:N"), "00 000 00 10:15");
    EXPECT_EQ(formatted(datestamptype {}, "D m Y"), "");
    EXPECT_EQ(formatted(datestamptype {}, "H:N"), "");
    // Without a time, hours and minutes are 0; seconds and hundredths too
    // when their flags are clear, whatever the fields hold.
    datestamptype date = dateOnly(2004, 2, 29);
    date.hour = 13;
    date.second = 7;
    // The hour field holds 13, but the time flag is clear, so the hour counts as 0, which h and A
    // show as 12 AM.
    EXPECT_EQ(formatted(date, "H:N:S.s h A"), "00:00:00.00 12 AM");
    // An incomplete date has no week or day of the year.
    datestamptype noDay = timeOnly(1, 2);
    // The question marks keep the usual width: two for a week of the year, one for a week of the
    // month and three for a day of the year.
    EXPECT_EQ(formatted(noDay, "G F E"), "wy-?? wm-? ???");
}

TEST_F(DateTest, TrailingPivotYearIsNotShown)
{
    // The blanks before the pivot year go with it, so the text ends right after the 99.
    EXPECT_EQ(formatted(dateOnly(1999, 3, 5), "D m Y  1950"), "5 Mar 99");
    // Four digits that come from a code are kept; only those written in the format itself count as
    // a pivot year.
    EXPECT_EQ(formatted(dateOnly(1999, 3, 5), "y"), "1999");
}

// ---------------------------------------------------------------------------
// Compiling formats.

TEST_F(DateTest, CompilingReplacesLettersAndAppendsMaskAndFlag)
{
    struct Case {
        const char* format;
        // Tells which parts the codes need. A weekday needs the whole date, so W alone gives the
        // full date mask, while A adds nothing.
        qbyte mask;
    } cases[] = {
        { "D m Y", kDatePartsDate },
        { "H:N", kDatePartHours | kDatePartMinutes },
        { "S.s", kDatePartSeconds | kDatePartHundredths },
        { "W", kDatePartsDate },
        { "A", 0 },
        { "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        str80 format;
        setText(format, c.format);
        EXTconvdfstr(format, qfalse);
        qshort length = format.length();
        // Two characters are added whatever the format, even an empty one. The length is asserted
        // first because the next checks index from the end.
        ASSERT_EQ(length, static_cast<qshort>(std::string(c.format).size() + 2));
        // Strings count from 1, so this is the last character: the flag that marks a compiled
        // format. The mask stands just before it.
        EXPECT_EQ(format[length], 1u);
        EXPECT_EQ(format[static_cast<qshort>(length - 1)], c.mask);
        EXPECT_EQ(dateFormatMask(format), c.mask);
        // Compiling again changes nothing; turning back gives the text.
        EXTconvdfstr(format, qfalse);
        // Without the flag check a second call would append another mask and flag and the length
        // would grow by 2.
        EXPECT_EQ(format.length(), length);
        EXTconvdfstr(format, qtrue);
        EXPECT_EQ(utf8(format), c.format);
        // Turning back a text that is already plain must leave it alone, so callers need not know
        // which form they hold.
        EXTconvdfstr(format, qtrue);
        EXPECT_EQ(utf8(format), c.format);
    }
    str80 compiled;
    setText(compiled, "D m Y");
    EXTconvdfstr(compiled, qfalse);
    // Blanks stay as they are and each letter is replaced by one code, so five characters plus
    // mask and flag make seven.
    const qchar expected[] = { kDateCodeDay, ' ', kDateCodeMonthShort, ' ', kDateCodeYear2, kDatePartsDate, 1 };
    ASSERT_EQ(compiled.length(), 7);
    for (qshort i = 0; i < 7; ++i)
        EXPECT_EQ(compiled[static_cast<qshort>(i + 1)], expected[i]);
}

TEST_F(DateTest, CompilingCutsLongFormatsTo70Characters)
{
    // 70 of the 100 dots are kept, and the mask and flag bring the length to 72.
    str255 format = text(std::string(100, '.').c_str());
    EXTconvdfstr(format, qfalse);
    EXPECT_EQ(format.length(), 72);
    // A short string keeps room for the mask and the flag.
    str15 small;
    // These 15 characters fill the string completely, so compiling has to drop two of them to fit
    // the mask and the flag.
    setText(small, "D m Y D m Y D m");
    EXTconvdfstr(small, qfalse);
    EXPECT_EQ(small.length(), 15);
    EXPECT_EQ(small[15], 1u);
}

// ---------------------------------------------------------------------------
// The name table.

TEST_P(DateLocaleTest, NameTableEntries)
{
    struct Case {
        // Names lie in runs, each starting with Monday or January: short days from 13, full days
        // from 20, short months from 27, full months from 39. March is the third month, so its
        // full name is 39 + 2 = 41.
        qshort entry;
        // Nonzero drops the ampersand and raises the case, turning "&Yes" into "YES".
        qbyte clean;
        const char* english;
        const char* german;
    } cases[] = {
        { 7, 1, "YES", "YES" },
        { 8, 1, "NO", "NO" },
        { 7, 0, "&Yes", "&Yes" },
        { 9, 0, "OK", "OK" },
        { 10, 0, "Cancel", "Cancel" },
        { 11, 0, "True", "True" },
        { 12, 1, "False", "False" }, // only yes and no are cleaned
        { 13, 0, "Mon", "Mo" },
        { 19, 0, "Sun", "So" },
        { 20, 0, "Monday", "Montag" },
        { 26, 0, "Sunday", "Sonntag" },
        { 27, 0, "Jan", "Jan" },
        { 29, 0, "Mar", "Mrz" },
        { 38, 0, "Dec", "Dez" },
        { 39, 0, "January", "Januar" },
        { 41, 0, "March", "M\xC3\xA4rz" },
        { 50, 0, "December", "Dezember" },
        { 51, 0, "AM", "AM" },
        { 52, 0, "PM", "PM" },
        { 53, 0, "On", "On" },
        { 54, 0, "Off", "Off" },
        { 0, 0, "", "" },
        { 1, 0, "", "" },
        { 55, 0, "", "" },
        { 58, 0, "", "" },
        { 59, 0, "", "" },
        { -3, 0, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // The string starts with a text, so entries without a name, such as 0, 55 or -3, must
        // empty it rather than leave it alone.
        str255 out = text("stale");
        EXTlocReadDataItem(c.entry, out, kCsetStandard, c.clean);
        EXPECT_EQ(utf8(out), pick(c.english, c.german));
        EXPECT_EQ(out.getcset(), kCsetStandard);
    }
}

TEST_P(DateLocaleTest, DecimalPointAndSeparatorOfTheLocale)
{
    qulong point = 0;
    qulong separator = 0;
    // The decimal point comes first, then the separator; German swaps the two characters, so a
    // mix-up of the arguments would show in both runs.
    EXTgetDpchAndCoch(point, separator);
    EXPECT_EQ(point, german() ? qulong(',') : qulong('.'));
    EXPECT_EQ(separator, german() ? qulong('.') : qulong(','));
}

TEST_F(DateTest, ResourceNamesAnswerWithoutTheLocale)
{
    // With the table empty the names come from the resource, whose short months are in capitals,
    // so "JAN" instead of "Jan" shows which source answered. Leaving the fixture builds the table
    // again for later tests.
    dateNameTable::clear();
    str31 out;
    EXTlocReadDataItem(27, out, kCsetNeutral, 0);
    EXPECT_EQ(utf8(out), "JAN");
    // The result carries the set asked for, here another one than in the calls that follow.
    EXPECT_EQ(out.getcset(), kCsetNeutral);
    EXTlocReadDataItem(38, out, kCsetStandard, 0);
    EXPECT_EQ(utf8(out), "DEC");
    EXTlocReadDataItem(13, out, kCsetStandard, 0);
    EXPECT_EQ(utf8(out), "Mon");
    // Month names from resource 702 take part in formatting and parsing.
    EXPECT_EQ(formatted(dateOnly(2004, 2, 29), "D m Y"), "29 FEB 04");
    datestamptype parsedDate = {};
    // The input is in lower case and the resource name in capitals, so matching must ignore case
    // here as well.
    EXPECT_TRUE(parsed("29 feb 2004", 0, "D m Y", parsedDate));
    EXPECT_EQ(parsedDate, dateOnly(2004, 2, 29));
}

// Each TEST_P above runs once for each of these locales; a further locale would also need its own
// texts in the rows, since pick knows only two.
INSTANTIATE_TEST_SUITE_P(
    Locales, DateLocaleTest, ::testing::Values(kEnglishUs, kGerman), [](const ::testing::TestParamInfo<LCID>& param) {
        // Test names may hold only letters, digits and underscores, so the locales are spelled
        // without blanks or hyphens.
        return param.param == kGerman ? std::string("German") : std::string("EnglishUS");
    });

} // namespace
