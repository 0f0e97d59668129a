/*
 * Checks the platform's locale calls against fixed expected values for US English, German and UK
 * English: locale facts, date and time formatting, string comparison and case mapping. Most tests
 * walk a table of cases through small helpers that turn a call's buffer and returned length into a
 * string, then probe sizes, bad arguments and last errors directly. The process-wide current
 * locale is the state the tests share, because the default-locale aliases resolve to it. The
 * fixture therefore sets it to US English before a test body and again after it. One test also
 * replaces the platform clock and time zone and puts both back.
 */
#include "vx/clock.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Besides these three, the tests use 0x040C as a well-formed locale id that the platform refuses.
constexpr LCID kEnglishUS = 0x0409;
constexpr LCID kGerman = 0x0407;
constexpr LCID kEnglishUK = 0x0809;

// Tests switch the process locale; each starts and ends in English (US).
class Locale : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so expectations written for
    // LOCALE_USER_DEFAULT are not compared under the wrong locale.
    void SetUp() override { ASSERT_TRUE(vxLocaleSet(kEnglishUS)); }
    void TearDown() override { vxLocaleSet(kEnglishUS); }
};

// Returns the text of one locale fact, or "<error>" when the call answers 0.
std::u16string info(LCID locale, LCTYPE type)
{
    WCHAR buffer[128];
    int length = GetLocaleInfoW(locale, type, buffer, 128);
    // The returned length counts the terminator, hence the minus one. An empty value still has
    // length 1 and gives "", as the German AM marker does, so it stays distinct from a failure.
    return length > 0 ? std::u16string(buffer, static_cast<size_t>(length - 1)) : u"<error>";
}

// With a null picture the flags choose the locale's own short or long format. A failure again
// reads "<error>", which no expected value equals.
std::u16string date(LCID locale, const SYSTEMTIME& when, const char16_t* picture, DWORD flags = 0)
{
    WCHAR buffer[128];
    int length = GetDateFormatW(locale, flags, &when, picture, buffer, 128);
    return length > 0 ? std::u16string(buffer, static_cast<size_t>(length - 1)) : u"<error>";
}

std::u16string timeText(LCID locale, const SYSTEMTIME& when, const char16_t* picture, DWORD flags = 0)
{
    WCHAR buffer[128];
    int length = GetTimeFormatW(locale, flags, &when, picture, buffer, 128);
    return length > 0 ? std::u16string(buffer, static_cast<size_t>(length - 1)) : u"<error>";
}

// Nothing is checked here, so tests can also build impossible values such as 29 February 2003 or
// hour 24. The weekday stays 0 whatever the date, and the formatting calls must work it out
// themselves.
SYSTEMTIME day(WORD year, WORD month, WORD dayOfMonth, WORD hour = 0, WORD minute = 0, WORD second = 0)
{
    SYSTEMTIME when {};
    when.wYear = year;
    when.wMonth = month;
    when.wDay = dayOfMonth;
    when.wHour = hour;
    when.wMinute = minute;
    when.wSecond = second;
    return when;
}

