#include "vx/clock.h"
#include "vx/win32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

    HANDLE both[2] = { autoEvent, manualEvent };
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

// Waiting for all of a list that named one semaphore twice took it twice and
// left its count at -1.
TEST(Waits, WaitAllRefusesTheSameObjectTwice)
{
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, nullptr);
    HANDLE twice[2] = { semaphore, semaphore };
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Waiting for any of them is fine and takes one count.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 0);
    CloseHandle(semaphore);
}

// A pulse releases the threads waiting at that moment, every one of them for
// a manual-reset event and one for an auto-reset event, and leaves the event
// reset; the others wait on to their time-out. PulseEvent once only reset
// the event, so nobody was released.
TEST(Events, PulseReleasesTheThreadsThatAreWaiting)
{
    struct Waiter {
        HANDLE event = nullptr;
        std::atomic<DWORD> result { 0xFFFF };
        static DWORD WINAPI run(LPVOID self)
        {
            auto& waiter = *static_cast<Waiter*>(self);
            waiter.result = WaitForSingleObject(waiter.event, 20000);
            return 0;
        }
    };
    // The waits time out on the manual clock only when the test steps it.
    ManualClock clock;
    for (auto [manualReset, released] : { std::pair { TRUE, 2 }, { FALSE, 1 } }) {
        HANDLE event = CreateEventW(nullptr, manualReset, FALSE, nullptr);
        Waiter waiters[2];
        HANDLE threads[2] = {};
        for (int i = 0; i < 2; ++i) {
            waiters[i].event = event;
            threads[i] = CreateThread(nullptr, 0, Waiter::run, &waiters[i], 0, nullptr);
        }
        // The bound only turns waiters that never wait into a failure.
        EXPECT_TRUE(vxAwaitObjectWaiters(event, 2, 60000)) << manualReset;
        EXPECT_TRUE(PulseEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << manualReset;
        // Whoever the pulse did not release times out now.
        vxClockAdvance(20000);
        EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
        int signalled = 0;
        for (const Waiter& waiter : waiters) {
            EXPECT_TRUE(waiter.result == WAIT_OBJECT_0 || waiter.result == WAIT_TIMEOUT) << waiter.result;
            signalled += waiter.result == WAIT_OBJECT_0 ? 1 : 0;
        }
        EXPECT_EQ(signalled, released) << manualReset;
        CloseHandle(threads[0]);
        CloseHandle(threads[1]);
        CloseHandle(event);
    }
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

struct CountsDestruction {
    std::atomic<int>* count;
    ~CountsDestruction() { ++*count; }
};

// ExitThread threw an exception that only threads of CreateThread catch: on
// any other thread it ended the whole process.
TEST(Threads, ExitThreadEndsAThreadThatCreateThreadDidNotStart)
{
    std::atomic<int> destroyed { 0 };
    std::atomic<bool> carriedOn { false };
    std::thread foreign([&] {
        CountsDestruction guard { &destroyed };
        ExitThread(3);
        carriedOn = true;
    });
    foreign.join();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(carriedOn);
}

// A thread of CreateThread that ended through the system's own thread exit
// aborted the process (the start-up caught the unwinding and swallowed it)
// and would never have been signalled.
TEST(Threads, SystemThreadExitEndsAThreadOfCreateThread)
{
    struct Worker {
        static DWORD WINAPI run(LPVOID destroyed)
        {
            CountsDestruction guard { static_cast<std::atomic<int>*>(destroyed) };
            pthread_exit(nullptr);
        }
    };
    std::atomic<int> destroyed { 0 };
    HANDLE thread = CreateThread(nullptr, 0, Worker::run, &destroyed, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(destroyed, 1);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
}

// Holds a thread in a step of its teardown until the test lets it go on.
struct TeardownGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;

    void hold()
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    void awaitEntered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// A thread-local object whose destructor holds the thread at the gate.
struct HeldAtTeardown {
    TeardownGate* gate = nullptr;
    ~HeldAtTeardown()
    {
        if (gate)
            gate->hold();
    }
};
thread_local HeldAtTeardown t_heldAtTeardown;

DWORD WINAPI holdInThreadLocalDestructor(LPVOID gate)
{
    t_heldAtTeardown.gate = static_cast<TeardownGate*>(gate);
    return 7;
}

// Values of pthread keys are destroyed by the system after every
// thread-local object, the last thing a thread runs.
pthread_key_t g_heldKey;
DWORD WINAPI holdInPthreadKeyDestructor(LPVOID gate)
{
    pthread_setspecific(g_heldKey, gate);
    return 7;
}

// The handle was signalled as soon as the start routine returned, while the
// thread still destroyed its thread-local objects (and its windows) and the
// system still tore it down: a waiter that then unloaded a library or ended
// the process raced the rest of the thread.
TEST(Threads, TheHandleIsSignalledOnlyOnceTheThreadHasEnded)
{
    ASSERT_EQ(pthread_key_create(&g_heldKey, [](void* gate) { static_cast<TeardownGate*>(gate)->hold(); }), 0);
    struct Case {
        const char* name;
        LPTHREAD_START_ROUTINE routine;
    };
    const Case cases[] = {
        { "held in a thread-local destructor", holdInThreadLocalDestructor },
        { "held in a pthread key's destructor", holdInPthreadKeyDestructor },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TeardownGate gate;
        HANDLE thread = CreateThread(nullptr, 0, c.routine, &gate, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        gate.awaitEntered();
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, STILL_ACTIVE);
        gate.release();
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 7u);
        CloseHandle(thread);
    }
    pthread_key_delete(g_heldKey);
}

TEST(Threads, ClosingTheHandleBeforeTheEndIsSafe)
{
    struct Worker {
        static DWORD WINAPI run(LPVOID event)
        {
            WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
            return 0;
        }
    };
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, Worker::run, go, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetEvent(go);

    // It ends on its own; a thread started afterwards is waited on as usual.
    TeardownGate gate;
    HANDLE next = CreateThread(nullptr, 0, holdInThreadLocalDestructor, &gate, 0, nullptr);
    ASSERT_NE(next, nullptr);
    gate.release();
    EXPECT_EQ(WaitForSingleObject(next, INFINITE), WAIT_OBJECT_0);
    CloseHandle(next);
    CloseHandle(go);
}

// The exit of the process, in a child process of its own. A thread still
// blocked in a wait is left as it is; one that is tearing down is waited
// for, so that it never runs on while the process ends.
TEST(ThreadsAtExit, AThreadStillBlockedLeavesTheExitClean)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct Worker {
                static DWORD WINAPI run(LPVOID event)
                {
                    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
                    return 0;
                }
            };
            HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HANDLE kept = CreateThread(nullptr, 0, Worker::run, never, 0, nullptr);
            HANDLE closed = CreateThread(nullptr, 0, Worker::run, never, 0, nullptr);
            CloseHandle(closed);
            if (!kept || !closed)
                std::_Exit(3);
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("Sanitizer")));
}

