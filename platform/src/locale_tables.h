/*
 * Builds, on each call of buildLocales, a fresh list of three locales (en-US, en-GB, de-DE), each
 * a flat list of type and text pairs. Every locale is put together in the same steps: the pairs
 * all of them share, then its own settings, then the day and month names, after which it is moved
 * into the result. Nothing is cached here and no state is shared between calls. The texts are
 * views of string literals, so they outlive the lists. kNumberTypes stands apart from the lists
 * and tells which types hold a number written as text.
 */
#pragma once

// The data of the locales the platform layer knows, as the locale queries
// answer it. Only locale.cpp includes this.

#include "vx/win_locale.h"

#include <string_view>
#include <vector>

namespace vx::locale_tables {

// One answer: a locale type and its text. Numbers are kept as text too, so a country code is u"44"
// and a language id is u"0809", hexadecimal digits without a prefix. Which reading applies is
// decided by kNumberTypes, not by the entry.
struct Entry {
    LCTYPE type;
    // Does not own its characters: point it only at literals or other storage that lives as long
    // as the tables. Its size leaves out the literal's terminating zero.
    std::u16string_view text;
};

// One locale with all its answers. buildLocales fills it by position (id, entries, era), so the
// order of the fields is part of how it is used.
struct LocaleData {
    // The same id appears again as text in the LOCALE_ILANGUAGE and LOCALE_IDEFAULTLANGUAGE
    // entries (0x0407 and u"0407"); the two forms must be changed together.
    LCID id;
    // Unsorted, in the order of insertion. Each type occurs once per locale; nothing here checks
    // that, and a type added twice would simply stay in the list twice.
    std::vector<Entry> entries;
    std::u16string_view era; // the "g" picture element
};

// Appends 38 entries: 7 days and 12 months, each in a full and a short form. The array references
// make a list of the wrong length a compile error, but full and short names have the same type, so
// swapping those two arguments would compile and mix up the answers.
inline void addNames(std::vector<Entry>& entries, const std::u16string_view (&days)[7],
    const std::u16string_view (&shortDays)[7], const std::u16string_view (&months)[12],
    const std::u16string_view (&shortMonths)[12])
{
    for (unsigned i = 0; i < 7; ++i) {
        // Relies on the seven day types being consecutive numbers: with i = 2 the type is
        // LOCALE_SDAYNAME1 + 2, that is SDAYNAME3, and the text is days[2], Wednesday.
        entries.push_back({ LOCALE_SDAYNAME1 + i, days[i] });
        entries.push_back({ LOCALE_SABBREVDAYNAME1 + i, shortDays[i] });
    }
    for (unsigned i = 0; i < 12; ++i) {
        // The month types must be consecutive as well: i = 9 gives the tenth month type and
        // months[9], October.
        entries.push_back({ LOCALE_SMONTHNAME1 + i, months[i] });
        entries.push_back({ LOCALE_SABBREVMONTHNAME1 + i, shortMonths[i] });
    }
}

// Day names run from Monday (SDAYNAME1) to Sunday (SDAYNAME7).
constexpr std::u16string_view kEnglishDays[7]
    = { u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday", u"Sunday" };
// Same order as the full names, since addNames takes both from one index.
constexpr std::u16string_view kEnglishShortDays[7] = { u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun" };
constexpr std::u16string_view kEnglishMonths[12] = { u"January", u"February", u"March", u"April", u"May", u"June",
    u"July", u"August", u"September", u"October", u"November", u"December" };
constexpr std::u16string_view kEnglishShortMonths[12]
    = { u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec" };
constexpr std::u16string_view kGermanDays[7]
    = { u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag", u"Sonntag" };
// Two letters where English has three, so nothing may count on a fixed width for short names.
constexpr std::u16string_view kGermanShortDays[7] = { u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa", u"So" };
// The umlaut is written as an escape, so the text does not depend on the encoding of the source
// file; it is a single UTF-16 unit.
constexpr std::u16string_view kGermanMonths[12] = { u"Januar", u"Februar", u"M\u00E4rz", u"April", u"Mai", u"Juni",
    u"Juli", u"August", u"September", u"Oktober", u"November", u"Dezember" };
constexpr std::u16string_view kGermanShortMonths[12]
    = { u"Jan", u"Feb", u"Mrz", u"Apr", u"Mai", u"Jun", u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez" };

// Entries every locale here shares.
inline std::vector<Entry> commonEntries()
{
    // Every call returns a new vector, so a locale can extend its copy without touching the
    // others. A setting that comes to differ in one locale has to leave this list and go into all
    // three locales' own lists: adding it there alone would leave two entries of one type.
    return {
        { LOCALE_STIME, u":" },
        { LOCALE_SGROUPING, u"3;0" },
        { LOCALE_SMONGROUPING, u"3;0" },
        { LOCALE_IDIGITS, u"2" },
        { LOCALE_ILZERO, u"1" },
        { LOCALE_SNATIVEDIGITS, u"0123456789" },
        { LOCALE_ICURRDIGITS, u"2" },
        { LOCALE_IINTLCURRDIGITS, u"2" },
        { LOCALE_ICENTURY, u"1" },
        { LOCALE_SPOSITIVESIGN, u"" },
        { LOCALE_SNEGATIVESIGN, u"-" },
        { LOCALE_INEGNUMBER, u"1" },
        { LOCALE_IDEFAULTANSICODEPAGE, u"1252" },
        { LOCALE_ICALENDARTYPE, u"1" },
    };
}

inline std::vector<LocaleData> buildLocales()
{
    std::vector<LocaleData> locales;

    // Starts from the shared entries; the insert and addNames below only append to them.
    LocaleData unitedStates { 0x0409, commonEntries(), u"A.D." };
    // Several entries state one fact twice and must agree. The short date M/d/yyyy has no leading
    // zeros, hence 0 for LOCALE_IDAYLZERO and LOCALE_IMONLZERO, and its slash is LOCALE_SDATE. The
    // first day of the week counts from Monday as 0, so 6 is Sunday, the last of kEnglishDays.
    unitedStates.entries.insert(unitedStates.entries.end(),
        {
            { LOCALE_ILANGUAGE, u"0409" },
            { LOCALE_IDEFAULTLANGUAGE, u"0409" },
            { LOCALE_SLANGUAGE, u"English (United States)" },
            { LOCALE_SENGLANGUAGE, u"English" },
            { LOCALE_SABBREVLANGNAME, u"ENU" },
            { LOCALE_SNATIVELANGNAME, u"English" },
            { LOCALE_ICOUNTRY, u"1" },
            { LOCALE_IDEFAULTCOUNTRY, u"1" },
            { LOCALE_SCOUNTRY, u"United States" },
            { LOCALE_SENGCOUNTRY, u"United States" },
            { LOCALE_SABBREVCTRYNAME, u"USA" },
            { LOCALE_SNATIVECTRYNAME, u"United States" },
            { LOCALE_SISO639LANGNAME, u"en" },
            { LOCALE_SISO3166CTRYNAME, u"US" },
            { LOCALE_SNAME, u"en-US" },
            { LOCALE_IDEFAULTCODEPAGE, u"437" },
            { LOCALE_SLIST, u"," },
            { LOCALE_IMEASURE, u"1" },
            { LOCALE_SDECIMAL, u"." },
            { LOCALE_STHOUSAND, u"," },
            { LOCALE_SCURRENCY, u"$" },
            { LOCALE_SINTLSYMBOL, u"USD" },
            { LOCALE_SMONDECIMALSEP, u"." },
            { LOCALE_SMONTHOUSANDSEP, u"," },
            { LOCALE_ICURRENCY, u"0" },
            { LOCALE_INEGCURR, u"0" },
            { LOCALE_SDATE, u"/" },
            { LOCALE_SSHORTDATE, u"M/d/yyyy" },
            { LOCALE_SLONGDATE, u"dddd, MMMM dd, yyyy" },
            { LOCALE_SYEARMONTH, u"MMMM, yyyy" },
            { LOCALE_STIMEFORMAT, u"h:mm:ss tt" },
            { LOCALE_IDATE, u"0" },
            { LOCALE_ILDATE, u"0" },
            { LOCALE_ITIME, u"0" },
            { LOCALE_ITLZERO, u"0" },
            { LOCALE_IDAYLZERO, u"0" },
            { LOCALE_IMONLZERO, u"0" },
            { LOCALE_S1159, u"AM" },
            { LOCALE_S2359, u"PM" },
            { LOCALE_IFIRSTDAYOFWEEK, u"6" },
            { LOCALE_IFIRSTWEEKOFYEAR, u"0" },
        });
    addNames(unitedStates.entries, kEnglishDays, kEnglishShortDays, kEnglishMonths, kEnglishShortMonths);
    // Moved, not copied, so this has to come after the last addition: the local's entries must not
    // be relied on afterwards.
    locales.push_back(std::move(unitedStates));

    LocaleData unitedKingdom { 0x0809, commonEntries(), u"A.D." };
    // Here the day comes first and is padded, dd/MM/yyyy, so the date order and both leading-zero
    // entries are 1, and HH in the time format goes with 1 for LOCALE_ITIME and LOCALE_ITLZERO.
    unitedKingdom.entries.insert(unitedKingdom.entries.end(),
        {
            { LOCALE_ILANGUAGE, u"0809" },
            { LOCALE_IDEFAULTLANGUAGE, u"0809" },
            { LOCALE_SLANGUAGE, u"English (United Kingdom)" },
            { LOCALE_SENGLANGUAGE, u"English" },
            { LOCALE_SABBREVLANGNAME, u"ENG" },
            { LOCALE_SNATIVELANGNAME, u"English" },
            { LOCALE_ICOUNTRY, u"44" },
            { LOCALE_IDEFAULTCOUNTRY, u"44" },
            { LOCALE_SCOUNTRY, u"United Kingdom" },
            { LOCALE_SENGCOUNTRY, u"United Kingdom" },
            { LOCALE_SABBREVCTRYNAME, u"GBR" },
            { LOCALE_SNATIVECTRYNAME, u"United Kingdom" },
            { LOCALE_SISO639LANGNAME, u"en" },
            { LOCALE_SISO3166CTRYNAME, u"GB" },
            { LOCALE_SNAME, u"en-GB" },
            { LOCALE_IDEFAULTCODEPAGE, u"850" },
            { LOCALE_SLIST, u"," },
            { LOCALE_IMEASURE, u"0" },
            { LOCALE_SDECIMAL, u"." },
            { LOCALE_STHOUSAND, u"," },
            { LOCALE_SCURRENCY, u"\u00A3" },
            { LOCALE_SINTLSYMBOL, u"GBP" },
            { LOCALE_SMONDECIMALSEP, u"." },
            { LOCALE_SMONTHOUSANDSEP, u"," },
            { LOCALE_ICURRENCY, u"0" },
            { LOCALE_INEGCURR, u"1" },
            { LOCALE_SDATE, u"/" },
            { LOCALE_SSHORTDATE, u"dd/MM/yyyy" },
            { LOCALE_SLONGDATE, u"dd MMMM yyyy" },
            { LOCALE_SYEARMONTH, u"MMMM yyyy" },
            { LOCALE_STIMEFORMAT, u"HH:mm:ss" },
            { LOCALE_IDATE, u"1" },
            { LOCALE_ILDATE, u"1" },
            { LOCALE_ITIME, u"1" },
            { LOCALE_ITLZERO, u"1" },
            { LOCALE_IDAYLZERO, u"1" },
            { LOCALE_IMONLZERO, u"1" },
            { LOCALE_S1159, u"AM" },
            { LOCALE_S2359, u"PM" },
            { LOCALE_IFIRSTDAYOFWEEK, u"0" },
            { LOCALE_IFIRSTWEEKOFYEAR, u"0" },
        });
    addNames(unitedKingdom.entries, kEnglishDays, kEnglishShortDays, kEnglishMonths, kEnglishShortMonths);
    locales.push_back(std::move(unitedKingdom));

    LocaleData germany { 0x0407, commonEntries(), u"n. Chr." };
    // Comma and point change places against the English locales, for numbers and for money alike.
    // The list separator is therefore a semicolon: with a comma, a list of decimals such as 1,5
    // could not be told apart.
    germany.entries.insert(germany.entries.end(),
        {
            { LOCALE_ILANGUAGE, u"0407" },
            { LOCALE_IDEFAULTLANGUAGE, u"0407" },
            { LOCALE_SLANGUAGE, u"German (Germany)" },
            { LOCALE_SENGLANGUAGE, u"German" },
            { LOCALE_SABBREVLANGNAME, u"DEU" },
            { LOCALE_SNATIVELANGNAME, u"Deutsch" },
            { LOCALE_ICOUNTRY, u"49" },
            { LOCALE_IDEFAULTCOUNTRY, u"49" },
            { LOCALE_SCOUNTRY, u"Germany" },
            { LOCALE_SENGCOUNTRY, u"Germany" },
            { LOCALE_SABBREVCTRYNAME, u"DEU" },
            { LOCALE_SNATIVECTRYNAME, u"Deutschland" },
            { LOCALE_SISO639LANGNAME, u"de" },
            { LOCALE_SISO3166CTRYNAME, u"DE" },
            { LOCALE_SNAME, u"de-DE" },
            { LOCALE_IDEFAULTCODEPAGE, u"850" },
            { LOCALE_SLIST, u";" },
            { LOCALE_IMEASURE, u"0" },
            { LOCALE_SDECIMAL, u"," },
            { LOCALE_STHOUSAND, u"." },
            { LOCALE_SCURRENCY, u"\u20AC" },
            { LOCALE_SINTLSYMBOL, u"EUR" },
            { LOCALE_SMONDECIMALSEP, u"," },
            { LOCALE_SMONTHOUSANDSEP, u"." },
            { LOCALE_ICURRENCY, u"3" },
            { LOCALE_INEGCURR, u"8" },
            { LOCALE_SDATE, u"." },
            { LOCALE_SSHORTDATE, u"dd.MM.yyyy" },
            { LOCALE_SLONGDATE, u"dddd, d. MMMM yyyy" },
            { LOCALE_SYEARMONTH, u"MMMM yyyy" },
            { LOCALE_STIMEFORMAT, u"HH:mm:ss" },
            { LOCALE_IDATE, u"1" },
            { LOCALE_ILDATE, u"1" },
            { LOCALE_ITIME, u"1" },
            { LOCALE_ITLZERO, u"1" },
            { LOCALE_IDAYLZERO, u"1" },
            { LOCALE_IMONLZERO, u"1" },
            { LOCALE_S1159, u"" },
            { LOCALE_S2359, u"" },
            { LOCALE_IFIRSTDAYOFWEEK, u"0" },
            { LOCALE_IFIRSTWEEKOFYEAR, u"2" },
        });
    addNames(germany.entries, kGermanDays, kGermanShortDays, kGermanMonths, kGermanShortMonths);
    locales.push_back(std::move(germany));
    return locales;
}

// The types whose value is a number (LOCALE_RETURN_NUMBER applies); the
// language ids among them are hexadecimal.
constexpr LCTYPE kNumberTypes[] = {
    LOCALE_ILANGUAGE,
    LOCALE_ICOUNTRY,
    LOCALE_IDEFAULTLANGUAGE,
    LOCALE_IDEFAULTCOUNTRY,
    LOCALE_IDEFAULTCODEPAGE,
    LOCALE_IMEASURE,
    LOCALE_IDIGITS,
    LOCALE_ILZERO,
    LOCALE_ICURRDIGITS,
    LOCALE_IINTLCURRDIGITS,
    LOCALE_ICURRENCY,
    LOCALE_INEGCURR,
    LOCALE_IDATE,
    LOCALE_ILDATE,
    LOCALE_ITIME,
    LOCALE_ICENTURY,
    LOCALE_ITLZERO,
    LOCALE_IDAYLZERO,
    LOCALE_IMONLZERO,
    LOCALE_IDEFAULTANSICODEPAGE,
    LOCALE_ICALENDARTYPE,
    LOCALE_IFIRSTDAYOFWEEK,
    LOCALE_IFIRSTWEEKOFYEAR,
    LOCALE_INEGNUMBER,
};

} // namespace vx::locale_tables
