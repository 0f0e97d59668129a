#pragma once

// The few socket calls the transport makes, over POSIX sockets. Each call
// first asks the platform's fault injection (socket kind), so tests can make
// any of them fail. Errors come back as the Windows Sockets codes the
// transport reasons about.
//
// Every wait ends by a deadline on the platform clock, so no caller blocks
// longer than its exchange allows, and tests run it on a manual clock.
// There are two ways to wait:
//   - passive: the wait sleeps until the socket is ready, the canceller
//     fires or the clock reaches the deadline. On a manual clock it wakes
//     on every step and checks again. The communications thread waits so.
//   - stepping: the wait sleeps as Sleep does. On a manual clock that moves
//     the clock itself, one millisecond at a time, as the wait for a pending
//     result does; the user-interface thread waits so, since nothing else
//     steps the clock while it blocks.

#include <cstddef>
#include <cstdint>
#include <string>

namespace nptulb {

constexpr int kNoSocket = -1;
constexpr int32_t kWsaAddressInUse = 10048; // WSAEADDRINUSE
constexpr int32_t kWsaConnectionRefused = 10061; // WSAECONNREFUSED
constexpr int32_t kWsaTimedOut = 10060; // WSAETIMEDOUT
constexpr int32_t kWsaOtherError = 10050; // WSAENETDOWN: anything else

// A tick count of the platform clock (64-bit) after which a wait gives up.
using Deadline = uint64_t;
constexpr Deadline kNoDeadline = ~uint64_t(0);
Deadline deadlineAfter(uint32_t milliseconds);
bool deadlinePassed(Deadline deadline);

// Lets one thread cut short the socket waits of another: an exchange that
// is cancelled or an object that is stopping. Once fired it stays fired
// until reset. Its descriptor is made at the first reset, which the owner
// does before it hands a wait to the other thread: an owner that never does
// (a page on a web server, whose exchanges go through the browser) spends no
// descriptor on it, and a cancel before then has no wait to cut.
class WaitCanceller {
public:
    WaitCanceller();
    ~WaitCanceller();
    WaitCanceller(const WaitCanceller&) = delete;
    WaitCanceller& operator=(const WaitCanceller&) = delete;

    void cancel();
    void reset();
    bool cancelled() const;
    int descriptor() const { return m_fd; }

private:
    int m_fd;
};

enum class WaitStyle { Passive, Stepping };

struct SocketWait {
    Deadline deadline = kNoDeadline;
    const WaitCanceller* canceller = nullptr;
    WaitStyle style = WaitStyle::Passive;
};

enum class WaitOutcome { Ready, TimedOut, Cancelled, Failed };

// Waits until the socket is ready for `events` (poll events).
WaitOutcome socketWait(int socket, short events, const SocketWait& wait);

// Connects a new TCP socket to host:port (an IPv4 address or a name).
// Returns the socket, or kNoSocket with `error` set; the socket made for a
// failed attempt is already closed.
int socketConnect(const std::string& host, uint16_t port, int32_t& error, const SocketWait& wait);

// Sends all bytes, repeating partial sends. False on any failure.
bool socketSendAll(int socket, const uint8_t* bytes, size_t length, const SocketWait& wait);

// Receives up to `length` bytes. Returns the count, 0 when the peer closed,
// -1 on an error, a cancel, or when nothing came before the deadline.
long socketReceive(int socket, uint8_t* bytes, size_t length, const SocketWait& wait);

// Receives exactly `length` bytes, looping over short reads. False when the
// connection fails or closes first.
bool socketReceiveExactly(int socket, uint8_t* bytes, size_t length, const SocketWait& wait);

// Closes after shutting down both directions.
void socketCloseGracefully(int socket);

// Closes at once, discarding what is queued (linger on, time 0).
void socketCloseAbortive(int socket);

// For tests on a manual clock: how many times a passive wait has gone to
// sleep so far, and a wait (without time limit) until a passive wait is
// asleep, having gone to sleep after the count was `seen`. A test steps the
// clock only once the thread it drives is asleep, so the time that passes
// in the exchange is exactly the time stepped.
uint64_t socketPassiveSleeps();
void socketAwaitAsleep(uint64_t seen);

} // namespace nptulb
