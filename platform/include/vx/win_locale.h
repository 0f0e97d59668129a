#pragma once

// Locale information, date and time formatting, linguistic comparison and
// case mapping.
//
// There is one process-wide current locale, English (United States) unless a
// test switches it with vxLocaleSet. The locales known are English (United
// States) 0x0409, English (United Kingdom) 0x0809 and German (Germany)
// 0x0407; the invariant locale answers with the data of English (United
// States). The user, system and thread locales are all the current locale.

#include "vx/export.h"
#include "vx/win_types.h"

#define MAKELANGID(primary, sub) ((WORD)((((WORD)(sub)) << 10) | (WORD)(primary)))
#define PRIMARYLANGID(language) ((WORD)(language)&0x3FF)
#define SUBLANGID(language) ((WORD)(language) >> 10)
#define SORT_DEFAULT 0x0
#define MAKELCID(language, sort) ((DWORD)((((DWORD)((WORD)(sort))) << 16) | ((DWORD)((WORD)(language)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))

#define LANG_NEUTRAL 0x00
#define LANG_INVARIANT 0x7F
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02
#define SUBLANG_GERMAN 0x01

#define LOCALE_NEUTRAL 0x0000u
#define LOCALE_INVARIANT 0x007Fu
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u

// LCTYPE modifiers.
#define LOCALE_NOUSEROVERRIDE 0x80000000u
#define LOCALE_USE_CP_ACP 0x40000000u
#define LOCALE_RETURN_NUMBER 0x20000000u