TeardownGate* g_exitGate = nullptr;

TEST(ThreadsAtExit, AThreadThatIsEndingIsWaitedFor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Reporting {
        ~Reporting()
        {
            g_exitGate->hold();
            const char text[] = "torn down\n";
            ssize_t written = write(2, text, sizeof text - 1);
            (void)written;
        }
    };
    struct Worker {
        static DWORD WINAPI run(LPVOID)
        {
            thread_local Reporting reporting;
            (void)reporting;
            return 0;
        }
    };
    EXPECT_EXIT(
        {
            static TeardownGate gate;
            g_exitGate = &gate;
            HANDLE thread = CreateThread(nullptr, 0, Worker::run, nullptr, 0, nullptr);
            if (!thread)
                std::_Exit(3);
            gate.awaitEntered();
            // Runs first at exit, before the platform's own pass: the thread
            // goes on tearing down only once the process is ending.
            std::atexit([] { g_exitGate->release(); });
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::HasSubstr("torn down"));
}

// fork() from a thread of CreateThread: in the child that thread is the only
// one, the platform's records of the parent's other threads are forgotten,
// and the forking thread still ends as a thread of CreateThread (its handle
// signalled, its exit waited for).
HANDLE g_forker = nullptr;
TeardownGate* g_forkGate = nullptr;

DWORD WINAPI endsAtOnce(LPVOID)
{
    return 0;
}

// Runs `inChild` in a child forked by a thread of CreateThread; the thread
// answers the child's exit status (or 100 + its signal).
//
// The sanitizer runtime does not take its allocator's locks across fork():
// a lock that another thread of the parent holds at that moment (while the
// thread starts, say) stays held in the child, whose first thread start
// then waits on it for ever. So the fork happens while the parent's other
// threads are blocked: the platform's reaper is started, and idle again,
// before the forking thread runs, and the calling thread waits in a plain
// read of a pipe, which allocates nothing.
int g_forkDone[2] = { -1, -1 };

DWORD forkFromACreateThreadThread(DWORD (*inChild)())
{
    struct Forker {
        static DWORD WINAPI run(LPVOID routine)
        {
            const pid_t child = fork();
            if (child == 0)
                return reinterpret_cast<DWORD (*)()>(routine)();
            int status = 0;
            const bool waited = child > 0 && waitpid(child, &status, 0) == child;
            const char done = 0;
            if (write(g_forkDone[1], &done, 1) != 1)
                return 97;
            if (!waited)
                return 99;
            return WIFEXITED(status) ? DWORD(WEXITSTATUS(status)) : DWORD(100 + WTERMSIG(status));
        }
    };
    if (pipe(g_forkDone) != 0)
        return 96;
    struct ClosePipe {
        ~ClosePipe()
        {
            close(g_forkDone[0]);
            close(g_forkDone[1]);
            g_forkDone[0] = g_forkDone[1] = -1;
        }
    } closePipe;
    // The first thread starts the reaper; it is idle once the thread's
    // handle is signalled. The handle stays open until after the fork, so
    // the reaper frees nothing meanwhile.
    HANDLE first = CreateThread(nullptr, 0, endsAtOnce, nullptr, 0, nullptr);
    if (!first || WaitForSingleObject(first, INFINITE) != WAIT_OBJECT_0)
        return 95;
    g_forker = CreateThread(nullptr, 0, Forker::run, reinterpret_cast<LPVOID>(inChild), CREATE_SUSPENDED, nullptr);
    if (!g_forker)
        return 98;
    ResumeThread(g_forker);
    char done = 0;
    while (read(g_forkDone[0], &done, 1) < 0 && errno == EINTR) { }
    WaitForSingleObject(g_forker, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(g_forker, &code);
    CloseHandle(first);
    return code;
}

TEST(ThreadsAtFork, TheForkingThreadEndsInTheChildAsAThreadOfCreateThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the child the forking thread starts a thread and ends. The new
    // thread sees the forker's handle signalled, then starts and waits for
    // two more (each ends after the record of the one before is gone).
    struct Child {
        static DWORD WINAPI follower(LPVOID)
        {
            if (WaitForSingleObject(g_forker, INFINITE) != WAIT_OBJECT_0)
                std::_Exit(5);
            for (int i = 0; i < 2; ++i) {
                HANDLE next = CreateThread(nullptr, 0, endsAtOnce, nullptr, 0, nullptr);
                if (!next || WaitForSingleObject(next, INFINITE) != WAIT_OBJECT_0)
                    std::_Exit(6);
                CloseHandle(next);
            }
            std::_Exit(42);
        }
        static DWORD run()
        {
            HANDLE follower = CreateThread(nullptr, 0, Child::follower, nullptr, 0, nullptr);
            if (!follower)
                std::_Exit(4);
            CloseHandle(follower);
            return 0;
        }
    };
    EXPECT_EXIT(std::exit(int(forkFromACreateThreadThread(Child::run))), testing::ExitedWithCode(42), "");
}

TEST(ThreadsAtFork, TheChildsExitWaitsForTheForkingThreadsEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child starts no thread of CreateThread: a thread of its own ends
    // the process once the forking thread is tearing down. The exit waited
    // for that thread (the child's reaper joined it) when its handle is
    // signalled at the end of the exit, after the platform's pass; the
    // child then ends there (42), before the leak check, which counts what
    // only the parent's threads held.
    static bool inChild = false;
    struct Reporting {
        ~Reporting() { g_forkGate->hold(); }
    };
    struct EndOfTheChild {
        ~EndOfTheChild()
        {
            if (inChild)
                std::_Exit(WaitForSingleObject(g_forker, 0) == WAIT_OBJECT_0 ? 42 : 43);
        }
    };
    struct Child {
        static DWORD run()
        {
            inChild = true;
            static TeardownGate gate;
            g_forkGate = &gate;
            std::thread([] {
                g_forkGate->awaitEntered();
                g_forkGate->release();
                std::exit(0);
            }).detach();
            thread_local Reporting reporting;
            (void)reporting;
            return 0;
        }
    };
    EXPECT_EXIT(
        {
            // Made before the platform's exit pass is registered (with the
            // first thread), so destroyed after it.
            static EndOfTheChild end;
            (void)end;
            std::exit(int(forkFromACreateThreadThread(Child::run)));
        },
        testing::ExitedWithCode(42), "");
}

TEST(Waits, TimeOutsFollowAManualClock)
{
    ManualClock clock;
    struct Waiter {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        std::atomic<DWORD> started { 0 };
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
