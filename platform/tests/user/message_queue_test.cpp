// Message queues: the order of retrieval, filters, WM_QUIT, timers on the
// manual clock, messages between threads and waits.

#include "user_test_support.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace user_test;

namespace {

// Adds nothing to UserTest. The tests work on the message queue of the thread that runs them, and
// start further threads where a post, send, signal or clock step has to cross from one thread to
// another.
class MessageQueue : public UserTest { };

TEST_F(MessageQueue, PostedMessagesInOrderWithFilters)
{
    HWND window = create("window", WS_POPUP, 0, 0, 10, 10);
    HWND other = create("other", WS_POPUP, 0, 0, 10, 10);
    // Four messages go in with wParam 1 to 4: two for window, one for other and one for the thread
    // itself. Each filter below picks one out of the middle, so a queue that ignored its filter
    // would hand back message 1.
    PostMessageW(window, WM_USER + 1, 1, 0);
    PostMessageW(other, WM_USER + 2, 2, 0);
    PostMessageW(window, WM_USER + 3, 3, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 4, 4, 0);
    MSG m {};
    // PM_NOREMOVE leaves message 3 in the queue, which is why it turns up again in the final
    // order.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 3u);
    ASSERT_TRUE(PeekMessageW(&m, other, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    // A window handle of -1 asks for messages that belong to no window, so it passes over the two
    // still queued for window and finds the thread message.
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 4));
    EXPECT_EQ(m.hwnd, nullptr);
    std::vector<WPARAM> order;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        order.push_back(m.wParam);
    EXPECT_EQ(order, (std::vector<WPARAM> { 1, 3 }));
    // GetMessageW has three outcomes: above 0 for a message, 0 for WM_QUIT and -1 for an error
    // such as this made-up handle. The loops in these tests therefore compare with > 0.
    EXPECT_EQ(GetMessageW(&m, reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x12345)), 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(MessageQueue, QuitComesAfterPostedMessagesAndEndsGetMessage)
{
    HWND window = create("window", WS_POPUP, 0, 0, 10, 10);
    // The quit is requested before the post, yet it must come out second: it is held back until no
    // posted message is left.
    PostQuitMessage(7);
    PostMessageW(window, WM_USER, 0, 0);
    MSG m {};
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
    EXPECT_FALSE(GetMessageW(&m, nullptr, WM_USER, WM_USER)) << "WM_QUIT passes any filter";
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    // The quit was used up by the GetMessageW that returned it, so a second look finds an empty
    // queue.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

// A timer procedure is a plain function with no context argument, so its count has to live outside
// the test. The test sets it back to 0 before the first due time.
UINT_PTR g_timerCalls = 0;
void CALLBACK countingTimer(HWND, UINT message, UINT_PTR, DWORD)
{
    if (message == WM_TIMER)
        ++g_timerCalls;
}

TEST_F(MessageQueue, TimersFireOnTheManualClockOncePerDueTime)
{
    vxClockSetManual(1000, 0);
    HWND window = create("window", WS_POPUP, 0, 0, 10, 10);
    // The result is compared with 1, not with the timer's id 5: for a window's timer it reports
    // success, while for a timer without a window (below) it is the new id that KillTimer needs.
    ASSERT_EQ(SetTimer(window, 5, 100, nullptr), 1u);
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 30, countingTimer);
    ASSERT_NE(threadTimer, 0u);
    startRecording();
    // The clock goes from 1000 to 1029, one millisecond short of the 30 ms timer, so the pump has
    // nothing to do. The next step to 1030 makes that timer due, but not the 100 ms one.
    vxClockAdvance(29);
    EXPECT_EQ(vxPumpUntilIdle(), 0u);
    g_timerCalls = 0;
    vxClockAdvance(1);
    vxPumpUntilIdle();
    EXPECT_EQ(g_timerCalls, 1u);
    // At 1530 the 30 ms timer has missed 16 periods and the 100 ms timer 5. Missed periods are not
    // made up, so the count goes from 1 to 2 and the window gets a single WM_TIMER.
    vxClockAdvance(500); // many periods: still one message each
    vxPumpUntilIdle();
    EXPECT_EQ(g_timerCalls, 2u);
    EXPECT_EQ(compare({ { window, WM_TIMER, 5 } }), "");
    EXPECT_TRUE(KillTimer(window, 5));
    EXPECT_FALSE(KillTimer(window, 5));
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
    vxClockAdvance(500);
    vxMessageRecorderStart();
    EXPECT_EQ(vxPumpUntilIdle(), 0u);
}

TEST_F(MessageQueue, AWaitingThreadWakesWhenTheClockIsStepped)
{
    vxClockSetManual(0, 0);
    std::atomic<int> timers { 0 };
    std::atomic<bool> ready { false };
    std::atomic<DWORD> threadId { 0 };
    std::thread worker([&] {
        MSG m {};
        // A first look at the queue gives the thread one, which the later PostThreadMessageW
        // needs.
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        // The timer must be set before ready is raised. If the clock were stepped first, the 50 ms
        // would count from the later time and the timer would not come due.
        SetTimer(nullptr, 0, 50, nullptr);
        threadId = GetCurrentThreadId();
        ready = true;
        ready.notify_all();
        while (GetMessageW(&m, nullptr, 0, 0) > 0) {
            if (m.message == WM_TIMER) {
                ++timers;
                timers.notify_all();
            }
        }
    });
    ready.wait(false);
    vxClockAdvance(50);
    // Blocks until the worker has taken its timer message; a timer that
    // never fires hangs here and the test runner's time-out reports it.
    timers.wait(0);
    // The clock stands still after the one step, so no second timer message can slip in before
    // this check.
    EXPECT_EQ(timers.load(), 1);
    PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    worker.join();
}

// The window member is both the handle and a signal: startWorker waits for it to become non-null,
// and a worker that does not pump runs until it is null again. The thread must be joined before
// the struct goes away, since destroying a joinable std::thread ends the program.
struct Worker {
    std::thread thread;
    std::atomic<HWND> window { nullptr };
    std::atomic<DWORD> id { 0 };
};

LRESULT CALLBACK workerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_USER + 1:
        // The answer names the thread the procedure ran on, so a caller can tell whether the call
        // really crossed over.
        return static_cast<LRESULT>(GetCurrentThreadId());
    case WM_USER + 2:
        return InSendMessage() ? 1 : 0;
    // wParam carries the window to call back, and 1 is added to its answer to show that the result
    // passed through here.
    case WM_USER + 3:
        // Calls back into the sender's window while the sender waits.
        return SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 10, 0, 0) + 1;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Returns once the worker's window exists, so callers can use window and id at once. The thread
// keeps a reference to worker, which must stay in place until the join; pump is copied because
// this function returns first.
void startWorker(Worker& worker, bool pump)
{
    worker.thread = std::thread([&worker, pump] {
        WNDCLASSEXW info {};
        info.cbSize = sizeof(info);
        info.lpfnWndProc = workerProcedure;
        info.lpszClassName = u"VxWorker";
        RegisterClassExW(&info);
        HWND window = CreateWindowExW(0, u"VxWorker", u"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
        // Stored before window, because the starter wakes on window and may read id straight away.
        worker.id = GetCurrentThreadId();
        worker.window = window;
        worker.window.notify_all();
        if (pump) {
            MSG m {};
            while (GetMessageW(&m, nullptr, 0, 0) > 0)
                DispatchMessageW(&m);
        } else {
            // Busy (not pumping) until the test clears the window.
            for (HWND current = worker.window.load(); current; current = worker.window.load())
                worker.window.wait(current);
        }
        // A window has to be destroyed by the thread that made it. The local copy of the handle is
        // used because worker.window is already null when a busy worker is released.
        DestroyWindow(window);
    });
    worker.window.wait(nullptr);
}

TEST_F(MessageQueue, SendMessageToAnotherThreadRunsThereAndWaits)
{
    Worker worker;
    startWorker(worker, true);
    HWND mine = create("mine", WS_POPUP, 0, 0, 5, 5);
    behaviour(mine).extra = [](HWND, UINT message, WPARAM, LPARAM, bool* handled) -> LRESULT {
        *handled = message == WM_USER + 10;
        return 41;
    };
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(worker.window, WM_USER + 1, 0, 0)), worker.id.load());
    EXPECT_EQ(SendMessageW(worker.window, WM_USER + 2, 0, 0), 1) << "InSendMessage inside";
    EXPECT_FALSE(InSendMessage());
    // Two sends are nested here: this thread waits for the worker, which sends back to mine. The
    // waiting thread must still run its own window's procedure, or both would wait for ever. The
    // answer 41 comes back as 42.
    EXPECT_EQ(SendMessageW(worker.window, WM_USER + 3, reinterpret_cast<WPARAM>(mine), 0), 42);
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(worker.window, WM_USER + 1, 0, 0, SMTO_NORMAL, 1000, &result));
    EXPECT_EQ(static_cast<DWORD>(result), worker.id.load());
    EXPECT_TRUE(PostMessageW(worker.window, WM_QUIT, 0, 0));
    worker.thread.join();
    // The join comes first, so the worker has already destroyed its window when this is asked.
    EXPECT_FALSE(IsWindow(worker.window));
}

