#include "message_queue.h"

#include "../dispatcher.h"
#include "../waitable.h"
#include "atoms.h"
#include "diagnostics.h"
#include "hooks.h"
#include "input.h"
#include "modal_box.h"
#include "painting.h"
#include "procedure_observer.h"
#include "vx/win_sync.h"
#include "vx/win_thread.h"
#include "vx/win_time.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace vx::user {
namespace {

// One entry per message a window procedure of this thread is handling.
struct Delivery {
    std::shared_ptr<SentMessage> fromOtherThread; // null for same-thread and posted messages
};

// Everything a thread keeps. Its destructor runs when the thread ends and
// takes the thread's windows and queue with it (not for the main thread,
// whose windows may outlive the code they call at process exit).
struct ThreadState {
    QueuePtr queue;
    std::vector<Delivery> deliveries;
    ~ThreadState();
};

// The thread's state is reached through a plain pointer: an object with a
// destructor of its own goes through the C library's lookup of thread
// storage on each use, a plain pointer does not.
thread_local ThreadState* t_statePointer __attribute__((tls_model("initial-exec"))) = nullptr;

ThreadState& makeThreadState()
{
    thread_local ThreadState state;
    t_statePointer = &state;
    return state;
}

ThreadState& threadState()
{
    ThreadState* state = t_statePointer;
    return state ? *state : makeThreadState();
}

std::map<DWORD, QueuePtr>& queues()
{
    static auto* map = new std::map<DWORD, QueuePtr>;
    return *map;
}

bool isMainThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

void reply(const std::shared_ptr<SentMessage>& sent, LRESULT result)
{
    UserLock lock;
    if (sent->done)
        return;
    sent->result = result;
    sent->done = true;
    if (auto sender = sent->sender.lock())
        wake(*sender);
}

ThreadState::~ThreadState()
{
    if (!queue || isMainThread())
        return;
    try {
        // The thread's windows go with it, top-level ones first.
        std::vector<HWND> windows;
        {
            UserLock lock;
            std::vector<WindowPtr> all;
            collectDescendants(desktop(), all);
            collectDescendants(messageRoot(), all);
            for (const auto& w : all) {
                if (w->threadId == queue->threadId)
                    windows.push_back(w->handle);
            }
        }
        for (HWND w : windows)
            DestroyWindow(w);
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            UserLock lock;
            pending.swap(queue->incoming);
            queues().erase(queue->threadId);
        }
        for (auto& sent : pending)
            reply(sent, 0);
    } catch (...) {
        // Called as a thread ends, which cannot fail: a throw leaves the rest of the queue's tidy-up undone.
    }
}

bool inRange(UINT message, UINT filterMin, UINT filterMax)
{
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message >= filterMin && message <= filterMax;
}

// Messages sent to this thread by others: each is handled now.
void processIncoming(ThreadQueue& queue)
{
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        WindowPtr window;
        {
            UserLock lock;
            if (queue.incoming.empty())
                return;
            sent = queue.incoming.front();
            queue.incoming.pop_front();
            window = findWindow(sent->hwnd);
        }
        LRESULT result = 0;
        if (window && window->threadId == queue.threadId) {
            threadState().deliveries.push_back({ sent->notifyOnly ? nullptr : sent });
            result = callProcedure(
                window, sent->message, sent->wParam, sent->lParam, VX_RECORDED_SENT | VX_RECORDED_OTHER_THREAD);
            threadState().deliveries.pop_back();
        }
        reply(sent, result);
    }
}

// Waits until the queue's wake sequence differs from `seen` or the clock
// reaches the deadline; false on the deadline.
bool waitForWake(ThreadQueue& queue, uint64_t seen, uint64_t deadline)
{
    std::unique_lock lock(dispatcher::mutex());
    return dispatcher::waitUntil(
        lock, deadline, [&] { return queue.wakeSequence.load() != seen; }, dispatcher::Waiter::Queue);
}

