#pragma once

// Per-thread message queues: posted messages, messages sent by other
// threads, WM_QUIT and timers. WM_PAINT and input are not stored here:
// painting looks for a window with something to paint when the queue is
// otherwise empty, and input waits in the input queue (input.h) until the
// thread of its window takes it.
//
// Waiting: each queue has a wake sequence that every change bumps; a
// waiting thread waits on the platform's dispatcher (the same one that
// kernel waits use) until the sequence moves or a timer is due, so
// MsgWaitForMultipleObjects can wait on both at once and a manual clock
// step wakes timers.

#include "window.h"

#include <atomic>
#include <deque>

namespace vx::user {

class ThreadQueue;

struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool notifyOnly = false; // SendNotifyMessage: nobody waits
    std::weak_ptr<ThreadQueue> sender;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    uint64_t due = 0;
    TIMERPROC procedure = nullptr;
};

class ThreadQueue {
public:
    DWORD threadId = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    bool quitPending = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
    std::atomic<uint64_t> wakeSequence { 0 };
    uint64_t lastSeenSequence = 0;
    LONG lastMessageTime = 0;
    DWORD lastMessagePos = 0;
};

using QueuePtr = std::shared_ptr<ThreadQueue>;

// The queue of a thread, or null when it has none (lock held).
QueuePtr queueOf(DWORD threadId);
// The calling thread's queue, made on first use (takes the lock); it
// lasts as long as the thread.
const QueuePtr& currentQueue();
// Bumps the wake sequence and wakes waiting threads (any lock state).
void wake(ThreadQueue& queue);
void wakeThread(DWORD threadId);
void wakeAllQueues();

// Calls the window's procedure on this thread (lock not held) and records
// the call.
LRESULT callProcedure(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam, DWORD recordFlags);
// SendMessageW: directly on the window's thread, else through its queue.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT sendToWindow(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam);

// Drops the posted messages and timers of a window that goes away (lock
// held).
void purgeWindowMessages(Window& window);

// Posts a message in front of everything queued (TranslateMessage's
// characters come right after their key). Takes the lock.
void postFront(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Whether a message passes a window filter (lock held).
bool matchesWindowFilter(HWND filter, HWND hwnd);

} // namespace vx::user