// Several threads at once post to this thread's window, send to it, and
// make and destroy windows of their own, while this thread takes its
// messages: every post arrives once and in each sender's order, every send
// gets its answer, and no window of another thread is lost or confused.
TEST_F(MessageQueue, ManyThreadsPostSendAndMakeWindowsAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kPosts = 400;
    HWND mine = create("mine", WS_POPUP, 0, 0, 5, 5);
    // These three are touched only by the handler below, which runs on this thread, so they need
    // no atomics. A sender's numbers 0, 2, 1, 3 would count two out of order: 2 against an
    // expected 1, then 1 against 2.
    std::vector<int> nextExpected(kThreads, 0);
    int outOfOrder = 0;
    int received = 0;
    behaviour(mine).extra = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
        if (message == WM_USER + 20) {
            // A post: wParam the sender, lParam its sequence number.
            if (static_cast<int>(lParam) != nextExpected.at(wParam)++)
                ++outOfOrder;
            ++received;
            *handled = true;
            return 0;
        }
        if (message == WM_USER + 21) {
            *handled = true;
            // The answer depends on the question, 81 for 40, so an answer delivered to the wrong
            // send would be noticed.
            return static_cast<LRESULT>(wParam) * 2 + 1;
        }
        return 0;
    };
    std::atomic<int> wrongAnswers { 0 };
    std::atomic<int> lostWindows { 0 };
    std::atomic<int> finished { 0 };
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                PostMessageW(mine, WM_USER + 20, static_cast<WPARAM>(t), i);
                // Every fortieth post is followed by a send and a window of the thread's own: ten
                // rounds for each thread.
                if (i % 40 == 0) {
                    if (SendMessageW(mine, WM_USER + 21, static_cast<WPARAM>(i), 0) != i * 2 + 1)
                        ++wrongAnswers;
                    HWND own
                        = CreateWindowExW(0, kClassName, u"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
                    // The order matters: the window must exist and belong to this thread before it
                    // is destroyed, and be gone afterwards.
                    if (!own || !IsWindow(own) || GetWindowThreadProcessId(own, nullptr) != GetCurrentThreadId()
                        || !DestroyWindow(own) || IsWindow(own))
                        ++lostWindows;
                }
            }
            ++finished;
            // Wakes the receiving loop after finished has been raised. Without it the loop could
            // take the last real message, still see a thread unfinished, and block in GetMessageW
            // with nothing more to come.
            PostMessageW(mine, WM_NULL, 0, 0);
        });
    }
    MSG m {};
    while (finished.load() < kThreads || received < kThreads * kPosts) {
        // Sends from the other threads are answered inside this call; posts come back from it and
        // reach the handler through DispatchMessageW.
        ASSERT_GT(GetMessageW(&m, nullptr, 0, 0), 0);
        DispatchMessageW(&m);
    }
    // Joining is possible only after the loop: a thread still waiting for the answer to a send
    // needs this one to be taking messages.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(received, kThreads * kPosts);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(lostWindows.load(), 0);
}