TEST_F(Locale, InfoOfEnglishAndGerman)
{
    // The english column is also what the invariant locale and, while US English is current, the
    // user default must answer.
    struct Case {
        LCTYPE type;
        std::u16string english;
        std::u16string german;
    };
    // Numeric facts come back as text too. The first day of the week counts from Monday as 0, so
    // the US value 6 is Sunday and the German 0 is Monday.
    const Case cases[] = {
        { LOCALE_IDATE, u"0", u"1" },
        { LOCALE_ILDATE, u"0", u"1" },
        { LOCALE_S1159, u"AM", u"" },
        { LOCALE_S2359, u"PM", u"" },
        { LOCALE_SDECIMAL, u".", u"," },
        { LOCALE_STHOUSAND, u",", u"." },
        { LOCALE_SISO639LANGNAME, u"en", u"de" },
        { LOCALE_SISO3166CTRYNAME, u"US", u"DE" },
        { LOCALE_SSHORTDATE, u"M/d/yyyy", u"dd.MM.yyyy" },
        { LOCALE_SLONGDATE, u"dddd, MMMM dd, yyyy", u"dddd, d. MMMM yyyy" },
        { LOCALE_STIMEFORMAT, u"h:mm:ss tt", u"HH:mm:ss" },
        { LOCALE_SDATE, u"/", u"." },
        { LOCALE_STIME, u":", u":" },
        { LOCALE_SDAYNAME1, u"Monday", u"Montag" },
        { LOCALE_SDAYNAME7, u"Sunday", u"Sonntag" },
        { LOCALE_SABBREVDAYNAME3, u"Wed", u"Mi" },
        { LOCALE_SMONTHNAME3, u"March", u"M\u00E4rz" },
        { LOCALE_SABBREVMONTHNAME10, u"Oct", u"Okt" },
        { LOCALE_SLIST, u",", u";" },
        { LOCALE_ICOUNTRY, u"1", u"49" },
        { LOCALE_SENGLANGUAGE, u"English", u"German" },
        { LOCALE_SNATIVELANGNAME, u"English", u"Deutsch" },
        { LOCALE_ITIME, u"0", u"1" },
        { LOCALE_IFIRSTDAYOFWEEK, u"6", u"0" },
        { LOCALE_ILANGUAGE, u"0409", u"0407" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(info(kEnglishUS, c.type), c.english);
        EXPECT_EQ(info(kGerman, c.type), c.german);
        EXPECT_EQ(info(LOCALE_INVARIANT, c.type), c.english);
        EXPECT_EQ(info(LOCALE_USER_DEFAULT, c.type), c.english);
    }

    // The default locales follow the current one.
    ASSERT_TRUE(vxLocaleSet(kGerman));
    // The switch to German must show in all three getters, not just in the thread's locale.
    EXPECT_EQ(GetThreadLocale(), kGerman);
    EXPECT_EQ(GetUserDefaultLCID(), kGerman);
    EXPECT_EQ(GetSystemDefaultLCID(), kGerman);
    for (LCID alias : { LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, GetThreadLocale() })
        EXPECT_EQ(info(alias, LOCALE_SDECIMAL), u",");
    // The invariant locale is not an alias of the current one: it keeps the English point while
    // German is set.
    EXPECT_EQ(info(LOCALE_INVARIANT, LOCALE_SDECIMAL), u".");
    // A locale named outright is answered by its own data, whatever is current.
    EXPECT_EQ(info(kEnglishUK, LOCALE_SSHORTDATE), u"dd/MM/yyyy");
    EXPECT_EQ(info(kEnglishUK, LOCALE_IDATE), u"1");
    // A refused locale must leave the current one alone, so German is still in force on the next
    // line.
    EXPECT_FALSE(vxLocaleSet(0x040C));
    EXPECT_EQ(GetThreadLocale(), kGerman);
}

TEST_F(Locale, InfoSizesNumbersAndErrors)
{
    // A null buffer of size 0 asks for the size needed: nine letters plus the terminator make 10.
    EXPECT_EQ(GetLocaleInfoW(kEnglishUS, LOCALE_SDAYNAME3, nullptr, 0), 10); // "Wednesday" and terminator
    WCHAR small[4];
    EXPECT_EQ(GetLocaleInfoW(kEnglishUS, LOCALE_SDAYNAME3, small, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // With LOCALE_RETURN_NUMBER the buffer receives a binary DWORD instead of text. Sizes still
    // count in WCHARs, so four bytes are passed as 2 and reported as 2.
    DWORD number = 0;
    EXPECT_EQ(GetLocaleInfoW(kGerman, LOCALE_RETURN_NUMBER | LOCALE_ICOUNTRY, reinterpret_cast<LPWSTR>(&number),
                  sizeof number / sizeof(WCHAR)),
        2);
    EXPECT_EQ(number, 49u);
    EXPECT_EQ(
        GetLocaleInfoW(kGerman, LOCALE_RETURN_NUMBER | LOCALE_ILANGUAGE, reinterpret_cast<LPWSTR>(&number), 2), 2);
    // The language id's text "0407" is read as hexadecimal, giving 0x0407, whereas the country
    // code "49" above is read as decimal.
    EXPECT_EQ(number, 0x0407u);
    // A decimal separator has no numeric form, so asking for one is a flags error.
    EXPECT_EQ(GetLocaleInfoW(kGerman, LOCALE_RETURN_NUMBER | LOCALE_SDECIMAL, reinterpret_cast<LPWSTR>(&number), 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

    WCHAR buffer[16];
    // The two errors differ: an unsupported locale is an invalid parameter, while an unknown type
    // in a good locale is invalid flags.
    EXPECT_EQ(GetLocaleInfoW(0x040C, LOCALE_SDECIMAL, buffer, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetLocaleInfoW(kEnglishUS, 0x7777, buffer, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

    // The A form gives code page 1252 bytes.
    char ansi[8];
    // The size is in bytes here: four letters, the umlaut taking a single byte, plus the
    // terminator.
    EXPECT_EQ(GetLocaleInfoA(kGerman, LOCALE_SMONTHNAME3, ansi, sizeof ansi), 5);
    EXPECT_STREQ(ansi, "M\xE4rz");
}

TEST_F(Locale, DayAndMonthNamesFromPictures)
{
    // Day arrays start at Monday and month arrays at January, so index 0 matches 6 January 2003
    // and month 1.
    struct Names {
        LCID locale;
        const char16_t* shortDays[7];
        const char16_t* days[7];
        const char16_t* shortMonths[12];
        const char16_t* months[12];
    };
    const Names locales[] = {
        { kEnglishUS, { u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun" },
            { u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday", u"Sunday" },
            { u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec" },
            { u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
                u"October", u"November", u"December" } },
        { kGerman, { u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa", u"So" },
            { u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag", u"Sonntag" },
            { u"Jan", u"Feb", u"Mrz", u"Apr", u"Mai", u"Jun", u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez" },
            { u"Januar", u"Februar", u"M\u00E4rz", u"April", u"Mai", u"Juni", u"Juli", u"August", u"September",
                u"Oktober", u"November", u"Dezember" } },
    };
    for (const auto& names : locales) {
        SCOPED_TRACE(names.locale);
        // Monday 6 January 2003 and the six days after it.
        for (WORD i = 0; i < 7; ++i) {
            SYSTEMTIME when = day(2003, 1, static_cast<WORD>(6 + i));
            when.wDayOfWeek = 3; // ignored: the weekday comes from the date
            EXPECT_EQ(date(names.locale, when, u"ddd"), names.shortDays[i]);
            EXPECT_EQ(date(names.locale, when, u"dddd"), names.days[i]);
        }
        // The sixth exists in every month, so only the month name varies.
        for (WORD month = 1; month <= 12; ++month) {
            EXPECT_EQ(date(names.locale, day(2003, month, 6), u"MMM"), names.shortMonths[month - 1]);
            EXPECT_EQ(date(names.locale, day(2003, month, 6), u"MMMM"), names.months[month - 1]);
        }
    }
}

TEST_F(Locale, DatePictures)
{
    // Day 6 and month 1 differ, so a picture that swapped them would show.
    const SYSTEMTIME when = day(2003, 1, 6);
    struct Case {
        LCID locale;
        const char16_t* picture;
        DWORD flags;
        std::u16string expected;
    };
    // A single y drops the leading zero, so 2003 gives 3 where yy gives 03. Two quotes in a row
    // stand for one quote, both inside and outside quoted text. Time letters mean nothing in a
    // date picture and are copied, so "hh:mm d" gives "hh:mm 6". A null picture without flags
    // means the short date.
    const Case cases[] = {
        { kEnglishUS, u"d/M/y", 0, u"6/1/3" },
        { kEnglishUS, u"dd/MM/yy", 0, u"06/01/03" },
        { kEnglishUS, u"yyyy-MM-dd", 0, u"2003-01-06" },
        { kEnglishUS, u"'day' d 'of' MMMM", 0, u"day 6 of January" },
        { kEnglishUS, u"d''MM", 0, u"6'01" },
        { kEnglishUS, u"'it''s' dddd", 0, u"it's Monday" },
        { kEnglishUS, u"hh:mm d", 0, u"hh:mm 6" },
        { kEnglishUS, nullptr, DATE_SHORTDATE, u"1/6/2003" },
        { kEnglishUS, nullptr, DATE_LONGDATE, u"Monday, January 06, 2003" },
        { kEnglishUS, nullptr, 0, u"1/6/2003" },
        { kGerman, nullptr, DATE_SHORTDATE, u"06.01.2003" },
        { kGerman, nullptr, DATE_LONGDATE, u"Montag, 6. Januar 2003" },
        { kEnglishUK, nullptr, DATE_SHORTDATE, u"06/01/2003" },
        { kEnglishUK, nullptr, DATE_LONGDATE, u"06 January 2003" },
    };
    for (const auto& c : cases) {
        // The loop variable is a reference into the array, so the subtraction gives the row's
        // index for the failure message.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(date(c.locale, when, c.picture, c.flags), c.expected);
    }

    WCHAR buffer[32];
    // "Monday" needs 7 with its terminator, so the buffer of 6 on the next line is one short and
    // must fail.
    EXPECT_EQ(GetDateFormatW(kEnglishUS, 0, &when, u"dddd", nullptr, 0), 7);
    EXPECT_EQ(GetDateFormatW(kEnglishUS, 0, &when, u"dddd", buffer, 6), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A flag that selects a standard format cannot be combined with a picture of the caller's own.
    EXPECT_EQ(GetDateFormatW(kEnglishUS, DATE_SHORTDATE, &when, u"d", buffer, 32), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    // Impossible dates are refused, not rolled over: 2003 is no leap year, so 29 February fails
    // here but is accepted for 2004 below.
    for (const SYSTEMTIME& bad : { day(2003, 2, 29), day(2003, 13, 1), day(2003, 4, 31), day(2003, 1, 0) }) {
        EXPECT_EQ(GetDateFormatW(kEnglishUS, 0, &bad, u"d", buffer, 32), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(date(kEnglishUS, day(2004, 2, 29), u"dddd"), u"Sunday");

    char ansi[32];
    EXPECT_EQ(GetDateFormatA(kGerman, 0, &when, "d. MMMM", ansi, sizeof ansi), 10);
    EXPECT_STREQ(ansi, "6. Januar");
}

TEST_F(Locale, NullDateAndTimeUseThePlatformClock)
{
    // 2003-01-06 12:34:56 UTC, in a zone one hour east.
    vxClockSetManual(0, 1041856496000LL);
    // The offset is UTC minus local time in minutes, so -60 turns 12:34:56 into 13:34:56.
    vxClockSetTimeZone(-60, u"Test");
    WCHAR buffer[32];
    ASSERT_GT(GetDateFormatW(kEnglishUS, 0, nullptr, u"yyyy-MM-dd dddd", buffer, 32), 0);
    EXPECT_EQ(std::u16string(buffer), u"2003-01-06 Monday");
    ASSERT_GT(GetTimeFormatW(kEnglishUS, 0, nullptr, u"HH:mm:ss", buffer, 32), 0);
    EXPECT_EQ(std::u16string(buffer), u"13:34:56");
    // The fixture restores only the locale, so the zone and clock are put back here.
    vxClockUseSystemTimeZone();
    vxClockSetReal();
}

TEST_F(Locale, TimePictures)
{
    struct Case {
        LCID locale;
        SYSTEMTIME when;
        const char16_t* picture;
        DWORD flags;
        std::u16string expected;
    };
    // Hour 0 shows as 12 AM and hour 13 as 1 PM on the twelve-hour clock. Dropping minutes or
    // seconds drops their separators too, and dropping the marker keeps the hour at 1. In "hh'h'
    // m's' t" the s is literal text after the 5 minutes, not the 9 seconds. The German marker is
    // empty, so "h:mm tt" leaves a trailing space.
    const Case cases[] = {
        { kEnglishUS, day(2003, 1, 6, 0, 5, 9), nullptr, 0, u"12:05:09 AM" },
        { kEnglishUS, day(2003, 1, 6, 13, 5, 9), nullptr, 0, u"1:05:09 PM" },
        { kEnglishUS, day(2003, 1, 6, 13, 5, 9), nullptr, TIME_NOSECONDS, u"1:05 PM" },
        { kEnglishUS, day(2003, 1, 6, 13, 5, 9), nullptr, TIME_NOMINUTESORSECONDS, u"1 PM" },
        { kEnglishUS, day(2003, 1, 6, 13, 5, 9), nullptr, TIME_NOTIMEMARKER, u"1:05:09" },
        { kEnglishUS, day(2003, 1, 6, 13, 5, 9), nullptr, TIME_FORCE24HOURFORMAT, u"13:05:09" },
        { kEnglishUS, day(2003, 1, 6, 9, 5, 9), u"hh'h' m's' t", 0, u"09h 5s A" },
        { kEnglishUS, day(2003, 1, 6, 9, 5, 9), u"H:mm tt", 0, u"9:05 AM" },
        { kEnglishUS, day(2003, 1, 6, 9, 5, 9), u"'at' HH:mm", 0, u"at 09:05" },
        { kGerman, day(2003, 1, 6, 9, 5, 9), nullptr, 0, u"09:05:09" },
        { kGerman, day(2003, 1, 6, 21, 5, 9), u"h:mm tt", 0, u"9:05 " },
        { kEnglishUK, day(2003, 1, 6, 21, 5, 9), nullptr, TIME_NOSECONDS, u"21:05" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(timeText(c.locale, c.when, c.picture, c.flags), c.expected);
    }
    // Hours end at 23, so 24 is refused instead of being taken as the next midnight.
    SYSTEMTIME bad = day(2003, 1, 6, 24, 0, 0);
    WCHAR buffer[32];
    EXPECT_EQ(GetTimeFormatW(kEnglishUS, 0, &bad, nullptr, buffer, 32), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Locale, CompareStringOrdersLikeALinguisticSort)
{
    struct Case {
        std::u16string left;
        std::u16string right;
        DWORD flags;
        int expected;
    };
    // Differences are weighed in levels: base letters first, then accents, then case. By default a
    // hyphen counts only in a tie, so "co-op" against "cop" compares as "coop" and is less at the
    // third letter. SORT_STRINGSORT makes the hyphen an ordinary symbol, which puts "co-op" before
    // "coop". The sharp s compares as "ss" once accents are ignored.
    const Case cases[] = {
        { u"apple", u"apple", 0, CSTR_EQUAL },
        { u"apple", u"Banana", 0, CSTR_LESS_THAN }, // letters before case
        { u"Apple", u"apple", 0, CSTR_GREATER_THAN }, // lower case first
        { u"Apple", u"apple", NORM_IGNORECASE, CSTR_EQUAL },
        { u"HELLO", u"help", NORM_IGNORECASE, CSTR_LESS_THAN },
        { u"r\u00E9sum\u00E9", u"resume", 0, CSTR_GREATER_THAN }, // accents after letters
        { u"r\u00E9sum\u00E9", u"resumes", 0, CSTR_LESS_THAN }, // ... but before length
        { u"r\u00E9sum\u00E9", u"resume", NORM_IGNORENONSPACE, CSTR_EQUAL },
        { u"\u00C9cole", u"ecole", NORM_IGNORECASE, CSTR_GREATER_THAN },
        { u"\u00C9cole", u"ecole", NORM_IGNORECASE | NORM_IGNORENONSPACE, CSTR_EQUAL },
        { u"\u00E9a", u"eb", 0, CSTR_LESS_THAN }, // base letters decide first
        { u"\u00C5ngstr\u00F6m", u"angstrom", NORM_IGNORECASE | NORM_IGNORENONSPACE, CSTR_EQUAL },
        { u"\u0160koda", u"Skoda", 0, CSTR_GREATER_THAN },
        { u"Stra\u00DFe", u"Strasse", NORM_IGNORENONSPACE, CSTR_EQUAL },
        { u"coop", u"co-op", 0, CSTR_LESS_THAN }, // hyphens only break ties
        { u"co-op", u"cop", 0, CSTR_LESS_THAN },
        { u"co-op", u"coop", SORT_STRINGSORT, CSTR_LESS_THAN },
        { u"a-z", u"ab", SORT_STRINGSORT, CSTR_LESS_THAN }, // a symbol sorts before letters
        { u"a1", u"ab", 0, CSTR_LESS_THAN }, // digits before letters
        { u"a b", u"ab", NORM_IGNORESYMBOLS, CSTR_EQUAL },
        { u"", u"a", 0, CSTR_LESS_THAN },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.left.c_str(), -1, c.right.c_str(), -1), c.expected);
        // The results are 1, 2 and 3 for less, equal and greater, so 4 minus the result swaps less
        // and greater.
        int mirrored = c.expected == CSTR_EQUAL ? CSTR_EQUAL : 4 - c.expected;
        // The swapped call passes explicit lengths where the first passed -1, so both ways of
        // giving a length must agree.
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.right.c_str(), static_cast<int>(c.right.size()),
                      c.left.c_str(), static_cast<int>(c.left.size())),
            mirrored);
    }

    EXPECT_EQ(CompareStringW(kEnglishUS, 0, nullptr, -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CompareStringW(kEnglishUS, 0x40000000, u"a", -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    // Only two characters of each string count, so the differing third ones are not seen.
    EXPECT_EQ(CompareStringW(kEnglishUS, 0, u"abc", 2, u"abd", 2), CSTR_EQUAL);
    // The bytes are capital and small accented letters in code page 1252, so ignoring case makes
    // them equal.
    EXPECT_EQ(CompareStringA(kEnglishUS, NORM_IGNORECASE, "\xC9T\xC9", -1, "\xE9t\xE9", -1), CSTR_EQUAL);
}

TEST_F(Locale, CaseMapping)
{
    // Mapping works in place, one character for one: the sharp s has no single-character capital
    // here and stays, while U+00FF maps to U+0178, outside the Latin-1 range.
    std::u16string text = u"stra\u00DFe \u00E4\u00F6\u00FC \u00E9\u00F1\u00FF \u0161\u0142 \u03B1\u0436 abc";
    EXPECT_EQ(CharUpperBuffW(text.data(), static_cast<DWORD>(text.size())), text.size());
    EXPECT_EQ(text, u"STRA\u00DFE \u00C4\u00D6\u00DC \u00C9\u00D1\u0178 \u0160\u0141 \u0391\u0416 ABC");
    // Only the first five characters are lowered, so the sixth remains a capital E.
    EXPECT_EQ(CharLowerBuffW(text.data(), 5), 5u);
    EXPECT_EQ(text.substr(0, 6), u"stra\u00DFE");

    WCHAR word[] = u"\u00E9t\u00E9";
    // The string is changed in place and the same pointer comes back.
    EXPECT_EQ(CharUpperW(word), word);
    EXPECT_EQ(std::u16string(word), u"\u00C9T\u00C9");
    // A pointer below 0x10000 is a single character.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t { 0x00E4 }))), 0x00C4u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(uintptr_t { 'Q' }))), uintptr_t { 'q' });

    // Code page 1252: the upper case of every byte that has one there.
    char ansi[] = "abc\xE9\xFF\x9A\x9C\xB5\xDF";
    // The size less one leaves the terminator out of the mapping.
    CharUpperBuffA(ansi, sizeof ansi - 1);
    // The micro sign 0xB5 and the sharp s 0xDF stay because their capitals have no byte in this
    // code page. Being unchanged, they also let the lowering below restore the original text.
    EXPECT_STREQ(ansi, "ABC\xC9\x9F\x8A\x8C\xB5\xDF");
    CharLowerBuffA(ansi, sizeof ansi - 1);
    EXPECT_STREQ(ansi, "abc\xE9\xFF\x9A\x9C\xB5\xDF");

    EXPECT_TRUE(IsCharAlphaW(u'\u00E9'));
    EXPECT_FALSE(IsCharAlphaW(u'1'));
    EXPECT_TRUE(IsCharAlphaNumericW(u'1'));
    EXPECT_TRUE(IsCharUpperW(u'\u00C4'));
    EXPECT_FALSE(IsCharUpperW(u'\u00E4'));
    // The sharp s counts as lower case although upper-casing leaves it as it is, so this answer
    // cannot be derived from whether the mapping changes the character.
    EXPECT_TRUE(IsCharLowerW(u'\u00DF'));
}

} // namespace