// The earliest due time of the queue's timers that a look with these
// filters would take; a time already past makes the wait return at once,
// so a timer that came due just before the wait is not missed.
uint64_t nextTimerDeadline(ThreadQueue& queue, HWND filter = nullptr, UINT filterMin = 0, UINT filterMax = 0)
{
    UserLock lock;
    uint64_t deadline = dispatcher::kNoDeadline;
    if (!inRange(WM_TIMER, filterMin, filterMax))
        return deadline;
    for (const auto& timer : queue.timers) {
        if (matchesWindowFilter(filter, timer.hwnd))
            deadline = std::min(deadline, timer.due);
    }
    return deadline;
}

bool anyTimerDue(ThreadQueue& queue)
{
    uint64_t now = clock::ticks64();
    UserLock lock;
    return std::any_of(queue.timers.begin(), queue.timers.end(), [&](const Timer& t) { return t.due <= now; });
}

void noteMessage(ThreadQueue& queue, const MSG& message)
{
    queue.lastMessageTime = static_cast<LONG>(message.time);
    queue.lastMessagePos = static_cast<DWORD>(MAKELONG(message.pt.x, message.pt.y));
}

MSG makeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG m {};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    m.pt = input::cursorPosition();
    return m;
}

// The look after the posted messages and input: WM_QUIT, WM_PAINT, then
// the timers (lock held).
bool peekQuitPaintTimers(
    ThreadQueue& queue, MSG* out, HWND filter, UINT filterMin, UINT filterMax, UINT kinds, bool remove)
{
    if (queue.quitPending) {
        *out = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
        if (remove)
            queue.quitPending = false;
        noteMessage(queue, *out);
        return true;
    }
    if ((kinds & QS_PAINT) && inRange(WM_PAINT, filterMin, filterMax)) {
        if (auto window = findWindowToPaint(queue.threadId, filter)) {
            *out = makeMessage(window->handle, WM_PAINT, 0, 0);
            noteMessage(queue, *out);
            return true;
        }
    }
    if ((kinds & QS_TIMER) && inRange(WM_TIMER, filterMin, filterMax) && !queue.timers.empty()) {
        uint64_t now = clock::ticks64();
        for (auto& timer : queue.timers) {
            if (timer.due > now || !matchesWindowFilter(filter, timer.hwnd))
                continue;
            *out = makeMessage(timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.procedure));
            if (remove)
                timer.due = now + timer.elapse;
            noteMessage(queue, *out);
            return true;
        }
    }
    return false;
}

// One look at the queue in the documented order: messages sent by other
// threads are handled first, then the posted messages, input, WM_QUIT,
// WM_PAINT and the timers. Lock not held. Without sent messages or input
// waiting, the whole look is one step under the lock; the wake sequence is
// read in the same step, so a wait that follows sees anything that comes
// after it.
bool peekInternal(ThreadQueue& queue, MSG* out, HWND filter, UINT filterMin, UINT filterMax, UINT flags)
{
    const bool remove = (flags & PM_REMOVE) != 0;
    UINT kinds = flags >> 16;
    if (kinds == 0)
        kinds = QS_ALLINPUT;
    for (;;) {
        {
            UserLock lock;
            queue.lastSeenSequence = queue.wakeSequence.load();
            if (queue.incoming.empty()) {
                if (kinds & QS_POSTMESSAGE) {
                    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
                        if (!inRange(it->message, filterMin, filterMax) || !matchesWindowFilter(filter, it->hwnd))
                            continue;
                        *out = *it;
                        if (remove)
                            queue.posted.erase(it);
                        noteMessage(queue, *out);
                        return true;
                    }
                }
                // Taking input may call window procedures and hooks, which
                // run without the lock.
                if (!(kinds & QS_INPUT) || !input::anyEvents())
                    return peekQuitPaintTimers(queue, out, filter, filterMin, filterMax, kinds, remove);
                break;
            }
        }
        processIncoming(queue);
    }
    if (input::takeInput(queue, filter, filterMin, filterMax, remove, out)) {
        UserLock lock;
        noteMessage(queue, *out);
        return true;
    }
    UserLock lock;
    return peekQuitPaintTimers(queue, out, filter, filterMin, filterMax, kinds, remove);
}