TEST_F(MessageQueue, SendAndDispatchCallTheProcedureOfALiveWindowOfThisThread)
{
    HWND window = create("window", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    behaviour(window).extra = [](HWND, UINT message, WPARAM, LPARAM, bool* handled) -> LRESULT {
        // WM_PAINT answered without painting.
        *handled = message == WM_USER + 5 || message == WM_PAINT;
        return message == WM_USER + 5 ? 77 : 0;
    };
    HWND dead = create("dead", WS_POPUP, 0, 0, 10, 10);
    ASSERT_TRUE(DestroyWindow(dead));
    Worker worker;
    startWorker(worker, true);
    // Clears what creating the windows left in the queue, so that the record below holds just the
    // two calls under test.
    vxPumpUntilIdle();

    startRecording();
    EXPECT_EQ(SendMessageW(window, WM_USER + 5, 1, 2), 77);
    // Filled in by hand and never queued: dispatching goes by the structure's fields alone, and
    // the call is still recorded as posted.
    MSG message { window, WM_USER + 5, 3, 4, 0, { 0, 0 } };
    EXPECT_EQ(DispatchMessageW(&message), 77);
    auto calls = recorded();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].flags, static_cast<DWORD>(VX_RECORDED_SENT));
    EXPECT_EQ(calls[0].wParam, 1u);
    EXPECT_EQ(calls[1].flags, static_cast<DWORD>(VX_RECORDED_POSTED));
    EXPECT_EQ(calls[1].lParam, 4);

    startRecording();
    // Cleared before each refused call, so the error read afterwards can only come from that call.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(dead, WM_USER + 5, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    message.hwnd = dead;
    SetLastError(0);
    EXPECT_EQ(DispatchMessageW(&message), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    message.hwnd = worker.window;
    // The worker's procedure answers this message with a thread id, which is not 0, so the result
    // 0 shows that it was not run on either thread.
    message.message = WM_USER + 1;
    SetLastError(0);
    EXPECT_EQ(DispatchMessageW(&message), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
    EXPECT_TRUE(recorded().empty()) << describeRecorded();

    // A dispatched WM_PAINT that did not paint leaves nothing to paint.
    ASSERT_TRUE(InvalidateRect(window, nullptr, FALSE));
    // Makes sure there is something to paint first; otherwise the check after the dispatch would
    // pass without proving anything.
    ASSERT_TRUE(GetUpdateRect(window, nullptr, FALSE));
    MSG paint { window, WM_PAINT, 0, 0, 0, { 0, 0 } };
    DispatchMessageW(&paint);
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));

    EXPECT_TRUE(PostMessageW(worker.window, WM_QUIT, 0, 0));
    worker.thread.join();
}

