/*
 * Carries TCP traffic over non-blocking IPv4 sockets, with socketWait as the one place where a
 * connect, send or receive pauses. It polls the socket beside a canceller's eventfd and, for a
 * passive wait on a manual clock, a second eventfd written on each clock step. Deadlines are
 * absolute ticks, so a caller that loops over several waits stays within one time budget. The
 * sleep counters, shared under g_sleepMutex, let another thread see when a passive wait has gone
 * to sleep before it steps the clock.
 */
#include "socket_seam.h"

#include "vx/clock.h"
#include "vx/fault.h"
#include "vx/win_thread.h"
#include "vx/win_time.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nptulb {

namespace {

int32_t wsaErrorOf(int error)
{
    switch (error) {
    case EADDRINUSE:
    case EADDRNOTAVAIL:
        return kWsaAddressInUse;
    case ECONNREFUSED:
        return kWsaConnectionRefused;
    case ETIMEDOUT:
        return kWsaTimedOut;
    default:
        return kWsaOtherError;
    }
}

// A read takes an eventfd's whole count and sets it to zero; the next read then fails because the
// descriptor is non-blocking, which ends the loop. On a blocking descriptor this would hang.
void drain(int fd)
{
    uint64_t value = 0;
    while (read(fd, &value, sizeof value) > 0) { }
}

// Wakes one passive wait on every step of a manual clock: the clock runs
// its listeners on the stepping thread, which writes to this descriptor.
class ClockWake {
public:
    ClockWake()
        : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        // Without a descriptor no listener is registered, so stepped never writes to -1.
        if (m_fd >= 0)
            m_listener = vxClockAddListener(&ClockWake::stepped, this);
    }
    ~ClockWake()
    {
        // The listener goes before its descriptor: in the other order a step in between could
        // write to a closed or reused number.
        if (m_listener)
            vxClockRemoveListener(m_listener);
        if (m_fd >= 0)
            close(m_fd);
    }
    ClockWake(const ClockWake&) = delete;
    ClockWake& operator=(const ClockWake&) = delete;

    int descriptor() const { return m_fd; }

private:
    static void stepped(void* context)
    {
        uint64_t one = 1;
        ssize_t written = write(static_cast<ClockWake*>(context)->m_fd, &one, sizeof one);
        (void)written;
    }

    int m_fd;
    uint32_t m_listener = 0;
};

std::mutex g_sleepMutex;
std::condition_variable g_sleepChanged;
uint64_t g_passiveSleeps = 0;
int g_asleepNow = 0;

// Counts a passive wait going to sleep and, until it wakes, as asleep.
class PassiveSleep {
public:
    PassiveSleep()
    {
        {
            std::lock_guard lock(g_sleepMutex);
            ++g_passiveSleeps;
            ++g_asleepNow;
        }
        g_sleepChanged.notify_all();
    }
    ~PassiveSleep()
    {
        // Nobody is notified here, since socketAwaitAsleep waits for a count above zero and a
        // decrement cannot make that true.
        std::lock_guard lock(g_sleepMutex);
        --g_asleepNow;
    }
    PassiveSleep(const PassiveSleep&) = delete;
    PassiveSleep& operator=(const PassiveSleep&) = delete;
};

WaitOutcome readyOrFailed(const pollfd& entry)
{
    if (entry.revents & POLLNVAL)
        return WaitOutcome::Failed;
    // Errors and hang-ups count as ready: the next call on the socket
    // reports them.
    return WaitOutcome::Ready;
}

bool resolve(const std::string& host, in_addr& address)
{
    // A numeric address needs no name lookup; for a name, the first IPv4 result is taken.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1)
        return true;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

} // namespace

Deadline deadlineAfter(uint32_t milliseconds)
{
    return uint64_t(GetTickCount64()) + milliseconds;
}

bool deadlinePassed(Deadline deadline)
{
    // The deadline tick itself counts as passed: 500 ms set at tick 1000 gives 1500, and the wait
    // is over at 1500.
    return deadline != kNoDeadline && uint64_t(GetTickCount64()) >= deadline;
}

WaitCanceller::WaitCanceller()
    : m_fd(-1)
{
}

WaitCanceller::~WaitCanceller()
{
    if (m_fd >= 0)
        close(m_fd);
}

// The count written here is not consumed by the waits that see it, so later waits end as cancelled
// too, until reset drains it.
void WaitCanceller::cancel()
{
    uint64_t one = 1;
    if (m_fd >= 0) {
        ssize_t written = write(m_fd, &one, sizeof one);
        (void)written;
    }
}

void WaitCanceller::reset()
{
    // Later resets keep the same descriptor, so the number a wait has copied stays valid.
    if (m_fd < 0)
        m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    else
        drain(m_fd);
}

bool WaitCanceller::cancelled() const
{
    if (m_fd < 0)
        return false;
    pollfd entry { m_fd, POLLIN, 0 };
    return poll(&entry, 1, 0) > 0;
}

