// Day numbers, calendar rules and the conversion between dates and numbers.

#include "date_test_support.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/strxxx.h"
#include "value_test_text.h"

#include <gtest/gtest.h>

namespace {

// The locale is fixed because some tests exchange or read the process-wide formats, whose order of
// parts follows it. Leaving also puts back the real clock, which matters after the test that
// changes the time zone.
class DateCalendarTest : public ::testing::Test {
protected:
    void SetUp() override { DateLocaleFixture::enter(kEnglishUs); }
    void TearDown() override { DateLocaleFixture::leave(); }
};

struct DayNumberCase {
    int year, month, day;
    qlong dayNumber;
    // In the rows below this is the day number modulo 7, taken as non-negative, plus 1: 37680
    // leaves 6, so 29 February 2004 is 7.
    qshort dayOfWeek; // 1 Monday .. 7 Sunday
};

TEST_F(DateCalendarTest, DayNumbersBothWays)
{
    const DayNumberCase cases[] = {
        { 1901, 1, 1, 1, 2 }, // day 1; a Tuesday
        { 1900, 12, 31, 0, 1 },
        { 2003, 1, 6, 37261, 1 }, // a Monday
        { 2004, 2, 29, 37680, 7 },
        { 2000, 3, 1, 36220, 3 }, // after a leap day of a year divisible by 400
        { 1600, 3, 1, -109877, 3 },
        { 1, 1, 1, -693959, 1 },
        { 9999, 12, 31, 2958099, 5 },
    };
    for (const DayNumberCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
        datestamptype date = dateOnly(c.year, c.month, c.day);
        EXPECT_EQ(dateToDayNumber(date), c.dayNumber);
        EXPECT_EQ(dateDayOfWeek(date), c.dayOfWeek);
        datestamptype back = {};
        dateFromDayNumber(c.dayNumber, back);
        // The comparison covers the four part flags too, so the result must have a date and no
        // time.
        EXPECT_EQ(back, date);
    }
}

TEST_F(DateCalendarTest, DayNumberRoundTripsOverCenturies)
{
    // Every 37th day from year -400 to year 9999, across all leap rules.
    for (qlong dayNumber = -840000; dayNumber <= 2958099; dayNumber += 37) {
        datestamptype date = {};
        dateFromDayNumber(dayNumber, date);
        // The day's range is checked before the round trip, since a day outside its month could
        // still convert back to the same number.
        ASSERT_GE(date.day, 1);
        ASSERT_LE(date.day, daysInMonth(date.year, date.month)) << dayNumber;
        ASSERT_EQ(dateToDayNumber(date), dayNumber);
    }
}

TEST_F(DateCalendarTest, DayNumberLimitsAndMissingDates)
{
    datestamptype date = dateOnly(2004, 2, 29);
    date.hasDate = qfalse;
    // A clear date flag or a month of 0 is each enough to leave a stamp without a day number.
    EXPECT_EQ(dateToDayNumber(date), kDateNoDayNumber);
    EXPECT_EQ(dateToDayNumber(dateOnly(2004, 0, 29)), kDateNoDayNumber);

    // The stamp starts filled, so the first call has to clear it. The two limits differ: too low a
    // number gives an empty stamp, too high a one the last day of year 9999.
    datestamptype out = dateOnly(2004, 2, 29);
    dateFromDayNumber(-10000000, out);
    EXPECT_EQ(out, datestamptype {});
    dateFromDayNumber(10000000, out);
    EXPECT_EQ(out, dateOnly(9999, 12, 31));
}

TEST_F(DateCalendarTest, MonthLengthsAndDaysOfYear)
{
    EXPECT_EQ(daysInMonth(2004, 2), 29);
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(daysInMonth(2003, 2), 28);
    EXPECT_EQ(daysInMonth(2003, 4), 30);
    EXPECT_EQ(daysInMonth(2003, 13), 0);

    EXPECT_EQ(dateDayOfYear(dateOnly(2004, 2, 29)), 60);
    EXPECT_EQ(dateDayOfYear(dateOnly(2004, 12, 31)), 366);
    EXPECT_EQ(dateDayOfYear(dateOnly(2003, 12, 31)), 365);

    datestamptype date = dateOnly(2004, 1, 1);
    // January and February hold 60 days in 2004 but 59 in 2003, so day 60 is 29 February in one
    // year and 1 March in the other.
    EXPECT_TRUE(dateFromDayOfYear(2004, 60, date));
    EXPECT_EQ(date, dateOnly(2004, 2, 29));
    EXPECT_TRUE(dateFromDayOfYear(2003, 60, date));
    EXPECT_EQ(date, dateOnly(2004, 3, 1));
    // Refused days, here 366 in a year of 365 and 0, must leave the stamp as it was.
    EXPECT_FALSE(dateFromDayOfYear(2003, 366, date));
    EXPECT_FALSE(dateFromDayOfYear(2003, 0, date));
    EXPECT_EQ(date, dateOnly(2004, 3, 1));
}

TEST_F(DateCalendarTest, WeeksOfYearAndMonth)
{
    // 2004: the first week ends before day of year 3 (e = 3), and later
    // weeks count one more.
    EXPECT_EQ(dateWeekOfYear(dateOnly(2004, 1, 2)), 1);
    EXPECT_EQ(dateWeekOfYear(dateOnly(2004, 1, 3)), 2);
    // The expected weeks fit (day of year - e) / 7 + 2, rounded down: 1 February is day 32, and 29
    // / 7 gives 4, so week 6.
    EXPECT_EQ(dateWeekOfYear(dateOnly(2004, 2, 1)), 6);
    EXPECT_EQ(dateWeekOfYear(dateOnly(2004, 2, 29)), 10);
    // The first of the month lies in week 6 and the 29th in week 10, which agrees with 10 - 6 + 1
    // = 5.
    EXPECT_EQ(dateWeekOfMonth(dateOnly(2004, 2, 29)), 5);
    EXPECT_EQ(dateWeekOfMonth(dateOnly(2004, 2, 1)), 1);
    // 2007: e is 7, so no extra week is counted.
    EXPECT_EQ(dateWeekOfYear(dateOnly(2007, 1, 6)), 1);
    EXPECT_EQ(dateWeekOfYear(dateOnly(2007, 1, 7)), 1);
    EXPECT_EQ(dateWeekOfYear(dateOnly(2007, 1, 14)), 2);
}

TEST_F(DateCalendarTest, NowReadsThePlatformClock)
{
    datestamptype now = {};
    dateNow(now);
    EXPECT_EQ(now, withSeconds(withTime(dateOnly(2010, 6, 20), 12, 0), 0));
    // The offset is in minutes and is subtracted from UTC: 12:00 less -120 minutes is 14:00.
    vxClockSetTimeZone(-120, u"CEST");
    dateNow(now);
    EXPECT_EQ(now.hour, 14);
}

// Each subtype's format decides the unit of the number: its lowest part.
struct NumberCase {
    const char* format; // exchanged into subtype 0
    datestamptype date;
    // Counts the smallest unit the format shows: 13:05 under H:N is 13 * 60 + 5 = 785.
    double number;
    datestamptype back; // the date the number gives
};

TEST_F(DateCalendarTest, DatesToNumbersAndBack)
{
    const qlong leapDay = 37680; // 29 February 2004
    const datestamptype full = withHundredths(withSeconds(withTime(dateOnly(2004, 2, 29), 13, 5), 7), 9);
    // Months count from 0 within the year, so February 2004 under "m y" is 2004 * 12 + 1. Parts
    // smaller than the unit are lost, which is why that row reads back as the first of the month.
    const NumberCase cases[] = {
        { "D m Y", full, double(leapDay), dateOnly(2004, 2, 29) },
        { "D m Y H", full, leapDay * 24.0 + 13, withTime(dateOnly(2004, 2, 29), 13, 0) },
        { "D m Y H:N", full, leapDay * 1440.0 + 785, withTime(dateOnly(2004, 2, 29), 13, 5) },
        { "D m Y H:N:S", full, leapDay * 86400.0 + 785 * 60 + 7,
            withSeconds(withTime(dateOnly(2004, 2, 29), 13, 5), 7) },
        // Beyond 32 bits: hundredths of a day number.
        { "D m Y H:N:S.s", full, leapDay * 8640000.0 + (785 * 60 + 7) * 100 + 9, full },
        { "H:N", full, 785, timeOnly(13, 5) },
        { "m y", full, 2004 * 12 + 1, dateOnly(2004, 2, 1) },
        { "y", full, 2004, dateOnly(2004, 1, 1) },
        // No date: nothing but the time counts, and reads back as day 0.
        { "D m Y H:N", timeOnly(13, 5), 785, withTime(dateOnly(1900, 12, 31), 13, 5) },
        { "m y", timeOnly(13, 5), 0, dateOnly(0, 1, 1) },
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.format);
        str80 format;
        valuetest::setText(format, c.format);
        // Puts the row's format in place for subtype 0 and takes the former one into the string;
        // the same call at the end of the loop undoes this. The checks between are EXPECTs, so a
        // failed one does not skip that step.
        dateExchangeFormat(format, 0);
        EXPECT_DOUBLE_EQ(dateToNumber(c.date, 0), c.number);
        datestamptype back = {};
        dateFromNumber(c.number, 0, back);
        EXPECT_EQ(back, c.back);
        dateExchangeFormat(format, 0);
    }
}

