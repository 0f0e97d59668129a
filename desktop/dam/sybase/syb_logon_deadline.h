#pragma once

// A deadline for a log-on that the call library would let wait without
// end. FreeTDS ends its own wait for the log-on reply at the log-on time-out,
// but on a TDS 5.0 connection it then logs out, waits for the logout's
// answer, and logs out again for as long as the server stays silent, and
// nothing the library offers cuts that; nor does it hand out the socket it
// waits on. So while the log-on runs on the calling thread, a watchdog
// thread waits for the deadline on the platform clock; once it has passed,
// the watchdog shuts down every TCP socket the logging-on thread is
// waiting on (read from the kernel's record of the thread's blocking call),
// again and again until the log-on returns: a library that tries another
// protocol version on a new socket finds that one shut too. The library
// then sees its connection end and fails the log-on.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class SybLogonDeadline {
public:
    // Starts the watchdog for the calling thread; no deadline for 0.
    explicit SybLogonDeadline(uint32_t milliseconds);
    // The log-on returned: the watchdog ends.
    ~SybLogonDeadline();
    SybLogonDeadline(const SybLogonDeadline&) = delete;
    SybLogonDeadline& operator=(const SybLogonDeadline&) = delete;

    // Whether the deadline passed while the log-on ran.
    bool expired() const;

private:
    void watch();

    const long m_thread;
    const uint64_t m_deadline;
    mutable std::mutex m_mutex; // guards m_done and m_expired
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_expired = false;
    std::thread m_watchdog;
};

// Shuts down the TCP sockets that the thread (a thread id of this
// process) is blocked on in poll or ppoll; the number shut down.
int sybShutDownWaitedSockets(long thread);
