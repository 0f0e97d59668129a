/*
 * Serves the time to the rest of the layer, either from the system's clocks or from a manual clock
 * that stands still until it is advanced. The clock's mode, manual values and time zone sit in one
 * state behind the dispatcher's lock, and a change of mode or time wakes the waiting threads so
 * that they measure their deadlines again. An advance then runs the listeners on the calling
 * thread, with neither lock held. Calendar, FILETIME and zone conversions all pass through a
 * signed count of milliseconds since 1970 in UTC. The dispatcher's lock, its two conditions and
 * their handling across fork() are here too.
 */
#include "vx/clock.h"

#include "dispatcher.h"
#include "utf.h"
#include "vx/win_error.h"
#include "vx/win_thread.h"
#include "vx/win_time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Seconds between 1601-01-01 (the epoch of FILETIME) and 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

// Changed under the dispatcher's lock. The tick count is also read without
// it (see ticks64), so the mode and the manual count are atomic; a manual
// count is stored before the mode that makes it the clock.
struct ClockState {
    std::atomic<bool> manual { false };
    std::atomic<uint64_t> manualTicks { 0 };
    // Not atomic, unlike the tick count, so it is read and written only with the dispatcher's lock
    // held.
    int64_t manualUtcMs = 0;
    bool fixedZone = false;
    // Minutes to add to local time to get UTC: -60 for a zone one hour east of it.
    LONG fixedBias = 0;
    std::u16string zoneName;
};

struct Listener {
    uint32_t id;
    VxClockListener function;
    void* context;
};

// Guarded by the dispatcher's mutex, since waits read the clock under it.
ClockState g_clock;
// Guards the listeners, their ids and the running entries. It is never held while a listener runs,
// so a listener may add or remove listeners itself.
std::mutex g_listenerMutex;
std::vector<Listener> g_listeners;
uint32_t g_nextListenerId = 1;
// Listeners running now, by id and thread. vxClockRemoveListener waits
// until the listener it removes has finished on every other thread, so that
// it never runs after its removal has returned (its context may be gone by
// then). A listener may remove itself.
struct RunningListener {
    uint32_t id;
    std::thread::id thread;
};
// One id and thread can stand here more than once, when a listener advances the clock and is
// called again inside its own call. Each call adds one entry and erases one.
std::vector<RunningListener> g_runningListeners;
uint32_t g_removalsWaiting = 0; // guarded by g_listenerMutex
std::condition_variable g_listenerFinished;
std::condition_variable g_removalWaits; // each removal that begins to wait

int64_t realUtcMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Milliseconds of the monotonic clock, which setting the system's date does not move.
uint64_t realTicks()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