TEST_F(DateCalendarTest, NumbersCarryNegativeRemainders)
{
    datestamptype back = {};
    // Subtype 6 counts minutes: -1 is one minute before midnight.
    dateFromNumber(-1, 6, back);
    // -1 wraps to 1439, which is 23 * 60 + 59. Whole days are dropped, as in the next case, where
    // 1470 minutes leave 30.
    EXPECT_EQ(back, timeOnly(23, 59));
    dateFromNumber(24 * 60 + 30, 6, back);
    EXPECT_EQ(back, timeOnly(0, 30));
    // Months before year 0 and years beyond 9999.
    str80 format;
    valuetest::setText(format, "m y");
    dateExchangeFormat(format, 0);
    dateFromNumber(-1, 0, back);
    // The division rounds down: -1 is year -1 with month index 11, December.
    EXPECT_EQ(back, dateOnly(-1, 12, 1));
    dateFromNumber(12 * 12000.0, 0, back);
    // The number stands for January of year 12000; only the year is held at its limit.
    EXPECT_EQ(back, dateOnly(9999, 1, 1));
    dateExchangeFormat(format, 0);
}

TEST_F(DateCalendarTest, ExchangingAFormatTwiceGivesItBack)
{
    str80 format;
    valuetest::setText(format, "y-M-D");
    dateExchangeFormat(format, 1); // the date group, 0 to 2
    // Turning back makes the comparison independent of whether the format came back compiled,
    // since plain letters pass unchanged.
    EXTconvdfstr(format, qtrue);
    EXPECT_EQ(valuetest::utf8(format), "m D Y");
    EXPECT_EQ(dateFormatMask(dateFormatOfSubtype(2)), kDatePartsDate);
    str80 out;
    EXTdatestr(dateOnly(2004, 2, 29), dateFormatOfSubtype(0), out);
    EXPECT_EQ(valuetest::utf8(out), "2004-02-29");
    // Subtypes 1 and 2 share one format, so an exchange through 2 undoes the one made through 1.
    dateExchangeFormat(format, 2);
    EXTconvdfstr(format, qtrue);
    EXPECT_EQ(valuetest::utf8(format), "y-M-D");

    // Subtypes outside 0-7 exchange the date-and-time format.
    valuetest::setText(format, "H");
    dateExchangeFormat(format, 9);
    EXPECT_EQ(dateFormatMask(dateFormatOfSubtype(4)), kDatePartHours);
    dateExchangeFormat(format, 3);
    EXTconvdfstr(format, qtrue);
    EXPECT_EQ(valuetest::utf8(format), "H");
}

