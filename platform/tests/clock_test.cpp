#include "vx/clock.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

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

// Days past the end of their month used to be taken and roll over into the
// next month (31 February became 3 March).
TEST_F(ClockTest, SystemTimeToFileTimeRefusesDaysPastTheEndOfTheMonth)
{
    struct Case {
        WORD year, month, day;
        bool valid;
    };
    const Case cases[] = {
        { 2023, 2, 28, true },
        { 2023, 2, 29, false },
        { 2024, 2, 29, true },
        { 2024, 2, 30, false },
        { 1900, 2, 29, false },
        { 2000, 2, 29, true },
        { 2023, 4, 30, true },
        { 2023, 4, 31, false },
        { 2023, 12, 31, true },
        { 2023, 2, 31, false },
    };
    for (const Case& c : cases) {
        SYSTEMTIME time {};
        time.wYear = c.year;
        time.wMonth = c.month;
        time.wDay = c.day;
        FILETIME file {};
        SetLastError(0);
        EXPECT_EQ(SystemTimeToFileTime(&time, &file) != FALSE, c.valid) << c.year << "-" << c.month << "-" << c.day;
        if (!c.valid) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        }
    }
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

// A step ran the listeners from a copy of the list, so a listener removed
// meanwhile still ran, with a context its owner may already have freed.
TEST_F(ClockTest, RemovedListenerDoesNotRunLater)
{
    // Removed by an earlier listener of the same step.
    struct Pair {
        uint32_t second = 0;
        int secondRuns = 0;
    } pair;
    uint32_t first = vxClockAddListener(
        [](void* context) {
            auto* self = static_cast<Pair*>(context);
            vxClockRemoveListener(self->second);
        },
        &pair);
    pair.second = vxClockAddListener([](void* context) { ++static_cast<Pair*>(context)->secondRuns; }, &pair);
    vxClockAdvance(1);
    EXPECT_EQ(pair.secondRuns, 0);
    vxClockRemoveListener(first);

    // Removed by another thread while it runs: the removal waits for it.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool running = false;
        bool go = false;
        std::atomic<bool> removed { false };
        bool removedWhileRunning = false;
    } gate;
    uint32_t blocking = vxClockAddListener(
        [](void* context) {
            auto& self = *static_cast<Gate*>(context);
            std::unique_lock lock(self.mutex);
            self.running = true;
            self.changed.notify_all();
            self.changed.wait(lock, [&] { return self.go; });
            self.removedWhileRunning = self.removed;
        },
        &gate);
    std::thread stepper([] { vxClockAdvance(1); });
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [&] { return gate.running; });
    }
    std::thread remover([&] {
        vxClockRemoveListener(blocking);
        gate.removed = true;
    });
    // The removal waits for the running listener. Were it not to wait, it
    // would come back at once and the bound would end this sleep.
    EXPECT_TRUE(vxClockAwaitRemovalsWaiting(1, 60000));
    {
        std::lock_guard lock(gate.mutex);
        gate.go = true;
    }
    gate.changed.notify_all();
    stepper.join();
    remover.join();
    EXPECT_FALSE(gate.removedWhileRunning);
    EXPECT_TRUE(gate.removed);
}

} // namespace
