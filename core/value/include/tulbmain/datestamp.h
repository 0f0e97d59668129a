#pragma once

// Dates and times of the value library: the date stamp record, date formats
// (texts of one-letter date codes, compiled before use), formatting,
// parsing, day numbers and the conversion between dates and numbers, and the
// process-wide table of localised names (days, months, AM/PM, yes/no ...).
//
// A date format is written with the letters of the date codes below ("D m Y
// H:N"). Compiling it replaces each letter by one character whose value is
// the code number and appends two characters: the part mask and the
// character 1 (the compiled flag). A compiled format may end, before the
// mask, with four digits: the pivot year for two-digit years.

#include "common/qtypes.h"
#include "tulbmain/value_api.h"

class strxxx;
class str80;

// 12 bytes; also the layout of a date value in a cell and in a row.
struct datestamptype {
    qshort year;
    qbyte month; // 1-12
    qbyte day; // 1-31
    qbyte hour; // 0-23
    qbyte minute;
    qbyte second;
    qbyte hundredths;
    qbool hasDate;
    qbool hasTime;
    qbool hasSeconds;
    qbool hasHundredths;
};
static_assert(sizeof(datestamptype) == 12, "datestamptype is a 12-byte record");

// Date code numbers: the character that stands for the code in a compiled
// format. The letters come from string resources 16009 to 16028.
enum DateCode : qbyte {
    kDateCodeYear2 = 1, // Y  two-digit year
    kDateCodeYear4 = 2, // y  full year
    kDateCodeCentury = 3, // C
    kDateCodeMonth = 4, // M  month number
    kDateCodeMonthShort = 5, // m  short month name
    kDateCodeMonthLong = 6, // n  long month name
    kDateCodeDay = 7, // D
    kDateCodeDayOrdinal = 8, // d  day with ordinal suffix
    kDateCodeWeekday = 9, // W  day-of-week number, Monday 1
    kDateCodeWeekdayLong = 10, // w  long day name
    kDateCodeHour24 = 11, // H
    kDateCodeHour12 = 12, // h
    kDateCodeMinute = 13, // N
    kDateCodeSecond = 14, // S
    kDateCodeHundredths = 15, // s
    kDateCodeAmPm = 16, // A
    kDateCodeWeekdayShort = 17, // V
    kDateCodeDayOfYear = 18, // E
    kDateCodeWeekOfYear = 19, // G
    kDateCodeWeekOfMonth = 20, // F
};
constexpr qshort kDateCodeCount = 20;

// Bits of the part mask of a compiled format.
constexpr qbyte kDatePartHundredths = 0x01;
constexpr qbyte kDatePartSeconds = 0x02;
constexpr qbyte kDatePartMinutes = 0x04;
constexpr qbyte kDatePartHours = 0x08;
constexpr qbyte kDatePartDay = 0x10;
constexpr qbyte kDatePartMonth = 0x20;
constexpr qbyte kDatePartYear = 0x40;
constexpr qbyte kDatePartsDate = kDatePartDay | kDatePartMonth | kDatePartYear;

// The compiled flag that ends a compiled format.
constexpr qchar kDateFormatCompiled = 1;
// Longest format text kept by compiling (mask and flag come on top).
constexpr qshort kDateFormatMaxText = 70;

// Day number of a stamp without a date.
constexpr qlong kDateNoDayNumber = -10000000;

// ---------------------------------------------------------------------------
// Exported entries.

// Compiles the format text in place; with back set, turns a compiled format
// back into its text (code characters replaced by their letters, mask and
// flag removed). A format that is already in the wanted form is left alone.
VX_VALUE_API void EXTconvdfstr(strxxx& format, qbool back);
// Writes the stamp as text in the format. A format that is not compiled is
// compiled on a copy; the caller's text is not changed.
VX_VALUE_API void EXTdatestr(datestamptype date, strxxx& format, strxxx& out);
// Parses a text as a date of the subtype in the format (a format that is
// not compiled is compiled on a copy). The subtype picks the pivot year for
// two-digit years. True on success; on failure out is a zero stamp.
VX_VALUE_API qbool EXTcheckdate(strxxx& text, qshort subtype, strxxx& format, datestamptype& out);
// Entry of the name table (see dateName::get).
VX_VALUE_API void EXTlocReadDataItem(qshort entry, strxxx& out, qbyte cset, qbyte clean);
// The process-wide decimal point and thousands separator characters.
VX_VALUE_API void EXTgetDpchAndCoch(qulong& point, qulong& separator);

// ---------------------------------------------------------------------------
// Internal operations of the value library (not exported).

