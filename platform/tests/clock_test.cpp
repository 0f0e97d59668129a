#include "vx/clock.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// 2003-01-06 12:30:15.250 UTC, a Monday.
constexpr int64_t kMonday = 1041856215250LL;

class ClockTest : public testing::Test {
protected:
    void SetUp() override { vxClockSetManual(0xFFFFFF00u, kMonday); }
    void TearDown() override
    {
        vxClockSetReal();
        vxClockUseSystemTimeZone();
    }
};

TEST_F(ClockTest, TicksStepAndWrapLikeA32BitCounter)
{
    EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);
    Sleep(0x100);
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(GetTickCount64(), 0x100000000ull);
    vxClockAdvance(5);
    EXPECT_EQ(GetTickCount(), 5u);
}

TEST_F(ClockTest, LocalTimeFollowsTheZone)
{
    SYSTEMTIME utc {};
    GetSystemTime(&utc);
    EXPECT_EQ(utc.wYear, 2003);
    EXPECT_EQ(utc.wMonth, 1);
    EXPECT_EQ(utc.wDay, 6);
    EXPECT_EQ(utc.wDayOfWeek, 1);
    EXPECT_EQ(utc.wHour, 12);
    EXPECT_EQ(utc.wMinute, 30);
    EXPECT_EQ(utc.wSecond, 15);
    EXPECT_EQ(utc.wMilliseconds, 250);

    // Central European time: local = UTC + 60 minutes.
    vxClockSetTimeZone(-60, u"CET");
    SYSTEMTIME local {};
    GetLocalTime(&local);
    EXPECT_EQ(local.wHour, 13);
    TIME_ZONE_INFORMATION zone {};
    GetTimeZoneInformation(&zone);
    EXPECT_EQ(zone.Bias, -60);
    EXPECT_EQ(std::u16string(zone.StandardName), u"CET");

    // A zone far west moves local time back across midnight.
    vxClockSetTimeZone(14 * 60, nullptr);
    GetLocalTime(&local);
    EXPECT_EQ(local.wDay, 5);
    EXPECT_EQ(local.wDayOfWeek, 0);
    EXPECT_EQ(local.wHour, 22);
}

TEST_F(ClockTest, FileTimesRoundTrip)
{
    SYSTEMTIME time {};
    GetSystemTime(&time);
    FILETIME file {};
    ASSERT_TRUE(SystemTimeToFileTime(&time, &file));
    // 100-nanosecond intervals since 1601-01-01.
    uint64_t value = (uint64_t(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    EXPECT_EQ(value, (uint64_t(kMonday) + 11644473600000ull) * 10000);
    SYSTEMTIME back {};
    ASSERT_TRUE(FileTimeToSystemTime(&file, &back));
    EXPECT_EQ(std::memcmp(&time, &back, sizeof time), 0);

    SYSTEMTIME bad = time;
    bad.wMonth = 13;
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &file));
}

TEST_F(ClockTest, ListenersRunOnEachStep)
{
    int steps = 0;
    uint32_t id = vxClockAddListener([](void* context) { ++*static_cast<int*>(context); }, &steps);
    vxClockAdvance(10);
    Sleep(10);
    EXPECT_EQ(steps, 2);
    vxClockRemoveListener(id);
    vxClockAdvance(10);
    EXPECT_EQ(steps, 2);
}

} // namespace
