/*
 * Declares the Win32 time calls, with conversions between FILETIME, a single count fit for
 * arithmetic, and SYSTEMTIME, split into calendar fields.
 */
#pragma once

// Time: tick counts, system and local time, the time zone. Everything reads
// one clock that tests can replace (see vx/clock.h).

#include "vx/export.h"
#include "vx/win_types.h"

typedef struct _TIME_ZONE_INFORMATION {
    // In minutes, with UTC = local time + Bias: one hour east of Greenwich is -60.
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
} TIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu

// The 32-bit millisecond count wraps after about 49.7 days, so subtract readings as unsigned
// values: 5 - 0xFFFFFFFB gives 10.
VX_PLATFORM_API DWORD GetTickCount(void);
VX_PLATFORM_API ULONGLONG GetTickCount64(void);
VX_PLATFORM_API DWORD timeGetTime(void);
VX_PLATFORM_API void GetSystemTime(LPSYSTEMTIME time);
VX_PLATFORM_API void GetLocalTime(LPSYSTEMTIME time);
VX_PLATFORM_API void GetSystemTimeAsFileTime(LPFILETIME time);
VX_PLATFORM_API DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION zone);
VX_PLATFORM_API BOOL SystemTimeToFileTime(const SYSTEMTIME* system, LPFILETIME file);
VX_PLATFORM_API BOOL FileTimeToSystemTime(const FILETIME* file, LPSYSTEMTIME system);
VX_PLATFORM_API BOOL FileTimeToLocalFileTime(const FILETIME* file, LPFILETIME local);
VX_PLATFORM_API BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME file);
// Only differences between counts mean something; divide one by the frequency to get seconds.
VX_PLATFORM_API BOOL QueryPerformanceCounter(LONGLONG* count);
VX_PLATFORM_API BOOL QueryPerformanceFrequency(LONGLONG* frequency);
