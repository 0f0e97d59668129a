// Windows Sockets form over POSIX sockets: errno becomes the thread's socket
// error, sends loop over partial writes, and a socket shut down by one thread
// makes another's blocked accept fail with WSAEINTR.
#include "vx/win_socket.h"

#include "vx/clock.h"
#include "vx/fault.h"
#include "vx/win_thread.h"
#include "vx/win_time.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include <poll.h>
#include <unistd.h>

namespace {

std::atomic<uint32_t> g_waitsInProgress { 0 };

// The serial of waits begun and ended, and the sleepers on it. Made once and
// never freed: a thread may still wait while the process exits.
struct WaitSerial {
    std::mutex lock;
    std::condition_variable moved;
    uint64_t serial = 0; // under lock
};

WaitSerial& waitSerial()
{
    static auto* serial = new WaitSerial;
    return *serial;
}

void moveWaitSerial()
{
    WaitSerial& state = waitSerial();
    {
        std::lock_guard<std::mutex> lock(state.lock);
        ++state.serial;
    }
    state.moved.notify_all();
}

thread_local int t_socketError __attribute__((tls_model("initial-exec"))) = 0;

// Sockets that shutdown or closesocket took down: an accept failing on one
// of them was interrupted on purpose. A number leaves the set when the
// system hands it out again.
std::mutex g_closedLock;
std::set<int> g_closed;

void markClosed(int fd)
{
    std::lock_guard<std::mutex> lock(g_closedLock);
    g_closed.insert(fd);
}

void markOpen(int fd)
{
    std::lock_guard<std::mutex> lock(g_closedLock);
    g_closed.erase(fd);
}

bool wasClosed(int fd)
{
    std::lock_guard<std::mutex> lock(g_closedLock);
    return g_closed.count(fd) != 0;
}

int fail(int error)
{
    t_socketError = error;
    return SOCKET_ERROR;
}

int failFromErrno()
{
    return fail(vxSocketErrorFromErrno(errno));
}

bool injected()
{
    if (vxFaultShouldFail(VX_FAULT_SOCKET) == FALSE)
        return false;
    t_socketError = WSAENETDOWN;
    return true;
}

constexpr DWORD kSliceMs = 50;
constexpr DWORD kManualSliceMs = 5;
constexpr DWORD kForever = 0xFFFFFFFFu;

// The flag that the calling thread's blocking calls watch (the blocking
// hook); none by default.
thread_local const volatile LONG* t_cancel __attribute__((tls_model("initial-exec"))) = nullptr;

// With a blocking hook installed, waits for the socket in short slices
// (up to its own time-out, none = forever) so that a set cancel flag ends
// the call with WSAEINTR. True when the real call may go ahead.
bool hookWait(SOCKET socket, bool write)
{
    if (t_cancel == nullptr)
        return true;
    timeval limit {};
    socklen_t length = sizeof limit;
    DWORD timeoutMs = kForever;
    if (::getsockopt(socket, SOL_SOCKET, write ? SO_SNDTIMEO : SO_RCVTIMEO, &limit, &length) == 0
        && (limit.tv_sec != 0 || limit.tv_usec != 0))
        timeoutMs = static_cast<DWORD>(limit.tv_sec * 1000 + limit.tv_usec / 1000);
    return vxSocketWait(socket, write ? TRUE : FALSE, timeoutMs, t_cancel) == 1;
}

} // namespace

int WSAGetLastError(void)
{
    return t_socketError;
}

void WSASetLastError(int error)
{
    t_socketError = error;
}

int vxSocketErrorFromErrno(int error)
{
    switch (error) {
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EWOULDBLOCK:
        return WSAETIMEDOUT; // a receive time-out
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEUNMAPPED;
    }
}

SOCKET vxSocketOpen(int family, int type, int protocol)
{
    if (injected())
        return INVALID_SOCKET;
    const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        return failFromErrno();
    markOpen(fd);
    return fd;
}

int vxSocketConnect(SOCKET socket, const struct sockaddr* address, socklen_t length)
{
    if (injected())
        return SOCKET_ERROR;
    if (::connect(socket, address, length) == 0)
        return 0;
    // A connect cut short by SO_SNDTIMEO leaves EINPROGRESS: a time-out.
    return errno == EINPROGRESS ? fail(WSAETIMEDOUT) : failFromErrno();
}

int vxSocketBind(SOCKET socket, const struct sockaddr* address, socklen_t length)
{
    if (injected())
        return SOCKET_ERROR;
    return ::bind(socket, address, length) == 0 ? 0 : failFromErrno();
}

int vxSocketListen(SOCKET socket, int backlog)
{
    if (injected())
        return SOCKET_ERROR;
    return ::listen(socket, backlog) == 0 ? 0 : failFromErrno();
}

SOCKET vxSocketAccept(SOCKET socket, struct sockaddr* address, socklen_t* length)
{
    if (injected())
        return INVALID_SOCKET;
    for (;;) {
        if (!hookWait(socket, false))
            return wasClosed(socket) ? fail(WSAEINTR) : SOCKET_ERROR;
        const int fd = ::accept4(socket, address, length, SOCK_CLOEXEC);
        if (fd >= 0) {
            markOpen(fd);
            return fd;
        }
        if (wasClosed(socket))
            return fail(WSAEINTR);
        if (errno != EINTR)
            return failFromErrno();
    }
}

