#pragma once

// A peer that listens on a loopback port and never accepts or says a word.
// The system completes a client's connection from the listening socket's
// backlog, so the client connects, may send its first bytes (they wait in
// the socket's buffer) and then waits for an answer that never comes: the
// shape of a server that has stalled. The port closes with the object.

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

class SilentPeer {
public:
    SilentPeer()
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(m_fd, 8) != 0) {
            close();
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~SilentPeer() { close(); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    // False when no loopback port could be had; a test asserts it first.
    bool listening() const { return m_fd >= 0; }
    uint16_t port() const { return m_port; }
    // "127.0.0.1:PORT"
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    uint16_t m_port = 0;
};

// A loopback port on which nothing listens: one the system handed out and
// that is closed again, so a connection to it is refused. 0 when no port
// could be had.
inline uint16_t closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

} // namespace testsupport