// The caller holds the dispatcher's lock.
int64_t utcMsLocked()
{
    return g_clock.manual ? g_clock.manualUtcMs : realUtcMs();
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civilFromDays(int64_t days, int& year, unsigned& month, unsigned& day)
{
    // Counts from 0000-03-01 instead, so that the leap day is the last day of a counted year. Day
    // 0 becomes 719468, which is era 4, day 135080 of the era, year 369 and day 306 of that year;
    // month index 10 from March then gives 1970-01-01.
    days += 719468;
    // An era is 400 years or 146097 days. The shift for negative values makes the division round
    // down, which keeps dayOfEra in 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March as 0; five months from March or from August have 153 days, which
    // the factor spreads without a table.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// The inverse of civilFromDays, with the same year beginning in March. For 1970-01-01 the year
// becomes 1969, the day of the year 306 and the day of the era 135080, which gives 0. Month and
// day are not checked here.
int64_t daysFromCivil(int year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// Division that rounds down instead of towards zero: -1 by 86400000 is -1, so a moment before 1970
// falls into the day before it.
int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

void msToSystemTime(int64_t ms, SYSTEMTIME& out)
{
    // Rounding down keeps rest in 0 to 86399999 for negative times too. For ms = -1, days is -1
    // and rest 86399999, which is 23:59:59.999 on 1969-12-31; the weekday is (-1 + 11) % 7 = 3, a
    // Wednesday. Adding 11 instead of 4 keeps the sum positive when days % 7 is negative.
    int64_t days = floorDiv(ms, 86400000);
    int64_t rest = ms - days * 86400000;
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    out.wYear = static_cast<WORD>(year);
    out.wMonth = static_cast<WORD>(month);
    out.wDay = static_cast<WORD>(day);
    // 1970-01-01 was a Thursday (4).
    out.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);
    out.wHour = static_cast<WORD>(rest / 3600000);
    out.wMinute = static_cast<WORD>(rest / 60000 % 60);
    out.wSecond = static_cast<WORD>(rest / 1000 % 60);
    out.wMilliseconds = static_cast<WORD>(rest % 1000);
}

// The month must be 1 to 12, since it indexes the table.
unsigned daysInMonth(unsigned year, unsigned month)
{
    static constexpr unsigned kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool systemTimeToMs(const SYSTEMTIME& time, int64_t& out)
{
    // The month is checked first because daysInMonth, last in the chain, indexes a table with it.
    // The weekday is not looked at, and out is written only on success.
    if (time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 || time.wHour > 23 || time.wMinute > 59
        || time.wSecond > 59 || time.wMilliseconds > 999 || time.wYear < 1601 || time.wYear > 30827
        || time.wDay > daysInMonth(time.wYear, time.wMonth))
        return false;
    out = daysFromCivil(time.wYear, time.wMonth, time.wDay) * 86400000 + time.wHour * 3600000LL + time.wMinute * 60000LL
        + time.wSecond * 1000LL + time.wMilliseconds;
    return true;
}

int64_t fileTimeToMs(const FILETIME& time)
{
    // A FILETIME counts units of 100 ns, 10000 to the millisecond; the part below a millisecond is
    // dropped.
    uint64_t value = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(value / 10000) - kFileTimeEpochSeconds * 1000;
}

void msToFileTime(int64_t ms, FILETIME& out)
{
    uint64_t value = static_cast<uint64_t>(ms + kFileTimeEpochSeconds * 1000) * 10000;
    out.dwLowDateTime = static_cast<DWORD>(value);
    out.dwHighDateTime = static_cast<DWORD>(value >> 32);
}

// Minutes from local time to UTC at that moment, daylight time included. tm_gmtoff counts seconds
// east of UTC, hence the sign: 3600 gives -60. If the time cannot be converted, the answer is 0,
// as for UTC.
LONG systemBiasAt(int64_t utcMs)
{
    time_t seconds = static_cast<time_t>(floorDiv(utcMs, 1000));
    tm local {};
    if (!localtime_r(&seconds, &local))
        return 0;
    return static_cast<LONG>(-local.tm_gmtoff / 60);
}

// Calls the listeners in the order they were added, from a copy, so that the list may change
// during the pass. One added meanwhile is first called by the next pass.
void notifyListeners()
{
    std::vector<Listener> copy;
    {
        std::lock_guard lock(g_listenerMutex);
        copy = g_listeners;
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& listener : copy) {
        {
            // Removed meanwhile (perhaps by an earlier listener): skipped.
            std::lock_guard lock(g_listenerMutex);
            if (std::none_of(g_listeners.begin(), g_listeners.end(),
                    [&](const Listener& registered) { return registered.id == listener.id; }))
                continue;
            // Entered under the same hold of the lock as the check above. A removal therefore
            // either comes first and prevents the call, or finds this entry and waits for it.
            g_runningListeners.push_back({ listener.id, self });
        }
        listener.function(listener.context);
        {
            std::lock_guard lock(g_listenerMutex);
            auto running = std::find_if(g_runningListeners.begin(), g_runningListeners.end(),
                [&](const RunningListener& entry) { return entry.id == listener.id && entry.thread == self; });
            if (running != g_runningListeners.end())
                g_runningListeners.erase(running);
        }
        // Wakes every waiting removal, since each waits for an id of its own and checks it again.
        g_listenerFinished.notify_all();
    }
}

} // namespace

namespace dispatcher {

namespace {
using Condition = FutexCondition<Mutex>;

// Allocated and never deleted, so threads that still wait while the process ends do not lose it
// under them.
Condition& condition()
{
    static Condition* instance = new Condition;
    return *instance;
}

Condition& queueCondition()
{
    static Condition* instance = new Condition;
    return *instance;
}

// Queue waiters have a condition of their own, so that notifyQueues can wake them and leave the
// other waiters asleep.
Condition& conditionOf(Waiter waiter)
{
    return waiter == Waiter::Queue ? queueCondition() : condition();
}

// fork() copies the lock and the condition as they are: held perhaps by a
// thread that does not exist in the child, and with waiters of the parent
// that a notification in the child would wait for forever. The forking
// thread holds the lock across the fork; the child forgets the waiters.
void lockForFork()
{
    mutex().lock();
}
void unlockInParent()
{
    mutex().unlock();
}
void renewInChild()
{
    mutex().unlock();
    condition().reset();
    queueCondition().reset();
}
} // namespace

Mutex& mutex()
{
    // Runs once. Both conditions are made before the fork handlers are registered, so no handler
    // has to create them in the middle of a fork.
    static Mutex* instance = [] {
        auto* made = new Mutex;
        condition();
        queueCondition();
        pthread_atfork(lockForFork, unlockInParent, renewInChild);
        return made;
    }();
    return *instance;
}

void notifyAll()
{
    condition().notify_all();
    queueCondition().notify_all();
}

void notifyQueues()
{
    queueCondition().notify_all();
}

// One step of a wait loop: the caller holds the lock, tests its own condition and calls again
// while the answer is TRUE. TRUE only means that it is time to look again, after a wake-up or a
// timeout; FALSE means that the deadline had passed before any waiting. With a deadline of 1500 at
// tick 1200 it sleeps at most 300 ms and answers TRUE, and the next call answers FALSE.
bool waitStep(std::unique_lock<Mutex>& lock, uint64_t deadline, Waiter waiter)
{
    Condition& wake = conditionOf(waiter);
    if (deadline == kNoDeadline) {
        wake.wait(lock);
        return true;
    }
    if (g_clock.manual) {
        if (g_clock.manualTicks >= deadline)
            return false;
        // No timeout here, since real time does not move the manual clock. The functions that
        // change the clock call notifyAll, which ends this wait.
        wake.wait(lock);
        return true;
    }
    uint64_t now = realTicks();
    if (now >= deadline)
        return false;
    // The remaining time is carried over to steady_clock, which is what the condition takes.
    wake.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline - now));
    return true;
}

// Waits by real time even while the clock is manual. Unlike waitStep it looks at the deadline
// after the wait, so FALSE can follow a wake-up that came too late. It waits on the general
// condition, which notifyQueues does not signal.
bool waitRealStep(std::unique_lock<Mutex>& lock, std::chrono::steady_clock::time_point deadline)
{
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        condition().wait(lock);
        return true;
    }
    condition().wait_until(lock, deadline);
    return std::chrono::steady_clock::now() < deadline;
}

} // namespace dispatcher

