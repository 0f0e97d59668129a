/*
 * Does the calendar arithmetic for date stamps and converts them to and from plain numbers. Whole
 * dates go through a day number in which 1 is 1 January 1901. For the number conversions a part
 * mask, given directly or taken from the format of a subtype, decides the unit: the finest part in
 * the mask is what the number counts. The two directions must therefore use the same mask, and by
 * subtype they depend on the process-wide formats as they stand at the time of the call.
 */
#include "tulbmain/datestamp.h"

#include "date_statics.h"
#include "vx/win_time.h"

#include <algorithm>
#include <cmath>

namespace {

// C++ division cuts toward zero, so -1 / 4 is 0; here it gives -1. The divisor must not be 0.
qlong floorDivide(qlong a, qlong b)
{
    qlong quotient = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --quotient;
    return quotient;
}

bool isLeapYear(qlong year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The lowest and the highest part of a mask: 0 hundredths to 6 year;
// -1 for an empty mask.
int lowestPart(qbyte mask)
{
    for (int part = 0; part <= 6; ++part) {
        if (mask & (1 << part))
            return part;
    }
    return -1;
}

// Part numbers as lowestPart returns them. The day is 4, the last index of kUnitsPerDay, so month
// and year must be handled before that table is used.
constexpr int kPartHours = 3;
constexpr int kPartMonth = 5;
constexpr int kPartYear = 6;

// Units of the lowest part in one day, and the factors that split a count
// of the lowest part into the next part up (hundredths, seconds, minutes,
// hours).
constexpr double kUnitsPerDay[5] = { 8640000.0, 86400.0, 1440.0, 24.0, 1.0 };
constexpr double kPartFactors[4] = { 100.0, 60.0, 60.0, 24.0 };

// Converting a double that does not fit into qshort is undefined, so the limits are applied first.
qshort clampYear(double year)
{
    if (year > 9999.0)
        return 9999;
    if (year < -32768.0)
        return -32768;
    return static_cast<qshort>(year);
}

} // namespace

qlong dateToDayNumber(const datestamptype& date)
{
    if (!date.hasDate || date.month == 0)
        return kDateNoDayNumber;
    qlong year = date.year;
    qlong month = date.month;
    // January and February count as months 14 and 15 of the year before, and March as 4. The leap
    // day then falls at the end of the counted year and needs no special case.
    if (month <= 2) {
        year -= 1;
        month += 13;
    } else {
        month += 1;
    }
    // Floor division: for years from 1 on it is the same as truncation, and
    // it keeps the count proleptic Gregorian before that.
    return month * 306 / 10 + floorDivide(year * 1461, 4) + date.day - floorDivide(floorDivide(year, 100) * 3 + 3, 4)
        - 694388;
}

// Writes the date fields only and leaves the time as it is. Between the two limits the year stays
// within about 27,400 years of 1901, which fits qshort.
void dateFromDayNumber(qlong dayNumber, datestamptype& date)
{
    if (dayNumber < -9999999) {
        date.year = 0;
        date.month = 0;
        date.day = 0;
        date.hasDate = qfalse;
        return;
    }
    if (dayNumber > 9999999) {
        date.year = 9999;
        date.month = 12;
        date.day = 31;
        date.hasDate = qtrue;
        return;
    }
    // Days counted from 1 March of year 0, in 400-year eras of 146097 days.
    // Day number 1 (1 January 1901) is day 694266 of that count.
    qlong days = dayNumber + 694265;
    // Day number 1 gives days 694266, era 4, day 109878 of the era, year 300 of the era and day
    // 306 of the year. That is shifted month 10, so 1 January, and the year is 300 + 1600 + 1 =
    // 1901. Flooring keeps dayOfEra from 0 to 146096 for earlier dates as well.
    qlong era = floorDivide(days, 146097);
    qlong dayOfEra = days - era * 146097;
    qlong yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    qlong dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    qlong shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 is March
    qlong day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    qlong month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    qlong year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    date.year = static_cast<qshort>(year);
    date.month = static_cast<qbyte>(month);
    date.day = static_cast<qbyte>(day);
    date.hasDate = qtrue;
}

// 1 is Monday and 7 is Sunday: day number 1, a Tuesday, gives 421 % 7 + 1 = 2. The stamp must hold
// a date, otherwise the result comes from kDateNoDayNumber.
qshort dateDayOfWeek(const datestamptype& date)
{
    qlong remainder = (dateToDayNumber(date) + 420) % 7;
    if (remainder < 0)
        remainder += 7;
    return static_cast<qshort>(remainder + 1);
}

qshort daysInMonth(qshort year, qshort month)
{
    static constexpr qshort kLengths[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // A length of 0 makes every day of an impossible month fail a range check such as the one in
    // date parsing.
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && isLeapYear(year))
        return 29;
    return kLengths[month - 1];
}

qshort dateDayOfYear(const datestamptype& date)
{
    qshort days = date.day;
    for (qshort month = 1; month < date.month && month <= 12; ++month)
        days = static_cast<qshort>(days + daysInMonth(date.year, month));
    return days;
}

qshort dateWeekOfYear(const datestamptype& date)
{
    qlong year = date.year;
    // For 2003 this gives 5. Days 1 to 4 are then week 1, and day 5 gives 0 / 7 + 1 plus the extra
    // step below, week 2.
    qlong firstWeekEnd = ((year / 4 * 23 + 3) % 7 - year % 4 + 6) % 7;
    if (firstWeekEnd <= 0)
        firstWeekEnd += 7;
    qlong dayOfYear = dateDayOfYear(date);
    if (dayOfYear < firstWeekEnd)
        return 1;
    qlong week = (dayOfYear - firstWeekEnd) / 7 + 1;
    if (firstWeekEnd >= 2 && firstWeekEnd <= 6)
        ++week;
    return static_cast<qshort>(week);
}

// The week that holds the first of the month is 1. For 9 February 2003 the weeks of the year are 7
// and 5, which gives 3.
qshort dateWeekOfMonth(const datestamptype& date)
{
    datestamptype first = date;
    first.day = 1;
    return static_cast<qshort>(dateWeekOfYear(date) - dateWeekOfYear(first) + 1);
}

bool dateFromDayOfYear(qshort year, qshort dayOfYear, datestamptype& date)
{
    // This check also bounds the loop below: past December daysInMonth returns 0 and rest would
    // stop shrinking. Day 61 of 2000 leaves 30 after January and 1 after February, so 1 March.
    // Only month and day are written, and nothing when the day is refused.
    qshort yearLength = isLeapYear(year) ? 366 : 365;
    if (dayOfYear < 1 || dayOfYear > yearLength)
        return false;
    qshort month = 1;
    qshort rest = dayOfYear;
    while (rest > daysInMonth(year, month)) {
        rest = static_cast<qshort>(rest - daysInMonth(year, month));
        ++month;
    }
    date.month = static_cast<qbyte>(month);
    date.day = static_cast<qbyte>(rest);
    return true;
}

// Local time, to the second; the hundredths stay unset.
void dateNow(datestamptype& date)
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    date = datestamptype {};
    date.year = static_cast<qshort>(now.wYear);
    date.month = static_cast<qbyte>(now.wMonth);
    date.day = static_cast<qbyte>(now.wDay);
    date.hour = static_cast<qbyte>(now.wHour);
    date.minute = static_cast<qbyte>(now.wMinute);
    date.second = static_cast<qbyte>(now.wSecond);
    date.hasDate = qtrue;
    date.hasTime = qtrue;
    date.hasSeconds = qtrue;
}