TEST_F(MessageQueue, SendMessageTimeoutGivesUpOnABusyThread)
{
    Worker worker;
    startWorker(worker, false);
    DWORD_PTR result = 99;
    // The worker is alive but takes no messages, so the send runs out its 30 ms. The 99 put into
    // result beforehand shows that a timed-out send leaves it alone.
    EXPECT_FALSE(SendMessageTimeoutW(worker.window, WM_USER + 1, 0, 0, SMTO_NORMAL, 30, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 99u);
    worker.window = nullptr;
    worker.window.notify_all();
    worker.thread.join();
}

TEST_F(MessageQueue, PostThreadMessageNeedsAQueue)
{
    std::atomic<DWORD> id { 0 };
    std::atomic<bool> done { false };
    std::thread plain([&] {
        id = GetCurrentThreadId();
        id.notify_all();
        // Keeps the thread alive during the post, so the refusal is due to its having no queue and
        // not to its having ended.
        done.wait(false);
    });
    id.wait(0);
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    done = true;
    done.notify_all();
    plain.join();
}

// A thread blocked in MsgWaitForMultipleObjects on an object is woken by
// its signal from another thread: the wait counts itself on the object, and
// a signal wakes only the waits of objects that have waiters.
TEST_F(MessageQueue, MsgWaitForMultipleObjectsWakesOnAnotherThreadsSignal)
{
    struct Case {
        const char* name;
        HANDLE object;
        BOOL (*signal)(HANDLE);
    };
    // Each object starts unsignalled, the semaphore with a count of 0, so no wait can end before
    // signal is called. The lambdas capture nothing and so fit the plain function pointer.
    const Case cases[] = {
        { "auto event", CreateEventW(nullptr, FALSE, FALSE, nullptr), [](HANDLE h) { return SetEvent(h); } },
        { "manual event", CreateEventW(nullptr, TRUE, FALSE, nullptr), [](HANDLE h) { return SetEvent(h); } },
        { "semaphore", CreateSemaphoreW(nullptr, 0, 1, nullptr),
            [](HANDLE h) { return ReleaseSemaphore(h, 1, nullptr); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.object, nullptr);
        // WAIT_OBJECT_0 is 0, so the result starts as a failure and a wait that stored nothing
        // cannot pass for a success.
        std::atomic<DWORD> result { WAIT_FAILED };
        std::thread waiter([&] {
            HANDLE object = c.object;
            result = MsgWaitForMultipleObjects(1, &object, FALSE, 20000, QS_ALLINPUT);
        });
        // Holds the signal back until the thread is counted as waiting. Signalled earlier, the
        // object would simply be found ready and no wake-up would be tested.
        ASSERT_TRUE(vxAwaitObjectWaiters(c.object, 1, 20000));
        EXPECT_TRUE(c.signal(c.object));
        waiter.join();
        EXPECT_EQ(result.load(), WAIT_OBJECT_0);
        CloseHandle(c.object);
    }
}

TEST_F(MessageQueue, MsgWaitForMultipleObjectsSeesObjectsAndMessages)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    MSG m {};
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    // A manual-reset event stays set after a wait, and would otherwise be reported again ahead of
    // the message.
    ResetEvent(event);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    // With one handle, index 0 is the event and index 1 stands for a message in the queue.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    CloseHandle(event);
    // Names that differ only in case give the same message number, from the range that starts at
    // 0xC000.
    EXPECT_EQ(RegisterWindowMessageW(u"Vx.Message"), RegisterWindowMessageW(u"VX.MESSAGE"));
    EXPECT_GE(RegisterWindowMessageW(u"Vx.Message"), 0xC000u);
}

LRESULT CALLBACK getMessageHook(int code, WPARAM wParam, LPARAM lParam)
{
    auto* message = reinterpret_cast<MSG*>(lParam);
    // lParam points at the message about to be handed to the caller, so a change made here is what
    // the caller receives. Testing for PM_REMOVE leaves messages that are merely looked at
    // unchanged.
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_USER + 7)
        message->wParam = 70;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(MessageQueue, GetMessageHookSeesAndMayChangeMessages)
{
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, getMessageHook, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(hook);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 7, 1, 0);
    MSG m {};
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 70u);
    // Left in place, the hook would go on seeing the messages of later tests on this thread.
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(SetWindowsHookExW(WH_MOUSE_LL, getMessageHook, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_FILTER));
}

} // namespace