namespace clock {

uint64_t ticks64()
{
    // Every message, post and wait reads the clock; a read needs no lock.
    if (g_clock.manual.load(std::memory_order_acquire))
        return g_clock.manualTicks.load(std::memory_order_acquire);
    return realTicks();
}

// The sum has 64 bits, so a deadline does not wrap as a 32-bit tick count would: 250 ms at tick
// 1000 gives 1250. INFINITE becomes the value that waitStep tests before it reads a clock.
uint64_t deadlineAfter(DWORD milliseconds)
{
    if (milliseconds == INFINITE)
        return dispatcher::kNoDeadline;
    return ticks64() + milliseconds;
}

} // namespace clock
} // namespace vx

using namespace vx;

void vxClockSetManual(DWORD startTicks, int64_t utcMilliseconds)
{
    {
        std::lock_guard lock(dispatcher::mutex());
        g_clock.manualTicks = startTicks;
        // Zero stands for the present real time, so it cannot be used to set 1970-01-01 00:00
        // itself.
        g_clock.manualUtcMs = utcMilliseconds ? utcMilliseconds : realUtcMs();
        g_clock.manual = true;
    }
    // Threads that began to wait on the other clock must measure their deadlines by this one.
    // Listeners are not called for a change of mode, only for an advance.
    dispatcher::notifyAll();
}

void vxClockSetReal(void)
{
    {
        std::lock_guard lock(dispatcher::mutex());
        g_clock.manual = false;
    }
    dispatcher::notifyAll();
}

