#include "vx/clock.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct ManualClock {
    ManualClock() { vxClockSetManual(1000, 1041379200000LL); }
    ~ManualClock() { vxClockSetReal(); }
};

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    static CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_EQ(section.recursionCount, 2);

    struct Probe {
        static DWORD WINAPI run(LPVOID result)
        {
            *static_cast<BOOL*>(result) = TryEnterCriticalSection(&section);
            return 0;
        }
    };
    BOOL entered = TRUE;
    HANDLE thread = CreateThread(nullptr, 0, Probe::run, &entered, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(entered);
    CloseHandle(thread);

    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    thread = CreateThread(nullptr, 0, Probe::run, &entered, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_TRUE(entered);
    CloseHandle(thread);
    DeleteCriticalSection(&section);
}

TEST(Events, AutoResetWakesOnceManualResetStaysSet)
{
    HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE manualEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
    ResetEvent(manualEvent);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_TIMEOUT);

    HANDLE both[2] = {autoEvent, manualEvent};
    SetEvent(manualEvent);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(autoEvent);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(CloseHandle(autoEvent));
    EXPECT_FALSE(CloseHandle(autoEvent));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_FAILED);
    CloseHandle(manualEvent);
}

TEST(Semaphores, CountAndLimit)
{
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 2, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
    CloseHandle(semaphore);
}

TEST(Threads, ExitCodeAndSignalOnFinish)
{
    struct Worker {
        static DWORD WINAPI run(LPVOID event)
        {
            WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
            ExitThread(42);
        }
    };
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, Worker::run, go, 0, &threadId);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(threadId, 0u);
    EXPECT_NE(threadId, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(thread);
    CloseHandle(go);
}

TEST(Waits, TimeOutsFollowAManualClock)
{
    ManualClock clock;
    struct Waiter {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        std::atomic<DWORD> started {0};
        DWORD finished = 0;
        DWORD result = 0;
        static DWORD WINAPI run(LPVOID self)
        {
            auto& waiter = *static_cast<Waiter*>(self);
            waiter.started = GetTickCount();
            waiter.result = WaitForSingleObject(waiter.event, 5000);
            waiter.finished = GetTickCount();
            return 0;
        }
    } waiter;
    HANDLE thread = CreateThread(nullptr, 0, Waiter::run, &waiter, 0, nullptr);
    // The waiter cannot time out while the clock stands still; each step
    // wakes it, and only the step that reaches its deadline ends the wait.
    while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT)
        vxClockAdvance(100);
    EXPECT_EQ(waiter.result, WAIT_TIMEOUT);
    EXPECT_GE(waiter.finished - waiter.started, 5000u);
    CloseHandle(thread);
    CloseHandle(waiter.event);
}

} // namespace