bool peekWithHook(ThreadQueue& queue, MSG* out, HWND filter, UINT filterMin, UINT filterMax, UINT flags)
{
    if (!peekInternal(queue, out, filter, filterMin, filterMax, flags))
        return false;
    callHooks(WH_GETMESSAGE, HC_ACTION, (flags & PM_REMOVE) ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(out));
    return true;
}

bool crossThreadSend(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam, bool notifyOnly,
    uint64_t deadline, LRESULT* result)
{
    const QueuePtr& self = currentQueue();
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = window->handle;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->notifyOnly = notifyOnly;
    sent->sender = self;
    QueuePtr target;
    {
        UserLock lock;
        target = queueOf(window->threadId);
        if (!target) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        target->incoming.push_back(sent);
    }
    wake(*target);
    if (notifyOnly)
        return true;
    for (;;) {
        uint64_t seen = self->wakeSequence.load();
        processIncoming(*self);
        {
            UserLock lock;
            if (sent->done) {
                *result = sent->result;
                return true;
            }
        }
        if (!waitForWake(*self, seen, deadline)) {
            UserLock lock;
            if (sent->done) {
                *result = sent->result;
                return true;
            }
            auto& list = target->incoming;
            list.erase(std::remove(list.begin(), list.end(), sent), list.end());
            sent->done = true;
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
    }
}

std::vector<WindowPtr> topLevelWindows()
{
    UserLock lock;
    const auto& children = desktop().children;
    return std::vector<WindowPtr>(children.begin(), children.end());
}

} // namespace

QueuePtr queueOf(DWORD threadId)
{
    auto& map = queues();
    auto it = map.find(threadId);
    return it == map.end() ? nullptr : it->second;
}

const QueuePtr& currentQueue()
{
    ThreadState& state = threadState();
    if (state.queue)
        return state.queue;
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = GetCurrentThreadId();
    {
        UserLock lock;
        queues()[queue->threadId] = queue;
    }
    state.queue = std::move(queue);
    return state.queue;
}

void wake(ThreadQueue& queue)
{
    queue.wakeSequence.fetch_add(1);
    {
        // Taking the dispatcher's lock orders the bump before any waiter's
        // check, so no wake-up is lost.
        std::lock_guard lock(dispatcher::mutex());
    }
    // Only a queue's waits look at its sequence; threads blocked on objects
    // alone sleep on.
    dispatcher::notifyQueues();
}

void wakeThread(DWORD threadId)
{
    UserLock lock;
    if (auto queue = queueOf(threadId))
        wake(*queue);
}

void wakeAllQueues()
{
    UserLock lock;
    for (auto& [id, queue] : queues())
        queue->wakeSequence.fetch_add(1);
    {
        std::lock_guard dispatcherLock(dispatcher::mutex());
    }
    dispatcher::notifyQueues();
}

LRESULT callProcedure(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam, DWORD recordFlags)
{
    WNDPROC procedure = nullptr;
    HWND handle = nullptr;
    HINSTANCE classModule = nullptr;
    {
        UserLock lock;
        if (!window || !window->alive())
            return 0;
        procedure = window->procedure;
        handle = window->handle;
        classModule = classModuleOf(*window);
    }
    recordMessage(handle, message, wParam, lParam, recordFlags);
    if (!procedure)
        return 0;
    return callObserved(procedure, handle, classModule, message, wParam, lParam);
}

LRESULT sendToWindow(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window)
        return 0;
    if (window->threadId == 0 || window->threadId == GetCurrentThreadId()) {
        threadState().deliveries.push_back({});
        LRESULT result = callProcedure(window, message, wParam, lParam, VX_RECORDED_SENT);
        threadState().deliveries.pop_back();
        return result;
    }
    LRESULT result = 0;
    crossThreadSend(window, message, wParam, lParam, false, dispatcher::kNoDeadline, &result);
    return result;
}