BOOL vxClockIsManual(void)
{
    std::lock_guard lock(dispatcher::mutex());
    return g_clock.manual ? TRUE : FALSE;
}

void vxClockAdvance(DWORD milliseconds)
{
    {
        std::lock_guard lock(dispatcher::mutex());
        // With the real clock nothing happens at all: no waiter is woken and no listener runs.
        if (!g_clock.manual)
            return;
        g_clock.manualTicks += milliseconds;
        g_clock.manualUtcMs += milliseconds;
    }
    // Waiters are woken first and the listeners follow, both after the lock is released, so a
    // listener can read or advance the clock.
    dispatcher::notifyAll();
    notifyListeners();
}

int64_t vxClockUtcMilliseconds(void)
{
    std::lock_guard lock(dispatcher::mutex());
    return utcMsLocked();
}

void vxClockSetTimeZone(LONG biasMinutes, LPCWSTR standardName)
{
    std::lock_guard lock(dispatcher::mutex());
    // The one bias then holds for every date, with no daylight time.
    g_clock.fixedZone = true;
    g_clock.fixedBias = biasMinutes;
    g_clock.zoneName = standardName ? std::u16string(standardName) : std::u16string();
}

void vxClockUseSystemTimeZone(void)
{
    std::lock_guard lock(dispatcher::mutex());
    g_clock.fixedZone = false;
}

LONG vxClockBiasAt(int64_t utcMilliseconds)
{
    {
        std::lock_guard lock(dispatcher::mutex());
        if (g_clock.fixedZone)
            return g_clock.fixedBias;
    }
    return systemBiasAt(utcMilliseconds);
}

uint32_t vxClockAddListener(VxClockListener listener, void* context)
{
    std::lock_guard lock(g_listenerMutex);
    uint32_t id = g_nextListenerId++;
    g_listeners.push_back({ id, listener, context });
    return id;
}

void vxClockRemoveListener(uint32_t id)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(g_listenerMutex);
    // Taken off the list first, so that no pass can begin another call while this one waits.
    std::erase_if(g_listeners, [id](const Listener& listener) { return listener.id == id; });
    const auto finished = [&] {
        // Calls on the removing thread do not count, or a listener that removes itself would wait
        // for its own return.
        return std::none_of(g_runningListeners.begin(), g_runningListeners.end(),
            [&](const RunningListener& entry) { return entry.id == id && entry.thread != self; });
    };
    if (finished())
        return;
    ++g_removalsWaiting;
    g_removalWaits.notify_all();
    // The caller must not hold a lock that the running listener needs, or neither would go on.
    g_listenerFinished.wait(lock, finished);
    --g_removalsWaiting;
}

// Waits until at least count removals are blocked at the same moment, and answers FALSE if that
// does not happen in time. A count of 0 is reached at once.
BOOL vxClockAwaitRemovalsWaiting(uint32_t count, DWORD timeoutMs)
{
    std::unique_lock lock(g_listenerMutex);
    const auto reached = [&] { return g_removalsWaiting >= count; };
    if (timeoutMs == INFINITE) {
        g_removalWaits.wait(lock, reached);
        return TRUE;
    }
    return g_removalWaits.wait_for(lock, std::chrono::milliseconds(timeoutMs), reached) ? TRUE : FALSE;
}

DWORD GetTickCount(void)
{
    // The low 32 bits, which start again from 0 after 2^32 ms, about 49.7 days.
    return static_cast<DWORD>(clock::ticks64());
}

ULONGLONG GetTickCount64(void)
{
    return clock::ticks64();
}

DWORD timeGetTime(void)
{
    return GetTickCount();
}

void GetSystemTime(LPSYSTEMTIME time)
{
    if (time)
        msToSystemTime(vxClockUtcMilliseconds(), *time);
}

void GetLocalTime(LPSYSTEMTIME time)
{
    if (!time)
        return;
    int64_t utc = vxClockUtcMilliseconds();
    // Local time is UTC less the bias: a bias of -60 adds an hour. The bias is taken for the same
    // moment that is converted.
    msToSystemTime(utc - static_cast<int64_t>(vxClockBiasAt(utc)) * 60000, *time);
}

