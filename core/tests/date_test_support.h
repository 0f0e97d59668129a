#pragma once

// Helpers of the date tests: building stamps, comparing and printing them,
// and a fixture that fixes the clock and switches the locale.

#include "tulbmain/datestamp.h"
#include "tulbmain/numbers.h"
#include "vx/clock.h"
#include "vx/win_locale.h"

#include <gtest/gtest.h>

#include <ostream>

inline datestamptype dateOnly(int year, int month, int day)
{
    datestamptype stamp = {};
    stamp.year = static_cast<qshort>(year);
    stamp.month = static_cast<qbyte>(month);
    stamp.day = static_cast<qbyte>(day);
    stamp.hasDate = qtrue;
    return stamp;
}

inline datestamptype timeOnly(int hour, int minute)
{
    datestamptype stamp = {};
    stamp.hour = static_cast<qbyte>(hour);
    stamp.minute = static_cast<qbyte>(minute);
    stamp.hasTime = qtrue;
    return stamp;
}

inline datestamptype withTime(datestamptype stamp, int hour, int minute)
{
    stamp.hour = static_cast<qbyte>(hour);
    stamp.minute = static_cast<qbyte>(minute);
    stamp.hasTime = qtrue;
    return stamp;
}

inline datestamptype withSeconds(datestamptype stamp, int second)
{
    stamp.second = static_cast<qbyte>(second);
    stamp.hasSeconds = qtrue;
    return stamp;
}

inline datestamptype withHundredths(datestamptype stamp, int hundredths)
{
    stamp.hundredths = static_cast<qbyte>(hundredths);
    stamp.hasHundredths = qtrue;
    return stamp;
}

inline bool operator==(const datestamptype& a, const datestamptype& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute
        && a.second == b.second && a.hundredths == b.hundredths && a.hasDate == b.hasDate && a.hasTime == b.hasTime
        && a.hasSeconds == b.hasSeconds && a.hasHundredths == b.hasHundredths;
}

inline void PrintTo(const datestamptype& s, std::ostream* os)
{
    *os << s.year << "-" << int(s.month) << "-" << int(s.day) << " " << int(s.hour) << ":" << int(s.minute) << ":"
        << int(s.second) << "." << int(s.hundredths) << " [" << (s.hasDate ? "D" : "-") << (s.hasTime ? "T" : "-")
        << (s.hasSeconds ? "S" : "-") << (s.hasHundredths ? "H" : "-") << "]";
}

constexpr LCID kEnglishUs = 0x0409;
constexpr LCID kGerman = 0x0407;

// The clock stands at Sunday 20 June 2010, 12:00 UTC, in a zone without
// offset, so that parts taken from "today" are known.
constexpr int64_t kTodayUtcMilliseconds = 1277035200000LL;

// Switches the locale and rebuilds the process-wide date texts, as a
// library load under that locale would.
class DateLocaleFixture {
public:
    static void enter(LCID locale)
    {
        vxClockSetManual(1000, kTodayUtcMilliseconds);
        vxClockSetTimeZone(0, u"UTC");
        ASSERT_TRUE(vxLocaleSet(locale));
        dateStaticsInit();
        numberSeparatorsInit();
    }
    static void leave()
    {
        vxLocaleSet(kEnglishUs);
        dateStaticsInit();
        numberSeparatorsInit();
        vxClockUseSystemTimeZone();
        vxClockSetReal();
    }
};
