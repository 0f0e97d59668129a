#pragma once

// A one-connection-at-a-time TCP peer on 127.0.0.1 for transport tests: it
// records the bytes of each request and answers with a scripted reply.
// Tests wait for it without time limits (awaitConnections).
//
// RawPeer is a listening socket that the test itself drives: it accepts,
// reads and writes on the test's own thread, so the test decides exactly
// what the client has received at each step of a manual clock.

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport/other_user_socket.h"

class LoopbackPeer {
public:
    // Given the request bytes received so far, answers the reply to send
    // once the request is complete (nullopt-like: empty optional means
    // "keep reading"). The reply is sent and the connection closed.
    using Reply = std::function<bool(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply)>;

    // `listenSocket`, when given, is an IPv4 stream socket the peer binds
    // and listens on (one another user owns), or any socket that already
    // listens; else the peer makes its own. Connections are accepted as
    // the listening socket's owner, as a program of that user takes them.
    explicit LoopbackPeer(Reply reply, int listenSocket = -1)
        : m_reply(std::move(reply))
    {
        m_listen = listenSocket >= 0 ? listenSocket : socket(AF_INET, SOCK_STREAM, 0);
        int listening = 0;
        socklen_t optionSize = sizeof listening;
        getsockopt(m_listen, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optionSize);
        if (listening) {
            sockaddr_storage bound {};
            socklen_t size = sizeof bound;
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&bound), &size);
            m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                       : reinterpret_cast<sockaddr_in&>(bound).sin_port);
        } else {
            int on = 1;
            setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
                || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0
                || listen(m_listen, 4) != 0) {
                const int error = errno;
                close(m_listen);
                throw std::system_error(error, std::generic_category(), "loopback listener");
            }
            m_port = ntohs(address.sin_port);
        }
        struct stat socketFile { };
        if (fstat(m_listen, &socketFile) == 0)
            m_owner = socketFile.st_uid;
        m_thread = std::thread([this] { run(); });
    }

    ~LoopbackPeer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }

    uint16_t port() const { return m_port; }

    std::vector<uint8_t> lastRequest()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastRequest;
    }

    int connections() const { return m_connections.load(); }

    // Blocks (without time limit) until `count` connections have been
    // accepted.
    void awaitConnections(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_connections.load() >= count; });
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd entry { m_listen, POLLIN, 0 };
            if (poll(&entry, 1, 20) <= 0)
                continue;
            int fd = m_owner == geteuid() ? accept(m_listen, nullptr, nullptr)
                                          : testsupport::acceptOwnedBy(m_owner, m_listen);
            if (fd < 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_connections;
            }
            m_changed.notify_all();
            std::vector<uint8_t> request;
            std::vector<uint8_t> reply;
            bool answered = false;
            while (!m_stop && !answered) {
                pollfd in { fd, POLLIN, 0 };
                if (poll(&in, 1, 20) <= 0) {
                    answered = m_reply(request, reply);
                    continue;
                }
                uint8_t buffer[4096];
                ssize_t count = recv(fd, buffer, sizeof buffer, 0);
                if (count <= 0)
                    break;
                request.insert(request.end(), buffer, buffer + count);
                answered = m_reply(request, reply);
            }
            // Kept before the reply goes out: a client that returns on the
            // reply may look at the request at once.
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lastRequest = request;
            }
            if (answered && !reply.empty())
                send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            shutdown(fd, SHUT_RDWR);
            close(fd);
            m_changed.notify_all();
        }
    }

    Reply m_reply;
    int m_listen = -1;
    uint16_t m_port = 0;
    uid_t m_owner = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connections { 0 };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint8_t> m_lastRequest;
    std::thread m_thread;
};

class RawPeer {
public:
    RawPeer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 || listen(m_listen, 4) != 0) {
            const int error = errno;
            close(m_listen);
            throw std::system_error(error, std::generic_category(), "loopback listener");
        }
        m_port = ntohs(address.sin_port);
    }
    ~RawPeer()
    {
        if (m_connection >= 0)
            close(m_connection);
        close(m_listen);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    uint16_t port() const { return m_port; }

    // Accepts the next connection (blocking) and reads `count` bytes of it.
    std::vector<uint8_t> acceptAndRead(size_t count)
    {
        m_connection = accept(m_listen, nullptr, nullptr);
        std::vector<uint8_t> bytes(count);
        size_t got = 0;
        while (got < count) {
            ssize_t n = recv(m_connection, bytes.data() + got, count - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        bytes.resize(got);
        return bytes;
    }

    void write(const std::vector<uint8_t>& bytes) { send(m_connection, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

private:
    int m_listen = -1;
    int m_connection = -1;
    uint16_t m_port = 0;
};