LRESULT sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == HWND_BROADCAST) {
        for (const auto& window : topLevelWindows())
            sendToWindow(window, message, wParam, lParam);
        return 1;
    }
    // A window of this thread is called directly with what one look under
    // the lock read; only a send to another thread keeps a reference.
    WNDPROC procedure = nullptr;
    HWND handle = nullptr;
    HINSTANCE classModule = nullptr;
    WindowPtr other;
    {
        UserLock lock;
        auto* window = borrowWindowOrError(hwnd);
        if (!window)
            return 0;
        if (window->threadId != 0 && window->threadId != GetCurrentThreadId()) {
            other = sharedFrom(window);
        } else {
            procedure = window->procedure;
            handle = window->handle;
            classModule = classModuleOf(*window);
        }
    }
    if (other) {
        LRESULT result = 0;
        crossThreadSend(other, message, wParam, lParam, false, dispatcher::kNoDeadline, &result);
        return result;
    }
    threadState().deliveries.push_back({});
    recordMessage(handle, message, wParam, lParam, VX_RECORDED_SENT);
    LRESULT result = procedure ? callObserved(procedure, handle, classModule, message, wParam, lParam) : 0;
    threadState().deliveries.pop_back();
    return result;
}

void purgeWindowMessages(Window& window)
{
    auto queue = queueOf(window.threadId);
    if (!queue)
        return;
    // Most windows go with nothing queued for them: empty lists are not walked.
    auto& posted = queue->posted;
    if (!posted.empty())
        posted.erase(
            std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == window.handle; }),
            posted.end());
    auto& timers = queue->timers;
    if (!timers.empty())
        timers.erase(
            std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == window.handle; }),
            timers.end());
}

bool matchesWindowFilter(HWND filter, HWND hwnd)
{
    if (!filter)
        return true;
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
        return hwnd == nullptr;
    if (hwnd == filter)
        return true;
    auto parent = findWindow(filter);
    auto child = findWindow(hwnd);
    return parent && child && isDescendant(parent.get(), child.get());
}

// ---- exported helpers of this file

namespace {

// Queues a posted message for the window's thread under the window lock the
// caller holds, and gives the queue to wake once the lock is let go: the
// woken thread takes the message under the same lock, and on a single core
// it would otherwise run only to block on the lock the poster still holds,
// two thread switches for nothing. A wait that looks in between finds the
// message already. Null, with the error set, when the thread has no queue.
QueuePtr queuePostLocked(const Window& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    QueuePtr queue = queueOf(window.threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    queue->posted.push_back(makeMessage(window.handle, message, wParam, lParam));
    return queue;
}

bool postToWindow(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    QueuePtr queue;
    {
        UserLock lock;
        queue = queuePostLocked(*window, message, wParam, lParam);
    }
    if (!queue)
        return false;
    wake(*queue);
    return true;
}

} // namespace

// Used by TranslateMessage: a character message goes before anything else
// that is queued, so it is taken right after its key.
void postFront(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    UserLock lock;
    auto window = findWindow(hwnd);
    if (!window)
        return;
    if (auto queue = queueOf(window->threadId)) {
        queue->posted.push_front(makeMessage(hwnd, message, wParam, lParam));
        wake(*queue);
    }
}

} // namespace vx::user

using namespace vx;
using namespace vx::user;

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guarded<LRESULT>(0, [&] { return sendMessage(window, message, wParam, lParam); });
}

LRESULT SendMessageTimeoutW(
    HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout, DWORD_PTR* result)
{
    return guarded<LRESULT>(0, [&]() -> LRESULT {
        WindowPtr window;
        {
            UserLock lock;
            window = windowOrError(hwnd);
        }
        if (!window)
            return 0;
        LRESULT value = 0;
        if (window->threadId == 0 || window->threadId == GetCurrentThreadId()) {
            value = sendToWindow(window, message, wParam, lParam);
        } else if (!crossThreadSend(window, message, wParam, lParam, false, clock::deadlineAfter(timeout), &value)) {
            return 0;
        }
        if (result)
            *result = static_cast<DWORD_PTR>(value);
        return 1;
    });
}

