#pragma once

// Stream and datagram sockets in Windows Sockets form over POSIX sockets:
// failures set the thread's socket error (WSAGetLastError) in the
// 10004-10093 numbering, so callers keep one table of texts and states.
// Every call takes part in fault injection (VX_FAULT_SOCKET): an injected
// failure reports WSAENETDOWN.

#include "vx/export.h"
#include "vx/win_types.h"

#include <sys/socket.h>

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAEOPNOTSUPP 10045
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSANOTINITIALISED 10093
// An errno that no socket error stands for.
#define WSAEUNMAPPED 10099

VX_PLATFORM_API int WSAGetLastError(void);
VX_PLATFORM_API void WSASetLastError(int error);
// The socket error for an errno value; a receive time-out (EAGAIN from a
// blocking socket with SO_RCVTIMEO) is WSAETIMEDOUT.
VX_PLATFORM_API int vxSocketErrorFromErrno(int error);

// socket(); close-on-exec.
VX_PLATFORM_API SOCKET vxSocketOpen(int family, int type, int protocol);
VX_PLATFORM_API int vxSocketConnect(SOCKET socket, const struct sockaddr* address, socklen_t length);
VX_PLATFORM_API int vxSocketBind(SOCKET socket, const struct sockaddr* address, socklen_t length);
VX_PLATFORM_API int vxSocketListen(SOCKET socket, int backlog);
// A blocked accept fails with WSAEINTR once another thread has shut the
// socket down or closed it (shutdown/closesocket below).
VX_PLATFORM_API SOCKET vxSocketAccept(SOCKET socket, struct sockaddr* address, socklen_t* length);
// Sends all of data, looping over partial writes, without SIGPIPE. Returns
// the length, 0 when the peer stopped taking data before anything was
// sent, or SOCKET_ERROR.
VX_PLATFORM_API int vxSocketSend(SOCKET socket, const char* data, size_t length);
VX_PLATFORM_API int vxSocketSendTo(
    SOCKET socket, const char* data, size_t length, const struct sockaddr* to, socklen_t toLength);
// recv(); flags as POSIX (MSG_PEEK, MSG_DONTWAIT). Interrupted calls retry.
VX_PLATFORM_API int vxSocketRecv(SOCKET socket, char* buffer, size_t length, int flags);
VX_PLATFORM_API int vxSocketRecvFrom(
    SOCKET socket, char* buffer, size_t length, struct sockaddr* from, socklen_t* fromLength);
VX_PLATFORM_API int vxSocketSetOption(SOCKET socket, int level, int option, const void* value, socklen_t length);
// Shuts both directions down so that threads blocked on the socket return.
VX_PLATFORM_API int vxSocketShutdown(SOCKET socket);
// Shuts the socket down, then closes it.
VX_PLATFORM_API int closesocket(SOCKET socket);

// Waits until the socket is readable (or writable with write = TRUE) in
// short slices on the platform clock, watching *cancel. timeoutMs INFINITE
// (0xFFFFFFFF) waits without limit. Returns 1 when ready, 0 on the time-out
// (WSAETIMEDOUT), SOCKET_ERROR with WSAEINTR once *cancel is non-zero. On a
// manual clock the time-out ends on the clock step that reaches it.
VX_PLATFORM_API int vxSocketWait(SOCKET socket, BOOL write, DWORD timeoutMs, const volatile LONG* cancel);
// Calls of vxSocketWait under way right now, counted once each has fixed its
// deadline: a test waits for one before it steps a manual clock past it.
VX_PLATFORM_API uint32_t vxSocketWaitsInProgress(void);
// The serial of socket waits: it moves each time a vxSocketWait begins
// (after it is counted above) and each time one ends. A thread reads it,
// looks at the state it waits for (bytes taken, a wait under way) and, when
// that is not there yet, sleeps until the serial moves: a reader takes
// bytes and a listener accepts between two waits, so no change is missed.
VX_PLATFORM_API uint64_t vxSocketWaitSerial(void);
// Sleeps until the serial is no longer `seen` or timeoutMs of real time has
// passed (INFINITE: no limit). TRUE when it moved.
VX_PLATFORM_API BOOL vxSocketAwaitWaitSerial(uint64_t seen, DWORD timeoutMs);
// Moves the serial without a wait: wakes a thread that sleeps on it when
// what it watches has changed some other way (a test's own thread, or a
// library's count of its socket threads that a test watches).
VX_PLATFORM_API void vxSocketMoveWaitSerial(void);
// The blocking hook of the calling thread: with a flag installed, the
// thread's blocking accept and recv wait in short slices (within the
// socket's receive time-out) and fail with WSAEINTR once *cancel is
// non-zero, as a call cancelled with WSACancelBlockingCall. nullptr removes it.
VX_PLATFORM_API void vxSocketSetBlockingHook(const volatile LONG* cancel);
// WSACancelBlockingCall for a flag that waits watch: sets it.
VX_PLATFORM_API void vxSocketCancel(volatile LONG* cancel);