WaitOutcome socketWait(int socket, short events, const SocketWait& wait)
{
    if (socket < 0)
        return WaitOutcome::Failed;
    const bool manual = vxClockIsManual() != FALSE;
    // Registered before the clock is read, so that no step is missed.
    std::unique_ptr<ClockWake> wake;
    if (manual && wait.style == WaitStyle::Passive)
        wake = std::make_unique<ClockWake>();
    int cancelFd = wait.canceller ? wait.canceller->descriptor() : -1;
    for (;;) {
        // Drained before the clock is read: an earlier step shows in the tick count, a later one
        // leaves the descriptor readable and ends the poll. Draining after the read could lose a
        // step.
        if (wake)
            drain(wake->descriptor());
        // poll skips entries with a negative descriptor and leaves their revents at zero, so a
        // missing canceller or wake needs no special case.
        pollfd entries[3]
            = { { socket, events, 0 }, { cancelFd, POLLIN, 0 }, { wake ? wake->descriptor() : -1, POLLIN, 0 } };
        // A passive wait on a manual clock keeps -1 even with a deadline, because real
        // milliseconds do not move that clock; the wake descriptor ends the poll instead.
        int timeout = -1;
        uint64_t now = GetTickCount64();
        bool stepping = manual && wait.style == WaitStyle::Stepping;
        if (stepping) {
            timeout = 0;
        } else if (!manual && wait.deadline != kNoDeadline) {
            // Clamped at zero so the unsigned difference cannot wrap: deadline 1500 at tick 1200
            // leaves 300, at tick 1600 leaves 0. A wait longer than INT_MAX is polled in pieces by
            // the loop.
            uint64_t left = wait.deadline > now ? wait.deadline - now : 0;
            timeout = int(left > uint64_t(INT_MAX) ? INT_MAX : left);
        }
        // An expired wait still gets one look, so data that is already there is reported as Ready,
        // not TimedOut.
        if (wait.deadline != kNoDeadline && now >= wait.deadline)
            timeout = 0;
        // On the manual clock a look without waiting comes first: a passive
        // wait counts as asleep only when nothing is ready. On the real clock
        // nothing counts sleeps, and one poll both looks and waits.
        int ready = 0;
        if (!manual) {
            ready = poll(entries, 3, timeout);
        } else {
            ready = poll(entries, 3, 0);
            if (ready == 0 && timeout != 0) {
                // Counted just before the poll; a step made in between is not lost, as it leaves
                // the wake descriptor readable.
                PassiveSleep asleep;
                ready = poll(entries, 3, timeout);
            }
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return WaitOutcome::Failed;
        }
        // Checked first, so a cancel wins over a socket that is ready at the same moment.
        if (entries[1].revents)
            return WaitOutcome::Cancelled;
        if (entries[0].revents)
            return readyOrFailed(entries[0]);
        if (deadlinePassed(wait.deadline))
            return WaitOutcome::TimedOut;
        if (stepping)
            Sleep(1);
    }
}

uint64_t socketPassiveSleeps()
{
    std::lock_guard lock(g_sleepMutex);
    return g_passiveSleeps;
}

void socketAwaitAsleep(uint64_t seen)
{
    std::unique_lock lock(g_sleepMutex);
    // With `seen` at 4, a fifth sleep that has already ended is not enough; some wait must be
    // asleep now.
    g_sleepChanged.wait(lock, [seen] { return g_passiveSleeps > seen && g_asleepNow > 0; });
}

int socketConnect(const std::string& host, uint16_t port, int32_t& error, const SocketWait& wait)
{
    error = 0;
    if (vxFaultShouldFail(VX_FAULT_SOCKET)) {
        // Fails the way connect fails when the local ports run out.
        error = kWsaAddressInUse;
        return kNoSocket;
    }
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (!resolve(host, target.sin_addr)) {
        error = kWsaOtherError;
        return kNoSocket;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = wsaErrorOf(errno);
        return kNoSocket;
    }
    int result = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
    if (result < 0 && errno == EINPROGRESS) {
        // A timeout, a cancel and a failed wait all come back as kWsaTimedOut.
        if (socketWait(fd, POLLOUT, wait) != WaitOutcome::Ready) {
            close(fd);
            error = kWsaTimedOut;
            return kNoSocket;
        }
        // Writable means the attempt has ended, not that it succeeded; SO_ERROR holds the result,
        // copied to errno so both paths share the check below.
        int socketError = 0;
        socklen_t size = sizeof socketError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &size);
        result = socketError == 0 ? 0 : -1;
        errno = socketError;
    }
    if (result < 0) {
        // Read before close, which may overwrite errno.
        error = wsaErrorOf(errno);
        close(fd);
        return kNoSocket;
    }
    return fd;
}

bool socketSendAll(int socket, const uint8_t* bytes, size_t length, const SocketWait& wait)
{
    if (socket < 0 || vxFaultShouldFail(VX_FAULT_SOCKET))
        return false;
    size_t sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that
        // could end the process. Sending comes first and waiting only when the buffer is full; if
        // 600 of 1000 bytes go out, the next call sends 400 from offset 600.
        ssize_t count = send(socket, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (socketWait(socket, POLLOUT, wait) != WaitOutcome::Ready)
                return false;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += size_t(count);
    }
    return true;
}

long socketReceive(int socket, uint8_t* bytes, size_t length, const SocketWait& wait)
{
    if (socket < 0 || vxFaultShouldFail(VX_FAULT_SOCKET))
        return -1;
    for (;;) {
        if (socketWait(socket, POLLIN, wait) != WaitOutcome::Ready)
            return -1;
        ssize_t count = recv(socket, bytes, length, 0);
        // Readiness can prove empty by the time of the read; the loop then waits again under the
        // same deadline.
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return long(count);
    }
}

bool socketReceiveExactly(int socket, uint8_t* bytes, size_t length, const SocketWait& wait)
{
    size_t received = 0;
    while (received < length) {
        long count = socketReceive(socket, bytes + received, length - received, wait);
        // A close by the peer (0) fails like an error; bytes received before it stay in the
        // buffer.
        if (count <= 0)
            return false;
        received += size_t(count);
    }
    return true;
}

void socketCloseGracefully(int socket)
{
    if (socket < 0)
        return;
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

void socketCloseAbortive(int socket)
{
    if (socket < 0)
        return;
    // On TCP, linger with time 0 makes close reset the connection instead of ending it in order.
    linger option { 1, 0 };
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    close(socket);
}

} // namespace nptulb