void datestampKeepPartsByMask(datestamptype& date, qbyte mask)
{
    if (!(mask & kDatePartHundredths)) {
        date.hundredths = 0;
        date.hasHundredths = qfalse;
    }
    if (!(mask & kDatePartSeconds)) {
        date.second = 0;
        date.hasSeconds = qfalse;
    }
    if (!(mask & kDatePartMinutes)) {
        date.minute = 0;
        date.hasTime = qfalse;
    }
    if (!(mask & kDatePartHours))
        date.hour = 0;
    // The date survives only with the month or the year in the mask; the day alone is not enough.
    // Dropped months and days become 1 rather than 0, so that what remains is still a date.
    if (!(mask & (kDatePartMonth | kDatePartYear))) {
        date.hasDate = qfalse;
    } else if (date.hasDate) {
        if (!(mask & kDatePartMonth))
            date.month = 1;
        if (!(mask & kDatePartDay))
            date.day = 1;
    }
    if (!(mask & kDatePartYear))
        date.year = 0;
}

void datestampKeepParts(datestamptype& date, qshort subtype)
{
    // dateFormatOfSubtype compiles the stored format if needed, and the mask is read from the
    // compiled text.
    datestampKeepPartsByMask(date, dateFormatMask(dateFormatOfSubtype(subtype)));
}

double dateToNumber(const datestamptype& date, qshort subtype)
{
    return dateToNumberByMask(date, dateFormatMask(dateFormatOfSubtype(subtype)));
}