// Days from 31 December 1900 (1 January 1901 is day 1), proleptic
// Gregorian; kDateNoDayNumber when the month is 0 or the date not present.
qlong dateToDayNumber(const datestamptype& date);
// The date of a day number; the time fields and flags other than hasDate
// are left as they are. Below -9999999 gives a zero date, above 9999999 31
// December 9999.
void dateFromDayNumber(qlong dayNumber, datestamptype& date);
// 1 (Monday) to 7 (Sunday).
qshort dateDayOfWeek(const datestamptype& date);
qshort dateDayOfYear(const datestamptype& date);
qshort dateWeekOfYear(const datestamptype& date);
qshort dateWeekOfMonth(const datestamptype& date);
// Month and day of a day of the year; false (date unchanged) when the day
// of the year is below 1 or beyond the year.
bool dateFromDayOfYear(qshort year, qshort dayOfYear, datestamptype& date);
// 0 for a month outside 1-12.
qshort daysInMonth(qshort year, qshort month);
// The local time with date, time and seconds present.
void dateNow(datestamptype& date);
// True when the locale writes the month before the day (LOCALE_IDATE not
// beginning with "1"; a failure counts as month first).
bool localeMonthFirst();

// The process-wide format of a subtype (255 counts as 4, then modulo 8),
// compiled on first use.
str80& dateFormatOfSubtype(qshort subtype);
// Exchanges a stored format with the given text: chosen by the whole
// subtype (0-2 the date format, 6 the time format, 7 the format of subtype
// 7, any other value the date-and-time format). The given text becomes the
// stored one (compiled on first use) and receives the previous one.
void dateExchangeFormat(str80& format, qshort subtype);
// The part mask of a format (compiled or not); 0 for an empty text.
qbyte dateFormatMask(const strxxx& format);

// Clears the parts of a stamp that the subtype's format does not show, as
// when a date is stored into a row column of that subtype.
void datestampKeepParts(datestamptype& date, qshort subtype);
void datestampKeepPartsByMask(datestamptype& date, qbyte mask);
// The date as a number counted in units of the lowest part of the
// subtype's format: months (year * 12 + month - 1) or years when that part
// is the month or the year, else the day number times the units per day
// plus the time from the hours down to that part. And back: a year beyond
// 9999 becomes 9999.
double dateToNumber(const datestamptype& date, qshort subtype);
void dateFromNumber(double number, qshort subtype, datestamptype& date);
// The same, counted in units of the lowest part of a format mask.
double dateToNumberByMask(const datestamptype& date, qbyte mask);
void dateFromNumberByMask(double number, qbyte mask, datestamptype& date);

// The name table: 58 localised texts.
//   7, 8 yes, no           9, 10 OK, cancel      11, 12 true, false
//   13-19 short day names, Monday first          20-26 long day names
//   27-38 short month names                      39-50 long month names
//   51, 52 AM, PM          53, 54 on, off
// Any other entry gives an empty text.
constexpr qshort kDateNameCount = 58;
constexpr qshort kDateNameYes = 7;
constexpr qshort kDateNameNo = 8;
constexpr qshort kDateNameOk = 9;
constexpr qshort kDateNameCancel = 10;
constexpr qshort kDateNameTrue = 11;
constexpr qshort kDateNameFalse = 12;
constexpr qshort kDateNameDayShort = 13; // + 0 (Monday) .. 6 (Sunday)
constexpr qshort kDateNameDayLong = 20;
constexpr qshort kDateNameMonthShort = 27; // + 0 (January) .. 11
constexpr qshort kDateNameMonthLong = 39;
constexpr qshort kDateNameAm = 51;
constexpr qshort kDateNamePm = 52;
constexpr qshort kDateNameOn = 53;
constexpr qshort kDateNameOff = 54;

class dateName {
public:
    // The entry's localised text when it has one, else its resource text,
    // relabelled to the character set cset. With clean set, entries 7 and 8
    // lose their first '&' and are upper-cased.
    static void get(qshort entry, strxxx& out, qbyte cset, qbool clean);
};

class dateNameTable {
public:
    // Empties every entry, so that the resource texts answer.
    static void clear();
};

// Frees the name table (at unload).
void dateNamesTerm();

// The set-up of the library load: the date-code letters, the name table
// filled from the locale, the four formats and the ordinal suffixes read
// from string resources. Runs when the library is loaded; calling it again
// (after a change of locale) rebuilds everything.
void dateStaticsInit();
// The tear-down at unload.
void dateStaticsTerm();
