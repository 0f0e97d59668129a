#include "socket_seam.h"

#include "vx/fault.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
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

bool waitFor(int socket, short events)
{
    pollfd entry {socket, events, 0};
    for (;;) {
        int ready = poll(&entry, 1, kSocketWaitMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

bool resolve(const std::string& host, in_addr& address)
{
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

int socketConnect(const std::string& host, uint16_t port, int32_t& error)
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
        if (!waitFor(fd, POLLOUT)) {
            close(fd);
            error = kWsaTimedOut;
            return kNoSocket;
        }
        int socketError = 0;
        socklen_t size = sizeof socketError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &size);
        result = socketError == 0 ? 0 : -1;
        errno = socketError;
    }
    if (result < 0) {
        error = wsaErrorOf(errno);
        close(fd);
        return kNoSocket;
    }
    return fd;
}

bool socketSendAll(int socket, const uint8_t* bytes, size_t length)
{
    if (socket < 0 || vxFaultShouldFail(VX_FAULT_SOCKET))
        return false;
    size_t sent = 0;
    while (sent < length) {
        ssize_t count = send(socket, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(socket, POLLOUT))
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

long socketReceive(int socket, uint8_t* bytes, size_t length)
{
    if (socket < 0 || vxFaultShouldFail(VX_FAULT_SOCKET))
        return -1;
    for (;;) {
        if (!waitFor(socket, POLLIN))
            return -1;
        ssize_t count = recv(socket, bytes, length, 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return long(count);
    }
}

bool socketReceiveExactly(int socket, uint8_t* bytes, size_t length)
{
    size_t received = 0;
    while (received < length) {
        long count = socketReceive(socket, bytes + received, length - received);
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
    linger option {1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    close(socket);
}

} // namespace nptulb