void GetSystemTimeAsFileTime(LPFILETIME time)
{
    if (time)
        msToFileTime(vxClockUtcMilliseconds(), *time);
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION zone)
{
    if (!zone)
        return TIME_ZONE_ID_INVALID;
    std::memset(zone, 0, sizeof(*zone));
    std::u16string name;
    bool fixed = false;
    {
        // Flag and name are copied in one hold of the lock, so they belong together.
        std::lock_guard lock(dispatcher::mutex());
        fixed = g_clock.fixedZone;
        name = g_clock.zoneName;
    }
    int64_t now = vxClockUtcMilliseconds();
    if (fixed) {
        zone->Bias = vxClockBiasAt(now);
        // At most 31 units, so that the last of the 32 stays the terminator that memset wrote.
        name.resize(std::min<size_t>(name.size(), 31));
        std::copy(name.begin(), name.end(), zone->StandardName);
        return TIME_ZONE_ID_UNKNOWN;
    }
    // The zone of the TZ setting: the standard bias is the larger of the
    // biases in January and July, daylight time the difference.
    time_t seconds = static_cast<time_t>(now / 1000);
    tm local {};
    localtime_r(&seconds, &local);
    SYSTEMTIME today {};
    msToSystemTime(now, today);
    int64_t january = daysFromCivil(today.wYear, 1, 1) * 86400000;
    int64_t july = daysFromCivil(today.wYear, 7, 1) * 86400000;
    LONG biasJanuary = systemBiasAt(january);
    LONG biasJuly = systemBiasAt(july);
    // Daylight time lowers the bias, so the larger one is standard time in either hemisphere. With
    // -60 in January and -120 in July, Bias is -60 and DaylightBias -60; with -660 and -600 they
    // are -600 and -60.
    LONG standard = std::max(biasJanuary, biasJuly);
    zone->Bias = standard;
    zone->DaylightBias = std::min(biasJanuary, biasJuly) - standard;
    auto copyName = [](const char* source, WCHAR* target) {
        std::u16string text = utf8ToUtf16(source ? source : "");
        text.resize(std::min<size_t>(text.size(), 31));
        std::copy(text.begin(), text.end(), target);
    };
    copyName(tzname[0], zone->StandardName);
    copyName(tzname[1], zone->DaylightName);
    // Equal biases in January and July are taken as a zone without daylight time.
    if (zone->DaylightBias == 0)
        return TIME_ZONE_ID_UNKNOWN;
    return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* system, LPFILETIME file)
{
    int64_t ms = 0;
    if (!system || !file || !systemTimeToMs(*system, ms)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    msToFileTime(ms, *file);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* file, LPSYSTEMTIME system)
{
    // Values with the top bit set, 2^63 and above, are refused.
    if (!file || !system || (file->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    msToSystemTime(fileTimeToMs(*file), *system);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* file, LPFILETIME local)
{
    if (!file || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t ms = fileTimeToMs(*file);
    // The bias is that of the converted moment, not of today. The result is in whole milliseconds.
    msToFileTime(ms - static_cast<int64_t>(vxClockBiasAt(ms)) * 60000, *local);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME file)
{
    if (!file || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t ms = fileTimeToMs(*local);
    // Adds the bias that FileTimeToLocalFileTime subtracts; with a fixed zone the two undo each
    // other to the millisecond.
    msToFileTime(ms + static_cast<int64_t>(vxClockBiasAt(ms)) * 60000, *file);
    return TRUE;
}

BOOL QueryPerformanceCounter(LONGLONG* count)
{
    if (!count)
        return FALSE;
    // Both branches count microseconds, to match the frequency of 1000000: advancing the manual
    // clock by 5 ms adds 5000.
    if (vxClockIsManual()) {
        *count = static_cast<LONGLONG>(clock::ticks64() * 1000);
    } else {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        *count = static_cast<LONGLONG>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }
    return TRUE;
}

BOOL QueryPerformanceFrequency(LONGLONG* frequency)
{
    if (!frequency)
        return FALSE;
    *frequency = 1000000;
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    if (vxClockIsManual()) {
        // Does not block: the sleep itself moves the manual clock, which wakes waiters and runs
        // the listeners on this thread. The yield gives woken threads a chance to run.
        vxClockAdvance(milliseconds);
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