BOOL SendNotifyMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        WindowPtr window;
        {
            UserLock lock;
            window = windowOrError(hwnd);
        }
        if (!window)
            return FALSE;
        if (window->threadId == 0 || window->threadId == GetCurrentThreadId()) {
            sendToWindow(window, message, wParam, lParam);
            return TRUE;
        }
        LRESULT ignored = 0;
        return crossThreadSend(window, message, wParam, lParam, true, 0, &ignored) ? TRUE : FALSE;
    });
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        if (!hwnd)
            return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
        if (hwnd == HWND_BROADCAST) {
            for (const auto& window : topLevelWindows())
                postToWindow(window, message, wParam, lParam);
            return TRUE;
        }
        // The window, its thread's queue and the post in one step under the
        // lock.
        QueuePtr queue;
        {
            UserLock lock;
            auto* window = borrowWindowOrError(hwnd);
            if (!window)
                return FALSE;
            if (window->threadId == 0) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            queue = queuePostLocked(*window, message, wParam, lParam);
        }
        if (!queue)
            return FALSE;
        wake(*queue);
        return TRUE;
    });
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (threadId == GetCurrentThreadId())
        currentQueue();
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        UserLock lock;
        auto queue = queueOf(threadId);
        if (!queue) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        queue->posted.push_back(makeMessage(nullptr, message, wParam, lParam));
        wake(*queue);
        return TRUE;
    });
}

void PostQuitMessage(int exitCode)
{
    const QueuePtr& queue = currentQueue();
    UserLock lock;
    queue->quitPending = true;
    queue->quitCode = exitCode;
    wake(*queue);
}

BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT flags)
{
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        const QueuePtr& queue = currentQueue();
        return peekWithHook(*queue, message, window, filterMin, filterMax, flags) ? TRUE : FALSE;
    });
}

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax)
{
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (window && window != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        UserLock lock;
        if (!windowOrError(window))
            return -1;
    }
    return guarded<BOOL>(-1, [&]() -> BOOL {
        const QueuePtr& queue = currentQueue();
        for (;;) {
            uint64_t seen = queue->wakeSequence.load();
            if (peekWithHook(*queue, message, window, filterMin, filterMax, PM_REMOVE))
                return message->message == WM_QUIT ? FALSE : TRUE;
            waitForWake(*queue, seen, nextTimerDeadline(*queue, window, filterMin, filterMax));
        }
    });
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (!message)
        return 0;
    return guarded<LRESULT>(0, [&]() -> LRESULT {
        if (vx::modal::menuTakesKey(*message))
            return 0;
        if (message->message == WM_TIMER && message->lParam) {
            const QueuePtr& queue = currentQueue();
            TIMERPROC procedure = nullptr;
            {
                UserLock lock;
                for (const auto& timer : queue->timers) {
                    if (timer.hwnd == message->hwnd && timer.id == message->wParam
                        && reinterpret_cast<LPARAM>(timer.procedure) == message->lParam)
                        procedure = timer.procedure;
                }
            }
            if (procedure)
                procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
            return 0;
        }
        if (!message->hwnd)
            return 0;
        // One look under the lock reads what the call needs; only WM_PAINT
        // keeps a reference, to look at the window again afterwards.
        WNDPROC procedure = nullptr;
        HWND handle = nullptr;
        HINSTANCE classModule = nullptr;
        WindowPtr painted;
        {
            UserLock lock;
            auto* window = borrowWindowOrError(message->hwnd);
            if (!window)
                return 0;
            if (window->threadId != GetCurrentThreadId()) {
                SetLastError(ERROR_MESSAGE_SYNC_ONLY);
                return 0;
            }
            procedure = window->procedure;
            handle = window->handle;
            classModule = classModuleOf(*window);
            if (message->message == WM_PAINT)
                painted = sharedFrom(window);
        }
        threadState().deliveries.push_back({});
        recordMessage(handle, message->message, message->wParam, message->lParam, VX_RECORDED_POSTED);
        LRESULT result = procedure
            ? callObserved(procedure, handle, classModule, message->message, message->wParam, message->lParam)
            : 0;
        threadState().deliveries.pop_back();
        if (painted) {
            // A procedure that did not paint would get WM_PAINT forever.
            UserLock lock;
            if (painted->alive() && needsPaint(*painted))
                validateAll(*painted, false);
        }
        return result;
    });
}