int vxSocketSend(SOCKET socket, const char* data, size_t length)
{
    size_t sent = 0;
    while (sent < length) {
        if (injected())
            return SOCKET_ERROR;
        const ssize_t count = ::send(socket, data + sent, length - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0)
            return static_cast<int>(sent);
        return failFromErrno();
    }
    return static_cast<int>(sent);
}

int vxSocketSendTo(SOCKET socket, const char* data, size_t length, const struct sockaddr* to, socklen_t toLength)
{
    if (injected())
        return SOCKET_ERROR;
    for (;;) {
        const ssize_t count = ::sendto(socket, data, length, MSG_NOSIGNAL, to, toLength);
        if (count >= 0)
            return static_cast<int>(count);
        if (errno != EINTR)
            return failFromErrno();
    }
}

int vxSocketRecv(SOCKET socket, char* buffer, size_t length, int flags)
{
    if (injected())
        return SOCKET_ERROR;
    for (;;) {
        if ((flags & MSG_DONTWAIT) == 0 && !hookWait(socket, false))
            return SOCKET_ERROR;
        const ssize_t count = ::recv(socket, buffer, length, flags);
        if (count >= 0)
            return static_cast<int>(count);
        if (errno != EINTR)
            return failFromErrno();
    }
}

int vxSocketRecvFrom(SOCKET socket, char* buffer, size_t length, struct sockaddr* from, socklen_t* fromLength)
{
    if (injected())
        return SOCKET_ERROR;
    for (;;) {
        const ssize_t count = ::recvfrom(socket, buffer, length, 0, from, fromLength);
        if (count >= 0)
            return static_cast<int>(count);
        if (errno != EINTR)
            return failFromErrno();
    }
}

int vxSocketSetOption(SOCKET socket, int level, int option, const void* value, socklen_t length)
{
    if (injected())
        return SOCKET_ERROR;
    return ::setsockopt(socket, level, option, value, length) == 0 ? 0 : failFromErrno();
}

int vxSocketShutdown(SOCKET socket)
{
    if (socket < 0)
        return fail(WSAENOTSOCK);
    markClosed(socket);
    // A socket that never connected answers ENOTCONN; it is shut all the same.
    if (::shutdown(socket, SHUT_RDWR) != 0 && errno != ENOTCONN)
        return failFromErrno();
    return 0;
}

int closesocket(SOCKET socket)
{
    if (socket < 0)
        return fail(WSAENOTSOCK);
    markClosed(socket);
    ::shutdown(socket, SHUT_RDWR);
    return ::close(socket) == 0 ? 0 : failFromErrno();
}

int vxSocketWait(SOCKET socket, BOOL write, DWORD timeoutMs, const volatile LONG* cancel)
{
    const bool forever = timeoutMs == kForever;
    const ULONGLONG deadline = GetTickCount64() + (forever ? 0 : timeoutMs);
    // Counted from the moment the deadline is fixed: a test that steps a
    // manual clock waits for this before its step, so the step counts.
    g_waitsInProgress.fetch_add(1);
    moveWaitSerial();
    struct Leave {
        ~Leave()
        {
            g_waitsInProgress.fetch_sub(1);
            moveWaitSerial();
        }
    } leave;
    pollfd waiting { socket, static_cast<short>(write ? POLLOUT : POLLIN), 0 };
    for (;;) {
        if (cancel != nullptr && *cancel != 0)
            return fail(WSAEINTR);
        const ULONGLONG now = GetTickCount64();
        // On a manual clock the deadline is reached only by the clock's
        // steps: poll in short real slices until one of them reaches it.
        DWORD slice = kSliceMs;
        if (!forever && vxClockIsManual() == FALSE)
            slice = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kSliceMs));
        else if (vxClockIsManual() != FALSE)
            slice = kManualSliceMs;
        const int ready = ::poll(&waiting, 1, static_cast<int>(slice));
        if (ready > 0)
            return 1;
        if (ready < 0 && errno != EINTR)
            return failFromErrno();
        if (!forever && GetTickCount64() >= deadline) {
            t_socketError = WSAETIMEDOUT;
            return 0;
        }
    }
}

void vxSocketSetBlockingHook(const volatile LONG* cancel)
{
    t_cancel = cancel;
}

void vxSocketCancel(volatile LONG* cancel)
{
    if (cancel != nullptr)
        *cancel = 1;
}

uint32_t vxSocketWaitsInProgress(void)
{
    return g_waitsInProgress.load();
}

uint64_t vxSocketWaitSerial(void)
{
    WaitSerial& state = waitSerial();
    std::lock_guard<std::mutex> lock(state.lock);
    return state.serial;
}

BOOL vxSocketAwaitWaitSerial(uint64_t seen, DWORD timeoutMs)
{
    WaitSerial& state = waitSerial();
    std::unique_lock<std::mutex> lock(state.lock);
    const auto movedOn = [&] { return state.serial != seen; };
    if (timeoutMs == kForever) {
        state.moved.wait(lock, movedOn);
        return TRUE;
    }
    return state.moved.wait_for(lock, std::chrono::milliseconds(timeoutMs), movedOn) ? TRUE : FALSE;
}

void vxSocketMoveWaitSerial(void)
{
    moveWaitSerial();
}
