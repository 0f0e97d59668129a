#include "vx/clock.h"
#include "vx/fault.h"
#include "vx/win_socket.h"
#include "vx/win_time.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

SOCKET loopbackListener()
{
    const SOCKET fd = vxSocketOpen(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(vxSocketBind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(vxSocketListen(fd, 4), 0);
    return fd;
}

} // namespace

TEST(Socket, ErrnoMapsToSocketErrors)
{
    const struct {
        int error;
        int expected;
    } cases[] = {
        { EINTR, WSAEINTR },
        { EAGAIN, WSAETIMEDOUT },
        { ETIMEDOUT, WSAETIMEDOUT },
        { ECONNREFUSED, WSAECONNREFUSED },
        { EPIPE, WSAECONNRESET },
        { ECONNRESET, WSAECONNRESET },
        { ENOTCONN, WSAENOTCONN },
        { EADDRINUSE, WSAEADDRINUSE },
        { ENOMEM, WSAENOBUFS },
        { ENOENT, WSAEUNMAPPED },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(vxSocketErrorFromErrno(entry.error), entry.expected) << entry.error;
}

TEST(Socket, ClosesocketMakesABlockedAcceptFailWithEintr)
{
    const SOCKET listener = loopbackListener();
    int result = 0;
    int error = 0;
    std::thread acceptor([&] {
        result = vxSocketAccept(listener, nullptr, nullptr);
        error = WSAGetLastError();
    });
    EXPECT_EQ(closesocket(listener), 0);
    acceptor.join();
    EXPECT_EQ(result, INVALID_SOCKET);
    EXPECT_EQ(error, WSAEINTR);
}

TEST(Socket, SendLoopsOverPartialWritesAndSurvivesAClosedPeer)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::string data(4 << 20, 'x'); // far more than the socket buffer
    size_t received = 0;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t count = 0;
        while ((count = ::read(pair[1], buffer, sizeof buffer)) > 0)
            received += static_cast<size_t>(count);
    });
    EXPECT_EQ(vxSocketSend(pair[0], data.data(), data.size()), static_cast<int>(data.size()));
    ::shutdown(pair[0], SHUT_WR);
    reader.join();
    EXPECT_EQ(received, data.size());
    // The peer is gone: no SIGPIPE, a reset instead.
    ::close(pair[1]);
    EXPECT_EQ(vxSocketSend(pair[0], "x", 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(closesocket(pair[0]), 0);
}

TEST(Socket, InjectedFaultsFailTheCallWithNetworkDown)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    vxFaultArm(VX_FAULT_SOCKET, 2, FALSE);
    EXPECT_EQ(vxSocketSend(pair[0], "ab", 2), 2);
    EXPECT_EQ(vxSocketSend(pair[0], "cd", 2), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
    EXPECT_EQ(vxFaultFailures(VX_FAULT_SOCKET), 1u);
    char buffer[4];
    EXPECT_EQ(vxSocketRecv(pair[1], buffer, sizeof buffer, 0), 2);
    vxFaultArm(VX_FAULT_SOCKET, 1, FALSE);
    EXPECT_EQ(vxSocketOpen(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
    vxFaultDisarmAll();
    closesocket(pair[0]);
    closesocket(pair[1]);
}

TEST(Socket, WaitFollowsTheManualClockAndTheCancelFlag)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    vxClockSetManual(1000, 0);
    // Nothing arrives: the time-out ends on the step that reaches it.
    const uint64_t serialBefore = vxSocketWaitSerial();
    std::thread stepper([] {
        // One step, taken once the wait has fixed its deadline: it ends the
        // wait exactly, however the two threads interleave. The thread sleeps
        // until a wait begins; the bound only turns a wait that never begins
        // into a failure.
        uint64_t seen = vxSocketWaitSerial();
        while (vxSocketWaitsInProgress() == 0) {
            if (vxSocketAwaitWaitSerial(seen, 60000) == FALSE) {
                ADD_FAILURE() << "no wait began";
                break;
            }
            seen = vxSocketWaitSerial();
        }
        vxClockAdvance(5000);
    });
    EXPECT_EQ(vxSocketWait(pair[0], FALSE, 5000, nullptr), 0);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    stepper.join();
    EXPECT_EQ(GetTickCount(), 6000u);
    // The wait moved the serial as it began and as it ended; a sleeper on a
    // serial already passed returns at once, one on the current serial at
    // its time-out (none here: a time-out of 0).
    EXPECT_EQ(vxSocketWaitSerial(), serialBefore + 2);
    EXPECT_EQ(vxSocketAwaitWaitSerial(serialBefore, INFINITE), TRUE);
    EXPECT_EQ(vxSocketAwaitWaitSerial(vxSocketWaitSerial(), 0), FALSE);
    vxSocketMoveWaitSerial();
    EXPECT_EQ(vxSocketWaitSerial(), serialBefore + 3);
    volatile LONG cancel = 0;
    vxSocketCancel(&cancel);
    EXPECT_EQ(vxSocketWait(pair[0], FALSE, 5000, &cancel), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINTR);
    EXPECT_EQ(vxSocketWait(pair[0], TRUE, 5000, nullptr), 1);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    EXPECT_EQ(vxSocketWait(pair[0], FALSE, 5000, nullptr), 1);
    vxClockSetReal();
    closesocket(pair[0]);
    closesocket(pair[1]);
}

TEST(Socket, TheBlockingHookCancelsAcceptAndRecv)
{
    const SOCKET listener = loopbackListener();
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    volatile LONG cancel = 0;
    int acceptError = 0;
    int recvError = 0;
    std::thread blocked([&] {
        vxSocketSetBlockingHook(&cancel);
        if (vxSocketAccept(listener, nullptr, nullptr) == INVALID_SOCKET)
            acceptError = WSAGetLastError();
        char byte = 0;
        if (vxSocketRecv(pair[0], &byte, 1, 0) == SOCKET_ERROR)
            recvError = WSAGetLastError();
        vxSocketSetBlockingHook(nullptr);
    });
    vxSocketCancel(&cancel);
    blocked.join();
    EXPECT_EQ(acceptError, WSAEINTR);
    EXPECT_EQ(recvError, WSAEINTR);
    // Without the hook the thread's calls do not watch the flag.
    ASSERT_EQ(::write(pair[1], "y", 1), 1);
    char byte = 0;
    EXPECT_EQ(vxSocketRecv(pair[0], &byte, 1, 0), 1);
    closesocket(listener);
    closesocket(pair[0]);
    closesocket(pair[1]);
}