TEST_F(DateCalendarTest, KeepingTheFormatsParts)
{
    const datestamptype full = withHundredths(withSeconds(withTime(dateOnly(2004, 2, 29), 13, 5), 7), 9);
    struct Case {
        qbyte mask;
        // A dropped day becomes 1 and a dropped year becomes 0 while the date flag stays; the flag
        // goes only when the mask holds no date part.
        datestamptype kept;
    } cases[] = {
        { kDatePartsDate, dateOnly(2004, 2, 29) },
        { kDatePartsDate | kDatePartHours | kDatePartMinutes, withTime(dateOnly(2004, 2, 29), 13, 5) },
        { kDatePartHours | kDatePartMinutes,
            [] {
                datestamptype d = timeOnly(13, 5);
                d.month = 2;
                d.day = 29; // the date flag goes; month and day stay as they were
                return d;
            }() },
        { kDatePartMonth | kDatePartYear, dateOnly(2004, 2, 1) },
        { kDatePartDay | kDatePartMonth, dateOnly(0, 2, 29) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mask));
        datestamptype date = full;
        datestampKeepPartsByMask(date, c.mask);
        EXPECT_EQ(date, c.kept);
    }
    datestamptype date = full;
    datestampKeepParts(date, 6); // "H:N"
    EXPECT_FALSE(date.hasDate);
    EXPECT_EQ(date.year, 0);
    EXPECT_TRUE(date.hasTime);
    EXPECT_FALSE(date.hasSeconds);
}

} // namespace