// LCTYPE values.
#define LOCALE_ILANGUAGE 0x00000001u
#define LOCALE_SLANGUAGE 0x00000002u
#define LOCALE_SABBREVLANGNAME 0x00000003u
#define LOCALE_SNATIVELANGNAME 0x00000004u
#define LOCALE_ICOUNTRY 0x00000005u
#define LOCALE_SCOUNTRY 0x00000006u
#define LOCALE_SABBREVCTRYNAME 0x00000007u
#define LOCALE_SNATIVECTRYNAME 0x00000008u
#define LOCALE_IDEFAULTLANGUAGE 0x00000009u
#define LOCALE_IDEFAULTCOUNTRY 0x0000000Au
#define LOCALE_IDEFAULTCODEPAGE 0x0000000Bu
#define LOCALE_SLIST 0x0000000Cu
#define LOCALE_IMEASURE 0x0000000Du
#define LOCALE_SDECIMAL 0x0000000Eu
#define LOCALE_STHOUSAND 0x0000000Fu
#define LOCALE_SGROUPING 0x00000010u
#define LOCALE_IDIGITS 0x00000011u
#define LOCALE_ILZERO 0x00000012u
#define LOCALE_SNATIVEDIGITS 0x00000013u
#define LOCALE_SCURRENCY 0x00000014u
#define LOCALE_SINTLSYMBOL 0x00000015u
#define LOCALE_SMONDECIMALSEP 0x00000016u
#define LOCALE_SMONTHOUSANDSEP 0x00000017u
#define LOCALE_SMONGROUPING 0x00000018u
#define LOCALE_ICURRDIGITS 0x00000019u
#define LOCALE_IINTLCURRDIGITS 0x0000001Au
#define LOCALE_ICURRENCY 0x0000001Bu
#define LOCALE_INEGCURR 0x0000001Cu
#define LOCALE_SDATE 0x0000001Du
#define LOCALE_STIME 0x0000001Eu
#define LOCALE_SSHORTDATE 0x0000001Fu
#define LOCALE_SLONGDATE 0x00000020u
#define LOCALE_IDATE 0x00000021u
#define LOCALE_ILDATE 0x00000022u
#define LOCALE_ITIME 0x00000023u
#define LOCALE_ICENTURY 0x00000024u
#define LOCALE_ITLZERO 0x00000025u
#define LOCALE_IDAYLZERO 0x00000026u
#define LOCALE_IMONLZERO 0x00000027u
#define LOCALE_S1159 0x00000028u
#define LOCALE_S2359 0x00000029u
#define LOCALE_SDAYNAME1 0x0000002Au
#define LOCALE_SDAYNAME2 0x0000002Bu
#define LOCALE_SDAYNAME3 0x0000002Cu
#define LOCALE_SDAYNAME4 0x0000002Du
#define LOCALE_SDAYNAME5 0x0000002Eu
#define LOCALE_SDAYNAME6 0x0000002Fu
#define LOCALE_SDAYNAME7 0x00000030u
#define LOCALE_SABBREVDAYNAME1 0x00000031u
#define LOCALE_SABBREVDAYNAME2 0x00000032u
#define LOCALE_SABBREVDAYNAME3 0x00000033u
#define LOCALE_SABBREVDAYNAME4 0x00000034u
#define LOCALE_SABBREVDAYNAME5 0x00000035u
#define LOCALE_SABBREVDAYNAME6 0x00000036u
#define LOCALE_SABBREVDAYNAME7 0x00000037u
#define LOCALE_SMONTHNAME1 0x00000038u
#define LOCALE_SMONTHNAME2 0x00000039u
#define LOCALE_SMONTHNAME3 0x0000003Au
#define LOCALE_SMONTHNAME4 0x0000003Bu
#define LOCALE_SMONTHNAME5 0x0000003Cu
#define LOCALE_SMONTHNAME6 0x0000003Du
#define LOCALE_SMONTHNAME7 0x0000003Eu
#define LOCALE_SMONTHNAME8 0x0000003Fu
#define LOCALE_SMONTHNAME9 0x00000040u
#define LOCALE_SMONTHNAME10 0x00000041u
#define LOCALE_SMONTHNAME11 0x00000042u
#define LOCALE_SMONTHNAME12 0x00000043u
#define LOCALE_SABBREVMONTHNAME1 0x00000044u
#define LOCALE_SABBREVMONTHNAME2 0x00000045u
#define LOCALE_SABBREVMONTHNAME3 0x00000046u
#define LOCALE_SABBREVMONTHNAME4 0x00000047u
#define LOCALE_SABBREVMONTHNAME5 0x00000048u
#define LOCALE_SABBREVMONTHNAME6 0x00000049u
#define LOCALE_SABBREVMONTHNAME7 0x0000004Au
#define LOCALE_SABBREVMONTHNAME8 0x0000004Bu
#define LOCALE_SABBREVMONTHNAME9 0x0000004Cu
#define LOCALE_SABBREVMONTHNAME10 0x0000004Du
#define LOCALE_SABBREVMONTHNAME11 0x0000004Eu
#define LOCALE_SABBREVMONTHNAME12 0x0000004Fu
#define LOCALE_SPOSITIVESIGN 0x00000050u
#define LOCALE_SNEGATIVESIGN 0x00000051u
#define LOCALE_SISO639LANGNAME 0x00000059u
#define LOCALE_SISO3166CTRYNAME 0x0000005Au
#define LOCALE_SNAME 0x0000005Cu
#define LOCALE_SENGLANGUAGE 0x00001001u
#define LOCALE_SENGCOUNTRY 0x00001002u
#define LOCALE_STIMEFORMAT 0x00001003u
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004u
#define LOCALE_SYEARMONTH 0x00001006u
#define LOCALE_ICALENDARTYPE 0x00001009u
#define LOCALE_IFIRSTDAYOFWEEK 0x0000100Cu
#define LOCALE_IFIRSTWEEKOFYEAR 0x0000100Du
#define LOCALE_INEGNUMBER 0x00001010u