BOOL WaitMessage(void)
{
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        const QueuePtr& queue = currentQueue();
        uint64_t seen = 0;
        {
            UserLock lock;
            seen = queue->lastSeenSequence;
        }
        if (anyTimerDue(*queue))
            return TRUE;
        waitForWake(*queue, seen, nextTimerDeadline(*queue));
        return TRUE;
    });
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags)
{
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return guarded<DWORD>(WAIT_FAILED, [&]() -> DWORD {
        std::vector<std::shared_ptr<Waitable>> objects;
        for (DWORD i = 0; i < count; ++i) {
            auto object = waitableOf(handles[i]);
            if (!object) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            objects.push_back(std::move(object));
        }
        const QueuePtr& queue = currentQueue();
        uint64_t seen = 0;
        bool available = false;
        {
            UserLock lock;
            seen = queue->lastSeenSequence;
            if ((flags & MWMO_INPUTAVAILABLE) && wakeMask) {
                available = !queue->posted.empty() || !queue->incoming.empty() || queue->quitPending
                    || input::hasInputFor(queue->threadId)
                    || ((wakeMask & QS_PAINT) && findWindowToPaint(queue->threadId, nullptr));
            }
        }
        if (wakeMask && (available || ((wakeMask & QS_TIMER) && anyTimerDue(*queue))))
            return WAIT_OBJECT_0 + count;
        const bool waitAll = (flags & MWMO_WAITALL) != 0;
        const DWORD self = GetCurrentThreadId();
        uint64_t deadline = clock::deadlineAfter(milliseconds);
        uint64_t timerDeadline = (wakeMask & QS_TIMER) ? nextTimerDeadline(*queue) : dispatcher::kNoDeadline;
        DWORD satisfied = WAIT_TIMEOUT;
        std::unique_lock lock(dispatcher::mutex());
        auto ready = [&] {
            if (wakeMask && queue->wakeSequence.load() != seen) {
                satisfied = WAIT_OBJECT_0 + count;
                return true;
            }
            if (count == 0)
                return false;
            if (waitAll) {
                for (const auto& object : objects) {
                    if (!object->isSignalled(self))
                        return false;
                }
                satisfied = WAIT_OBJECT_0;
                return true;
            }
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->isSignalled(self)) {
                    satisfied = WAIT_OBJECT_0 + i;
                    return true;
                }
            }
            return false;
        };
        bool done = false;
        if (milliseconds == 0) {
            done = ready();
        } else {
            // Counted on each object while blocked, as every wait is: a
            // signal of an object without waiters wakes nobody.
            countWaiters(objects, 1);
            done = dispatcher::waitUntil(lock, std::min(deadline, timerDeadline), ready, dispatcher::Waiter::Queue);
            countWaiters(objects, -1);
        }
        if (!done)
            return timerDeadline <= deadline && milliseconds != 0 ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
        if (satisfied < WAIT_OBJECT_0 + count) {
            if (waitAll) {
                for (auto& object : objects)
                    object->acquire(self);
            } else {
                objects[satisfied - WAIT_OBJECT_0]->acquire(self);
            }
        }
        return satisfied;
    });
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask)
{
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

DWORD GetQueueStatus(UINT flags)
{
    const QueuePtr& queue = currentQueue();
    UINT bits = 0;
    {
        UserLock lock;
        if (!queue->posted.empty() || queue->quitPending)
            bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
        if (!queue->incoming.empty())
            bits |= QS_SENDMESSAGE;
        if (input::hasInputFor(queue->threadId))
            bits |= QS_KEY | QS_MOUSEBUTTON | QS_MOUSEMOVE;
        if (findWindowToPaint(queue->threadId, nullptr))
            bits |= QS_PAINT;
    }
    if (anyTimerDue(*queue))
        bits |= QS_TIMER;
    bits &= flags;
    // FIXME: the high word should hold only the kinds that arrived since the
    // last call; it repeats what is queued.
    return (bits << 16) | bits;
}

BOOL GetInputState(void)
{
    const QueuePtr& queue = currentQueue();
    UserLock lock;
    return input::hasInputFor(queue->threadId) ? TRUE : FALSE;
}

LONG GetMessageTime(void)
{
    const QueuePtr& queue = currentQueue();
    UserLock lock;
    return queue->lastMessageTime;
}

DWORD GetMessagePos(void)
{
    const QueuePtr& queue = currentQueue();
    UserLock lock;
    return queue->lastMessagePos;
}

LPARAM GetMessageExtraInfo(void)
{
    return 0;
}

BOOL InSendMessage(void)
{
    const auto& deliveries = threadState().deliveries;
    return !deliveries.empty() && deliveries.back().fromOtherThread ? TRUE : FALSE;
}

DWORD InSendMessageEx(LPVOID)
{
    if (!InSendMessage())
        return ISMEX_NOSEND;
    UserLock lock;
    return ISMEX_SEND | (threadState().deliveries.back().fromOtherThread->done ? ISMEX_REPLIED : 0);
}

BOOL ReplyMessage(LRESULT result)
{
    if (!InSendMessage())
        return FALSE;
    reply(threadState().deliveries.back().fromOtherThread, result);
    return TRUE;
}

UINT RegisterWindowMessageW(LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return atoms::add(name);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    const QueuePtr& queue = currentQueue();
    return guarded<UINT_PTR>(0, [&]() -> UINT_PTR {
        uint64_t now = clock::ticks64();
        UserLock lock;
        if (hwnd) {
            const Window* window = borrowWindowOrError(hwnd);
            if (!window)
                return 0;
            if (window->threadId != queue->threadId) {
                SetLastError(ERROR_ACCESS_DENIED);
                return 0;
            }
        }
        elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
        if (!hwnd) {
            bool known = id && std::any_of(queue->timers.begin(), queue->timers.end(), [&](const Timer& t) {
                return !t.hwnd && t.id == id;
            });
            if (!known) {
                do {
                    id = queue->nextTimerId++;
                    if (queue->nextTimerId > 0x7FFF)
                        queue->nextTimerId = 1;
                } while (std::any_of(
                    queue->timers.begin(), queue->timers.end(), [&](const Timer& t) { return !t.hwnd && t.id == id; }));
            }
        }
        for (auto& timer : queue->timers) {
            if (timer.hwnd == hwnd && timer.id == id) {
                timer.elapse = elapse;
                timer.due = now + elapse;
                timer.procedure = procedure;
                return hwnd ? 1 : id;
            }
        }
        queue->timers.push_back({ hwnd, id, elapse, now + elapse, procedure });
        // Only the queue's own thread waits for its timers, and it is the
        // caller: the bumped sequence makes its next wait look at the timers
        // again, and no sleeping thread needs waking.
        queue->wakeSequence.fetch_add(1);
        return hwnd ? 1 : id;
    });
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    const QueuePtr& queue = currentQueue();
    UserLock lock;
    auto& timers = queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers.end()) {
        SetLastError(hwnd && !borrowWindow(hwnd) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timers.erase(it);
    return TRUE;
}

UINT vxPumpUntilIdle(void)
{
    // Enough for any idle queue; a procedure that keeps posting to itself
    // would otherwise never let the caller go.
    constexpr UINT kLimit = 1000000;
    UINT count = 0;
    MSG message {};
    while (count < kLimit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
        ++count;
    }
    if (count == kLimit)
        std::fprintf(stderr, "vxplatform: vxPumpUntilIdle stopped after %u messages\n", count);
    return count;
}

namespace {

struct BusyCheckHost {
    std::mutex mutex;
    VxBusyCheckProc check = nullptr;
    void* context = nullptr;
};

BusyCheckHost& busyCheckHost()
{
    static BusyCheckHost host;
    return host;
}

} // namespace

void vxSetBusyCheckHost(VxBusyCheckProc check, void* context)
{
    BusyCheckHost& host = busyCheckHost();
    std::lock_guard lock(host.mutex);
    host.check = check;
    host.context = check ? context : nullptr;
}

BOOL vxBusyShouldStop(void)
{
    BusyCheckHost& host = busyCheckHost();
    VxBusyCheckProc check = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(host.mutex);
        check = host.check;
        context = host.context;
    }
    return check && check(context) ? TRUE : FALSE;
}