void dateFromNumber(double number, qshort subtype, datestamptype& date)
{
    dateFromNumberByMask(number, dateFormatMask(dateFormatOfSubtype(subtype)), date);
}

double dateToNumberByMask(const datestamptype& date, qbyte mask)
{
    int lowest = lowestPart(mask);
    if (lowest < 0)
        return 0.0;
    if (lowest >= kPartMonth) {
        if (!date.hasDate || date.month == 0)
            return 0.0;
        // Months are counted from 0 within the year: March 1999 is 1999 * 12 + 2 = 23990.
        if (lowest == kPartMonth)
            return static_cast<double>(date.year) * 12.0 + date.month - 1;
        return static_cast<double>(date.year);
    }
    // Days and time are brought to the same unit and added. With minutes as the lowest part, 2
    // January 1901 06:30 is 2 * 1440 + 390 = 3270. Without date parts in the mask the number is
    // the time of day alone, and parts the stamp does not have count as 0.
    double value = 0.0;
    if ((mask & kDatePartsDate) && date.hasDate)
        value = static_cast<double>(dateToDayNumber(date)) * kUnitsPerDay[lowest];
    if (lowest <= kPartHours) {
        // The time from the hours down to the lowest part.
        qlong time = date.hasTime ? date.hour : 0;
        if (lowest <= 2)
            time = time * 60 + (date.hasTime ? date.minute : 0);
        if (lowest <= 1)
            time = time * 60 + (date.hasSeconds ? date.second : 0);
        if (lowest <= 0)
            time = time * 100 + (date.hasHundredths ? date.hundredths : 0);
        value += static_cast<double>(time);
    }
    return value;
}

void dateFromNumberByMask(double number, qbyte mask, datestamptype& date)
{
    date = datestamptype {};
    int lowest = lowestPart(mask);
    // An empty mask, a NaN or an infinity gives an empty stamp.
    if (lowest < 0 || !std::isfinite(number))
        return;
    // Beyond these limits no date differs any more (dateFromDayNumber and
    // the year clamp), and below them every step of the arithmetic is exact.
    double value = std::trunc(std::clamp(number, -4.0e15, 4.0e15));
    if (lowest == kPartYear) {
        date.year = clampYear(value);
        date.month = 1;
        date.day = 1;
        date.hasDate = qtrue;
        return;
    }
    if (lowest == kPartMonth) {
        value = std::clamp(value, -12000000.0, 12000000.0); // a million years either way
        // Rounding down keeps the month from 0 to 11 for negative counts too: -1 is December of
        // year -1.
        double year = std::floor(value / 12.0);
        double month = value - year * 12.0;
        date.year = clampYear(year);
        date.month = static_cast<qbyte>(month + 1.0);
        date.day = 1;
        date.hasDate = qtrue;
        return;
    }
    if (lowest <= kPartHours) {
        // Split off each part; a negative remainder is carried into range.
        qlong parts[4] = { 0, 0, 0, 0 };
        // Each pass leaves the count of the next larger part in value, and after the hours that is
        // the day number. In minutes, 3270 gives 30, then 6, then day 2. For -1 the carries give
        // 59, 23 and day -1. Without date parts the days are dropped, so 1500 minutes read as
        // 01:00.
        for (int part = lowest; part <= kPartHours; ++part) {
            double factor = kPartFactors[part];
            double quotient = std::trunc(value / factor);
            double remainder = value - quotient * factor;
            if (remainder < 0) {
                remainder += factor;
                quotient -= 1.0;
            }
            parts[part] = static_cast<qlong>(remainder);
            value = quotient;
        }
        date.hundredths = static_cast<qbyte>(parts[0]);
        date.second = static_cast<qbyte>(parts[1]);
        date.minute = static_cast<qbyte>(parts[2]);
        date.hour = static_cast<qbyte>(parts[3]);
        date.hasTime = qtrue;
        date.hasSeconds = (mask & kDatePartSeconds) ? qtrue : qfalse;
        date.hasHundredths = (mask & kDatePartHundredths) ? qtrue : qfalse;
    }
    if (mask & kDatePartsDate) {
        // Day numbers beyond the clamps of dateFromDayNumber all clamp alike.
        if (value > 20000000.0)
            value = 20000000.0;
        if (value < -20000000.0)
            value = -20000000.0;
        // The time fields set above survive because dateFromDayNumber touches only the date.
        dateFromDayNumber(static_cast<qlong>(value), date);
    }
}