// Date and time formatting flags.
#define DATE_SHORTDATE 0x00000001u
#define DATE_LONGDATE 0x00000002u
#define DATE_USE_ALT_CALENDAR 0x00000004u
#define DATE_YEARMONTH 0x00000008u
#define DATE_LTRREADING 0x00000010u
#define DATE_RTLREADING 0x00000020u
#define TIME_NOMINUTESORSECONDS 0x00000001u
#define TIME_NOSECONDS 0x00000002u
#define TIME_NOTIMEMARKER 0x00000004u
#define TIME_FORCE24HOURFORMAT 0x00000008u

// Comparison.
#define NORM_IGNORECASE 0x00000001u
#define NORM_IGNORENONSPACE 0x00000002u
#define NORM_IGNORESYMBOLS 0x00000004u
#define SORT_STRINGSORT 0x00001000u
#define NORM_IGNOREKANATYPE 0x00010000u
#define NORM_IGNOREWIDTH 0x00020000u
#define LINGUISTIC_IGNORECASE 0x00000010u
#define LINGUISTIC_IGNOREDIACRITIC 0x00000020u
#define NORM_LINGUISTIC_CASING 0x08000000u
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

// Switches the current locale; FALSE (ERROR_INVALID_PARAMETER) for a locale
// that is not known here.
VX_PLATFORM_API BOOL vxLocaleSet(LCID locale);

VX_PLATFORM_API LCID GetThreadLocale(void);
VX_PLATFORM_API LCID GetUserDefaultLCID(void);
VX_PLATFORM_API LCID GetSystemDefaultLCID(void);
VX_PLATFORM_API LANGID GetUserDefaultLangID(void);
VX_PLATFORM_API LANGID GetSystemDefaultLangID(void);

// The size in characters (bytes for the A form) with the terminator; a data
// size of 0 asks for the size. With LOCALE_RETURN_NUMBER the answer is a
// DWORD written into the buffer (size 2 characters, 4 bytes).
VX_PLATFORM_API int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int dataSize);
VX_PLATFORM_API int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int dataSize);

// A null date or time means the current local time of the platform clock.
VX_PLATFORM_API int GetDateFormatW(
    LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText, int dateSize);
VX_PLATFORM_API int GetDateFormatA(
    LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR dateText, int dateSize);
VX_PLATFORM_API int GetTimeFormatW(
    LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText, int timeSize);
VX_PLATFORM_API int GetTimeFormatA(
    LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR timeText, int timeSize);

// Letters compare by their base letter first, then by accents, then by case
// (lower before upper); hyphens and apostrophes only break ties unless
// SORT_STRINGSORT is given. A negative length means zero-terminated.
VX_PLATFORM_API int CompareStringW(LCID locale, DWORD flags, LPCWSTR string1, int count1, LPCWSTR string2, int count2);
VX_PLATFORM_API int CompareStringA(LCID locale, DWORD flags, LPCSTR string1, int count1, LPCSTR string2, int count2);

// Case mapping: the W forms map UTF-16 units one to one by Unicode's simple
// case mapping; the A forms work on code page 1252 and keep a byte whose
// counterpart has no byte in that code page.
VX_PLATFORM_API DWORD CharUpperBuffW(LPWSTR text, DWORD length);
VX_PLATFORM_API DWORD CharLowerBuffW(LPWSTR text, DWORD length);
VX_PLATFORM_API DWORD CharUpperBuffA(LPSTR text, DWORD length);
VX_PLATFORM_API DWORD CharLowerBuffA(LPSTR text, DWORD length);
// A pointer whose high bits are zero carries one character in its low word
// and gets the mapped character back the same way; else the zero-terminated
// text is mapped in place and returned.
VX_PLATFORM_API LPWSTR CharUpperW(LPWSTR text);
VX_PLATFORM_API LPWSTR CharLowerW(LPWSTR text);
VX_PLATFORM_API BOOL IsCharAlphaW(WCHAR c);
VX_PLATFORM_API BOOL IsCharAlphaNumericW(WCHAR c);
VX_PLATFORM_API BOOL IsCharUpperW(WCHAR c);
VX_PLATFORM_API BOOL IsCharLowerW(WCHAR c);
